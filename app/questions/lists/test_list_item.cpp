/*
 * Converts test list items between JSON and TestListItem and merges lists. Backend rows come in
 * two kinds, each with its own reader that accepts several key names and derives completion from
 * counts and flags. The cached form is separate: testListToJson writes it and testListFromJson
 * reads it back, taking stored values as they are without deriving them again.
 */
#include "app/questions/lists/test_list_item.h"

#include <unordered_set>

#include "app/data/student_profile.h"

namespace lumora {
namespace {

// Falls back to the row itself when the member is missing or not an object, so nested and flat
// rows go through the same code. The result refers into the caller's row and must not outlive it.
const QuestionJson& objectMemberOr(const QuestionJson& row, const char* key) {
  auto it = row.find(key);
  return it != row.end() && it->is_object() ? *it : row;
}

// Blank text counts as no group: "  Optics " becomes "Optics", while a string of spaces becomes
// none.
std::optional<QString> trimmedGroup(const std::optional<QString>& text) {
  if (!text) {
    return std::nullopt;
  }
  const QString t = text->trimmed();
  return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// The first present member of `a` (keys), else of `b` (keys).
const QuestionJson* firstOfEither(const QuestionJson& a, std::initializer_list<const char*> aKeys,
                                  const QuestionJson& b, std::initializer_list<const char*> bKeys) {
  const QuestionJson* value = firstMember(a, aKeys);
  return value ? value : firstMember(b, bKeys);
}

std::int64_t lenientInt(const QuestionJson* value, std::int64_t fallback = 0) {
  return value ? parseIntLenient(*value, fallback) : fallback;
}

std::optional<QString> textFormOf(const QuestionJson* value) {
  return value ? std::optional<QString>(jsonTextForm(*value)) : std::nullopt;
}

bool isTrue(const QuestionJson& row, const char* key) {
  return isTrueMember(row, {key});
}

}  // namespace

// Score and completion are taken as given and not checked against the counts, so the caller must
// pass values that agree. The original item stays unchanged.
TestListItem TestListItem::withTestProgress(std::int64_t answered, std::int64_t correct,
                                            bool completed, double score) const {
  TestListItem copy = *this;
  copy.answeredCount = answered;
  copy.correctCount = correct;
  copy.isCompleted = completed;
  copy.scorePercent = score;
  return copy;
}

// These keys must match testListItemFromJson. Renaming one on either side makes that field of an
// already cached list fall back to its default.
QuestionJson testListItemToJson(const TestListItem& item) {
  QuestionJson json = QuestionJson::object();
  json["id"] = utf8(item.id);
  json["title"] = utf8(item.title);
  json["subject"] = utf8(item.subject);
  json["splitKey"] = utf8(item.splitKey);
  json["groupName"] = jsonOrNull(item.groupName);
  json["questionCount"] = item.questionCount;
  json["answeredCount"] = item.answeredCount;
  json["correctCount"] = item.correctCount;
  json["scorePercent"] = item.scorePercent;
  json["isCompleted"] = item.isCompleted;
  json["passagePreview"] = jsonOrNull(item.passagePreview);
  return json;
}

TestListItem testListItemFromJson(const QuestionJson& map) {
  TestListItem item;
  item.id = textOf(map, {"id"});
  item.title = textOf(map, {"title"});
  item.subject = textOf(map, {"subject"});
  item.splitKey = textOf(map, {"splitKey"}, QStringLiteral("toc"));
  item.groupName = optionalTextOf(map, {"groupName"});
  item.questionCount = intOf(map, {"questionCount"}, 0);
  item.answeredCount = intOf(map, {"answeredCount"}, 0);
  item.correctCount = intOf(map, {"correctCount"}, 0);
  item.scorePercent = realOf(map, {"scorePercent"}, 0);
  item.isCompleted = isTrueMember(map, {"isCompleted"});
  item.passagePreview = optionalTextOf(map, {"passagePreview"});
  return item;
}

QuestionJson testListToJson(const TestList& list) {
  QuestionJson json = QuestionJson::array();
  for (const TestListItem& item : list) {
    json.push_back(testListItemToJson(item));
  }
  return json;
}

// Stricter than the reading of a backend answer: anything but an array throws, so a damaged entry
// is not mistaken for a subject without tests.
TestList testListFromJson(const QuestionJson& json) {
  if (!json.is_array()) {
    throw JsonTypeError(QStringLiteral("a test list must be a list"));
  }
  TestList list;
  list.reserve(json.size());
  for (const QuestionJson& element : json) {
    if (!element.is_object()) {
      throwNotAMap(QStringLiteral("a test list"));
    }
    list.push_back(testListItemFromJson(element));
  }
  return list;
}

TestListItem tocTestListItemFromJson(const QuestionJson& row, const QString& subject) {
  const QuestionJson& t = objectMemberOr(row, "test");
  const QuestionJson& q = objectMemberOr(row, "questions");
  TestListItem item;
  item.splitKey = QStringLiteral("toc");
  // The nested object is searched first, then the row. With a nested test lacking an id, source_id
  // wins over id; in a flat row both searches see the same object, so id wins.
  item.id = textFormOf(firstOfEither(t, {"id"}, row, {"source_id", "id"})).value_or(QString());
  item.title =
      textFormOf(firstOfEither(t, {"title"}, row, {"title"})).value_or(QStringLiteral("TOC Test"));
  item.subject =
      textFormOf(firstOfEither(t, {"subject"}, row, {"unit_id", "subject"})).value_or(subject);
  item.groupName = trimmedGroup(textFormOf(firstOfEither(t, {"group_name"}, row, {"group_name"})));
  item.questionCount = lenientInt(
      firstOfEither(q, {"number_of_questions"}, row, {"question_count", "number_of_questions"}));
  item.answeredCount = lenientInt(
      firstOfEither(q, {"number_of_solved_questions"}, row,
                    {"answered_count", "solved_questions", "number_of_solved_questions"}));
  item.correctCount = lenientInt(
      firstOfEither(q, {"number_of_correct_questions"}, row,
                    {"correct_count", "correct_questions", "number_of_correct_questions"}));
  // The check avoids dividing by zero when nothing is answered. With 6 correct out of 8 answered
  // the result is 75.0; it serves when the backend sends no score.
  const double computed = item.answeredCount >= 1
                              ? double(item.correctCount) / double(item.answeredCount) * 100.0
                              : 0.0;
  const QuestionJson* score = firstOfEither(q, {"accuracy_percent"}, row,
                                            {"score_percent", "best_accuracy", "accuracy_percent"});
  item.scorePercent = score ? realValue(*score, computed) : computed;
  const auto status = optionalTextOf(row, {"last_status"});
  // Any one sign is enough. The count test needs a positive total, since 0 of 0 would otherwise
  // pass as complete. The solved flag matters only when the total is 0: with 4 of 10 answered,
  // solved alone does not complete the test.
  item.isCompleted = isTrue(row, "is_completed") || isTrue(row, "has_completed_attempt") ||
                     (status && *status == QLatin1String("completed")) ||
                     (item.questionCount > 0 && item.answeredCount >= item.questionCount) ||
                     (isTrue(row, "solved") && item.questionCount == 0);
  return item;
}

TestListItem urtTestListItemFromJson(const QuestionJson& row, const QString& subject) {
  TestListItem item;
  item.splitKey = QStringLiteral("urt");
  item.id = textOf(row, {"id"});
  item.title = textOf(row, {"title"}, QStringLiteral("URT Reading Test"));
  item.subject = textOf(row, {"subject"}, subject);
  item.groupName = trimmedGroup(optionalTextOf(row, {"group_name", "source"}));
  // A missing or blank group gets a fixed heading, so a passage, unlike a TOC test, always has
  // one.
  if (!item.groupName) {
    item.groupName = QStringLiteral("Reading Comprehension");
  }
  item.questionCount = intOf(row, {"number_of_questions", "question_count"}, 0);
  item.answeredCount =
      intOf(row, {"number_of_solved_questions", "answered_count", "solved_questions"}, 0);
  item.correctCount = intOf(row, {"number_of_correct_questions", "correct_count"}, 0);
  // No score is computed from the counts here; without a backend value it stays 0.
  item.scorePercent = realOf(row, {"accuracy_percent", "score_percent"}, 0);
  item.passagePreview = optionalTextOf(row, {"passage_preview", "text"});
  // Here solved completes the passage whatever its question count, unlike in the TOC reader.
  item.isCompleted = isTrue(row, "is_completed") || isTrue(row, "solved") ||
                     (item.questionCount > 0 && item.answeredCount >= item.questionCount);
  return item;
}

// The first item with a given merge key wins and keeps its place, also within a single list. Keys
// A, B merged with B, C give A, B, C, with B taken from the first list, so the order of the
// arguments decides both precedence and display order.
TestList mergeTestLists(const TestList& first, const TestList& second) {
  TestList merged;
  merged.reserve(first.size() + second.size());
  std::unordered_set<QString> seen;
  for (const TestList* list : {&first, &second}) {
    for (const TestListItem& item : *list) {
      if (seen.insert(item.mergeKey()).second) {
        merged.push_back(item);
      }
    }
  }
  return merged;
}

}  // namespace lumora
