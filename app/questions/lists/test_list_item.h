#pragma once

// One entry of a subject's practice-test lists: a TOC test (split key "toc") or a reading
// passage ("urt"), read from the backend's rows and kept in the content cache in its own form.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/core/value.h"
#include "app/data/json_fields.h"

namespace lumora {

struct TestListItem {
  QString id;
  QString title;
  QString subject;
  QString splitKey = QStringLiteral("toc");
  std::optional<QString> groupName;  // trimmed, never empty
  std::int64_t questionCount = 0;
  std::int64_t answeredCount = 0;
  std::int64_t correctCount = 0;
  double scorePercent = 0;  // as delivered, not clamped
  bool isCompleted = false;
  std::optional<QString> passagePreview;

  // "toc:17", "urt:17": a TOC test and a passage with one id are different entries.
  QString mergeKey() const { return splitKey + QLatin1Char(':') + id; }
  TestListItem withTestProgress(std::int64_t answered, std::int64_t correct, bool completed,
                                double score) const;

  LUMORA_VALUE(TestListItem, id, title, subject, splitKey, groupName, questionCount, answeredCount,
               correctCount, scorePercent, isCompleted, passagePreview)
};

using TestList = std::vector<TestListItem>;

// The cache form: keys "id", "title", "subject", "splitKey", "groupName", "questionCount",
// "answeredCount", "correctCount", "scorePercent", "isCompleted", "passagePreview".
QuestionJson testListItemToJson(const TestListItem& item);
TestListItem testListItemFromJson(const QuestionJson& map);
QuestionJson testListToJson(const TestList& list);
// Throws JsonTypeError when `json` is not a list or holds an element that is not a map.
TestList testListFromJson(const QuestionJson& json);

// The backend rows; `subject` is the slug that was asked for.
TestListItem tocTestListItemFromJson(const QuestionJson& row, const QString& subject);
TestListItem urtTestListItemFromJson(const QuestionJson& row, const QString& subject);

// The first list, then the second, keeping the first entry of each merge key.
TestList mergeTestLists(const TestList& first, const TestList& second);

}  // namespace lumora
