// Highlighting of whole code texts: the grammar of a language key, the tokens of each line,
// and the guards (line length, retry limit, time budget). The rule stack at each line start
// is kept for the last few texts, so a text grown at its end is tokenized again only from
// its last complete line.
#pragma once

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/highlight/grammar.h"
#include "app/content/highlight/grammar_registry.h"

namespace velmark::highlight {

struct HighlightResult {
  // One entry per line of the text split at line feeds; token offsets count from the line.
  std::vector<std::shared_ptr<const LineTokens>> lines;
  // How many lines this call tokenized (the others came from an earlier text).
  int tokenizedLines = 0;
};

class Highlighter {
 public:
  explicit Highlighter(std::shared_ptr<GrammarRegistry> registry, TokenizeLimits limits = {});
  ~Highlighter();

  // None when the key names no grammar. Throws HighlightAborted when a guard stops it.
  std::optional<HighlightResult> highlight(std::u16string_view code, std::string_view key);

  TokenizeLimits& limits() { return limits_; }
  GrammarRegistry& registry() { return *registry_; }
  void forgetRecent() { recent_.clear(); }

 private:
  std::optional<HighlightResult> tokenize(std::u16string_view code, std::string_view key);

  struct Recent {
    Grammar* grammar;
    std::u16string code;
    std::vector<std::size_t> feeds;  // where each complete line ends
    std::vector<std::shared_ptr<const LineTokens>> lines;
    std::vector<RuleStack> states;  // before each line
  };

  std::shared_ptr<GrammarRegistry> registry_;
  TokenizeLimits limits_;
  std::list<Recent> recent_;
  LineTokens lineTokens_;
};

}  // namespace velmark::highlight
