/*
 * Expands derivative, differential and slashed-fraction commands into pieces of TeX text and
 * source tokens. DerivativeArgumentReader takes raw tokens from the expander and records them, so
 * that a call meant for an older definition can be put back and handed to that macro. Otherwise
 * the arguments are combined with a style looked up by command name and options, and
 * DerivativeBuilder lays them out as a fraction or as a compact operator. Differentials use the
 * same list layout as the compact form. When an argument runs into the end of input, the outer
 * group is left open.
 */
#include "math/packages/derivative_macros.h"

#include <utility>

#include "math/front/tex_tokenizer.h"
#include "math/packages/physics_macros.h"

namespace karvex {

namespace {

bool isCharacter(const TexToken& token, char16_t c) {
  return token.kind == TokenKind::character && token.text.size() == 1 && token.text[0] == c;
}

Piece tex(std::u16string s) {
  return Piece(std::move(s));
}

void append(Pieces& out, const Pieces& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// The space added after the separator keeps a command such as "\quad" from running into a letter
// that follows. A missing key and an empty value both give no text at all, not even the space.
template <typename Map>
std::u16string separator(const Map& separators, const std::u16string& key) {
  const auto it = separators.find(key);
  if (it == separators.end() || it->second.empty())
    return u"";
  return it->second + u" ";
}

// A key without an entry falls back to "auto", which delimitPieces writes with \left and \right.
template <typename Style>
std::u16string scaleOf(const Style& style, const std::u16string& key) {
  const auto it = style.scales.find(key);
  return it == style.scales.end() ? u"auto" : it->second;
}

template <typename Style>
DelimiterPair delimitersOf(const Style& style, const std::u16string& key) {
  const auto it = style.delimiters.find(key);
  return it == style.delimiters.end() ? DelimiterPair{u"(", u")"} : it->second;
}

// Variables beyond the end of the order list get order "1", the value that the layouts compare
// with to leave out a superscript.
std::u16string orderOf(const std::vector<std::u16string>& orders, std::size_t j) {
  return j < orders.size() ? orders[j] : u"1";
}

std::u16string orderSuperscript(const std::u16string& sep, const std::u16string& order) {
  return u"^{" + (sep.empty() ? u"" : sep + u" ") + order + u"}";
}

// The arguments of one derivative use, as the builder needs them.
struct DerivativeParts {
  std::optional<TokenGroup> upper;
  std::optional<TokenGroup> lower;
  bool bang = false;
  TokenGroup function;
  bool slash = false;
  bool star = false;
  TokenGroup variables;
};

class DerivativeBuilder {
 public:
  DerivativeBuilder(const DerivativeStyle& style, const DerivativeParts& parts)
      : s_(style), p_(parts) {}

  // Sets groups_ and hasFunction_, which both layouts rely on, before choosing one. The switch in
  // the style inverts the flag: with switchBang off, "!" selects the compact form, and with it on,
  // "!" selects the fraction.
  Pieces build() {
    groups_ = splitVariableGroup(p_.variables);
    // An argument cut off by the end of input counts as a function even if it has no tokens; only
    // a properly closed empty one is treated as absent.
    hasFunction_ = !(p_.function.tokens.empty() && !p_.function.unterminated);
    if (p_.bang == s_.switchBang)
      return fractionForm();
    return compactForm();
  }

 private:
  std::u16string sep(const char16_t* key) const { return separator(s_.separators, key); }

  Pieces variable(std::size_t j, const std::vector<bool>& flags, const char16_t* key) const {
    if (flags[j])
      return delimitPieces(delimitersOf(s_, key), scaleOf(s_, key), {Piece(groups_[j])});
    return braceIfSuperscripted(groups_[j]);
  }

  Pieces functionPiece(const char16_t* key) const {
    if (!hasFunction_)
      return {};
    Pieces out;
    // A delimited function gets no separator in front, so key matters only for the plain form
    // below.
    if (s_.fun)
      return delimitPieces(delimitersOf(s_, u"fun"), scaleOf(s_, u"fun"), {Piece(p_.function)});
    if (const std::u16string s = sep(key); !s.empty())
      out.push_back(tex(s));
    out.emplace_back(p_.function);
    return out;
  }

  Pieces fractionForm() {
    const std::size_t n = groups_.size();
    // True when exactly one of the flag and the style switch is set, so the switch swaps the
    // meaning of "/". The star is handled the same way further down.
    const bool slashForm = p_.slash != s_.switchSlash;
    const std::u16string& style = slashForm ? s_.styleVarSlash : s_.styleVar;
    const std::vector<bool> flags = delimitFlags(s_.var, n);
    // A mixed order of "1" stands for "not given" and is replaced further down by one worked out
    // from the separate orders.
    std::u16string total = s_.mixedOrder;
    Pieces denominator{tex(s_.infDen + u" ")};
    if (const std::u16string s = sep(u"inf_var"); !s.empty())
      denominator.push_back(tex(s));
    // Each variable gets its own symbol and order here. With symbol d, variables x and y, order 2
    // for x and no separators, the denominator is "d x^{2}d y".
    if (style == u"multiple") {
      std::vector<std::u16string> orders;
      // Filled up with "1" to one entry for each variable, so the sum also counts variables
      // without a given order.
      for (std::size_t j = 0; j < n; ++j)
        orders.push_back(orderOf(s_.order, j));
      if (total == u"1")
        total = sumDerivativeOrders(orders, s_);
      for (std::size_t j = 0; j < n; ++j) {
        if (j > 0) {
          denominator.push_back(tex(s_.infDen + u" "));
          if (const std::u16string s = sep(u"inf_var"); !s.empty())
            denominator.push_back(tex(s));
        }
        append(denominator, variable(j, flags, u"var"));
        const bool last = j + 1 == n;
        // The separator before the next symbol depends on what it follows: ord_inf after a
        // superscript, var_inf after a bare variable. The last variable gets neither.
        if (orders[j] != u"1") {
          const std::u16string vo = sep(u"var_ord");
          denominator.push_back(tex(u"^{" + (vo.empty() ? u"" : vo + u" ") + orders[j] + u"}" +
                                    (last ? u"" : sep(u"ord_inf"))));
        } else if (!last) {
          denominator.push_back(tex(sep(u"var_inf")));
        }
      }
    } else {
      // Any other style puts all variables behind a single symbol and joins the orders into one
      // superscript: orders 2 and 3 with "," as ord_ord give "2, 3".
      Pieces run;
      for (std::size_t j = 0; j < n; ++j) {
        if (j > 0)
          run.push_back(tex(sep(u"var_var")));
        run.emplace_back(groups_[j]);
      }
      std::u16string joinedOrder;
      for (std::size_t i = 0; i < s_.order.size(); ++i) {
        if (i > 0)
          joinedOrder += sep(u"ord_ord");
        joinedOrder += s_.order[i];
      }
      // The variables are delimited as one unit, so only the first flag is looked at.
      if (n >= 1 && flags[0])
        run = delimitPieces(delimitersOf(s_, u"var"), scaleOf(s_, u"var"), run);
      else if (n == 1)
        run = braceIfSuperscripted(groups_[0]);
      append(denominator, run);
      if (joinedOrder != u"1")
        denominator.push_back(tex(orderSuperscript(sep(u"var_ord"), joinedOrder)));
      if (total == u"1")
        total = joinedOrder;
    }

    const bool functionAfter = p_.star != s_.switchStar;
    Pieces numerator{tex(s_.infNum + u" ")};
    if (total != u"1")
      numerator.push_back(tex(orderSuperscript(sep(u"inf_ord"), total)));
    // The separator key depends on what stands before the function: the bare symbol if the total
    // is "1", otherwise the superscript just written.
    if (!functionAfter)
      append(numerator, functionPiece(total == u"1" ? u"inf_fun" : u"ord_fun"));

    Pieces fraction{tex(slashForm ? s_.fracSlash : s_.frac), tex(u"{")};
    append(fraction, numerator);
    fraction.push_back(tex(u"}{"));
    append(fraction, denominator);
    fraction.push_back(tex(u"}"));
    if (s_.delimitFraction) {
      const char16_t* key = slashForm ? u"frac_slash" : u"frac";
      fraction = delimitPieces(delimitersOf(s_, key), scaleOf(s_, key), fraction);
    }
    // Added after the fraction has been delimited, so the function stands outside those delimiters
    // but inside the ones that carry evaluation limits.
    if (functionAfter)
      append(fraction, functionPiece(u"frac_fun"));
    return applyEvaluationLimits(slashForm ? u"eval_slash" : u"eval", fraction);
  }

  // Uses the numerator symbol for every variable and places the function behind the list; the star
  // has no effect in this form.
  Pieces compactForm() {
    const std::u16string& style =
        p_.slash == s_.switchSlash ? s_.styleVarCompact : s_.styleVarSlashCompact;
    Pieces out = differentialList(delimitersOf(s_, u"var_compact"),
                                  delimitFlags(s_.var, groups_.size()), s_.infNum, s_.order,
                                  scaleOf(s_, u"var_compact"), s_.separators, style, groups_);
    append(out, functionPiece(u"inf_fun"));
    return applyEvaluationLimits(u"eval_compact", out);
  }

  // A limit that is absent or holds nothing but spaces does not count, so an empty "_{}" adds
  // neither delimiters nor a subscript.
  static bool counts(const std::optional<TokenGroup>& limit) {
    if (!limit)
      return false;
    for (const TexToken& t : limit->tokens) {
      if (t.kind != TokenKind::space)
        return true;
    }
    return false;
  }

  // The delimiters appear only together with a limit; without one the pieces are returned
  // unchanged.
  Pieces applyEvaluationLimits(const char16_t* key, const Pieces& pieces) const {
    const bool lower = counts(p_.lower);
    const bool upper = counts(p_.upper);
    if (!lower && !upper)
      return pieces;
    Pieces out = delimitPieces(delimitersOf(s_, key), scaleOf(s_, key), pieces);
    if (lower) {
      out.push_back(tex(u"_{" + sep(u"eval_sb")));
      out.emplace_back(*p_.lower);
      out.push_back(tex(u"}"));
    }
    if (upper) {
      out.push_back(tex(u"^{" + sep(u"eval_sp")));
      out.emplace_back(*p_.upper);
      out.push_back(tex(u"}"));
    }
    return out;
  }

 public:
  // Differentials of a list of variables (also the compact derivative form).
  template <typename Separators>
  static Pieces differentialList(const DelimiterPair& pair, const std::vector<bool>& flags,
                                 const std::u16string& symbol,
                                 const std::vector<std::u16string>& orders,
                                 const std::u16string& scale, const Separators& separators,
                                 const std::u16string& style,
                                 const std::vector<TokenGroup>& groups) {
    const auto sep = [&](const char16_t* key) { return separator(separators, key); };
    const auto variable = [&](std::size_t j) {
      if (flags[j])
        return delimitPieces(pair, scale, {Piece(groups[j])});
      return braceIfSuperscripted(groups[j]);
    };
    const std::size_t n = groups.size();
    Pieces out;
    if (style == u"single") {
      // Orders beyond the number of variables are dropped, then trailing ones. From 1, 2, 1 the
      // list keeps 1, 2, because the inner 1 is needed to show which variable the 2 belongs to;
      // all ones leave no superscript.
      std::vector<std::u16string> kept(orders.begin(), orders.begin() + std::min(orders.size(), n));
      while (!kept.empty() && kept.back() == u"1")
        kept.pop_back();
      out.push_back(tex(symbol + u" _{" + sep(u"inf_var")));
      for (std::size_t j = 0; j < n; ++j) {
        if (j > 0)
          out.push_back(tex(sep(u"var_var")));
        append(out, variable(j));
      }
      out.push_back(tex(u"}"));
      if (!kept.empty()) {
        std::u16string text = u"^{" + sep(u"inf_ord");
        for (std::size_t i = 0; i < kept.size(); ++i) {
          if (i > 0)
            text += sep(u"ord_ord");
          text += kept[i];
        }
        out.push_back(tex(text + u"}"));
      }
      return out;
    }
    for (std::size_t j = 0; j < n; ++j) {
      if (j > 0)
        out.push_back(tex(sep(u"var_inf")));
      const std::u16string order = orderOf(orders, j);
      out.push_back(tex(symbol + u" "));
      if (style == u"multiple") {
        // With a superscript in between, the variable follows the order and takes ord_var;
        // otherwise it follows the symbol and takes inf_var.
        if (order != u"1")
          out.push_back(tex(u"^{" + sep(u"inf_ord") + order + u"}" + sep(u"ord_var")));
        else
          out.push_back(tex(sep(u"inf_var")));
        append(out, variable(j));
      } else {
        if (order != u"1")
          out.push_back(tex(u"^{" + sep(u"inf_ord") + order + u"}"));
        out.push_back(tex(u"_{" + sep(u"inf_var")));
        append(out, variable(j));
        out.push_back(tex(u"}"));
      }
    }
    return out;
  }

 private:
  // Held by reference, so the style and the parts must outlive the builder. expandDerivative keeps
  // both as locals and uses the builder within one expression.
  const DerivativeStyle& s_;
  const DerivativeParts& p_;
  std::vector<TokenGroup> groups_;
  bool hasFunction_ = false;
};

// The cast is unchecked, so the fallback must be a PrimitiveMacro; derivativeMacroTable tests this
// before passing one in. The handler reads its arguments from the input again, so they have to be
// put back first.
TokenList runFallback(const MacroPtr& fallback, MacroExpander& expander, const TexToken& command) {
  return static_cast<const PrimitiveMacro&>(*fallback).handler(expander, command);
}

// Reads star, options, function, "/", "!", variables and limits in that order. The choice of the
// fallback falls right after the function, before the later flags are consumed.
TokenList expandDerivative(const std::u16string& name, const MacroPtr& fallback,
                           bool threeArgumentFallback, MacroExpander& expander,
                           const TexToken& command) {
  DerivativeArgumentReader reader(expander);
  DerivativeParts parts;
  parts.star = reader.readFlagChar(u'*');
  const std::optional<TokenGroup> options = reader.readOptionalBracket();
  parts.function = reader.readMandatoryArgument();

  if (fallback && !parts.function.unterminated) {
    bool useFallback = false;
    // A single argument with no "{", "/" or "!" after it, as in "\pdv{x}", goes to the fallback.
    if (!reader.peekReaderChar(u'{') && !reader.peekReaderChar(u'/') &&
        !reader.peekReaderChar(u'!')) {
      useFallback = true;
    } else if (reader.peekReaderChar(u'{') && threeArgumentFallback) {
      // The second argument is read on trial to see whether a third group follows. If there is
      // none, only the tokens taken since this mark go back and are read again below as the
      // variables.
      const std::size_t noted = reader.consumedCount();
      reader.readMandatoryArgument();
      if (reader.peekReaderChar(u'{'))
        useFallback = true;
      else
        reader.unreadSince(noted);
    }
    if (useFallback) {
      reader.unreadArguments();
      return runFallback(fallback, expander, command);
    }
  }

  parts.slash = reader.readFlagChar(u'/');
  parts.bang = reader.readFlagChar(u'!');
  // Input is already used up, so the variables are made empty and unterminated, which also skips
  // the limits.
  if (parts.function.unterminated)
    parts.variables = TokenGroup{{}, parts.function.end, true};
  else
    parts.variables = reader.readMandatoryArgument();
  int end = parts.variables.end;
  if (!parts.variables.unterminated) {
    // Two passes accept "_" and "^" in either order, each at most once. A second "_" matches
    // neither test and stays in the input.
    for (int pass = 0; pass < 2; ++pass) {
      std::optional<TokenGroup>* limit = nullptr;
      if (!parts.lower && reader.peekReaderChar(u'_'))
        limit = &parts.lower;
      else if (!parts.upper && reader.peekReaderChar(u'^'))
        limit = &parts.upper;
      if (!limit)
        break;
      reader.takeReaderToken();
      *limit = reader.readMandatoryArgument();
      end = (*limit)->end;
      if ((*limit)->unterminated)
        break;
    }
  }

  if (options && options->unterminated)
    return piecesToTokens(command, options->end, {tex(u"{")});

  const DerivativeStyle style = derivativeStyleFor(name, options);
  Pieces pieces{tex(u"{")};
  append(pieces, DerivativeBuilder(style, parts).build());
  // One unterminated argument is enough to leave the outer group open.
  const bool closed = !parts.function.unterminated && !parts.variables.unterminated &&
                      !(parts.lower && parts.lower->unterminated) &&
                      !(parts.upper && parts.upper->unterminated);
  if (closed)
    pieces.push_back(tex(u"}"));
  return piecesToTokens(command, end, pieces);
}

TokenList expandDifferential(const std::u16string& name, MacroExpander& expander,
                             const TexToken& command) {
  DerivativeArgumentReader reader(expander);
  const bool star = reader.readFlagChar(u'*');
  const std::optional<TokenGroup> options = reader.readOptionalBracket();
  const TokenGroup variables = reader.readMandatoryArgument();
  if (options && options->unterminated)
    return piecesToTokens(command, options->end, {tex(u"{")});
  // The style switch inverts the star, which selects both the layout and the delimiter key.
  const DifferentialStyle style = differentialStyleFor(name, options);
  const bool starred = star != style.switchStar;
  const std::vector<TokenGroup> groups = splitVariableGroup(variables);
  const std::u16string key = starred ? u"var_star" : u"var";
  Pieces pieces{tex(u"{")};
  if (const std::u16string s = separator(style.separators, u"begin"); !s.empty())
    pieces.push_back(tex(s));
  append(pieces, DerivativeBuilder::differentialList(
                     delimitersOf(style, key), delimitFlags(style.var, groups.size()), style.inf,
                     style.order, scaleOf(style, key), style.separators,
                     starred ? style.styleVarStar : style.styleVar, groups));
  if (const std::u16string s = separator(style.separators, u"end"); !s.empty())
    pieces.push_back(tex(s));
  if (!variables.unterminated)
    pieces.push_back(tex(u"}"));
  return piecesToTokens(command, variables.end, pieces);
}

// The spec "o m m" fixes the positions: 0 is the optional size, 1 the numerator, 2 the
// denominator. A size of "big" gives "\bigl.{1}\big/{2}\bigr." for 1 over 2; a missing or blank
// size means "auto".
Pieces expandSlashfrac(const MacroArguments& a) {
  const auto& size = argumentGroup(a, 0);
  std::u16string word = size ? trimWhite(argumentText(size->tokens)) : u"auto";
  if (word.empty())
    word = u"auto";
  const Piece numerator(*argumentGroup(a, 1));
  const Piece denominator(*argumentGroup(a, 2));
  if (word == u"auto")
    return {tex(u"\\left.{"), numerator, tex(u"}\\middle/{"), denominator, tex(u"}\\right.")};
  if (word == u"none")
    return {tex(u"{"), numerator, tex(u"}/{"), denominator, tex(u"}")};
  return {tex(u"\\" + word + u"l.{"), numerator, tex(u"}\\" + word + u"/{"), denominator,
          tex(u"}\\" + word + u"r.")};
}

}  // namespace

// Skipped spaces are recorded as well, so putting tokens back restores the input exactly as it
// was.
void DerivativeArgumentReader::skipReaderSpaces() {
  while (expander_.peekRawToken().kind == TokenKind::space)
    consumed_.push_back(expander_.takeRawToken());
}

// The end-of-input token is returned but neither taken nor recorded, so it is never pushed back.
TexToken DerivativeArgumentReader::takeReaderToken() {
  const TexToken& next = expander_.peekRawToken();
  if (next.isEof())
    return next;
  consumed_.push_back(expander_.takeRawToken());
  return consumed_.back();
}

bool DerivativeArgumentReader::readFlagChar(char16_t c) {
  if (!peekReaderChar(c))
    return false;
  takeReaderToken();
  return true;
}

// Not a pure look-ahead: spaces before the next token are consumed, whatever the answer.
bool DerivativeArgumentReader::peekReaderChar(char16_t c) {
  skipReaderSpaces();
  return isCharacter(expander_.peekRawToken(), c);
}

std::optional<TokenGroup> DerivativeArgumentReader::readOptionalBracket() {
  if (!peekReaderChar(u'['))
    return std::nullopt;
  takeReaderToken();
  return readUntilCloser(u']');
}

TokenGroup DerivativeArgumentReader::readMandatoryArgument() {
  skipReaderSpaces();
  const TexToken& next = expander_.peekRawToken();
  if (next.isEof())
    return TokenGroup{{}, next.span.end, true};
  // This brace closes a group around the command, so it is left in the input and the argument is
  // empty but counts as terminated.
  if (isCharacter(next, u'}'))
    return TokenGroup{{}, next.span.start, false};
  const TexToken t = takeReaderToken();
  if (isCharacter(t, u'{'))
    return readUntilCloser(u'}');
  return TokenGroup{{t}, t.span.end, false};
}

// Expects the opening character to be consumed already. Neither it nor the closer ends up in the
// group, but the reader records both.
TokenGroup DerivativeArgumentReader::readUntilCloser(char16_t closer) {
  TokenGroup group;
  int depth = 0;
  while (true) {
    const TexToken& next = expander_.peekRawToken();
    if (next.isEof()) {
      group.end = next.span.end;
      group.unterminated = true;
      return group;
    }
    const TexToken t = takeReaderToken();
    if (isCharacter(t, u'{')) {
      ++depth;
    } else if (isCharacter(t, u'}')) {
      if (depth == 0 && closer == u'}') {
        group.end = t.span.end;
        return group;
      }
      --depth;
    } else if (depth == 0 && closer != u'}' && isCharacter(t, closer)) {
      // A "]" inside braces does not close the bracket: "[a={]}]" ends at the last character.
      group.end = t.span.end;
      return group;
    }
    group.tokens.push_back(t);
  }
}

void DerivativeArgumentReader::unreadArguments() {
  expander_.pushBackTokens(consumed_);
  consumed_.clear();
}

void DerivativeArgumentReader::unreadSince(std::size_t count) {
  // Copied before the resize, which destroys these tokens. With 5 consumed and a count of 3, the
  // last two go back.
  const TokenList tail(consumed_.begin() + static_cast<std::ptrdiff_t>(count), consumed_.end());
  consumed_.resize(count);
  expander_.pushBackTokens(tail);
}

// Splits at commas outside braces, trims each item and drops empty ones: "x, {a,b},," gives "x"
// and "{a,b}". At least one group is returned, empty if need be, so callers can rely on a first
// entry.
std::vector<TokenGroup> splitVariableGroup(const TokenGroup& group) {
  std::vector<TokenList> items(1);
  int depth = 0;
  for (const TexToken& t : group.tokens) {
    if (isCharacter(t, u'{'))
      ++depth;
    else if (isCharacter(t, u'}'))
      --depth;
    if (depth == 0 && isCharacter(t, u',')) {
      items.emplace_back();
      continue;
    }
    items.back().push_back(t);
  }
  std::vector<TokenGroup> out;
  for (const TokenList& item : items) {
    TokenList trimmedItem = trimSpaceTokens(item);
    if (!trimmedItem.empty())
      out.push_back(TokenGroup{std::move(trimmedItem), group.end, false});
  }
  if (out.empty())
    out.push_back(TokenGroup{{}, group.end, false});
  // Only the last item can have been cut off by the end of input.
  if (group.unterminated)
    out.back().unterminated = true;
  return out;
}

Pieces delimitPieces(const DelimiterPair& pair, const std::u16string& scale, const Pieces& pieces) {
  const auto& [left, right] = pair;
  Pieces out;
  // Without a sizing command a "." would be printed as a full stop, so the empty delimiter is left
  // out here. The other two forms keep it, since TeX reads it there as no delimiter.
  if (scale == u"none") {
    out.push_back(tex((left == u"." ? u"" : left) + u"{"));
    append(out, pieces);
    out.push_back(tex(u"}" + (right == u"." ? u"" : right)));
  } else if (scale == u"big" || scale == u"Big" || scale == u"bigg" || scale == u"Bigg") {
    out.push_back(tex(u"\\" + scale + u"l" + left + u"{"));
    append(out, pieces);
    out.push_back(tex(u"}\\" + scale + u"r" + right));
  } else {
    // Takes "auto" and also any scale word not listed above.
    out.push_back(tex(u"\\left" + left + u"{"));
    append(out, pieces);
    out.push_back(tex(u"}\\right" + right));
  }
  return out;
}

// An order may be written as a superscript right after the variable, and TeX rejects a second
// superscript on the same base, so a variable that ends in one is put in braces.
Pieces braceIfSuperscripted(const TokenGroup& group) {
  std::vector<const std::u16string*> texts;
  int depth = 0;
  for (const TexToken& t : group.tokens) {
    if (t.kind == TokenKind::space)
      continue;
    // Just the opening brace of a nested group is noted, so a group counts as one entry, like a
    // single token.
    if (depth == 0)
      texts.push_back(&t.text);
    if (isCharacter(t, u'{'))
      ++depth;
    else if (isCharacter(t, u'}'))
      --depth;
  }
  const std::size_t c = texts.size();
  // For "x^{2}" the entries are x, ^ and {, so "^" is second from the end. For "x^2_1" a subscript
  // follows and "^" is fourth from the end.
  const bool braced = (c >= 2 && *texts[c - 2] == u"^") || (c >= 4 && *texts[c - 4] == u"^");
  if (!braced)
    return {Piece(group)};
  return {tex(u"{"), Piece(group), tex(u"}")};
}

MacroPtr derivativeMacro(std::u16string name, MacroPtr fallback, bool threeArgumentFallback) {
  return std::make_shared<PrimitiveMacro>(
      [name = std::move(name), fallback = std::move(fallback), threeArgumentFallback](
          MacroExpander& expander, const TexToken& command) {
        return expandDerivative(name, fallback, threeArgumentFallback, expander, command);
      });
}

MacroPtr differentialMacro(std::u16string name) {
  return std::make_shared<PrimitiveMacro>(
      [name = std::move(name)](MacroExpander& expander, const TexToken& command) {
        return expandDifferential(name, expander, command);
      });
}

const OrderedMacroTable& derivativeMacroTable() {
  static const OrderedMacroTable table = [] {
    // Yields null, meaning no fallback, when the physics macro is missing or is not a
    // PrimitiveMacro, because runFallback casts without a check.
    const auto physics = [](const char16_t* name) -> MacroPtr {
      MacroPtr m = physicsMacros()->find(name);
      return dynamic_cast<const PrimitiveMacro*>(m.get()) ? m : nullptr;
    };
    OrderedMacroTable t;
    t.add(u"\\odv", derivativeMacro(u"odv", nullptr));
    // Passing true also sends the three-argument call "\pdv{f}{x}{y}" to the physics macro.
    t.add(u"\\pdv", derivativeMacro(u"pdv", physics(u"\\pdv"), true));
    t.add(u"\\mdv", derivativeMacro(u"mdv", nullptr));
    t.add(u"\\fdv", derivativeMacro(u"fdv", physics(u"\\fdv")));
    t.add(u"\\adv", derivativeMacro(u"adv", nullptr));
    t.add(u"\\jdv", derivativeMacro(u"jdv", nullptr));
    for (const char16_t* name : {u"odif", u"pdif", u"mdif", u"fdif", u"adif"})
      t.add(u"\\" + std::u16string(name), differentialMacro(name));
    t.add(u"\\slashfrac", makeSpecMacro(u"o m m", [](MacroExpander&, const MacroArguments& a) {
            return expandSlashfrac(a);
          }));
    return t;
  }();
  return table;
}

}  // namespace karvex
