// The extra commands that read the following tokens themselves: \vv, the bold definitions,
// \unicode, \toggle and \mleft ... \mright.
#include <limits>

#include "math/packages/extra_commands.h"

namespace karvex {

namespace {

Piece tex(std::u16string_view s) {
  return Piece(std::u16string(s));
}

bool isChar(const TexToken& t, char16_t c) {
  return t.kind == TokenKind::character && t.text.size() == 1 && t.text[0] == c;
}

// Each step puts the lowest four bits in front, so 0x3B1 grows as "1", "B1", "3B1". The test
// stands at the end of the loop so that code 0 still gives "0". TeX takes only capital A to F
// after the double quote of \char.
std::u16string upperHex(char32_t code) {
  static constexpr char16_t digits[] = u"0123456789ABCDEF";
  std::u16string out;
  do {
    out.insert(out.begin(), digits[code & 0xF]);
    code >>= 4;
  } while (code != 0);
  return out;
}

// A token the parser must read as its own command when a macro of that name is in force.
TexToken parserToken(MacroExpander& expander, std::u16string name, SourceSpan span) {
  TexToken token = makeToken(TokenKind::controlWord, name, span);
  // \mleftright, for one, defines \left as a macro. Without the mark, that macro would take this
  // token and gather the same pair again.
  if (expander.store().lookupMacro(name))
    token = markTokenNoExpand(token);
  return token;
}

}  // namespace

// \vv{a} gives \overrightarrow{a}, and \vv*{a}{i} gives \overrightarrow{a}_{\mkern-1mu i}, with
// the subscript outside the arrow. A starred use whose first argument is unterminated reads no
// second one and falls back to the plain arrow.
TokenList expandVectorArrow(MacroExpander& expander, const TexToken& command) {
  const bool starred = isChar(expander.peekRawToken(), u'*');
  if (starred)
    expander.takeRawToken();
  const TokenGroup x = expander.readMacroArgument();
  if (!starred || x.unterminated)
    return piecesToTokens(command, x.end, {tex(u"\\overrightarrow{"), x, tex(u"}")});
  const TokenGroup y = expander.readMacroArgument();
  return piecesToTokens(command, y.end,
                        {tex(u"\\overrightarrow{"), x, tex(u"}_{\\mkern-1mu "), y, tex(u"}")});
}

// Works through the macro store and expands to nothing: with \foo as the name and x as the body,
// \foo comes to stand for \bm{x}. An unterminated body defines nothing.
TokenList expandBoldDefinition(MacroExpander& expander, const TexToken& command) {
  if (command.text == u"\\DeclareBoldMathCommand")
    expander.readOptionalTokenArgument();
  const TokenGroup name = expander.readMacroArgument();
  const TokenGroup body = expander.readMacroArgument();
  if (body.unterminated)
    return {};
  // The first control sequence of the name argument is the one defined; anything before it is
  // skipped, and with none the store stays unchanged.
  for (const TexToken& t : name.tokens) {
    if (!t.isControlSequence())
      continue;
    TokenList tokens = tokensOfText(u"\\bm{");
    for (TexToken& b : tokens)
      b.span = command.span;
    for (const TexToken& b : body.tokens) {
      if (!b.isEof())
        tokens.push_back(b);
    }
    tokens.push_back(makeToken(TokenKind::character, u"}", command.span));
    expander.store().defineMacro(t.text, textMacroFromTokens(std::move(tokens), 0));
    break;
  }
  return {};
}

// The prefix picks the radix, and a sign is accepted only in decimal. "x3b1" runs through 3, 59
// and 945, the same code as "945".
std::optional<char32_t> unicodeCodeOf(std::u16string_view text) {
  std::size_t i = 0;
  int radix = 10;
  if (text.size() >= 2 && text[0] == u'U' && text[1] == u'+') {
    i = 2;
    radix = 16;
  } else if (!text.empty() && (text[0] == u'x' || text[0] == u'X')) {
    i = 1;
    radix = 16;
  } else if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    i = 2;
    radix = 16;
  }
  bool negative = false;
  if (radix == 10 && i < text.size() && (text[i] == u'+' || text[i] == u'-'))
    negative = text[i++] == u'-';
  // Catches the empty text, a bare prefix such as "0x" and a lone sign, which would otherwise come
  // out as code 0.
  if (i == text.size())
    return std::nullopt;
  // Held at 0x110000 or less after each digit, so one more step reaches at most 0x110000F and a
  // long run of digits cannot wrap round to a valid code.
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    int digit = -1;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (radix == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (radix == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    if (digit < 0)
      return std::nullopt;
    // Past the last code point nothing more can make the value valid.
    value = std::min<std::uint64_t>(value * static_cast<std::uint64_t>(radix) + digit, 0x110000);
  }
  // A negative code, a lone surrogate half or a value past U+10FFFF is no character.
  if ((negative && value != 0) || value >= 0x110000 || (value >= 0xD800 && value <= 0xDFFF))
    return std::nullopt;
  return static_cast<char32_t>(value);
}

TokenList expandUnicodeCharacter(MacroExpander& expander, const TexToken& command) {
  expander.readOptionalTokenArgument();
  expander.readOptionalTokenArgument();
  const TokenGroup argument = expander.readMacroArgument();
  if (argument.unterminated)
    return {};
  const std::u16string text = trimWhite(argumentText(argument.tokens));
  if (const std::optional<char32_t> code = unicodeCodeOf(text))
    return piecesToTokens(command, argument.end, {tex(u"\\char\"" + upperHex(*code))});
  expander.reportDiagnostic(
      MathDiagnostic{u"invalidCharacter",
                     u"Invalid character code '" + text + u"' for \\unicode",
                     {command.span.start, std::max(command.span.end, argument.end)},
                     Severity::error});
  return {};
}

// Keeps the first group and drops the rest: \toggle{a}{b}{c}\endtoggle gives {a}. The loop stops
// before a token that is neither a brace group nor \endtoggle and leaves it in the input, so the
// end command may be absent.
TokenList expandToggle(MacroExpander& expander, const TexToken& command) {
  const TokenGroup first = expander.readMacroArgument();
  int end = first.end;
  while (true) {
    expander.skipRawSpaces();
    const TexToken& next = expander.peekRawToken();
    if (next.isEof())
      break;
    if (next.isControlSequence() && next.text == u"\\endtoggle") {
      end = next.span.end;
      expander.takeRawToken();
      break;
    }
    if (!isChar(next, u'{'))
      break;
    const TokenGroup other = expander.readMacroArgument();
    end = other.end;
    if (other.unterminated)
      break;
  }
  return piecesToTokens(command, end, {tex(u"{"), first, tex(u"}")});
}

// Gathers raw tokens, the opening delimiter among them, up to the \mright of this use:
// \mleft(x\mright) gives \mathopen{}\mathclose{\left(x\right)}.
TokenList expandMatchedLeft(MacroExpander& expander, const TexToken& command) {
  TokenList collected;
  int depth = 0;
  int nested = 0;
  while (true) {
    TexToken t = expander.takeRawToken();
    if (t.isEof()) {
      expander.setReachedEnd(true);
      const SourceSpan span{command.span.start, std::max(command.span.end, t.span.end)};
      TokenList out{parserToken(expander, u"\\left", span)};
      for (TexToken& c : collected)
        out.push_back(std::move(c));
      return out;
    }
    if (isChar(t, u'{')) {
      ++depth;
    } else if (isChar(t, u'}')) {
      --depth;
    } else if (depth == 0 && t.kind == TokenKind::controlWord && !t.noExpand) {
      // A \mright ends the pair only outside braces and with no inner \mleft still open. Inner
      // pairs stay in the body under their own names.
      if (t.text == u"\\mleft") {
        ++nested;
      } else if (t.text == u"\\mright") {
        if (nested == 0)
          break;
        --nested;
      }
    }
    collected.push_back(std::move(t));
  }
  const TexToken closing = expander.takeRawToken();
  if (closing.isEof()) {
    const SourceSpan span{command.span.start, std::max(command.span.end, closing.span.end)};
    TokenList out{parserToken(expander, u"\\left", span)};
    out.insert(out.end(), collected.begin(), collected.end());
    out.push_back(parserToken(expander, u"\\right", span));
    return out;
  }
  const SourceSpan span{command.span.start, std::max(command.span.end, closing.span.end)};
  // The empty opening atom faces the left neighbour and the closing atom the right one, so the
  // pair is spaced like plain fences, not like the inner atom that \left ... \right makes.
  TokenList out = piecesToTokens(command, closing.span.end, {tex(u"\\mathopen{}\\mathclose{")});
  out.push_back(parserToken(expander, u"\\left", span));
  out.insert(out.end(), collected.begin(), collected.end());
  out.push_back(parserToken(expander, u"\\right", span));
  out.push_back(closing);
  out.push_back(makeToken(TokenKind::character, u"}", span));
  return out;
}

}  // namespace karvex
