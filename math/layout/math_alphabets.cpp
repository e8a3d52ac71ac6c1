/*
 * Maps a character and a math alphabet command to the matching Unicode code point.
 * variantForCommand picks a variant from the command name and, for some commands, from the kind of
 * character; styledCodePoint then adds the character's position to the start of that variant's
 * alphabet. Letters that Unicode keeps outside the regular alphabets are looked up before that
 * sum. A pair with no styled form leaves the character as it is, so callers need not check for
 * support.
 */
#include "math/layout/math_alphabets.h"

#include <initializer_list>
#include <optional>
#include <utility>

namespace karvex {

namespace {

// Position in the mathematical Greek alphabets, or -1.
int greekIndex(char32_t c) {
  // Positions 0 to 24 are the capitals, 25 is nabla, 26 to 50 the small letters and 51 to 57 the
  // variant symbols. The order has to match Unicode's styled Greek alphabets, because
  // styledCodePoint adds the result directly to an alphabet's start.
  if (c >= 0x0391 && c <= 0x03A1)
    return static_cast<int>(c - 0x0391);
  // Fills position 17, between rho and sigma, where the plain Greek block has an unassigned code
  // point.
  if (c == 0x03F4)
    return 17;
  if (c >= 0x03A3 && c <= 0x03A9)
    return static_cast<int>(c - 0x03A3) + 18;
  if (c == 0x2207)
    return 25;
  if (c >= 0x03B1 && c <= 0x03C9)
    return static_cast<int>(c - 0x03B1) + 26;
  switch (c) {
    case 0x2202:
      return 51;
    case 0x03F5:
      return 52;
    case 0x03D1:
      return 53;
    case 0x03F0:
      return 54;
    case 0x03D5:
      return 55;
    case 0x03F1:
      return 56;
    case 0x03D6:
      return 57;
    default:
      return -1;
  }
}

// ASCII letters only; accented letters pass through unstyled.
bool isLatin(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}
bool isDigit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

// Each start is the capital A of a run of 52 letters, capitals first. Double-struck italic has no
// such run and is served by letterException alone.
std::optional<char32_t> letterStart(MathVariant v) {
  switch (v) {
    case MathVariant::bold:
      return 0x1D400;
    case MathVariant::italic:
      return 0x1D434;
    case MathVariant::boldItalic:
      return 0x1D468;
    case MathVariant::script:
      return 0x1D49C;
    case MathVariant::boldScript:
      return 0x1D4D0;
    case MathVariant::fraktur:
      return 0x1D504;
    case MathVariant::doubleStruck:
      return 0x1D538;
    case MathVariant::boldFraktur:
      return 0x1D56C;
    case MathVariant::sans:
      return 0x1D5A0;
    case MathVariant::sansBold:
      return 0x1D5D4;
    case MathVariant::sansItalic:
      return 0x1D608;
    case MathVariant::sansBoldItalic:
      return 0x1D63C;
    case MathVariant::monospace:
      return 0x1D670;
    default:
      return std::nullopt;
  }
}

// Unicode has no italic digits, so the italic variants share the digits of their upright partners.
// Variants without an entry, such as script, keep the plain digit.
std::optional<char32_t> digitStart(MathVariant v) {
  switch (v) {
    case MathVariant::bold:
    case MathVariant::boldItalic:
      return 0x1D7CE;
    case MathVariant::doubleStruck:
      return 0x1D7D8;
    case MathVariant::sans:
    case MathVariant::sansItalic:
      return 0x1D7E2;
    case MathVariant::sansBold:
    case MathVariant::sansBoldItalic:
      return 0x1D7EC;
    case MathVariant::monospace:
      return 0x1D7F6;
    default:
      return std::nullopt;
  }
}

// Unicode has styled Greek in these five variants only; under the others Greek letters stay
// unchanged.
std::optional<char32_t> greekStart(MathVariant v) {
  switch (v) {
    case MathVariant::bold:
      return 0x1D6A8;
    case MathVariant::italic:
      return 0x1D6E2;
    case MathVariant::boldItalic:
      return 0x1D71C;
    case MathVariant::sansBold:
      return 0x1D756;
    case MathVariant::sansBoldItalic:
      return 0x1D790;
    default:
      return std::nullopt;
  }
}

using Exception = std::pair<char32_t, char32_t>;

// These letters were already encoded among the Letterlike Symbols, and their places in the regular
// alphabets are reserved. The bold script and bold fraktur alphabets have no such gaps and need no
// list.
std::optional<char32_t> letterException(MathVariant v, char32_t c) {
  static const std::initializer_list<Exception> kItalic = {{U'h', 0x210E}};
  static const std::initializer_list<Exception> kScript = {
      {U'B', 0x212C}, {U'E', 0x2130}, {U'F', 0x2131}, {U'H', 0x210B},
      {U'I', 0x2110}, {U'L', 0x2112}, {U'M', 0x2133}, {U'R', 0x211B},
      {U'e', 0x212F}, {U'g', 0x210A}, {U'o', 0x2134}};
  static const std::initializer_list<Exception> kFraktur = {
      {U'C', 0x212D}, {U'H', 0x210C}, {U'I', 0x2111}, {U'R', 0x211C}, {U'Z', 0x2128}};
  static const std::initializer_list<Exception> kDoubleStruck = {
      {U'C', 0x2102}, {U'H', 0x210D}, {U'N', 0x2115}, {U'P', 0x2119},
      {U'Q', 0x211A}, {U'R', 0x211D}, {U'Z', 0x2124}};
  static const std::initializer_list<Exception> kDoubleStruckItalic = {
      {U'D', 0x2145}, {U'd', 0x2146}, {U'e', 0x2147}, {U'i', 0x2148}, {U'j', 0x2149}};
  const std::initializer_list<Exception>* list = nullptr;
  switch (v) {
    case MathVariant::italic:
      list = &kItalic;
      break;
    case MathVariant::script:
      list = &kScript;
      break;
    case MathVariant::fraktur:
      list = &kFraktur;
      break;
    case MathVariant::doubleStruck:
      list = &kDoubleStruck;
      break;
    case MathVariant::doubleStruckItalic:
      list = &kDoubleStruckItalic;
      break;
    default:
      return std::nullopt;
  }
  for (const auto& [from, to] : *list) {
    if (from == c)
      return to;
  }
  return std::nullopt;
}

bool isOneOf(const std::u16string& name, std::initializer_list<const char16_t*> names) {
  for (const char16_t* n : names) {
    if (name == n)
      return true;
  }
  return false;
}

}  // namespace

MathVariant defaultVariant(char32_t c) {
  // From position 26 on come the small Greek letters with the partial sign and the variant forms;
  // capitals and nabla lie below and stay upright.
  if (isLatin(c) || c == 0x0131 || c == 0x0237 || greekIndex(c) >= 26) {
    return MathVariant::italic;
  }
  return MathVariant::normal;
}

// Names are compared exactly, without the backslash, and an unknown name gives the character's
// default variant. The result may be a variant that lacks the character; styledCodePoint settles
// that.
MathVariant variantForCommand(const std::u16string& name, char32_t c) {
  using V = MathVariant;
  const int greek = greekIndex(c);
  if (isOneOf(name,
              {u"mathrm", u"mathup", u"textrm", u"textup", u"symup", u"symrm", u"symliteral"})) {
    return V::normal;
  }
  if (isOneOf(name, {u"mathit", u"symit"}))
    return V::italic;
  if (isOneOf(name, {u"mathbf", u"mathbfup", u"symbf", u"symbfup"}))
    return V::bold;
  if (isOneOf(name, {u"mathbfit", u"symbfit"}))
    return V::boldItalic;
  if (isOneOf(name, {u"boldsymbol", u"bm"})) {
    // Digits, Greek capitals and nabla, which are upright by default, become bold upright; letters
    // that are italic by default become bold italic.
    return isDigit(c) || (greek >= 0 && greek < 26) ? V::bold : V::boldItalic;
  }
  if (isOneOf(name, {u"mathcal", u"mathscr", u"symcal", u"symscr"}))
    return V::script;
  if (isOneOf(name, {u"mathbfcal", u"mathbfscr", u"symbfcal", u"symbfscr"})) {
    return V::boldScript;
  }
  if (isOneOf(name, {u"mathfrak", u"symfrak"}))
    return V::fraktur;
  if (isOneOf(name, {u"mathbffrak", u"symbffrak"}))
    return V::boldFraktur;
  if (isOneOf(name, {u"mathbb", u"symbb"}))
    return V::doubleStruck;
  if (isOneOf(name, {u"mathbbit", u"symbbit"})) {
    // Only these five letters have a double-struck italic form; others look as they would without
    // the command.
    return c == U'D' || c == U'd' || c == U'e' || c == U'i' || c == U'j' ? V::doubleStruckItalic
                                                                         : defaultVariant(c);
  }
  // Greek has no sans-serif alphabet of regular weight, so the bold one stands in.
  if (name == u"mathsf")
    return greek >= 0 ? V::sansBold : V::sans;
  if (isOneOf(name, {u"mathsfup", u"symsf", u"symsfup"})) {
    // Unlike mathsf, these commands leave Greek in its default variant and do not turn it bold.
    return greek >= 0 ? defaultVariant(c) : V::sans;
  }
  if (isOneOf(name, {u"mathsfit", u"symsfit"}))
    return V::sansItalic;
  if (isOneOf(name, {u"mathbfsf", u"mathbfsfup", u"symbfsf", u"symbfsfup"}))
    return V::sansBold;
  if (isOneOf(name, {u"mathbfsfit", u"symbfsfit"}))
    return V::sansBoldItalic;
  if (isOneOf(name, {u"mathtt", u"symtt"}))
    return V::monospace;
  return defaultVariant(c);
}

char32_t styledCodePoint(char32_t c, MathVariant v) {
  if (v == MathVariant::normal)
    return c;
  if (isLatin(c)) {
    // Must come before the sum below: script B would otherwise give 0x1D49D, a reserved code
    // point, where 0x212C is the letter.
    if (const auto exception = letterException(v, c))
      return *exception;
    if (const auto start = letterStart(v)) {
      // Bold b is 0x1D400 + 26 + 1 = 0x1D41B. Since c is known to be Latin, comparing with Z is
      // enough to tell capitals from small letters.
      return c <= U'Z' ? *start + (c - U'A') : *start + 26 + (c - U'a');
    }
    return c;
  }
  if (isDigit(c)) {
    const auto start = digitStart(v);
    return start ? *start + (c - U'0') : c;
  }
  // Dotless i and j have styled forms in italic only and lie outside the 52-letter runs.
  if ((c == 0x0131 || c == 0x0237) && v == MathVariant::italic) {
    return c == 0x0131 ? 0x1D6A4 : 0x1D6A5;
  }
  const int greek = greekIndex(c);
  if (greek >= 0) {
    // Small alpha has position 26, so in bold it becomes 0x1D6A8 + 26 = 0x1D6C2.
    if (const auto start = greekStart(v))
      return *start + greek;
  }
  return c;
}

}  // namespace karvex
