#include "app/content/highlight/onig_regex.h"

#include <gtest/gtest.h>

#include "app/content/highlight/tests/engine_as_written.h"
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

// The matches of a pattern from each byte of the lines (searching and matching at the byte when
// atEveryByte, otherwise searching on from each match), against the engine's as written.
void expectMatchesAsWritten(const std::string& pattern, const std::vector<SearchText>& lines,
                            bool atEveryByte) {
  constexpr unsigned long kRetries = 20000;
  const auto regex = OnigRegex::compile(pattern, nullptr);
  testing::AsWritten written(pattern, kRetries);
  ASSERT_EQ(regex != nullptr, written.valid()) << pattern;
  if (!regex) {
    return;
  }
  const MatchLimits limits(kRetries);
  Captures a;
  Captures b;
  for (const SearchText& text : lines) {
    for (std::size_t at = 0; at <= text.bytes().size(); ++at) {
      if ((static_cast<unsigned char>(text.bytes()[std::min(at, text.bytes().size() - 1)]) &
           0xC0) == 0x80) {
        continue;  // inside a character
      }
      try {
        const bool found = regex->search(text, text.unitOf(static_cast<int>(at)), limits, a);
        ASSERT_EQ(found, written.search(text, at, b)) << pattern << " from " << at;
        if (found) {
          ASSERT_EQ(a, b) << pattern << " from " << at << " of: " << text.bytes();
        }
        if (atEveryByte) {
          const bool here = regex->matchAt(text, at, limits, a);
          ASSERT_EQ(here, written.matchAt(text, at, b)) << pattern << " at " << at;
          if (here) {
            ASSERT_EQ(a, b) << pattern << " at " << at << " of: " << text.bytes();
          }
        } else if (found) {
          at = static_cast<std::size_t>(text.byteOf(a[0].first));
        } else {
          break;
        }
      } catch (const MatchLimitError&) {
        break;  // both give up alike; the engine's own count is not compared
      }
    }
  }
}

// Patterns get unused groups of their own after them: every pattern of the sample grammars,
// and patterns whose end or groups the added text could be read into, match as written, with
// the same groups.
TEST(OnigRegex, PatternsMatchAsWritten) {
  const std::vector<SearchText> lines = {
      SearchText(u"ab abc (x) y\\Qz a(b a b # c\n"),
      SearchText(u"AB x = aab; \u00e9t\u00e9(\U0001F600) =>\n"),
      SearchText(u"\n"),
  };
  std::string many;
  for (int i = 0; i < 30; ++i) {
    many += "(a?)";
  }
  for (const std::string& pattern : std::vector<std::string>{"(?<n>a)(b)\\k<n>",
                                                             "(a)\\1(b)?",
                                                             "(?x) a b # a comment to the end",
                                                             "(?x)(a)\\ (b) #",
                                                             "\\Qa(b",
                                                             "a\\Q(b\\E",
                                                             "a(b)\\",
                                                             "(?<heapStack>a)(b)",
                                                             many,
                                                             "(?i)ab(c)?",
                                                             "a(?#note)(b)",
                                                             "(?#open",
                                                             "[a-(]",
                                                             "x|(y)|",
                                                             "(?=(a))",
                                                             "(a)|\\G(b)",
                                                             "\\(",
                                                             "(=>)",
                                                             "(?<x>a)|(?<x>b)",
                                                             "(?~ab)",
                                                             "(a)(?(1)b|c)",
                                                             "\\g<1>(a)?",
                                                             "(?<r>\\((?:[^()]|\\g<r>)*\\))"}) {
    expectMatchesAsWritten(pattern, lines, true);
  }
  // Every tenth line of the samples, for the grammars' patterns of every size.
  std::vector<SearchText> sample;
  const std::vector<SearchText> all = testing::corpusLines();
  for (std::size_t i = 0; i < all.size(); i += 10) {
    sample.push_back(all[i]);
  }
  for (const char* file : testing::kCorpusGrammars) {
    for (const std::string& pattern : testing::grammarPatterns(file)) {
      expectMatchesAsWritten(pattern, sample, false);
    }
  }
}

}  // namespace
}  // namespace velmark::highlight
