/*
 * Checks the SQL layer from text encoding up to typed rows. The encoder is compared with QString's
 * own UTF-8 conversion, then text is bound, stored and read back through an in-memory connection,
 * where leftovers from an earlier binding would show as wrong values. The typed tests insert
 * companions through the session, and turn to raw SQL where a value must get past the typed
 * insert. Rows build up within a test, so the order of its steps matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data/database_session.h"
#include "app/data/local_database.h"
#include "app/data/sql_connection.h"
#include "app/data/sql_value.h"
#include "app/data/tests/tables_fixture.h"

namespace lumora {
namespace {

// Builds text from raw UTF-16 units, so a case can hold a lone surrogate, which is not valid
// Unicode text.
QString units(std::initializer_list<char16_t> list) {
  QString text;
  for (char16_t u : list) {
    text.append(QChar(u));
  }
  return text;
}

QByteArray encoded(const QString& text) {
  // Three bytes per UTF-16 unit is the worst case: a single unit needs at most three, and a
  // surrogate pair needs four for its two units, within the six reserved.
  std::string out(std::size_t(text.size()) * 3, '\0');
  char* end = appendUtf8(text, out.data());
  return QByteArray(out.data(), end - out.data());
}

TEST(SqlText, EncodesLikeQString) {
  const QString ascii = QStringLiteral("{\"p_test_id\":\"toc-42\",\"p_question_id\":\"q-17\"}");
  std::vector<QString> cases = {
      QString(),
      QStringLiteral("a"),
      QStringLiteral("abcdefg"),
      QStringLiteral("abcdefgh"),
      ascii,
      QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF"),
      units({0xD83D}),                  // high surrogate at the end
      units({0xD83D, u'a'}),            // high surrogate before a letter
      units({0xDE00, u'b'}),            // low surrogate alone
      units({0xD83D, 0xD83D, 0xDE00}),  // high, then a pair
      units({u'x', 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}),
      QString(40, QChar(0x00E9)),
  };
  // A non-ASCII unit or a lone surrogate at every offset of a long ASCII text.
  for (int at = 0; at < 20; ++at) {
    QString text = ascii;
    // Moving the insertion point puts ASCII runs of 0 to 19 units before the odd unit, with the
    // rest of the text after it.
    text.insert(at, QChar(0x0416));
    cases.push_back(text);
    QString broken = ascii;
    broken.insert(at, QChar(0xDC00));
    cases.push_back(broken);
  }
  for (const QString& text : cases) {
    EXPECT_EQ(encoded(text), text.toUtf8()) << text.toStdString();
  }
}

class SqlStatementTest : public ::testing::Test {
 protected:
  SqlStatementTest() : connection(QStringLiteral(":memory:")) {
    connection.exec(QStringLiteral("CREATE TABLE t (n INTEGER, a TEXT, b TEXT);"));
  }
  std::vector<QString> column(const QString& name) {
    std::vector<QString> values;
    // The name is pasted into the SQL, so it must be a plain column name. Ordering by n gives the
    // values back in the order the test numbered them.
    for (const SqlRow& row : connection.query("SELECT " + name + " FROM t ORDER BY n;")) {
      values.push_back(row.at(0).text());
    }
    return values;
  }
  SqlConnection connection;
};

TEST_F(SqlStatementTest, BoundTextSurvivesRoundsOfEveryLength) {
  // Short, growing past the kept room, and back: each round's text lands unchanged.
  std::vector<QString> written;
  const std::vector<int> lengths = {1, 0, 300, 5, 70'000, 3, 200'000, 2};
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    // The fill letter changes with the round ('a' for round 0, 'c' for round 2), so text left from
    // an earlier round cannot pass for the new one.
    QString text(lengths[i], QChar(u'a' + char16_t(i)));
    if (!text.isEmpty()) {
      // This character takes three bytes in UTF-8, so a text of 300 units becomes 302 bytes and
      // the unit count cannot stand in for the byte length.
      text[0] = QChar(0x20AC);
    }
    written.push_back(text);
    connection.execute(QStringLiteral("INSERT INTO t (n, a, b) VALUES (?, ?, ?);"),
                       {std::int64_t(i), text, QStringLiteral("\u00e9")});
  }
  EXPECT_EQ(column("a"), written);
  EXPECT_EQ(column("b"), std::vector<QString>(lengths.size(), QStringLiteral("\u00e9")));

  // A single binding outside a round, and a lone surrogate stored as QString::toUtf8 has it.
  SqlStatement& insert =
      connection.prepare(QStringLiteral("INSERT INTO t (n, a, b) VALUES (?, ?, ?);"));
  insert.bind(1, std::int64_t(100));
  insert.bind(2, QStringLiteral("single"));
  insert.bind(3, units({u'x', 0xD800}));
  insert.run();
  const auto last = connection.query(QStringLiteral("SELECT a, b FROM t WHERE n = 100;"));
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].at(0).text(), "single");
  EXPECT_EQ(last[0].at(1).text(), "x?");
}

TEST_F(SqlStatementTest, RepeatedAndChangingTextsReadBackExactly) {
  const QString longText(200, QChar(u'z'));
  // Holds equal neighbours, empty texts and jumps in length. Column b takes the same list
  // backwards, so round 4 binds an empty a beside a b of 200 characters.
  const std::vector<QString> values = {"x",      "x",      "y",       "x", "",   "",
                                       longText, longText, "x\u00e9", "x", "xy", "x"};
  for (std::size_t i = 0; i < values.size(); ++i) {
    connection.execute(QStringLiteral("INSERT INTO t (n, a, b) VALUES (?, ?, ?);"),
                       {std::int64_t(i), values[i], values[values.size() - 1 - i]});
  }
  for (int pass = 0; pass < 2; ++pass) {
    const auto rows = connection.query(QStringLiteral("SELECT a, b FROM t ORDER BY n;"));
    ASSERT_EQ(rows.size(), values.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].at(0).text(), values[i]) << i;
      EXPECT_EQ(rows[i].at(1).text(), values[values.size() - 1 - i]) << i;
    }
  }
}

class TypedStatementTest : public testing::TablesFixture {};

TEST_F(TypedStatementTest, InsertRefusesWithTheValidationMessage) {
  const std::vector<TestbankWrongAnswersTableCompanion> rows = {
      {.questionId = QStringLiteral("q")},
      {.questionId = QStringLiteral("q"),
       .contentType = QStringLiteral("toc"),
       .subjectSlug = QStringLiteral("math"),
       .testId = QStringLiteral("t")},
      {},
  };
  for (const auto& row : rows) {
    // Filled from validated() itself, so the test needs no copy of the messages. If validation
    // accepted the row, this would stay empty and the assertion below would stop the test.
    QString expected;
    try {
      wrong.validated(row, true);
    } catch (const InvalidDataException& e) {
      expected = e.message();
    }
    ASSERT_FALSE(expected.isEmpty());
    try {
      session.insert(wrong, row);
      ADD_FAILURE() << "accepted " << row.toString().toStdString();
    } catch (const InvalidDataException& e) {
      EXPECT_EQ(e.message(), expected);
    }
  }
  // A refused insert must leave neither a row nor a mark on the table as written.
  EXPECT_EQ(session.count(wrong), 0);
  EXPECT_TRUE(session.writtenTables().empty());
}

TEST_F(TypedStatementTest, InsertsOfChangingShapesUseTheirOwnStatements) {
  // Alternating present columns and conflict modes must not reuse one another's statement.
  session.insert(outbox, {.rpc = QStringLiteral("a"),
                          .payloadJson = QStringLiteral("{}"),
                          .createdAt = std::int64_t(1)});
  session.insert(outbox, {.rpc = QStringLiteral("b"),
                          .payloadJson = QStringLiteral("{}"),
                          .createdAt = std::int64_t(2),
                          .status = QStringLiteral("sent")});
  session.insert(progress, {.testId = QStringLiteral("t"), .updatedAt = std::int64_t(3)});
  // The same testId conflicts with the row above; with ignore, insert returns false and the stored
  // updatedAt stays 3.
  EXPECT_FALSE(session.insert(
      progress, {.testId = QStringLiteral("t"), .updatedAt = std::int64_t(4)}, OnConflict::ignore));
  // Back to the first shape, without a status: the row must get the default, pending, and not the
  // "sent" of the insert with one more column.
  session.insert(outbox, {.rpc = QStringLiteral("c"),
                          .payloadJson = QStringLiteral("{}"),
                          .createdAt = std::int64_t(5)});
  const auto rows = session.select(outbox, {}, {{QStringLiteral("id")}});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].status, "pending");
  EXPECT_EQ(rows[1].status, "sent");
  EXPECT_EQ(rows[2].rpc, "c");
  EXPECT_EQ(rows[2].status, "pending");
  EXPECT_EQ(session.selectOne(progress, {})->updatedAt, 3);
  EXPECT_EQ(session.writtenTables(), (std::set<QString>{outbox.name(), progress.name()}));
}

TEST_F(TypedStatementTest, SelectNamesTheColumnOfAValueOfTheWrongKind) {
  struct Case {
    const char* sql;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"INSERT INTO question_bank_attempt_outbox_table (rpc, payload_json, created_at) "
       "VALUES ('r', '{}', 'soon');",
       "The column created_at holds a value that is not an integer: soon"},
      {"INSERT INTO toc_test_progress_table (test_id, score_percent, updated_at) "
       "VALUES ('t', 'high', 1);",
       "The column score_percent holds a value that is not a real: high"},
  };
  for (const Case& c : cases) {
    // Raw SQL skips the typed insert's checks. SQLite keeps text that does not look like a number
    // as text in a numeric column, so a value of the wrong kind gets stored.
    connection.exec(QString::fromUtf8(c.sql));
  }
  try {
    session.select(outbox);
    ADD_FAILURE() << "mapped a text created_at";
  } catch (const RowMappingException& e) {
    EXPECT_EQ(e.message(), cases[0].message);
  }
  try {
    session.select(progress);
    ADD_FAILURE() << "mapped a text score_percent";
  } catch (const RowMappingException& e) {
    EXPECT_EQ(e.message(), cases[1].message);
  }
  try {
    // Under an alias the message must name the column with its prefix, p.score_percent.
    session.select(progress.withAlias(QStringLiteral("p")));
    ADD_FAILURE() << "mapped a text score_percent under an alias";
  } catch (const RowMappingException& e) {
    EXPECT_EQ(e.message(), "The column p.score_percent holds a value that is not a real: high");
  }
  // Once the value fits, the same statement maps the row.
  connection.exec(QStringLiteral("UPDATE toc_test_progress_table SET score_percent = 7;"));
  EXPECT_EQ(session.selectOne(progress, {})->scorePercent, 7.0);
}

}  // namespace
}  // namespace lumora
