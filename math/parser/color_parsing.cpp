/*
 * Converts colour text to packed 32-bit values with alpha in the top byte, followed by red, green
 * and blue. Text arrives either with a model, such as rgb or cmyk, or as an expression of names
 * mixed with "!" and complemented with "-". User-defined colours live in the macro store under a
 * "\color@" prefix as eight hex digits: runColorDefinition writes them and lookupDefinedColor
 * parses them back. Arithmetic is done on integers, so rounding does not depend on floating point.
 * A failed parse yields nullopt, and the functions that read the arguments decide whether to
 * report it.
 */
#include "math/parser/color_parsing.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "math/front/macro_definition.h"
#include "math/front/math_node_classes.h"
#include "math/parser/math_parser.h"
#include "math/parser/named_colors.h"

namespace karvex {

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

bool isSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

std::u16string trim(std::u16string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && isSpace(text[b]))
    ++b;
  while (e > b && isSpace(text[e - 1]))
    --e;
  return std::u16string(text.substr(b, e - b));
}

// Keeps empty pieces, so "1,,0" has three parts and the count checks see what was written. There
// is at least one part even for empty text, which makes parts[0] valid in parseColorMix.
std::vector<std::u16string> splitTrimmed(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(trim(text.substr(start, at == std::u16string_view::npos ? at : at - start)));
    if (at == std::u16string_view::npos)
      return parts;
    start = at + 1;
  }
}

// A decimal number kept exactly as num / den (den a power of ten), so that halves round
// the same way whatever the binary form of the written number.
struct Decimal {
  std::int64_t num = 0;
  std::int64_t den = 1;
};

// Together the limits keep num below 10^15, which leaves room in 64 bits for the factors of 255
// and 2 applied during conversion and rounding.
constexpr int kMaxIntegerDigits = 6;
constexpr int kMaxFractionDigits = 9;

// [+-] digits [. digits], or [+-] . digits; extra fraction digits are dropped.
std::optional<Decimal> parseDecimal(std::u16string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // The fraction is not reduced: "0.25" becomes 25 / 100.
  Decimal d;
  int integerDigits = 0;
  int fractionDigits = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    if (++integerDigits > kMaxIntegerDigits)
      return std::nullopt;
    d.num = d.num * 10 + (text[i] - u'0');
    ++i;
  }
  if (i < text.size() && text[i] == u'.') {
    ++i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
      // Digits past the limit are still counted and skipped, so they are valid but cut off without
      // rounding.
      if (fractionDigits < kMaxFractionDigits) {
        d.num = d.num * 10 + (text[i] - u'0');
        d.den *= 10;
      }
      ++fractionDigits;
      ++i;
    }
  }
  // Rejects trailing characters and text without a digit, such as "+" or ".". A bare trailing
  // point as in "1." is accepted.
  if (i != text.size() || integerDigits + fractionDigits == 0)
    return std::nullopt;
  if (negative)
    d.num = -d.num;
  return d;
}

// A decimal from 0 to max inclusive.
std::optional<Decimal> parseInRange(std::u16string_view text, std::int64_t max) {
  std::optional<Decimal> d = parseDecimal(text);
  // Compares by multiplying the limit with den, which avoids a division. "-0" passes, since its
  // numerator is 0.
  if (!d || d->num < 0 || d->num > max * d->den)
    return std::nullopt;
  return d;
}

// a / b rounded to the nearest integer, halves away from zero (a >= 0, b > 0).
std::int64_t nearest(std::int64_t a, std::int64_t b) {
  // For 0.5 of 255 the call is nearest(1275, 10): (2550 + 10) / 20 = 128, so 127.5 goes up.
  return (2 * a + b) / (2 * b);
}

MathColor opaque(std::uint32_t rgb) {
  return MathColor{kOpaque | (rgb & 0xFFFFFFu)};
}

// Each channel must already be within 0 to 255, because a larger value would spill into its
// neighbour.
MathColor fromChannels(std::int64_t r, std::int64_t g, std::int64_t b) {
  return opaque(static_cast<std::uint32_t>((r << 16) | (g << 8) | b));
}

bool isHexDigits(std::u16string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
  });
}

// Expects digits already checked by isHexDigits, and at most eight of them to fit in 32 bits.
std::uint32_t hexValue(std::u16string_view text) {
  std::uint32_t value = 0;
  for (char16_t c : text) {
    // Setting bit 0x20 turns an upper-case letter into lower case, so "F" and "f" both give 15.
    const std::uint32_t digit = c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
    value = value * 16 + digit;
  }
  return value;
}

// Accepts 3, 6 or 8 digits after an optional "#"; other lengths are no colour.
std::optional<MathColor> parseHexColor(std::u16string_view text) {
  if (!text.empty() && text.front() == u'#')
    text.remove_prefix(1);
  if (!isHexDigits(text))
    return std::nullopt;
  switch (text.size()) {
    case 3: {
      std::uint32_t rgb = 0;
      for (char16_t c : text) {
        const std::uint32_t digit = hexValue(std::u16string_view(&c, 1));
        // Multiplying by 17 doubles a hex digit, so f80 becomes ff8800.
        rgb = (rgb << 8) | (digit * 17);
      }
      return opaque(rgb);
    }
    case 6:
      return opaque(hexValue(text));
    case 8: {
      const std::uint32_t rgba = hexValue(text);
      // Eight digits are written with alpha last, so the value is rotated to put alpha on top:
      // 11223344 becomes 0x44112233.
      return MathColor{(rgba >> 8) | (rgba << 24)};
    }
    default:
      return std::nullopt;
  }
}

std::uint32_t channel(std::uint32_t argb, int shift) {
  return (argb >> shift) & 0xFFu;
}

}  // namespace

// Model names are case-sensitive, as rgb and RGB use different ranges. An unknown model, a wrong
// number of parts or a value out of range gives nullopt.
std::optional<MathColor> parseColorModelValue(const std::u16string& modelText,
                                              const std::u16string& valueText,
                                              const DefinedColorLookup& lookup) {
  // Where "/" separates alternatives, the first model is paired with the first value and the rest
  // is ignored.
  std::u16string model = trim(modelText.substr(0, modelText.find(u'/')));
  std::u16string value = valueText.substr(0, valueText.find(u'/'));
  if (model == u"named")
    return parseColorExpression(value, lookup);
  const std::vector<std::u16string> parts = splitTrimmed(value, u',');
  if (model == u"rgb" || model == u"RGB") {
    if (parts.size() != 3)
      return std::nullopt;
    std::int64_t channels[3];
    for (int i = 0; i < 3; ++i) {
      if (model == u"rgb") {
        const std::optional<Decimal> d = parseInRange(parts[i], 1);
        if (!d)
          return std::nullopt;
        channels[i] = nearest(d->num * 255, d->den);
      } else {
        const std::optional<Decimal> d = parseInRange(parts[i], 255);
        // A denominator other than 1 means fraction digits were written, so even "10.0" is refused
        // for RGB.
        if (!d || d->den != 1)
          return std::nullopt;
        channels[i] = d->num;
      }
    }
    return fromChannels(channels[0], channels[1], channels[2]);
  }
  if (model == u"HTML") {
    const std::u16string hex = trim(value);
    if (hex.size() != 6 || !isHexDigits(hex))
      return std::nullopt;
    return opaque(hexValue(hex));
  }
  if (model == u"gray") {
    if (parts.size() != 1)
      return std::nullopt;
    const std::optional<Decimal> g = parseInRange(parts[0], 1);
    if (!g)
      return std::nullopt;
    const std::int64_t v = nearest(g->num * 255, g->den);
    return fromChannels(v, v, v);
  }
  if (model == u"cmyk") {
    if (parts.size() != 4)
      return std::nullopt;
    // All four on one denominator.
    std::int64_t scaled[4];
    for (int i = 0; i < 4; ++i) {
      const std::optional<Decimal> d = parseInRange(parts[i], 1);
      if (!d)
        return std::nullopt;
      std::int64_t num = d->num;
      // Nine fraction digits at most means den never exceeds 10^9, so this loop ends exactly
      // there: 0.25 starts as 25 / 100 and ends as 250000000.
      for (std::int64_t den = d->den; den < 1000000000; den *= 10)
        num *= 10;
      scaled[i] = num;
    }
    constexpr std::int64_t one = 1000000000;
    // Black is added to the ink and the sum is capped at full. Cyan 0.2 with black 0.5 leaves 0.3
    // of red, which is 76.5 and rounds to 77.
    const auto component = [&](std::int64_t c) {
      return nearest((one - std::min(one, c + scaled[3])) * 255, one);
    };
    return fromChannels(component(scaled[0]), component(scaled[1]), component(scaled[2]));
  }
  return std::nullopt;
}

// Without a "!" or a leading "-" the text is a plain name; otherwise it is handed on as a mix.
std::optional<MathColor> parseColorExpression(const std::u16string& text,
                                              const DefinedColorLookup& lookup) {
  const std::u16string trimmed = trim(text);
  if (trimmed.find(u'!') == std::u16string::npos && (trimmed.empty() || trimmed[0] != u'-'))
    return parseColorName(trimmed, lookup);
  return parseColorMix(trimmed, lookup);
}

// The order decides which meaning wins: user definitions hide built-in names, and hex digits are
// tried last. An empty lookup skips the first step.
std::optional<MathColor> parseColorName(const std::u16string& name,
                                        const DefinedColorLookup& lookup) {
  if (lookup) {
    if (std::optional<MathColor> defined = lookup(name))
      return defined;
  }
  if (std::optional<std::uint32_t> rgb = lookupDvipsColor(name))
    return opaque(*rgb);
  if (std::optional<std::uint32_t> rgb = lookupSvgColor(name))
    return opaque(*rgb);
  return parseHexColor(name);
}

std::optional<MathColor> parseColorMix(const std::u16string& text,
                                       const DefinedColorLookup& lookup) {
  bool complement = false;
  std::u16string rest = trim(text);
  // Each leading "-" flips the flag, so two of them cancel out.
  while (!rest.empty() && rest[0] == u'-') {
    complement = !complement;
    rest = trim(std::u16string_view(rest).substr(1));
  }
  const std::vector<std::u16string> parts = splitTrimmed(rest, u'!');
  std::optional<MathColor> color = parseColorName(parts[0], lookup);
  if (!color)
    return std::nullopt;
  // The parts after the first name come in pairs of percentage and colour, applied from left to
  // right to the result so far.
  for (std::size_t i = 1; i < parts.size(); i += 2) {
    const std::optional<Decimal> p = parseInRange(parts[i], 100);
    if (!p)
      return std::nullopt;
    // A percentage without a colour after it mixes with white. For "red!50" green and blue are
    // 127.5, rounded to 128, which gives 0xFFFF8080.
    MathColor other{0xFFFFFFFFu};
    if (i + 1 < parts.size()) {
      const std::optional<MathColor> next = parseColorName(parts[i + 1], lookup);
      if (!next)
        return std::nullopt;
      other = *next;
    }
    // colour × p/100 + other × (1 − p/100), exactly: p = num / den.
    const std::int64_t whole = 100 * p->den;
    std::uint32_t mixed = 0;
    // Alpha is mixed by the same formula as the colour channels.
    for (int shift : {24, 16, 8, 0}) {
      const std::int64_t c = channel(color->argb, shift);
      const std::int64_t o = channel(other.argb, shift);
      const std::int64_t v = nearest(c * p->num + o * (whole - p->num), whole);
      mixed |= static_cast<std::uint32_t>(v) << shift;
    }
    color = MathColor{mixed};
  }
  // The complement is taken of the finished mix and leaves alpha as it is.
  if (complement)
    color = MathColor{(color->argb & kOpaque) | (~color->argb & 0xFFFFFFu)};
  return color;
}

std::optional<MathColor> lookupDefinedColor(MacroStore& store, const std::u16string& name) {
  const MacroPtr macro = store.lookupMacro(u"\\color@" + trim(name));
  const auto* text = dynamic_cast<const TextMacro*>(macro.get());
  if (!text)
    return std::nullopt;
  std::u16string stored;
  for (const TexToken& token : macroBodyTokens(*text))
    stored += token.text;
  // Parsed without a lookup, so a stored colour cannot refer to another user-defined one and the
  // lookup cannot recurse.
  return parseColorExpression(stored);
}

namespace {

// The tokens as TeX text, trimmed; a blank keeps a control word apart from a letter after it.
std::u16string argumentValueText(const TokenList& tokens) {
  std::u16string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    out += tokens[i].text;
    if (tokens[i].kind == TokenKind::controlWord && i + 1 < tokens.size() &&
        tokens[i + 1].kind == TokenKind::character && !tokens[i + 1].text.empty()) {
      const char16_t c = tokens[i + 1].text[0];
      if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
        out += u' ';
    }
  }
  return trim(out);
}

// Moves alpha to the end to match the eight-digit form that parseHexColor reads, so opaque red is
// stored as "ff0000ff" and alpha survives the round trip.
std::u16string storedColorText(const MathColor& color) {
  const std::uint32_t rgba = ((color.argb & 0xFFFFFFu) << 8) | ((color.argb >> 24) & 0xFFu);
  static constexpr char16_t digits[] = u"0123456789abcdef";
  std::u16string out(8, u'0');
  for (int i = 0; i < 8; ++i)
    out[static_cast<std::size_t>(i)] = digits[(rgba >> (28 - 4 * i)) & 0xFu];
  return out;
}

}  // namespace

// Reads the arguments of a colour definition and stores the resolved colour. Every path returns an
// empty token list, since the result is the entry in the store.
TokenList runColorDefinition(MacroExpander& expander, const TexToken& command,
                             ColorDefinition kind) {
  expander.readOptionalTokenArgument();
  const std::u16string name = argumentValueText(expander.readMacroArgument().tokens);
  std::u16string model;
  // The let form has an optional argument where the others require a model; its empty model later
  // selects expression parsing.
  if (kind == ColorDefinition::let)
    expander.readOptionalTokenArgument();
  else
    model = argumentValueText(expander.readMacroArgument().tokens);
  const TokenGroup valueGroup = expander.readMacroArgument();
  // An unterminated value or an empty name defines nothing and adds no diagnostic here.
  if (valueGroup.unterminated || name.empty())
    return {};
  MacroStore& store = expander.store();
  const DefinedColorLookup lookup = [&store](const std::u16string& n) {
    return lookupDefinedColor(store, n);
  };
  // The provide form keeps a name that already means something, be it user-defined, built-in or
  // readable as hex digits. The test follows the argument reads, so a skipped definition leaves
  // none of its arguments in the input.
  if (kind == ColorDefinition::provide &&
      (store.lookupMacro(u"\\color@" + name) || parseColorExpression(name, lookup)))
    return {};
  const std::u16string value = argumentValueText(valueGroup.tokens);
  const std::optional<MathColor> color = model.empty() ? parseColorExpression(value, lookup)
                                                       : parseColorModelValue(model, value, lookup);
  if (!color) {
    expander.reportDiagnostic(
        MathDiagnostic{u"invalidColor",
                       u"Invalid colour '" + value + u"'",
                       {command.span.start, std::max(command.span.end, valueGroup.end)},
                       Severity::error});
    return {};
  }
  // The colour itself is stored, not the expression, so redefining a name used in it later does
  // not change this one.
  store.defineMacro(u"\\color@" + name, initTextMacro(storedColorText(*color), 0));
  return {};
}

// Reads an optional model and a value. A model written with the argument takes precedence over
// defaultModel; if both are empty the value is parsed as an expression.
std::optional<MathColor> parseColorArgument(MathParser& parser, const TexToken& command,
                                            const std::u16string& defaultModel) {
  std::u16string model = parser.readRawArgument(true);
  if (model.empty())
    model = defaultModel;
  const std::u16string value = parser.readRawArgument();
  // Saved right after the value is read, since the flag belongs to that read.
  const bool hitEnd = parser.argumentHitEnd;
  MacroStore& store = parser.macroStore();
  const DefinedColorLookup lookup = [&store](const std::u16string& name) {
    return lookupDefinedColor(store, name);
  };
  std::optional<MathColor> color = model.empty() ? parseColorExpression(value, lookup)
                                                 : parseColorModelValue(model, value, lookup);
  // No colour error is added when the value ran into the end of input; the caller gets nullopt in
  // both cases.
  if (!color && !hitEnd)
    parser.reportError(u"invalidColor", u"Invalid colour '" + value + u"'", command.span);
  return color;
}

// Takes no body: the result is a marker node that carries the colour and whether it applies to the
// whole row. Without a valid colour an error node takes its place.
NodePtr handleCellColor(MathParser& parser, const TexToken& token) {
  const std::optional<MathColor> color = parseColorArgument(parser, token);
  if (!color)
    return makeErrorNode(u"invalidColor", token.text, token.span);
  auto node = std::make_shared<CellColorNode>();
  node->span = token.span;
  node->color = *color;
  node->wholeRow = token.text == u"\\rowcolor";
  return node;
}

}  // namespace karvex
