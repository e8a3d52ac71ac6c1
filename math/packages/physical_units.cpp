/*
 * Turns a quantity such as "1.2e3 kJ/mol" into TeX in two stages. matchNumber reads the leading
 * number and an optional power of ten, and expandPhysicalUnit writes them out and hands the
 * remaining text to unitsToTex. That function splits at "//" into a fraction, and unitListToTex
 * converts each side in one pass over the characters. No state is kept between calls; the stages
 * are linked by the offset at which the number match ended.
 */
#include "math/packages/physical_units.h"

#include <optional>

#include "math/packages/argument_spec_macro.h"

namespace karvex {

namespace {

bool isSign(char16_t c) {
  // U+2212 is the typographic minus. It counts as a sign and is later copied to the output as it
  // was typed.
  return c == u'-' || c == u'+' || c == u'\u2212';
}

std::u16string trimmed(std::u16string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && isWhiteSpace(text[b]))
    ++b;
  while (e > b && isWhiteSpace(text[e - 1]))
    --e;
  return std::u16string(text.substr(b, e - b));
}

void skipWhite(std::u16string_view text, std::size_t& i) {
  while (i < text.size() && isWhiteSpace(text[i]))
    ++i;
}

// Digits at i; their count (0 when none).
std::size_t digitsAt(std::u16string_view text, std::size_t i) {
  // An index at or past the end gives 0, so callers may probe i + 1 without a bounds check.
  std::size_t j = i;
  while (j < text.size() && isAsciiDigit(text[j]))
    ++j;
  return j - i;
}

// An optional sign and digits at i: the end, or npos.
std::size_t signedIntegerEnd(std::u16string_view text, std::size_t i) {
  // The index is a local copy: a sign with no digit after it returns npos and leaves the caller's
  // position where it was.
  if (i < text.size() && isSign(text[i]))
    ++i;
  const std::size_t n = digitsAt(text, i);
  return n ? i + n : std::u16string_view::npos;
}

// The marker and exponent are either both filled or both empty, and end is the offset of the first
// character after whatever was matched.
struct NumberMatch {
  std::size_t end = 0;
  std::u16string number;
  std::u16string marker;
  std::u16string exponent;
};

// "^\s*([-+−]?\d+(?:[.,]\d+)?(?:\(\d+\))?)(?:\s*(e|E|\*\s*10\^|[x×]\s*10\^)\s*([-+−]?\d+))?"
std::optional<NumberMatch> matchNumber(std::u16string_view text) {
  std::size_t i = 0;
  skipWhite(text, i);
  const std::size_t start = i;
  if (i < text.size() && isSign(text[i]))
    ++i;
  const std::size_t whole = digitsAt(text, i);
  // A digit is required here, so ".5 m" is no number at all and the whole text is later handled as
  // units.
  if (!whole)
    return std::nullopt;
  i += whole;
  // The separator belongs to the number only when a digit follows; in "5. m" the match ends before
  // the dot.
  if (i < text.size() && (text[i] == u'.' || text[i] == u',') && digitsAt(text, i + 1))
    i += 1 + digitsAt(text, i + 1);
  // An uncertainty such as the "(12)" in "1.234(12)" is taken only when it is digits and closed: n
  // is 2 and i moves by 4. Otherwise the parenthesis stays in the unit text.
  if (i < text.size() && text[i] == u'(') {
    const std::size_t n = digitsAt(text, i + 1);
    if (n && i + 1 + n < text.size() && text[i + 1 + n] == u')')
      i += n + 2;
  }
  NumberMatch match;
  match.number = std::u16string(text.substr(start, i - start));
  match.end = i;
  // From here j looks ahead while match.end stays behind the plain number, so a failed exponent
  // costs nothing. In "5 eV" the "e" looks like a marker, but no integer follows it and "eV"
  // remains a unit.
  std::size_t j = i;
  skipWhite(text, j);
  std::size_t markerStart = j;
  bool marker = false;
  if (j < text.size() && (text[j] == u'e' || text[j] == u'E')) {
    ++j;
    marker = true;
  } else if (j < text.size() && (text[j] == u'*' || text[j] == u'x' || text[j] == u'\u00D7')) {
    std::size_t k = j + 1;
    skipWhite(text, k);
    if (text.substr(k, 3) == u"10^") {
      j = k + 3;
      marker = true;
    }
  }
  if (marker) {
    // The marker is cut before the white space after it is skipped, so that "e" compares equal
    // later even in "2e 3".
    const std::u16string markerText(text.substr(markerStart, j - markerStart));
    skipWhite(text, j);
    const std::size_t end = signedIntegerEnd(text, j);
    if (end != std::u16string_view::npos) {
      match.marker = markerText;
      match.exponent = std::u16string(text.substr(j, end - j));
      match.end = end;
    }
  }
  return match;
}

}  // namespace

std::u16string expandPhysicalUnit(std::u16string_view text) {
  const std::optional<NumberMatch> match = matchNumber(text);
  if (!match)
    return unitsToTex(trimmed(text));
  std::u16string out;
  for (char16_t c : match->number) {
    // A bare comma is punctuation in TeX math and would get a space after it; the braces make it
    // an ordinary symbol, so "1,5" stays tight.
    if (c == u',')
      out += u"{,}";
    else
      out += c;
  }
  if (!match->exponent.empty()) {
    // A lower-case "e" and "*" give a dot; "E", "x" and the multiplication sign give a cross. So
    // "1e3" becomes "1\cdot 10^{3}" and "1E3" becomes "1\times 10^{3}". Taking front() relies on
    // the marker being filled whenever the exponent is.
    const bool dot = match->marker == u"e" || match->marker.front() == u'*';
    out += (dot ? u"\\cdot" : u"\\times") + std::u16string(u" 10^{") + match->exponent + u"}";
  }
  const std::u16string rest = trimmed(text.substr(match->end));
  if (!rest.empty())
    out += u"\\," + unitsToTex(rest);
  return out;
}

std::u16string unitsToTex(std::u16string_view text) {
  // Only the first "//" splits. Both sides are trimmed, since a space before the slashes would
  // otherwise become "\,": "kJ // mol" gives "\frac{\mathrm{kJ}}{\mathrm{mol}}".
  const std::size_t split = text.find(u"//");
  if (split == std::u16string_view::npos)
    return unitListToTex(text);
  return u"\\frac{" + unitListToTex(trimmed(text.substr(0, split))) + u"}{" +
         unitListToTex(trimmed(text.substr(split + 2))) + u"}";
}

std::u16string unitListToTex(std::u16string_view text) {
  std::u16string out;
  std::u16string word;
  // Letters collect in word so that "kJ" shares one "\mathrm". Each branch that writes something
  // else must flush first, or the unit would appear after it.
  const auto flush = [&] {
    if (word.empty())
      return;
    out += u"\\mathrm{" + word + u"}";
    word.clear();
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (isAsciiLetter(c) || c == u'\u00B5' || c == u'\u03A9' || c == u'\u00C5' || c == u'\u00B0' ||
        c == u'%') {
      // A bare percent sign starts a comment in TeX, so it is escaped. It also skips the exponent
      // test below.
      word += c == u'%' ? std::u16string(u"\\%") : std::u16string(1, c);
      ++i;
      if (c == u'%')
        continue;
      // An integer right after a unit is its exponent: "m2", "s-1".
      const std::size_t end = signedIntegerEnd(text, i);
      // An integer that runs into a decimal separator is part of a number, not an exponent: "m2.5"
      // keeps its 2 on the line, while "s-1" becomes "\mathrm{s}^{-1}".
      if (end != std::u16string_view::npos &&
          !(end < text.size() &&
            (isAsciiDigit(text[end]) || text[end] == u'.' || text[end] == u','))) {
        flush();
        out += u"^{" + std::u16string(text.substr(i, end - i)) + u"}";
        i = end;
      }
    } else if (c == u'^') {
      flush();
      std::size_t j = i + 1;
      skipWhite(text, j);
      const std::size_t end = signedIntegerEnd(text, j);
      // With no integer after the caret, it is copied alone and the text after it takes its usual
      // path, so the braces of "m^{2}" pass through unchanged.
      if (end != std::u16string_view::npos) {
        out += u"^{" + std::u16string(text.substr(j, end - j)) + u"}";
        i = end;
      } else {
        out += u'^';
        ++i;
      }
    } else if (c == u'*' || c == u'.' || c == u'\u00B7') {
      flush();
      out += u"\\cdot ";
      ++i;
    } else if (c == u' ') {
      flush();
      // Leading spaces add nothing; each later one adds a thin space.
      if (!out.empty())
        out += u"\\,";
      ++i;
    } else if (c == u'\\') {
      flush();
      std::size_t j = i + 1;
      while (j < text.size() && isAsciiLetter(text[j]))
        ++j;
      if (j > i + 1) {
        out += u"\\mathrm{" + std::u16string(text.substr(i, j - i)) + u"}";
        i = j;
      } else {
        // A lone backslash is dropped; an escaped brace goes with it, so the braces of the
        // output stay balanced.
        i = j;
        if (i < text.size() && (text[i] == u'{' || text[i] == u'}'))
          ++i;
      }
    } else {
      flush();
      out += c;
      ++i;
    }
  }
  // Writes the unit that ends the text, which no following character has flushed.
  flush();
  return out;
}

}  // namespace karvex
