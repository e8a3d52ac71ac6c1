// Unicode Normalization Form C over UTF-16 text, on the engine's own tables
// (generated/nfc_tables.cpp), with a map of the offsets that normalisation moved.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace karvex {

// Pairs (offset in the later text, offset in the earlier text), in UTF-16 code units, at
// each position where the difference between the two offsets changes.
using OffsetMap = std::vector<std::pair<int, int>>;

struct NormalizedText {
  std::u16string text;
  OffsetMap map;
};

// NFC of the text, and where its offsets moved against the input.
NormalizedText normalizeSourceText(const std::u16string& text);

// The canonical combining class of a code point (0 for starters).
int canonicalCombiningClass(char32_t codePoint);

// The full canonical decomposition of one code point (Hangul by arithmetic).
std::vector<char32_t> decomposeCanonical(char32_t codePoint);

// The primary composite of a starter and a following code point, if any.
std::optional<char32_t> composePair(char32_t starter, char32_t next);

}  // namespace karvex
