// The tokens of whole samples against recorded ones, and offsets over text past ASCII.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/content/highlight/bench/code_samples.h"
#include "app/content/highlight/highlighter.h"
#include "app/content/markdown_text.h"

namespace velmark::highlight {
namespace {

// Ends in a slash because the tests append bare file names to it.
const std::string kData = LUMORA_TEST_SOURCE_DIR "/app/content/highlight/tests/data/";

// The static local is built on the first call, so the tests of this file share one registry over
// the grammars in the source tree.
std::shared_ptr<GrammarRegistry> sampleRegistry() {
  static const auto r = std::make_shared<GrammarRegistry>(std::make_shared<DirectoryGrammarSource>(
      LUMORA_TEST_SOURCE_DIR "/app/content/highlight/grammars"));
  return r;
}

// Only the time budget is raised; the other limits keep their defaults.
Highlighter roomyHighlighter() {
  TokenizeLimits limits;
  limits.budget = std::chrono::seconds(20);  // sanitizer builds on a busy machine
  return Highlighter(sampleRegistry(), limits);
}

std::string readDataFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Nodes link from the innermost scope up to the root, so each name goes in front of those gathered
// so far: "string.fenced", then "source.t string.fenced". A null node gives an empty string.
std::string tokenScopes(const ScopeNode* node) {
  std::string out;
  for (; node != nullptr; node = node->parent) {
    out = node->scope + (out.empty() ? "" : " ") + out;
  }
  return out;
}

// One token a line: "line: start-end scopes".
std::string listing(const HighlightResult& result) {
  std::string out;
  for (std::size_t i = 0; i < result.lines.size(); ++i) {
    for (const Token& t : *result.lines[i]) {
      out += std::to_string(i) + ": " + std::to_string(t.start) + "-" + std::to_string(t.end) +
             " " + tokenScopes(t.scopes) + "\n";
    }
  }
  return out;
}

// The first line where two listings differ, for the failure message.
std::string firstDifference(const std::string& expected, const std::string& actual) {
  std::istringstream a(expected);
  std::istringstream b(actual);
  std::string x;
  std::string y;
  for (int line = 1;; ++line) {
    const bool more = static_cast<bool>(std::getline(a, x));
    const bool moreActual = static_cast<bool>(std::getline(b, y));
    if (!more && !moreActual) {
      return {};
    }
    // Comparing the two read results matters when one listing ends where the other has an empty
    // line: both strings are then empty, yet only one read succeeded.
    if (x != y || more != moreActual) {
      return "line " + std::to_string(line) + ":\n  expected " + x + "\n  actual   " + y;
    }
  }
}

// The language picks both the grammar and the recording (tokens-markdown.txt for sample.md), so a
// new sample needs a recording of that name, and two samples of one language would be held against
// the same file.
TEST(HighlightTokens, SamplesGiveTheRecordedTokens) {
  Highlighter highlighter = roomyHighlighter();
  struct Sample {
    std::string language;
    std::u16string code;
  };
  std::vector<Sample> samples;
  for (const CodeSample& s : kCodeSamples) {
    samples.push_back({s.language, s.text});
  }
  // Markdown with embedded HTML and fenced code in two languages.
  samples.push_back({"markdown", fromUtf8(readDataFile(kData + "sample.md"))});
  for (const Sample& s : samples) {
    const auto result = highlighter.highlight(s.code, s.language);
    ASSERT_TRUE(result) << s.language;
    const std::string actual = listing(*result);
    const std::string expected = readDataFile(kData + "tokens-" + s.language + ".txt");
    // The full listing goes to the build tree only on a mismatch, since the failure message shows
    // just the first differing line.
    if (actual != expected) {
      std::ofstream(LUMORA_TEST_BINARY_DIR "/highlight-tokens-" + s.language + ".txt") << actual;
    }
    EXPECT_EQ(firstDifference(expected, actual), "") << s.language;
  }
}

TEST(HighlightTokens, AttributeNamesWithHyphensAreAttributes) {
  Highlighter highlighter = roomyHighlighter();
  const std::u16string code = u"<svg aria-label=\"bar\" width=\"4\">";
  const auto result = highlighter.highlight(code, "html");
  ASSERT_TRUE(result);
  const std::size_t at = code.find(u"aria-label");
  bool seen = false;
  for (const Token& t : *result->lines[0]) {
    if (t.start == static_cast<int>(at)) {
      seen = true;
      // The name runs from unit 5 to 15; a token cut at the hyphen would end at 9.
      EXPECT_EQ(t.end, static_cast<int>(at + 10));
      EXPECT_NE(tokenScopes(t.scopes).find("entity.other.attribute-name"), std::string::npos)
          << tokenScopes(t.scopes);
    }
  }
  // Without this the test would pass when no token starts at the name, as the checks in the loop
  // would not run.
  EXPECT_TRUE(seen);
}

TEST(HighlightTokens, OffsetsCountUtf16UnitsPastAscii) {
  Highlighter highlighter = roomyHighlighter();
  struct Case {
    const char* language;
    std::u16string code;
    std::u16string piece;  // a whole token
    const char* scope;
  };
  const Case cases[] = {
      {"python", u"s = \"\U0001F600\u00E9\" + '\u0633' # \u00FC \U0001D4B3", u"\u00FC \U0001D4B3",
       "comment.line"},
      {"python", u"s = \"\U0001F600\u00E9\" + '\u0633' # x", u"\u0633", "string.quoted"},
      {"javascript", u"let \u0394 = `\U0001F600 ${n}` // \u00E9", u"n", "variable"},
      {"cpp", u"int gr\u00F6\u00DFe = 0x1F; /* \U0001D4B3 */", u"1F", "constant.numeric"},
      // A lone surrogate reads as one unknown character and keeps its unit.
      {"python", std::u16string(u"x = \"a") + char16_t(0xD800) + u"b\" # c", u"c", "comment.line"},
  };
  for (const Case& c : cases) {
    const auto result = highlighter.highlight(c.code, c.language);
    ASSERT_TRUE(result) << c.language;
    // The first occurrence counts, so a piece must not appear earlier in its code. In the second
    // case it is at unit 13, where code points would give 12 and UTF-8 bytes 16.
    const int start = static_cast<int>(c.code.find(c.piece));
    const int end = start + static_cast<int>(c.piece.size());
    int covered = 0;
    bool found = false;
    for (const Token& t : *result->lines[0]) {
      EXPECT_EQ(t.start, covered) << c.language << ": tokens leave no gaps";
      covered = t.end;
      // Holding the piece is enough; the token may be wider. As tokens adjoin without overlapping,
      // no later one can hold the piece too and reset the flag.
      if (t.start <= start && end <= t.end) {
        found = tokenScopes(t.scopes).find(c.scope) != std::string::npos;
      }
    }
    // Together with the gap check, this makes the tokens cover the line exactly, to its length in
    // UTF-16 units.
    EXPECT_EQ(covered, static_cast<int>(c.code.size())) << c.language;
    EXPECT_TRUE(found) << c.language << ": " << toUtf8(c.piece);
  }
}

TEST(HighlightTokens, BackReferencesTakeTextPastAscii) {
  using nlohmann::json;
  const auto grammar = std::make_shared<const json>(json::parse(R"J({"scopeName": "source.t",
    "patterns": [{"begin": "(\\S)\\{", "end": "\\}\\1", "name": "string.fenced"}]})J"));
  // The lookup returns the same grammar whatever scope name is asked for. It captures by
  // reference, so the grammar pointer has to outlive g.
  Grammar g("source.t", [&](std::string_view) { return grammar; });
  TokenizeLimits limits;
  limits.budget = std::chrono::seconds(20);
  Grammar::Run run(g, limits);
  LineTokens tokens;
  // The fence opened by the emoji ends only at "}" and the emoji, not at "}" and "é".
  const std::u16string line = u"a \U0001F600{ b }\u00E9 c }\U0001F600 d";
  run.tokenizeLine(line, true, g.initialStack(), tokens);
  const int open = static_cast<int>(line.find(u"\U0001F600{"));
  // The 3 is one unit for the brace and two for the emoji: found at 13, the fence ends at 16.
  // Closing at "}" and "é" would end the token at 10 instead.
  const int close = static_cast<int>(line.rfind(u"}\U0001F600")) + 3;
  bool found = false;
  for (const Token& t : tokens) {
    if (t.start == open) {
      found = true;
      EXPECT_EQ(t.end, close);
      EXPECT_EQ(tokenScopes(t.scopes), "source.t string.fenced");
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace velmark::highlight
