/*
 * Turns the player's session state into a separate snapshot for the study companion. Images are
 * gathered first, then the lettered choices with the student's and the model answer, then the
 * passage and question fields. One helper applies the image cap and drops repeats, so the order of
 * the calls to it decides which images are kept.
 */
#include "app/questions/player/player_study_context.h"

#include <algorithm>

namespace lumora {
namespace {

constexpr std::size_t kMaxImages = 6;

// Compares trimmed URLs, so a repeat that differs just in outer spaces is dropped too. The first
// label stays: an option image that is also a question image keeps its question label.
void addContextImage(std::vector<YennaContextImage>& images, const QString& label,
                     const QString& url) {
  if (images.size() >= kMaxImages) {
    return;
  }
  const QString trimmed = url.trimmed();
  if (trimmed.isEmpty() ||
      std::any_of(images.begin(), images.end(),
                  [&](const YennaContextImage& image) { return image.url == trimmed; })) {
    return;
  }
  images.push_back(YennaContextImage{label, trimmed});
}

// Maps a zero-based position to a character code: 0 gives 65, "A", and 3 gives "D". Position 26
// would give "[", so letters hold for up to 26 choices.
QString letterAt(std::size_t index) {
  return QString(QChar(char16_t(65 + index)));
}

}  // namespace

std::optional<YennaStudyContext> buildPlayerStudyContext(const TestSessionState& state,
                                                         const QString& routeSubject) {
  const PracticeQuestion* question = state.currentQuestion();
  if (!question) {
    return std::nullopt;
  }
  const PracticeTest* test = state.test.get();
  YennaStudyContext context;

  if (test) {
    int n = 0;
    for (const QString& url : passageImageList(*test)) {
      addContextImage(context.images, QStringLiteral("Passage image %1").arg(++n), url);
    }
  }
  int n = 0;
  for (const QString& url : questionImageList(*question)) {
    // n rises even when the image is refused: if the first question image repeats a passage image,
    // the next one is still "Question image 2".
    addContextImage(context.images, QStringLiteral("Question image %1").arg(++n), url);
  }
  for (std::size_t i = 0; i < question->choices.size(); ++i) {
    const AnswerChoice& choice = question->choices[i];
    if (choice.imageUrl && !choice.imageUrl->trimmed().isEmpty()) {
      addContextImage(context.images,
                      QStringLiteral("Option ") + letterAt(i) + QStringLiteral(" image"),
                      *choice.imageUrl);
    }
  }

  std::vector<QString> modelAnswers;
  for (std::size_t i = 0; i < question->choices.size(); ++i) {
    const AnswerChoice& choice = question->choices[i];
    YennaContextChoice entry;
    entry.letter = letterAt(i);
    entry.hasImage = choice.imageUrl && !choice.imageUrl->trimmed().isEmpty();
    entry.text = choice.choiceText.trimmed();
    if (entry.text.isEmpty() && entry.hasImage) {
      entry.text = QStringLiteral("[Image option]");
    }
    entry.isSelected = state.selectedChoiceId && choice.id == *state.selectedChoiceId;
    // Either mark is enough, so two choices can both count and the model answer becomes, say, "A)
    // 4; C) 5".
    entry.isCorrect =
        choice.isRight || (question->correctChoiceId && !question->correctChoiceId->isEmpty() &&
                           choice.id == *question->correctChoiceId);
    // Built after the placeholder is set, and before entry is moved into the context.
    const QString answerForm = entry.letter + QStringLiteral(") ") + entry.text;
    if (entry.isSelected) {
      context.studentResponse = answerForm;
    }
    if (entry.isCorrect) {
      modelAnswers.push_back(answerForm);
    }
    context.choices.push_back(std::move(entry));
  }

  const bool urt = test && test->splitKey == QLatin1String("urt");
  context.sourceKind = urt ? QStringLiteral("urt") : QStringLiteral("toc");
  context.subject =
      (test && !test->subject.trimmed().isEmpty() ? test->subject : routeSubject).trimmed();
  if (test) {
    context.assessment = test->title;
    context.passageTitle = test->passageTitle;
    context.passageText = test->passageText;
    context.passageSource = test->passageSource;
  }
  context.questionType = question->questionType;
  context.questionText = question->questionText;
  context.authorNote = question->note;
  context.graded = state.isRevealed;
  context.correct = state.isCorrect;
  if (!modelAnswers.empty()) {
    QStringList parts(modelAnswers.begin(), modelAnswers.end());
    context.modelAnswer = parts.join(QStringLiteral("; "));
  }
  context.explanation = question->explanation;
  return context;
}

}  // namespace lumora
