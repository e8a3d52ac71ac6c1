/*
 * Converts chemical notation such as "2H2 + O2 -> 2H2O" to TeX math. chemToTex tokenizes the text,
 * groupChemWords cuts it at blanks outside square brackets, and each word is either looked up
 * among the shortcuts or walked once by a MhchemParser. The parser holds letters back in pending_
 * so that neighbouring symbols share one \mathrm, and appends the rest to output_. Its flags
 * hasBase_ and afterSuperscript_ carry the context that tells a subscript from a plain number.
 * Brackets, labels and fractions recurse with a growing depth, and from kMaxChemNesting on their
 * text is passed through unconverted.
 */
#include "math/packages/chem_formula.h"

#include <array>
#include <optional>
#include <unordered_map>
#include <utility>

#include "math/packages/argument_spec_macro.h"

namespace karvex {

namespace {

using Kind = MhchemToken::Kind;

bool isUpper(char16_t c) {
  return c >= u'A' && c <= u'Z';
}
bool isLower(char16_t c) {
  return c >= u'a' && c <= u'z';
}
bool isBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// The end of a brace group opened at start (one past its closer), or npos when it reaches
// the end of the text unmatched. A backslash skips the next character.
std::size_t braceGroupEnd(std::u16string_view text, std::size_t start) {
  // For "{a{b}}c" from 0 the depth goes 1, 2, 1, 0 and the result is 6. Skipping the unit after a
  // backslash keeps "\}" from closing the group.
  int depth = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\\') {
      ++i;
    } else if (c == u'{') {
      ++depth;
    } else if (c == u'}') {
      if (--depth == 0)
        return i + 1;
    }
  }
  return std::u16string_view::npos;
}

// The inside of a brace group at start and the position after it.
std::pair<std::u16string, std::size_t> readBraceGroup(std::u16string_view text, std::size_t start) {
  const std::size_t end = braceGroupEnd(text, start);
  // The length leaves out both braces: "{ab}" ends at 4, so two units are taken from index 1.
  if (end != std::u16string_view::npos)
    return {std::u16string(text.substr(start + 1, end - start - 2)), end};
  // Unmatched: the rest of the text, a final "}" taken as its closer.
  std::u16string_view rest = text.substr(start + 1);
  // An unmatched "{a{b}" thus gives the inside "a{b" and ends at the end of the text.
  if (!rest.empty() && rest.back() == u'}')
    rest.remove_suffix(1);
  return {std::u16string(rest), text.size()};
}

const std::array<std::u16string_view, 8> kStates = {u"s",   u"l",  u"g",  u"aq",
                                                    u"sln", u"cr", u"am", u"lc"};

// The comparison is exact, with no trimming and no change of case, so the caller passes the bare
// text between the parentheses.
bool isState(std::u16string_view text) {
  for (std::u16string_view s : kStates) {
    if (text == s)
      return true;
  }
  return false;
}

struct Arrow {
  std::u16string_view characters;
  std::u16string_view command;
};

// The first match wins, so a longer arrow must stand before its own prefixes: "<=>>" before "<=>",
// and "<->" and "<-->" before "<-".
const std::array<Arrow, 7> kArrows = {{
    {u"<=>>", u"\\xrightequilibrium"},
    {u"<<=>", u"\\xleftequilibrium"},
    {u"<-->", u"\\xrightleftarrows"},
    {u"<=>", u"\\xrightleftharpoons"},
    {u"<->", u"\\xleftrightarrow"},
    {u"->", u"\\xrightarrow"},
    {u"<-", u"\\xleftarrow"},
}};

// A dashed line built in text size inside \raisebox, hence the inner dollar signs; the surrounding
// braces make it one unit.
const std::u16string kDashedStroke =
    u"{\\vphantom{-}\\raisebox{0.13em}{$\\mkern2mu\\tiny\\text{-}\\mkern1mu\\text{-}\\mkern1mu"
    u"\\text{-}\\mkern2mu$}}";

const std::unordered_map<std::u16string, std::u16string>& bondTable() {
  // Built on the first call and kept, so references into it last. The build copies kDashedStroke,
  // which must already be constructed by then.
  static const std::unordered_map<std::u16string, std::u16string> table = [] {
    const std::u16string stroke = kDashedStroke;
    const std::u16string tripleDouble =
        u"{\\mathrlap{\\raisebox{.4ex}{$" + stroke + u"$}}\\mathrlap{-}\\raisebox{-.4ex}{$-$}}";
    return std::unordered_map<std::u16string, std::u16string>{
        {u"-", u"{-}"},
        {u"1", u"{-}"},
        {u"=", u"{=}"},
        {u"2", u"{=}"},
        {u"#", u"{\\equiv}"},
        {u"3", u"{\\equiv}"},
        {u"~", stroke},
        {u"~-", u"{\\mathrlap{\\raisebox{.2ex}{$" + stroke + u"$}}\\raisebox{-.2ex}{$-$}}"},
        {u"~--", tripleDouble},
        {u"~=", tripleDouble},
        {u"-~-",
         u"{\\mathrlap{\\raisebox{.4ex}{$-$}}\\mathrlap{" + stroke + u"}\\raisebox{-.4ex}{$-$}}"},
        {u"...", u"{{\\cdot}{\\cdot}{\\cdot}}"},
        {u"....", u"{{\\cdot}{\\cdot}{\\cdot}{\\cdot}}"},
        {u"->", u"{\\rightarrow}"},
        {u"<-", u"{\\leftarrow}"},
    };
  }();
  return table;
}

// Trims by isBlank, which unlike trimmedWhite leaves form feed and vertical tab in place.
std::u16string trimmed(std::u16string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && isBlank(text[b]))
    ++b;
  while (e > b && isBlank(text[e - 1]))
    --e;
  return std::u16string(text.substr(b, e - b));
}

// The text of tokens as it was written.
std::u16string rebuildText(const MhchemTokens& tokens, std::size_t begin, std::size_t end) {
  // Math and brace tokens store their text without delimiters, so these are put back here. A run
  // of blanks comes back as one, since its token holds a single blank.
  std::u16string out;
  for (std::size_t i = begin; i < end; ++i) {
    const MhchemToken& t = tokens[i];
    if (t.kind == Kind::math)
      out += u"$" + t.text + u"$";
    else if (t.kind == Kind::brace)
      out += u"{" + t.text + u"}";
    else
      out += t.text;
  }
  return out;
}

// Works on the range from begin to end of a token list it does not own. A nested bracket gets a
// new parser over the same list, so its flags and held letters start fresh.
class MhchemParser {
 public:
  MhchemParser(const MhchemTokens& tokens, std::size_t begin, std::size_t end, int depth)
      : tokens_(tokens), position_(begin), begin_(begin), end_(end), depth_(depth) {}

  // To be called once per parser. The coefficient has to be read first, since it is recognized
  // only at the start of the range; each step then moves position_ forward, and the last flush
  // writes letters still held.
  std::u16string run() {
    readLeadingCoefficient();
    while (position_ < end_)
      step();
    flush();
    return output_;
  }

 private:
  // The bound is end_ and not the size of the list, so a nested parser cannot look past its own
  // closing bracket.
  const MhchemToken* at(std::size_t i) const { return i < end_ ? &tokens_[i] : nullptr; }
  bool charAt(std::size_t i, char16_t c) const {
    const MhchemToken* t = at(i);
    return t && t->kind == Kind::character && t->text.size() == 1 && t->text[0] == c;
  }
  // The single UTF-16 unit of a one-unit character token, else 0.
  char16_t unitAt(std::size_t i) const {
    // Past the end, or on a surrogate pair, the 0 fails every letter and digit test, which lets
    // the reading loops stop without a bounds check.
    const MhchemToken* t = at(i);
    return t && t->kind == Kind::character && t->text.size() == 1 ? t->text[0] : 0;
  }

  // Held letters become one run, "NaCl" giving "\mathrm{NaCl}". With nothing held,
  // afterSuperscript_ must survive, because the next digits still follow that superscript
  // directly.
  void flush() {
    if (pending_.empty())
      return;
    output_ += u"\\mathrm{" + pending_ + u"}";
    pending_.clear();
    afterSuperscript_ = false;
  }

  // Held letters go out first to keep the source order. hasBase says whether digits or signs that
  // follow attach to this text: after a bond or an arrow they do not.
  void emit(std::u16string_view text, bool hasBase = true) {
    flush();
    output_ += text;
    hasBase_ = hasBase;
    afterSuperscript_ = false;
  }

  // Text of the leading character tokens of the run.
  std::u16string leadingText() const {
    std::u16string text;
    for (std::size_t i = begin_; i < end_ && tokens_[i].kind == Kind::character; ++i)
      text += tokens_[i].text;
    return text;
  }

  // At the depth limit the text is returned as it is, which bounds the recursion.
  std::u16string convertNested(std::u16string_view text) const {
    return depth_ >= kMaxChemNesting ? std::u16string(text) : chemToTex(text, depth_ + 1);
  }

  // Tries "(2n+1)", then a fraction with a letter, then a plain number or fraction. The letter
  // fraction comes before the number, which would otherwise take just the "2" of "2/n".
  void readLeadingCoefficient() {
    const std::u16string lead = leadingText();
    bool matched = false;
    if (const std::size_t n = parenthesisedCoefficient(lead)) {
      std::u16string out = u"(";
      // The bounds skip both parentheses: "(n-1)" has length 5, so indices 1 to 3 are rewritten,
      // giving "(\mathrm{n}\text{-}1)".
      for (std::size_t i = 1; i + 1 < n; ++i) {
        const char16_t c = lead[i];
        if (c == u'-')
          out += u"\\text{-}";
        else if (isLower(c))
          out += u"\\mathrm{" + std::u16string(1, c) + u"}";
        else
          out += c;
      }
      emit(out + u")", false);
      // n counts UTF-16 units but is added to a token position. The two agree because each
      // accepted unit is ASCII and so a token of its own.
      position_ += n;
      matched = true;
    } else if (const std::size_t n = letterFraction(lead)) {
      const std::size_t slash = lead.find(u'/');
      const auto part = [](std::u16string p) {
        for (char16_t c : p) {
          if (isLower(c))
            return u"\\mathrm{" + p + u"}";
        }
        return p;
      };
      // For "n/2" the slash is at 1 and the length is 3, giving "\frac{\mathrm{n}}{2}".
      emit(u"\\frac{" + part(lead.substr(0, slash)) + u"}{" +
               part(lead.substr(slash + 1, n - slash - 1)) + u"}",
           false);
      position_ += n;
      matched = true;
    } else {
      std::u16string number;
      std::size_t i = 0;
      while (i < lead.size()) {
        const char16_t c = lead[i];
        // A point or slash counts only with a digit after it, and a slash also needs a number
        // before it, so "1/2H" gives "1/2" and a trailing point is left for character().
        const bool digitNext = i + 1 < lead.size() && isAsciiDigit(lead[i + 1]);
        if (isAsciiDigit(c) || (c == u'.' && digitNext) ||
            (c == u'/' && digitNext && !number.empty())) {
          number += c;
          ++i;
        } else {
          break;
        }
      }
      if (!number.empty()) {
        const std::size_t slash = number.find(u'/');
        if (slash != std::u16string::npos)
          emit(u"\\frac{" + number.substr(0, slash) + u"}{" + number.substr(slash + 1) + u"}",
               false);
        else
          emit(number, false);
        position_ += i;
        matched = true;
      }
    }
    // A thin space parts the coefficient from the formula; a word that is just a number gets none.
    if (matched && position_ < end_)
      output_ += u"\\,";
  }

  // Length of "(inside)" at the start when it is a coefficient, else 0.
  static std::size_t parenthesisedCoefficient(const std::u16string& lead) {
    if (lead.empty() || lead[0] != u'(')
      return 0;
    std::size_t i = 1;
    bool digit = false;
    while (i < lead.size()) {
      const char16_t c = lead[i];
      if (isAsciiDigit(c) || isLower(c) || c == u'+' || c == u'-' || c == u'.' || c == u',' ||
          c == u'/') {
        digit = digit || isAsciiDigit(c);
        ++i;
      } else {
        break;
      }
    }
    // At least one digit is required, so "(2n+1)" gives 6 while "(aq)" gives 0 and is left to
    // group().
    if (i == 1 || i >= lead.size() || lead[i] != u')' || !digit)
      return 0;
    if (isState(std::u16string_view(lead).substr(1, i - 1)))
      return 0;
    return i + 1;
  }

  // Length of "a/b" (numbers or single letters, one letter at least) at the start, else 0.
  static std::size_t letterFraction(const std::u16string& lead) {
    // Returns one past a single lower-case letter or a run of digits; 0 can mean none, because a
    // real end is at least 1.
    const auto part = [&](std::size_t i) -> std::size_t {
      if (i < lead.size() && isLower(lead[i]))
        return i + 1;
      std::size_t j = i;
      while (j < lead.size() && isAsciiDigit(lead[j]))
        ++j;
      return j == i ? 0 : j;
    };
    const std::size_t numeratorEnd = part(0);
    if (!numeratorEnd || numeratorEnd >= lead.size() || lead[numeratorEnd] != u'/')
      return 0;
    const std::size_t end = part(numeratorEnd + 1);
    if (!end)
      return 0;
    // A letter or digit directly after the denominator shows a longer word, so "a/bc" is no
    // fraction.
    if (end < lead.size() && (isLower(lead[end]) || isAsciiDigit(lead[end])))
      return 0;
    // A fraction of digits alone gives 0 here and is left to the number branch of the caller.
    for (std::size_t i = 0; i < end; ++i) {
      if (isLower(lead[i]))
        return end;
    }
    return 0;
  }

  void step() {
    const MhchemToken& t = tokens_[position_];
    switch (t.kind) {
      // Blanks write nothing and leave the flags alone, so a base carries across them.
      case Kind::space:
        ++position_;
        return;
      case Kind::math:
        emit(t.text);
        ++position_;
        return;
      case Kind::brace:
        // An empty group becomes an empty base to which a following digit attaches. A group with a
        // blank in it is set as text and not parsed as chemistry.
        if (t.text.empty())
          emit(u"{}");
        else if (t.text.find(u' ') != std::u16string::npos)
          emit(u"\\text{" + t.text + u"}");
        else
          emit(u"{" + convertNested(t.text) + u"}");
        ++position_;
        return;
      case Kind::command:
        command(t.text);
        ++position_;
        return;
      case Kind::character:
        character();
        return;
    }
  }

  // Bonds are written without a base, so a number after one stays on the line; other commands
  // count as a base.
  void command(const std::u16string& text) {
    const std::u16string_view view(text);
    if (text == u"\\bond") {
      emit(bondTex(u"-"), false);
      return;
    }
    if (view.substr(0, 6) == u"\\bond{" && text.back() == u'}') {
      // Seven units are the opening "\bond{" and the closing brace: "\bond{=}" has eight, which
      // leaves "=".
      emit(bondTex(trimmed(view.substr(6, view.size() - 7))), false);
      return;
    }
    if (view.substr(0, 6) == u"\\frac{") {
      // The view starts at the first brace, index 5. Unless exactly two groups are found, the
      // command is written unchanged.
      const std::vector<std::u16string> groups = topLevelGroups(view.substr(5));
      if (groups.size() == 2) {
        emit(u"\\frac{" + convertNested(groups[0]) + u"}{" + convertNested(groups[1]) + u"}");
        return;
      }
    }
    emit(text);
  }

  // Looks ahead without moving position_, so that "-" before "(aq)" can be told from "-" before
  // another group.
  bool beginsState(std::size_t open) const {
    std::u16string inside;
    for (std::size_t i = open + 1; i < end_; ++i) {
      const MhchemToken& t = tokens_[i];
      if (t.kind != Kind::character)
        return false;
      if (t.text == u")")
        return isState(inside);
      inside += t.text;
    }
    return false;
  }

  void character() {
    const char16_t c = unitAt(position_);
    // Arrows are tested before single characters; otherwise the "-" of "->" would be read as a
    // charge or a bond.
    for (const Arrow& arrow : kArrows) {
      bool match = true;
      for (std::size_t k = 0; k < arrow.characters.size(); ++k) {
        if (!charAt(position_ + k, arrow.characters[k])) {
          match = false;
          break;
        }
      }
      if (match) {
        writeArrow(arrow);
        return;
      }
    }
    // A capital takes the lower-case letters after it, "Cl" being one symbol, and all of it stays
    // held for a shared \mathrm.
    if (isUpper(c)) {
      pending_ += c;
      ++position_;
      while (isLower(unitAt(position_))) {
        pending_ += unitAt(position_);
        ++position_;
      }
      hasBase_ = true;
      return;
    }
    if (isLower(c)) {
      pending_ += c;
      hasBase_ = true;
      ++position_;
      return;
    }
    if (isAsciiDigit(c)) {
      std::u16string digits;
      while (isAsciiDigit(unitAt(position_))) {
        digits += unitAt(position_);
        ++position_;
      }
      // With a base, "H2" gives "\mathrm{H}_{2}". The flush comes before the flag is read because
      // letters written after a superscript cancel it; if it still holds, "{}" moves the subscript
      // to a new base after the superscript. Without a base the digits are a plain number.
      if (hasBase_) {
        flush();
        output_ += (afterSuperscript_ ? u"{}_{" : u"_{") + digits + u"}";
        afterSuperscript_ = false;
      } else {
        emit(digits, false);
      }
      return;
    }
    if (c == u'(' || c == u'[') {
      group(c);
      return;
    }
    if (c == u'^' || c == u'_') {
      script(c);
      return;
    }
    if (c == u'+') {
      ++position_;
      charge(u"+");
      return;
    }
    if (c == u'-') {
      ++position_;
      const MhchemToken* next = at(position_);
      bool bond = false;
      // In "CH3-CH3" a capital follows and the sign is a bond; in "Cl-" nothing follows and in
      // "OH-(aq)" a state does, so there it is a charge.
      if (hasBase_ && next) {
        const char16_t n = unitAt(position_);
        bond = isUpper(n) || next->kind == Kind::command || next->kind == Kind::math || n == u'[' ||
               (n == u'(' && !beginsState(position_));
      }
      if (bond)
        emit(u"{-}", false);
      else
        charge(u"-");
      return;
    }
    if (c == u'=' || c == u'#' || c == u'~') {
      ++position_;
      emit(c == u'=' ? u"{=}" : (c == u'#' ? u"{\\equiv}" : u"{\\sim}"), false);
      return;
    }
    // The dot clears the base, so in "CuSO4.5H2O" the 5 is a plain number: "\mathrm{CuSO}_{4}\cdot
    // 5\mathrm{H}_{2}\mathrm{O}".
    if (c == u'*' || c == u'\u00B7' || c == u'.') {
      ++position_;
      emit(u"\\cdot ", false);
      return;
    }
    // The whole run of primes goes into one superscript, since TeX rejects two superscripts on one
    // base.
    if (c == u'\'' && hasBase_) {
      std::u16string primes;
      while (charAt(position_, u'\'')) {
        primes += primes.empty() ? u"\\prime" : u" \\prime";
        ++position_;
      }
      flush();
      output_ += u"^{" + primes + u"}";
      afterSuperscript_ = true;
      return;
    }
    // Surrogate pairs also end up here, as unitAt gives 0 for them. A bare "%" would start a
    // comment in TeX, hence the backslash.
    const std::u16string text = tokens_[position_].text;
    ++position_;
    emit(text == u"%" ? u"\\%" : text, false);
  }

  // "Na+" gives "\mathrm{Na}^{+}"; without a base the sign is written on the line.
  void charge(std::u16string_view sign) {
    if (hasBase_) {
      flush();
      output_ += u"^{" + std::u16string(sign) + u"}";
      afterSuperscript_ = true;
    } else {
      emit(sign, false);
    }
  }

  void script(char16_t mark) {
    ++position_;
    std::u16string text;
    const MhchemToken* t = at(position_);
    // A brace, math or command token is the whole script; its text has already lost the outer
    // braces or dollar signs.
    if (t && (t->kind == Kind::brace || t->kind == Kind::math || t->kind == Kind::command)) {
      text = t->text;
      ++position_;
    } else if (t) {
      const auto run = [&](auto accepts) {
        while (accepts(unitAt(position_))) {
          text += unitAt(position_);
          ++position_;
        }
      };
      // A minus leads a subscript only when a digit follows, and U+2212 is written as a plain
      // hyphen.
      if (mark == u'_' && (charAt(position_, u'-') || charAt(position_, u'\u2212')) &&
          isAsciiDigit(unitAt(position_ + 1))) {
        text += u'-';
        ++position_;
      }
      // The order of these runs defines an unbraced script: dots or digits, else Roman numerals,
      // then signs for "^". So "^2-" reads "2-" and "^III" reads "III".
      if (mark == u'^')
        run([](char16_t c) { return c == u'.'; });
      if (text.empty() || text[0] != u'.')
        run(isAsciiDigit);
      if (text.empty())
        run([](char16_t c) { return c == u'I' || c == u'V' || c == u'X'; });
      if (mark == u'^')
        run([](char16_t c) { return c == u'+' || c == u'-'; });
      // When no run matched, one token of whatever kind is taken, as for the "x" of "^x".
      if (text.empty() && position_ < end_) {
        text = tokens_[position_].text;
        ++position_;
      }
    }
    const bool roman = !text.empty() && text.find_first_not_of(u"IVX") == std::u16string::npos;
    if (roman)
      text = u"\\mathrm{" + text + u"}";
    if (mark == u'^') {
      if (text == u"x") {
        text = u"\\times";
      } else if (!text.empty() && text.find_first_not_of(u'.') == std::u16string::npos) {
        // One bullet per dot: "^.." gives "\bullet \bullet".
        std::u16string dots;
        for (std::size_t i = 0; i < text.size(); ++i)
          dots += i == 0 ? u"\\bullet" : u" \\bullet";
        text = dots;
      }
    }
    if (text.find(u'$') == std::u16string::npos) {
      std::u16string primed;
      // An apostrophe would open a superscript of its own in TeX, so it is written as \prime.
      for (char16_t c : text)
        primed += c == u'\'' ? std::u16string(u"\\prime ") : std::u16string(1, c);
      text = primed;
    } else {
      // Every pair of "$" signs goes, the text between them stays.
      std::u16string out;
      std::size_t from = 0;
      while (true) {
        const std::size_t open = text.find(u'$', from);
        const std::size_t close = open == std::u16string::npos ? open : text.find(u'$', open + 1);
        // With no closing sign left, the remainder is copied as it stands, a lone "$" included.
        if (close == std::u16string::npos) {
          out += text.substr(from);
          break;
        }
        out += text.substr(from, open - from);
        out += text.substr(open + 1, close - open - 1);
        from = close + 1;
      }
      text = out;
    }
    flush();
    // At the start of a word there is nothing to carry the script, so an empty group is written.
    // It then counts as the base, and in "^{14}_{6}C" both scripts share it.
    if (!hasBase_)
      output_ += u"{}";
    output_ += std::u16string(1, mark) + u"{" + text + u"}";
    hasBase_ = true;
    afterSuperscript_ = mark == u'^';
  }

  // Finds the closer of the same kind, counting nested openers. Without one the group runs to the
  // end of the range and no closer is written.
  void group(char16_t opener) {
    const char16_t closer = opener == u'(' ? u')' : u']';
    const std::size_t start = position_ + 1;
    int nesting = 0;
    std::size_t close = end_;
    for (std::size_t i = start; i < end_; ++i) {
      if (charAt(i, opener)) {
        ++nesting;
      } else if (charAt(i, closer)) {
        if (nesting == 0) {
          close = i;
          break;
        }
        --nesting;
      }
    }
    const bool closed = close < end_;
    position_ = closed ? close + 1 : end_;
    if (opener == u'(') {
      std::u16string inside;
      bool characters = true;
      for (std::size_t i = start; i < close; ++i) {
        characters = characters && tokens_[i].kind == Kind::character;
        inside += tokens_[i].text;
      }
      // A state such as "(aq)" becomes "(\mathrm{aq})" and leaves no base behind it.
      if (characters && isState(inside)) {
        emit(u"(\\mathrm{" + inside + u"})", false);
        return;
      }
    }
    const std::u16string inside = depth_ >= kMaxChemNesting
                                      ? rebuildText(tokens_, start, close)
                                      : MhchemParser(tokens_, start, close, depth_ + 1).run();
    // The group becomes a base, so "(OH)2" gives "(\mathrm{OH})_{2}". \lbrack and \rbrack replace
    // bare brackets because a "]" inside the optional label that writeArrow builds would end that
    // label early.
    if (opener == u'(')
      emit(u"(" + inside + (closed ? u")" : u""));
    else
      emit(u"\\lbrack " + inside + (closed ? u"\\rbrack " : u""));
  }

  // The text of a "[...]" label at the position, converted; none when no "[" follows.
  std::optional<std::u16string> readLabel() {
    if (!charAt(position_, u'['))
      return std::nullopt;
    const std::size_t start = position_ + 1;
    int nesting = 0;
    std::size_t close = end_;
    for (std::size_t i = start; i < end_; ++i) {
      if (charAt(i, u'[')) {
        ++nesting;
      } else if (charAt(i, u']')) {
        if (nesting == 0) {
          close = i;
          break;
        }
        --nesting;
      }
    }
    position_ = close < end_ ? close + 1 : end_;
    // Delimiters are restored so that the label can be tokenized again as a text of its own, with
    // its blanks separating words.
    return convertNested(rebuildText(tokens_, start, close));
  }

  // The first label goes above and the second below, but TeX wants the lower one first: "->[a][b]"
  // gives "\xrightarrow[\mathrm{b}]{\mathrm{a}}". The braces are written even without a label, as
  // the command takes that argument.
  void writeArrow(const Arrow& arrow) {
    position_ += arrow.characters.size();
    const std::optional<std::u16string> above = readLabel();
    std::optional<std::u16string> below;
    if (above)
      below = readLabel();
    std::u16string out(arrow.command);
    if (below)
      out += u"[" + *below + u"]";
    out += u"{" + above.value_or(u"") + u"}";
    emit(out, false);
  }

  // A reference, so the token list must outlive the parser.
  const MhchemTokens& tokens_;
  std::size_t position_;
  std::size_t begin_;
  std::size_t end_;
  int depth_;
  std::u16string output_;
  // Letters not yet written; they come after everything in output_, which is why each append to
  // output_ flushes first.
  std::u16string pending_;
  // True when digits, signs or scripts that follow attach to what was read last.
  bool hasBase_ = false;
  // True while the last thing written is a superscript, so that digits after it get a new empty
  // base.
  bool afterSuperscript_ = false;
};

// These apply to a whole word only: a "+" between blanks is an operator, while the one in "Na+"
// reaches the parser as a charge.
const std::array<std::pair<std::u16string_view, std::u16string_view>, 9> kShortcuts = {{
    {u"+", u"+"},
    {u"-", u"-"},
    {u"=", u"="},
    {u"v", u"\\downarrow"},
    {u"(v)", u"\\downarrow"},
    {u"^", u"\\uparrow"},
    {u"(^)", u"\\uparrow"},
    {u"...", u"\\ldots"},
    {u"&", u"&"},
}};

}  // namespace

// An unknown key falls back to the single bond, an entry the table must therefore keep.
const std::u16string& bondTex(std::u16string_view key) {
  const auto& table = bondTable();
  const auto it = table.find(std::u16string(key));
  return it == table.end() ? table.at(u"-") : it->second;
}

MhchemTokens tokenizeChem(std::u16string_view text) {
  MhchemTokens tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    MhchemToken token;
    if (c == u'$') {
      const std::size_t close = text.find(u'$', i + 1);
      // An unclosed "$" takes the rest of the text as math.
      const std::size_t end = close == std::u16string_view::npos ? text.size() : close;
      token = {Kind::math, std::u16string(text.substr(i + 1, end - i - 1))};
      i = close == std::u16string_view::npos ? text.size() : close + 1;
    } else if (c == u'{') {
      auto [inside, next] = readBraceGroup(text, i);
      token = {Kind::brace, std::move(inside)};
      i = next;
    } else if (c == u'\\') {
      std::size_t j = i + 1;
      while (j < text.size() && isAsciiLetter(text[j]))
        ++j;
      // With no letter after the backslash, one unit is taken, so "\%" is a single command token.
      if (j == i + 1 && j < text.size())
        ++j;
      // Groups that follow directly stay with the command, so "\frac{a}{b}" is one token, which
      // command() relies on.
      while (j < text.size() && text[j] == u'{') {
        const std::size_t end = braceGroupEnd(text, j);
        j = end == std::u16string_view::npos ? text.size() : end;
      }
      token = {Kind::command, std::u16string(text.substr(i, j - i))};
      i = j;
    } else if (isBlank(c)) {
      while (i < text.size() && isBlank(text[i]))
        ++i;
      token = {Kind::space, u" "};
    } else {
      // A surrogate pair is kept in one token so that no later step can split it.
      const bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                        text[i + 1] < 0xE000;
      const std::size_t n = pair ? 2 : 1;
      token = {Kind::character, std::u16string(text.substr(i, n))};
      i += n;
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// Blanks inside square brackets do not split, so an arrow and a label with several words stay one
// word.
std::vector<MhchemTokens> groupChemWords(const MhchemTokens& tokens) {
  std::vector<MhchemTokens> words;
  MhchemTokens word;
  int depth = 0;
  for (const MhchemToken& t : tokens) {
    if (t.kind == Kind::character && t.text == u"[") {
      ++depth;
    } else if (t.kind == Kind::character && t.text == u"]") {
      // Held at 0, because a stray "]" would otherwise make the depth negative and stop all later
      // splitting.
      depth = depth > 0 ? depth - 1 : 0;
    } else if (t.kind == Kind::space && depth == 0) {
      if (!word.empty())
        words.push_back(std::move(word));
      word.clear();
      continue;
    }
    word.push_back(t);
  }
  if (!word.empty())
    words.push_back(std::move(word));
  return words;
}

std::u16string chemWordToTex(const MhchemTokens& word, int depth) {
  std::u16string text;
  bool characters = true;
  for (const MhchemToken& t : word) {
    characters = characters && t.kind == Kind::character;
    text += t.text;
  }
  // Only a word of plain characters is looked up: token texts lack their delimiters, so a braced
  // "{v}" would otherwise pass for "v".
  if (characters) {
    for (const auto& [shortcut, result] : kShortcuts) {
      if (text == shortcut)
        return std::u16string(result);
    }
  }
  return MhchemParser(word, 0, word.size(), depth).run();
}

// "2H2 + O2" has three words and gives "2\,\mathrm{H}_{2} + \mathrm{O}_{2}".
std::u16string chemToTex(std::u16string_view text, int depth) {
  if (depth > kMaxChemNesting)
    return std::u16string(text);
  std::u16string out;
  for (const MhchemTokens& word : groupChemWords(tokenizeChem(text))) {
    const std::u16string tex = chemWordToTex(word, depth);
    // A word without output is skipped so that it leaves no doubled blank.
    if (tex.empty())
      continue;
    if (!out.empty())
      out += u' ';
    out += tex;
  }
  return out;
}

// "{a}{b{c}}" gives "a" and "b{c}". Text between groups is ignored, and a group that is not closed
// is left out.
std::vector<std::u16string> topLevelGroups(std::u16string_view text) {
  std::vector<std::u16string> groups;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\\') {
      ++i;
    } else if (c == u'{') {
      // The start is noted only for an outermost brace; the depth test on "}" below ignores
      // closers that have no opener.
      if (depth++ == 0)
        start = i + 1;
    } else if (c == u'}' && depth > 0) {
      if (--depth == 0)
        groups.emplace_back(text.substr(start, i - start));
    }
  }
  return groups;
}

}  // namespace karvex
