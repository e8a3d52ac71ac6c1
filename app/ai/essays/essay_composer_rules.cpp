/*
 * Decides when an essay answer may be sent and words the composer's labels for word count and
 * photo. The submit check and the word label take the same minimum, where zero or less means none,
 * and a photo lifts it in both the check and the warning.
 */
#include "app/ai/essays/essay_composer_rules.h"

#include <cmath>

#include "app/content/markdown_text.h"
#include "app/ui/app_localizations.h"

namespace lumora::essays {
namespace {

// The white space of ECMAScript regular expressions: the markdown set without U+0085.
bool isEssaySpace(char16_t c) {
  return c != 0x85 && velmark::isMdWhitespace(c);
}

}  // namespace

int countEssayWords(const QString& text) {
  int words = 0;
  bool inWord = false;
  // A word is counted where a run of non-space characters begins, so repeated, leading and
  // trailing spaces add nothing.
  for (const QChar ch : text) {
    if (isEssaySpace(ch.unicode())) {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++words;
    }
  }
  return words;
}

bool canSubmitEssayAnswer(const EssayComposerInputs& in) {
  if (in.submitting || in.quotaReached || in.optimizing) {
    return false;
  }
  // An answer counts only if the prompt allows its kind; a photo on a text-only prompt neither
  // enables sending nor lifts the minimum.
  const bool hasText = in.textAllowed && !in.text.trimmed().isEmpty();
  const bool hasPhoto = in.imageAllowed && in.hasPhoto;
  if (!hasText && !hasPhoto) {
    return false;
  }
  return hasPhoto || in.minWords <= 0 || countEssayWords(in.text) >= in.minWords;
}

QString essayWordLabel(int words, std::int64_t minWords) {
  if (minWords <= 0) {
    return countText(words, QStringLiteral("word"), QStringLiteral("words"));
  }
  return QString::number(words) + QStringLiteral(" / ") + QString::number(minWords) +
         QStringLiteral("+ words");
}

bool essayWordLabelWarns(int words, std::int64_t minWords, bool hasPhoto) {
  return !hasPhoto && minWords >= 1 && words < minWords;
}

QString essayPhotoFileName(const QString& fileName) {
  QString name = fileName.trimmed();
  if (name.isEmpty()) {
    return QStringLiteral("handwritten_answer.jpg");
  }
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A dot in first place is not taken as an extension: ".scan" becomes ".scan.jpg", while
  // "page.1.png" becomes "page.1.jpg".
  if (dot > 0) {
    name.truncate(dot);
  }
  return name + QStringLiteral(".jpg");
}

QString formatEssayPhotoSize(std::int64_t bytes) {
  if (bytes < 1024) {
    return QString::number(bytes) + QStringLiteral(" B");
  }
  if (bytes < 1024 * 1024) {
    // Rounds to whole KB: 1536 bytes give "2 KB", and one byte below the MB limit gives "1024 KB".
    return QString::number(std::llround(double(bytes) / 1024)) + QStringLiteral(" KB");
  }
  return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 2) + QStringLiteral(" MB");
}

QString essayPhotoSizeLine(std::int64_t bytes, std::optional<std::int64_t> pickedSize) {
  if (pickedSize) {
    return formatEssayPhotoSize(bytes) + QStringLiteral(" (optimized from ") +
           formatEssayPhotoSize(*pickedSize) + QLatin1Char(')');
  }
  return formatEssayPhotoSize(bytes) + QStringLiteral(" / 5 MB limit");
}

}  // namespace lumora::essays
