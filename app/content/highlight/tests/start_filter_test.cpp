#include "app/content/highlight/start_filter.h"

#include <gtest/gtest.h>

#include "app/content/highlight/onig_regex.h"
#include "app/content/highlight/tests/pattern_corpus.h"
#include "app/content/markdown_text.h"

namespace velmark::highlight {
namespace {

// Each place where the pattern finds a match, searching again one place after each start.
std::vector<std::size_t> matchStarts(const OnigRegex& regex, const SearchText& text,
                                     const MatchLimits& limits) {
  std::vector<std::size_t> starts;
  Captures captures;
  const int units = text.unitOf(static_cast<int>(text.bytes().size()));
  try {
    for (int from = 0; from <= units && regex.search(text, from, limits, captures);) {
      starts.push_back(static_cast<std::size_t>(text.byteOf(captures[0].first)));
      from = captures[0].first + 1;
    }
  } catch (const MatchLimitError&) {
    // A pattern that backtracks past the limit here: the starts found so far.
  }
  return starts;
}

TEST(StartFilter, AdmitsEveryPlaceAMatchStartsAndRefusesOthers) {
  struct Case {
    const char* pattern;
    const char* text;
    // Places the filter must refuse (no match can start there); every match start is checked
    // to be admitted.
    std::vector<std::size_t> refused;
  };
  const Case cases[] = {
      {R"(\bclass\b)", "a class b classy xclass\n", {0, 3, 17, 18}},
      {R"(\b(?:as|be|cat|do|eh|fy)\b)", "as be ca do eh fy ab bx\n", {7, 18, 21}},
      {R"((?<!\.)\b(if|in|is)\b)", "if x.in is inner\n", {1, 2, 5, 12}},
      {R"((?<=[])])\s*(?=\())", "f(a) (b)] (\n", {0, 1, 2}},
      {R"(\b(_*\p{Upper}[_\d]*\p{Upper})\b)", "A_B xAB __CD aB\n", {4, 13}},
      {R"(\P{Lu}\p{^Alpha}[\p{Nd}\p{Greek}])", "a1x A12 \xCE\xB1\n", {4}},
      {R"(a{3,1}b)", "aaab b\n", {4}},
      {R"([[:punct:]]+)", "a_b$c\n", {0}},
      {R"((?i)select\s+from)", "SeLeCt  FROM x select from\n", {1, 7}},
      {R"((?i:ß)x|ss)", "ssx SSx\n", {}},
      {R"([^a-z\s]+)", "abc DEF 12 \xC3\xA9\n", {0, 1, 3}},
      {R"([[:alpha:]&&[^aeiou]]+)", "bcd aei\n", {}},
      {R"(x{2,3}|y{,2}z)", "xx xxx yz z x\n", {2}},
      {R"((\w)\1)", "aab cc\n", {}},
      {R"(^\s*#\s*include)", "  # include\n", {1, 2}},
      {R"(\s*$)", "abc  \n", {0, 1}},
      {R"(\A#!)", "#!/bin/sh #!\n", {10}},
      {R"((?=\s*=>)|(?!))", "a => b\n", {0}},
      {R"(\b\d+(?:\.\d+)?\b)", "v1.25 x 3.5\n", {0, 1}},
      {R"(\x41\u0042\103|\t\n)", "ABC\t\n", {1}},
      {R"(é+|[^\x00-\x7F]b)", "aé éb\n", {0}},
      {R"((?<name>a|b)c\k<name>)", "aca bcb\n", {}},
      {R"((?#note)a(?>b+)c)", "abbc\n", {1}},
      {R"(\G\w+)", "ab cd\n", {}},
      {R"(.|\n)", "a\n", {}},
      {R"(\B-\B)", "a-b - -\n", {}},
      // A line start (the start of the text, or after a line feed but for the end) is read
      // apart.
      {R"(^|;)", "a;\n", {2, 3}},
      {R"((?=$|^|[,;}]))", "ab,c\nd e\n", {1, 3, 6, 7}},
      {R"(^\s*(?:if|for)\b|;)", "if x;\n  for\nxif\n", {1, 2, 3, 7, 8, 13}},
      {R"(\A#|x)", "#x #\n", {2, 3}},
      {R"(^é|x)", "\xC3\xA9\n\xC3\xA9 x\xC3\xA9\n", {5, 7}},
      // The branches of an alternation at the head are read apart: what each asks of the
      // byte before goes with what it starts with.
      {R"((?:[a-z]+|(?<=\)))\()", "f(x) (y)(\n", {1, 3, 4, 5, 7}},
      {R"((?=(?:[a-z]+|(?<=\]))\s*\())", "f (] (x]y(\n", {1, 2, 5}},
      {R"((?>(a)|(?<=-)b|c)d)", "ad -bd bd cd\n", {5, 7, 8}},
      // A look-behind at the head is read for the two bytes before.
      {R"((?<=\bif\b|;|\w[-+])\s*x)", "if x;x a+x +x of x\n", {12, 16}},
      {R"((?<=ab|[cd]\.)y)", "aby by cy c.y d.y \xC3\xA9.y\n", {5, 8}},
      // A run of a class ends where what follows it begins.
      {R"(([$A-Za-z_][$\w]*)\s*(\())", "foo(x) bar.baz (y) q\n", {7, 8}},
      {R"(\b(?=([_a-z]\w*)\s*\())", "ab(c) de; f (\n", {6}},
      {R"(\b(?!(?:struct)\b)([.\w]+)(?=\{))", "a.b{ struct{ xy z{\n", {13}},
      {R"((?:(\d+)|([a-z]\w*))(?=\.))", "ab.cd ef; 12.x\n", {3, 6}},
      // But not where a later branch matches without the run.
      {R"(\w+:|;)", "ab: ;x\n", {3}},
      {R"((?:\w+):|;)", ";a:\n", {}},
      {R"((?=\w+:|;))", ";a:\n", {}},
      {R"([a-z]+=|#)", "#ab ab=\n", {3}},
      {R"(\d+:|a)", "ab:;x\n", {2, 3}},
      // Not where a branch alone reads otherwise.
      {R"(((?i)a|b)c)", "Bc\n", {}},
      {R"(((?x)a|b c)d)", "bcd\n", {}},
      {R"((a|b\g<1>)c)", "bac\n", {}},
      // An option set mid-branch takes the later branches into its reach: a(?i:b|c).
      {R"(a(?i)b|c)", "ac aC c\n", {6}},
      {R"((x|a(?i)b|c)d)", "acd aBd cd xd\n", {8}},
  };
  const MatchLimits limits(100000);
  for (const Case& c : cases) {
    const std::optional<StartFilter> filter = StartFilter::of(c.pattern);
    const auto regex = OnigRegex::compile(c.pattern, nullptr);
    ASSERT_TRUE(regex) << c.pattern;
    const SearchText text(fromUtf8(c.text));
    const std::string_view bytes = text.bytes();
    if (!filter) {
      EXPECT_TRUE(c.refused.empty()) << c.pattern << ": no filter";
      continue;
    }
    for (const std::size_t start : matchStarts(*regex, text, limits)) {
      EXPECT_TRUE(filter->admits(bytes, start)) << c.pattern << " at " << start;
    }
    for (const std::size_t at : c.refused) {
      EXPECT_FALSE(filter->admits(bytes, at)) << c.pattern << " at " << at;
    }
    // From every place, as the plain search; \G would match where each search began.
    const bool anchored = std::string_view(c.pattern).find("\\G") != std::string_view::npos;
    const int units = text.unitOf(static_cast<int>(bytes.size()));
    for (int from = 0; from <= units && !anchored; ++from) {
      Captures plain;
      const bool found = regex->search(text, from, limits, plain);
      Captures filtered;
      EXPECT_EQ(regex->search(text, from, *filter, limits, filtered), found)
          << c.pattern << " from " << from;
      if (found) {
        EXPECT_EQ(filtered, plain) << c.pattern << " from " << from;
      }
    }
  }
}

TEST(StartFilter, PatternsBeyondTheReadingHaveNone) {
  for (const char* pattern :
       {R"((?x) a b)", R"((?(1)a|b))", R"(a\Kb)", R"(\cA)", R"((*FAIL))", R"((?~abc))", R"([a-)",
        R"(\x)", R"(a))", R"(.*)", R"(\w*)", R"((?=))"}) {
    EXPECT_FALSE(StartFilter::of(pattern)) << pattern;
  }
}

// Every match of every pattern of the sample languages' grammars, on every text, starts at a
// place the pattern's filter admits; the count of patterns with a filter.
int checkMatchesAdmitted(const std::vector<SearchText>& texts) {
  const MatchLimits limits(100000);
  int filtered = 0;
  for (const char* file : testing::kCorpusGrammars) {
    for (const std::string& pattern : testing::grammarPatterns(file)) {
      const std::optional<StartFilter> filter = StartFilter::of(pattern);
      const auto regex = OnigRegex::compile(pattern, nullptr);
      if (!filter || !regex) {
        continue;
      }
      ++filtered;
      for (const SearchText& text : texts) {
        for (const std::size_t start : matchStarts(*regex, text, limits)) {
          EXPECT_TRUE(filter->admits(text.bytes(), start))
              << file << ": " << pattern << "\n  at " << start << " of: " << text.bytes();
          if (::testing::Test::HasFailure()) {
            return filtered;
          }
        }
      }
    }
  }
  return filtered;
}

// On every sample line.
TEST(StartFilter, GrammarPatternsMatchOnlyWhereAdmitted) {
  EXPECT_GT(
      checkMatchesAdmitted(testing::corpusLines(
          u"\u00e9t\u00e9 = na\u00efve(x) // \u2014 \u0645\u0631\u062d\u0628\u0627\n\tx\u00a0y")),
      1000);
}

// Over texts of several lines, where ^ also matches after each line feed inside.
TEST(StartFilter, GrammarPatternsMatchOnlyWhereAdmittedAcrossLines) {
  const std::vector<SearchText> lines = testing::corpusLines(u"\n\n  \u00e9x\n\u00e9\n");
  std::vector<SearchText> blocks;
  for (std::size_t i = 0; i < lines.size(); i += 5) {
    std::u16string block;
    for (std::size_t k = i; k < std::min(lines.size(), i + 5); ++k) {
      block += fromUtf8(std::string(lines[k].bytes()));
    }
    block.pop_back();  // the last without its line feed
    blocks.emplace_back(block);
  }
  EXPECT_GT(checkMatchesAdmitted(blocks), 1000);
}

TEST(StartFilter, RunsOfALeadingRepeat) {
  struct Case {
    const char* pattern;
    const char* text;
    std::size_t from;
    std::size_t through;  // from when the pattern has no such run
  };
  const Case cases[] = {
      {R"(\s*+(?<!\w)int\b)", "a   int\n", 1, 4},
      {R"(\s*(?=\())", "x \t (\n", 1, 4},
      {R"(\s+?y)", "  y\n", 0, 2},
      {R"(\w+\s*\()", "abc (\n", 1, 3},
      {R"([ab]*c)", "abab\n", 0, 4},
      {R"(\s*\n?$)", "x  \n", 1, 4},
      {R"(\s*a|b)", "  a\n", 0, 0},
      {R"((\s*)a)", "  a\n", 0, 0},
      {R"(\s{0,2}a)", "   a\n", 0, 0},
      {R"(\G\s*a)", "  a\n", 0, 0},
      {R"((?i)\s*a)", "  a\n", 0, 0},
      {R"((?<=x)\s*a)", "x  a\n", 1, 1},
  };
  for (const Case& c : cases) {
    const std::optional<StartFilter> filter = StartFilter::of(c.pattern);
    ASSERT_TRUE(filter) << c.pattern;
    EXPECT_EQ(filter->failsThrough(c.text, c.from), c.through) << c.pattern;
  }
}

// Wherever a pattern of the sample languages' grammars fails to match, it fails at every
// later place its filter says the failure stands for.
TEST(StartFilter, GrammarPatternsFailAlongTheirRuns) {
  const std::vector<SearchText> lines = testing::corpusLines(u"\t  \u00a0 x  \n   \n");
  const MatchLimits limits(100000);
  int withRuns = 0;
  for (const char* file : testing::kCorpusGrammars) {
    for (const std::string& pattern : testing::grammarPatterns(file)) {
      const std::optional<StartFilter> filter = StartFilter::of(pattern);
      const auto regex = OnigRegex::compile(pattern, nullptr);
      if (!filter || !regex || filter->failsThrough(" ", 0) == 0) {
        continue;
      }
      ++withRuns;
      Captures captures;
      for (const SearchText& text : lines) {
        const std::string_view bytes = text.bytes();
        try {
          for (std::size_t at = 0; at <= bytes.size(); ++at) {
            if (regex->matchAt(text, at, limits, captures)) {
              continue;
            }
            for (std::size_t q = at + 1; q <= filter->failsThrough(bytes, at); ++q) {
              ASSERT_FALSE(regex->matchAt(text, q, limits, captures))
                  << file << ": " << pattern << "\n  at " << q << " after " << at
                  << " of: " << bytes;
            }
          }
        } catch (const MatchLimitError&) {
          // A pattern that backtracks past the limit on this line.
        }
      }
    }
  }
  EXPECT_GT(withRuns, 20);
}

// The bytes a match may go on with after its first, and the bytes it may start after, whatever
// the first: every place the filter admits passes both, they refuse what the pattern does, and
// where the bytes after do not depend on the first they tell all that the filter does.
TEST(StartFilter, SecondBytesAndBytesBeforeTellWhatAPlaceAdmits) {
  const std::optional<StartFilter> word = StartFilter::of(R"(\b(?:ab|cd))");
  ASSERT_TRUE(word);
  EXPECT_TRUE(word->maySecondBe('b') && word->maySecondBe('d'));
  EXPECT_FALSE(word->maySecondBe('c') || word->maySecondBe(0) || word->maySecondBe(127));
  EXPECT_TRUE(word->mayFollow(' ') && word->mayFollow('(') && word->mayFollow(129));
  EXPECT_FALSE(word->mayFollow('x') || word->mayFollow('_'));
  EXPECT_FALSE(word->secondsAreShared());
  EXPECT_TRUE(StartFilter::of(R"(\b(?:ab|cb))")->secondsAreShared());
  EXPECT_FALSE(word->hasRun());
  EXPECT_TRUE(StartFilter::of(R"(\s*x)")->hasRun());

  const std::vector<SearchText> lines = testing::corpusLines(u"\u00e9a \u00e9\u00e9 a\u00e9");
  int shared = 0;
  for (const char* file : testing::kCorpusGrammars) {
    for (const std::string& pattern : testing::grammarPatterns(file)) {
      const std::optional<StartFilter> filter = StartFilter::of(pattern);
      if (!filter) {
        continue;
      }
      shared += filter->secondsAreShared() ? 1 : 0;
      for (const SearchText& text : lines) {
        const std::string_view bytes = text.bytes();
        for (std::size_t at = 0; at <= bytes.size(); ++at) {
          const unsigned before =
              at == 0 ? 129u : std::min(128u, unsigned{static_cast<unsigned char>(bytes[at - 1])});
          bool tables = false;
          if (at == bytes.size()) {
            tables = filter->mayMatchAtEnd() && filter->mayFollow(before);
          } else if (const auto c = static_cast<unsigned char>(bytes[at]); c >= 0x80) {
            tables = filter->mayStartWith(c);
          } else {
            const unsigned d =
                at + 1 < bytes.size() ? static_cast<unsigned char>(bytes[at + 1]) : 0;
            tables = filter->mayStartWith(c) && filter->maySecondBe(std::min(d, 127u)) &&
                     filter->mayFollow(before);
          }
          const bool admits = filter->admits(bytes, at);
          ASSERT_TRUE(admits ? tables : !tables || !filter->secondsAreShared())
              << file << ": " << pattern << "\n  at " << at << " of: " << bytes;
        }
      }
    }
  }
  EXPECT_GT(shared, 200);
}

}  // namespace
}  // namespace velmark::highlight
