#include "app/content/highlight/capture_groups.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/content/highlight/onig_regex.h"
#include "app/content/highlight/tests/pattern_corpus.h"

namespace velmark::highlight {
namespace {

std::vector<bool> readOf(const std::vector<int>& groups) {
  std::vector<bool> read{true};
  for (const int g : groups) {
    read.resize(std::max(read.size(), static_cast<std::size_t>(g) + 1), false);
    read[static_cast<std::size_t>(g)] = true;
  }
  return read;
}

TEST(CaptureGroups, GroupsNoOneReadsAreNotCaptured) {
  struct Case {
    const char* pattern;
    std::vector<int> read;
    const char* pruned;
    std::vector<int> groupOf;
    bool sure = true;  // the engine need not check the reading
  };
  const Case cases[] = {
      {R"((a)(b)(c))", {2}, R"((?:a)(b)(?:c))", {0, 2}},
      {R"((a)((b)c)?)", {1, 3}, R"((a)(?:(b)c)?)", {0, 1, 3}},
      // A called group stays, renumbered with its calls.
      {R"((a(b))\g<2>(c)\g'2')", {3}, R"((?:a(b))\g<1>(c)\g<1>)", {0, 2, 3}},
      {R"((x)(\w\g<2>?))", {}, R"((?:x)(\w\g<1>?))", {0, 2}},
      // Parentheses in classes and escaped ones are no groups.
      {R"([(](x)[^)(]\((y)\))", {}, R"([(](?:x)[^)(]\((?:y)\))", {0}},
      {R"([]()[(]](y)[a-z&&[^(]](z))", {2}, R"([]()[(]](?:y)[a-z&&[^(]](z))", {0, 2}},
      {R"([[:alpha:]((](q))", {}, R"([[:alpha:]((](?:q))", {0}},
      {R"((?:a)(?=(b))(?<=c)(?<!(d))(?i)(?i:(e))(?>f))",
       {},
       R"((?:a)(?=(?:b))(?<=c)(?<!(?:d))(?i)(?i:(?:e))(?>f))",
       {0},
       false},
      {R"(\x{28}(g)\p{L}\\(h))", {2}, R"(\x{28}(?:g)\p{L}\\(h))", {0, 2}},
      // A group inside a look-behind may be one the engine refuses to capture.
      {R"((?<!x\))(a)(?<=[(]y)(b))", {2}, R"((?<!x\))(?:a)(?<=[(]y)(b))", {0, 2}},
      {R"((?<=(a)b)(c))", {2}, R"((?<=(?:a)b)(c))", {0, 2}, false},
  };
  for (const Case& c : cases) {
    const std::optional<PrunedPattern> pruned = pruneGroups(c.pattern, readOf(c.read));
    ASSERT_TRUE(pruned) << c.pattern;
    EXPECT_EQ(pruned->pattern, c.pruned) << c.pattern;
    EXPECT_EQ(pruned->groupOf, c.groupOf) << c.pattern;
    EXPECT_EQ(pruned->sure, c.sure) << c.pattern;
  }
}

// A pattern the engine refuses as written is refused with fewer groups too, with its reason.
TEST(CaptureGroups, PatternsRefusedAsWrittenStayRefused) {
  const std::vector<bool> read{true};
  for (const char* pattern :
       {R"((?<!(a))b)", R"((?<!x|(a)c)b)", R"((?=(?<!(a))b)c)", R"((a)(b)))"}) {
    std::string written;
    ASSERT_FALSE(OnigRegex::compile(pattern, &written)) << pattern;
    std::string fewer;
    EXPECT_FALSE(OnigRegex::compile(pattern, &fewer, &read)) << pattern;
    EXPECT_EQ(fewer, written) << pattern;
    EXPECT_FALSE(fewer.empty()) << pattern;
  }
}

TEST(CaptureGroups, PatternsBeyondTheReadingOrWithNothingToDropStayAsWritten) {
  const std::pair<const char*, std::vector<int>> cases[] = {
      {R"((a)(b))", {1, 2}}, {R"(abc)", {}},          {R"((?<n>a)(b))", {}},
      {R"((?'n'a)(b))", {}}, {R"((?P<n>a)(b))", {}},  {R"((a)\1)", {}},
      {R"((a)\k<1>)", {}},   {R"((?#(c))(a))", {}},   {R"((?x)(a) # (b))", {}},
      {R"((?ix:(a)))", {}},  {R"((a)(?(1)b|c))", {}}, {R"((*FAIL)|(a))", {}},
      {R"((a)\g<-1>)", {}},  {R"((a)\g<n>)", {}},     {R"((a)\g<5>)", {}},
      {R"(\c((a))", {}},     {R"([(a))", {}},         {R"((a)\)", {}},
  };
  for (const auto& [pattern, read] : cases) {
    EXPECT_FALSE(pruneGroups(pattern, readOf(read))) << pattern;
  }
}

TEST(CaptureGroups, MatchesGiveTheirGroupsNumberedAsWritten) {
  const std::vector<bool> read = readOf({3});
  const auto regex = OnigRegex::compile(R"((a)(b)?(c))", nullptr, &read);
  ASSERT_TRUE(regex);
  const SearchText text(u"xac");
  const MatchLimits limits(1000);
  Captures caps;
  ASSERT_TRUE(regex->search(text, 0, limits, caps));
  EXPECT_EQ(caps, (Captures{{1, 3}, {-1, -1}, {-1, -1}, {2, 3}}));
  ASSERT_TRUE(regex->matchAt(text, 1, limits, caps));
  EXPECT_EQ(caps, (Captures{{1, 3}, {-1, -1}, {-1, -1}, {2, 3}}));
  // In a set too, beside a member captured in full.
  const auto other = OnigRegex::compile(R"(x(y)?)", nullptr);
  const auto set = OnigRegexSet::create({other.get(), regex.get()});
  ASSERT_TRUE(set);
  EXPECT_EQ(set->search(text, 1, limits, caps), 1);
  EXPECT_EQ(caps, (Captures{{1, 3}, {-1, -1}, {-1, -1}, {2, 3}}));
  EXPECT_EQ(set->search(text, 0, limits, caps), 0);
  EXPECT_EQ(caps, (Captures{{0, 1}, {-1, -1}}));
}

// With only some groups captured, the patterns of the sample languages' grammars find the
// same matches on every sample line, with the same groups read, and as many groups.
TEST(CaptureGroups, GrammarPatternsMatchAsWrittenWithFewerGroups) {
  const std::vector<SearchText> lines = testing::corpusLines(u"/* a */ int /* b */ f(x);\n\tx");
  const MatchLimits limits(100000);
  int pruned = 0;
  int uncaptured = 0;
  for (const char* file : testing::kCorpusGrammars) {
    for (const std::string& pattern : testing::grammarPatterns(file)) {
      // Every other group read, by turns the odd and the even ones.
      std::vector<bool> read(64, false);
      for (std::size_t g = pruned % 2; g < read.size(); g += 2) {
        read[g] = true;
      }
      read[0] = true;
      if (!pruneGroups(pattern, read)) {
        continue;
      }
      const auto written = OnigRegex::compile(pattern, nullptr);
      if (!written) {
        continue;
      }
      const auto fewer = OnigRegex::compile(pattern, nullptr, &read);
      ASSERT_TRUE(fewer) << file << ": " << pattern;
      ++pruned;
      // The groups not read are left out of the comparison (a plain text fills them in).
      const auto readGroups = [&read](std::vector<Captures> matches) {
        for (Captures& caps : matches) {
          for (std::size_t g = 0; g < caps.size(); ++g) {
            if (g >= read.size() || !read[g]) {
              caps[g] = {-3, -3};
            }
          }
        }
        return matches;
      };
      bool dropped = false;
      for (const SearchText& text : lines) {
        const std::vector<Captures> found = testing::allMatches(*fewer, text, limits);
        const std::vector<Captures> expected = testing::allMatches(*written, text, limits);
        ASSERT_EQ(readGroups(found), readGroups(expected))
            << file << ": " << pattern << "\n  on: " << text.bytes();
        dropped = dropped || found != expected;
      }
      // Groups not read did go uncaptured.
      uncaptured += dropped ? 1 : 0;
    }
  }
  EXPECT_GT(pruned, 500);
  EXPECT_GT(uncaptured, 200);
}

}  // namespace
}  // namespace velmark::highlight
