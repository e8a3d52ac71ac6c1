/*
 * Drives Highlighter with the grammar files of the source tree and checks the tokens through the
 * colours a theme gives them. colourAt joins the two: it finds a piece of text on a line, takes
 * the token over it and asks the theme for that token's style. Other tests feed GrammarRegistry
 * manifests held in memory, set each limit so that highlighting aborts, and grow a block to see
 * how many lines are tokenized again. The last test checks the theme's choice of key on scopes
 * built by hand.
 */
#include "app/content/highlight/highlighter.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/content/highlight/highlight_theme.h"

namespace velmark::highlight {
namespace {

std::shared_ptr<GrammarRegistry> vendoredRegistry() {
  // Built on the first call and then shared by the tests, which keep their limits in a Highlighter
  // of their own. The grammars are read from the source directory, so it must be there when the
  // tests run.
  static const auto registry =
      std::make_shared<GrammarRegistry>(std::make_shared<DirectoryGrammarSource>(
          LUMORA_TEST_SOURCE_DIR "/app/content/highlight/grammars"));
  return registry;
}

// Debug builds under sanitizers tokenize many times slower: the budget is tested on its own
// with a fake clock.
TokenizeLimits roomyLimits() {
  TokenizeLimits limits;
  limits.budget = std::chrono::seconds(20);
  return limits;
}

// The colour of the token covering a piece of text on a line; 0 for the default foreground.
std::uint32_t colourAt(const HighlightResult& result, std::u16string_view code, std::size_t line,
                       std::u16string_view piece, const HighlightTheme& theme) {
  std::size_t start = 0;
  // Each turn steps past one newline. line must be one the code has: with no newline left, npos +
  // 1 is 0 and start would go back to the front.
  for (std::size_t i = 0; i < line; ++i) {
    start = code.find(u'\n', start) + 1;
  }
  // The last line has no newline after it, so find gives npos and the minimum takes the end of the
  // code instead.
  const std::size_t end = std::min(code.find(u'\n', start), code.size());
  // Counted from the start of the line, as the tokens are, and the first occurrence is taken: "80"
  // in "  listen 80; # port" is at 9.
  const std::size_t at = code.substr(start, end - start).find(piece);
  EXPECT_NE(at, std::u16string_view::npos);
  for (const Token& t : *result.lines[line]) {
    if (t.start <= static_cast<int>(at) && static_cast<int>(at) < t.end) {
      // A token that ended inside the piece would answer for only part of it.
      EXPECT_GE(t.end, static_cast<int>(at + piece.size())) << "one token holds the piece";
      const TokenStyle* style = theme.styleOf(t.scopes);
      // A token without a style and a style without a colour both give 0, so a lost style cannot
      // pass for one of the expected colours.
      return style && style->color ? *style->color : 0;
    }
  }
  return 0;
}

TEST(HighlightRegistry, EveryNameAndAliasHighlights) {
  Highlighter highlighter(vendoredRegistry(), roomyLimits());
  std::set<std::string_view> names;
  for (const LanguageInfo& language : registeredLanguages()) {
    names.insert(language.name);
    // A copy, since the language's own name is added to be looked up like an alias.
    std::vector<std::string_view> keys = language.aliases;
    keys.push_back(language.name);
    for (const std::string_view key : keys) {
      EXPECT_EQ(vendoredRegistry()->languageOf(key), language.name) << key;
    }
    std::optional<HighlightResult> result;
    try {
      result = highlighter.highlight(u"x = 1 # note\n\"two\" lines", language.name);
    } catch (const HighlightAborted& e) {
      // An abort is reported with the language's name and the loop goes on, so one failing grammar
      // does not hide the rest.
      ADD_FAILURE() << language.name << ": " << e.what();
      continue;
    }
    ASSERT_TRUE(result.has_value()) << language.name;
    EXPECT_EQ(result->lines.size(), 2u) << language.name;
    Grammar* grammar = vendoredRegistry()->lookup(language.name);
    ASSERT_NE(grammar, nullptr) << language.name;
  }
  // Counts distinct names, so a name registered twice shows up here as one too few. Adding a
  // language means changing the number.
  EXPECT_EQ(names.size(), 57u);
  EXPECT_EQ(vendoredRegistry()->languageOf("python3"), "python");
  EXPECT_EQ(vendoredRegistry()->languageOf("shellscript"), "bash");
  EXPECT_FALSE(vendoredRegistry()->languageOf("brainfork"));
  // An unknown key, like an empty one, gives no result rather than an exception.
  EXPECT_FALSE(highlighter.highlight(u"x", "brainfork").has_value());
  EXPECT_FALSE(highlighter.highlight(u"x", "").has_value());
}

// Grammar files held in memory.
class MemoryGrammarSource : public GrammarSource {
 public:
  explicit MemoryGrammarSource(std::map<std::string, std::string> files)
      : files_(std::move(files)) {}
  // A file that is not held gives nullopt, as gone.json does in the manifest test. The name is
  // copied to a string because this map's plain ordering cannot search by string_view.
  std::optional<std::string> read(std::string_view file) const override {
    const auto it = files_.find(std::string(file));
    return it == files_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }

 private:
  std::map<std::string, std::string> files_;
};

TEST(HighlightRegistry, TheManifestNamesEachScopesFile) {
  struct Case {
    const char* manifest;
    std::set<std::string> found;  // of source.a and source.b
  };
  // A repeated key replaces the whole earlier value: where the second "grammars" is 3, the list
  // before it is lost and nothing is found. Where the first entry of source.a points at gone.json,
  // the later entry with a.json is not tried, so only source.b is found.
  const Case cases[] = {
      {R"({"grammars": [{"scopeName": "source.a", "file": "a.json", "embedded": []},
                        {"file": "b.json", "scopeName": "source.b", "license": null}]})",
       {"source.a", "source.b"}},
      // The last of a repeated key counts, in the manifest as in an entry.
      {R"({"grammars": [{"scopeName": "source.a", "file": "a.json"}],
           "grammars": [{"scopeName": "source.b", "file": "b.json"}]})",
       {"source.b"}},
      {R"({"grammars": [{"scopeName": "source.b", "scopeName": "source.a", "file": "a.json"}]})",
       {"source.a"}},
      {R"({"grammars": [{"scopeName": "source.a", "file": "a.json"}], "grammars": 3})", {}},
      // Only entries whose scope and file are texts, at the top of the list.
      {R"({"grammars": [{"scopeName": ["source.a"], "file": "a.json"}, "source.a",
                        [{"scopeName": "source.a", "file": "a.json"}],
                        {"scopeName": "source.b", "file": "b.json",
                         "embedded": [{"scopeName": "source.a", "file": "a.json"}]}]})",
       {"source.b"}},
      {R"({"more": {"grammars": [{"scopeName": "source.a", "file": "a.json"}]}})", {}},
      // The first entry of a scope counts.
      {R"({"grammars": [{"scopeName": "source.a", "file": "gone.json"},
                        {"scopeName": "source.a", "file": "a.json"},
                        {"scopeName": "source.b", "file": "b.json"}]})",
       {"source.b"}},
      // A manifest that is no object or does not parse names nothing.
      {R"([{"grammars": [{"scopeName": "source.a", "file": "a.json"}]}])", {}},
      {R"({"grammars": [{"scopeName": "source.a", "file": "a.json"}])", {}},
      {R"({"grammars": [{"scopeName": "source.a", "file": "a.json"}]} x)", {}},
  };
  for (const Case& c : cases) {
    // A new registry for each case, so that nothing learned from one manifest reaches the next.
    // Both grammar files are always there, so a scope that is not found was left out because of
    // the manifest.
    GrammarRegistry registry(
        std::make_shared<MemoryGrammarSource>(std::map<std::string, std::string>{
            {"manifest.json", c.manifest},
            {"a.json", R"({"scopeName": "source.a", "patterns": []})"},
            {"b.json", R"({"scopeName": "source.b", "patterns": []})"}}));
    std::set<std::string> found;
    for (const char* scope : {"source.a", "source.b"}) {
      if (registry.document(scope)) {
        found.insert(scope);
      }
    }
    EXPECT_EQ(found, c.found) << c.manifest;
  }
}

TEST(HighlightColours, PythonInTheLightTheme) {
  Highlighter highlighter(vendoredRegistry(), roomyLimits());
  const std::u16string code = u"def f(): return 1";
  const auto result = highlighter.highlight(code, "py");
  ASSERT_TRUE(result);
  const HighlightTheme& light = lightHighlightTheme();
  EXPECT_EQ(colourAt(*result, code, 0, u"def", light), 0xFFB0226Eu);
  EXPECT_EQ(colourAt(*result, code, 0, u"1", light), 0xFF9A5B00u);
  EXPECT_EQ(colourAt(*result, code, 0, u"return", light), 0xFFB0226Eu);
  // The same result is coloured by another theme without highlighting again: the tokens hold
  // scopes, and the colour is looked up afterwards.
  EXPECT_EQ(colourAt(*result, code, 0, u"def", darkHighlightTheme()), 0xFFFF7AB6u);
}

TEST(HighlightColours, ColoursOfSeveralLanguages) {
  Highlighter highlighter(vendoredRegistry(), roomyLimits());
  const HighlightTheme& t = lightHighlightTheme();
  struct Case {
    std::string_view key;
    std::u16string code;
    std::size_t line;
    std::u16string piece;
    ThemeKey expected;
  };
  // The lines count from 0. In the first two cases one comment gives two answers: its text takes
  // the comment colour, while "//" takes that of punctuation.
  const Case cases[] = {
      {"js", u"const s = \"a\\n\"; // done", 0, u"done", ThemeKey::comment},
      {"js", u"const s = \"a\\n\"; // done", 0, u"//", ThemeKey::punctuation},
      {"js", u"const s = \"a\\n\";", 0, u"\\n", ThemeKey::stringEscape},
      {"cpp", u"int main() {\n  return 0;\n}", 1, u"return", ThemeKey::keyword},
      {"rust", u"fn main() { let x: u32 = 7; }", 0, u"main", ThemeKey::function},
      {"json", u"{\"key\": true}", 0, u"true", ThemeKey::literal},
      {"nginx", u"server {\n  listen 80; # port\n}", 1, u"listen", ThemeKey::keyword},
      {"nginx", u"server {\n  listen 80; # port\n}", 1, u"80", ThemeKey::number},
      {"nginx", u"location / {\n  root $root_dir;\n}", 1, u"$root_dir", ThemeKey::variable},
      {"generic", u"if (x) return \"s\"; // c", 0, u"// c", ThemeKey::comment},
      {"generic", u"if (x) return \"s\"; // c", 0, u"return", ThemeKey::keyword},
      {"diff", u"--- a\n+++ b\n-old\n+new", 3, u"new", ThemeKey::addition},
  };
  for (const Case& c : cases) {
    const auto result = highlighter.highlight(c.code, c.key);
    ASSERT_TRUE(result) << c.key;
    // Compared with the theme's own colour for the key, so a changed palette does not break the
    // test. Two keys of the same colour could not be told apart here, and each expected key needs
    // a colour.
    EXPECT_EQ(colourAt(*result, c.code, c.line, c.piece, t), *t.style(c.expected).color) << c.key;
  }
}

TEST(HighlightGuards, EachGuardStopsTheBlock) {
  Highlighter highlighter(vendoredRegistry(), roomyLimits());
  // roomyLimits changes only the budget, so this is the default line length: 10001 units are
  // refused and 10000 pass.
  EXPECT_THROW(highlighter.highlight(std::u16string(10001, u'a'), "python"), HighlightAborted);
  EXPECT_NO_THROW(highlighter.highlight(std::u16string(10000, u'a'), "python"));

  highlighter.limits().retryLimit = 1;
  highlighter.forgetRecent();
  EXPECT_THROW(highlighter.highlight(u"x = \"abc\" + 'd' # e", "python"), HighlightAborted);
  // Raised again so that the last check can fail only through the budget.
  highlighter.limits().retryLimit = 100000;

  std::chrono::microseconds now{0};
  highlighter.limits().budget = std::chrono::microseconds(50000);
  // Each reading of the clock moves it on by 1000 microseconds, so 51 readings after the start
  // exceed the budget of 50000. The 200 lines are there to bring about that many.
  highlighter.limits().clock = [&now] { return now += std::chrono::microseconds(1000); };
  std::u16string many;
  for (int i = 0; i < 200; ++i) {
    many += u"x = 1\n";
  }
  EXPECT_THROW(highlighter.highlight(many, "python"), HighlightAborted);
}

TEST(HighlightStreaming, AGrownBlockIsTokenizedAgainFromItsLastCompleteLine) {
  Highlighter highlighter(vendoredRegistry(), roomyLimits());
  std::u16string code = u"def f(x):\n    \"\"\"Doc\n";
  for (int i = 0; i < 40; ++i) {
    code += u"    more text of the string\n";
  }
  code += u"    end\"\"\"\n    return x + 1  # partial";
  const auto first = highlighter.highlight(code, "python");
  ASSERT_TRUE(first);
  // Two opening lines, 40 of text, the line closing the string and the return line, which has no
  // newline yet.
  EXPECT_EQ(first->tokenizedLines, 44);
  const std::u16string grown = code + u" comment\n    y = 2\n";
  const auto again = highlighter.highlight(grown, "python");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->tokenizedLines, 3);  // the partial line, the new one and the empty last

  // This highlighter has not seen the shorter code, so it works from the first line. Equal tokens
  // show that going on from a kept state loses nothing.
  Highlighter fresh(vendoredRegistry(), roomyLimits());
  const auto scratch = fresh.highlight(grown, "python");
  ASSERT_EQ(scratch->lines.size(), again->lines.size());
  for (std::size_t i = 0; i < scratch->lines.size(); ++i) {
    EXPECT_EQ(*scratch->lines[i], *again->lines[i]) << i;
  }
  // The string stays open across the middle lines.
  EXPECT_EQ(colourAt(*again, grown, 10, u"more", lightHighlightTheme()), 0xFF1E7A3Au);
}

TEST(HighlightTheme, ScopesPickTheirKeyByLongestPrefix) {
  EXPECT_EQ(themeKeyOfScope("comment.block.documentation.js"), ThemeKey::commentDoc);
  EXPECT_EQ(themeKeyOfScope("comment.line.double-slash"), ThemeKey::comment);
  EXPECT_EQ(themeKeyOfScope("support.type.property-name.json"), ThemeKey::property);
  EXPECT_EQ(themeKeyOfScope("support.type.primitive.ts"), ThemeKey::typeBuiltin);
  // No longer prefix fits here, so support.type decides, where property-name and primitive above
  // have keys of their own.
  EXPECT_EQ(themeKeyOfScope("support.type.object"), ThemeKey::type);
  EXPECT_EQ(themeKeyOfScope("keyword.operator.assignment"), ThemeKey::operator_);
  EXPECT_EQ(themeKeyOfScope("storage.type.function"), ThemeKey::keyword);
  EXPECT_EQ(themeKeyOfScope("meta.embedded.expression"), ThemeKey::interpolation);
  EXPECT_FALSE(themeKeyOfScope("meta.function.python"));
  // A prefix must end at a dot or at the end of the scope, so "strings" does not count as string.
  EXPECT_FALSE(themeKeyOfScope("strings"));
  EXPECT_FALSE(themeKeyOfScope(""));

  const ScopeNode root{nullptr, "source.x"};
  const ScopeNode str{&root, "string.quoted.double"};
  const ScopeNode meta{&str, "meta.fstring"};
  const ScopeNode punct{&meta, "punctuation.definition.string"};
  // meta.fstring has no key, so the search climbs to the string around it. The punctuation node
  // has one itself, and the innermost key wins.
  EXPECT_EQ(themeKeyOf(&meta), ThemeKey::string);
  EXPECT_EQ(themeKeyOf(&punct), ThemeKey::punctuation);
  EXPECT_FALSE(themeKeyOf(&root));
  // Nothing up to the root has a key, so there is no style at all; colourAt turns this null into
  // 0.
  EXPECT_EQ(lightHighlightTheme().styleOf(&root), nullptr);
}

}  // namespace
}  // namespace velmark::highlight
