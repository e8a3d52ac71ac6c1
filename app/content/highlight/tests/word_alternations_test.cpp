#include "app/content/highlight/word_alternations.h"

#include <gtest/gtest.h>

#include "app/content/highlight/onig_regex.h"
#include "app/content/highlight/tests/pattern_corpus.h"

namespace velmark::highlight {
namespace {

TEST(WordAlternations, FactorsPlainWordListsOnly) {
  struct Case {
    const char* pattern;
    const char* factored;
  };
  const Case cases[] = {
      {R"(\b(?:static_cast|struct|switch|sizeof|super)\b)",
       R"(\b(?:s(?:t(?:atic_cast|ruct)|witch|izeof|uper))\b)"},
      // Capturing, look-behind and named groups keep their kind; the words keep their order.
      {"(if|in|is|int)", "(i(?:f|n(?:|t)|s))"},
      {R"((?<!\.)(?<!(?:\W|^)(?:do|done|for|fi))\w)",
       R"((?<!\.)(?<!(?:\W|^)(?:do(?:|ne)|f(?:or|i)))\w)"},
      {"(?<kw>and|as|assert|async)", "(?<kw>a(?:nd|s(?:|sert|ync)))"},
      // A word that is a start of others stays before or after each of them.
      {"(?:int|in|inline|if)", "(?:i(?:n(?:t||line)|f))"},
      {"(?:into|in|inline|ink)", "(?:in(?:to||line|k))"},
      // Where it would have to move between them, nothing changes.
      {"(?:inta|in|intb|ab)", "(?:inta|in|intb|ab)"},
      // Escaped punctuation is a character of a word.
      {R"((?:\.\.\.|\.\.|\->|\-=))", R"((?:\.\.(?:\.|)|\-(?:>|=)))"},
      // Only innermost groups of plain words: quantifiers, classes, other groups, empty words
      // and short lists stay.
      {"(?:ab+|ac|ad|ae)", "(?:ab+|ac|ad|ae)"},
      {"(?:a[bc]|ad|ae|af)", "(?:a[bc]|ad|ae|af)"},
      {"(?:ab|ac|ad|)", "(?:ab|ac|ad|)"},
      {"(?:ab|ac|ad)", "(?:ab|ac|ad)"},
      {R"((?:\bab|ac|ad|ae))", R"((?:\bab|ac|ad|ae))"},
      {"((?:ab|ac|ad|ae)|x)", "((?:a(?:b|c|d|e))|x)"},
      // Parentheses in classes and comments are not groups.
      {R"([(](?#(x|y|z|w)(?:ab|ac|ad|ae)[)])", R"([(](?#(x|y|z|w)(?:a(?:b|c|d|e))[)])"},
      // Case folding and extended syntax read letters and spaces otherwise: left as written.
      {"(?i)(?:ab|ac|ad|ae)", "(?i)(?:ab|ac|ad|ae)"},
      {"(?x: a | b )(?:ab|ac|ad|ae)", "(?x: a | b )(?:ab|ac|ad|ae)"},
      {"(?:ab|ac|ad|ae)(?-ix:y)", "(?:ab|ac|ad|ae)(?-ix:y)"},
      // Words past ASCII are left.
      {"(?:\xC3\xA9t|\xC3\xA9l|ab|ac)", "(?:\xC3\xA9t|\xC3\xA9l|ab|ac)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(factorWordAlternations(c.pattern), c.factored) << c.pattern;
  }
  // A very long word leaves its list as written.
  const std::string list = "(?:ab|ac|ad|" + std::string(100000, 'a') + ")";
  EXPECT_EQ(factorWordAlternations(list), list);
}

// Every factored pattern of the sample languages' grammars finds the same matches with the
// same groups as the pattern as written, on every sample line.
TEST(WordAlternations, GrammarPatternsMatchAsWritten) {
  const std::vector<SearchText> lines =
      testing::corpusLines(u"static_cast<int>(x); sizeof x; if in is int; \u00e9t\u00e9 and or");
  const MatchLimits limits(100000);
  int factored = 0;
  for (const char* file : testing::kCorpusGrammars) {
    for (const std::string& pattern : testing::grammarPatterns(file)) {
      const std::string rewritten = factorWordAlternations(pattern);
      if (rewritten == pattern) {
        continue;
      }
      const auto original = OnigRegex::compile(pattern, nullptr);
      const auto regex = OnigRegex::compile(rewritten, nullptr);
      if (!original) {
        continue;
      }
      ASSERT_NE(regex, nullptr) << file << ": " << rewritten;
      ++factored;
      for (const SearchText& text : lines) {
        ASSERT_EQ(testing::allMatches(*regex, text, limits),
                  testing::allMatches(*original, text, limits))
            << file << ": " << pattern << "\n  on: " << text.bytes();
      }
    }
  }
  EXPECT_GT(factored, 100);
}

}  // namespace
}  // namespace velmark::highlight
