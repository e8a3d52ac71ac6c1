// Where a match of a pattern may start: what its first two characters can be, and what its
// leading look-behinds and word boundaries ask of the character before. Read conservatively
// from the pattern (Oniguruma syntax, UTF-8): a place the filter refuses cannot start a match.
// Only ASCII is told apart; a character past ASCII is let through.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmark::highlight {

class StartFilter {
 public:
  // None when the pattern is beyond the reading, or when the filter would refuse too little
  // to be worth asking.
  static std::optional<StartFilter> of(std::string_view pattern);

  // Whether a match may start at byte p of text; p may be text.size() (an empty match at the
  // end).
  bool admits(std::string_view text, std::size_t p) const;
  // The first place at or after from that admits a start; text.size() + 1 when none does.
  std::size_t next(std::string_view text, std::size_t from) const;
  // Whether a match may start with the byte; an empty match at the end starts with none.
  bool mayStartWith(unsigned char byte) const {
    return byte < 0x80 ? rowOf_[byte] != kNoRow || lineRowOf_[byte] != kNoRow
                       : byte >= 0xC0 && (nonAsciiFirst_ || lineNonAsciiFirst_);
  }
  bool mayMatchAtEnd() const { return atEnd_ || lineAtEnd_; }
  // Whether a match starting with an ASCII byte may have the byte d after it (0 for the end
  // of the text, 127 for any byte past ASCII), whatever the first.
  bool maySecondBe(unsigned d) const {
    return std::any_of(rows_.begin(), rows_.end(), [d](const std::array<std::uint64_t, 2>& r) {
      return (r[d >> 6] >> (d & 63) & 1) != 0;
    });
  }
  // The bytes d for which maySecondBe holds, a bit each.
  std::array<std::uint64_t, 2> secondBytes() const {
    std::array<std::uint64_t, 2> bytes{};
    for (const std::array<std::uint64_t, 2>& r : rows_) {
      bytes[0] |= r[0];
      bytes[1] |= r[1];
    }
    return bytes;
  }
  // Whether the bytes a match may go on with are the same whatever its first: maySecondBe
  // and mayFollow then tell all that admits does of a place.
  bool secondsAreShared() const { return rows_.size() <= 1 && readByRows(); }
  // Whether admits asks of a place with an ASCII first byte only for the bytes that first may
  // go on with, and mayFollow of the byte before: its rows of second bytes then tell the rest.
  bool readByRows() const { return !split_ && anyOf_.empty() && pairsBefore_.empty() && !follows_; }
  // The rows of second bytes: for an ASCII first byte, the index of the row of the bytes d
  // (as maySecondBe has them) that a match starting with it may go on with, a bit each;
  // kNoRow when it may not start with it.
  static constexpr std::uint8_t kNoRow = 0xFF;
  std::uint8_t rowOfFirst(unsigned char c) const { return rowOf_[c & 0x7F]; }
  const std::vector<std::array<std::uint64_t, 2>>& secondRows() const { return rows_; }
  // Whether failsThrough may reach past its place.
  bool hasRun() const { return (run_[0] | run_[1]) != 0; }
  // Whether a match may start after the byte c (ASCII; 128 for a byte past ASCII, 129 for
  // none: the start of the text).
  bool mayFollow(unsigned c) const {
    if (!checkBefore_ || (split_ && (c == 129 ? lineAfterStart_ : c == '\n' && lineAfterFeed_))) {
      return true;
    }
    return c == 129   ? beforeStart_
           : c == 128 ? beforeNonAscii_
                      : (before_[c >> 6] >> (c & 63) & 1) != 0;
  }
  // The last place that a failed match at p fails for too: a pattern that begins with an
  // unbounded repeat of a class, with no alternative or \G at the top, fails at each later
  // place of the class's run and just past it. p when there is no such run.
  std::size_t failsThrough(std::string_view text, std::size_t p) const {
    std::size_t q = p;
    while (q < text.size() && static_cast<unsigned char>(text[q]) < 0x80 &&
           (run_[static_cast<unsigned char>(text[q]) >> 6] >> (text[q] & 63) & 1) != 0) {
      ++q;
    }
    return q;
  }

 private:
  StartFilter() = default;
  // The filter of the pattern read as one.
  static std::optional<StartFilter> ofWhole(std::string_view pattern);
  // What one branch of a look-behind at the head asks of the two bytes before a match: the
  // ASCII bytes the last may be and, for a branch of two characters or more, those the one
  // before it may be. A byte past ASCII passes either.
  struct PairBefore {
    std::uint64_t last[2];
    std::uint64_t prior[2];
    bool one;
  };
  // For each branch; empty when the pattern does not begin with a positive look-behind, or
  // a branch is beyond the reading.
  static std::vector<PairBefore> pairsBeforeOf(std::string_view pattern);
  bool pairsBeforeAdmit(std::string_view text, std::size_t p) const;
  // Reads a pattern that begins with a run of a class ("[a-z][a-z0-9]*", "\\w+") followed by
  // what cannot go on with the class: its match ends the run where the rest begins. False
  // when it is not such a pattern.
  bool readRun(std::string_view pattern);
  bool followAdmits(std::string_view text, std::size_t p) const;
  bool beforeAdmits(std::string_view text, std::size_t p) const;
  // Whether the ASCII byte at p and the one after it may start a match by the rows.
  bool pairAdmits(const std::array<std::uint8_t, 128>& rowOf, std::string_view text,
                  std::size_t p) const;

  // For each ASCII first byte the row of second bytes it may take (none: kNoRow). A row's bit
  // 0 stands for the end of the text and bit 127 for any byte past ASCII.
  std::array<std::uint8_t, 128> rowOf_{};
  std::vector<std::array<std::uint64_t, 2>> rows_;
  bool nonAsciiFirst_ = false;
  bool atEnd_ = false;  // an empty match at the end of the text
  // The last byte of the character before: ASCII bytes, any byte past ASCII, or none.
  std::uint64_t before_[2] = {~0ULL, ~0ULL};
  bool beforeNonAscii_ = true;
  bool beforeStart_ = true;
  bool checkBefore_ = false;
  // Places at a line start (the start of the text, or after a line feed but for the end of
  // the text, as ^ has it), read apart when split_: their rows, and whether each of the two
  // may come before a match. Unsplit, the rows are those of every place.
  bool split_ = false;
  std::array<std::uint8_t, 128> lineRowOf_{};
  bool lineNonAsciiFirst_ = false;
  bool lineAtEnd_ = false;
  bool lineAfterStart_ = false;
  bool lineAfterFeed_ = false;
  // The ASCII bytes of the leading repeat's class (none: no such repeat).
  std::uint64_t run_[2] = {};
  // The filters of the branches of an alternation at the head, read apart: a place admitted
  // by the rest above is admitted when one of them admits it too (none: not read so).
  std::vector<StartFilter> anyOf_;
  std::vector<PairBefore> pairsBefore_;
  // Of a pattern that begins with a run: the ASCII bytes the run goes on with, and those the
  // rest may begin with (at the run's end, a byte past ASCII passes), or the end of the text.
  bool follows_ = false;
  std::uint64_t runOn_[2] = {};
  std::uint64_t follow_[2] = {};
  bool followAtEnd_ = false;
};

}  // namespace velmark::highlight
