/*
 * Reads the arguments of layout and font commands from the expander and answers with tokens that
 * express them in other commands, such as a minipage environment, \hspace with an overlapping box,
 * or a font declaration. New column types are different: they are stored as macros and leave no
 * output. Arguments must be read in their written order even where a value is then dropped, or it
 * would stay in the input. Sizes that are not plain numbers are pushed back to the expander,
 * closed by an end marker, scanned there and cleared up to the marker.
 */
#include "math/front/tex_document_primitives.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "math/front/plain_numbers.h"
#include "math/front/tex_tokenizer.h"

namespace karvex {

namespace {

bool isWhiteSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

TexToken charAt(std::u16string text, SourceSpan span) {
  return makeToken(TokenKind::character, std::move(text), span);
}

void append(TokenList& out, const TokenList& tokens) {
  out.insert(out.end(), tokens.begin(), tokens.end());
}

// A plain decimal number: optional sign, digits, fraction, exponent.
std::optional<double> parsePlainDecimal(std::u16string_view text) {
  std::string ascii;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
    ascii += static_cast<char>(text[i++]);
  bool digits = false;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    ascii += static_cast<char>(text[i++]);
    digits = true;
  }
  if (i < text.size() && text[i] == u'.') {
    ascii += static_cast<char>(text[i++]);
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
      ascii += static_cast<char>(text[i++]);
      digits = true;
    }
  }
  // A digit on either side of the point is enough: 5. and .5 pass, a lone point or sign does not.
  if (!digits)
    return std::nullopt;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    std::string exponent = "e";
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == u'+' || text[j] == u'-'))
      exponent += static_cast<char>(text[j++]);
    bool any = false;
    while (j < text.size() && text[j] >= u'0' && text[j] <= u'9') {
      exponent += static_cast<char>(text[j++]);
      any = true;
    }
    if (!any)
      return std::nullopt;
    ascii += exponent;
    i = j;
  }
  // The whole text has to match, so 12pt yields nothing and runFontSize turns to the scanner.
  if (i != text.size())
    return std::nullopt;
  return readPlainDecimal(std::string_view(ascii));
}

struct SizeEntry {
  const char16_t* command;
  double size;
};

// runFontSize takes index 4, \normalsize, as its starting point, so an entry added before it means
// changing that index.
constexpr SizeEntry kSizeCommands[] = {
    {u"\\tiny", 5.0},        {u"\\scriptsize", 7.0}, {u"\\footnotesize", 8.0}, {u"\\small", 9.0},
    {u"\\normalsize", 10.0}, {u"\\large", 12.0},     {u"\\Large", 14.4},       {u"\\LARGE", 17.28},
    {u"\\huge", 20.74},      {u"\\Huge", 24.88}};

struct FontCode {
  FontPart part;
  const char16_t* code;
  const char16_t* replacement;
};

constexpr FontCode kFontCodes[] = {
    {FontPart::family, u"cmr", u"\\rmfamily"},  {FontPart::family, u"lmr", u"\\rmfamily"},
    {FontPart::family, u"ptm", u"\\rmfamily"},  {FontPart::family, u"txr", u"\\rmfamily"},
    {FontPart::family, u"pxr", u"\\rmfamily"},  {FontPart::family, u"cmss", u"\\sffamily"},
    {FontPart::family, u"lmss", u"\\sffamily"}, {FontPart::family, u"phv", u"\\sffamily"},
    {FontPart::family, u"cmtt", u"\\ttfamily"}, {FontPart::family, u"lmtt", u"\\ttfamily"},
    {FontPart::family, u"pcr", u"\\ttfamily"},  {FontPart::series, u"b", u"\\bfseries"},
    {FontPart::series, u"bx", u"\\bfseries"},   {FontPart::series, u"sb", u"\\bfseries"},
    {FontPart::series, u"eb", u"\\bfseries"},   {FontPart::series, u"ub", u"\\bfseries"},
    {FontPart::series, u"m", u"\\mdseries"},    {FontPart::series, u"n", u"\\mdseries"},
    {FontPart::shape, u"it", u"\\itshape"},     {FontPart::shape, u"sl", u"\\slshape"},
    {FontPart::shape, u"sc", u"\\scshape"},     {FontPart::shape, u"n", u"\\upshape"},
    {FontPart::shape, u"up", u"\\upshape"}};

}  // namespace

// Overwrites the spans from tokenizing, so that generated tokens point at the command that
// produced them.
TokenList tokenizeAt(std::u16string_view text, SourceSpan span) {
  TokenList tokens = tokenizeText(text);
  for (TexToken& t : tokens)
    t.span = span;
  return tokens;
}

std::u16string tokensToText(const TokenList& tokens) {
  std::u16string out;
  for (const TexToken& t : tokens) {
    if (t.kind == TokenKind::space) {
      out += u' ';
      continue;
    }
    out += t.text;
    if (t.kind == TokenKind::controlWord)
      out += u' ';
  }
  return out;
}

// scanTokensToEndMarker looks for this same name when it drains the input; the two have to match.
TexToken endScanMarker(SourceSpan span) {
  TexToken t = makeToken(TokenKind::controlWord, u"\\@endscan", span);
  t.noExpand = true;
  return t;
}

bool mentionsBoxDimension(const TexToken& token) {
  return token.isControlSequence() && (token.text == u"\\width" || token.text == u"\\height" ||
                                       token.text == u"\\depth" || token.text == u"\\totalheight");
}

// Keeps the natural size only: 12pt plus 1fil reads as 12.
std::optional<double> scanGluePoints(TexNumberScanner& scanner) {
  if (auto g = scanner.scanGlue(false))
    return g->natural.finiteTotal();
  return std::nullopt;
}

std::u16string trimWhiteSpace(std::u16string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && isWhiteSpace(text[b]))
    ++b;
  while (e > b && isWhiteSpace(text[e - 1]))
    --e;
  return std::u16string(text.substr(b, e - b));
}

std::u16string trimmedTokenText(const TokenList& tokens) {
  std::u16string joined;
  for (const TexToken& t : tokens)
    joined += t.text;
  return trimWhiteSpace(joined);
}

// Accepts a sign and either decimal or 0x digits, so -0x1F gives -31. Empty text, a bare sign, a
// bare 0x or a foreign character gives nothing.
std::optional<std::int64_t> parseWholeInteger(std::u16string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
    negative = text[i++] == u'-';
  int radix = 10;
  if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    radix = 16;
    i += 2;
  }
  if (i >= text.size())
    return std::nullopt;
  std::int64_t value = 0;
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
    // Capped at 2^40 after each digit, so the next step reaches at most about 2^44 and cannot
    // overflow however long the text is.
    value = std::min<std::int64_t>(value * radix + digit, 1LL << 40);
  }
  return negative ? -value : value;
}

// Lets the scanner work on a token list by putting it back in front of the input with a marker
// behind it. The marker separates the list from what follows, and afterwards the input is drained
// through it, so that leftovers do not reach the output. What the scanner did not use, other than
// spaces, is reported as an invalid value.
void scanTokensToEndMarker(MacroExpander& expander, const TokenList& tokens, SourceSpan span,
                           const std::function<void(TexNumberScanner&)>& scan) {
  TokenList pushed = tokens;
  pushed.push_back(endScanMarker(span));
  expander.pushBackTokens(pushed);
  {
    TexNumberScanner scanner(expander);
    scan(scanner);
  }
  bool leftOver = false;
  while (true) {
    const TexToken t = expander.takeRawToken();
    if (t.isEof())
      break;
    if (t.isControlSequence() && t.text == u"\\@endscan")
      break;
    if (t.kind != TokenKind::space)
      leftOver = true;
  }
  if (leftOver) {
    expander.reportDiagnostic(MathDiagnostic{
        u"invalidSize", u"Invalid value '" + trimWhiteSpace(tokensToText(tokens)) + u"'", span,
        Severity::error});
  }
}

TokenList runNewColumnType(MacroExpander& expander, const TexToken& /*command*/) {
  const TokenGroup nameGroup = expander.readMacroArgument();
  const std::u16string name = trimmedTokenText(nameGroup.tokens);
  const std::optional<TokenGroup> count = expander.readOptionalTokenArgument();
  const TokenGroup spec = expander.readMacroArgument();
  if (name.empty() || spec.unterminated)
    return {};
  std::int64_t n = 0;
  if (count) {
    // A count that is no whole number becomes 0, and others are held to the 0 to 9 parameters a
    // macro can take.
    n = parseWholeInteger(trimmedTokenText(count->tokens)).value_or(0);
    n = std::clamp<std::int64_t>(n, 0, 9);
  }
  MacroPtr macro = textMacroFromTokens(spec.tokens, static_cast<int>(n));
  expander.store().setStoreValue(u"coltype:" + name, macro);
  return {};
}

TokenList runParbox(MacroExpander& expander, const TexToken& command) {
  const SourceSpan span = command.span;
  const std::optional<TokenGroup> pos = expander.readOptionalTokenArgument();
  if (pos) {
    // The second and third options have no counterpart in the output; they are read just to take
    // them out of the input. [t][3cm][c]{w}{x} gives \begin{minipage}[t]{w}x\end{minipage}.
    if (expander.readOptionalTokenArgument())
      expander.readOptionalTokenArgument();
  }
  const TokenGroup width = expander.readMacroArgument();
  const TokenGroup text = expander.readMacroArgument();
  if (width.unterminated)
    return {};
  TokenList out = tokenizeAt(u"\\begin{minipage}", span);
  if (pos) {
    out.push_back(charAt(u"[", span));
    append(out, pos->tokens);
    out.push_back(charAt(u"]", span));
  }
  out.push_back(charAt(u"{", span));
  append(out, width.tokens);
  out.push_back(charAt(u"}", span));
  append(out, text.tokens);
  append(out, tokenizeAt(u"\\end{minipage}", span));
  return out;
}

TokenList runMakebox(MacroExpander& expander, const TexToken& command, std::u16string_view box) {
  const SourceSpan span = command.span;
  const std::optional<TokenGroup> width = expander.readOptionalTokenArgument();
  std::optional<TokenGroup> pos;
  // A position can only follow a width, so without the first option no second one is sought.
  if (width)
    pos = expander.readOptionalTokenArgument();
  const TokenGroup text = expander.readMacroArgument();
  if ((width && width->unterminated) || (pos && pos->unterminated))
    return {};
  TokenList out{makeToken(TokenKind::controlWord, std::u16string(box), span), charAt(u"{", span)};
  if (text.unterminated) {
    append(out, text.tokens);
    return out;
  }
  bool sized = width && !width->tokens.empty();
  if (sized) {
    // A width given in terms of the box's own size switches sizing off, and the text goes in at
    // its natural width.
    for (const TexToken& t : width->tokens) {
      if (mentionsBoxDimension(t))
        sized = false;
    }
  }
  const auto word = [&](const char16_t* text) {
    return makeToken(TokenKind::controlWord, text, span);
  };
  const auto braced = [&](TokenList& list, const TokenList& inner) {
    list.push_back(charAt(u"{", span));
    append(list, inner);
    list.push_back(charAt(u"}", span));
  };
  // The overlapping boxes take no width themselves, so the \hspace alone sets the total. For l the
  // text starts where the space starts, for r it ends where the space ends.
  if (sized) {
    const std::u16string p = pos ? trimmedTokenText(pos->tokens) : u"c";
    const TokenList& w = width->tokens;
    if (p == u"l") {
      out.push_back(word(u"\\rlap"));
      braced(out, text.tokens);
      out.push_back(word(u"\\hspace"));
      braced(out, w);
    } else if (p == u"r") {
      out.push_back(word(u"\\hspace"));
      braced(out, w);
      out.push_back(word(u"\\llap"));
      braced(out, text.tokens);
    } else {
      // Any other position centres the text between two halves of the width: 4cm gives 2cm, the
      // text, 2cm. \relax ends the \dimexpr, which would otherwise read on.
      TokenList half = tokenizeAt(u"0.5\\dimexpr", span);
      append(half, w);
      half.push_back(word(u"\\relax"));
      out.push_back(word(u"\\hspace"));
      braced(out, half);
      out.push_back(word(u"\\clap"));
      braced(out, text.tokens);
      out.push_back(word(u"\\hspace"));
      braced(out, half);
    }
  } else {
    append(out, text.tokens);
  }
  out.push_back(charAt(u"}", span));
  return out;
}

TokenList runMathVersion(MacroExpander& expander, const TexToken& command) {
  const TokenGroup arg = expander.readMacroArgument();
  if (expander.reachedEnd())
    return {};
  return tokenizeAt(trimmedTokenText(arg.tokens) == u"bold" ? u"\\boldmath" : u"\\unboldmath",
                    command.span);
}

// Consumes one argument even when the code is unknown, in which case the list is empty and that
// font part is left alone.
TokenList fontDeclarationFor(MacroExpander& expander, const TexToken& command, FontPart part) {
  const TokenGroup arg = expander.readMacroArgument();
  if (expander.reachedEnd())
    return {};
  const std::u16string code = trimmedTokenText(arg.tokens);
  for (const FontCode& entry : kFontCodes) {
    if (entry.part == part && code == entry.code)
      return tokenizeAt(entry.replacement, command.span);
  }
  return {};
}

TokenList runUseFont(MacroExpander& expander, const TexToken& command) {
  expander.readMacroArgument();
  TokenList out = fontDeclarationFor(expander, command, FontPart::family);
  append(out, fontDeclarationFor(expander, command, FontPart::series));
  append(out, fontDeclarationFor(expander, command, FontPart::shape));
  return out;
}

TokenList runFontSize(MacroExpander& expander, const TexToken& command) {
  const TokenGroup size = expander.readMacroArgument();
  // The second argument has no effect on the result but must leave the input.
  expander.readMacroArgument();
  if (expander.reachedEnd())
    return {};
  std::optional<double> points = parsePlainDecimal(trimmedTokenText(size.tokens));
  if (!points)
    points = scanToEndMarker(expander, size.tokens, command.span, scanGluePoints);
  const double value = points.value_or(10.0);
  const SizeEntry* chosen = &kSizeCommands[4];
  for (const SizeEntry& entry : kSizeCommands) {
    // The strict comparison keeps the earlier choice on a tie: 11 is as far from 10 as from 12 and
    // stays \normalsize, while 11.5 becomes \large.
    if (std::fabs(entry.size - value) < std::fabs(chosen->size - value))
      chosen = &entry;
  }
  return tokenizeAt(chosen->command, command.span);
}

TokenList runXspace(MacroExpander& expander, const TexToken& command) {
  if (expander.mode() != Mode::text)
    return {};
  // Only peeks: the token that decides about the space has to stay in the input.
  const TexToken& next = expander.peekRawToken();
  if (next.isEof() || next.kind == TokenKind::space)
    return {};
  if (next.kind == TokenKind::character) {
    static constexpr std::u16string_view kStops[] = {u",", u".", u"'", u"/", u"?", u";", u":", u"!",
                                                     u"~", u"-", u")", u"{", u"}", u"$", u"\""};
    for (std::u16string_view s : kStops) {
      if (next.text == s)
        return {};
    }
  }
  // A control sequence outside this list gets the space, as does a character outside the list
  // above, for example a letter or an opening parenthesis.
  if (next.isControlSequence()) {
    static constexpr std::u16string_view kStops[] = {u"\\ ", u"\\/", u"\\\\", u"\\space",
                                                     u"\\footnote"};
    for (std::u16string_view s : kStops) {
      if (next.text == s)
        return {};
    }
  }
  return {makeToken(TokenKind::space, u" ", command.span)};
}

}  // namespace karvex
