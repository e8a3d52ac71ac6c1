// Texts a pattern cannot match without: a line holding none of them is not searched. Read
// conservatively from the pattern; a pattern beyond this reading gives none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmark::highlight {

// Every match of the pattern (Oniguruma syntax, UTF-8), look-arounds included, holds at least
// one of the texts. Empty when no such texts are known.
std::vector<std::string> requiredTexts(std::string_view pattern);

// Texts one of which every match holds at or after its start: as requiredTexts, without what
// look-behinds hold.
std::vector<std::string> textsAfterStart(std::string_view pattern);

// Needs a match meets each of, holding one of a need's texts at or after its start
// (textsAfterStart's among them). Empty when no such texts are known.
std::vector<std::vector<std::string>> needsAfterStart(std::string_view pattern);

// requiredTexts of a pattern and, with after, its needsAfterStart: read once where the two
// readings are alike (no look-behind to count or leave out).
struct PatternTexts {
  std::vector<std::string> required;
  std::vector<std::vector<std::string>> after;
};
PatternTexts patternTexts(std::string_view pattern, bool after);

// The last place at or after from where the needle begins; npos when it does not.
std::size_t lastStartOf(std::string_view text, std::string_view needle, std::size_t from);

// Whether the text holds one of the texts; true when there are none.
bool holdsAny(std::string_view text, const std::vector<std::string>& texts);

// The bytes a text holds: texts with a byte it lacks are passed over without a search.
class ByteSet {
 public:
  ByteSet() = default;
  explicit ByteSet(std::string_view text);
  static ByteSet all();
  void add(unsigned char byte) { bits_[byte >> 6] |= std::uint64_t{1} << (byte & 63); }
  bool holdsEach(std::string_view bytes) const;
  bool has(unsigned char byte) const { return (bits_[byte >> 6] >> (byte & 63) & 1) != 0; }
  // Bytes 64 * i to 64 * i + 63, a bit each.
  std::uint64_t word(std::size_t i) const { return bits_[i]; }
  bool intersects(const ByteSet& other) const {
    return ((bits_[0] & other.bits_[0]) | (bits_[1] & other.bits_[1]) |
            (bits_[2] & other.bits_[2]) | (bits_[3] & other.bits_[3])) != 0;
  }

 private:
  std::uint64_t bits_[4] = {};
};

// The first place where the needle begins in a text of these bytes; npos when it does not.
std::size_t firstStartOf(std::string_view text, const ByteSet& bytes, std::string_view needle);

}  // namespace velmark::highlight
