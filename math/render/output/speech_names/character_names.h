// Lower-case character names for symbols that English speech has no word for: formal Unicode
// names, the names of the engine's drawn private-use shapes and a few two-character sequences.
#pragma once

#include <span>
#include <string_view>

namespace karvex {

struct CharacterNameEntry {
  std::u16string_view text;
  std::u16string_view name;
};

// Ordered by the code points of the text.
std::span<const CharacterNameEntry> characterNameEntries();

}  // namespace karvex
