/*
 * Checks how essay JSON becomes records and how records become JSON again. Small JSON texts go
 * through the readers, and the resulting fields are compared with defaults, conversions and
 * fallbacks. A table covers the lenient readings, while a separate test holds the inputs that must
 * throw JsonTypeError. The writers are checked by key order and by reading their output back into
 * an equal record. The last test covers copying with changes and finding a subject's label.
 */
#include "app/ai/essays/essay_records.h"

#include <gtest/gtest.h>

#include "app/core/student_subject.h"
#include "app/data/student_profile.h"

namespace lumora::essays {
namespace {

EssayJson json(const char* text) {
  return EssayJson::parse(text);
}

// A fixed moment keeps the fallback test independent of the real clock, so createdAt can be
// compared exactly.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-03-10T08:00:00Z"), Qt::ISODate);

TEST(EssayRecordsTest, EmptyObjectsGiveTheDefaults) {
  const EssaySet set = essaySetFromJson(EssayJson::object());
  EXPECT_EQ(set.id, 0);
  EXPECT_EQ(set.title, QStringLiteral("Essay Set"));
  EXPECT_EQ(set.subject, QString());
  EXPECT_EQ(set.quota, (EssayQuota{0, 50}));
  EXPECT_TRUE(set.questions.empty());

  const EssayQuestion q = essayQuestionFromJson(EssayJson::object());
  EXPECT_EQ(q.points, 10);
  EXPECT_TRUE(q.allowText && q.allowImage);
  // A missing points value reads as 0 for a saved item but as 10 for a question, so the two
  // readers must not share one default.
  EXPECT_EQ(savedEssayItemFromJson(EssayJson::object()).points, 0);

  const EssayAttempt a = essayAttemptFromJson(json(R"({"created_at":"not a time"})"), kNow);
  EXPECT_EQ(a.createdAt, kNow);
  EXPECT_EQ(a.aiModel, QStringLiteral("qwen3.7-flash"));
  // A quota that is a bare number falls back to the default quota. That differs from a wrong kind
  // inside a quota object, which throws in AWrongKindFailsTheWholeRead.
  EXPECT_EQ(essayQuotaFromJson(EssayJson(3)), (EssayQuota{0, 50}));
}

// Each row reads one object and checks one field of the result.
struct ReadCase {
  // SCOPED_TRACE prints this name with a failure, because the checks run from one shared loop.
  const char* name;
  const char* input;
  std::function<void(const EssayJson&)> check;
};

TEST(EssayRecordsTest, ReadingRules) {
  const std::vector<ReadCase> cases = {
      {"image forbidden alone", R"({"allow_image":false})",
       [](const EssayJson& j) {
         const EssayQuestion q = essayQuestionFromJson(j);
         EXPECT_TRUE(q.allowText);
         EXPECT_FALSE(q.allowImage);
       }},
      {"bookmark as text", R"({"is_bookmarked":"true"})",
       [](const EssayJson& j) { EXPECT_FALSE(essayQuestionFromJson(j).bookmarked); }},
      {"real truncated", R"({"points":7.9,"min_words":-2.5})",
       [](const EssayJson& j) {
         // Reals are cut towards zero, not rounded down: 7.9 becomes 7, and -2.5 becomes -2 rather
         // than -3.
         EXPECT_EQ(essayQuestionFromJson(j).points, 7);
         EXPECT_EQ(essayQuestionFromJson(j).minWords, -2);
       }},
      {"rubric title", R"({"title":"Clarity"})",
       [](const EssayJson& j) {
         EXPECT_EQ(essayCriterionScoreFromJson(j).criterion, QStringLiteral("Clarity"));
       }},
      {"rubric nothing", R"({})",
       [](const EssayJson& j) {
         EXPECT_EQ(essayCriterionScoreFromJson(j).criterion, QStringLiteral("Criterion"));
       }},
      {"source id digits", R"({"source_id":" -42 ","id":"7"})",
       [](const EssayJson& j) { EXPECT_EQ(essayCatalogEntryFromJson(j).id, -42); }},
      {"source id words", R"({"source_id":"seven"})",
       [](const EssayJson& j) { EXPECT_EQ(essayCatalogEntryFromJson(j).id, 0); }},
      {"entry id fallback", R"({"id":12.7,"unit_id":"  BIO "})",
       [](const EssayJson& j) {
         // Without a source_id the id field is used, cut from 12.7 to 12. The unit id is trimmed
         // and lowercased.
         EXPECT_EQ(essayCatalogEntryFromJson(j).id, 12);
         EXPECT_EQ(essayCatalogEntryFromJson(j).unitId, QStringLiteral("bio"));
       }},
      {"unit blank name", R"({"slug":"  Bio Logy ","name":"   "})",
       [](const EssayJson& j) {
         // A name of spaces counts as missing and gives the default. The id keeps the raw slug
         // text, spaces and capitals included, while slug is trimmed and lowercased but keeps its
         // inner space.
         const EssayUnit u = essayUnitFromJson(j);
         EXPECT_EQ(u.name, QStringLiteral("Subject"));
         EXPECT_EQ(u.id, QStringLiteral("  Bio Logy "));
         EXPECT_EQ(u.slug, QStringLiteral("bio logy"));
       }},
      {"text form of a number", R"({"essay":{"title":12,"subject":" BIO "}})",
       [](const EssayJson& j) {
         EXPECT_EQ(essaySetFromJson(j).title, QStringLiteral("12"));
         EXPECT_EQ(essaySetFromJson(j).subject, QStringLiteral("bio"));
       }},
      {"set id from the essay", R"({"essay":{"id":9},"quota":[1]})",
       [](const EssayJson& j) {
         // With no essay_id at the top, the id comes from the nested essay object. A quota given
         // as a list reads as the default instead of throwing.
         EXPECT_EQ(essaySetFromJson(j).id, 9);
         EXPECT_EQ(essaySetFromJson(j).quota, (EssayQuota{0, 50}));
       }},
      {"saved_at wins",
       R"({"saved_at":"2026-03-01T10:00:00Z","attempted_at":"2026-01-01T00:00:00Z"})",
       [](const EssayJson& j) {
         // The chosen time is checked through the writer, which puts saved_at under the
         // attempted_at key, in UTC with milliseconds.
         const SavedEssayItem item = savedEssayItemFromJson(j);
         EXPECT_EQ(savedEssayItemToJson(item)["attempted_at"], "2026-03-01T10:00:00.000Z");
       }},
      {"offset instant in UTC", R"({"created_at":"2026-03-10T10:30:00+02:00"})",
       [](const EssayJson& j) {
         // 10:30 at two hours ahead of UTC is 08:30 UTC, so the written text changes although the
         // instant stays the same.
         EXPECT_EQ(essayAttemptToJson(essayAttemptFromJson(j))["created_at"],
                   "2026-03-10T08:30:00.000Z");
       }},
      {"list not a list", R"({"questions":{"a":1}})",
       [](const EssayJson& j) { EXPECT_TRUE(essaySetFromJson(j).questions.empty()); }},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(json(c.input));
  }
}

// One bad value deep in the input throws out of the outermost reader, so no partly read record
// comes back. Digits in text are accepted for source_id but not for question_id, score_awarded or
// max_score.
TEST(EssayRecordsTest, AWrongKindFailsTheWholeRead) {
  for (const char* input :
       {R"({"questions":[{"question_id":"701"}]})", R"({"quota":{"used_today":true}})",
        R"({"questions":[{"attempts":[{"score_awarded":"9"}]}]})", R"({"questions":[3]})"}) {
    SCOPED_TRACE(input);
    EXPECT_THROW(essaySetFromJson(json(input)), JsonTypeError);
  }
  EXPECT_THROW(parseEssayCatalog(json(R"({"units":[{"sort_order":{}}]})")), JsonTypeError);
  EXPECT_THROW(savedEssayListsFromJson(json(R"({"flagged":[{"max_score":"1"}]})")), JsonTypeError);
}

TEST(EssayRecordsTest, QuotaReached) {
  // A daily limit of 0 means no limit, so 3 used is not reached. With a limit of 50 the boundary
  // is inclusive: 50 is reached and 49 is not.
  EXPECT_FALSE((EssayQuota{3, 0}).reached());
  EXPECT_TRUE((EssayQuota{50, 50}).reached());
  EXPECT_FALSE((EssayQuota{49, 50}).reached());
}

TEST(EssayRecordsTest, WritersKeepTheKeyOrderAndReadBack) {
  const EssayJson input = json(R"({"essay_id":7,"essay":{"id":7,"title":"Cell Biology",
    "subject":"biology","group_name":"Unit 1: Cells"},"quota":{"used_today":2,"daily_limit":50},
    "questions":[{"question_id":701,"question_text":"Describe $x^2$","min_words":0,
    "attempts":[{"attempt_id":5,"score_awarded":7.5,"max_score":10,"criterion_breakdown":
    [{"criterion":"Organelles","awarded":4.5,"max":6}],"created_at":"2026-03-10T08:00:00Z"}]}]})");
  const EssaySet set = essaySetFromJson(input);
  const EssayJson written = essaySetToJson(set);
  std::vector<std::string> keys;
  // Walking the written object gives its keys in stored order, so the comparison below fails if a
  // key is added, dropped or moved.
  for (auto it = written["questions"][0].begin(); it != written["questions"][0].end(); ++it) {
    keys.push_back(it.key());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"question_id", "order_index", "question_text",
                                            "question_image", "points", "min_words", "allow_text",
                                            "allow_image", "is_bookmarked", "point_awarded",
                                            "model_answer", "explanation", "attempts"}));
  // The records are compared, not the JSON, because the writer also emits fields the input left
  // out, such as order_index.
  EXPECT_EQ(essaySetFromJson(written), set);
  EXPECT_EQ(parseEssayCatalog(essayCatalogToJson(parseEssayCatalog(json(
                R"({"enrolled":true,"units":[{"slug":"bio"}],"mappings":[{"source_id":"3"}]})")))),
            parseEssayCatalog(json(
                R"({"enrolled":true,"units":[{"slug":"bio"}],"mappings":[{"source_id":3}]})")));
  // The writer emits the id twice, as text under id and as a number under source_id, even when the
  // input held only id.
  const EssayJson entry = essayCatalogEntryToJson(essayCatalogEntryFromJson(json(R"({"id":3})")));
  EXPECT_EQ(entry["id"], "3");
  EXPECT_EQ(entry["source_id"], 3);
}

TEST(EssayRecordsTest, CopiesAndLabels) {
  EssayQuestion q = essayQuestionFromJson(json(R"({"question_id":1,"min_words":150})"));
  q.modelAnswer = QStringLiteral("old");
  EssayQuestionChanges changes;
  changes.bookmarked = true;
  // This sets the change but leaves its value empty, which clears the old answer. A change that is
  // not set at all keeps the old value, as minWords shows by staying at 150.
  changes.modelAnswer = std::optional<QString>();
  const EssayQuestion copy = copyEssayQuestion(q, changes);
  EXPECT_EQ(copy.modelAnswer, std::nullopt);
  EXPECT_TRUE(copy.bookmarked);
  EXPECT_EQ(copy.minWords, 150);
  EXPECT_EQ(copyEssaySet(EssaySet{}, EssayQuota{1, 2}).quota, (EssayQuota{1, 2}));

  // This unit matches the slug but has a blank name, so the label for chem has to come from the
  // student's subjects instead.
  EssayUnit unnamed;
  unnamed.slug = QStringLiteral("chem");
  unnamed.name = QStringLiteral("  ");
  std::vector<EssayUnit> units = {essayUnitFromJson(json(R"({"slug":"bio","name":" Biology "})")),
                                  unnamed};
  std::vector<StudentSubject> subjects(1);
  subjects[0].slug = QStringLiteral("chem");
  subjects[0].name = QStringLiteral("Chemistry");
  // The key is trimmed and lowercased before matching, so " BIO" finds bio, and the unit's name
  // loses its outer spaces too.
  EXPECT_EQ(resolveEssaySubjectLabel(QStringLiteral(" BIO"), units), QStringLiteral("Biology"));
  EXPECT_EQ(resolveEssaySubjectLabel(QStringLiteral("chem"), units, subjects),
            QStringLiteral("Chemistry"));
  EXPECT_EQ(resolveEssaySubjectLabel(QStringLiteral(""), units, subjects), std::nullopt);
  EXPECT_EQ(normalizedSubjectKey(QStringLiteral("  ")), std::nullopt);
}

}  // namespace
}  // namespace lumora::essays
