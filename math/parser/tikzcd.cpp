/*
 * Turns a tikzcd environment into a node holding a grid of parsed cells and a list of arrows with
 * labels. parseTikzCd reads the environment options, then the cells; arrow commands met there add
 * nothing to the cell but queue their raw tokens, with the current row and column, in a shared
 * DiagramState. Once the environment has ended, parseTikzCdArrow interprets each queued arrow, and
 * parseTikzCdLabel sends label tokens back through the parser. Options are applied from the
 * general to the specific, environment first, so a later one overrides an earlier one.
 */
#include "math/parser/tikzcd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <tuple>

#include "math/front/macro_expander.h"
#include "math/front/plain_numbers.h"
#include "math/parser/environment_commands.h"
#include "math/parser/handler_support.h"
#include "math/parser/length_text.h"
#include "math/parser/math_parser.h"
#include "math/parser/named_colors.h"

namespace karvex {

using handler_support::isBlank;
using handler_support::makeNode;
using handler_support::trimmed;

namespace {

using SizeTable = std::map<std::u16string, double, std::less<>>;

// Sizes in em. Each is three quarters of the column size of the same name, so "sep=large" gives
// rows 2.7em and columns 3.6em.
const SizeTable& rowSizes() {
  static const SizeTable sizes = {{u"tiny", 0.45},  {u"small", 0.9}, {u"scriptsize", 1.35},
                                  {u"normal", 1.8}, {u"large", 2.7}, {u"huge", 3.6}};
  return sizes;
}

const SizeTable& columnSizes() {
  static const SizeTable sizes = {{u"tiny", 0.6},   {u"small", 1.2}, {u"scriptsize", 1.8},
                                  {u"normal", 2.4}, {u"large", 3.6}, {u"huge", 4.8}};
  return sizes;
}

std::u16string collapsedBlanks(std::u16string_view text) {
  std::u16string out;
  bool blank = false;
  for (const char16_t c : text) {
    if (isBlank(c)) {
      blank = true;
      continue;
    }
    // A run of blanks is written as one space just before the next visible character, so leading
    // and trailing blanks vanish: "  to   head " becomes "to head".
    if (blank && !out.empty())
      out.push_back(u' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

bool isDirectionText(std::u16string_view text) {
  // all_of holds for empty text, so emptiness has to be ruled out first. The letters may come in
  // any order and number, as in "rrd".
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) {
    return c == u'r' || c == u'l' || c == u'u' || c == u'd';
  });
}

// Clamps to the int range instead of wrapping, for cell indices computed in 64 bits from user
// input.
int saturatedInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// Rows down and columns right that a direction word moves.
std::pair<std::int64_t, std::int64_t> directionSteps(std::u16string_view direction) {
  // Letters add up and opposite ones cancel: "drr" gives 1 row and 2 columns, "lr" gives 0 and 0.
  std::int64_t rows = 0;
  std::int64_t columns = 0;
  for (const char16_t c : direction) {
    rows += c == u'd' ? 1 : c == u'u' ? -1 : 0;
    columns += c == u'r' ? 1 : c == u'l' ? -1 : 0;
  }
  return {rows, columns};
}

// A plain decimal number ("1.5", "-.25"); nothing for other text, so never NaN or infinite.
std::optional<double> finiteNumber(std::u16string_view text) {
  const std::u16string t = trimmed(text);
  std::string ascii;
  std::size_t digits = 0;
  bool point = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char16_t c = t[i];
    // A sign counts only as the first character; "1-2" falls through to the last branch and is no
    // number. Exponents and words such as "inf" are turned away there as well.
    if ((c == u'+' || c == u'-') && i == 0) {
      ascii.push_back(static_cast<char>(c));
    } else if (c >= u'0' && c <= u'9') {
      ++digits;
      ascii.push_back(static_cast<char>(c));
    } else if (c == u'.' && !point) {
      point = true;
      ascii.push_back('.');
    } else {
      return std::nullopt;
    }
  }
  // A lone sign or point passes the character checks but holds no digit, and so does empty text.
  if (digits == 0)
    return std::nullopt;
  return readPlainDecimal(std::string_view(ascii));
}

std::optional<MathColor> svgColor(std::u16string_view name) {
  const std::optional<std::uint32_t> rgb = lookupSvgColor(name);
  if (!rgb)
    return std::nullopt;
  // The table value has no alpha, so full opacity is set in the top byte: 0x112233 becomes
  // 0xff112233.
  return MathColor{0xff000000u | *rgb};
}

// What one arrow style key changes. An empty optional leaves that part of the arrow as earlier
// options set it, and doubleLine can switch the double line on but not off. The second key is an
// alias, empty when there is none.
struct TipEffect {
  std::u16string_view keys[2];
  std::optional<DiagramTip> tail;
  std::optional<DiagramTip> head;
  bool doubleLine = false;
  std::optional<DiagramLine> line;
};

using Tip = DiagramTip;
constexpr std::nullopt_t kKeep = std::nullopt;

// Rows are laid over one another in option order. "Rightarrow, maps to" first sets no tail, an
// arrow head and a double line, then changes just the tail to a bar, which ends up the same as
// "Mapsto". Tail means the end at the start cell, whatever direction the key's name suggests.
const std::vector<TipEffect>& tipEffects() {
  static const std::vector<TipEffect> effects = {
      {{u"rightarrow", u"->"}, Tip::none, Tip::arrow, false, kKeep},
      {{u"leftarrow", u"<-"}, Tip::arrow, Tip::none, false, kKeep},
      {{u"leftrightarrow", u"<->"}, Tip::arrow, Tip::arrow, false, kKeep},
      {{u"dash", u"-"}, Tip::none, Tip::none, false, kKeep},
      {{u"to head", {}}, kKeep, Tip::arrow, false, kKeep},
      {{u"no head", {}}, kKeep, Tip::none, false, kKeep},
      {{u"no tail", {}}, Tip::none, kKeep, false, kKeep},
      {{u"maps to", {}}, Tip::bar, kKeep, false, kKeep},
      {{u"Rightarrow", u"=>"}, Tip::none, Tip::arrow, true, kKeep},
      {{u"Leftarrow", u"<="}, Tip::arrow, Tip::none, true, kKeep},
      {{u"Leftrightarrow", u"<=>"}, Tip::arrow, Tip::arrow, true, kKeep},
      {{u"equal", u"equals"}, Tip::none, Tip::none, true, kKeep},
      {{u"double line", {}}, kKeep, kKeep, true, kKeep},
      {{u"mapsto", u"|->"}, Tip::bar, Tip::arrow, false, kKeep},
      {{u"mapsfrom", u"<-|"}, Tip::arrow, Tip::bar, false, kKeep},
      {{u"Mapsto", {}}, Tip::bar, Tip::arrow, true, kKeep},
      {{u"Mapsfrom", {}}, Tip::arrow, Tip::bar, true, kKeep},
      {{u"hook", {}}, Tip::hook, kKeep, false, kKeep},
      {{u"hook'", {}}, Tip::hookOpposite, kKeep, false, kKeep},
      {{u"hookrightarrow", {}}, Tip::hook, Tip::arrow, false, kKeep},
      {{u"hookleftarrow", {}}, Tip::arrow, Tip::hook, false, kKeep},
      {{u"two heads", {}}, kKeep, Tip::twoHeads, false, kKeep},
      {{u"twoheadrightarrow", u"->>"}, Tip::none, Tip::twoHeads, false, kKeep},
      {{u"twoheadleftarrow", u"<<-"}, Tip::twoHeads, Tip::none, false, kKeep},
      {{u"tail", {}}, Tip::tail, kKeep, false, kKeep},
      {{u"rightarrowtail", u">->"}, Tip::tail, Tip::arrow, false, kKeep},
      {{u"leftarrowtail", u"<-<"}, Tip::arrow, Tip::tail, false, kKeep},
      {{u"harpoon", {}}, kKeep, Tip::harpoon, false, kKeep},
      {{u"harpoon'", {}}, kKeep, Tip::harpoonOpposite, false, kKeep},
      {{u"rightharpoonup", {}}, Tip::none, Tip::harpoon, false, kKeep},
      {{u"rightharpoondown", {}}, Tip::none, Tip::harpoonOpposite, false, kKeep},
      {{u"leftharpoonup", {}}, Tip::harpoon, Tip::none, false, kKeep},
      {{u"leftharpoondown", {}}, Tip::harpoonOpposite, Tip::none, false, kKeep},
      {{u"dashrightarrow", {}}, Tip::none, Tip::arrow, false, DiagramLine::dashed},
      {{u"dashleftarrow", {}}, Tip::arrow, Tip::none, false, DiagramLine::dashed},
      {{u"dashed", u"densely dashed"}, kKeep, kKeep, false, DiagramLine::dashed},
      {{u"loosely dashed", u"dash pattern"}, kKeep, kKeep, false, DiagramLine::dashed},
      {{u"dotted", u"densely dotted"}, kKeep, kKeep, false, DiagramLine::dotted},
      {{u"loosely dotted", {}}, kKeep, kKeep, false, DiagramLine::dotted},
      {{u"solid", {}}, kKeep, kKeep, false, DiagramLine::solid},
      {{u"rightsquigarrow", {}}, Tip::none, Tip::arrow, false, kKeep},
      {{u"leftsquigarrow", {}}, Tip::arrow, Tip::none, false, kKeep},
      {{u"leftrightsquigarrow", {}}, Tip::arrow, Tip::arrow, false, kKeep},
  };
  return effects;
}

// Keys that may be written on the arrow but concern its labels. applyArrowOption stores them, and
// parseTikzCdArrow later applies them to each label of that arrow.
bool isForwardedLabelKey(std::u16string_view key) {
  static constexpr std::u16string_view kKeys[] = {
      u"'",        u"swap",   u"near start", u"near end", u"very near start", u"very near end",
      u"at start", u"at end", u"midway",     u"pos"};
  return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

// An arrow while its options are being applied, with the facts that can be settled only after the
// last option.
struct ArrowState {
  TikzCdArrow arrow;
  // Stays empty unless a "to" option names a cell; the direction word then decides the end cell.
  std::optional<std::pair<int, int>> target;
  std::vector<std::u16string> forwarded;
  // Kept apart from arrow.draw because it also moves the arrow's labels to the centre, which
  // "draw=none" does not.
  bool phantom = false;
};

// Applies one option; the first branch that knows the key consumes it, so the order of the
// branches matters. An option that no branch knows changes nothing and is not reported.
void applyArrowOption(ArrowState& state, const std::u16string& option,
                      const PendingTikzCdArrow& pending) {
  const auto [key, value] = parseTikzCdOption(option);
  TikzCdArrow& arrow = state.arrow;
  if (key == u"to" || key == u"from") {
    if (!value)
      return;
    // A value that names no cell leaves the earlier end in place. Direction letters count from the
    // cell holding the command, even after a "from" option.
    if (const std::optional<std::pair<int, int>> cell = resolveTikzCdCell(*value, pending)) {
      if (key == u"to") {
        state.target = cell;
      } else {
        arrow.fromRow = cell->first;
        arrow.fromColumn = cell->second;
      }
    }
    return;
  }
  for (const TipEffect& effect : tipEffects()) {
    // The test for an empty alias keeps an option with an empty key, such as "=x", from matching a
    // row that has no alias.
    if (effect.keys[0] != key && (effect.keys[1].empty() || effect.keys[1] != key))
      continue;
    if (effect.tail)
      arrow.tail = *effect.tail;
    if (effect.head)
      arrow.head = *effect.head;
    if (effect.doubleLine)
      arrow.doubleLine = true;
    if (effect.line)
      arrow.line = *effect.line;
    return;
  }
  if (key == u"bend left" || key == u"bend right") {
    // Without a value the bend is 30 degrees; a value that is not a plain number leaves the bend
    // alone. Left is positive, so "bend right=45" stores -45.
    const std::optional<double> angle = value ? finiteNumber(*value) : 30.0;
    if (angle)
      arrow.bend = key == u"bend left" ? *angle : -*angle;
    return;
  }
  if (key == u"shift left" || key == u"shift right") {
    const std::u16string text = value.value_or(u"1");
    std::optional<MathLength> shift;
    // A bare number counts steps of 0.56ex, so "shift left=2" is 1.12ex. Other text is read as a
    // length with its own unit.
    if (const std::optional<double> number = finiteNumber(text))
      shift = MathLength{*number * 0.56, LengthUnit::ex};
    else
      shift = parseLengthText(text);
    if (shift && std::isfinite(shift->value)) {
      if (key == u"shift right")
        shift->value = shift->value == 0 ? 0 : -shift->value;
      arrow.shift = shift;
    }
    return;
  }
  if (key == u"phantom") {
    arrow.draw = false;
    state.phantom = true;
    return;
  }
  // Has to come before the colour branch, which also takes "draw" with a value and would look up
  // "none" as a colour name.
  if (key == u"draw" && value == u"none") {
    arrow.draw = false;
    return;
  }
  if (key == u"crossing over") {
    arrow.crossingOver = true;
    return;
  }
  if (isForwardedLabelKey(key)) {
    // The whole option is kept, not just its key, since "pos=0.3" needs its value when
    // applyLabelOption parses it again.
    state.forwarded.push_back(option);
    return;
  }
  if ((key == u"color" || key == u"draw") && value) {
    if (std::optional<MathColor> color = svgColor(*value))
      arrow.color = color;
    return;
  }
  // A bare word is tried as a colour name last, so "red" works while the keys above keep their own
  // meaning.
  if (!value) {
    if (std::optional<MathColor> color = svgColor(key))
      arrow.color = color;
  }
}

// Applies one option to one label. Called first for the options inherited from the environment and
// the arrow, then for the label's own, so the label's own placement, position and colour win.
void applyLabelOption(TikzCdLabel& label, const std::u16string& option) {
  const auto [key, value] = parseTikzCdOption(option);
  static const std::vector<std::pair<std::u16string_view, double>> positions = {
      {u"near start", 0.25},     {u"near end", 0.75}, {u"very near start", 0.125},
      {u"very near end", 0.875}, {u"at start", 0},    {u"at end", 1},
      {u"midway", 0.5}};
  static const std::vector<std::pair<std::u16string_view, DiagramLabelPlacement>> placements = {
      {u"description", DiagramLabelPlacement::description},
      {u"marking", DiagramLabelPlacement::center},
      {u"above", DiagramLabelPlacement::above},
      {u"below", DiagramLabelPlacement::below},
      {u"left", DiagramLabelPlacement::left},
      {u"right", DiagramLabelPlacement::right}};
  if (key == u"'" || key == u"swap") {
    // A toggle, not a set: a swap inherited from the environment and another on the label cancel
    // out.
    label.swapped = !label.swapped;
    return;
  }
  for (const auto& [name, placement] : placements) {
    if (key == name) {
      label.placement = placement;
      return;
    }
  }
  for (const auto& [name, position] : positions) {
    if (key == name) {
      label.position = position;
      return;
    }
  }
  if (key == u"pos") {
    if (const std::optional<double> number = value ? finiteNumber(*value) : std::nullopt)
      label.position = std::clamp(*number, 0.0, 1.0);
    return;
  }
  if (key == u"color" && value) {
    if (std::optional<MathColor> color = svgColor(*value))
      label.color = color;
    return;
  }
  if (!value) {
    if (std::optional<MathColor> color = svgColor(key))
      label.color = color;
  }
}

// A label before it is parsed: its body without the quotes, and its own options. The two spans are
// given to the braces that parseTikzCdLabel puts around the body.
struct QuotedLabel {
  std::vector<TexToken> body;
  std::vector<std::u16string> options;
  SourceSpan open;
  SourceSpan close;
};

// The option tokens cut at commas outside braces and quotes, each group trimmed.
std::vector<std::vector<TexToken>> optionGroups(const std::vector<TexToken>& tokens) {
  // Starts with one empty group so that groups.back() is valid from the first token on.
  std::vector<std::vector<TexToken>> groups(1);
  int depth = 0;
  bool quoted = false;
  for (const TexToken& t : tokens) {
    if (t.kind == TokenKind::character) {
      if (t.text == u"{")
        ++depth;
      else if (t.text == u"}")
        --depth;
      else if (t.text == u"\"" && depth == 0)
        quoted = !quoted;
      else if (t.text == u"," && depth == 0 && !quoted) {
        groups.emplace_back();
        continue;
      }
    }
    groups.back().push_back(t);
  }
  std::vector<std::vector<TexToken>> kept;
  // Dropping empty groups, as between the commas of "r,,dashed", is what lets callers read
  // group.front() without a check.
  for (const std::vector<TexToken>& group : groups) {
    std::vector<TexToken> trimmedGroup = trimSpaceTokens(group);
    if (!trimmedGroup.empty())
      kept.push_back(std::move(trimmedGroup));
  }
  return kept;
}

// Needs a group that begins with a quote. The tokens "f"'{near start} give the body f and the
// options "'" and "near start".
QuotedLabel quotedLabel(const std::vector<TexToken>& group) {
  QuotedLabel label;
  label.open = group.front().span;
  label.close = group.back().span;
  std::size_t i = 1;
  int depth = 0;
  for (; i < group.size(); ++i) {
    const TexToken& t = group[i];
    if (t.isChar(u"{"))
      ++depth;
    else if (t.isChar(u"}"))
      --depth;
    else if (t.isChar(u"\"") && depth == 0)
      break;
    label.body.push_back(t);
  }
  // Without a closing quote the body has taken the rest of the group, the options stay empty, and
  // the close span remains that of the last token.
  if (i < group.size()) {
    label.close = group[i].span;
    ++i;
  }
  std::u16string text = tikzCdOptionText(
      std::vector<TexToken>(group.begin() + static_cast<std::ptrdiff_t>(i), group.end()));
  // The apostrophe may stand directly before the other options without a comma, so it is taken off
  // before the braces are looked at.
  if (text.starts_with(u'\'')) {
    label.options.push_back(u"'");
    text = trimmed(std::u16string_view(text).substr(1));
  }
  if (text.size() >= 2 && text.front() == u'{' && text.back() == u'}')
    text = text.substr(1, text.size() - 2);
  for (std::u16string& option : splitTikzCdOptions(text))
    label.options.push_back(std::move(option));
  return label;
}

// The state the arrow commands of one environment share; the commands may outlive the
// environment (through \let), so they hold it shared and do nothing once it is closed.
struct DiagramState {
  // Set to false when parseTikzCd leaves the environment; a surviving copy of an arrow command
  // then does nothing.
  bool open = true;
  // The cell being read at the moment, kept up to date by parseTikzCd so that an arrow command
  // knows where it stands.
  int row = 0;
  int column = 0;
  std::vector<PendingTikzCdArrow> arrows;
};

// Collects the arguments of one arrow command unparsed and queues them. The result is an empty
// token list in every case, so the arrow leaves no content in its cell. Without a given direction,
// as for \ar and \arrow, a brace group after the options is read as the direction.
TokenList readArrowCommand(MacroExpander& expander, const TexToken& command,
                           const std::shared_ptr<DiagramState>& state,
                           std::optional<std::u16string> direction) {
  // Returns before reading arguments, so whatever follows a closed command stays in the input.
  if (!state->open)
    return {};
  PendingTikzCdArrow pending;
  pending.command = command;
  pending.end = command.span.end;
  if (std::optional<TokenGroup> options = expander.readOptionalTokenArgument()) {
    pending.options = std::move(options->tokens);
    pending.end = options->end;
  }
  pending.row = state->row;
  pending.column = state->column;
  if (!direction) {
    expander.skipRawSpaces();
    if (expander.peekRawToken().isChar(u"{")) {
      TokenGroup group = expander.readMacroArgument();
      pending.direction = std::move(group.tokens);
      pending.end = std::max(pending.end, group.end);
    }
  } else {
    // The shorthand's letters become ordinary character tokens with the command's span, so
    // parseTikzCdArrow can treat \rar and \ar{r} alike.
    pending.direction.emplace();
    for (const char16_t c : *direction)
      pending.direction->push_back(
          makeToken(TokenKind::character, std::u16string(1, c), command.span));
  }
  // Brace groups are taken as labels only after a direction. After a plain \ar[r] the input that
  // follows is left to the cell.
  if (pending.direction) {
    // Each turn reads a label body with optional options before it: \ar{r}[swap]{f}{g} queues f
    // with "swap" and g with none.
    while (true) {
      expander.skipRawSpaces();
      std::vector<TexToken> labelOptions;
      if (expander.peekRawToken().isChar(u"[")) {
        TokenGroup group = *expander.readOptionalTokenArgument();
        labelOptions = std::move(group.tokens);
        pending.end = std::max(pending.end, group.end);
        expander.skipRawSpaces();
      }
      if (!expander.peekRawToken().isChar(u"{"))
        break;
      TokenGroup body = expander.readMacroArgument();
      pending.end = std::max(pending.end, body.end);
      pending.labels.emplace_back(std::move(labelOptions), std::move(body.tokens));
    }
  }
  state->arrows.push_back(std::move(pending));
  return {};
}

// Defines the commands in the current macro scope, so the caller must have opened one for them to
// disappear with the environment.
void defineArrowCommands(MacroStore& store, const std::shared_ptr<DiagramState>& state) {
  const auto define = [&](const std::u16string& name, std::optional<std::u16string> direction) {
    store.defineMacro(name, std::make_shared<PrimitiveMacro>(
                                [state, direction](MacroExpander& expander, const TexToken& t) {
                                  return readArrowCommand(expander, t, state, direction);
                                }));
  };
  define(u"\\arrow", std::nullopt);
  define(u"\\ar", std::nullopt);
  for (const char16_t* word : {u"r", u"l", u"d", u"u", u"ur", u"ul", u"dr", u"dl"})
    define(u"\\" + std::u16string(word) + u"ar", std::u16string(word));
}

// True for a single cell without content. A row with a separator in it has at least two cells and
// does not count, even if they are empty.
bool isEmptyCellRow(const std::vector<RowPtr>& row) {
  return row.size() == 1 && row.front()->items.empty();
}

}  // namespace

// Cuts option text at commas outside braces and quotes, trims the pieces and drops empty ones.
// "row sep=large, arrows={dashed,red}" gives two pieces, the second with its braces still on.
std::vector<std::u16string> splitTikzCdOptions(std::u16string_view text) {
  std::vector<std::u16string> pieces;
  std::u16string piece;
  int depth = 0;
  bool quoted = false;
  const auto finish = [&] {
    std::u16string t = trimmed(piece);
    if (!t.empty())
      pieces.push_back(std::move(t));
    piece.clear();
  };
  for (const char16_t c : text) {
    if (c == u'{')
      ++depth;
    else if (c == u'}')
      --depth;
    else if (c == u'"' && depth == 0)
      quoted = !quoted;
    else if (c == u',' && depth <= 0 && !quoted) {
      finish();
      continue;
    }
    piece.push_back(c);
  }
  // The last piece has no comma after it and would be lost without this call.
  finish();
  return pieces;
}

std::pair<std::u16string, std::optional<std::u16string>> parseTikzCdOption(
    std::u16string_view text) {
  const std::u16string whole = collapsedBlanks(text);
  // These arrow styles contain an equals sign themselves, so they must be recognised before the
  // text is cut at one.
  if (whole == u"=>" || whole == u"<=" || whole == u"<=>")
    return {whole, std::nullopt};
  const std::size_t eq = text.find(u'=');
  if (eq == std::u16string_view::npos)
    return {whole, std::nullopt};
  // The cut is at the first equals sign, and one outer pair of braces comes off the value:
  // "arrows={dashed,red}" gives "arrows" and "dashed,red". A key with nothing after the sign has
  // an empty value, which differs from having no value.
  std::u16string value = trimmed(text.substr(eq + 1));
  if (value.size() >= 2 && value.front() == u'{' && value.back() == u'}')
    value = trimmed(std::u16string_view(value).substr(1, value.size() - 2));
  return {collapsedBlanks(text.substr(0, eq)), std::move(value)};
}

std::pair<std::optional<MathLength>, bool> parseTikzCdSeparation(std::u16string_view value,
                                                                 const SizeTable& sizesInEm) {
  std::vector<std::u16string> pieces = splitTikzCdOptions(value);
  bool betweenOrigins = false;
  const auto origins = std::find(pieces.begin(), pieces.end(), u"between origins");
  if (origins != pieces.end()) {
    // The marker may stand anywhere in the list and is removed, so the size is the first of the
    // remaining pieces. With the row sizes, "large,between origins" gives 2.7em and true.
    pieces.erase(origins);
    betweenOrigins = true;
  }
  const std::u16string first = pieces.empty() ? std::u16string() : pieces.front();
  if (const auto size = sizesInEm.find(first); size != sizesInEm.end())
    return {MathLength{size->second, LengthUnit::em}, betweenOrigins};
  return {parseLengthText(first), betweenOrigins};
}

std::u16string tikzCdOptionText(const std::vector<TexToken>& tokens) {
  std::u16string text;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const TexToken& t = tokens[i];
    if (t.kind == TokenKind::space) {
      text.push_back(u' ');
      continue;
    }
    text += t.text;
    // A control word swallows the letters that follow it, so a blank is put in: the tokens \foo
    // and b become "\foo b", not "\foob".
    if (t.kind == TokenKind::controlWord && i + 1 < tokens.size()) {
      const std::u16string& next = tokens[i + 1].text;
      if (!next.empty() &&
          ((next[0] >= u'a' && next[0] <= u'z') || (next[0] >= u'A' && next[0] <= u'Z')))
        text.push_back(u' ');
    }
  }
  return collapsedBlanks(text);
}

// Accepts "row-column" counted from 1, or direction letters relative to the command's cell, and
// returns indices counted from 0. "2-3" gives row 1, column 2. The grid's size is not known here,
// so the cell may lie outside it: "uu" from row 0 gives row -2.
std::optional<std::pair<int, int>> resolveTikzCdCell(std::u16string_view value,
                                                     const PendingTikzCdArrow& pending) {
  const std::size_t dash = value.find(u'-');
  const auto number = [](std::u16string_view digits) -> std::optional<std::int64_t> {
    if (digits.empty())
      return std::nullopt;
    std::int64_t n = 0;
    for (const char16_t c : digits) {
      if (c < u'0' || c > u'9')
        return std::nullopt;
      // Capped at each digit, so a long run of digits cannot overflow the 64-bit value.
      n = std::min<std::int64_t>(n * 10 + (c - u'0'), std::numeric_limits<int>::max());
    }
    return n;
  };
  if (dash != std::u16string_view::npos) {
    const std::optional<std::int64_t> row = number(value.substr(0, dash));
    const std::optional<std::int64_t> column = number(value.substr(dash + 1));
    if (row && column)
      return std::pair{saturatedInt(*row - 1), saturatedInt(*column - 1)};
    return std::nullopt;
  }
  if (!isDirectionText(value))
    return std::nullopt;
  const auto [rows, columns] = directionSteps(value);
  return std::pair{saturatedInt(pending.row + rows), saturatedInt(pending.column + columns)};
}

NodePtr parseTikzCdLabel(MathParser& parser, const TexToken& command,
                         const std::vector<TexToken>& body, SourceSpan open, SourceSpan close) {
  // Braces that do not pair up inside the label are read as characters, so that the label
  // never takes tokens from what follows the diagram.
  std::vector<TexToken> tokens{makeToken(TokenKind::character, u"{", open)};
  // Positions in tokens, not in body, of opening braces still waiting for a partner; the two
  // differ by the wrapping brace at the front.
  std::vector<std::size_t> openBraces;
  for (const TexToken& t : body) {
    if (t.isChar(u"{") && !t.noExpand) {
      openBraces.push_back(tokens.size());
    } else if (t.isChar(u"}") && !t.noExpand) {
      if (openBraces.empty()) {
        tokens.push_back(markTokenNoExpand(t));
        continue;
      }
      openBraces.pop_back();
    }
    tokens.push_back(t);
  }
  // Which opening braces stay unmatched is known only at the end of the body, so they are marked
  // afterwards, in place.
  for (const std::size_t i : openBraces)
    tokens[i] = markTokenNoExpand(tokens[i]);
  tokens.push_back(makeToken(TokenKind::character, u"}", close));
  parser.expander().countProducedTokens(static_cast<std::int64_t>(tokens.size()), command);
  // The wrapped label goes in front of the remaining input, and the parser then reads exactly this
  // group as one argument.
  parser.expander().pushBackTokens(tokens);
  NodePtr node = parser.parseArgumentInMode(Mode::math, command);
  // The braces added above would show up as a braced group, so that outer level is replaced by a
  // plain row. Braces written in the label itself stay as inner groups.
  if (const auto* row = dynamic_cast<const RowNode*>(node.get()); row && row->braced)
    return makeRow(row->items, row->span);
  return node;
}

// Builds the finished arrow from the queued tokens: sorts the options into labels, direction and
// the rest, applies them, fixes the end cell, then parses the labels. Options must be finished
// before the labels, which inherit from them.
TikzCdArrow parseTikzCdArrow(MathParser& parser, const PendingTikzCdArrow& pending,
                             const std::vector<std::u16string>& environmentArrowOptions,
                             const std::vector<std::u16string>& environmentLabelOptions) {
  std::vector<QuotedLabel> labels;
  std::optional<std::u16string> direction;
  std::vector<std::u16string> ownOptions;
  for (const std::vector<TexToken>& group : optionGroups(pending.options)) {
    if (group.front().isChar(u"\"")) {
      labels.push_back(quotedLabel(group));
      continue;
    }
    std::u16string text = tikzCdOptionText(group);
    // The first direction word among the options is the direction; a later one is handled as an
    // ordinary option.
    if (!direction && isDirectionText(text))
      direction = std::move(text);
    else
      ownOptions.push_back(std::move(text));
  }
  // A direction from the command name or a brace group replaces one from the options, so \rar[d]
  // points right. Other text in the group, as in \ar{dashed}, is an option.
  if (pending.direction) {
    std::u16string text = tikzCdOptionText(*pending.direction);
    if (isDirectionText(text))
      direction = std::move(text);
    else if (!text.empty())
      ownOptions.push_back(std::move(text));
  }
  for (const auto& [options, body] : pending.labels) {
    QuotedLabel label;
    label.body = body;
    // A braced label has no quotes to take positions from, so its first and last token stand in,
    // or the command when the body is empty.
    label.open = body.empty() ? pending.command.span : body.front().span;
    label.close = body.empty() ? pending.command.span : body.back().span;
    label.options = splitTikzCdOptions(tikzCdOptionText(options));
    labels.push_back(std::move(label));
  }

  ArrowState state;
  TikzCdArrow& arrow = state.arrow;
  arrow.fromRow = pending.row;
  arrow.fromColumn = pending.column;
  arrow.options = ownOptions;
  state.forwarded = environmentLabelOptions;
  // Environment options go first so that the arrow's own can override them.
  for (const std::u16string& option : environmentArrowOptions)
    applyArrowOption(state, option, pending);
  for (const std::u16string& option : ownOptions)
    applyArrowOption(state, option, pending);
  if (state.target) {
    arrow.toRow = state.target->first;
    arrow.toColumn = state.target->second;
  } else {
    // Counted from the start cell after "from" was applied: "from=1-1, r" ends at row 0, column 1.
    // With no direction at all the arrow ends in its start cell.
    const auto [rows, columns] = directionSteps(direction.value_or(u""));
    arrow.toRow = saturatedInt(arrow.fromRow + rows);
    arrow.toColumn = saturatedInt(arrow.fromColumn + columns);
  }
  for (const QuotedLabel& quoted : labels) {
    TikzCdLabel label;
    // Set before the options are applied, so an explicit placement still overrides the centre.
    if (state.phantom)
      label.placement = DiagramLabelPlacement::center;
    for (const std::u16string& option : state.forwarded)
      applyLabelOption(label, option);
    for (const std::u16string& option : quoted.options)
      applyLabelOption(label, option);
    label.options = quoted.options;
    label.node = parseTikzCdLabel(parser, pending.command, quoted.body, quoted.open, quoted.close);
    arrow.labels.push_back(std::move(label));
  }
  arrow.span =
      SourceSpan{pending.command.span.start, std::max(pending.end, pending.command.span.end)};
  return arrow;
}

// Called with the begin token; reads the options, the cells up to \end{tikzcd}, and finally the
// queued arrows.
NodePtr parseTikzCd(MathParser& parser, const TexToken& begin) {
  const std::vector<std::u16string> options = splitTikzCdOptions(parser.readRawArgument(true));
  auto node = makeNode<TikzCdNode>(begin.span);
  node->options = options;
  std::vector<std::u16string> arrowOptions;
  std::vector<std::u16string> labelOptions;
  std::optional<std::u16string> ampersand;
  for (const std::u16string& option : options) {
    const auto [key, value] = parseTikzCdOption(option);
    if (!value)
      continue;
    // "sep" sets both separations and later options win: "sep=small, row sep=large" gives rows
    // 2.7em and columns 1.2em.
    if (key == u"row sep" || key == u"sep")
      std::tie(node->rowSeparation, node->rowSeparationBetweenOrigins) =
          parseTikzCdSeparation(*value, rowSizes());
    if (key == u"column sep" || key == u"sep")
      std::tie(node->columnSeparation, node->columnSeparationBetweenOrigins) =
          parseTikzCdSeparation(*value, columnSizes());
    // The replacement is defined as a macro below, so it is accepted only if it begins with a
    // backslash.
    if (key == u"ampersand replacement" && value->starts_with(u'\\'))
      ampersand = *value;
    if (key == u"arrows" || key == u"labels") {
      std::vector<std::u16string>& list = key == u"arrows" ? arrowOptions : labelOptions;
      for (std::u16string& piece : splitTikzCdOptions(*value))
        list.push_back(std::move(piece));
    }
  }

  const ModeScope mode(parser, Mode::math);
  const int sourceEnd = static_cast<int>(parser.source().normalizedText.size());
  // Stays at the end of the source if the input runs out before \end{tikzcd}.
  int end = sourceEnd;
  auto state = std::make_shared<DiagramState>();
  {
    const MacroScope scope(parser.macroStore());
    // The commands may have been copied elsewhere; closing the state disarms them.
    struct Close {
      DiagramState& state;
      ~Close() { state.open = false; }
    } close{*state};
    defineArrowCommands(parser.macroStore(), state);
    if (ampersand) {
      // The replacement command yields a plain & token, so the cell loop needs no second kind of
      // separator.
      parser.macroStore().defineMacro(
          *ampersand, std::make_shared<PrimitiveMacro>([](MacroExpander&, const TexToken& t) {
            return TokenList{makeToken(TokenKind::character, u"&", t.span)};
          }));
    }
    ParseListOptions cellStops;
    cellStops.stopAtCellEnd = true;
    bool reading = true;
    while (reading) {
      std::vector<RowPtr> row;
      TexToken stop;
      while (true) {
        // Must be set before the cell is parsed, because arrow commands inside the cell record it.
        state->column = static_cast<int>(row.size());
        RowPtr cell;
        {
          // A scope for each cell, so a macro defined in one cell is gone in the next.
          const MacroScope cellScope(parser.macroStore());
          std::tie(cell, stop) = parser.parseMathList(cellStops);
        }
        parser.countNode(stop);
        row.push_back(cell);
        if (stop.isChar(u"&") && !stop.noExpand) {
          parser.takeToken();
          continue;
        }
        break;
      }
      node->rows.push_back(std::move(row));
      if (stop.isEof()) {
        parser.expander().setReachedEnd(true);
        parser.reportUnexpectedEnd(u"\\end{tikzcd}", stop.span);
        node->incomplete = true;
        reading = false;
      } else if (stop.text == u"\\end") {
        parser.takeToken();
        const EnvironmentEnd found = readEnvironmentEnd(parser, stop, u"tikzcd");
        end = found.end;
        node->incomplete = found.incomplete;
        reading = false;
      } else {
        parser.takeToken();
        if (stop.text == u"\\\\")
          parseOptionalStarredLength(parser);
        // Rises once per finished row that is not the last, so it equals the index the row being
        // read will have in node->rows.
        ++state->row;
      }
    }
  }
  auto& rows = node->rows;
  const int lastRow = static_cast<int>(rows.size()) - 1;
  // A row separator just before \end leaves a last row with one empty cell, which is dropped. It
  // stays if an arrow command stands in it, since that arrow starts there, or if it is the sole
  // row.
  if (rows.size() >= 2 && isEmptyCellRow(rows.back()) &&
      std::none_of(state->arrows.begin(), state->arrows.end(),
                   [&](const PendingTikzCdArrow& a) { return a.row == lastRow; }))
    rows.pop_back();
  // Runs after the macro scope has closed, so labels see the definitions from outside the
  // environment. The input now stands behind \end{tikzcd}, which is why parseTikzCdLabel must keep
  // a label from reading on.
  for (const PendingTikzCdArrow& pending : state->arrows)
    node->arrows.push_back(parseTikzCdArrow(parser, pending, arrowOptions, labelOptions));
  node->span = spanFromTokenTo(begin, end);
  return node;
}

}  // namespace karvex
