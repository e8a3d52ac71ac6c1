// The source of one formula: the given text, the normalised text the tokenizer reads, and
// the offset maps that carry positions of the normalised text back to the given text.
#pragma once

#include <string>

#include "math/front/nfc.h"

namespace karvex {

struct MathSource {
  std::u16string givenText;
  // Line endings turned into LF, then NFC.
  std::u16string normalizedText;
  // One (offset after LF in the LF text, offset after CR LF in the given text) per CR LF.
  OffsetMap lineEndingMap;
  // Offsets of the normalised text against the LF text (see normalizeSourceText).
  OffsetMap nfcMap;
};

MathSource normalizeMathSource(const std::u16string& text);

}  // namespace karvex
