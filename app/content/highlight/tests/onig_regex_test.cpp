#include "app/content/highlight/onig_regex.h"

#include <gtest/gtest.h>

#include "app/content/highlight/tests/pattern_corpus.h"

namespace velmark::highlight {
namespace {

// Each place's match of a pattern and of the same pattern with an empty group after it, which
// the engine matches alike and which keeps it from being read as plain text.
void expectMatchesAsTheEngine(const std::string& pattern, const std::vector<SearchText>& lines,
                              const MatchLimits& limits) {
  const auto regex = OnigRegex::compile(pattern, nullptr);
  const auto engine = OnigRegex::compile(pattern + "(?:)", nullptr);
  if (!regex || !engine) {
    return;
  }
  for (const SearchText& text : lines) {
    // Searches from the start and from one place after each match found.
    const int units = text.unitOf(static_cast<int>(text.bytes().size()));
    Captures a;
    Captures b;
    for (int from = 0; from <= units;) {
      const bool found = regex->search(text, from, limits, a);
      ASSERT_EQ(found, engine->search(text, from, limits, b)) << pattern << " from " << from;
      if (!found) {
        break;
      }
      ASSERT_EQ(a, b) << pattern << " from " << from << " of: " << text.bytes();
      from = a[0].first + 1;
    }
    for (std::size_t at = 0; at <= text.bytes().size(); ++at) {
      const bool here = regex->matchAt(text, at, limits, a);
      ASSERT_EQ(here, engine->matchAt(text, at, limits, b)) << pattern << " at " << at;
      if (here) {
        ASSERT_EQ(a, b) << pattern << " at " << at << " of: " << text.bytes();
      }
    }
  }
}

TEST(OnigRegex, PlainTextPatternsMatchAsTheEngine) {
  const std::vector<SearchText> lines = {
      SearchText(u"f(a, b); x => (y) ... \\) ;;\n"),
      SearchText(u"\u00e9t\u00e9(\U0001F600); =>\n"),
  };
  const MatchLimits limits(100000);
  for (const char* pattern : {R"(\()", "(;)", "((=>))", R"(\.\.\.)", R"((\)))", R"(\\\))", "(a)(b)",
                              R"((\\))", "a|b", "()", "x", R"(\(\U0001)"}) {
    expectMatchesAsTheEngine(pattern, lines, limits);
  }
}

// The short patterns of the sample languages' grammars, plain text among them.
TEST(OnigRegex, ShortGrammarPatternsMatchAsTheEngine) {
  // Every third line of the samples: enough kinds of text, in less time.
  std::vector<SearchText> lines;
  const std::vector<SearchText> all = testing::corpusLines();
  for (std::size_t i = 0; i < all.size(); i += 3) {
    lines.push_back(all[i]);
  }
  const MatchLimits limits(100000);
  for (const char* file : testing::kCorpusGrammars) {
    for (const std::string& pattern : testing::grammarPatterns(file)) {
      if (pattern.size() <= 8) {
        expectMatchesAsTheEngine(pattern, lines, limits);
      }
    }
  }
}

}  // namespace
}  // namespace velmark::highlight
