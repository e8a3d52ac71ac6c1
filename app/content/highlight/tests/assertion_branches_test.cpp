/*
 * Checks the rewriting of alternations that hold several zero-width assertions, first by its text
 * and then by its effect. Fixed patterns are compared with the exact guarded output expected; then
 * grammar patterns that the rewriting changes are compiled both ways and must give equal matches
 * on shared sample lines.
 */
#include "app/content/highlight/assertion_branches.h"

#include <gtest/gtest.h>

#include "app/content/highlight/onig_regex.h"
#include "app/content/highlight/tests/pattern_corpus.h"

namespace velmark::highlight {
namespace {

// A guard is a negative look-ahead of the earlier assertions, so a branch is not retried where one
// of them held and the rest already failed. Branches that can take characters get no guard and
// enter none: in a|\b|b|\B|$ only \B gains (?!\b) and $ gains (?!\b|\B).
TEST(AssertionBranches, LaterAssertionsAreGuardedByEarlierOnes) {
  const std::pair<const char*, const char*> cases[] = {
      {R"((\s++|(?<=\W)|(?=\W)|^|\n?$|\A|\Z)x)",
       R"((\s++|(?<=\W)|(?=\W)(?!(?<=\W))|^(?!(?<=\W)|(?=\W))|\n?$|)"
       R"(\A(?!(?<=\W)|(?=\W)|^)|\Z(?!(?<=\W)|(?=\W)|^|\A))x)"},
      {R"(a|\b|b|\B|$)", R"(a|\b|b|\B(?!\b)|$(?!\b|\B))"},
      {R"((?:(?<=[(|])|(?=[)])|^)y)",
       R"((?:(?<=[(|])|(?=[)])(?!(?<=[(|]))|^(?!(?<=[(|])|(?=[)])))y)"},
      {R"((?<n>^|$|\b)\k<n>)", R"((?<n>^|$(?!^)|\b(?!^|$))\k<n>)"},
      {R"((?>\G|(?<=\))|(?!x))z)", R"((?>\G|(?<=\))(?!\G)|(?!x)(?!\G|(?<=\))))z)"},
      {R"([^|$](^|$|\z))", R"([^|$](^|$(?!^)|\z(?!^|$)))"},
      // Unchanged: fewer than three assertions, assertions with groups or quantifiers, and
      // what the reading does not know.
      {R"((?<=\.)|(?<!\.))", R"((?<=\.)|(?<!\.))"},
      {R"((?=(a))|(?=b)|^)", R"((?=(a))|(?=b)|^)"},
      {R"(^*|$|\b)", R"(^*|$|\b)"},
      {R"((?i)(^|$|\b))", R"((?i)(^|$|\b))"},
      {R"((?#c)(^|$|\b))", R"((?#c)(^|$|\b))"},
      {R"(\Q^|$|\b\E)", R"(\Q^|$|\b\E)"},
      {R"((^|$|\b)", R"((^|$|\b)"},
  };
  for (const auto& [pattern, guarded] : cases) {
    EXPECT_EQ(guardRepeatedAssertions(pattern), guarded) << pattern;
  }
}

// The guarded patterns of the sample languages' grammars find the same matches with the same
// groups on every sample line.
TEST(AssertionBranches, GuardedGrammarPatternsMatchAsWritten) {
  const std::vector<SearchText> lines = testing::corpusLines(u"/* a */ int /* b */ f(x);\n\tx");
  const MatchLimits limits(100000);
  int guarded = 0;
  for (const char* file : testing::kCorpusGrammars) {
    for (const std::string& pattern : testing::grammarPatterns(file)) {
      const std::string rewritten = guardRepeatedAssertions(pattern);
      if (rewritten == pattern) {
        continue;
      }
      const auto written = OnigRegex::compile(pattern, nullptr);
      const auto regex = OnigRegex::compile(rewritten, nullptr);
      // A pattern the engine refuses as written gives no matches to compare with; one it accepts
      // must still compile once guarded.
      if (!written) {
        continue;
      }
      ASSERT_TRUE(regex) << file << ": " << rewritten;
      ++guarded;
      for (const SearchText& text : lines) {
        ASSERT_EQ(testing::allMatches(*regex, text, limits),
                  testing::allMatches(*written, text, limits))
            << file << ": " << pattern << "\n  on: " << text.bytes();
      }
    }
  }
  // Without this floor the test would pass even if no pattern were rewritten.
  EXPECT_GT(guarded, 100);
}

}  // namespace
}  // namespace velmark::highlight
