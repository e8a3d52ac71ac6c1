/*
 * Lets a document define commands whose arguments are described by a specification made of
 * letters. A definer reads name, specification and body, parseArgumentSpec turns the specification
 * into items, and documentCommandMacro stores them with the body. When the new command runs,
 * readSpecArguments walks the items and yields one token list for each numbered argument, which
 * substituteArguments puts into the body. An absent argument becomes its default or a marker, and
 * the value tests registered at the end recognise markers by their text. Reading advances the
 * shared expander, so reads must follow the order of the arguments.
 */
#include "math/front/tex_document_commands.h"

#include <string_view>

#include "math/front/tex_definitions.h"
#include "math/front/tex_document_primitives.h"
#include "math/front/user_environments.h"

namespace karvex {

namespace {

std::optional<TexToken> firstTokenOf(const std::vector<TokenList>& items, std::size_t i) {
  if (i < items.size() && !items[i].empty())
    return items[i].front();
  return std::nullopt;
}

TokenList itemOrEmpty(const std::vector<TokenList>& items, std::size_t i) {
  return i < items.size() ? items[i] : TokenList{};
}

void reportSpec(MacroExpander& expander, const std::u16string& message, SourceSpan span) {
  expander.reportDiagnostic(MathDiagnostic{u"invalidArgumentSpec", message, span, Severity::error});
}

TexToken booleanToken(bool value, SourceSpan span) {
  return makeToken(TokenKind::controlWord, value ? u"\\BooleanTrue" : u"\\BooleanFalse", span);
}

// The tokens between the delimiters of an "r", "R", "d" or "D" argument.
TokenList readDelimited(MacroExpander& expander, const TexToken& open, const TexToken& close) {
  TokenList collected;
  // Delimiters count only at brace depth 0, so {)} does not close a parenthesised argument.
  int braces = 0;
  int nesting = 0;
  // With two different delimiters inner pairs nest: after the opening (, the input a(b)c) gives
  // a(b)c. With equal ones, as in |a|, the next occurrence closes.
  const bool distinct = open.text != close.text;
  while (true) {
    if (expander.peekRawToken().isEof()) {
      expander.takeRawToken();
      return collected;
    }
    TexToken t = expander.takeRawToken();
    if (t.isChar(u"{")) {
      ++braces;
    } else if (t.isChar(u"}")) {
      --braces;
    } else if (braces == 0) {
      if (distinct && t.text == open.text) {
        ++nesting;
      } else if (t.text == close.text) {
        if (nesting == 0)
          return collected;
        --nesting;
      }
    }
    collected.push_back(std::move(t));
  }
}

// Rebuilds the argument as text, then cuts that text into single character tokens, so that a
// control word comes out as its separate characters. The first token after the spaces sets the
// delimiter: a brace pairs with its closing brace and may nest, while another character is closed
// by its own repetition.
TokenList readVerbatim(MacroExpander& expander, const TexToken& command) {
  expander.skipRawSpaces();
  const TexToken open = expander.takeRawToken();
  if (open.isEof())
    return {};
  const bool braced = open.isChar(u"{");
  const std::u16string close = braced ? u"}" : open.text;
  std::u16string text;
  int depth = 0;
  while (true) {
    if (expander.peekRawToken().isEof()) {
      expander.takeRawToken();
      break;
    }
    const TexToken t = expander.takeRawToken();
    if (t.kind != TokenKind::controlWord && t.text == close) {
      if (depth == 0)
        break;
      --depth;
    } else if (braced && t.isChar(u"{")) {
      ++depth;
    }
    if (t.kind == TokenKind::space) {
      text += u' ';
    } else {
      text += t.text;
      // The space keeps a control word apart from the letters after it, so \alpha followed by x
      // does not read as \alphax.
      if (t.kind == TokenKind::controlWord)
        text += u' ';
    }
  }
  TokenList out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i++;
    // A surrogate pair is one character and stays in one token.
    if (i < text.size() && (text[start] & 0xFC00) == 0xD800 && (text[i] & 0xFC00) == 0xDC00)
      ++i;
    if (text[start] == u' ') {
      out.push_back(makeToken(TokenKind::space, u" ", command.span));
      continue;
    }
    TexToken t = makeToken(TokenKind::character, text.substr(start, i - start), command.span);
    t.noExpand = true;
    out.push_back(std::move(t));
  }
  return out;
}

// Reads the tested argument and then each branch the suffix names, T before F. Both branches are
// taken from the input whichever is chosen, and a branch the suffix lacks is empty. With negate
// set the result flips: \IfValueTF on the no-value marker computes true != true and picks the F
// branch.
TokenList runValueTest(MacroExpander& expander, bool (*test)(const TokenList&), bool negate,
                       std::u16string_view suffix) {
  const TokenGroup tested = expander.readMacroArgument();
  TokenList whenTrue;
  TokenList whenFalse;
  if (suffix.find(u'T') != std::u16string_view::npos)
    whenTrue = expander.readMacroArgument().tokens;
  if (suffix.find(u'F') != std::u16string_view::npos)
    whenFalse = expander.readMacroArgument().tokens;
  return test(tested.tokens) != negate ? whenTrue : whenFalse;
}

}  // namespace

// Breaks a token list into items the way undelimited arguments are read: a bare token is one item,
// a brace group is one item without its outer braces. O{x}m gives O, x and m. Spaces between items
// vanish, those inside a group stay.
std::vector<TokenList> splitSpecItems(const TokenList& tokens) {
  std::vector<TokenList> items;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const TexToken& t = tokens[i];
    if (t.kind == TokenKind::space)
      continue;
    if (!t.isChar(u"{")) {
      items.push_back({t});
      continue;
    }
    int depth = 1;
    TokenList item;
    std::size_t j = i + 1;
    for (; j < tokens.size(); ++j) {
      if (tokens[j].isChar(u"{"))
        ++depth;
      // Runs before the push, so the brace that brings depth to 0 is left out while inner braces
      // stay: {a{b}c} gives a{b}c.
      if (tokens[j].isChar(u"}") && --depth == 0)
        break;
      item.push_back(tokens[j]);
    }
    items.push_back(std::move(item));
    // Lands on the closing brace, which the loop increment then skips; for a group that never
    // closes j is the list size and the loop ends.
    i = j;
  }
  return items;
}

// Walks the items with a cursor, because a letter may also claim the items after it: O takes one
// default, D two delimiters and a default. An unusable specification is reported and gives no
// result.
std::optional<ArgumentSpec> parseArgumentSpec(MacroExpander& expander, const TokenList& tokens,
                                              SourceSpan span) {
  const std::vector<TokenList> items = splitSpecItems(tokens);
  ArgumentSpec spec;
  std::size_t i = 0;
  while (i < items.size()) {
    if (items[i].size() != 1) {
      reportSpec(expander, u"Invalid argument specification", span);
      return std::nullopt;
    }
    const std::u16string x = items[i].front().text;
    ArgumentSpecItem item;
    item.letter = x;
    if (x == u"+" || x == u"!") {
      i += 1;
      continue;
    }
    // Skips the prefix together with its own argument, or alone when it is the last item.
    if (x == u">" || x == u"=") {
      i += i + 1 < items.size() ? 2 : 1;
      continue;
    }
    if (x == u"m" || x == u"o" || x == u"s" || x == u"v" || x == u"l" || x == u"b") {
      i += 1;
    } else if (x == u"O") {
      item.defaults.push_back(itemOrEmpty(items, i + 1));
      i += 2;
    } else if (x == u"t") {
      item.firstToken = firstTokenOf(items, i + 1);
      i += 2;
    } else if (x == u"r" || x == u"d" || x == u"R" || x == u"D") {
      item.firstToken = firstTokenOf(items, i + 1);
      item.secondToken = firstTokenOf(items, i + 2);
      if (x == u"R" || x == u"D") {
        item.defaults.push_back(itemOrEmpty(items, i + 3));
        i += 4;
      } else {
        i += 3;
      }
    } else if (x == u"e" || x == u"E") {
      TokenList embellishments;
      for (const TexToken& t : itemOrEmpty(items, i + 1)) {
        if (t.kind != TokenKind::space)
          embellishments.push_back(t);
      }
      // The key is the index this item will get, so this has to come before the push_back at the
      // end of the loop.
      spec.embellishments[spec.items.size()] = std::move(embellishments);
      if (x == u"E") {
        item.defaults = splitSpecItems(itemOrEmpty(items, i + 2));
        i += 3;
      } else {
        i += 2;
      }
    } else {
      reportSpec(expander, u"Unknown argument type '" + x + u"'", span);
      return std::nullopt;
    }
    spec.items.push_back(std::move(item));
  }
  // TeX numbers parameters #1 to #9 only, and each embellishment uses up a number: m e{^_} already
  // counts three.
  if (countSpecArguments(spec) >= 10) {
    reportSpec(expander, u"More than 9 arguments", span);
    return std::nullopt;
  }
  return spec;
}

// Must agree with the number of lists readSpecArguments returns: one per item, but one per mark
// for e and E.
int countSpecArguments(const ArgumentSpec& spec) {
  int n = 0;
  for (std::size_t i = 0; i < spec.items.size(); ++i) {
    const std::u16string& letter = spec.items[i].letter;
    if (letter == u"e" || letter == u"E") {
      const auto it = spec.embellishments.find(i);
      n += it == spec.embellishments.end() ? 0 : static_cast<int>(it->second.size());
    } else {
      ++n;
    }
  }
  return n;
}

// isNoValue looks for exactly this text, so the two must change together.
TokenList noValueTokens(SourceSpan span) {
  return tokenizeAt(u"-NoValue-", span);
}

// Pushes something for each item, present or not, since the position in the result is the
// parameter number. The specification must come from parseArgumentSpec, which gives O, R and D a
// default even when none was written; the calls to front() depend on it.
std::vector<TokenList> readSpecArguments(MacroExpander& expander, const ArgumentSpec& spec,
                                         const TexToken& c) {
  std::vector<TokenList> args;
  for (std::size_t index = 0; index < spec.items.size(); ++index) {
    const ArgumentSpecItem& item = spec.items[index];
    const std::u16string& x = item.letter;
    if (x == u"m" || x == u"l") {
      args.push_back(expander.readMacroArgument().tokens);
    } else if (x == u"b") {
      args.emplace_back();
    } else if (x == u"o" || x == u"O") {
      if (auto optional = expander.readOptionalTokenArgument()) {
        args.push_back(std::move(optional->tokens));
      } else {
        args.push_back(x == u"o" ? noValueTokens(c.span) : item.defaults.front());
      }
    } else if (x == u"s" || x == u"t") {
      expander.skipRawSpaces();
      const TexToken& next = expander.peekRawToken();
      const std::u16string test =
          x == u"s" ? u"*" : (item.firstToken ? item.firstToken->text : u"");
      // A t item without a test token counts as absent; an absent mark stays in the input.
      const bool present = !next.isEof() && (x == u"s" || item.firstToken) && next.text == test;
      if (present)
        expander.takeRawToken();
      args.push_back({booleanToken(present, c.span)});
    } else if (x == u"r" || x == u"R" || x == u"d" || x == u"D") {
      expander.skipRawSpaces();
      const TexToken& next = expander.peekRawToken();
      const bool found = item.firstToken && item.secondToken && !next.isEof() &&
                         next.text == item.firstToken->text;
      if (!found) {
        // r and R are required and report their absence, d and D are optional and stay silent. The
        // unmatched token is left for the next item.
        if (x == u"r" || x == u"R") {
          const std::u16string open = item.firstToken ? item.firstToken->text : u"";
          expander.reportDiagnostic(MathDiagnostic{
              u"missingArgument",
              u"Failed to find required argument starting with '" + open + u"' for " + c.text,
              c.span, Severity::error});
        }
        args.push_back(x == u"R" || x == u"D" ? item.defaults.front() : noValueTokens(c.span));
        continue;
      }
      expander.takeRawToken();
      args.push_back(readDelimited(expander, *item.firstToken, *item.secondToken));
    } else if (x == u"e" || x == u"E") {
      const auto it = spec.embellishments.find(index);
      const TokenList none;
      const TokenList& marks = it == spec.embellishments.end() ? none : it->second;
      // The marks may come in whatever order, but results follow the specification: with e{^_} the
      // input _2^3 yields 3, then 2.
      std::vector<std::optional<TokenList>> slots(marks.size());
      while (true) {
        expander.skipRawSpaces();
        const TexToken& next = expander.peekRawToken();
        if (next.isEof())
          break;
        std::size_t k = 0;
        while (k < marks.size() && marks[k].text != next.text)
          ++k;
        // An unknown token or a second use of a mark ends the search and stays in the input.
        if (k == marks.size() || slots[k])
          break;
        expander.takeRawToken();
        slots[k] = expander.readMacroArgument().tokens;
      }
      for (std::size_t k = 0; k < marks.size(); ++k) {
        // An empty value counts as absent, and E may list fewer defaults than marks.
        if (slots[k] && !slots[k]->empty()) {
          args.push_back(*slots[k]);
        } else if (x == u"E" && k < item.defaults.size()) {
          args.push_back(item.defaults[k]);
        } else {
          args.push_back(noValueTokens(c.span));
        }
      }
    } else if (x == u"v") {
      args.push_back(readVerbatim(expander, c));
    }
  }
  return args;
}

// The closure owns the specification and the body, so the macro does not depend on the tokens it
// was defined from. Arguments are read anew at each use.
MacroPtr documentCommandMacro(ArgumentSpec spec, TokenList body) {
  return std::make_shared<PrimitiveMacro>([spec = std::move(spec), body = std::move(body)](
                                              MacroExpander& expander, const TexToken& token) {
    const std::vector<TokenList> args = readSpecArguments(expander, spec, token);
    return substituteArguments(body, args, token.span, std::nullopt);
  });
}

// Only ifMissing on an existing name refuses. The two mismatches warn and still return true, so
// the definition goes ahead.
bool checkRedefinition(MacroExpander& expander, const TexToken& c, const std::u16string& name,
                       bool exists, DefineMode mode, const std::u16string& kind) {
  if (mode == DefineMode::mustBeNew && exists) {
    expander.reportDiagnostic(
        MathDiagnostic{u"redefinition", c.text + u": " + kind + u" " + name + u" already defined",
                       c.span, Severity::warning});
  } else if (mode == DefineMode::mustExist && !exists) {
    expander.reportDiagnostic(
        MathDiagnostic{u"redefinition", c.text + u": " + kind + u" " + name + u" is not defined",
                       c.span, Severity::warning});
  } else if (mode == DefineMode::ifMissing && exists) {
    return false;
  }
  return true;
}

// Compares the joined text without spaces, so it does not matter how the marker was split into
// tokens.
bool isNoValue(const TokenList& tokens) {
  std::u16string joined;
  for (const TexToken& t : tokens) {
    if (t.kind != TokenKind::space)
      joined += t.text;
  }
  return joined == u"-NoValue-";
}

bool isBooleanTrue(const TokenList& tokens) {
  for (const TexToken& t : tokens) {
    if (t.kind == TokenKind::space)
      continue;
    return t.isControlSequence() && t.text == u"\\BooleanTrue";
  }
  return false;
}

std::u16string readNameArgument(MacroExpander& expander) {
  return trimmedTokenText(expander.readMacroArgument().tokens);
}

// Takes the three arguments before judging any of them, so a bad name does not leave the
// specification and body in the input as stray material.
void defineDocumentCommand(MacroExpander& expander, const TexToken& c, DefineMode mode) {
  const std::optional<TexToken> name = readMacroNameArgument(expander);
  const TokenGroup specTokens = expander.readMacroArgument();
  const TokenGroup body = expander.readMacroArgument();
  if (!name) {
    if (!expander.reachedEnd()) {
      expander.reportDiagnostic(MathDiagnostic{u"invalidDefinition",
                                               c.text + u"'s first argument must be a macro name",
                                               c.span, Severity::error});
    }
    return;
  }
  if (specTokens.unterminated || body.unterminated)
    return;
  std::optional<ArgumentSpec> spec = parseArgumentSpec(expander, specTokens.tokens, c.span);
  if (!spec)
    return;
  if (checkRedefinition(expander, c, name->text, expander.isKnownCommand(name->text), mode,
                        u"command"))
    expander.store().defineMacro(name->text, documentCommandMacro(std::move(*spec), body.tokens));
}

void addDocumentCommands(MacroMap& table) {
  static constexpr std::pair<const char16_t*, DefineMode> kPrefixes[] = {
      {u"New", DefineMode::mustBeNew},
      {u"Renew", DefineMode::mustExist},
      {u"Provide", DefineMode::ifMissing},
      {u"Declare", DefineMode::always}};
  for (const auto& [prefix, mode] : kPrefixes) {
    const DefineMode m = mode;
    const auto command =
        makeCommandPrimitive([m](MacroExpander& e, const TexToken& t) -> TokenList {
          defineDocumentCommand(e, t, m);
          return {};
        });
    const std::u16string p = std::u16string(u"\\") + prefix;
    table[p + u"DocumentCommand"] = command;
    table[p + u"ExpandableDocumentCommand"] = command;
    table[p + u"DocumentEnvironment"] =
        makeCommandPrimitive([m](MacroExpander& e, const TexToken& t) -> TokenList {
          defineDocumentEnvironment(e, t, m);
          return {};
        });
  }
  static constexpr std::pair<const char16_t*, DefineMode> kClassic[] = {
      {u"\\newenvironment", DefineMode::mustBeNew},
      {u"\\renewenvironment", DefineMode::mustExist},
      {u"\\provideenvironment", DefineMode::ifMissing}};
  for (const auto& [name, mode] : kClassic) {
    const DefineMode m = mode;
    table[name] = makeCommandPrimitive([m](MacroExpander& e, const TexToken& t) -> TokenList {
      defineEnvironment(e, t, m);
      return {};
    });
  }
  struct Test {
    const char16_t* stem;
    bool (*test)(const TokenList&);
    bool negate;
  };
  // \IfValue is \IfNoValue with the result inverted; three stems with three suffixes make nine
  // commands.
  static constexpr Test kTests[] = {{u"\\IfValue", isNoValue, true},
                                    {u"\\IfNoValue", isNoValue, false},
                                    {u"\\IfBoolean", isBooleanTrue, false}};
  for (const Test& test : kTests) {
    for (const char16_t* suffix : {u"TF", u"T", u"F"}) {
      const Test t = test;
      // The suffixes are string literals, so the view the closure keeps stays valid after the
      // loop.
      const std::u16string_view s = suffix;
      table[std::u16string(test.stem) + suffix] =
          std::make_shared<PrimitiveMacro>([t, s](MacroExpander& e, const TexToken&) {
            return runValueTest(e, t.test, t.negate, s);
          });
    }
  }
  table[u"\\BooleanTrue"] = initTextMacro(u"", 0);
  table[u"\\BooleanFalse"] = initTextMacro(u"", 0);
}

}  // namespace karvex
