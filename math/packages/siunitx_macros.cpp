/*
 * Turns the siunitx commands, from \num and \qty to \sisetup and the \Declare family, into TeX
 * text. A formatting command reads its options and arguments through runFormatMacro, lays the
 * options over the expander's current settings and hands both to a format routine. The routines
 * split and parse the input, attach units through joinQuantity and return a string that becomes
 * tokens again. Setup commands print nothing: they store a changed copy of the settings, which
 * later commands then start from. For \qty, a look at the following tokens first decides whether
 * the physics command of that name is meant.
 */
#include "math/packages/siunitx_macros.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <memory>

#include "math/front/macro_expander.h"
#include "math/packages/argument_spec_macro.h"
#include "math/packages/physics_macros.h"
#include "math/packages/siunitx_units.h"

namespace karvex {

namespace {

using Text = std::u16string;
using View = std::u16string_view;

// With keepEmpty the position of a piece carries meaning: "1;;30" gives "1", "" and "30", and an
// empty text gives one empty piece. Without it empty pieces vanish, so an empty text gives an
// empty vector. Pieces are trimmed before the test, so a blank piece counts as empty.
std::vector<Text> splitAt(View text, char16_t separator, bool keepEmpty) {
  std::vector<Text> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    Text piece = trimWhite(text.substr(start, at == View::npos ? View::npos : at - start));
    if (keepEmpty || !piece.empty())
      out.push_back(std::move(piece));
    if (at == View::npos)
      break;
    start = at + 1;
  }
  return out;
}

bool isBlank(View text) {
  return trimWhite(text).empty();
}

// Conversion noise is not data: 12 significant digits, and 0 below 1e-12.
double cleanConverted(double value) {
  // Infinities and NaN also become 0. The cosine of 90 degrees, about 6e-17 in floating point, is
  // the typical small value caught here.
  if (!std::isfinite(value) || std::fabs(value) < 1e-12)
    return 0;
  char buffer[64];
  // Precision 11 in scientific form means one digit before the point and 11 after it, hence 12
  // significant digits. Reading that text back turns 0.1 + 0.2 into plain 0.3.
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 11);
  double rounded = value;
  std::from_chars(buffer, written.ptr, rounded);
  return rounded;
}

Text convertedText(double value) {
  return formatDouble(cleanConverted(value));
}

// A comma counts as a decimal marker, so "1,5" gives 1.5. Text that cannot be read as a number
// gives the fallback.
double doubleOr(View text, double fallback) {
  Text t(trimWhite(text));
  for (char16_t& c : t) {
    if (c == u',')
      c = u'.';
  }
  return readDecimalDouble(t).value_or(fallback);
}

constexpr double kPi = 3.141592653589793;

using Joiner = std::function<Text(const std::vector<Text>&)>;

// Shared by lists, ranges and products. The joiner decides how the items are strung together, and
// the setting named by modeKey decides where the unit goes: once after a bracketed series, once
// after a bare one, or after each item.
Text formatSeries(const std::vector<Text>& items, std::optional<View> unit,
                  const SiunitxSettings& settings, View modeKey, const Joiner& joiner, View openKey,
                  View closeKey) {
  const auto each = [&](const auto& format) {
    std::vector<Text> out;
    out.reserve(items.size());
    for (const Text& item : items)
      out.push_back(format(item));
    return out;
  };
  const auto number = [&](const Text& item) { return formatSiunitxNumber(item, settings); };
  // A blank unit is treated like a missing one, so the units mode and its brackets play no part.
  if (!unit || isBlank(*unit))
    return joiner(each(number));
  const SiunitxSettings s = unitSettings(settings, *unit);
  const Text u = formatUnit(*unit, s, 1);
  const Text mode = siunitxSetting(settings, modeKey);
  if (mode == u"brackets")
    return joinQuantity(siunitxSetting(settings, openKey) + joiner(each(number)) +
                            siunitxSetting(settings, closeKey),
                        *unit, u, s);
  if (mode == u"single")
    return joinQuantity(joiner(each(number)), *unit, u, s);
  // Any other mode value repeats the unit on each item. The original settings are passed because
  // formatQuantity applies the unit's own options itself.
  return joiner(each([&](const Text& item) { return formatQuantity(item, *unit, settings); }));
}

Text joinWith(const std::vector<Text>& items, View separator) {
  Text out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0)
      out += separator;
    out += items[i];
  }
  return out;
}

Text formatImaginaryPart(View text, const SiunitxSettings& settings) {
  Text sign;
  Text rest(text);
  // The sign is split off so that the unity test sees only the magnitude, and so that it stays the
  // first character of the result, where formatComplex looks for it.
  if (!rest.empty() && (rest.front() == u'+' || rest.front() == u'-')) {
    sign = rest.substr(0, 1);
    rest.erase(0, 1);
  }
  const std::optional<double> value = readDecimalDouble(rest);
  // A coefficient equal to 1 is dropped unless print-complex-unity is on, so "-1" becomes just the
  // minus sign and the root. The test is on the value, so "1.0" is dropped as well.
  const Text number = value && *value == 1 && !booleanSetting(settings, u"print-complex-unity")
                          ? Text()
                          : formatSiunitxNumber(rest, settings);
  const Text root = siunitxSetting(settings, u"output-complex-root");
  const Text body = siunitxSetting(settings, u"complex-root-position") == u"before-number"
                        ? joinTex(root, number)
                        : joinTex(number, root);
  return sign + body;
}

}  // namespace

// ---- quantities ----------------------------------------------------------------------------

Text joinQuantity(View number, View unitArgument, View unitText, const SiunitxSettings& s) {
  // If either side is empty the other is returned alone, so no quantity product is left dangling.
  if (unitText.empty())
    return Text(number);
  if (number.empty())
    return Text(unitText);
  const Text unit = trimWhite(unitArgument);
  // These three angle units attach directly to the number. The test is on the unit argument as
  // typed, so a compound unit containing \degree still gets the product, and so does a lone one
  // once quantity-product is set explicitly.
  if ((unit == u"\\degree" || unit == u"\\arcminute" || unit == u"\\arcsecond") &&
      !s.options.count(u"quantity-product"))
    return joinTex(number, unitText);
  return joinTex(joinTex(number, siunitxSetting(s, u"quantity-product")), unitText);
}

Text formatQuantity(View number, View unit, const SiunitxSettings& settings) {
  const SiunitxSettings s = unitSettings(settings, unit);
  const Text u = formatUnit(unit, s, 1);
  // A blank number prints the unit alone.
  if (isBlank(number))
    return u;
  std::optional<SiunitxNumber> parsed;
  if (siunitxSetting(s, u"parse-numbers") != u"false")
    parsed = parseSiunitxNumber(number, s);
  // Input that does not parse, or that parse-numbers keeps from being parsed, is used as typed and
  // still gets its unit.
  if (!parsed)
    return joinQuantity(number, unit, u, s);
  const SiunitxNumber n = processNumber(std::move(*parsed), s);
  if (!n.uncertainty.empty() && siunitxSetting(s, u"uncertainty-mode") == u"separate") {
    const Text units = siunitxSetting(s, u"separate-uncertainty-units");
    // For a separate uncertainty the unit can be repeated, written once without brackets, or
    // written once after a bracketed number, which is the result for any other setting value.
    if (units == u"repeat") {
      // The value is formatted from a copy without its uncertainty, since the uncertainty is
      // written after \pm. Both halves then get the same exponent and unit, so each can be read as
      // a complete quantity.
      SiunitxNumber value = n;
      value.uncertainty.clear();
      const auto [m, e] = formatNumberParts(value, s, true);
      const Text uncertainty =
          formatUncertaintyValue(n.uncertainty, n.decimal ? n.decimal->size() : 0, s);
      return joinQuantity(joinTex(m, e), unit, u, s) + u"\\pm " +
             joinQuantity(joinTex(uncertainty, e), unit, u, s);
    }
    if (units == u"single")
      return joinQuantity(formatParsedNumber(n, s, true), unit, u, s);
    const auto [m, e] = formatNumberParts(n, s, true);
    return joinQuantity(joinTex(u"(" + m + u")", e), unit, u, s);
  }
  return joinQuantity(formatParsedNumber(n, s, true), unit, u, s);
}

// ---- complex numbers -----------------------------------------------------------------------

std::optional<SiunitxComplexNumber> parseComplexNumber(View input, const SiunitxSettings& s) {
  // Returns nullopt for anything that is not complex, including a plain real number, and the
  // callers then fall back to ordinary number formatting.
  const Text text = normaliseNumberText(input);
  if (text.empty())
    return std::nullopt;
  SiunitxComplexNumber c;
  // A colon marks polar input. In "5:30" the real field holds the magnitude 5 and the imaginary
  // field the angle 30, so both fields must be read together with the polar flag.
  if (const std::size_t colon = text.find(u':'); colon != Text::npos) {
    c.real = text.substr(0, colon);
    c.imaginary = text.substr(colon + 1);
    c.polar = true;
    return c;
  }
  std::vector<Text> terms;
  std::size_t start = 0;
  // Starting at 1 keeps a leading sign with the first term, and a sign right after d, D, e or E
  // belongs to an exponent. So "1e-3+2i" splits into "1e-3" and "+2i", not into three terms.
  for (std::size_t i = 1; i < text.size(); ++i) {
    if ((text[i] == u'+' || text[i] == u'-') && Text(u"dDeE").find(text[i - 1]) == Text::npos) {
      terms.push_back(text.substr(start, i - start));
      start = i;
    }
  }
  terms.push_back(text.substr(start));
  const Text roots = siunitxSetting(s, u"input-complex-root");
  bool haveImaginary = false;
  for (Text& term : terms) {
    // The first character found in input-complex-root makes a term imaginary, wherever it stands
    // in the term. A second real or a second imaginary term rejects the whole input.
    const std::size_t root = roots.empty() ? Text::npos : term.find_first_of(roots);
    if (root == Text::npos) {
      if (c.real)
        return std::nullopt;
      c.real = term;
      continue;
    }
    if (haveImaginary)
      return std::nullopt;
    haveImaginary = true;
    term.erase(root, 1);
    // With the root removed, a bare "i" or "-i" leaves no digits, so the coefficient 1 is
    // supplied: "-i" becomes "-1".
    if (term.empty() || term == u"+" || term == u"-")
      term += u"1";
    c.imaginary = term;
  }
  if (!haveImaginary)
    return std::nullopt;
  return c;
}

// The flag tells whether the text has two parts and so needs brackets before a unit: true for
// polar form and for real plus imaginary, false when only the imaginary part is printed.
std::pair<Text, bool> formatComplex(const SiunitxComplexNumber& c, const SiunitxSettings& s) {
  const bool degrees = siunitxSetting(s, u"complex-angle-unit") != u"radians";
  Text mode = siunitxSetting(s, u"complex-mode");
  // The mode "input" keeps the form in which the number was typed; the other modes convert if
  // necessary.
  if (mode == u"input")
    mode = c.polar ? u"polar" : u"cartesian";
  if (mode == u"polar") {
    Text magnitude;
    Text angle;
    if (c.polar) {
      magnitude = c.real.value_or(Text());
      angle = c.imaginary;
    } else {
      // For 3+4i the magnitude is 5 and the angle 53.1301023542 degrees. atan2 takes both signs
      // into account, so -3-4i gets an angle in the third quadrant rather than the first.
      const double re = doubleOr(c.real.value_or(Text()), 0);
      const double im = doubleOr(c.imaginary, 0);
      magnitude = convertedText(std::sqrt(re * re + im * im));
      const double a = std::atan2(im, re);
      angle = convertedText(degrees ? a * 180 / kPi : a);
    }
    return {formatSiunitxNumber(magnitude, s) + siunitxSetting(s, u"complex-symbol-angle") +
                formatSiunitxNumber(angle, s) + (degrees ? Text(u"\\text{\u00b0}") : Text()),
            true};
  }
  std::optional<Text> re = c.real;
  Text im = c.imaginary;
  if (c.polar) {
    // For 5:90 in degrees the real part is a tiny rounding residue that convertedText turns into
    // 0, so only the imaginary part 5 is printed below.
    const double r = doubleOr(c.real.value_or(Text()), 0);
    double a = doubleOr(c.imaginary, 0);
    if (degrees)
      a = a * kPi / 180;
    re = convertedText(r * std::cos(a));
    im = convertedText(r * std::sin(a));
  }
  const Text imaginary = formatImaginaryPart(im, s);
  if (re && !isBlank(*re)) {
    const std::optional<double> value = readDecimalDouble(*re);
    // A real part equal to zero is left out. One that cannot be read as a number is kept, since
    // its value is unknown.
    if (!value || *value != 0) {
      // The sign of the imaginary part becomes the operator between the parts and is cut from the
      // text behind it, so 3 and -4 give 3-4i and not 3+-4i. Without a sign a plus is written.
      const bool minus = !imaginary.empty() && imaginary.front() == u'-';
      const bool signed_ =
          !imaginary.empty() && (imaginary.front() == u'-' || imaginary.front() == u'+');
      return {formatSiunitxNumber(*re, s) + (minus ? u"-" : u"+") +
                  (signed_ ? imaginary.substr(1) : imaginary),
              true};
    }
  }
  return {imaginary, false};
}

Text formatComplexNumber(View text, const SiunitxSettings& settings) {
  const std::optional<SiunitxComplexNumber> c = parseComplexNumber(text, settings);
  return c ? formatComplex(*c, settings).first : formatSiunitxNumber(text, settings);
}

Text formatComplexQuantity(View number, View unit, const SiunitxSettings& settings) {
  const SiunitxSettings s = unitSettings(settings, unit);
  const Text u = formatUnit(unit, s, 1);
  const std::optional<SiunitxComplexNumber> c = parseComplexNumber(number, s);
  // Not complex, so it is an ordinary quantity. The original settings go along because
  // formatQuantity applies the unit options itself.
  if (!c)
    return formatQuantity(number, unit, settings);
  auto [text, brackets] = formatComplex(*c, s);
  if (brackets)
    text = u"(" + text + u")";
  return joinQuantity(text, unit, u, s);
}

// ---- lists, ranges, products, durations, angles --------------------------------------------

Text formatList(View items, std::optional<View> unit, const SiunitxSettings& s) {
  // Two items use the pair separator alone. With three or more, the list separator stands between
  // all but the last two, which get the final separator: "1;2;3" is 1, separator, 2, final
  // separator, 3.
  const Joiner joiner = [&](const std::vector<Text>& parts) -> Text {
    if (parts.empty())
      return {};
    if (parts.size() == 1)
      return parts[0];
    if (parts.size() == 2)
      return parts[0] + phraseSetting(s, u"list-pair-separator") + parts[1];
    std::vector<Text> head(parts.begin(), parts.end() - 1);
    return joinWith(head, phraseSetting(s, u"list-separator")) +
           phraseSetting(s, u"list-final-separator") + parts.back();
  };
  return formatSeries(splitAt(items, u';', false), unit, s, u"list-units", joiner,
                      u"list-open-bracket", u"list-close-bracket");
}

Text formatRange(View from, View to, std::optional<View> unit, const SiunitxSettings& s) {
  const Joiner joiner = [&](const std::vector<Text>& parts) {
    return joinWith(parts, phraseSetting(s, u"range-phrase"));
  };
  // The ends are passed on even when blank, unlike list items, so the range phrase still appears.
  return formatSeries({trimWhite(from), trimWhite(to)}, unit, s, u"range-units", joiner,
                      u"range-open-bracket", u"range-close-bracket");
}

Text formatProduct(View product, std::optional<View> unit, const SiunitxSettings& s) {
  const std::vector<Text> factors = splitAt(product, u'x', false);
  const Text separator = siunitxSetting(s, u"product-mode") == u"phrase"
                             ? phraseSetting(s, u"product-phrase")
                             : siunitxSetting(s, u"product-symbol");
  const Text units = siunitxSetting(s, u"product-units");
  // The power modes are handled here because formatSeries does not know them and would repeat the
  // unit on each factor.
  if (unit && !isBlank(*unit) &&
      (units == u"power" || units == u"brackets-power" || units == u"bracket-power")) {
    const SiunitxSettings us = unitSettings(s, *unit);
    // The number of factors is the exponent for the unit: "2x3x4" has three, so a length unit
    // comes out cubed.
    const Text u = formatUnit(*unit, us, static_cast<double>(factors.size()));
    std::vector<Text> numbers;
    for (const Text& factor : factors)
      numbers.push_back(formatSiunitxNumber(factor, s));
    Text joined = joinWith(numbers, separator);
    if (units != u"power")
      joined = siunitxSetting(s, u"product-open-bracket") + joined +
               siunitxSetting(s, u"product-close-bracket");
    return joinQuantity(joined, *unit, u, us);
  }
  const Joiner joiner = [&](const std::vector<Text>& parts) { return joinWith(parts, separator); };
  return formatSeries(factors, unit, s, u"product-units", joiner, u"product-open-bracket",
                      u"product-close-bracket");
}

Text formatDuration(View duration, const SiunitxSettings& s) {
  // Empty pieces are kept because the position selects the unit: "1;;30" is 1 hour and 30 seconds,
  // and the empty minutes are skipped. Pieces after the third are ignored.
  const std::vector<Text> parts = splitAt(duration, u';', true);
  const View keys[] = {u"duration-unit-hour", u"duration-unit-minute", u"duration-unit-second"};
  std::vector<Text> written;
  for (std::size_t i = 0; i < parts.size() && i < 3; ++i) {
    if (!parts[i].empty())
      written.push_back(formatQuantity(parts[i], siunitxSetting(s, keys[i]), s));
  }
  return joinWith(written, phraseSetting(s, u"duration-separator"));
}

namespace {

Text angleSymbolText(const Text& value) {
  // A setting that names a built-in unit is replaced by that unit's symbol in text mode. Any other
  // value is used as TeX text unchanged.
  if (const Text* symbol = builtinUnitSymbol(trimWhite(value)))
    return u"\\text{" + *symbol + u"}";
  return value;
}

}  // namespace

Text formatAngle(View angle, const SiunitxSettings& s) {
  std::vector<Text> parts = splitAt(angle, u';', true);
  // The symbol and fill key arrays below have three entries, so more parts would index past their
  // ends.
  if (parts.size() > 3)
    parts.resize(3);
  const Text mode = siunitxSetting(s, u"angle-mode");
  if (mode == u"decimal" && parts.size() >= 2) {
    const double degrees = doubleOr(parts[0], 0);
    const double minutes = doubleOr(parts[1], 0);
    const double seconds = parts.size() > 2 ? doubleOr(parts[2], 0) : 0;
    // The sign is taken from the text, not from the value, because "-0" would compare as not
    // negative. So "-0;30" gives -0.5 and "-1;30" gives -1.5, with the minutes counted away from
    // zero.
    const double sign = !parts[0].empty() && parts[0].front() == u'-' ? -1 : 1;
    parts = {convertedText(degrees + sign * (minutes / 60 + seconds / 3600))};
  } else if (mode == u"arc" && parts.size() == 1 && !parts[0].empty()) {
    Text t = parts[0];
    for (char16_t& c : t) {
      if (c == u',')
        c = u'.';
    }
    if (std::optional<double> value = readDecimalDouble(t); value && std::isfinite(*value)) {
      // The split works on the magnitude so that floor rounds towards zero, and the sign goes back
      // on the degrees at the end. 12.51 becomes 12 degrees, 30 minutes and 36 seconds.
      const double d = std::fabs(*value);
      double degrees = std::floor(d);
      double minutes = std::floor((d - degrees) * 60);
      double seconds = std::round((d - degrees - minutes / 60) * 3600 * 1e6) / 1e6;
      seconds = cleanConverted(seconds);
      // Rounding can fill up the seconds. For 2.05 the fraction is stored slightly low, so floor
      // gives 2 minutes and the seconds round to 60; the carry makes that 3 minutes and 0 seconds.
      // Seconds must carry before minutes, since the first carry can cause the second.
      if (seconds >= 60) {
        seconds -= 60;
        minutes += 1;
      }
      if (minutes >= 60) {
        minutes -= 60;
        degrees += 1;
      }
      // Zero minutes are written only if seconds follow, so 1.01 keeps its 0 minutes before 36
      // seconds. Other zero parts become empty and are left to the fill settings below.
      parts = {(*value < 0 ? u"-" : u"") + formatDouble(degrees),
               minutes != 0 || seconds != 0 ? formatDouble(minutes) : Text(),
               seconds != 0 ? formatDouble(seconds) : Text()};
    }
  }
  const View symbolKeys[] = {u"angle-symbol-degree", u"angle-symbol-minute",
                             u"angle-symbol-second"};
  const View fillKeys[] = {u"fill-angle-degrees", u"fill-angle-minutes", u"fill-angle-seconds"};
  const bool any =
      std::any_of(parts.begin(), parts.end(), [](const Text& p) { return !p.empty(); });
  Text marker = siunitxSetting(s, u"output-decimal-marker");
  // The search below needs the marker in this braced form, not as the bare comma of the setting.
  if (marker == u",")
    marker = u"\\mathord{,}";
  std::vector<Text> written;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    Text component = parts[i];
    if (component.empty()) {
      // An empty part is printed as 0 only if its fill setting is on and some other part has
      // content, so an entirely empty angle prints nothing.
      if (!any || !booleanSetting(s, fillKeys[i]))
        continue;
      component = u"0";
    }
    const Text number = formatSiunitxNumber(component, s);
    const Text symbol = angleSymbolText(siunitxSetting(s, symbolKeys[i]));
    const std::size_t at = marker.empty() ? Text::npos : number.find(marker);
    // \mathrlap gives the marker no width, so the symbol that follows is drawn over it and the
    // decimals come after both.
    if (booleanSetting(s, u"angle-symbol-over-decimal") && at != Text::npos)
      written.push_back(number.substr(0, at) + u"\\mathrlap{" + marker + u"}" + symbol +
                        number.substr(at + marker.size()));
    else
      written.push_back(number + symbol);
  }
  return joinWith(written, siunitxSetting(s, u"angle-separator"));
}

// ---- the command table ---------------------------------------------------------------------

namespace {

using FormatRoutine = std::function<Text(const SiunitxSettings& settings,
                                         const std::vector<Text>& arguments, const Text& preUnit)>;

// Reads the optional settings, then count arguments, and formats them in one go. The variable end
// follows the last thing read and is passed to piecesToTokens together with the command.
TokenList runFormatMacro(MacroExpander& expander, const TexToken& command, int count,
                         bool hasPreUnit, const FormatRoutine& routine) {
  // Plain arguments are read as source text, the others as tokens.
  std::optional<Text> optionText;
  int end = command.span.end;
  if (const auto plain = expander.readPlainArgument(u'[', u']')) {
    optionText = Text(plain->text);
    end = plain->end;
  } else if (const std::optional<TokenGroup> options = expander.readOptionalTokenArgument()) {
    end = options->end;
    // If the option list is never closed, no argument can be read and the result is just an
    // opening brace.
    if (options->unterminated)
      return piecesToTokens(command, end, {Piece(Text(u"{"))});
    optionText = argumentText(options->tokens);
  }
  const auto open = [&] { return piecesToTokens(command, end, {Piece(Text(u"{"))}); };
  std::vector<Text> texts;
  Text preUnit;
  bool ended = false;
  for (int j = 0; j < count && !ended; ++j) {
    // The pre-unit stands between the first and second arguments, as in \SI{1}[\$]{\metre}, so it
    // must be looked for before the second is read.
    if (hasPreUnit && j == 1) {
      if (const std::optional<TokenGroup> pre = expander.readOptionalTokenArgument()) {
        end = pre->end;
        if (pre->unterminated)
          return open();
        preUnit = argumentText(pre->tokens);
      }
    }
    if (const auto plain = expander.readPlainArgument(u'{', u'}')) {
      texts.emplace_back(plain->text);
      end = plain->end;
      continue;
    }
    const TokenGroup group = expander.readMacroArgument();
    Text text = argumentText(group.tokens);
    end = group.end;
    // An unterminated argument is still formatted with what was read. Setting ended stops the loop
    // and later leaves out the closing brace.
    if (group.unterminated) {
      dropTrailingCommand(text);
      ended = true;
    }
    texts.push_back(std::move(text));
  }
  // The routines index their arguments without checking, so arguments that were not reached must
  // exist as empty texts.
  texts.resize(static_cast<std::size_t>(count));
  // The merged settings serve this one call and are not stored, which keeps bracket options local
  // to the command.
  const SiunitxSettings settings =
      applySiunitxOptions(*currentSiunitxSettings(expander),
                          optionText ? std::optional<View>(*optionText) : std::nullopt);
  const Text output = routine(settings, texts, preUnit);
  return piecesToTokens(command, end, {Piece(u"{" + output + (ended ? u"" : u"}"))});
}

MacroPtr makeSiunitxFormatMacro(int count, bool hasPreUnit, FormatRoutine routine) {
  return std::make_shared<PrimitiveMacro>([=](MacroExpander& expander, const TexToken& command) {
    return runFormatMacro(expander, command, count, hasPreUnit, routine);
  });
}

using SetupRoutine =
    std::function<SiunitxSettings(const SiunitxSettings& settings, const std::vector<Text>& texts,
                                  const std::optional<Text>& options)>;

// Builds a command that changes settings and expands to nothing. The new settings are stored only
// after all the arguments were read, so an unterminated one leaves the old settings as they were.
MacroPtr makeSiunitxSetupMacro(int count, bool hasOptions, SetupRoutine routine) {
  return std::make_shared<PrimitiveMacro>([=](MacroExpander& expander, const TexToken&) {
    std::optional<Text> optionText;
    if (hasOptions) {
      if (const std::optional<TokenGroup> options = expander.readOptionalTokenArgument()) {
        if (options->unterminated)
          return TokenList();
        optionText = trimWhite(argumentText(options->tokens));
      }
    }
    std::vector<Text> texts;
    for (int i = 0; i < count; ++i) {
      const TokenGroup group = expander.readMacroArgument();
      if (group.unterminated)
        return TokenList();
      texts.push_back(trimWhite(argumentText(group.tokens)));
    }
    storeSiunitxSettings(expander, routine(*currentSiunitxSettings(expander), texts, optionText));
    return TokenList();
  });
}

// Declares into one of the record's maps.
MacroPtr declaration(int count, SiunitxSettings::TextMap SiunitxSettings::*map, View prefix = {}) {
  // The handler writes texts[0] and texts[1], so count must be at least 2. The prefix is copied
  // into a string because the handler outlives the view passed in.
  return makeSiunitxSetupMacro(
      count, false,
      [map, prefix = Text(prefix)](const SiunitxSettings& settings, const std::vector<Text>& texts,
                                   const std::optional<Text>&) {
        SiunitxSettings out = settings;
        (out.*map)[texts[0]] = prefix + texts[1];
        return out;
      });
}

// Tells option names written without a value from ordinary content. Each comma-separated piece
// must consist of at least two lowercase words of two or more letters joined by hyphens:
// "round-mode" passes, while "x", "ab" and "a-b" do not.
bool isOptionNameList(View text) {
  for (const Text& piece : splitTopLevelCommas(text)) {
    std::size_t run = 0;
    std::size_t words = 0;
    // The loop runs one step past the end so that the last word is checked and counted like the
    // others.
    for (std::size_t i = 0; i <= piece.size(); ++i) {
      if (i < piece.size() && piece[i] >= u'a' && piece[i] <= u'z') {
        ++run;
        continue;
      }
      if (run < 2 || (i < piece.size() && piece[i] != u'-'))
        return false;
      ++words;
      run = 0;
    }
    if (words < 2)
      return false;
  }
  return true;
}

// Decides by lookahead and puts a bracket group back, so the chosen command reads its arguments
// from the start; only spaces are lost. A parenthesis, bar or size command means physics, and an
// opening brace means siunitx.
bool choosesPhysicsQty(MacroExpander& expander) {
  expander.skipRawSpaces();
  const TexToken& next = expander.peekRawToken();
  if (next.isChar(u"(") || next.isChar(u"|"))
    return true;
  if (next.kind == TokenKind::controlWord && (next.text == u"\\big" || next.text == u"\\Big" ||
                                              next.text == u"\\bigg" || next.text == u"\\Bigg"))
    return true;
  if (!next.isChar(u"["))
    return false;
  TokenList taken{expander.takeRawToken()};
  TokenList content;
  int braces = 0;
  int brackets = 0;
  while (true) {
    const TexToken& t = expander.peekRawToken();
    // A bracket that is never closed is left to the siunitx form, with the tokens restored.
    if (t.isEof()) {
      expander.pushBackTokens(taken);
      return false;
    }
    TexToken token = expander.takeRawToken();
    taken.push_back(token);
    if (token.isChar(u"{")) {
      ++braces;
    } else if (token.isChar(u"}")) {
      // Brackets inside braces are not counted, and nested ones outside braces must balance: in
      // "[a[b]c]" the first closing bracket only lowers the count and the second ends the group.
      --braces;
    } else if (braces == 0 && token.isChar(u"[")) {
      ++brackets;
    } else if (braces == 0 && token.isChar(u"]")) {
      if (brackets-- == 0)
        break;
    }
    content.push_back(std::move(token));
  }
  const Text inside = argumentText(content);
  expander.skipRawSpaces();
  // The group counts as siunitx options only if a brace follows and the content has an equals
  // sign, is blank or is a list of option names. This must be checked before the tokens go back,
  // since the peek looks behind the closing bracket.
  const bool siunitx =
      expander.peekRawToken().isChar(u"{") &&
      (inside.find(u'=') != Text::npos || isBlank(inside) || isOptionNameList(inside));
  expander.pushBackTokens(taken);
  return !siunitx;
}

MacroPtr qtyDispatcher(MacroPtr siunitxForm) {
  return std::make_shared<PrimitiveMacro>(
      [siunitxForm](MacroExpander& expander, const TexToken& command) {
        const MacroPtr chosen =
            choosesPhysicsQty(expander) ? physicsMacros()->find(u"\\qty") : siunitxForm;
        // The chosen macro's handler runs directly with the original command token. If the lookup
        // finds no primitive macro, \qty expands to nothing.
        if (const auto* primitive = dynamic_cast<const PrimitiveMacro*>(chosen.get()))
          return primitive->handler(expander, command);
        return TokenList();
      });
}

// The view points into the argument vector, so it is valid only while that vector lives. A blank
// unit is still passed on, and the formatters treat it as no unit.
std::optional<View> unitArgument(const std::vector<Text>& a, std::size_t i) {
  return View(a[i]);
}

}  // namespace

const OrderedMacroTable& siunitxMacroTable() {
  // The table is built on the first call and shared afterwards. Names given together to alias
  // refer to the same macro object.
  static const OrderedMacroTable table = [] {
    OrderedMacroTable t;
    using Args = const std::vector<Text>&;
    using S = const SiunitxSettings&;
    const MacroPtr num = makeSiunitxFormatMacro(
        1, false, [](S s, Args a, const Text&) { return formatSiunitxNumber(a[0], s); });
    t.alias({u"\\num", u"\\tablenum"}, num);
    const MacroPtr si = makeSiunitxFormatMacro(1, false, [](S s, Args a, const Text&) {
      return formatUnit(a[0], unitSettings(s, a[0]), 1);
    });
    t.alias({u"\\si", u"\\unit"}, si);
    t.add(u"\\SI", makeSiunitxFormatMacro(2, true, [](S s, Args a, const Text& pre) {
            const Text quantity = formatQuantity(a[0], a[1], s);
            // The pre-unit is formatted with its own unit options and placed directly before the
            // quantity.
            return isBlank(pre) ? quantity : formatUnit(pre, unitSettings(s, pre), 1) + quantity;
          }));
    t.add(u"\\qty", qtyDispatcher(makeSiunitxFormatMacro(2, false, [](S s, Args a, const Text&) {
            return formatQuantity(a[0], a[1], s);
          })));
    t.add(u"\\ang", makeSiunitxFormatMacro(
                        1, false, [](S s, Args a, const Text&) { return formatAngle(a[0], s); }));
    t.add(u"\\duration", makeSiunitxFormatMacro(1, false, [](S s, Args a, const Text&) {
            return formatDuration(a[0], s);
          }));
    t.add(u"\\numrange", makeSiunitxFormatMacro(2, false, [](S s, Args a, const Text&) {
            return formatRange(a[0], a[1], std::nullopt, s);
          }));
    t.alias({u"\\SIrange", u"\\qtyrange"},
            makeSiunitxFormatMacro(3, false, [](S s, Args a, const Text&) {
              return formatRange(a[0], a[1], unitArgument(a, 2), s);
            }));
    t.add(u"\\numlist", makeSiunitxFormatMacro(1, false, [](S s, Args a, const Text&) {
            return formatList(a[0], std::nullopt, s);
          }));
    t.alias({u"\\SIlist", u"\\qtylist"},
            makeSiunitxFormatMacro(2, false, [](S s, Args a, const Text&) {
              return formatList(a[0], unitArgument(a, 1), s);
            }));
    t.add(u"\\numproduct", makeSiunitxFormatMacro(1, false, [](S s, Args a, const Text&) {
            return formatProduct(a[0], std::nullopt, s);
          }));
    t.add(u"\\qtyproduct", makeSiunitxFormatMacro(2, false, [](S s, Args a, const Text&) {
            return formatProduct(a[0], unitArgument(a, 1), s);
          }));
    t.add(u"\\complexnum", makeSiunitxFormatMacro(1, false, [](S s, Args a, const Text&) {
            return formatComplexNumber(a[0], s);
          }));
    t.add(u"\\complexqty", makeSiunitxFormatMacro(2, false, [](S s, Args a, const Text&) {
            return formatComplexQuantity(a[0], a[1], s);
          }));
    t.add(u"\\sisetup",
          makeSiunitxSetupMacro(1, false, [](S s, Args a, const std::optional<Text>&) {
            return applySiunitxOptions(s, View(a[0]));
          }));
    t.add(u"\\DeclareSIUnit",
          makeSiunitxSetupMacro(2, true, [](S s, Args a, const std::optional<Text>& options) {
            SiunitxSettings out = s;
            out.declaredUnits[a[0]] = a[1];
            // Declaring a unit again without options must remove the earlier ones, or the new
            // definition would inherit them.
            if (options)
              out.unitOptions[a[0]] = *options;
            else
              out.unitOptions.erase(a[0]);
            return out;
          }));
    const MacroPtr prefix =
        makeSiunitxSetupMacro(3, false, [](S s, Args a, const std::optional<Text>&) {
          SiunitxSettings out = s;
          out.declaredPrefixes[a[0]] = a[1];
          return out;
        });
    t.add(u"\\DeclareSIPrefix", prefix);
    t.add(u"\\DeclareSIQualifier", declaration(2, &SiunitxSettings::declaredQualifiers));
    t.add(u"\\DeclareSIPower",
          makeSiunitxSetupMacro(3, false, [](S s, Args a, const std::optional<Text>&) {
            SiunitxSettings out = s;
            // One declaration defines two commands for the same power. The first name is stored
            // with the "pre:" tag and the second with "post:", the same tags that
            // \DeclareSIPrePower and \DeclareSIPostPower write.
            out.declaredPowers[a[0]] = u"pre:" + a[2];
            out.declaredPowers[a[1]] = u"post:" + a[2];
            return out;
          }));
    t.add(u"\\DeclareBinaryPrefix", prefix);
    t.add(u"\\DeclareSIPrePower", declaration(2, &SiunitxSettings::declaredPowers, u"pre:"));
    t.add(u"\\DeclareSIPostPower", declaration(2, &SiunitxSettings::declaredPowers, u"post:"));
    return t;
  }();
  return table;
}

}  // namespace karvex
