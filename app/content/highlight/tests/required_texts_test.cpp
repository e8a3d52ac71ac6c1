#include "app/content/highlight/required_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/content/highlight/onig_regex.h"
#include "app/content/highlight/tests/pattern_corpus.h"

namespace velmark::highlight {
namespace {

using Texts = std::vector<std::string>;

TEST(RequiredTexts, ReadsWhatEveryMatchHolds) {
  struct Case {
    const char* pattern;
    Texts expected;
  };
  const Case cases[] = {
      {R"(\bclass\b)", {"class"}},
      {R"(ab*c)", {"a"}},  // the optional b splits the run; the longer text is kept
      {R"(abc*)", {"ab"}},
      {R"(\s*(?:static|extern)\s+)", {"extern", "static"}},
      {R"((?:foo|bar)(?:x|)\()", {"bar", "foo"}},  // the group with an empty branch needs nothing
      {R"((a|b)?cd)", {"cd"}},
      {R"(x{0,1}yz)", {"yz"}},
      {R"(q{2}r)", {"q"}},  // counted: q is needed, "qr" is not a run
      {R"(\w+?end)", {"end"}},
      {R"((?=\s*=>)name)", {"name"}},          // look-aheads count
      {R"((?<=::)id)", {"::"}},                // and look-behinds (the whole line is looked at)
      {R"((?!class)(?<!\.)\w+)", {}},          // negative ones do not
      {R"([\]a-z[:alpha:]]+done)", {"done"}},  // classes, a bracket first and nested
      {R"([]ab]x)", {"x"}},
      {R"(\w+(?=[,;\[]))", {",", ";", "["}},  // a class of a few characters needs one
      {R"([a-z]+[(]?)", {}},
      {R"([^;]+)", {}},
      {R"(\x{41}\p{Alpha}\k<name>\u0041tail)", {"tail"}},
      {R"((?<name>key)=\k<name>)", {"key="}},  // runs go on across groups of one text
      {R"((\()(\*)\s*(?:x))", {"(*"}},
      {R"((?=ab)c)", {"ab"}},  // a look-ahead is not part of the run
      {R"((?:ab|cd)e)", {"ab", "cd"}},
      {R"(\.\(\\\[)", {".(\\["}},  // escaped punctuation is literal
      {R"(a|b\d)", {"a", "b"}},
      {R"((?i)select)", {}},  // options are beyond the reading
      {R"((?x) a b )", {}},
      {R"(x{a)", {}},  // a brace standing for itself
      {R"((?(1)a|b))", {}},
      {R"(\Qa.b\E)", {}},
      {R"(\cAb)", {}},
      {R"((?#note)abc)", {"abc"}},
      {R"((?>atomic)|other)", {"atomic", "other"}},
      {R"(\d+)", {}},
      {R"(é+x)", {"x"}},
      {R"(a))", {}},  // unbalanced
  };
  for (const Case& c : cases) {
    EXPECT_EQ(requiredTexts(c.pattern), c.expected) << c.pattern;
  }
  EXPECT_TRUE(holdsAny("int main()", {"main", "xyz"}));
  EXPECT_FALSE(holdsAny("int main()", {"class"}));
  EXPECT_TRUE(holdsAny("anything", {}));
}

TEST(RequiredTexts, KnownBytesGiveTheSameAnswers) {
  struct Case {
    std::string text;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"int main()", {"main", "xyz"}},
      {"int main()", {"nam"}},  // every byte there, not the text
      {"int main()", {"class"}},
      {"anything", {}},
      {"", {"a"}},
      {"s = \"\xC3\xA9\"", {"\xC3\xA9"}},
      {"s = \"\xC3\xA9\"", {"\xC3\xA8"}},
      {"\x7F\xFF\x80", {"\xFF\x80"}},
  };
  for (const Case& c : cases) {
    for (const std::string& t : c.texts) {
      EXPECT_EQ(firstStartOf(c.text, ByteSet(c.text), t), c.text.find(t)) << c.text << " " << t;
    }
  }
  EXPECT_EQ(firstStartOf("int main()", ByteSet("int main()"), "nam"), std::string::npos);
}

// The last place where one of the texts begins; npos when none does.
std::size_t lastOfAny(std::string_view text, const Texts& texts) {
  std::size_t last = std::string_view::npos;
  for (const std::string& t : texts) {
    if (const std::size_t at = lastStartOf(text, t, 0); at != std::string_view::npos) {
      last = last == std::string_view::npos ? at : std::max(last, at);
    }
  }
  return last;
}

TEST(RequiredTexts, TextsAfterTheStartLeaveLookBehindsOut) {
  struct Case {
    const char* pattern;
    Texts expected;
  };
  const Case cases[] = {
      {R"((?<=::)id)", {"id"}},
      {R"((?<=class )\w+)", {}},
      {R"((?<!\.)\bfoo)", {"foo"}},
      {R"((?<=(?:a|b)c)x\()", {"x("}},
      {R"((?=\s*=>)\w+)", {"=>"}},  // look-aheads still count
      {R"((?:(?<=\.)|::)name)", {"name"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textsAfterStart(c.pattern), c.expected) << c.pattern;
  }
  EXPECT_EQ(lastStartOf("a(b(c", "(", 0), 3u);
  EXPECT_EQ(lastStartOf("a(b(c", "(", 4), std::string_view::npos);
  EXPECT_EQ(lastStartOf("abc", "x", 0), std::string_view::npos);
  EXPECT_EQ(lastStartOf("aaaa", "aa", 1), 2u);  // overlapping places count
}

TEST(RequiredTexts, ReadsEachNeedAMatchMeets) {
  struct Case {
    const char* pattern;
    std::vector<Texts> expected;
  };
  const Case cases[] = {
      {R"(foo\s*\()", {{"foo"}, {"("}}},
      {R"(x+y)", {{"x"}, {"y"}}},
      {R"((a.b)+)", {{"a"}, {"b"}}},  // one repeat at least
      {R"((?:a|bc)x)", {{"x"}, {"a", "bc"}}},
      // One need of each branch together: the first, and the last.
      {R"((?:a.b|c.d)e)", {{"e"}, {"a", "c"}, {"b", "d"}}},
      {R"(a|b.c)", {{"a", "b"}, {"a", "c"}}},
      {R"((?=.*:)\w+|=>)", {{":", "=>"}}},
      // What may be missing, what look-behinds hold, and a branch's own needs count not.
      {R"((?:ab)?c)", {{"c"}}},
      {R"((?<=x)y)", {{"y"}}},
      {R"((?!x)y)", {{"y"}}},
      {R"((?:a.b|\w)c)", {{"c"}}},
      {R"(\w+)", {}},
      {R"((?i)abc)", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(needsAfterStart(c.pattern), c.expected) << c.pattern;
  }
}

// How many patterns of the sample languages' grammars have needs (those of needsOf with at
// least fewest of them) whose texts place every match: each starts at or before the last place
// where a text of each need begins on a sample line.
int checkMatchesStartBeforeTheirNeeds(
    const std::function<std::vector<Texts>(const std::string&)>& needsOf, std::size_t fewest) {
  const std::vector<SearchText> texts = testing::corpusLines();
  const MatchLimits limits(100000);
  int checked = 0;
  for (const char* file : testing::kCorpusGrammars) {
    for (const std::string& pattern : testing::grammarPatterns(file)) {
      const std::vector<Texts> needs = needsOf(pattern);
      const auto regex =
          needs.empty() || needs.size() < fewest ? nullptr : OnigRegex::compile(pattern, nullptr);
      if (!regex) {
        continue;
      }
      ++checked;
      for (const SearchText& text : texts) {
        std::size_t last = std::string_view::npos;
        for (const Texts& need : needs) {
          last = std::min(last, lastOfAny(text.bytes(), need));
        }
        const int units = text.unitOf(static_cast<int>(text.bytes().size()));
        Captures captures;
        try {
          for (int from = 0; from <= units && regex->search(text, from, limits, captures);
               from = captures[0].first + 1) {
            const auto start = static_cast<std::size_t>(text.byteOf(captures[0].first));
            EXPECT_TRUE(last != std::string_view::npos && start <= last)
                << file << ": " << pattern << "\n  at " << start << " of: " << text.bytes();
            if (::testing::Test::HasFailure()) {
              return checked;
            }
          }
        } catch (const MatchLimitError&) {
          // A pattern that backtracks past the limit here: the matches found so far.
        }
      }
    }
  }
  return checked;
}

TEST(RequiredTexts, NoMatchStartsPastTheLastTextAfterIt) {
  const auto one = [](const std::string& pattern) {
    Texts after = textsAfterStart(pattern);
    return after.empty() ? std::vector<Texts>{} : std::vector<Texts>{std::move(after)};
  };
  EXPECT_GT(checkMatchesStartBeforeTheirNeeds(one, 1), 1000);
}

TEST(RequiredTexts, NoMatchStartsPastTheLastTextOfANeed) {
  const auto each = [](const std::string& pattern) { return needsAfterStart(pattern); };
  EXPECT_GT(checkMatchesStartBeforeTheirNeeds(each, 2), 400);
}

// Read at once, the texts and needs of a pattern are those read apart: the grammars' patterns
// and some that count what look-behinds hold one way and not the other.
TEST(RequiredTexts, ReadAtOnceAsApart) {
  std::vector<std::string> patterns = {R"((?<=\bfor )\w+ in)", R"((?<!x)(?<=ab)cd|(?<=\.)ef)",
                                       R"(\(?<=abc\)de)"};
  for (const char* file : testing::kCorpusGrammars) {
    const std::vector<std::string> more = testing::grammarPatterns(file);
    patterns.insert(patterns.end(), more.begin(), more.end());
  }
  for (const std::string& pattern : patterns) {
    const PatternTexts both = patternTexts(pattern, true);
    EXPECT_EQ(both.required, requiredTexts(pattern)) << pattern;
    EXPECT_EQ(both.after, needsAfterStart(pattern)) << pattern;
    const PatternTexts one = patternTexts(pattern, false);
    EXPECT_EQ(one.required, both.required) << pattern;
    EXPECT_TRUE(one.after.empty()) << pattern;
  }
}

// Every pattern of the sample languages' grammars that finds a match on a sample line finds
// one of its texts on that line.
TEST(RequiredTexts, NoMatchOnALineWithoutTheTexts) {
  const std::vector<SearchText> texts = testing::corpusLines();
  const MatchLimits limits(100000);
  int checked = 0;
  for (const char* file : testing::kCorpusGrammars) {
    for (const std::string& pattern : testing::grammarPatterns(file)) {
      const Texts required = requiredTexts(pattern);
      if (required.empty()) {
        continue;
      }
      const auto regex = OnigRegex::compile(pattern, nullptr);
      if (!regex) {
        continue;
      }
      ++checked;
      for (const SearchText& text : texts) {
        Captures captures;
        if (!holdsAny(text.bytes(), required)) {
          EXPECT_FALSE(regex->search(text, 0, limits, captures))
              << file << ": " << pattern << "\n  on: " << text.bytes();
        }
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

}  // namespace
}  // namespace velmark::highlight
