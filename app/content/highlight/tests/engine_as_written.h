// A pattern compiled by the engine as written, without what OnigRegex adds: what the patterns
// OnigRegex compiles must match alike. Kept apart from the tests, whose headers define the
// engine's region type too.
#pragma once

#include <memory>
#include <string_view>

#include "app/content/highlight/onig_regex.h"

namespace velmark::highlight::testing {

class AsWritten {
 public:
  AsWritten(std::string_view pattern, unsigned long retryLimit);
  ~AsWritten();
  AsWritten(const AsWritten&) = delete;
  AsWritten& operator=(const AsWritten&) = delete;
  // False when the engine refuses the pattern.
  bool valid() const;
  // As OnigRegex::search and matchAt, from or at the byte at; throw MatchLimitError as they do.
  bool search(const SearchText& text, std::size_t at, Captures& out);
  bool matchAt(const SearchText& text, std::size_t at, Captures& out);

 private:
  struct Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace velmark::highlight::testing
