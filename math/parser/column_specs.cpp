/*
 * Turns the tokens around an array body into records: rules before a row, columns and separators
 * of a specification, and the vertical position letter. The functions share the parser's one token
 * input, so each leaves it just behind what it consumed, or puts back what it does not want. A
 * column specification is first collected whole, then reread in isolation, because macros, column
 * types and repetitions push tokens back in front of the reader. Expansions, copies, entries and
 * inserted tokens have limits, so that a self-repeating specification ends. Limit aborts caught
 * here are recorded on the parser and the columns found so far are returned.
 */
#include "math/parser/column_specs.h"

#include <algorithm>
#include <cstdint>

#include "math/front/tex_document_primitives.h"
#include "math/parser/handler_support.h"
#include "math/parser/length_text.h"
#include "math/parser/math_parser.h"

namespace karvex {

using handler_support::isBlank;
using handler_support::rowOf;
using handler_support::trimmed;

namespace {

// Macro and column-type expansions of one specification.
constexpr int kSpecExpansionBudget = 100;
// Copies made by one repetition.
constexpr std::int64_t kRepetitionCopies = 100;
// Entries of one column list, and repetition copies of one specification.
constexpr std::size_t kMaxColumnEntries = 1000;
// The budget is shared by nested repetitions, which would otherwise multiply. In *{100}{*{100}{c}}
// the outer one uses 100 copies, nine inner ones use the other 900 and give 900 columns, and the
// remaining inner ones are read but put nothing back.
constexpr std::int64_t kRepetitionBudget = 1000;

// A thickness of 0 makes a record that is pure vertical space. The command is left empty for plain
// lines such as \hline and \cline, and carries the name where the spacing came from a named
// command.
ArrayRuleSpec rule(LineStyle style, double thickness, double above, double below,
                   std::optional<std::u16string> command = std::nullopt) {
  ArrayRuleSpec r;
  r.style = style;
  r.thickness = thickness;
  r.spaceAbove = above;
  r.spaceBelow = below;
  r.command = std::move(command);
  return r;
}

// Space goes on the side facing the table body: below \toprule, above \bottomrule, on both sides
// of \midrule. An empty result tells parseRowRules to go on with its other cases.
std::optional<ArrayRuleSpec> booktabsRule(const std::u16string& name) {
  if (name == u"\\toprule")
    return rule(LineStyle::solid, 2, 0, 0.15, name);
  if (name == u"\\bottomrule")
    return rule(LineStyle::solid, 2, 0.15, 0, name);
  if (name == u"\\midrule")
    return rule(LineStyle::solid, 1.25, 0.15, 0.15, name);
  if (name == u"\\addlinespace")
    return rule(LineStyle::solid, 0, 0.25, 0, name);
  return std::nullopt;
}

// "first-last": one to nine digits on each side of the "-", blanks around it.
std::optional<std::pair<int, int>> columnRange(std::u16string_view text) {
  // The index is shared with the lambda, so both numbers and the blanks between them are read in
  // one pass. For "2 - 3" it reads 2, skips to the "-", skips again, reads 3 and must then be at
  // the end. Blanks at the outer ends are refused here, which is why callers trim first.
  std::size_t i = 0;
  const auto number = [&]() -> std::optional<int> {
    const std::size_t start = i;
    std::int64_t value = 0;
    // Nine digits reach at most 999999999, which still fits the int returned below.
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && i - start < 9)
      value = value * 10 + (text[i++] - u'0');
    // A tenth digit makes the whole number unreadable; without this test the rest of it would be
    // taken for what follows the number.
    if (i == start || (i < text.size() && text[i] >= u'0' && text[i] <= u'9'))
      return std::nullopt;
    return static_cast<int>(value);
  };
  const std::optional<int> first = number();
  while (i < text.size() && isBlank(text[i]))
    ++i;
  if (!first || i >= text.size() || text[i] != u'-')
    return std::nullopt;
  ++i;
  while (i < text.size() && isBlank(text[i]))
    ++i;
  const std::optional<int> last = number();
  if (!last || i != text.size())
    return std::nullopt;
  return std::pair{*first, *last};
}

// A token list as TeX text for a column's inserted material: a blank follows a control word
// only where the next token begins with an ASCII letter, so the text reads back the same.
std::u16string insertedMaterialText(const TokenList& tokens) {
  // The tokens \bf and x become "\bf x", since "\bfx" would read back as another command, while
  // \bf and 1 become "\bf1". A blank that is itself a token is written as one space.
  std::u16string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const TexToken& t = tokens[i];
    if (t.kind == TokenKind::space) {
      out += u' ';
      continue;
    }
    out += t.text;
    if (t.kind == TokenKind::controlWord && i + 1 < tokens.size()) {
      const std::u16string& next = tokens[i + 1].text;
      const char16_t c = next.empty() ? u'\0' : next.front();
      if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
        out += u' ';
    }
  }
  return out;
}

ArrayRuleSpec partialRule(ArrayRuleSpec r, std::pair<int, int> range) {
  r.firstColumn = range.first;
  r.lastColumn = range.second;
  return r;
}

// Tokens after a command up to the next control sequence.
TokenList operandTokens(const TokenList& tokens, std::size_t& i) {
  // The index is the caller's own and ends on the next control sequence or at the end of the list,
  // so the loop in noalignRules carries on from there.
  TokenList operand;
  while (i < tokens.size() && !tokens[i].isControlSequence())
    operand.push_back(tokens[i++]);
  return operand;
}

// The rules of a \noalign group, or nothing when a token is no rule command.
std::optional<std::vector<ArrayRuleSpec>> noalignRules(MathParser& parser, const TexToken& command,
                                                       const TokenList& group) {
  // Blanks go first, so they neither count as foreign tokens nor split an operand. An empty group
  // gives an empty list, which differs from no result: the caller then consumes \noalign without
  // adding a rule, instead of treating the group as text.
  TokenList tokens;
  for (const TexToken& t : group) {
    if (t.kind != TokenKind::space)
      tokens.push_back(t);
  }
  std::vector<ArrayRuleSpec> rules;
  std::size_t i = 0;
  while (i < tokens.size()) {
    const TexToken& t = tokens[i++];
    if (!t.isControlSequence())
      return std::nullopt;
    const std::u16string& n = t.text;
    if (n == u"\\hrule") {
      // Operands such as "height 2pt" are read and dropped; the line keeps thickness 1. Left in
      // place, they would make the next round refuse the whole group.
      operandTokens(tokens, i);
      rules.push_back(rule(LineStyle::solid, 1, 0, 0));
    } else if (n == u"\\smallskip" || n == u"\\medskip" || n == u"\\bigskip") {
      // These amounts are in em, the unit that the explicit skips below are converted to.
      const double above = n == u"\\smallskip" ? 0.3 : n == u"\\medskip" ? 0.6 : 1.2;
      rules.push_back(rule(LineStyle::solid, 0, above, 0, n));
    } else if (n == u"\\vskip" || n == u"\\kern" || n == u"\\vspace") {
      TokenList operand = operandTokens(tokens, i);
      // Strips the braces of the \vspace{1em} form, so that it reaches the glue reader in the same
      // shape as \vskip 1em.
      if (operand.size() >= 2 && operand.front().isChar(u"{") && operand.back().isChar(u"}"))
        operand = TokenList(operand.begin() + 1, operand.end() - 1);
      const std::optional<TexGlue> glue = parser.parseGlueFromTokens(command, operand, false);
      // Only the natural size counts, stretch and shrink are ignored. An operand that is no glue
      // gives a record with no space, not a refusal of the group.
      const double em = glue ? glue->natural.finiteTotal() / kPointsPerEm : 0;
      rules.push_back(rule(LineStyle::solid, 0, em, 0, n));
    } else {
      return std::nullopt;
    }
  }
  return rules;
}

// Puts a token list back as the whole input for the guard's lifetime: reading stops at its
// end. What is left unread is dropped when the guard ends, also when an abort passes.
class IsolatedTokens {
 public:
  IsolatedTokens(MacroExpander& expander, const TokenList& tokens)
      : expander_(expander),
        base_(expander.pushbackDepth()),
        floor_(expander.floor()),
        reachedEnd_(expander.reachedEnd()) {
    // The depth was recorded before anything is put back, so the floor lies exactly under the
    // isolated tokens and hides the real input below them.
    expander_.setFloor(base_);
    expander_.pushBackTokens(tokens);
  }
  IsolatedTokens(const IsolatedTokens&) = delete;
  IsolatedTokens& operator=(const IsolatedTokens&) = delete;
  ~IsolatedTokens() {
    // Leftovers are drained while the guard's floor still holds, and only then is the previous
    // floor put back. The end flag is restored too, because running out of isolated tokens is not
    // the end of the real input.
    while (expander_.pushbackDepth() > base_)
      expander_.takeRawToken();
    expander_.setFloor(floor_);
    expander_.setReachedEnd(reachedEnd_);
  }

 private:
  MacroExpander& expander_;
  std::size_t base_;
  std::optional<std::size_t> floor_;
  bool reachedEnd_;
};

// Charges tokens put back into the specification against the token limit; false (the abort
// recorded) past it.
bool countInserted(MathParser& parser, const TokenList& tokens, const TexToken& at) {
  try {
    // Callers charge the tokens before pushing them back, so a list that breaks the limit never
    // enters the input.
    parser.expander().countProducedTokens(static_cast<std::int64_t>(tokens.size()), at);
    return true;
  } catch (const MathParseAbort& abort) {
    parser.recordAbort(abort);
    return false;
  }
}

}  // namespace

// The shared flag argumentHitEnd is cleared first, so a caller never sees the result of an earlier
// read. The end of input is peeked at and not taken.
TokenList readGroupTokens(MathParser& parser, bool bracketed) {
  parser.argumentHitEnd = false;
  TokenList tokens;
  if (parser.aborted())
    return tokens;
  MacroExpander& expander = parser.expander();
  expander.skipRawSpaces();
  const TexToken& first = expander.peekRawToken();
  if (first.isEof()) {
    parser.argumentHitEnd = true;
    return tokens;
  }
  // A token marked noExpand is not accepted as a delimiter, neither here nor in the loop, and is
  // kept as content.
  const bool opens = !first.noExpand && first.isChar(bracketed ? u"[" : u"{");
  if (!opens) {
    tokens.push_back(expander.takeRawToken());
    return tokens;
  }
  expander.takeRawToken();
  int depth = 0;
  while (true) {
    const TexToken& t = expander.peekRawToken();
    if (t.isEof()) {
      parser.argumentHitEnd = true;
      return tokens;
    }
    const bool special = t.kind == TokenKind::character && !t.noExpand;
    if (special && t.text == u"{") {
      ++depth;
    } else if (special && t.text == u"}") {
      if (depth == 0 && !bracketed) {
        expander.takeRawToken();
        return tokens;
      }
      --depth;
    } else if (special && t.text == u"]" && depth == 0 && bracketed) {
      // Braces protect a bracket: "[a{]}b]" yields a{]}b, because the first "]" is met at depth 1.
      expander.takeRawToken();
      return tokens;
    }
    tokens.push_back(expander.takeRawToken());
  }
}

// Unlike readGroupTokens it leaves argumentHitEnd alone: when the input ends inside the group, the
// caller just gets the tokens read so far.
TokenList readBracedTokens(MathParser& parser) {
  TokenList tokens;
  if (parser.aborted())
    return tokens;
  MacroExpander& expander = parser.expander();
  expander.skipRawSpaces();
  const TexToken first = expander.takeRawToken();
  if (first.isEof())
    return tokens;
  if (!first.isChar(u"{")) {
    tokens.push_back(first);
    return tokens;
  }
  int depth = 0;
  while (true) {
    TexToken t = expander.takeRawToken();
    if (t.isEof())
      return tokens;
    if (t.isChar(u"{")) {
      ++depth;
    } else if (t.isChar(u"}")) {
      if (depth == 0)
        return tokens;
      --depth;
    }
    tokens.push_back(std::move(t));
  }
}

// Each round handles one command, and the loop stops at the first token that is no rule, leaving
// it unread for the row. Rules keep their source order, so two \hline in a row give two records.
std::vector<ArrayRuleSpec> parseRowRules(MathParser& parser) {
  std::vector<ArrayRuleSpec> rules;
  while (!parser.aborted()) {
    parser.skipSpaceTokens();
    // A copy, because n refers to its text and the span is still needed after the token has been
    // taken and arguments have been read.
    const TexToken token = parser.peekToken();
    if (!token.isControlSequence())
      break;
    const std::u16string& n = token.text;
    if (n == u"\\hline" || n == u"\\hdashline") {
      parser.takeToken();
      rules.push_back(rule(n == u"\\hline" ? LineStyle::solid : LineStyle::dashed, 1, 0, 0));
    } else if (const std::optional<ArrayRuleSpec> booktabs = booktabsRule(n)) {
      parser.takeToken();
      // The optional argument, as in \toprule[2pt], is consumed and dropped; the record keeps the
      // thickness set in booktabsRule.
      parser.readRawArgument(true);
      rules.push_back(*booktabs);
    } else if (n == u"\\cmidrule") {
      parser.takeToken();
      MacroExpander& expander = parser.expander();
      expander.skipRawSpaces();
      // A trim group such as "(lr)" is skipped up to its ")" or the end of input. It stands before
      // the column range and would otherwise be read as the range.
      if (expander.peekRawToken().isChar(u"(")) {
        while (true) {
          const TexToken t = expander.takeRawToken();
          if (t.isEof() || t.isChar(u")"))
            break;
        }
      }
      parser.readRawArgument(true);
      const std::u16string range = trimmed(parser.readRawArgument());
      if (const auto columns = columnRange(range)) {
        rules.push_back(partialRule(rule(LineStyle::solid, 0.75, 0.1, 0.1, n), *columns));
      } else if (!parser.argumentHitEnd) {
        // A range cut off by the end of input is not reported here as a bad range.
        parser.reportError(u"invalidCline", u"\\cmidrule needs a column range like 2-3",
                           token.span);
      }
    } else if (n == u"\\cline") {
      parser.takeToken();
      const std::u16string range = trimmed(parser.readRawArgument());
      if (parser.argumentHitEnd)
        break;
      if (const auto columns = columnRange(range)) {
        rules.push_back(partialRule(rule(LineStyle::solid, 1, 0, 0), *columns));
      } else {
        parser.reportError(u"invalidCline", u"\\cline needs a column range like 2-3", token.span);
      }
    } else if (n == u"\\noalign") {
      parser.takeToken();
      const TokenList group = readGroupTokens(parser);
      if (parser.argumentHitEnd)
        continue;
      if (std::optional<std::vector<ArrayRuleSpec>> held = noalignRules(parser, token, group)) {
        rules.insert(rules.end(), held->begin(), held->end());
        continue;
      }
      // A group with anything but rules and skips is text between rows. It goes back as
      // \intertext{...} and the loop ends, so whoever reads the row next meets that command. The
      // added braces get an empty span at the end of \noalign, as they have no source text of
      // their own.
      const SourceSpan after{token.span.end, token.span.end};
      TokenList row{makeToken(TokenKind::controlWord, u"\\intertext", token.span),
                    makeToken(TokenKind::character, u"{", after)};
      row.insert(row.end(), group.begin(), group.end());
      row.push_back(makeToken(TokenKind::character, u"}", after));
      parser.expander().pushBackTokens(row);
      break;
    } else {
      break;
    }
  }
  return rules;
}

// Works in two passes: the argument is collected up to its matching brace, then read token by
// token with macros, column types and "*" unfolding in place. Bad entries are reported and reading
// goes on, so the caller still gets a usable list.
std::vector<ColumnSpecBase> parseColumnSpec(MathParser& parser) {
  std::vector<ColumnSpecBase> columns;
  if (parser.aborted())
    return columns;
  MacroExpander& expander = parser.expander();
  expander.skipRawSpaces();
  const TexToken first = expander.takeRawToken();
  const auto letterColumn = [](const std::u16string& align) {
    return ColumnSpec{align, std::nullopt, std::nullopt, std::nullopt};
  };
  if (first.isEof()) {
    parser.reportUnexpectedEnd(u"a column specification", first.span);
    return columns;
  }
  // Without braces a single l, c or r is accepted as the whole specification; other tokens are
  // consumed and reported.
  if (!first.isChar(u"{")) {
    if (first.isChar(u"l") || first.isChar(u"c") || first.isChar(u"r")) {
      columns.push_back(letterColumn(first.text));
    } else {
      parser.reportError(u"invalidColumnSpec",
                         u"Invalid column specification '" + first.text + u"'", first.span);
    }
    return columns;
  }
  // The whole argument first: what a repetition or a macro puts back is then read inside it
  // and cannot run on past its closing brace into the body.
  TokenList argument;
  // When the closing brace is missing, the columns are still read, and the error is reported once
  // the collected tokens run out.
  bool closed = false;
  for (int depth = 0;;) {
    TexToken t = expander.takeRawToken();
    if (t.isEof())
      break;
    if (t.isChar(u"{")) {
      ++depth;
    } else if (t.isChar(u"}")) {
      if (depth == 0) {
        closed = true;
        break;
      }
      --depth;
    }
    argument.push_back(std::move(t));
  }
  // The position must be taken before the guard below sets its floor, since from then on a peek no
  // longer reaches the real end of input.
  const SourceSpan endOfInput = closed ? SourceSpan{} : expander.peekRawToken().span;
  IsolatedTokens isolated(expander, argument);

  int expansions = 0;
  std::int64_t copies = 0;
  // Material from ">" waits here for the next column, across rules and separators in between: in
  // ">{\bf}|c" it belongs to c.
  std::optional<std::u16string> before;
  const auto addColumn = [&](ColumnSpec column) {
    column.before = std::move(before);
    // Moving from an optional leaves it engaged, so without the reset the following column would
    // also get inserted material.
    before.reset();
    columns.push_back(std::move(column));
  };
  while (columns.size() < kMaxColumnEntries) {
    const TexToken t = expander.takeRawToken();
    if (t.isEof()) {
      if (!closed)
        parser.reportUnexpectedEnd(u"}", endOfInput);
      return columns;
    }
    if (t.kind == TokenKind::space)
      continue;
    // Groups that belong to an entry are consumed together with it, so a "}" met here ends the
    // list and the guard drops what follows.
    if (t.isChar(u"}"))
      return columns;
    const std::u16string& x = t.kind == TokenKind::character ? t.text : std::u16string();
    // Tested before the column type lookup, so a defined type cannot replace l, c or r. The other
    // letters come after it and can be replaced.
    if (x == u"l" || x == u"c" || x == u"r") {
      addColumn(letterColumn(x));
      continue;
    }
    // Once the budget is spent, a macro token falls through to the unknown type error. That ends a
    // definition that expands to itself: after 100 rounds the token is reported and not expanded
    // again.
    if (t.isControlSequence() && expansions < kSpecExpansionBudget &&
        expander.isExpandableToken(t)) {
      ++expansions;
      // The token has already been taken, and expandMacroOnce works on the next token of the
      // input.
      expander.pushBackToken(t);
      try {
        expander.expandMacroOnce();
      } catch (const MathParseAbort& abort) {
        parser.recordAbort(abort);
        return columns;
      }
      continue;
    }
    if (expansions < kSpecExpansionBudget) {
      if (const StoreValue* v = parser.macroStore().lookupRawRegister(u"coltype:" + t.text)) {
        if (const auto* type = std::get_if<MacroPtr>(v)) {
          if (const auto* macro = dynamic_cast<const TextMacro*>(type->get())) {
            ++expansions;
            std::vector<TokenList> args;
            // Arguments of a column type come from the tokens right behind its letter, and the
            // substituted body is then read in their place. A body may therefore contain further
            // column types, which count against the same budget.
            for (int k = 0; k < macro->parameterCount; ++k)
              args.push_back(expander.readMacroArgument().tokens);
            const TokenList body =
                substituteArguments(macroBodyTokens(*macro), args, t.span, std::nullopt);
            if (!countInserted(parser, body, t))
              return columns;
            expander.pushBackTokens(body);
            continue;
          }
        }
      }
    }
    if (x == u"X") {
      addColumn(letterColumn(x));
    } else if (x == u">") {
      before = insertedMaterialText(readBracedTokens(parser));
    } else if (x == u"<") {
      // The material goes to the nearest real column to the left, past rules and separators: in
      // "c|<{x}" it belongs to c. With no column yet it is read and dropped.
      const std::u16string after = insertedMaterialText(readBracedTokens(parser));
      for (auto it = columns.rbegin(); it != columns.rend(); ++it) {
        if (auto* column = std::get_if<ColumnSpec>(&*it)) {
          column->after = after;
          break;
        }
      }
    } else if (x == u"|" || x == u":") {
      columns.push_back(ColumnRuleSpec{x == u"|" ? LineStyle::solid : LineStyle::dashed});
    } else if (x == u"@" || x == u"!") {
      NodePtr content = parser.parseArgumentInMode(Mode::math, t);
      columns.push_back(ColumnSeparatorSpec{rowOf(content)});
    } else if (x == u"p" || x == u"m" || x == u"b") {
      const std::u16string raw = parser.readRawArgument();
      // Saved at once, as the flag is shared parser state that a later read may overwrite.
      const bool cutOff = parser.argumentHitEnd;
      if (std::optional<MathLength> width = parseWidthText(parser, trimmed(raw), t)) {
        addColumn(ColumnSpec{x, width, std::nullopt, std::nullopt});
      } else {
        if (!cutOff) {
          parser.reportError(u"invalidColumnSpec",
                             u"Invalid width '" + raw + u"' for a " + x + u" column", t.span);
        }
        // An unreadable width still yields a column, so the number of columns stays as written and
        // waiting ">" material is used up.
        addColumn(letterColumn(u"l"));
      }
    } else if (x == u"*") {
      // "*{3}{c|}" puts "c|" back three times and reads on as "c|c|c|". A negative or unreadable
      // count becomes 0, which drops the group, and counts above 100 are cut to 100.
      const std::int64_t count = std::clamp<std::int64_t>(
          parseWholeInteger(trimmed(parser.readRawArgument())).value_or(0), 0, kRepetitionCopies);
      const TokenList group = readBracedTokens(parser);
      for (std::int64_t k = 0; k < count && copies < kRepetitionBudget; ++k) {
        ++copies;
        if (!countInserted(parser, group, t))
          return columns;
        expander.pushBackTokens(group);
      }
    } else {
      parser.reportError(u"invalidColumnSpec", u"Unknown column type '" + t.text + u"'", t.span);
    }
  }
  // Past the entry limit the rest of the argument is dropped.
  return columns;
}

// The width is shared among all real columns, not just the X ones, while rules and separators do
// not count. For "l|XX" and a width of 12 there are three columns, so each X becomes a p column of
// width 4.
std::vector<ColumnSpecBase> resolveXColumns(const std::vector<ColumnSpecBase>& columns,
                                            const std::optional<MathLength>& tableWidth) {
  int specs = 0;
  bool anyX = false;
  for (const ColumnSpecBase& entry : columns) {
    if (const auto* column = std::get_if<ColumnSpec>(&entry)) {
      ++specs;
      anyX = anyX || column->align == u"X";
    }
  }
  if (!anyX)
    return columns;
  // The divisor cannot be 0 here, because finding an X has counted at least one column.
  const MathLength width = tableWidth ? MathLength{tableWidth->value / specs, tableWidth->unit}
                                      : MathLength{10, LengthUnit::em};
  std::vector<ColumnSpecBase> resolved;
  for (const ColumnSpecBase& entry : columns) {
    const auto* column = std::get_if<ColumnSpec>(&entry);
    if (column && column->align == u"X") {
      resolved.push_back(ColumnSpec{u"p", width, std::nullopt, std::nullopt});
    } else {
      resolved.push_back(entry);
    }
  }
  return resolved;
}

std::optional<std::u16string> parseVerticalPosition(MathParser& parser) {
  if (parser.aborted())
    return std::nullopt;
  MacroExpander& expander = parser.expander();
  expander.skipRawSpaces();
  if (!expander.peekRawToken().isChar(u"["))
    return std::nullopt;
  // Everything taken is kept, so that a bracket which is no position option can go back whole. In
  // "[1,2]" the "1" fails and "[1" is returned to the input as part of the body.
  TokenList taken{expander.takeRawToken()};
  std::optional<std::u16string> letter;
  while (true) {
    const TexToken t = expander.takeRawToken();
    if (t.isEof())
      return std::nullopt;
    taken.push_back(t);
    if (t.kind == TokenKind::space)
      continue;
    if (t.isChar(u"]") && letter) {
      // The option is consumed in this case as well; the caller just sees the same result as
      // without an option.
      if (*letter == u"c")
        return std::nullopt;
      return letter;
    }
    if (!letter && (t.isChar(u"t") || t.isChar(u"b") || t.isChar(u"c"))) {
      letter = t.text;
      continue;
    }
    expander.pushBackTokens(taken);
    return std::nullopt;
  }
}

// The range of \cline is consumed, or it would be typeset as ordinary content behind the error
// node.
NodePtr rejectMisplacedRule(MathParser& parser, const TexToken& token) {
  if (token.text == u"\\cline")
    parser.readRawArgument();
  return parser.errorNodeWithDiagnostic(
      u"misplacedRule", token.text + u" is only allowed at the start of an array row", token);
}

// Consumes the group too, so its contents do not end up in the formula after the error.
NodePtr rejectMisplacedNoalign(MathParser& parser, const TexToken& token) {
  readGroupTokens(parser);
  return parser.errorNodeWithDiagnostic(
      u"misplacedNoalign", u"\\noalign is only allowed between the rows of an alignment", token);
}

}  // namespace karvex
