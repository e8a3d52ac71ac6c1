#pragma once

// The answer composer's pure rules: the word count, when an answer may be sent, the word
// label, and the texts of an attached photo (its file name after re-encoding and its size).

#include <QString>

#include <cstdint>
#include <optional>

namespace lumora::essays {

// Words between runs of white space (tabs, line breaks, the no-break space, the Unicode
// space separators and line separators included).
int countEssayWords(const QString& text);

// What the composer's submit rule reads.
struct EssayComposerInputs {
  bool textAllowed = true;
  bool imageAllowed = true;
  std::int64_t minWords = 0;
  bool submitting = false;
  bool quotaReached = false;
  bool optimizing = false;
  bool hasPhoto = false;
  QString text;
};

bool canSubmitEssayAnswer(const EssayComposerInputs& inputs);

// The word label: "12 words", or "12 / 150+ words" against a minimum.
QString essayWordLabel(int words, std::int64_t minWords);
// Amber while the minimum is unmet and counts: no photo, a minimum of at least 1 and fewer
// words; muted otherwise.
bool essayWordLabelWarns(int words, std::int64_t minWords, bool hasPhoto);

// The name of a re-encoded photo: the stem of the trimmed name plus ".jpg".
QString essayPhotoFileName(const QString& fileName);
// "1023 B", "98 KB", "1.50 MB".
QString formatEssayPhotoSize(std::int64_t bytes);
// The size line under an attached photo, with the picked size once the photo was reduced.
QString essayPhotoSizeLine(std::int64_t bytes, std::optional<std::int64_t> pickedSize);

}  // namespace lumora::essays
