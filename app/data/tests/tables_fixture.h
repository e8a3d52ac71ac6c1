/*
 * Gives each test its own in-memory database with all tables created, since gtest constructs the
 * fixture anew for every test.
 */
#pragma once

#include <gtest/gtest.h>

#include "app/data/database_session.h"
#include "app/data/local_database.h"
#include "app/data/local_tables.h"

namespace lumora::testing {

// A fresh schema in memory, with the typed statements over it.
class TablesFixture : public ::testing::Test {
 protected:
  TablesFixture() : connection(QStringLiteral(":memory:")), session(connection, texts) {
    createAllTables(connection);
  }
  // Members are built in declaration order, so connection and texts must stay above session, whose
  // constructor takes both.
  SqlConnection connection;
  StatementTexts texts;
  DatabaseSession session;
  const int dbTag = 0;
  TableHandle<QuestionBankAttemptOutboxTable> outbox{&dbTag};
  TableHandle<TocTestProgressTable> progress{&dbTag};
  TableHandle<TestbankWrongAnswersTable> wrong{&dbTag};
  TableHandle<EssayAnswerDraftsTable> drafts{&dbTag};
  TableHandle<QuestionBankContentCacheTable> cache{&dbTag};
  TableHandle<QuestionBankPointClaimsTable> claims{&dbTag};
};

}  // namespace lumora::testing
