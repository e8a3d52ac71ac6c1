/*
 * Puts UTF-16 text into NFC while tracking where each output position came from. The text is
 * decoded and fully decomposed into elements that carry their input offset and combining class,
 * runs of marks are sorted by class, and marks are then composed back onto their starters. A final
 * pass encodes the result and records an offset pair wherever the shift against the input changes.
 * Hangul syllables are handled by arithmetic, all else through lookup tables built once on first
 * use.
 */
#include "math/front/nfc.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "math/front/generated/nfc_tables.h"

namespace karvex {

namespace {

constexpr char32_t kSBase = 0xAC00;
constexpr char32_t kLBase = 0x1100;
constexpr char32_t kVBase = 0x1161;
// One below the first trailing consonant, so that trailing index 0 can mean "none".
constexpr char32_t kTBase = 0x11A7;
constexpr char32_t kLCount = 19;
constexpr char32_t kVCount = 21;
constexpr char32_t kTCount = 28;
constexpr char32_t kNCount = kVCount * kTCount;  // 588
constexpr char32_t kSCount = kLCount * kNCount;  // 11172

struct Tables {
  std::unordered_map<char32_t, std::pair<char32_t, char32_t>> decompositions;
  std::unordered_map<char32_t, int> classes;
  std::unordered_map<std::uint64_t, char32_t> compositions;
};

std::uint64_t compositionKey(char32_t first, char32_t second) {
  // Code points lie below 0x110000, so each pair gets its own key. The cast comes first because
  // the product doesn't fit in 32 bits.
  return static_cast<std::uint64_t>(first) * 0x110000u + second;
}

const Tables& tables() {
  // A function-local static: built on the first call, with initialisation guarded by the language
  // against concurrent callers.
  static const Tables instance = [] {
    Tables t;
    t.decompositions.reserve(nfc_data::kDecompositionsSize);
    for (std::size_t i = 0; i < nfc_data::kDecompositionsSize; ++i) {
      const auto& d = nfc_data::kDecompositions[i];
      t.decompositions.emplace(d.codePoint, std::pair<char32_t, char32_t>(d.first, d.second));
    }
    t.classes.reserve(nfc_data::kCombiningClassesSize);
    for (std::size_t i = 0; i < nfc_data::kCombiningClassesSize; ++i) {
      const auto& c = nfc_data::kCombiningClasses[i];
      t.classes.emplace(c.codePoint, c.combiningClass);
    }
    t.compositions.reserve(nfc_data::kCompositionsSize);
    for (std::size_t i = 0; i < nfc_data::kCompositionsSize; ++i) {
      const auto& c = nfc_data::kCompositions[i];
      t.compositions.emplace(compositionKey(c.first, c.second), c.composite);
    }
    return t;
  }();
  return instance;
}

void appendDecomposition(const Tables& t, char32_t cp, std::vector<char32_t>& out) {
  if (cp >= kSBase && cp < kSBase + kSCount) {
    // U+AC01 gives s = 1, hence U+1100, U+1161 and U+11A8. U+AC00 gives s = 0 and stops after the
    // vowel.
    const char32_t s = cp - kSBase;
    out.push_back(kLBase + s / kNCount);
    out.push_back(kVBase + (s % kNCount) / kTCount);
    if (s % kTCount != 0) {
      out.push_back(kTBase + s % kTCount);
    }
    return;
  }
  const auto it = t.decompositions.find(cp);
  if (it == t.decompositions.end()) {
    out.push_back(cp);
    return;
  }
  // The data nests only a few levels deep.
  appendDecomposition(t, it->second.first, out);
  // A second value of 0 marks a mapping to a single code point.
  if (it->second.second != 0) {
    appendDecomposition(t, it->second.second, out);
  }
}

struct Element {
  char32_t codePoint;
  int offset;  // code-unit offset in the input
  int combiningClass;
};

void appendUtf16(char32_t cp, std::u16string& out) {
  if (cp >= 0x10000) {
    // U+1D400 leaves 0xD400, which splits into 0xD835 and 0xDC00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

}  // namespace

int canonicalCombiningClass(char32_t codePoint) {
  const auto& classes = tables().classes;
  const auto it = classes.find(codePoint);
  return it == classes.end() ? 0 : it->second;
}

std::vector<char32_t> decomposeCanonical(char32_t codePoint) {
  std::vector<char32_t> out;
  appendDecomposition(tables(), codePoint, out);
  return out;
}

std::optional<char32_t> composePair(char32_t starter, char32_t next) {
  // A leading consonant and a vowel make a syllable without a trailing consonant: U+1100 and
  // U+1161 give U+AC00.
  if (starter >= kLBase && starter < kLBase + kLCount && next >= kVBase &&
      next < kVBase + kVCount) {
    return kSBase + ((starter - kLBase) * kVCount + (next - kVBase)) * kTCount;
  }
  // Only a syllable that has no trailing consonant yet, a multiple of 28 from the base, may take
  // one: U+AC00 and U+11A8 give U+AC01.
  if (starter >= kSBase && starter < kSBase + kSCount && (starter - kSBase) % kTCount == 0 &&
      next > kTBase && next < kTBase + kTCount) {
    return starter + (next - kTBase);
  }
  const auto& compositions = tables().compositions;
  const auto it = compositions.find(compositionKey(starter, next));
  if (it == compositions.end()) {
    return std::nullopt;
  }
  return it->second;
}

NormalizedText normalizeSourceText(const std::u16string& text) {
  // NFC leaves text entirely below U+0300 unchanged, so it needs no tables and an empty map.
  if (std::none_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x300; })) {
    return {text, {}};
  }
  const Tables& t = tables();

  // Decode and decompose, each code point keeping the offset it came from.
  std::vector<Element> elements;
  elements.reserve(text.size());
  std::vector<char32_t> scratch;
  for (std::size_t i = 0; i < text.size();) {
    const int offset = static_cast<int>(i);
    char32_t cp = text[i];
    // An unpaired surrogate fails this test, passes through as a code point of its own and is
    // written back as the same unit.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i += 2;
    } else {
      i += 1;
    }
    scratch.clear();
    appendDecomposition(t, cp, scratch);
    for (char32_t d : scratch) {
      const auto it = t.classes.find(d);
      elements.push_back({d, offset, it == t.classes.end() ? 0 : it->second});
    }
  }

  // Canonical ordering of every run of non-starters.
  for (std::size_t i = 0; i < elements.size();) {
    if (elements[i].combiningClass == 0) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < elements.size() && elements[end].combiningClass != 0) {
      ++end;
    }
    if (end - i > 1) {
      // The sort must be stable: marks of equal class have to keep their order, or the text would
      // change meaning.
      std::stable_sort(
          elements.begin() + static_cast<std::ptrdiff_t>(i),
          elements.begin() + static_cast<std::ptrdiff_t>(end),
          [](const Element& a, const Element& b) { return a.combiningClass < b.combiningClass; });
    }
    i = end;
  }

  // Canonical composition.
  std::vector<Element> composed;
  composed.reserve(elements.size());
  std::ptrdiff_t starter = -1;
  int lastClass = 0;
  for (const Element& e : elements) {
    if (starter >= 0) {
      const bool adjacent = static_cast<std::ptrdiff_t>(composed.size()) == starter + 1;
      // A mark kept since the starter blocks any later element whose class isn't higher. An
      // element of class 0 can therefore compose only when directly adjacent, as a Hangul vowel
      // does.
      if (adjacent || lastClass < e.combiningClass) {
        Element& s = composed[static_cast<std::size_t>(starter)];
        if (const auto c = composePair(s.codePoint, e.codePoint)) {
          s.codePoint = *c;
          s.offset = std::min(s.offset, e.offset);
          // A consumed element leaves lastClass alone, so it doesn't block the marks after it.
          continue;
        }
      }
    }
    composed.push_back(e);
    lastClass = e.combiningClass;
    if (e.combiningClass == 0) {
      starter = static_cast<std::ptrdiff_t>(composed.size()) - 1;
    }
  }

  NormalizedText result;
  result.text.reserve(text.size());
  int difference = 0;
  for (const Element& e : composed) {
    const int outLength = static_cast<int>(result.text.size());
    // For "e", U+0301, "x" the output is "é" from offset 0 and "x" at 1 from offset 2, so the pair
    // (1, 2) is recorded. The difference may also be negative where the output is longer than the
    // input.
    if (e.offset - outLength != difference) {
      result.map.emplace_back(outLength, e.offset);
      difference = e.offset - outLength;
    }
    appendUtf16(e.codePoint, result.text);
  }
  const int outLength = static_cast<int>(result.text.size());
  const int inLength = static_cast<int>(text.size());
  // Covers the end position: "e" with U+0301 alone ends at 1 in the output but 2 in the input, and
  // no later element would record that.
  if (inLength - outLength != difference) {
    result.map.emplace_back(outLength, inLength);
  }
  return result;
}

}  // namespace karvex
