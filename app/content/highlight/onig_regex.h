// Oniguruma patterns over UTF-16 text: compiled once, searched with a retry limit per match.
// Patterns and lines are searched as UTF-8, which the engine handles fastest; offsets given
// and returned are UTF-16 code units.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/content/highlight/start_filter.h"

namespace velmark::highlight {

// A search gave up: the retry limit of one match was reached, or the engine failed.
class MatchLimitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Start and end of each group; -1, -1 for a group that took no part.
using Captures = std::vector<std::pair<int, int>>;

// The per-search settings shared by the searches of one tokenizing run.
class MatchLimits {
 public:
  explicit MatchLimits(unsigned long retryLimit);
  ~MatchLimits();
  MatchLimits(const MatchLimits&) = delete;
  MatchLimits& operator=(const MatchLimits&) = delete;
  void* param() const { return param_; }

 private:
  void* param_;
};

// A line prepared for searching: its UTF-8 form and the offsets between its bytes and the
// UTF-16 units. A lone surrogate reads as U+FFFD.
class SearchText {
 public:
  explicit SearchText(std::u16string_view text);
  std::string_view bytes() const { return utf8_; }
  // The byte where a unit starts; the second unit of a pair maps to the next character.
  int byteOf(int unit) const {
    return byteOfUnit_.empty() ? unit : byteOfUnit_[static_cast<std::size_t>(unit)];
  }
  int unitOf(int byte) const {
    return unitOfByte_.empty() ? byte : unitOfByte_[static_cast<std::size_t>(byte)];
  }

 private:
  std::string utf8_;
  // Both empty when the text is ASCII: bytes and units are then the same.
  std::vector<int> byteOfUnit_;
  std::vector<int> unitOfByte_;
};

class OnigRegex {
 public:
  // None when Oniguruma rejects the pattern (UTF-8); the reason goes to error. With read, the
  // groups it leaves out (or false) are not captured where the pattern allows: they come back
  // as taking no part, numbered as written.
  static std::unique_ptr<OnigRegex> compile(std::string_view pattern, std::string* error,
                                            const std::vector<bool>* read = nullptr);
  ~OnigRegex();
  OnigRegex(const OnigRegex&) = delete;
  OnigRegex& operator=(const OnigRegex&) = delete;

  // The first match starting at or after from; false when there is none. Throws
  // MatchLimitError when the search gives up.
  bool search(const SearchText& text, int from, const MatchLimits& limits, Captures& out) const;
  // As search, from the first place at or after from that the filter admits. Where \G can
  // match, a match depends on where the search began: such patterns are searched without a
  // filter.
  bool search(const SearchText& text, int from, const StartFilter& filter,
              const MatchLimits& limits, Captures& out) const;
  // Whether a match starts at the byte at.
  bool matchAt(const SearchText& text, std::size_t at, const MatchLimits& limits,
               Captures& out) const;

 private:
  friend class OnigRegexSet;
  OnigRegex(void* regex, void* region) : regex_(regex), region_(region) {}
  // A pattern that is one text, in k groups or none, is matched without the engine.
  bool literalAt(const SearchText& text, std::size_t at, Captures& out) const;
  void* regex_;
  void* region_;
  std::string literal_;  // empty: not such a pattern
  int literalGroups_ = 0;
  // The group as written of each group captured, and their number; empty: all are captured.
  std::vector<int> groupOf_;
  int groups_ = 0;
  int regs_ = 0;  // the pattern's own groups and group 0: the engine holds more
};

// Patterns searched together in one pass over the text. The patterns stay their owners' and
// must outlive the set.
class OnigRegexSet {
 public:
  // None when there are no patterns or the engine refuses them.
  static std::unique_ptr<OnigRegexSet> create(const std::vector<const OnigRegex*>& members);
  ~OnigRegexSet();
  OnigRegexSet(const OnigRegexSet&) = delete;
  OnigRegexSet& operator=(const OnigRegexSet&) = delete;

  // The member whose match starts first at or after from (the earliest member among those
  // starting there), with its captures in out; -1 when none matches. Throws MatchLimitError
  // when the search gives up.
  int search(const SearchText& text, int from, const MatchLimits& limits, Captures& out);

 private:
  OnigRegexSet(void* set, const std::vector<const OnigRegex*>& members)
      : set_(set), params_(members.size(), nullptr), members_(members) {}
  void* set_;
  std::vector<void*> params_;
  std::vector<const OnigRegex*> members_;
};

}  // namespace velmark::highlight
