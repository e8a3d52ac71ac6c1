/*
 * Implements control sequences that work on raw tokens from the expander, either storing a
 * definition or producing replacement tokens. addDefinitionRoutines enters them by name in a
 * routine map; each one reads its arguments in source order and returns a token list, which is
 * empty when the effect lies in the store. Paired delimiters run in two stages: the declaration
 * stores the pieces, and a primitive macro assembles them at each use. Generated tokens take the
 * span of the source that caused them, so that positions refer to the use.
 */
#include "math/parser/definition_primitives.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "math/front/tex_definitions.h"
#include "math/front/tex_number_scanner.h"
#include "math/parser/color_parsing.h"
#include "math/parser/primitive_table.h"
#include "math/parser/symbol_table.h"

namespace karvex {

namespace {

std::u16string joinedText(const TokenList& tokens) {
  std::u16string text;
  for (const TexToken& t : tokens)
    text += t.text;
  return text;
}

// The tokens of a text, every one carrying the given span.
TokenList textTokens(std::u16string_view text, SourceSpan span) {
  TokenList tokens = tokenizeText(text);
  for (TexToken& t : tokens)
    t.span = span;
  return tokens;
}

// Takes the list by value, so the pieces kept in a PairedDelimiter retain their own spans and can
// be stamped anew at the next use.
TokenList withSpan(TokenList tokens, SourceSpan span) {
  for (TexToken& t : tokens)
    t.span = span;
  return tokens;
}

TexToken charToken(std::u16string text, SourceSpan span) {
  return makeToken(TokenKind::character, std::move(text), span);
}

void append(TokenList& out, const TokenList& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// Accepts one or two decimal digits, so the value stays within 0 to 99 and cannot overflow. "12"
// gives 12, while an empty text, "100" or "x" gives nothing; tighter limits are up to the caller.
std::optional<int> smallInteger(const std::u16string& text) {
  if (text.empty() || text.size() > 2)
    return std::nullopt;
  int value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9')
      return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  return value;
}

void reportError(MacroExpander& expander, const std::u16string& code, const std::u16string& message,
                 SourceSpan span) {
  expander.reportDiagnostic(MathDiagnostic{code, message, span, Severity::error});
}

// ---- paired delimiters ----

struct PairedDelimiter {
  std::optional<int> count;  // only for the X forms
  bool extended = false;     // X and XPP: substitute the body
  // pre and post are filled only by the XPP form and body only by the extended forms; otherwise
  // they stay empty and add no tokens.
  TokenList pre, left, right, post, body;
};

// Copies the body, putting an argument in place of # and a digit, and sizeReplacement in place of
// \delimsize. With one argument, #1 is replaced but #2 stays as two tokens. Inserted arguments are
// not scanned again, so a # or \delimsize inside them is left as it is.
TokenList substituteDelimiterBody(const PairedDelimiter& d, const std::vector<TokenList>& args,
                                  const TokenList& sizeReplacement) {
  TokenList out;
  const int n = static_cast<int>(args.size());
  for (std::size_t i = 0; i < d.body.size(); ++i) {
    const TexToken& t = d.body[i];
    if (t.isChar(u"#") && i + 1 < d.body.size()) {
      const TexToken& next = d.body[i + 1];
      if (next.kind == TokenKind::character && next.text.size() == 1 && next.text[0] >= u'1' &&
          next.text[0] <= u'9' && next.text[0] - u'0' <= n) {
        append(out, args[next.text[0] - u'1']);
        ++i;
        continue;
      }
    }
    if (t.isControlSequence() && t.text == u"\\delimsize") {
      append(out, sizeReplacement);
      continue;
    }
    out.push_back(t);
  }
  return out;
}

// Reads a star or else an optional size, then the arguments, and picks one of three layouts. With
// delimiters \lvert and \rvert declared for \abs, \abs*{x} gives \left\lvert x\right\rvert,
// \abs[\big]{x} gives \bigl\lvert{x}\bigr\rvert, and \abs{x} gives
// \mathopen{\lvert}{x}\mathclose{\rvert}. An empty pair of brackets leaves size empty and falls
// into the last layout.
TokenList runPairedDelimiter(const PairedDelimiter& d, MacroExpander& expander,
                             const TexToken& token) {
  const SourceSpan span = token.span;
  expander.skipRawSpaces();
  bool starred = false;
  if (expander.peekRawToken().isChar(u"*")) {
    expander.takeRawToken();
    starred = true;
  }
  std::u16string size;
  if (!starred) {
    if (auto optional = expander.readOptionalTokenArgument())
      size = joinedText(optional->tokens);
  }
  TokenList argument;
  if (d.extended) {
    // A missing count means no arguments, and 12 is cut to 9, because the body can name only #1 to
    // #9.
    const int n = std::clamp(d.count.value_or(0), 0, 9);
    std::vector<TokenList> args;
    for (int i = 0; i < n; ++i)
      args.push_back(expander.readMacroArgument().tokens);
    TokenList sizeReplacement;
    if (starred) {
      sizeReplacement.push_back(makeToken(TokenKind::controlWord, u"\\middle", span));
    } else if (!size.empty()) {
      sizeReplacement = textTokens(size, span);
    }
    argument = substituteDelimiterBody(d, args, sizeReplacement);
  } else {
    argument = expander.readMacroArgument().tokens;
  }
  TokenList out = withSpan(d.pre, span);
  // The argument goes in without braces here: a \middle that came from \delimsize has to stand in
  // the same group as its \left and \right.
  if (starred) {
    out.push_back(makeToken(TokenKind::controlWord, u"\\left", span));
    append(out, withSpan(d.left, span));
    append(out, argument);
    out.push_back(makeToken(TokenKind::controlWord, u"\\right", span));
    append(out, withSpan(d.right, span));
  } else if (!size.empty()) {
    // The letter is joined to the text before tokenizing, so "\big" and "l" become the single
    // control word \bigl; a separate l would be typeset.
    append(out, textTokens(size + u"l", span));
    append(out, withSpan(d.left, span));
    out.push_back(charToken(u"{", span));
    append(out, argument);
    out.push_back(charToken(u"}", span));
    append(out, textTokens(size + u"r", span));
    append(out, withSpan(d.right, span));
  } else {
    out.push_back(makeToken(TokenKind::controlWord, u"\\mathopen", span));
    out.push_back(charToken(u"{", span));
    append(out, withSpan(d.left, span));
    out.push_back(charToken(u"}", span));
    out.push_back(charToken(u"{", span));
    append(out, argument);
    out.push_back(charToken(u"}", span));
    out.push_back(makeToken(TokenKind::controlWord, u"\\mathclose", span));
    out.push_back(charToken(u"{", span));
    append(out, withSpan(d.right, span));
    out.push_back(charToken(u"}", span));
  }
  append(out, withSpan(d.post, span));
  return out;
}

// Reads pre, left, right, post and body in that order, leaving out those the form lacks.
// Everything is consumed even when the name is unusable, so the arguments do not spill into the
// output. The lambda shares ownership of the pieces, which keeps them alive as long as the macro.
TokenList declarePairedDelimiter(MacroExpander& expander, bool extended, bool prePost) {
  const std::optional<TexToken> name = readMacroNameArgument(expander);
  auto d = std::make_shared<PairedDelimiter>();
  d->extended = extended;
  if (extended) {
    if (auto optional = expander.readOptionalTokenArgument())
      d->count = smallInteger(joinedText(optional->tokens));
  }
  if (prePost)
    d->pre = expander.readMacroArgument().tokens;
  d->left = expander.readMacroArgument().tokens;
  d->right = expander.readMacroArgument().tokens;
  if (prePost)
    d->post = expander.readMacroArgument().tokens;
  if (extended)
    d->body = expander.readMacroArgument().tokens;
  if (name) {
    expander.store().defineMacro(
        name->text, std::make_shared<PrimitiveMacro>([d](MacroExpander& e, const TexToken& t) {
          return runPairedDelimiter(*d, e, t);
        }));
  }
  return {};
}

// ---- \char ----

int digitValue(const TexToken& t, int radix) {
  if (t.kind != TokenKind::character || t.text.size() != 1)
    return -1;
  const char16_t c = t.text[0];
  int v = -1;
  if (c >= u'0' && c <= u'9')
    v = c - u'0';
  else if (c >= u'A' && c <= u'F')
    v = c - u'A' + 10;
  // A digit too large for the radix ends the number: 8 is refused in octal and A in decimal.
  // Lowercase letters were never converted, so they end a hexadecimal number too.
  return v < radix ? v : -1;
}

// Splits a code point above U+FFFF into a surrogate pair: 0x1F600 leaves 0xF600 after the
// subtraction, giving 0xD83D and 0xDE00. Values must lie below 0x110000, which charPrimitive
// checks for numbers.
std::u16string codePointText(char32_t cp) {
  std::u16string s;
  if (cp >= 0x10000) {
    cp -= 0x10000;
    s.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    s.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    s.push_back(static_cast<char16_t>(cp));
  }
  return s;
}

char32_t firstCodePoint(const std::u16string& text) {
  if (text.empty())
    return 0;
  const char16_t c = text[0];
  if (c >= 0xD800 && c < 0xDC00 && text.size() > 1)
    return 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
  return c;
}

// Accepts a backquote with a character, an apostrophe with octal digits, a double quote with
// hexadecimal digits, or plain decimal digits. \char"41 computes 4 * 16 + 1 = 65 and yields A. In
// the backquote form a control symbol loses its backslash, so \% stands for the percent sign.
TokenList charPrimitive(MacroExpander& expander, const TexToken& token) {
  expander.skipRawSpaces();
  TexToken first = expander.takeRawToken();
  int radix = 10;
  if (first.isChar(u"`")) {
    const TexToken t = expander.takeRawToken();
    if (t.isEof())
      return {};
    const char32_t cp = (t.kind == TokenKind::controlSymbol && t.text.size() >= 2)
                            ? firstCodePoint(t.text.substr(1))
                            : firstCodePoint(t.text);
    TexToken out = charToken(codePointText(cp), token.span);
    out.noExpand = true;
    return {out};
  }
  if (first.isChar(u"'") || first.isChar(u"\"")) {
    radix = first.isChar(u"'") ? 8 : 16;
    first = expander.takeRawToken();
  }
  std::int64_t value = 0;
  bool any = false;
  TexToken current = std::move(first);
  while (digitValue(current, radix) >= 0) {
    any = true;
    // The cap keeps a long run of digits from overflowing, and since it lies above the last code
    // point such a number still ends in the error below.
    value = std::min<std::int64_t>(value * radix + digitValue(current, radix), 0x7fffffff);
    current = expander.takeRawToken();
  }
  if (any) {
    // The loop has read one token too many. A space after the digits belongs to the number and is
    // dropped; another token goes back to the input.
    if (current.kind != TokenKind::space && !current.isEof())
      expander.pushBackToken(std::move(current));
  } else if (!current.isEof()) {
    expander.pushBackToken(std::move(current));
  }
  if (any && value < 0x110000) {
    TexToken out = charToken(codePointText(static_cast<char32_t>(value)), token.span);
    out.noExpand = true;
    return {out};
  }
  // Input that ends before a digit gives no error; a missing number before other tokens, or a code
  // that is too large, does.
  if (!any && expander.peekRawToken().isEof())
    return {};
  reportError(expander, u"invalidChar", u"\\char needs a character code", token.span);
  return {};
}

// ---- \dots ----

TokenList dotsPrimitive(MacroExpander& expander, const TexToken& token) {
  if (expander.mode() == Mode::text)
    return {makeToken(TokenKind::controlWord, u"\\textellipsis", token.span)};
  expander.skipRawSpaces();
  // The token is only looked at and stays in the input. A binary operator, relation or large
  // operator after the dots selects \cdots, anything else \ldots; the integral signs are listed so
  // that the symbol table's class for them does not matter.
  const TexToken& next = expander.peekRawToken();
  bool centered = false;
  if (next.isControlSequence()) {
    if (next.text == u"\\int" || next.text == u"\\iint" || next.text == u"\\iiint" ||
        next.text == u"\\oint") {
      centered = true;
    } else if (const SymbolInfo* s = lookupSymbol(next.text)) {
      centered = s->atom == AtomType::bin || s->atom == AtomType::rel || s->atom == AtomType::op;
    }
  } else if (next.kind == TokenKind::character) {
    const AtomType a = atomTypeOfCharacter(next.text);
    centered = a == AtomType::bin || a == AtomType::rel;
  }
  return {makeToken(TokenKind::controlWord, centered ? u"\\cdots" : u"\\ldots", token.span)};
}

// ---- the table's own routines ----

TokenList openupPrimitive(MacroExpander& expander, const TexToken&) {
  // Adds to the current \jot instead of setting it, so repeated uses accumulate. A failed scan
  // leaves the register alone.
  TexNumberScanner scanner(expander);
  if (std::optional<TexDimension> d = scanner.scanDimension()) {
    MacroStore& store = expander.store();
    if (std::optional<TexRegister> jot = store.findRegister(u"\\jot"))
      store.setRegisterValue(*jot, addDimensions(toDimension(store.registerValue(*jot)), *d));
  }
  return {};
}

// Wraps the argument and replaces bars outside inner braces, either each one or just the first.
// \set{x|x>0} becomes \{\,x\mid x>0\,\}, while the bar in {a|b} within the argument stays. An
// unterminated argument gets no closing part.
TokenList setBuilder(MacroExpander& expander, const TexToken& token, std::u16string_view left,
                     std::u16string_view middle, std::u16string_view right, bool everyBar) {
  TokenGroup argument = expander.readMacroArgument();
  const SourceSpan span{token.span.start, std::max(token.span.end, argument.end)};
  TokenList out = textTokens(left, span);
  int depth = 0;
  bool replaced = false;
  for (const TexToken& t : argument.tokens) {
    if (t.isChar(u"{"))
      ++depth;
    if (t.isChar(u"}"))
      --depth;
    if (depth == 0 && t.isChar(u"|") && (everyBar || !replaced)) {
      append(out, textTokens(middle, t.span));
      replaced = true;
      continue;
    }
    out.push_back(t);
  }
  if (argument.unterminated)
    return out;
  append(out, textTokens(right, span));
  return out;
}

}  // namespace

// Reads all arguments before looking at the mode, so a \providecommand that defines nothing still
// consumes its body. A wrong name at the end of input is not reported.
void defineNewCommand(MacroExpander& expander, const TexToken& command, Redefine mode) {
  if (expander.peekRawToken().isChar(u"*"))
    expander.takeRawToken();
  const std::optional<TexToken> name = readMacroNameArgument(expander);
  if (!name) {
    if (!expander.peekRawToken().isEof()) {
      reportError(expander, u"invalidDefinition",
                  command.text + u"'s first argument must be a macro name", command.span);
    }
    return;
  }
  int count = 0;
  if (std::optional<TokenGroup> group = expander.readOptionalTokenArgument()) {
    const std::u16string text = joinedText(group->tokens);
    if (!group->unterminated) {
      const std::optional<int> n = smallInteger(text);
      // 12 parses but exceeds the nine parameters a macro can have. After the error count stays 0
      // and the definition goes on.
      if (n && *n <= 9) {
        count = *n;
      } else {
        reportError(expander, u"invalidDefinition", u"Invalid number of arguments: " + text,
                    name->span);
      }
    }
  }
  std::optional<TokenGroup> defaultGroup = expander.readOptionalTokenArgument();
  TokenGroup body = expander.readMacroArgument();
  // Asked before defineMacro, which would make the name known. The two redefinition warnings do
  // not stop the definition; only ifMissing returns early.
  const bool known = expander.isKnownCommand(name->text);
  if (mode == Redefine::mustBeNew && known) {
    expander.reportDiagnostic(MathDiagnostic{
        u"redefinition",
        command.text + u"{" + name->text + u"} redefines an existing command; use \\renewcommand",
        name->span, Severity::warning});
  } else if (mode == Redefine::mustExist && !known) {
    expander.reportDiagnostic(MathDiagnostic{
        u"redefinition",
        command.text + u"{" + name->text + u"} defines a new command; use \\newcommand", name->span,
        Severity::warning});
  } else if (mode == Redefine::ifMissing && known) {
    return;
  }
  std::shared_ptr<TextMacro> macro = textMacroFromTokens(std::move(body.tokens), count);
  if (count > 0 && defaultGroup)
    macro->optionalDefault = std::move(defaultGroup->tokens);
  expander.store().defineMacro(name->text, std::move(macro));
}

void addDefinitionRoutines(PrimitiveRoutines& r) {
  // Makes one routine per mode. The inner lambda copies mode, since the parameter is gone once the
  // outer call returns.
  const auto newCommand = [](Redefine mode) {
    return [mode](MacroExpander& e, const TexToken& t) {
      defineNewCommand(e, t, mode);
      return TokenList{};
    };
  };
  r[u"\\newcommand"] = newCommand(Redefine::mustBeNew);
  r[u"\\renewcommand"] = newCommand(Redefine::mustExist);
  r[u"\\providecommand"] = newCommand(Redefine::ifMissing);
  r[u"\\DeclareRobustCommand"] = newCommand(Redefine::always);
  r[u"\\DeclareMathOperator"] = [](MacroExpander& e, const TexToken& t) {
    bool starred = false;
    if (e.peekRawToken().isChar(u"*")) {
      e.takeRawToken();
      starred = true;
    }
    const std::optional<TexToken> name = readMacroNameArgument(e);
    TokenGroup text = e.readMacroArgument();
    // \DeclareMathOperator*{\argmax}{arg max} stores \operatorname*{arg max}; the star is passed
    // on as a token. Without a usable name the text has been read but nothing is stored.
    if (name) {
      TokenList body{makeToken(TokenKind::controlWord, u"\\operatorname", t.span)};
      if (starred)
        body.push_back(charToken(u"*", t.span));
      body.push_back(charToken(u"{", t.span));
      append(body, text.tokens);
      body.push_back(charToken(u"}", t.span));
      e.store().defineMacro(name->text, textMacroFromTokens(std::move(body), 0));
    }
    return TokenList{};
  };
  r[u"\\DeclarePairedDelimiter"] = [](MacroExpander& e, const TexToken&) {
    return declarePairedDelimiter(e, false, false);
  };
  r[u"\\DeclarePairedDelimiterX"] = [](MacroExpander& e, const TexToken&) {
    return declarePairedDelimiter(e, true, false);
  };
  r[u"\\DeclarePairedDelimiterXPP"] = [](MacroExpander& e, const TexToken&) {
    return declarePairedDelimiter(e, true, true);
  };
  r[u"\\TextOrMath"] = [](MacroExpander& e, const TexToken&) {
    TokenGroup first = e.readMacroArgument();
    TokenGroup second = e.readMacroArgument();
    return e.mode() == Mode::text ? first.tokens : second.tokens;
  };
  r[u"\\@ifnextchar"] = [](MacroExpander& e, const TexToken&) {
    TokenGroup test = e.readMacroArgument();
    TokenGroup yes = e.readMacroArgument();
    TokenGroup no = e.readMacroArgument();
    e.skipRawSpaces();
    const TexToken& next = e.peekRawToken();
    // Matches a single test token by kind and text. The next token stays in the input, unlike the
    // star that \@ifstar consumes, but spaces before it are lost either way.
    const bool match = test.tokens.size() == 1 && test.tokens[0].kind == next.kind &&
                       test.tokens[0].text == next.text;
    return match ? yes.tokens : no.tokens;
  };
  r[u"\\@ifstar"] = [](MacroExpander& e, const TexToken&) {
    TokenGroup yes = e.readMacroArgument();
    TokenGroup no = e.readMacroArgument();
    e.skipRawSpaces();
    if (e.peekRawToken().isChar(u"*")) {
      e.takeRawToken();
      return yes.tokens;
    }
    return no.tokens;
  };
  r[u"\\noexpand"] = [](MacroExpander& e, const TexToken&) {
    TexToken t = e.takeRawToken();
    if (t.isEof())
      return TokenList{};
    if (e.isExpandableToken(t))
      return TokenList{markTokenNoExpand(t)};
    return TokenList{t};
  };
  r[u"\\expandafter"] = [](MacroExpander& e, const TexToken&) {
    TexToken t = e.takeRawToken();
    // The first token is held back while the one behind it is expanded once, then put in front
    // again: in \expandafter\a\b, \b is expanded before \a is read.
    if (e.isExpandableToken(e.peekRawToken()))
      e.expandMacroOnce();
    if (!t.isEof())
      e.pushBackToken(std::move(t));
    return TokenList{};
  };
  r[u"\\char"] = charPrimitive;
  r[u"\\dots"] = dotsPrimitive;
  r[u"\\openup"] = openupPrimitive;
  r[u"\\providecolor"] = [](MacroExpander& e, const TexToken& t) {
    return runColorDefinition(e, t, ColorDefinition::provide);
  };
  r[u"\\Braket"] = [](MacroExpander& e, const TexToken& t) {
    return setBuilder(e, t, u"\\left\\langle ", u"\\,\\middle\\vert\\,", u"\\right\\rangle ", true);
  };
  r[u"\\set"] = [](MacroExpander& e, const TexToken& t) {
    return setBuilder(e, t, u"\\{\\,", u"\\mid ", u"\\,\\}", false);
  };
  r[u"\\Set"] = [](MacroExpander& e, const TexToken& t) {
    return setBuilder(e, t, u"\\left\\{\\:", u"\\;\\middle\\vert\\;", u"\\:\\right\\}", false);
  };
}

}  // namespace karvex
