#pragma once

// The practice-test content shared by the player, the lists and the practice sets: a
// multiple-choice set ("toc") or a reading passage with its questions ("urt"), read leniently
// from backend and cache JSON and written back in a fixed key order. The JSON of
// practiceQuestionToJson is the question snapshot kept with bookmarks and mistakes.
//
//   PracticeTest test = buildTocTestFromEnvelope(answer, "physics", "Mechanics", "17");
//   PracticeTest shown = shuffleTestChoices(test, seed);   // grading is unchanged

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/core/value.h"
#include "app/data/image_url_list.h"
#include "app/data/json_fields.h"

namespace lumora {

struct AnswerChoice {
  QString id;
  QString choiceText;
  std::optional<QString> imageUrl;  // trimmed, never blank
  bool isRight = false;
  LUMORA_VALUE(AnswerChoice, id, choiceText, imageUrl, isRight)
};

struct PracticeQuestion {
  QString id;
  QString testId;
  std::optional<QString> passageId;
  QString questionType = QStringLiteral("mcq_single");
  QString questionText;
  std::optional<QString> questionImage;  // the first of questionImages
  std::vector<QString> questionImages;
  std::int64_t points = 1;
  std::int64_t orderIndex = 0;
  std::optional<QString> note;
  std::optional<QString> explanation;
  std::vector<AnswerChoice> choices;
  std::optional<QString> correctChoiceId;
  LUMORA_VALUE(PracticeQuestion, id, testId, passageId, questionType, questionText, questionImage,
               questionImages, points, orderIndex, note, explanation, choices, correctChoiceId)
};

struct PracticeTest {
  QString id;
  QString title;
  QString subject;
  QString splitKey = QStringLiteral("toc");
  std::optional<QString> passageTitle;
  std::optional<QString> passageText;
  std::optional<QString> passageImage;  // the first of passageImages
  std::vector<QString> passageImages;
  std::optional<QString> passageSource;
  std::vector<PracticeQuestion> questions;
  std::optional<std::int64_t> durationMinutes;
  LUMORA_VALUE(PracticeTest, id, title, subject, splitKey, passageTitle, passageText, passageImage,
               passageImages, passageSource, questions, durationMinutes)
};

// A question of a reading passage: it has a passage id.
bool isPassageQuestion(const PracticeQuestion& question);
// Whether the answers to a question of `test` take the passage road: every question of a
// passage test, and a passage question practised in a saved or mistakes set.
bool isPassageQuestion(const PracticeTest* test, const PracticeQuestion& question);

// passageImages when not empty, else the parsed passageImage, else nothing.
std::vector<QString> passageImageList(const PracticeTest& test);
std::vector<QString> questionImageList(const PracticeQuestion& question);

// Readers. A "questions" member that is not a list, or a question that is not a map, throws
// JsonTypeError; choices that are not maps are skipped.
PracticeTest practiceTestFromJson(const QuestionJson& map);
PracticeTest buildTocTestFromQuestions(const QuestionJson& questions, const QString& subject,
                                       const QString& testId, const QString& title);
PracticeTest buildTocTestFromEnvelope(const QuestionJson& answer, const QString& fallbackSubject,
                                      const QString& fallbackTitle, const QString& fallbackTestId);
PracticeTest buildReadingPassageTest(const QuestionJson& answer, const QString& fallbackSubject,
                                     const QString& passageId);
PracticeQuestion buildPracticeQuestion(const QuestionJson& map,
                                       const std::optional<QString>& defaultTestId = std::nullopt);
AnswerChoice buildAnswerChoice(const QuestionJson& map,
                               const std::optional<QString>& correctChoiceId);

// Writers, keys in their fixed order; none is written as null.
QuestionJson practiceTestToJson(const PracticeTest& test);
QuestionJson practiceQuestionToJson(const PracticeQuestion& question);
QuestionJson answerChoiceToJson(const AnswerChoice& choice);

// The image field readers (parseImageUrlList, parseImageUrlText) are in app/data/image_url_list.h.

// 32-bit FNV-1a over the UTF-16 code units, each unit combined whole.
std::uint32_t fnv1a32(QStringView text);
// The session order of one question's choices: depends only on the seed and the question id.
std::vector<AnswerChoice> shuffleChoices(const std::vector<AnswerChoice>& choices,
                                         const QString& questionId, std::uint32_t seed);
PracticeTest shuffleTestChoices(const PracticeTest& test, std::uint32_t seed);

// The choice with `choiceId`, or null.
const AnswerChoice* findChoice(const PracticeQuestion& question, const QString& choiceId);

}  // namespace lumora
