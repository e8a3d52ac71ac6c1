/*
 * Turns one HTML character reference in UTF-16 text into its replacement and the position after
 * it. A "#" after the ampersand selects the numeric form, which is computed in place; names are
 * found by binary search in a constant table, which must be sorted the way compareName orders
 * them. Both forms need the closing ";", and nothing is written to shared state.
 */
#include "app/content/character_reference.h"

#include <algorithm>

namespace velmark {

namespace {

constexpr NamedReference kNamedReferences[] = {
#include "app/content/generated/named_references.inc"
};

// Orders by code unit, a prefix before the longer name. The cast through unsigned char keeps a
// byte above 0x7F from turning negative.
int compareName(std::string_view key, std::u16string_view name) {
  std::size_t n = std::min(key.size(), name.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto a = static_cast<char16_t>(static_cast<unsigned char>(key[i]));
    if (a != name[i])
      return a < name[i] ? -1 : 1;
  }
  if (key.size() == name.size())
    return 0;
  return key.size() < name.size() ? -1 : 1;
}

bool isHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Expects a digit that isHexDigit accepts. The two tests suffice because digits sort before
// capitals and capitals before small letters: F gives 15.
int hexValue(char16_t c) {
  if (c <= u'9')
    return c - u'0';
  if (c >= u'a')
    return c - u'a' + 10;
  return c - u'A' + 10;
}

}  // namespace

std::size_t namedReferenceCount() {
  return std::size(kNamedReferences);
}
const NamedReference* namedReferences() {
  return kNamedReferences;
}

std::optional<std::u16string_view> lookupNamedReference(std::u16string_view name) {
  const NamedReference* begin = std::begin(kNamedReferences);
  const NamedReference* end = std::end(kNamedReferences);
  const NamedReference* it = std::lower_bound(
      begin, end, name,
      [](const NamedReference& e, std::u16string_view n) { return compareName(e.name, n) < 0; });
  if (it != end && compareName(it->name, name) == 0)
    return it->replacement;
  return std::nullopt;
}

std::optional<CharacterReference> decodeCharacterReference(std::u16string_view text,
                                                           std::size_t p) {
  if (p >= text.size() || text[p] != u'&')
    return std::nullopt;
  if (p + 1 < text.size() && text[p + 1] == u'#') {
    bool hex = p + 2 < text.size() && (text[p + 2] == u'x' || text[p + 2] == u'X');
    std::size_t start = hex ? p + 3 : p + 2;
    // Six hex or seven decimal digits cannot overflow 32 bits. One digit more stops the loop on a
    // digit instead of ";", so the reference is rejected.
    std::size_t maxDigits = hex ? 6 : 7;
    std::size_t i = start;
    std::uint32_t value = 0;
    while (i < text.size() && i - start < maxDigits &&
           (hex ? isHexDigit(text[i]) : (text[i] >= u'0' && text[i] <= u'9'))) {
      value = value * (hex ? 16 : 10) +
              static_cast<std::uint32_t>(hex ? hexValue(text[i]) : text[i] - u'0');
      ++i;
    }
    if (i == start || i >= text.size() || text[i] != u';')
      return std::nullopt;
    // Zero, surrogates and values beyond Unicode still count as references but yield U+FFFD.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
      value = 0xFFFD;
    CharacterReference ref;
    if (value >= 0x10000) {
      // Splits into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D and 0xDE00.
      ref.text.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
      ref.text.push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
    } else {
      ref.text.push_back(static_cast<char16_t>(value));
    }
    ref.end = i + 1;
    return ref;
  }
  std::size_t start = p + 1;
  std::size_t i = start;
  while (i < text.size() && i - start < 32) {
    char16_t c = text[i];
    bool alnum = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (!alnum)
      break;
    ++i;
  }
  if (i == start || i >= text.size() || text[i] != u';')
    return std::nullopt;
  auto value = lookupNamedReference(text.substr(start, i - start));
  if (!value)
    return std::nullopt;
  return CharacterReference{std::u16string(*value), i + 1};
}

}  // namespace velmark
