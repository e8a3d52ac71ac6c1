/*
 * Runs small formulas through the macro expander and checks the tokens that come out, their spans
 * and the diagnostics. A test builds a Fixture over a source text, defines its macros in the
 * fixture's store, then pulls tokens from the expander, which reads the source through the
 * tokenizer and looks names up in that store. Recoverable errors arrive through a callback, while
 * passing a limit throws MathParseAbort. The last test goes through expandFormula instead, and
 * compares whole listings.
 */
#include <gtest/gtest.h>

#include <memory>

#include "math/front/formula_expansion.h"
#include "math/front/macro_expander.h"

namespace karvex {
namespace {

// A store, a tokenizer over the source and an expander collecting diagnostics.
struct Fixture {
  // The callback captures this, so a Fixture has to stay at the address where it was built.
  explicit Fixture(std::u16string source, MathParserOptions options = {})
      : tokenizer(std::move(source), true),
        expander(tokenizer, store, options,
                 [this](const MathDiagnostic& d) { diagnostics.push_back(d); }) {}

  void define(const std::u16string& name, const std::u16string& body) {
    store.defineMacro(name, initTextMacro(body));
  }
  void defineDelimited(const std::u16string& name, std::vector<std::u16string> delimiters,
                       const std::u16string& body) {
    std::vector<TokenList> lists;
    for (const auto& d : delimiters)
      lists.push_back(tokenizeText(d));
    // The first list must follow the macro's name, and each later list ends one parameter, so
    // there is one list more than there are parameters: {"", "\over", ""} makes two.
    const int count = static_cast<int>(lists.size()) - 1;
    store.defineMacro(name, initTextMacro(body, count, std::nullopt, std::move(lists)));
  }
  // Every expanded token's text, joined by "|".
  std::u16string expandAll() {
    std::u16string out;
    while (true) {
      const TexToken t = expander.takeExpandedToken();
      if (t.isEof())
        return out;
      if (!out.empty())
        out += u'|';
      out += t.text;
    }
  }

  // Members are initialised in this order whatever the constructor lists, so expander stays last:
  // it is built from the store and the tokenizer, and its callback fills diagnostics.
  MacroStore store;
  TexTokenizer tokenizer;
  std::vector<MathDiagnostic> diagnostics;
  MacroExpander expander;
};

TEST(MacroExpanderTest, UndelimitedParametersAndSpans) {
  Fixture f(u"\\pair{ab}c d");
  // \pair covers 0 to 5, {ab} 5 to 9 and c 9 to 10, so the whole call is [0, 10). The braces
  // around ab are dropped, which leaves eight tokens with the space and the d.
  f.define(u"\\pair", u"(#2,#1)");
  std::vector<TexToken> tokens;
  while (true) {
    TexToken t = f.expander.takeExpandedToken();
    if (t.isEof())
      break;
    tokens.push_back(t);
  }
  ASSERT_EQ(tokens.size(), 8u);
  std::u16string texts;
  for (const auto& t : tokens)
    texts += t.text;
  EXPECT_EQ(texts, u"(c,ab) d");
  // Body tokens carry the call span; argument tokens keep their own.
  EXPECT_EQ(tokens[0].span, (SourceSpan{0, 10}));
  // Argument #2 comes out first but still points at the c in the source.
  EXPECT_EQ(tokens[1].span, (SourceSpan{9, 10}));
  EXPECT_EQ(tokens[2].span, (SourceSpan{0, 10}));
  EXPECT_EQ(tokens[3].span, (SourceSpan{6, 7}));
  EXPECT_EQ(tokens[4].span, (SourceSpan{7, 8}));
  EXPECT_EQ(tokens[5].span, (SourceSpan{0, 10}));
}

TEST(MacroExpanderTest, HashesInBodies) {
  struct Case {
    std::u16string body;
    std::u16string expected;
  } cases[] = {
      {u"a##b", u"a|#|b"},
      {u"#0", u"#|0"},
      {u"x#7y", u"x|y"},
      {u"#", u"#"},
  };
  // With two parameters, ## gives one hash, a hash before 0 or at the end of the body stays as it
  // is, and #7, beyond the count, gives nothing.
  for (const auto& c : cases) {
    Fixture f(u"\\m{1}{2}");
    auto m = initTextMacro(c.body, 2);
    f.store.defineMacro(u"\\m", m);
    EXPECT_EQ(f.expandAll(), c.expected) << std::string(c.body.begin(), c.body.end());
  }
}

TEST(MacroExpanderTest, UnterminatedArgumentDropsTheRestOfTheBody) {
  // The second argument runs into the end of the input. The b already read is still put out, but
  // "]tail" is not.
  Fixture f(u"\\f{a}{b");
  f.define(u"\\f", u"[#1][#2]tail");
  EXPECT_EQ(f.expandAll(), u"[|a|]|[|b");
  EXPECT_TRUE(f.expander.reachedEnd());
  // Here nothing at all is left for #2, so the output stops at its opening bracket.
  Fixture g(u"\\f{a}");
  g.define(u"\\f", u"[#1][#2]tail");
  EXPECT_EQ(g.expandAll(), u"[|a|]|[");
}

TEST(MacroExpanderTest, ClosingBraceGivesEmptyArgument) {
  // The brace after \f closes the group around it and cannot be an argument. #1 is empty, and the
  // brace is left to come out after the body.
  Fixture f(u"{\\f}");
  f.define(u"\\f", u"<#1>");
  EXPECT_EQ(f.expandAll(), u"{|<|>|}");
}

TEST(MacroExpanderTest, OptionalArgument) {
  for (const auto& [source, expected] :
       {std::pair<std::u16string, std::u16string>{u"\\o[x{]}]{y}", u"x|{|]|}|y"},
        {u"\\o{y}", u"d|y"}}) {
    // In the first source the bracket inside braces does not close the optional argument, so #1 is
    // x{]} and #2 is y. In the second no bracket follows, so #1 takes the default d.
    Fixture f(source);
    f.store.defineMacro(u"\\o", initTextMacro(u"#1#2", 2, tokenizeText(u"d")));
    EXPECT_EQ(f.expandAll(), expected);
  }
}

// A plain argument read from the source spells what its tokens spell and ends where they end;
// anything tokens would read differently is left to them, with the input untouched.
TEST(MacroExpanderTest, PlainArgumentsMatchTheirTokens) {
  struct Case {
    std::u16string source;
    bool plain;
  } cases[] = {
      {u"[round-mode=figures,round-precision=3]{x}", true},
      {u"[a {b]} c]", true},
      {u"[a}]b]", false},  // an unbalanced brace keeps the bracket from closing
      {u"{1.23(4)e5}", true},
      {u"{a{b}c}d", true},
      {u"{ a b }", true},
      {u"{#$&^_~]}", true},
      {u"{a  b}", false},
      {u"{a\\,b}", false},
      {u"{a%c\n}", false},
      {u"{a\tb}", false},
      {u"{a\nb}", false},
      {u"{a\u0301}", false},
      {u"{\u0645}", false},
      {u"{ab", false},
      {u"[ab", false},
      {u" {ab}", false},
  };
  // Two fixtures read the same source, one by characters and one by tokens, so that the text, the
  // end and the next raw token can be compared.
  for (const Case& c : cases) {
    const std::string label(c.source.begin(), c.source.end());
    const char16_t open = c.source[0] == u'[' ? u'[' : u'{';
    const char16_t close = open == u'[' ? u']' : u'}';
    Fixture plain(c.source);
    const auto read = plain.expander.readPlainArgument(open, close);
    ASSERT_EQ(read.has_value(), c.plain) << label;
    Fixture tokens(c.source);
    const std::optional<TokenGroup> group = open == u'['
                                                ? tokens.expander.readOptionalTokenArgument()
                                                : tokens.expander.readMacroArgument();
    if (!read) {
      EXPECT_EQ(plain.tokenizer.position(), 0) << label;  // nothing was taken
      continue;
    }
    ASSERT_TRUE(group.has_value()) << label;
    ASSERT_FALSE(group->unterminated) << label;
    std::u16string spelled;
    for (const TexToken& t : group->tokens)
      spelled += t.text;
    EXPECT_EQ(std::u16string(read->text), spelled) << label;
    EXPECT_EQ(read->end, group->end) << label;
    EXPECT_EQ(plain.expander.takeRawToken().text, tokens.expander.takeRawToken().text) << label;
  }
}

TEST(MacroExpanderTest, PlainArgumentNeedsAnEmptyPushback) {
  Fixture f(u"{ab}");
  // Peeking leaves the opening brace in the pushback, so the source no longer starts at it. The
  // refusal must keep that token there, since the token reader below still needs it to find a and
  // b.
  f.expander.peekRawToken();
  EXPECT_FALSE(f.expander.readPlainArgument(u'{', u'}'));
  EXPECT_EQ(f.expander.readMacroArgument().tokens.size(), 2u);
}

TEST(MacroExpanderTest, DelimitedParameters) {
  // Like \buildrel: the first argument runs up to \over at brace depth 0.
  Fixture f(u"\\br a{\\over}b\\over c");
  // The \over in braces is at depth 1 and does not end #1. In the expected text, the middle bar of
  // "|||" is the one from the body; its neighbours are separators.
  f.defineDelimited(u"\\br", {u"", u"\\over", u""}, u"<#1|#2>");
  EXPECT_EQ(f.expandAll(), u"<|a|{|\\over|}|b|||c|>");

  // When a single group makes up the whole delimited argument, its braces are removed.
  Fixture braces(u"\\br{ab}\\over c");
  braces.defineDelimited(u"\\br", {u"", u"\\over", u""}, u"<#1>");
  EXPECT_EQ(braces.expandAll(), u"<|a|b|>");

  // {a}{b} is not one group: the braces stay.
  Fixture two(u"\\br{a}{b}\\over");
  two.defineDelimited(u"\\br", {u"", u"\\over"}, u"<#1>");
  EXPECT_EQ(two.expandAll(), u"<|{|a|}|{|b|}|>");

  // \over never comes, so the argument takes everything to the end of the input, and the ">" after
  // it is dropped as for an unclosed brace.
  Fixture never(u"\\br ab");
  never.defineDelimited(u"\\br", {u"", u"\\over"}, u"<#1>");
  EXPECT_EQ(never.expandAll(), u"<|a|b");
}

TEST(MacroExpanderTest, DelimiterMismatchLeavesInputUnchanged) {
  // The definition wants "(" right after \p, but x is there. The call disappears, one error covers
  // its two characters, and x and y are read as usual.
  Fixture f(u"\\p xy");
  f.defineDelimited(u"\\p", {u"(", u")"}, u"[#1]");
  EXPECT_EQ(f.expandAll(), u"x|y");
  ASSERT_EQ(f.diagnostics.size(), 1u);
  EXPECT_EQ(toString(f.diagnostics[0]),
            u"error macroDelimiterMismatch at [0, 2): Use of \\p doesn't match its definition");
}

TEST(MacroExpanderTest, NoExpandTokensAndActiveTilde) {
  Fixture f(u"~\\x");
  f.define(u"~", u"T");
  f.define(u"\\x", u"X");
  // \x has a definition, yet the mark stops it from expanding. A character token expands only if
  // it is defined, as "~" is here and "x" is not.
  EXPECT_FALSE(
      f.expander.isExpandableToken(markTokenNoExpand(makeToken(TokenKind::controlWord, u"\\x"))));
  EXPECT_TRUE(f.expander.isExpandableToken(makeToken(TokenKind::character, u"~")));
  EXPECT_FALSE(f.expander.isExpandableToken(makeToken(TokenKind::character, u"x")));
  EXPECT_EQ(f.expandAll(), u"T|X");
}

TEST(MacroExpanderTest, LetMacroReplaysItsTokenNotExpandable) {
  Fixture f(u"\\l");
  // The stored token has the macro's own name, so without the noExpand mark it would be looked up
  // and replaced again and again. Its span of 40 to 42 gives way to that of the call.
  f.store.defineMacro(
      u"\\l", std::make_shared<LetMacro>(makeToken(TokenKind::controlWord, u"\\l", {40, 42})));
  const TexToken t = f.expander.takeExpandedToken();
  EXPECT_EQ(t.text, u"\\l");
  EXPECT_TRUE(t.noExpand);
  EXPECT_EQ(t.span, (SourceSpan{0, 2}));
  EXPECT_TRUE(f.expander.takeExpandedToken().isEof());
}

TEST(MacroExpanderTest, SelfCallingMacroAbortsOnThe1001stExpansion) {
  Fixture f(u"a\\loop");
  f.define(u"\\loop", u"\\loop");
  // The a is no macro and uses up no expansion, so the count starts with \loop.
  EXPECT_EQ(f.expander.takeExpandedToken().text, u"a");
  try {
    f.expander.takeExpandedToken();
    FAIL() << "no abort";
  } catch (const MathParseAbort& abort) {
    EXPECT_EQ(abort.code, u"maxExpand");
    EXPECT_EQ(abort.message,
              u"Too many macro expansions (limit 1000); the input may contain an infinite loop");
    // The replacement tokens inherit the span of the call, so even after a thousand rounds the
    // error points at the \loop in the source.
    EXPECT_EQ(abort.span, (SourceSpan{1, 6}));
  }
  // The counter goes up before it is compared with the limit, so it ends one above it.
  EXPECT_EQ(f.expander.expansionCount(), 1001);
}

TEST(MacroExpanderTest, LimitsComeFromTheOptions) {
  MathParserOptions options;
  options.maxExpand = 3;
  Fixture f(u"\\loop", options);
  f.define(u"\\loop", u"\\loop");
  EXPECT_THROW(f.expander.takeExpandedToken(), MathParseAbort);
  // Again one above the limit, here 3.
  EXPECT_EQ(f.expander.expansionCount(), 4);
}

TEST(MacroExpanderTest, TokenLimit) {
  // Each expansion makes 600 tokens: the 834th expansion passes 500000.
  Fixture f(u"\\big");
  // 833 expansions make 499800 tokens and one more would make 500400. That is still below the
  // default limit of 1000 expansions, so the token limit is the one that is met.
  f.store.defineMacro(u"\\big", initTextMacro(u"\\big" + std::u16string(599, u'1')));
  int expansions = 0;
  try {
    while (true) {
      // The body begins with \big again, so each round finds it in front and the digits pile up
      // behind it unread.
      const TexToken& t = f.expander.peekRawToken();
      if (t.isEof())
        break;
      if (f.expander.isExpandableToken(t)) {
        f.expander.expandMacroOnce();
        // Not reached by the expansion that throws, hence 833 below and not 834.
        ++expansions;
      } else {
        f.expander.takeRawToken();
      }
    }
    FAIL() << "no abort";
  } catch (const MathParseAbort& abort) {
    EXPECT_EQ(abort.code, u"maxTokens");
    EXPECT_EQ(abort.message,
              u"Macro expansion produced more than 500000 tokens; the input may contain a "
              u"runaway definition");
  }
  EXPECT_EQ(expansions, 833);
}

TEST(MacroExpanderTest, FloorStopsReadingAtThePushedTokens) {
  Fixture f(u"\\x rest");
  // \x needs an argument: inside the list it finds none and #1 is empty, while the \x in the
  // source later takes the r.
  f.define(u"\\x", u"X#1");
  f.define(u"\\y", u"Y");
  // The \x inside the list cannot take its argument from the source.
  const TokenList out = f.expander.expandTokenList(tokenizeText(u"\\y\\x"));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].text, u"Y");
  EXPECT_EQ(out[1].text, u"X");
  // Running out of tokens inside the list must not count as the end of the input, or the source
  // would not be read afterwards.
  EXPECT_FALSE(f.expander.reachedEnd());
  EXPECT_FALSE(f.expander.floor().has_value());
  EXPECT_EQ(f.expandAll(), u"X|r|e|s|t");

  Fixture g(u"abc");
  // With the floor at the present depth nothing above it is left to read, so the peek gives an end
  // token and takes nothing from the source.
  g.expander.setFloor(g.expander.pushbackDepth());
  const TexToken eof = g.expander.peekRawToken();
  EXPECT_TRUE(eof.isEof());
  EXPECT_EQ(g.tokenizer.position(), 0);
}

TEST(MacroExpanderTest, ExpandTokenListRestoresStateWhenAborted) {
  Fixture f(u"z");
  f.define(u"\\loop", u"\\loop");
  // The exception passes through expandTokenList, which has to put back the floor and the end flag
  // on this way out too; a floor left behind would cut later reads off from the source.
  EXPECT_THROW(f.expander.expandTokenList(tokenizeText(u"\\loop")), MathParseAbort);
  EXPECT_FALSE(f.expander.floor().has_value());
  EXPECT_FALSE(f.expander.reachedEnd());
}

TEST(MacroExpanderTest, PrimitiveRunsWithTheCallingToken) {
  Fixture f(u"\\p{q}");
  // A primitive reads its own arguments from the expander and returns the tokens that replace the
  // call.
  f.store.defineMacro(
      u"\\p", std::make_shared<PrimitiveMacro>([](MacroExpander& e, const TexToken& call) {
        TokenGroup arg = e.readMacroArgument();
        arg.tokens.push_back(tokenWithSpan(makeToken(TokenKind::character, u"!"), call.span));
        return arg.tokens;
      }));
  EXPECT_EQ(f.expandAll(), u"q|!");
  // Only the two returned tokens count, not those read from the source.
  EXPECT_EQ(f.expander.tokenCount(), 2);
}

TEST(FormulaExpansionTest, ListingOfUserMacros) {
  MathParserOptions options;
  // \R takes x as its argument, so the call spans 0 to 4. The \r\n counts as one character, which
  // gives the closing space 4 to 5.
  options.macros[u"\\R"] = u"\\mathbb{#1}";
  const FormulaExpansion e = expandFormula(u"\\R x\r\n", options);
  EXPECT_EQ(formatFormulaExpansion(e),
            "controlWord \"\\\\mathbb\" 0 4\n"
            "character \"{\" 0 4\n"
            "character \"x\" 3 4\n"
            "character \"}\" 0 4\n"
            "space \" \" 4 5\n");

  MathParserOptions loop;
  loop.macros[u"\\a"] = u"\\a";
  // The abort does not escape from expandFormula: the tokens before it are kept and the error
  // becomes the last line.
  const std::string listing = formatFormulaExpansion(expandFormula(u"q\\a", loop));
  EXPECT_EQ(listing,
            "character \"q\" 0 1\n"
            "error maxExpand at [1, 3): Too many macro expansions (limit 1000); the input may "
            "contain an infinite loop\n");
}

}  // namespace
}  // namespace karvex
