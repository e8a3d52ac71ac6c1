// Decoder of one HTML character reference ("&amp;", "&#233;", "&#xE9;").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmark {

struct CharacterReference {
  std::u16string text;  // the replacement
  std::size_t end = 0;  // position just after the ";"
};

// Reads the reference whose "&" stands at `position`; none when there is no valid one.
std::optional<CharacterReference> decodeCharacterReference(std::u16string_view text,
                                                           std::size_t position);

// The named reference table (names without "&" and ";"), sorted by name.
struct NamedReference {
  std::string_view name;
  std::u16string_view replacement;
};
std::size_t namedReferenceCount();
const NamedReference* namedReferences();
std::optional<std::u16string_view> lookupNamedReference(std::u16string_view name);

}  // namespace velmark
