/*
 * Checks the typed table layer over SQLite: partial rows, called companions, go in through a
 * session, are validated, and come back as full data rows. The first five tests share the
 * fixture's session and table handles, writing rows and then reading or counting what was stored.
 * The last two need no database and check the text, equality, hash and JSON forms. Expected values
 * are spelled out as literals, so a changed column default, field order or number format makes a
 * test fail here.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/data/database_session.h"
#include "app/data/local_database.h"
#include "app/data/local_tables.h"
#include "app/data/tests/tables_fixture.h"

namespace lumora {
namespace {

using testing::TablesFixture;

// The outbox row has seven fields and only three are given. The database numbers the id, and the
// last three fields take their defaults: pending, 0 and [].
TEST_F(TablesFixture, InsertLeavesAbsentFieldsToDefaults) {
  const auto id = session.insert(outbox, {.rpc = QStringLiteral("check_user_test_attempt"),
                                          .payloadJson = QStringLiteral("{}"),
                                          .createdAt = std::int64_t(5)});
  const auto second = session.insert(outbox, {.rpc = QStringLiteral("b"),
                                              .payloadJson = QStringLiteral("[]"),
                                              .createdAt = std::int64_t(6)});
  ASSERT_TRUE(id && second);
  EXPECT_EQ(*second, *id + 1);
  // Sorting by id puts the first insert at rows[0]; without an order SQL promises none, and the
  // comparison below could meet the wrong row.
  const auto rows = session.select(outbox, {}, {{QStringLiteral("id")}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (QuestionBankAttemptOutboxTableData{
                         *id, QStringLiteral("check_user_test_attempt"), QStringLiteral("{}"), 5,
                         QStringLiteral("pending"), 0, QStringLiteral("[]")}));

  session.insert(progress, {.testId = QStringLiteral("t1"), .updatedAt = std::int64_t(9)});
  const auto saved = session.selectOne(progress, SqlWhere().equals("test_id", "t1"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->toString(),
            "TocTestProgressTableData(testId: t1, lastQuestionIndex: 0, answeredCount: 0, "
            "correctCount: 0, scorePercent: 0.0, answersJson: {}, updatedAt: 9)");

  // No questionId is given, so the database picks one and insert returns it. Finding the row again
  // by that value shows that the returned number really is the question_id.
  const auto draftKey =
      session.insert(drafts, {.essayId = std::int64_t(3), .updatedAt = std::int64_t(1)});
  ASSERT_TRUE(draftKey);
  const auto draft = session.selectOne(drafts, SqlWhere().equals("question_id", *draftKey));
  ASSERT_TRUE(draft);
  // Qt treats a null and an empty QString as equal, so this accepts either form of the empty
  // default text.
  EXPECT_EQ(draft->answerText, QString());
  EXPECT_EQ(draft->essayId, 3);
}

// An insert must have a value for each column that has neither a default nor a generated value.
// All the failures are gathered into one exception, so the caller sees rpc and createdAt together
// and not just the first of them.
TEST_F(TablesFixture, ValidationNamesEveryFailedFieldAndWritesNothing) {
  const QuestionBankAttemptOutboxTableCompanion noRpc{.payloadJson = QStringLiteral("{}")};
  try {
    session.insert(outbox, noRpc);
    FAIL() << "insert without rpc was accepted";
  } catch (const InvalidDataException& e) {
    const QString text = e.message();
    EXPECT_TRUE(text.contains(noRpc.toString())) << text.toStdString();
    // The leading newline ties the match to the start of a report line. The message also holds the
    // companion's own text, where the same field names appear, so a bare name would match there
    // too.
    EXPECT_TRUE(text.contains("\nrpc: missing")) << text.toStdString();
    EXPECT_TRUE(text.contains("\ncreatedAt: missing")) << text.toStdString();
    EXPECT_FALSE(text.contains("\npayloadJson:")) << text.toStdString();
    // status and id are absent as well, but a default and the generated key cover them, so they
    // are not reported.
    EXPECT_FALSE(text.contains("\nstatus:")) << text.toStdString();
    EXPECT_FALSE(text.contains("\nid:")) << text.toStdString();
  }
  // The check runs before any SQL is executed, so the refused row leaves the table empty.
  EXPECT_EQ(session.count(outbox), 0);

  // The same partial row is fine for an update.
  session.insert(outbox, {.rpc = QStringLiteral("r"),
                          .payloadJson = QStringLiteral("{}"),
                          .createdAt = std::int64_t(1)});
  // Absent fields are left out of an update, so a missing rpc is no error here. The result is the
  // number of rows changed.
  EXPECT_EQ(session.update(outbox, noRpc, SqlWhere().equals("rpc", "r")), 1);

  // A present null in a NOT NULL column fails even for an update.
  ColumnMap map = outbox.columnMap({.rpc = QStringLiteral("x")});
  // Only rpc was set, so the map's first slot holds its value. An empty SqlValue stands for NULL,
  // which differs from leaving the column out.
  map.values[0] = SqlValue();
  // The false flag selects the update rules: missing columns pass, but values that are present are
  // still checked. The callback supplies the row's text for the message.
  EXPECT_THROW(validateColumnMap(map, false, [] { return QStringLiteral("row"); }),
               InvalidDataException);
  try {
    validateColumnMap(map, false, [] { return QStringLiteral("row"); });
  } catch (const InvalidDataException& e) {
    EXPECT_TRUE(e.message().contains("rpc: not nullable")) << e.message().toStdString();
  }

  // Drafts need no key; wrong answers need no choice.
  EXPECT_NO_THROW(
      drafts.validated({.essayId = std::int64_t(1), .updatedAt = std::int64_t(1)}, true));
  // A key alone is not enough for an insert, because essayId and updatedAt are missing.
  EXPECT_THROW(drafts.validated({.questionId = std::int64_t(1)}, true), InvalidDataException);
}

// A nullable field in a companion has three states: absent, present with null, and present with a
// value. This test takes one row through them in that order of need: left out, set to c2, then
// cleared.
TEST_F(TablesFixture, NullableChoiceRoundTrips) {
  const TestbankWrongAnswersTableCompanion base{.questionId = QStringLiteral("q1"),
                                                .contentType = QStringLiteral("toc"),
                                                .subjectSlug = QStringLiteral("math"),
                                                .testId = QStringLiteral("t"),
                                                .questionSnapshotJson = QStringLiteral("{}"),
                                                .updatedAt = std::int64_t(1)};
  session.insert(wrong, base);
  auto row = session.selectOne(wrong, SqlWhere().equals("question_id", "q1"));
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->selectedChoiceId.has_value());
  EXPECT_TRUE(row->toString().contains("selectedChoiceId: null"));

  auto withChoice = base;
  withChoice.selectedChoiceId = QStringLiteral("c2");
  // withChoice differs from the stored row only in its choice, so it collides with that row, and
  // replace mode swaps the row instead of raising an error.
  session.insert(wrong, withChoice, OnConflict::replace);
  row = session.selectOne(wrong, SqlWhere().equals("question_id", "q1"));
  ASSERT_TRUE(row && row->selectedChoiceId);
  EXPECT_EQ(*row->selectedChoiceId, "c2");

  TestbankWrongAnswersTableCompanion clear;
  // Assigning an empty optional marks the field as present with a null inside. Leaving it
  // untouched would mean absent, and the update would then keep c2.
  clear.selectedChoiceId = std::optional<QString>();
  EXPECT_EQ(clear.toString().count("Value(null)"), 1);
  EXPECT_EQ(session.update(wrong, clear, SqlWhere().equals("question_id", "q1")), 1);
  // Reads the column with plain SQL, so the stored NULL is seen without the typed row mapping in
  // between.
  EXPECT_TRUE(connection
                  .queryValue("SELECT selected_choice_id FROM testbank_wrong_answers_table "
                              "WHERE question_id = ?",
                              {"q1"})
                  .isNull());
}

// The same claim is inserted three times: the first gets an id, the second violates the key and
// throws, and the third is skipped in ignore mode and returns no id.
TEST_F(TablesFixture, ConflictModes) {
  const QuestionBankPointClaimsTableCompanion claim{.pointKey = QStringLiteral("toc:1"),
                                                    .createdAt = std::int64_t(1)};
  EXPECT_TRUE(session.insert(claims, claim).has_value());
  EXPECT_THROW(session.insert(claims, claim), SqliteException);
  EXPECT_FALSE(session.insert(claims, claim, OnConflict::ignore).has_value());

  session.insert(progress, {.testId = QStringLiteral("t"),
                            .answeredCount = std::int64_t(4),
                            .answersJson = QStringLiteral("{\"a\":1}"),
                            .updatedAt = std::int64_t(1)});
  // Update mode keeps the columns the partial row leaves out; replace resets them.
  session.insert(progress, {.testId = QStringLiteral("t"), .updatedAt = std::int64_t(2)},
                 OnConflict::update);
  auto row = session.selectOne(progress, SqlWhere().equals("test_id", "t"));
  ASSERT_TRUE(row);
  // The 4 comes from the first insert; the second one carried only the key and updatedAt, which
  // moved from 1 to 2.
  EXPECT_EQ(row->answeredCount, 4);
  EXPECT_EQ(row->updatedAt, 2);
  session.insert(progress, {.testId = QStringLiteral("t"), .updatedAt = std::int64_t(3)},
                 OnConflict::replace);
  row = session.selectOne(progress, SqlWhere().equals("test_id", "t"));
  ASSERT_TRUE(row);
  // Replace mode writes a whole new row, so the count falls from 4 to its default 0 and the JSON
  // text goes back to {}.
  EXPECT_EQ(row->answeredCount, 0);
  EXPECT_EQ(row->answersJson, "{}");
}

TEST_F(TablesFixture, MapsRowsUnderAliasOrName) {
  session.insert(
      progress,
      {.testId = QStringLiteral("t1"), .scorePercent = 62.5, .updatedAt = std::int64_t(7)});
  const auto aliased = progress.withAlias(QStringLiteral("t"));
  const auto viaAlias = session.select(aliased, SqlWhere().equals("test_id", "t1"));
  ASSERT_EQ(viaAlias.size(), 1u);
  // 62.5 has an exact binary form, so comparing the doubles with plain equality is sound.
  EXPECT_EQ(viaAlias[0].scorePercent, 62.5);

  // Each column appears twice, once under its bare name through t.* and once with the "t." prefix.
  // The aliased handle looks for the prefixed labels and the plain handle for the bare ones, so
  // both can map this one row.
  const auto labelled = session.query(
      "SELECT t.* , t.test_id AS \"t.test_id\", t.last_question_index AS "
      "\"t.last_question_index\", t.answered_count AS \"t.answered_count\", t.correct_count AS "
      "\"t.correct_count\", t.score_percent AS \"t.score_percent\", t.answers_json AS "
      "\"t.answers_json\", t.updated_at AS \"t.updated_at\" FROM toc_test_progress_table t");
  ASSERT_EQ(labelled.size(), 1u);
  EXPECT_EQ(aliased.mapRow(labelled[0]), viaAlias[0]);
  EXPECT_EQ(progress.mapRow(labelled[0]), viaAlias[0]);

  // A NULL in a NOT NULL column, a wrong kind, or a missing label fails the mapping.
  const auto labels = std::make_shared<std::vector<QString>>(
      std::vector<QString>{"test_id", "last_question_index", "answered_count", "correct_count",
                           "score_percent", "answers_json", "updated_at"});
  EXPECT_THROW(progress.mapRow(SqlRow(labels, {SqlValue(), 0, 0, 0, 0.0, "{}", 1})),
               RowMappingException);
  EXPECT_THROW(progress.mapRow(SqlRow(labels, {"t", "x", 0, 0, 0.0, "{}", 1})),
               RowMappingException);
  // The values are good, but these labels lack the "t." prefix that the aliased handle asks for.
  EXPECT_THROW(aliased.mapRow(SqlRow(labels, {"t", 0, 0, 0, 0.0, "{}", 1})), RowMappingException);
  // The same row maps through the plain handle, which shows that the failures above come from the
  // one thing changed in each.
  EXPECT_NO_THROW(progress.mapRow(SqlRow(labels, {"t", 0, 0, 0, 0.0, "{}", 1})));
}

TEST(LocalTableForms, TextForms) {
  const StudentStreakCalendarTableData day{QStringLiteral("2024-05-01"), 0, 0};
  EXPECT_EQ(day.toString(),
            "StudentStreakCalendarTableData(dateIso: 2024-05-01, completed: 0, pointsEarned: 0)");

  const QuestionBankContentCacheTableCompanion entry{.contentType = QStringLiteral("toc"),
                                                     .contentId = QStringLiteral("42"),
                                                     .ciphertext = QStringLiteral("AAA="),
                                                     .contentHash = QStringLiteral("h"),
                                                     .fetchedAt = std::int64_t(10)};
  // A field that was never set prints as Value.absent(), so it can be told from one holding null,
  // which prints as Value(null).
  EXPECT_EQ(entry.toString(),
            "QuestionBankContentCacheTableCompanion(contentType: Value(toc), contentId: "
            "Value(42), ciphertext: Value(AAA=), contentHash: Value(h), fetchedAt: Value(10), "
            "rowid: Value.absent())");
  EXPECT_EQ(EssayAnswerDraftsTableCompanion{}.toString(),
            "EssayAnswerDraftsTableCompanion(questionId: Value.absent(), essayId: "
            "Value.absent(), answerText: Value.absent(), updatedAt: Value.absent())");

  struct RealCase {
    double value;
    const char* text;
  };
  // Whole numbers keep a decimal part, so 100 prints as 100.0, and 33.333333333333336 keeps all
  // its digits instead of being rounded.
  for (const RealCase& c :
       {RealCase{0.0, "0.0"}, RealCase{100.0, "100.0"},
        RealCase{33.333333333333336, "33.333333333333336"}, RealCase{-0.5, "-0.5"},
        RealCase{1e21, "1e+21"}, RealCase{std::nan(""), "NaN"}}) {
    EXPECT_EQ(formatReal(c.value), c.text);
  }
}

TEST(LocalTableForms, EqualityHashAndJson) {
  TocTestProgressTableData a{QStringLiteral("t"), 1, 2, 1, 50.0, QStringLiteral("{}"), 9};
  TocTestProgressTableData b = a;
  EXPECT_EQ(a, b);
  // Equal rows must have equal hashes. Nothing is asserted about the hashes of unequal rows, since
  // those may collide.
  EXPECT_EQ(a.hashValue(), b.hashValue());
  b.updatedAt = 10;
  EXPECT_NE(a, b);
  a.scorePercent = std::nan("");
  b = a;
  // NaN is not equal to itself, so a row holding one differs even from its own copy.
  EXPECT_NE(a, b);

  const TestbankWrongAnswersTableData w{"q", "toc", "math", "t", std::nullopt, "{}", 3};
  // The dumped text is compared, so the order of the keys counts too. A missing choice is written
  // as null and its key is kept.
  EXPECT_EQ(w.toJson().dump(),
            R"({"questionId":"q","contentType":"toc","subjectSlug":"math","testId":"t",)"
            R"("selectedChoiceId":null,"questionSnapshotJson":"{}","updatedAt":3})");

  // These two integers serve only as addresses that identify a database. Both hold 0, so the
  // handles can differ only by address, not by the value behind it.
  const int dbA = 0;
  const int dbB = 0;
  const TableHandle<TestbankFlagsTable> flags(&dbA);
  EXPECT_EQ(flags, TableHandle<TestbankFlagsTable>(&dbA));
  EXPECT_FALSE(flags == TableHandle<TestbankFlagsTable>(&dbB));
  // The alias is part of a handle's identity, even over the same database.
  EXPECT_FALSE(flags == flags.withAlias("excluded"));
  EXPECT_EQ(flags.hashValue(), TableHandle<TestbankFlagsTable>(&dbA).hashValue());
  EXPECT_EQ(flags.withAlias("excluded").reference(), "\"excluded\"");
}

}  // namespace
}  // namespace lumora
