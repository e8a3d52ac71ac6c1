/*
 * Runs small inline grammars through Grammar and compares each line's tokens with rows of text and
 * scopes. Grammars keeps the parsed JSON and hands out the loader by which a Grammar finds its own
 * and other scopes; tokenize then makes a Run and passes the rule stack from line to line. Two
 * longer tests also compare variants of one grammar that must give the same tokens, and the last
 * test checks the limits that end a run with an exception.
 */
#include "app/content/highlight/grammar.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace velmark::highlight {
namespace {

using nlohmann::json;

// Grammars written inline, by scope.
struct Grammars {
  // std::less<> lets the loader look up a string_view without building a string.
  std::map<std::string, std::shared_ptr<const json>, std::less<>> byScope;
  void add(const char* text) {
    auto value = std::make_shared<const json>(json::parse(text));
    byScope[(*value)["scopeName"].get<std::string>()] = value;
  }
  // The loader keeps a pointer to this object, so the Grammars must outlive each use of it. A
  // scope that was not added gives null, which the include test relies on for source.missing.
  GrammarLoader loader() {
    return [this](std::string_view scope) -> std::shared_ptr<const json> {
      const auto it = byScope.find(scope);
      return it == byScope.end() ? nullptr : it->second;
    };
  }
};

std::string scopesOf(const ScopeNode* node) {
  std::vector<std::string> parts;
  // Climbs from the innermost scope and puts each one in front, so the outermost comes first. The
  // root has no parent and ends the loop: a token directly under it gives an empty string, shown
  // as "-" in the rows.
  for (; node != nullptr && node->parent != nullptr; node = node->parent) {
    parts.insert(parts.begin(), node->scope);
  }
  std::string out;
  for (const std::string& p : parts) {
    out += (out.empty() ? "" : " ") + p;
  }
  return out;
}

// Room for sanitizer builds on a busy machine; the budget has a test of its own.
TokenizeLimits roomy() {
  TokenizeLimits limits;
  limits.budget = std::chrono::seconds(20);
  return limits;
}

// Each line's tokens as "text=scopes" (scopes below the root, "-" for none).
std::vector<std::vector<std::string>> tokenize(Grammar& grammar,
                                               const std::vector<std::u16string>& lines,
                                               TokenizeLimits limits = roomy()) {
  Grammar::Run run(grammar, limits);
  RuleStack stack = grammar.initialStack();
  std::vector<std::vector<std::string>> out;
  bool first = true;
  for (const std::u16string& line : lines) {
    LineTokens tokens;
    // The returned stack holds the rules still open at the end of the line. Handing it to the next
    // line is what lets a heredoc or a quote run over several lines.
    stack = run.tokenizeLine(line, first, stack, tokens);
    first = false;
    std::vector<std::string> row;
    int at = 0;
    for (const Token& t : tokens) {
      // Each token must start where the one before ended. With the check after the loop that the
      // last end is the line's size, this rules out gaps, overlaps and a missing tail.
      EXPECT_EQ(t.start, at) << "tokens cover the line without gaps";
      at = t.end;
      const std::string scopes = scopesOf(t.scopes);
      std::string text;
      for (int i = t.start; i < t.end; ++i) {
        // Narrowing a UTF-16 unit to char loses nothing as long as the test lines are ASCII.
        text.push_back(static_cast<char>(line[static_cast<std::size_t>(i)]));
      }
      row.push_back(text + "=" + (scopes.empty() ? "-" : scopes));
    }
    EXPECT_EQ(at, static_cast<int>(line.size()));
    out.push_back(row);
  }
  return out;
}

using Rows = std::vector<std::vector<std::string>>;

// The tokens of the lines under a grammar of scope source.t given as text.
Rows tokensOf(const std::string& grammarText, const std::vector<std::u16string>& lines) {
  Grammars g;
  g.add(grammarText.c_str());
  Grammar grammar("source.t", g.loader());
  return tokenize(grammar, lines);
}

// Group 1 of the begin match is EOF, so the end pattern becomes ^EOF$ and the capture's name
// becomes keyword.tag.EOF. "EOF here" fails at the $ and stays in the string; the bare EOF closes
// it, and y is outside again.
TEST(GrammarEngine, BackReferencedEndFindsItsOwnDelimiter) {
  Grammars g;
  g.add(R"J({"scopeName": "source.t", "patterns": [
    {"begin": "<<(\\w+)", "end": "^\\1$", "name": "string.heredoc",
     "beginCaptures": {"1": {"name": "keyword.tag.$1"}}}]})J");
  Grammar grammar("source.t", g.loader());
  EXPECT_EQ(tokenize(grammar, {u"x <<EOF", u"EOF here", u"EOF", u"y"}),
            (Rows{{"x =-", "<<=string.heredoc", "EOF=string.heredoc keyword.tag.EOF"},
                  {"EOF here=string.heredoc"},
                  {"EOF=string.heredoc"},
                  {"y=-"}}));
}

// The begin match on the first line takes no whileCaptures, so its ">" joins " a " in one token.
// On the second line the while pattern matches and its ">" is named punctuation.quote. The third
// line fails it, so the rule is closed before the line is read and *e* is not italic.
TEST(GrammarEngine, BeginWhileContinuesWhileEachLineMatches) {
  Grammars g;
  g.add(R"J({"scopeName": "source.t", "patterns": [
    {"begin": "^>", "while": "^>", "name": "markup.quote",
     "whileCaptures": {"0": {"name": "punctuation.quote"}},
     "patterns": [{"match": "\\*\\w+\\*", "name": "markup.italic"}]}]})J");
  Grammar grammar("source.t", g.loader());
  EXPECT_EQ(tokenize(grammar, {u"> a *b*", u">c", u"d *e*"}),
            (Rows{{"> a =markup.quote", "*b*=markup.quote markup.italic"},
                  {">=markup.quote punctuation.quote", "c=markup.quote"},
                  {"d *e*=-"}}));
}

// After the first @, \G holds at 1: the end pattern (?!\G) is refused there and foo matches. At 4
// it no longer holds, so the end matches empty. After the second @, at 9, a space follows: no
// inner pattern matches and the end closes at 11, giving "@ ". Neither baz at 11 nor qux at the
// start of the next line becomes start.only, so those places do not count as \G for the outer
// rule.
TEST(GrammarEngine, AnchorMatchesOnlyWhereTheLastMatchEnded) {
  Grammars g;
  g.add(R"J({"scopeName": "source.t", "patterns": [
    {"begin": "@", "end": "(?!\\G)", "name": "meta.at",
     "patterns": [{"match": "\\G\\w+", "name": "entity.name"}]},
    {"match": "\\G\\w+", "name": "start.only"}]})J");
  Grammar grammar("source.t", g.loader());
  EXPECT_EQ(tokenize(grammar, {u"@foo bar @ baz", u"qux"}),
            (Rows{{"@=meta.at", "foo=meta.at entity.name", " bar =-", "@ =meta.at", "baz=-"},
                  {"qux=-"}}));
}

// Capture 1 is a.b and capture 2, the a inside it, nests under it as entity.a. Capture 4 is x12,
// which is tokenized by its own patterns: only 12 is a number, and x joins the "=" before it
// because both have meta.assign alone.
TEST(GrammarEngine, CapturesTakeNamesAndTheirOwnPatterns) {
  Grammars g;
  g.add(R"J({"scopeName": "source.t", "patterns": [
    {"match": "((\\w+)\\.(\\w+))=(\\w+)", "name": "meta.assign",
     "captures": {
       "1": {"name": "variable.path"},
       "2": {"name": "entity.$2"},
       "4": {"patterns": [{"match": "\\d+", "name": "constant.numeric"}]}}}]})J");
  Grammar grammar("source.t", g.loader());
  EXPECT_EQ(tokenize(grammar, {u"a.b=x12"}),
            (Rows{{"a=meta.assign variable.path entity.a", ".b=meta.assign variable.path",
                   "=x=meta.assign", "12=meta.assign constant.numeric"}}));
}

// contentName covers what lies between the delimiters: ab gets inner, both quotes do not.
TEST(GrammarEngine, NamesWithSeveralScopesAndContentNames) {
  Grammars g;
  g.add(R"J({"scopeName": "source.t", "patterns": [
    {"begin": "\"", "end": "\"", "name": "string.quoted punctuation.x", "contentName": "inner"}]})J");
  Grammar grammar("source.t", g.loader());
  EXPECT_EQ(tokenize(grammar, {u"\"ab\""}),
            (Rows{{"\"=string.quoted punctuation.x", "ab=string.quoted punctuation.x inner",
                   "\"=string.quoted punctuation.x"}}));
}

// Inside "<", the digit comes from source.other's own repository and w from the repository of
// source.t. Inside "[", $base means the outermost grammar, source.t, so "(" opens a group; were it
// source.other, "(" would stay plain. That group waits for ")", so "]" and ">" are ordinary text
// in it. The include of source.missing finds no grammar and adds nothing.
TEST(GrammarEngine, IncludesOfRepositorySelfBaseAndOtherGrammars) {
  Grammars g;
  g.add(R"J({"scopeName": "source.t", "patterns": [
      {"begin": "\\(", "end": "\\)", "name": "group", "patterns": [{"include": "$self"}]},
      {"begin": "<", "end": ">", "name": "embedded", "patterns": [{"include": "source.other"}]},
      {"include": "#word"},
      {"include": "source.missing"}],
    "repository": {"word": {"match": "w", "name": "word"}}})J");
  g.add(R"J({"scopeName": "source.other", "patterns": [
      {"include": "#digit"},
      {"begin": "\\[", "end": "\\]", "name": "base", "patterns": [{"include": "$base"}]},
      {"include": "source.t#word"}],
    "repository": {"digit": {"match": "\\d", "name": "digit"}}})J");
  Grammar grammar("source.t", g.loader());
  EXPECT_EQ(tokenize(grammar, {u"(w(w))", u"<1w[(]>"}),
            (Rows{{"(=group", "w=group word", "(=group group", "w=group group word",
                   ")=group group", ")=group"},
                  {"<=embedded", "1=embedded digit", "w=embedded word", "[=embedded base",
                   "(]>=embedded base group"}}));
}

// At the place after "a<" both ">>" and the end ">" match. With applyEndPatternLast the inner one
// wins and takes two characters, leaving the third ">" to close. After "b<" the end wins the same
// tie, so one ">" closes the rule and the last falls outside.
TEST(GrammarEngine, EndPatternLastLetsInnerPatternsWinTies) {
  Grammars g;
  g.add(R"J({"scopeName": "source.t", "patterns": [
    {"begin": "a<", "end": ">", "name": "first", "applyEndPatternLast": 1,
     "patterns": [{"match": ">>", "name": "shift"}]},
    {"begin": "b<", "end": ">", "name": "second",
     "patterns": [{"match": ">>", "name": "shift"}]}]})J");
  Grammar grammar("source.t", g.loader());
  EXPECT_EQ(tokenize(grammar, {u"a<>>>", u"b<>>"}),
            (Rows{{"a<=first", ">>=first shift", ">=first"}, {"b<>=second", ">=-"}}));
}

// At a, "look" matches without taking a character, and at b the block can both begin and end
// empty. A tokenizer that stayed in place would never finish; this one must step on, leaving aabb
// plain. The unclosed "(" is refused by the engine, while the rule after it still matches c.
TEST(GrammarEngine, EmptyMatchesMoveOnAndRejectedPatternsDisableOnlyTheirRule) {
  Grammars g;
  g.add(R"J({"scopeName": "source.t", "patterns": [
    {"match": "(?=a)", "name": "look"},
    {"begin": "(?=b)", "end": "(?=b)|(?=c)", "name": "empty.block",
     "patterns": [{"include": "$self"}]},
    {"match": "(", "name": "broken"},
    {"match": "c", "name": "cee"}]})J");
  Grammar grammar("source.t", g.loader());
  EXPECT_EQ(tokenize(grammar, {u"aabbc"}), (Rows{{"aabb=-", "c=cee"}}));
  EXPECT_EQ(grammar.rejectedPatterns().size(), 1u);
}

// Patterns that all have start filters are searched place by place, each compiled when first
// tried there: one the engine rejects matches nowhere and the others match on.
TEST(GrammarEngine, RejectedPatternsOfRulesSearchedPlaceByPlaceMatchNowhere) {
  Grammars g;
  g.add(R"J({"scopeName": "source.t", "patterns": [
    {"match": "b\\p{Nonesuch}", "name": "broken"},
    {"match": "b", "name": "bee"},
    {"match": "c", "name": "cee"}]})J");
  Grammar grammar("source.t", g.loader());
  EXPECT_EQ(tokenize(grammar, {u"abcb", u"bb"}),
            (Rows{{"a=-", "b=bee", "c=cee", "b=bee"}, {"bb=bee"}}));
  // b stands at four places on the two lines, yet the refused pattern is listed once.
  EXPECT_EQ(grammar.rejectedPatterns().size(), 1u);
}

// A rule with a long pattern has its patterns searched as one set: the tokens are those of
// searching them one by one (earliest match, ties by order, \A, \G, back-referenced ends,
// end patterns first and last, empty matches, lines holding different required texts).
TEST(GrammarEngine, RulesWithLongPatternsGiveTheSameTokens) {
  const auto grammarText = [](bool longPattern) {
    // The same pattern either way: a comment makes it long.
    const std::string heavy = R"({"match": "\\bheavy\\b)" +
                              (longPattern ? "(?#" + std::string(700, 'c') + ")" : "") +
                              R"(", "name": "heavy"})";
    std::string text = R"J({"scopeName": "source.t", "patterns": [
      HEAVY,
      {"match": "\\Afirst", "name": "first.line"},
      {"match": "\\G\\w+", "name": "start"},
      {"match": "ab", "name": "ab"},
      {"match": "a\\w", "name": "a.word"},
      {"begin": "<(\\w)", "end": "\\1>", "name": "tag",
       "patterns": [HEAVY, {"match": "\\G-", "name": "dash"}, {"include": "$self"}]},
      {"begin": "\\[", "end": "\\]", "name": "list", "applyEndPatternLast": 1,
       "patterns": [HEAVY, {"match": "\\]\\]", "name": "double"}]},
      {"begin": "\\{", "end": "\\}", "name": "block",
       "patterns": [HEAVY, {"match": "\\}\\}", "name": "double"}]},
      {"match": "(?=z)", "name": "empty"},
      {"match": "p0\\d", "name": "p0"}, {"match": "p1\\d", "name": "p1"},
      {"match": "p2\\d", "name": "p2"}, {"match": "p3\\d", "name": "p3"},
      {"match": "p4\\d", "name": "p4"}]})J";
    // Each search starts again at the front. It ends because the replacement holds only the
    // lower-case "heavy", so each turn leaves one placeholder fewer. The 5 is the length of
    // "HEAVY".
    for (std::size_t at = text.find("HEAVY"); at != std::string::npos; at = text.find("HEAVY")) {
      text.replace(at, 5, heavy);
    }
    return text;
  };
  std::vector<std::u16string> lines = {u"first heavy ab aq zz",   u"<x-heavy <y-ab y> x> first",
                                       u"[a]] heavy ] {a}} ab }", u"<q",
                                       u"-heavy q> zz heavy",     u"heavyheavy aab"};
  // Every mix of the texts the p patterns need, for more sets than a rule keeps.
  for (int mix = 0; mix < 32; ++mix) {
    std::u16string line = u"ab ";
    for (int k = 0; k < 5; ++k) {
      // Each of the five low bits of mix adds one text: mix 5, bits 0 and 2, gives "ab p07 heavy
      // p27 heavy ", and mix 0 leaves "ab " alone.
      if ((mix & (1 << k)) != 0) {
        line += u"p" + std::u16string(1, static_cast<char16_t>(u'0' + k)) + u"7 heavy ";
      }
    }
    lines.push_back(line);
  }
  Grammars light;
  light.add(grammarText(false).c_str());
  Grammars heavy;
  heavy.add(grammarText(true).c_str());
  Grammar one("source.t", light.loader());
  Grammar set("source.t", heavy.loader());
  // The rows of the short grammar are the yardstick for the long one. The literal rows below then
  // pin the yardstick itself, so both going wrong alike is noticed too.
  const Rows expected = tokenize(one, lines);
  EXPECT_EQ(tokenize(set, lines), expected);
  // \Afirst and \G\w+ both match at 0, and the earlier rule wins. ab beats a\w in the same way,
  // while aq is left to a\w. The empty match before each z names nothing.
  EXPECT_EQ(expected[0], (std::vector<std::string>{"first=first.line", " =-", "heavy=heavy", " =-",
                                                   "ab=ab", " =-", "aq=a.word", " zz=-"}));
  // Each tag ends at its own letter: y> closes the inner one and x> the outer. The dashes stand
  // right after a begin match, where \G holds. The last "first" is plain, since \A does not hold
  // there.
  EXPECT_EQ(expected[1],
            (std::vector<std::string>{"<x=tag", "-=tag dash", "heavy=tag heavy", " =tag",
                                      "<y=tag tag", "-=tag tag dash", "ab=tag tag ab",
                                      " y>=tag tag", " x>=tag", " first=-"}));
  // The list tries its end last, so "]]" is taken as double and a later "]" closes it. The block
  // tries its end first, so the first "}" closes it and the second is plain.
  EXPECT_EQ(expected[2],
            (std::vector<std::string>{"[a=list", "]]=list double", " =list", "heavy=list heavy",
                                      " ]=list", " =-", "{a}=block", "} =-", "ab=ab", " }=-"}));
  // "<q" on the line before left the tag open, so the dash is in the tag without being named dash.
  EXPECT_EQ(expected[4][0], "-=tag") << "no \\G at the start of a later line";
}

// A rule whose patterns all have start filters is searched place by place, each pattern's
// texts looked for once it is tried there: the tokens are those of searching the patterns one
// by one (a pattern with no filter makes a rule searched so), on lines with and without the
// texts, before and after the places, and inside captures. A long pattern also skips the
// places past the last of the texts it needs after its start, for the rest of the line.
TEST(GrammarEngine, PatternsTriedPlaceByPlaceGiveTheSameTokens) {
  const auto grammarText = [](bool unfiltered, bool longPattern = false) {
    // Matches nothing here; its first two characters may be almost any.
    const std::string none =
        unfiltered ? R"({"match": "[^#][^#]\\x7f", "name": "none"},)" : std::string();
    // The same pattern either way: a look-ahead that always holds makes it long.
    const std::string lhs = R"({"match": "\\bv\\w*(?=.*=))" +
                            (longPattern ? "(?!" + std::string(400, 'Q') + ")" : "") +
                            R"(", "name": "lhs"},)";
    // The pattern without a filter goes into the top list, the capture's list and the string's
    // list alike, because the way of searching is chosen for each rule by its own patterns.
    return R"J({"scopeName": "source.t", "patterns": [)J" + none + lhs + R"J(
      {"match": "\\bret\\w*(?=[^;]*;)", "name": "stmt"},
      {"match": "\\b(let)\\s+(\\w+)(?=.*=)", "captures": {"1": {"name": "kw"},
        "2": {"name": "var", "patterns": [)J" +
           none + R"J({"match": "x(?=.*y)", "name": "xy"}]}}},
      {"match": "\\bend\\b", "name": "end"},
      {"match": "qa|zb|kc[kx]|z\\d", "name": "pair"},
      {"match": "\\w+(?=\\()", "name": "call"},
      {"begin": "\"", "end": "\"", "name": "str", "patterns": [)J" +
           none + R"J(
        {"match": "\\\\.", "name": "esc"}, {"match": "%(?=[^\"]*;)", "name": "pct"}]}]})J";
  };
  // Lines come with and without the text a look-ahead needs: "return a; let x = 1" has the ";"
  // that stmt asks for, "return a" does not.
  const std::vector<std::u16string> lines = {u"return a; let x = 1",
                                             u"return a",
                                             u"let xxy = f(x)",
                                             u"let xxy",
                                             u"f (a) g(b end",
                                             u";return;",
                                             u"\"a\\n%d\" ret;",
                                             u"\"%;\" ret",
                                             u"end let x = ret(1); y",
                                             u"retx retx; \"% \";",
                                             u"",
                                             u"(let y=x)",
                                             u"v1 = v2 v3 = v4 ret; v5",
                                             u"let v = v6 \"v=\" vv",
                                             u"v7 \"v8 = %;\" v9 = f(v10) v11",
                                             u"v=1 vq=2 v3",
                                             u"\"a\" \"\\n\" \"b\" %;",
                                             u"qb za zz kcq qa zb kckx z7"};
  // The grammar with the unfiltered pattern and the short lhs is the yardstick; the other three
  // mixes of the two switches must give its rows.
  const Rows expected = tokensOf(grammarText(true), lines);
  EXPECT_EQ(tokensOf(grammarText(false), lines), expected);
  EXPECT_EQ(tokensOf(grammarText(false, true), lines), expected);
  EXPECT_EQ(tokensOf(grammarText(true, true), lines), expected);
  EXPECT_EQ(expected[0], (std::vector<std::string>{"return=stmt", " a; =-", "let=kw", " =-",
                                                   "x=var", " = 1=-"}));
  // Within the capture xxy both x have a y after them, so xx is named xy and y keeps var alone.
  EXPECT_EQ(expected[2], (std::vector<std::string>{"let=kw", " =-", "xx=var xy", "y=var", " = =-",
                                                   "f=call", "(x)=-"}));
  // The quote after %d stands between the "%" and the ";", and [^"]* cannot cross it, so there is
  // no pct here.
  EXPECT_EQ(expected[6], (std::vector<std::string>{"\"a=str", "\\n=str esc", "%d\"=str", " =-",
                                                   "ret=stmt", ";=-"}));
  // The only ";" lies before ret, so ret stays plain.
  EXPECT_EQ(expected[7], (std::vector<std::string>{"\"=str", "%=str pct", ";\"=str", " ret=-"}));
  // v1, v2 and v3 have a "=" somewhere after them. v4 and v5 come after the last one and stay
  // plain.
  EXPECT_EQ(expected[12], (std::vector<std::string>{"v1=lhs", " = =-", "v2=lhs", " =-", "v3=lhs",
                                                    " = v4 =-", "ret=stmt", "; v5=-"}));
  // v8 also has a "=" after it but lies in the string, whose own patterns do not include lhs.
  EXPECT_EQ(expected[14],
            (std::vector<std::string>{"v7=lhs", " =-", "\"v8 = =str", "%=str pct", ";\"=str", " =-",
                                      "v9=lhs", " = =-", "f=call", "(v10) v11=-"}));
  EXPECT_EQ(expected[15], (std::vector<std::string>{"v=lhs", "=1 =-", "vq=lhs", "=2 v3=-"}));
  // A string that ends before its patterns match anywhere, then one whose pattern matches.
  EXPECT_EQ(expected[16], (std::vector<std::string>{"\"a\"=str", " =-", "\"=str", "\\n=str esc",
                                                    "\"=str", " =-", "\"b\"=str", " %;=-"}));
  // Each first character with the characters that may follow it.
  EXPECT_EQ(expected[17], (std::vector<std::string>{"qb za zz kcq =-", "qa=pair", " =-", "zb=pair",
                                                    " =-", "kck=pair", "x =-", "z7=pair"}));
}

TEST(GrammarEngine, GuardsStopTheRun) {
  Grammars g;
  g.add(R"J({"scopeName": "source.t", "patterns": [
    {"match": "(\\w+\\s?)+$", "name": "slow"}, {"match": "\\w", "name": "w"}]})J");
  Grammar grammar("source.t", g.loader());
  TokenizeLimits small = roomy();
  small.retryLimit = 1000;
  // The run of 40 letters can be split in very many ways, and the "!" makes each fail at the $.
  // The matcher therefore goes past 1000 retries and throws instead of reporting no match.
  EXPECT_THROW(tokenize(grammar, {std::u16string(40, u'a') + u"!"}, small), MatchLimitError);

  TokenizeLimits shortLines = roomy();
  shortLines.maxLineLength = 8;
  // Nine units are over the limit of 8, while exactly 8 pass. The grammar can be used again after
  // a throw because tokenize makes a new Run and begins with the initial stack.
  EXPECT_THROW(tokenize(grammar, {u"123456789"}, shortLines), HighlightAborted);
  EXPECT_NO_THROW(tokenize(grammar, {u"12345678"}, shortLines));

  TokenizeLimits budget;
  budget.budget = std::chrono::microseconds(1000);
  std::chrono::microseconds now{0};
  // Time moves only when the clock is read, 400 microseconds a reading. Three readings after the
  // first make 1200, over the budget of 1000, without any real waiting.
  budget.clock = [&now] { return now += std::chrono::microseconds(400); };
  EXPECT_THROW(tokenize(grammar, {u"x", u"y", u"z", u"w"}, budget), HighlightAborted);
}

}  // namespace
}  // namespace velmark::highlight
