/*
 * Builds a study context from the essay player's state and renders a study context as headed plain
 * text for the model. An essay question passes through buildEssayStudyContext and is handed to the
 * companion by pushEssayContextToYenna; the text block is made separately, from whichever context
 * a request carries. Optional texts go through one helper that treats blank as missing, so a
 * heading is not left standing over an empty optional section. The functions keep no state between
 * calls.
 */
#include "app/ai/yenna/yenna_context_block.h"

#include <QLocale>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "app/ai/essays/essay_player_controller.h"
#include "app/core/bounded_json.h"
#include "app/core/study_services.h"
#include "app/data/image_url_list.h"

namespace lumora {
namespace {

// Counts the images kept, so blank and repeated entries do not use up a place.
constexpr std::size_t kMaxImages = 6;

// The trimmed text, or none when it is missing or blank.
std::optional<QString> present(const std::optional<QString>& text) {
  if (!text) {
    return std::nullopt;
  }
  QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) {
    return std::nullopt;
  }
  return trimmed;
}

// Adds nothing, not even the heading, when the text is blank. The leading empty string turns into
// a blank line once the lines are joined.
void section(QStringList& lines, const char* heading, const std::optional<QString>& text) {
  if (const std::optional<QString> t = present(text)) {
    lines << QString() << QString::fromLatin1(heading) << *t;
  }
}

// The marks keep this fixed order: letter B with text "4", both selected and correct, gives "B) 4
// [Student Selected, Correct Answer]".
QString choiceLine(const YennaContextChoice& choice) {
  QStringList marks;
  if (choice.isSelected) {
    marks << QStringLiteral("Student Selected");
  }
  if (choice.isCorrect) {
    marks << QStringLiteral("Correct Answer");
  }
  if (choice.hasImage) {
    marks << QStringLiteral("Has Image");
  }
  QString line = choice.letter + QStringLiteral(") ") + choice.text;
  if (!marks.isEmpty()) {
    line += QStringLiteral(" [") + marks.join(QStringLiteral(", ")) + QLatin1Char(']');
  }
  return line;
}

// The entries of an image list as written, empty ones included, so positions count every
// entry; forms other than a JSON list go through the shared image field reader.
std::vector<QString> imageEntries(const QString& value) {
  const QString trimmed = value.trimmed();
  // The brackets are a cheap test before parsing. Bracketed text that then fails to parse as an
  // array still falls through to the shared reader below.
  if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
    const nlohmann::json list = parseBoundedJson<nlohmann::json>(trimmed.toStdString());
    if (!list.is_discarded() && list.is_array()) {
      std::vector<QString> entries;
      for (const nlohmann::json& entry : list) {
        // A null becomes an empty string to hold its position, and any other non-string is kept as
        // its JSON text, so 12 becomes "12".
        entries.push_back(entry.is_string() ? QString::fromStdString(entry.get<std::string>())
                          : entry.is_null() ? QString()
                                            : QString::fromStdString(entry.dump()));
      }
      return entries;
    }
  }
  return parseImageUrlText(value);
}

}  // namespace

QString buildYennaContextBlock(const YennaStudyContext& context) {
  QStringList lines;
  lines << QStringLiteral("### Active Study Context");
  lines << QStringLiteral("Subject: ") + context.subject;
  if (const auto assessment = present(context.assessment)) {
    lines << QStringLiteral("Assessment: ") + *assessment;
  }
  lines << QStringLiteral("Question Type: ") + context.questionType;
  // The verdict counts only once the question is graded; a graded context without a verdict reads
  // as incorrect.
  const QString status = !context.graded                   ? QStringLiteral("Not graded yet")
                         : context.correct.value_or(false) ? QStringLiteral("Answered (Correct)")
                                                           : QStringLiteral("Answered (Incorrect)");
  lines << QStringLiteral("Student Status: ") + status;

  const auto passageTitle = present(context.passageTitle);
  const auto passageText = present(context.passageText);
  // Either a title or a text opens the passage section. A source alone does not, and is then left
  // out.
  if (passageTitle || passageText) {
    lines << QString();
    lines << (passageTitle ? QStringLiteral("### Reading Passage: ") + *passageTitle
                           : QStringLiteral("### Reading Passage"));
    if (const auto source = present(context.passageSource)) {
      lines << QStringLiteral("Source: ") + *source;
    }
    if (passageText) {
      lines << *passageText;
    }
  }

  lines << QString() << QStringLiteral("### Question") << context.questionText.trimmed();
  if (const auto note = present(context.authorNote)) {
    lines << QStringLiteral("Author Note: ") + *note;
  }
  if (!context.choices.empty()) {
    lines << QString() << QStringLiteral("### Choices");
    for (const YennaContextChoice& choice : context.choices) {
      lines << choiceLine(choice);
    }
  }
  section(lines, "### Student Response", context.studentResponse);
  section(lines, "### Model Answer", context.modelAnswer);
  section(lines, "### Solution Explanation", context.explanation);
  section(lines, "### AI Grading Feedback", context.aiFeedback);
  // Only the labels enter the text. The pictures travel beside it as image parts, so the labels
  // let the model refer to them.
  if (!context.images.empty()) {
    QStringList labels;
    for (const YennaContextImage& image : context.images) {
      labels << image.label;
    }
    lines << QString()
          << QStringLiteral("### Attached Images (") + labels.join(QStringLiteral(", ")) +
                 QLatin1Char(')');
  }
  return lines.join(QLatin1Char('\n')).trimmed();
}

QString yennaScoreText(double value) {
  // Tests for a finite value below 1e15 come before the cast, because converting a double outside
  // the integer's range is undefined. So 8 passes and prints "8.0", while 7.25 differs from its
  // truncation and takes the shortest form.
  if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 1e15) {
    return QString::number(static_cast<long long>(value)) + QStringLiteral(".0");
  }
  return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

std::optional<YennaStudyContext> buildEssayStudyContext(const essays::EssayPlayerState& state,
                                                        const QString& draftText) {
  // The null test must come first because the last test reads through the set, and a negative
  // index is ruled out before the cast to an unsigned type.
  if (!state.essaySet || state.currentIndex < 0 ||
      static_cast<std::size_t>(state.currentIndex) >= state.essaySet->questions.size()) {
    return std::nullopt;
  }
  const essays::EssaySet& set = *state.essaySet;
  const essays::EssayQuestion& question =
      set.questions[static_cast<std::size_t>(state.currentIndex)];

  YennaStudyContext context;
  int position = 0;
  const std::vector<QString> urls =
      question.questionImage ? imageEntries(*question.questionImage) : std::vector<QString>{};
  for (const QString& raw : urls) {
    // Counted before any entry is skipped, so a label names the place in the original list: the
    // entries a, blank, a, b give "Question image 1" for a and "Question image 4" for b.
    ++position;
    if (context.images.size() >= kMaxImages) {
      break;
    }
    const QString url = raw.trimmed();
    if (url.isEmpty() ||
        std::any_of(context.images.begin(), context.images.end(),
                    [&](const YennaContextImage& image) { return image.url == url; })) {
      continue;
    }
    context.images.push_back({QStringLiteral("Question image %1").arg(position), url});
  }

  // Takes the first attempt as the newest, so the list has to be ordered newest first.
  const essays::EssayAttempt* latest =
      question.attempts.empty() ? nullptr : &question.attempts.front();
  // A draft in progress outranks the submitted answer; a blank draft falls back to the latest
  // attempt's text.
  if (const auto draft = present(draftText)) {
    context.studentResponse = draft;
  } else if (latest) {
    context.studentResponse = present(latest->answerText);
  }
  if (latest) {
    // Scores of 8 and 10 give "Score: 8.0/10.0", with the written feedback, if there is any, on
    // the next line.
    QString feedback = QStringLiteral("Score: ") + yennaScoreText(latest->scoreAwarded) +
                       QLatin1Char('/') + yennaScoreText(latest->maxScore);
    if (const auto text = present(latest->feedback)) {
      feedback += QLatin1Char('\n') + *text;
    }
    context.aiFeedback = feedback;
    context.correct = latest->correct;
  }
  context.sourceKind = QStringLiteral("essay");
  context.subject = set.subject;
  context.assessment = set.title;
  context.questionType = QStringLiteral("essay");
  context.questionText = question.questionText;
  // One attempt is enough to count as graded, even while a new draft is being written, and the
  // controller plans no stuck hint for a graded question.
  context.graded = latest != nullptr;
  context.modelAnswer = question.modelAnswer;
  context.explanation = question.explanation;
  return context;
}

void pushEssayContextToYenna(StudyCompanion* companion, const essays::EssayPlayerController& player,
                             const void* owner) {
  if (!companion) {
    return;
  }
  try {
    const std::optional<YennaStudyContext> context =
        buildEssayStudyContext(player.state(), player.currentEssayAnswerText());
    if (context) {
      companion->setYennaStudyContext(*context, owner);
    }
  } catch (...) {
    // The companion's hook never disturbs the essay player.
  }
}

}  // namespace lumora
