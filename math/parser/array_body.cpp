/*
 * Parses the body of an array-like environment into an ArrayNode and supplies the pieces its cells
 * use: column templates, \multicolumn, text groups and CD arrows. parseArrayBody reads the
 * environment's arguments, then loops over rows and cells, leaving each stop token unread until it
 * has decided what that token ends. A column's before- and after-content is pushed into the raw
 * token stream around the cell, marked by empty spans. Tags, labels and numbering flags pass
 * through pending fields on the parser and are collected at each row end. Blank-row removal,
 * last-row numbering and column-count checks follow once all rows are known.
 */
#include "math/parser/array_body.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "math/front/tex_document_primitives.h"
#include "math/parser/column_specs.h"
#include "math/parser/handler_support.h"
#include "math/parser/length_text.h"
#include "math/parser/math_parser.h"

namespace karvex {

using handler_support::isEmptyRow;
using handler_support::makeNode;
using handler_support::rowOf;
using handler_support::trimmed;

namespace {

// Node copies (nodes are not copyable; these copy the fields that matter here).
std::shared_ptr<MultiColumnNode> copyOf(const MultiColumnNode& node) {
  // The body pointer is shared with the original, so callers change a copy by assigning a new
  // body, not by editing the shared one.
  auto copy = makeNode<MultiColumnNode>(node.span);
  copy->count = node.count;
  copy->columns = node.columns;
  copy->body = node.body;
  return copy;
}

std::shared_ptr<TextNode> copyOf(const TextNode& node) {
  auto copy = makeNode<TextNode>(node.span);
  copy->text = node.text;
  return copy;
}

std::shared_ptr<FontNode> copyOf(const FontNode& node) {
  auto copy = makeNode<FontNode>(node.span);
  copy->font = node.font;
  copy->body = node.body;
  return copy;
}

std::shared_ptr<ColorNode> copyOf(const ColorNode& node) {
  auto copy = makeNode<ColorNode>(node.span);
  copy->color = node.color;
  copy->body = node.body;
  return copy;
}

// The tokens of a column's before- or after-content, with empty spans at the offset.
TokenList templateTokens(std::u16string_view text, int at) {
  // At offset 7 every token gets the span 7..7. Start equal to end is the mark isTemplateCellEnd
  // looks for, so it must survive until the cell has been read.
  TokenList tokens;
  for (const TexToken& t : tokenizeText(text))
    tokens.push_back(tokenWithSpan(t, SourceSpan{at, at}));
  return tokens;
}

// A cell end that came out of a column's before- or after-content (it has their empty span).
// It ends nothing: a row end there would start a row whose first cell inserts it again.
bool isTemplateCellEnd(const TexToken& stop, bool cd) {
  // A token read from the source, such as & at 5..6, has a nonempty span and fails here, so it
  // does end its cell.
  if (stop.isEof() || stop.span.start != stop.span.end || stop.noExpand)
    return false;
  if (stop.kind == TokenKind::character)
    return stop.text == u"&" || (cd && stop.text == u"@");
  return stop.isControlSequence() &&
         (stop.text == u"\\\\" || stop.text == u"\\cr" || stop.text == u"\\tabularnewline");
}

// How the cells of one column are read.
struct CellReading {
  // Read the cell in text mode and wrap it in a text group.
  bool text = false;
  // The column has $ as both before- and after-content. The pair then means a math cell and is not
  // inserted as tokens, so before and after stay unset.
  bool dollarWrapped = false;
  std::optional<std::u16string> before;
  std::optional<std::u16string> after;
};

// A command that is not set counts as no fill, so plain spaces can be trimmed.
bool isFillCommand(const std::optional<std::u16string>& command) {
  static constexpr std::u16string_view kFills[] = {
      u"\\hfill",         u"\\hfil",    u"\\hfilll",    u"\\hss",           u"\\rightarrowfill",
      u"\\leftarrowfill", u"\\dotfill", u"\\hrulefill", u"\\downbracefill", u"\\upbracefill"};
  return command && std::find(std::begin(kFills), std::end(kFills), *command) != std::end(kFills);
}

bool isSpaceNode(const NodePtr& node) {
  return dynamic_cast<const SpaceNode*>(node.get()) != nullptr;
}

// A cell that shows nothing: an empty row, or a row of one text group holding only non-fill
// spaces and empty texts.
bool isEmptyCell(const NodePtr& cell) {
  const auto* row = dynamic_cast<const RowNode*>(cell.get());
  if (!row)
    return false;
  if (row->items.empty())
    return true;
  // textCell always wraps its content, so an empty text-mode cell arrives here as one group with
  // an empty body rather than as an empty row.
  if (row->items.size() != 1)
    return false;
  const auto* group = dynamic_cast<const TextGroupNode*>(row->items[0].get());
  if (!group || !group->body)
    return false;
  for (const NodePtr& item : group->body->items) {
    if (const auto* space = dynamic_cast<const SpaceNode*>(item.get())) {
      if (isFillCommand(space->command))
        return false;
    } else if (const auto* text = dynamic_cast<const TextNode*>(item.get())) {
      if (!text->text.empty())
        return false;
    } else {
      return false;
    }
  }
  return true;
}

// A row that holds only spaces and empty rows.
bool isBlankCell(const NodePtr& cell) {
  const auto* row = dynamic_cast<const RowNode*>(cell.get());
  if (!row)
    return false;
  return std::all_of(row->items.begin(), row->items.end(),
                     [](const NodePtr& item) { return isSpaceNode(item) || isEmptyRow(item); });
}

// Finds a multi-column node that is the cell itself or the sole item of its row. *wrapped tells
// which, so that a replacement can be put back in the same form; it is not written when null is
// returned.
const MultiColumnNode* multiColumnOf(const NodePtr& cell, bool* wrapped) {
  if (const auto* node = dynamic_cast<const MultiColumnNode*>(cell.get())) {
    *wrapped = false;
    return node;
  }
  if (const auto* row = dynamic_cast<const RowNode*>(cell.get())) {
    if (row->items.size() == 1) {
      if (const auto* node = dynamic_cast<const MultiColumnNode*>(row->items[0].get())) {
        *wrapped = true;
        return node;
      }
    }
  }
  return nullptr;
}

bool isHdotsforBody(const NodePtr& body) {
  const auto* space = dynamic_cast<const SpaceNode*>(body.get());
  return space && space->command == std::u16string(u"\\hdotsfor");
}

void checkMultiColumns(MathParser& parser, std::vector<ArrayRow>& rows,
                       const std::vector<ColumnSpecBase>& columns) {
  // Entries of columns that are not a ColumnSpec take up no cell and are left out of the count.
  int columnCount = 0;
  for (const ColumnSpecBase& entry : columns)
    columnCount += std::holds_alternative<ColumnSpec>(entry) ? 1 : 0;
  if (columnCount == 0)
    columnCount = 10;
  // A row with more cells than declared columns widens the limit for the whole array.
  for (const ArrayRow& row : rows)
    columnCount = std::max(columnCount, static_cast<int>(row.cells.size()));
  for (ArrayRow& row : rows) {
    int used = 0;
    for (NodePtr& cell : row.cells) {
      bool wrapped = false;
      const MultiColumnNode* multi = multiColumnOf(cell, &wrapped);
      if (!multi) {
        ++used;
        continue;
      }
      // With 3 columns and one cell before it, \multicolumn{4} has 3 - 1 = 2 left and is cut to 2.
      // Once a row is full, left stays at 1, so a count never drops to zero.
      const int left = std::max(1, columnCount - used);
      const int count = multi->count;
      if (count > left) {
        const std::u16string command =
            isHdotsforBody(multi->body) ? u"\\hdotsfor" : u"\\multicolumn";
        parser.reportError(u"multicolumnTooWide",
                           command + u" spans " + MathParser::limitText(count) +
                               u" columns; the array has " + MathParser::limitText(left) + u" left",
                           multi->span);
        // The parsed node is const and may be shared, so the shortened count goes into a copy.
        auto cut = copyOf(*multi);
        cut->count = left;
        if (wrapped) {
          const auto* row = static_cast<const RowNode*>(cell.get());
          cell = makeRow({cut}, row->span, row->braced, row->incomplete);
        } else {
          cell = cut;
        }
      }
      // Adds the count after cutting, so later cells in the row are measured against the corrected
      // width.
      used += std::min(count, left);
    }
  }
}

struct RowTagState {
  TagPtr tag;
  std::optional<std::u16string> label;
  bool noNumber = false;
};

// Moves the pending fields out and clears them, so nothing carries over into the next row. The
// explicit reset matters for the label: a moved-from std::optional still holds a value.
RowTagState takeRowTagState(MathParser& parser) {
  RowTagState state{std::move(parser.pendingTag), std::move(parser.pendingLabel), parser.noNumber};
  parser.pendingTag.reset();
  parser.pendingLabel.reset();
  parser.noNumber = false;
  return state;
}

// Saves and clears the row tag state; puts it back at the end, also when an abort passes.
class RestoreRowTagState {
 public:
  explicit RestoreRowTagState(MathParser& parser)
      : parser_(parser), saved_(takeRowTagState(parser)) {}
  RestoreRowTagState(const RestoreRowTagState&) = delete;
  RestoreRowTagState& operator=(const RestoreRowTagState&) = delete;
  ~RestoreRowTagState() {
    parser_.pendingTag = std::move(saved_.tag);
    parser_.pendingLabel = std::move(saved_.label);
    parser_.noNumber = saved_.noNumber;
  }

 private:
  MathParser& parser_;
  RowTagState saved_;
};

// The entry's arguments, in their fixed order; may replace the columns and the position.
void readEnvironmentArguments(MathParser& parser, const TexToken& begin, const std::u16string& name,
                              const EnvironmentSpec& spec,
                              std::optional<std::vector<ColumnSpecBase>>& columns,
                              std::optional<std::u16string>& position) {
  // The order of these steps is the order of the arguments in the source. Each one consumes
  // tokens, so moving a step would make it read another argument's text.
  if (spec.positionOption)
    position = parseVerticalPosition(parser);
  if (spec.ignoredOption)
    parser.readRawArgument(true);
  if (name == u"multlined") {
    const std::u16string width = trimmed(parser.readRawArgument(true));
    // A usable width replaces the columns with a single centred column of that width; otherwise
    // the columns stay as they were.
    if (std::optional<MathLength> length = parseWidthText(parser, width, begin))
      columns = std::vector<ColumnSpecBase>{ColumnSpec{u"c", length, std::nullopt, std::nullopt}};
  }
  std::optional<MathLength> tableWidth;
  if (spec.widthArgument) {
    const std::u16string text = trimmed(parser.readRawArgument());
    tableWidth = parseWidthText(parser, text, begin);
    // When the input ended inside the argument, no complaint about the width is added.
    if (!tableWidth && !parser.argumentHitEnd) {
      parser.reportError(u"invalidArgument", u"Invalid table width '" + text + u"'", begin.span);
    }
  }
  if (spec.argument == EnvArgument::columnSpec) {
    // The table width has to be known by now, because it is passed on to resolve the X columns.
    columns = resolveXColumns(parseColumnSpec(parser), tableWidth);
  } else if (spec.argument == EnvArgument::count) {
    // The count is only checked for being a whole number. It is not stored and does not limit the
    // columns.
    const std::u16string text = trimmed(parser.readRawArgument());
    if (!parseWholeInteger(text) && !parser.argumentHitEnd) {
      parser.reportError(u"invalidArgument", u"Expected a column count, got \"" + text + u"\"",
                         begin.span);
    }
  }
  if (spec.alignmentOption && !parser.aborted()) {
    parser.expander().skipRawSpaces();
    // Only peeks, so a cell that starts right after the environment name is left untouched when
    // there is no bracket.
    if (parser.expander().peekRawToken().isChar(u"[")) {
      const std::u16string align = trimmed(parser.readRawArgument(true));
      if (align == u"l" || align == u"c" || align == u"r") {
        columns = std::vector<ColumnSpecBase>{
            ColumnSpec{align, std::nullopt, std::nullopt, std::nullopt}};
      } else if (!align.empty()) {
        parser.reportError(u"invalidAlign", u"Matrix alignment must be l, c or r", begin.span);
      }
    }
  }
}

// One reading per ColumnSpec. Other entries are skipped, so readings[n] belongs to the cell at
// index n and can be looked up by position.
std::vector<CellReading> cellReadings(const std::vector<ColumnSpecBase>& columns,
                                      const EnvironmentSpec& spec, ArrayKind kind) {
  std::vector<CellReading> readings;
  for (const ColumnSpecBase& entry : columns) {
    const auto* column = std::get_if<ColumnSpec>(&entry);
    if (!column)
      continue;
    CellReading r;
    r.dollarWrapped =
        column->before == std::u16string(u"$") && column->after == std::u16string(u"$");
    // Taken before the push, so it is the zero-based column number that spec.textColumns uses.
    const int index = static_cast<int>(readings.size());
    // The first matching rule wins: a $ pair forces math even in an environment whose cells are
    // text, and a column width selects text only for ArrayKind::array.
    if (r.dollarWrapped) {
      r.text = false;
    } else if (spec.textCells) {
      r.text = true;
    } else if (column->width && kind == ArrayKind::array) {
      r.text = true;
    } else {
      r.text = spec.textColumns.count(index) != 0;
    }
    if (!r.dollarWrapped) {
      r.before = column->before;
      r.after = column->after;
    }
    readings.push_back(std::move(r));
  }
  return readings;
}

// The cell of a text-mode column: one text group (or the multi-row or multi-column node).
NodePtr textCell(const RowPtr& content, bool trim) {
  const RowPtr row = trim ? trimRowSpaces(content) : content;
  // Multi-row and multi-column nodes must remain the sole item of the cell's row, since
  // multiColumnOf finds them there. For a multi-column node the text group therefore goes inside,
  // around its body.
  if (row->items.size() == 1) {
    if (dynamic_cast<const MultiRowNode*>(row->items[0].get()))
      return makeRow({row->items[0]}, row->span);
    if (const auto* multi = dynamic_cast<const MultiColumnNode*>(row->items[0].get())) {
      auto copy = copyOf(*multi);
      const RowPtr body = trimRowSpaces(rowOf(multi->body));
      auto group = makeNode<TextGroupNode>(body->span);
      group->body = body;
      copy->body = group;
      return makeRow({copy}, row->span);
    }
  }
  auto group = makeNode<TextGroupNode>(row->span);
  group->body = row;
  return makeRow({group}, row->span);
}

}  // namespace

// Returns a new row and leaves the given one alone. Whole space nodes go first, then blanks at the
// outer edges of the first and last text, then texts that became empty.
RowPtr trimRowSpaces(const RowPtr& row) {
  std::vector<NodePtr> items = row->items;
  while (!items.empty() && isSpaceNode(items.front()))
    items.erase(items.begin());
  while (!items.empty()) {
    const auto* space = dynamic_cast<const SpaceNode*>(items.back().get());
    // A trailing fill such as \hfill is kept, because it pushes the content aside instead of
    // merely following it.
    if (!space || isFillCommand(space->command))
      break;
    items.pop_back();
  }
  // Replaces the node by a trimmed copy and narrows its span to match. The text "  ab " at 10..15
  // becomes "ab" at 12..14 after both passes. The min and max keep start from passing end when the
  // text is longer than its span.
  const auto trimText = [](NodePtr& node, bool front) {
    const auto* text = dynamic_cast<const TextNode*>(node.get());
    if (!text)
      return;
    auto copy = copyOf(*text);
    std::u16string& s = copy->text;
    if (front) {
      std::size_t n = 0;
      while (n < s.size() && handler_support::isBlank(s[n]))
        ++n;
      s.erase(0, n);
      copy->span.start = std::min(copy->span.start + static_cast<int>(n), copy->span.end);
    } else {
      std::size_t n = 0;
      while (n < s.size() && handler_support::isBlank(s[s.size() - 1 - n]))
        ++n;
      s.erase(s.size() - n);
      copy->span.end = std::max(copy->span.end - static_cast<int>(n), copy->span.start);
    }
    node = copy;
  };
  if (!items.empty())
    trimText(items.front(), true);
  if (!items.empty())
    trimText(items.back(), false);
  items.erase(std::remove_if(items.begin(), items.end(),
                             [](const NodePtr& node) {
                               const auto* text = dynamic_cast<const TextNode*>(node.get());
                               return text && text->text.empty();
                             }),
              items.end());
  // A sole font or color node hides its spaces one level down, so its body is trimmed by the same
  // function. With several items, inner spaces separate content and must stay.
  if (items.size() == 1) {
    if (const auto* font = dynamic_cast<const FontNode*>(items[0].get())) {
      if (auto body = std::dynamic_pointer_cast<const RowNode>(font->body)) {
        auto copy = copyOf(*font);
        copy->body = trimRowSpaces(body);
        items[0] = copy;
      }
    } else if (const auto* color = dynamic_cast<const ColorNode*>(items[0].get())) {
      if (color->body) {
        auto copy = copyOf(*color);
        copy->body = trimRowSpaces(color->body);
        items[0] = copy;
      }
    }
  }
  return makeRow(std::move(items), row->span, row->braced);
}

// Puts a column's after-content at the end of the current cell. It takes raw tokens up to the cell
// end and pushes them back with the template added. For the cell "a " before & with after-content
// x, the stream becomes a x &. Nothing is expanded while scanning, so only cell ends written out
// literally are seen.
void insertCellSuffix(MathParser& parser, const std::u16string& text) {
  if (parser.aborted())
    return;
  MacroExpander& expander = parser.expander();
  TokenList read;
  int braces = 0;
  int environments = 0;
  while (true) {
    const TexToken& t = expander.peekRawToken();
    // No cell end was found, so the tokens go back as they were, without the after-content.
    if (t.isEof()) {
      expander.pushBackTokens(read);
      return;
    }
    const bool character = t.kind == TokenKind::character;
    if (character && t.text == u"}" && braces == 0)
      break;
    // True for a cell end that belongs to the source. One that came from before-content is read as
    // part of the cell.
    const bool cellEnd = !isTemplateCellEnd(t, false);
    if (character && t.text == u"&" && braces == 0 && environments == 0 && cellEnd)
      break;
    // Cell ends inside braces or a nested environment belong to the inner content: in {a&b}&c only
    // the second & stops the scan. The two counters track that depth.
    if (t.isControlSequence() && braces == 0) {
      if (t.text == u"\\end" && environments == 0)
        break;
      if (environments == 0 && cellEnd &&
          (t.text == u"\\\\" || t.text == u"\\cr" || t.text == u"\\tabularnewline"))
        break;
      if (t.text == u"\\begin")
        ++environments;
      if (t.text == u"\\end")
        --environments;
    }
    if (character && t.text == u"{")
      ++braces;
    if (character && t.text == u"}")
      --braces;
    read.push_back(expander.takeRawToken());
  }
  // Spaces before the cell end are dropped so that they do not come between the content and the
  // template.
  while (!read.empty() && read.back().kind == TokenKind::space)
    read.pop_back();
  const TexToken& end = expander.peekRawToken();
  if (read.empty() && end.isControlSequence() && end.text == u"\\end")
    return;
  TokenList suffix = read;
  const TokenList content = templateTokens(text, end.span.start);
  suffix.insert(suffix.end(), content.begin(), content.end());
  // What was read goes back too: a template that keeps ending rows early makes this grow.
  expander.countProducedTokens(static_cast<std::int64_t>(suffix.size()), end);
  expander.pushBackTokens(suffix);
}

// In text mode the argument is returned as it is. In math mode it is wrapped in a text group that
// records the command, so the text keeps its own mode within the formula.
NodePtr parseTextGroupArgument(MathParser& parser, const TexToken& token,
                               const std::u16string& command) {
  NodePtr node = parser.parseTextArgument(token);
  if (parser.mode() == Mode::text)
    return node;
  auto group = makeNode<TextGroupNode>(node->span);
  group->body = rowOf(node);
  group->command = command;
  return group;
}

NodePtr parseMultiColumn(MathParser& parser, const TexToken& token) {
  const std::u16string countText = trimmed(parser.readRawArgument());
  // Saved at once, because the reads below may change argumentHitEnd.
  const bool cutOff = parser.argumentHitEnd;
  std::optional<std::int64_t> count = parseWholeInteger(countText);
  if (!count || *count < 1) {
    if (!cutOff) {
      parser.reportError(u"invalidMulticolumn", u"\\multicolumn needs a column count", token.span);
    }
    // A missing or invalid count falls back to one column, so the column spec and body are still
    // read and the node is usable.
    count = 1;
  }
  std::vector<ColumnSpecBase> columns = parseColumnSpec(parser);
  NodePtr body = parser.parseArgument(token);
  auto node = makeNode<MultiColumnNode>(handler_support::spanFromTokenToNode(token, body));
  // The count is parsed as 64 bits and clamped before narrowing, so a huge number cannot wrap to a
  // negative one. checkMultiColumns later cuts it to the columns that are left.
  node->count = static_cast<int>(std::min<std::int64_t>(*count, std::numeric_limits<int>::max()));
  node->columns = std::move(columns);
  node->body = body;
  return node;
}

namespace {

// One label up to the next arrow letter (taken); the end of what was read goes to `end`.
NodePtr parseCdLabel(MathParser& parser, const std::u16string& letter, int& end) {
  ParseListOptions options;
  options.stopCharacter = letter;
  auto [row, stop] = parser.parseMathList(options);
  if (stop.isEof()) {
    parser.reportUnexpectedEnd(u"'" + letter + u"'", stop.span);
    end = std::max(end, row->span.end);
  } else {
    // Takes the closing letter too, so that the next label starts right after it.
    end = std::max(end, parser.takeToken().span.end);
  }
  if (row->items.empty())
    return nullptr;
  return row;
}

}  // namespace

// Reads what follows an @ that is already taken. The four letter arrows have two labels, each
// closed by the same letter: @>a>b> gives right with labelA a and labelB b. The forms =, | and .
// have none. An unknown letter is reported and leaves the direction at none, so the cell still
// exists.
NodePtr parseCdArrow(MathParser& parser, const TexToken& at) {
  auto arrow = makeNode<CdArrowNode>(at.span);
  arrow->direction = u"none";
  const TexToken letter = parser.aborted() ? parser.endToken() : parser.expander().takeRawToken();
  if (letter.isEof()) {
    parser.reportUnexpectedEnd(u"a CD arrow", letter.span);
    return arrow;
  }
  arrow->span = SourceSpan{at.span.start, std::max(at.span.end, letter.span.end)};
  // A control sequence becomes an empty string, which matches no arrow letter and so ends in the
  // error branch.
  const std::u16string& x = letter.kind == TokenKind::character ? letter.text : std::u16string();
  if (x == u"=") {
    arrow->direction = u"equals";
  } else if (x == u"|") {
    arrow->direction = u"vequals";
  } else if (x == u".") {
    arrow->direction = u"none";
  } else if (x == u">" || x == u"<" || x == u"A" || x == u"V") {
    arrow->direction = x == u">" ? u"right" : x == u"<" ? u"left" : x == u"A" ? u"up" : u"down";
    // span.end is passed by reference and grows with each label. The labels must be read in this
    // order, since they follow each other in the source.
    arrow->labelA = parseCdLabel(parser, x, arrow->span.end);
    arrow->labelB = parseCdLabel(parser, x, arrow->span.end);
  } else {
    parser.reportError(u"invalidCdArrow", u"Invalid CD arrow '@" + letter.text + u"'", arrow->span);
  }
  return arrow;
}

// Called with the environment's opening already read. It consumes the body up to and including its
// end, and returns a node even when the input runs out or the end name does not match.
std::shared_ptr<ArrayNode> parseArrayBody(MathParser& parser, const TexToken& begin,
                                          const std::u16string& name, ArrayKind kind,
                                          const ArrayBodyOptions& options) {
  // Stands in for a missing spec, so the code below can read the default fields without null
  // checks.
  static const EnvironmentSpec kNoEntry;
  const EnvironmentSpec& spec = options.spec ? *options.spec : kNoEntry;
  std::optional<std::vector<ColumnSpecBase>> columns =
      options.columns ? options.columns : spec.columns;
  std::optional<std::u16string> position = options.verticalPosition;
  readEnvironmentArguments(parser, begin, name, spec, columns, position);

  // A nested array must not take the tag or label waiting for the outer row. They are set aside
  // for this body and put back on every way out.
  const RestoreRowTagState restoreTags(parser);

  const std::vector<ColumnSpecBase> columnList = columns.value_or(std::vector<ColumnSpecBase>{});
  const std::vector<CellReading> readings = cellReadings(columnList, spec, kind);
  const bool trimTextCells = spec.textCells || !spec.textColumns.empty();
  ParseListOptions cellOptions;
  cellOptions.stopAtCellEnd = true;
  cellOptions.stopAtBrace = options.bracedBody;
  if (kind == ArrayKind::cd)
    cellOptions.stopCharacter = u"@";

  auto array = makeNode<ArrayNode>(begin.span);
  const int sourceEnd = static_cast<int>(parser.source().normalizedText.size());
  int end = begin.span.end;
  bool bodyEnded = false;
  while (!bodyEnded) {
    ArrayRow row;
    row.rulesAbove = parseRowRules(parser);
    if (kind == ArrayKind::aligned && !parser.aborted()) {
      parser.skipSpaceTokens();
      const TexToken next = parser.peekToken();
      if (next.isControlSequence() &&
          (next.text == u"\\intertext" || next.text == u"\\shortintertext")) {
        parser.takeToken();
        NodePtr group = parseTextGroupArgument(parser, next, next.text);
        row.cells.push_back(makeRow({group}, group->span));
        array->rows.push_back(std::move(row));
        // \intertext forms a row by itself and needs no row end after it, so the loop starts again
        // with the rules of the next row.
        continue;
      }
    }
    TexToken stop;
    while (true) {
      const std::size_t index = row.cells.size();
      const CellReading* reading = index < readings.size() ? &readings[index] : nullptr;
      // A cell beyond the last declared column has no reading. It is read as text only when the
      // environment has text cells and no columns are declared at all.
      const bool textMode = reading ? reading->text : spec.textCells && readings.empty();
      RowPtr content;
      {
        // The macro scope and the saved mode both end with this block, before the separator is
        // taken, so one cell's mode change does not reach the next cell.
        const MacroScope scope(parser.macroStore());
        const Mode savedMode = parser.mode();
        struct RestoreMode {
          MathParser& parser;
          Mode mode;
          ~RestoreMode() { parser.setMode(mode); }
        } restoreMode{parser, savedMode};
        if (textMode)
          parser.setMode(Mode::text);
        if (reading && reading->before && !parser.aborted()) {
          const TexToken& next = parser.expander().peekRawToken();
          // Pushed before insertCellSuffix runs. That scan then reads through the before-content
          // as part of the cell and returns everything in order: before, content, after.
          const TokenList tokens = templateTokens(*reading->before, next.span.start);
          parser.expander().countProducedTokens(static_cast<std::int64_t>(tokens.size()), next);
          parser.expander().pushBackTokens(tokens);
        }
        if (reading && reading->after && !trimmed(*reading->after).empty())
          insertCellSuffix(parser, *reading->after);
        auto [list, listStop] = parser.parseMathList(cellOptions);
        content = list;
        stop = listStop;
        // A cell end from the template stopped the list but ends nothing. It is skipped and the
        // next piece is joined to the cell, until a stop from the source comes.
        while (!parser.aborted() && isTemplateCellEnd(stop, kind == ArrayKind::cd)) {
          parser.takeToken();
          auto [more, moreStop] = parser.parseMathList(cellOptions);
          std::vector<NodePtr> items = content->items;
          items.insert(items.end(), more->items.begin(), more->items.end());
          content = makeRow(std::move(items), SourceSpan{content->span.start, more->span.end});
          stop = moreStop;
        }
      }
      NodePtr cell = content;
      if (textMode)
        cell = textCell(content, trimTextCells);
      parser.countNode(stop);
      row.cells.push_back(cell);
      // A character marked noExpand is never a separator, so neither & nor @ with that mark opens
      // a new cell.
      const bool literal = stop.kind == TokenKind::character && !stop.noExpand;
      if (literal && stop.text == u"&") {
        parser.takeToken();
        continue;
      }
      if (literal && stop.text == u"@" && kind == ArrayKind::cd) {
        const TexToken at = parser.takeToken();
        // In CD arrays the arrow is a cell of its own, between the cells on either side of it.
        row.cells.push_back(parseCdArrow(parser, at));
        continue;
      }
      break;
    }
    // The row end.
    if (stop.isControlSequence() && stop.text == u"\\end") {
      parser.takeToken();
      const std::u16string endName = trimmed(parser.readRawArgument());
      if (parser.argumentHitEnd) {
        array->incomplete = true;
        end = sourceEnd;
      } else {
        // A wrong name is reported but still closes the body, so the mismatch does not swallow the
        // text that follows.
        if (endName != name) {
          parser.reportError(u"mismatchedEnvironment",
                             u"\\begin{" + name + u"} ended by \\end{" + endName + u"}", stop.span);
        }
        end = parser.aborted() ? sourceEnd : parser.expander().peekRawToken().span.start;
      }
      bodyEnded = true;
    } else if (stop.isChar(u"}") && !stop.noExpand && options.bracedBody) {
      end = parser.takeToken().span.end;
      bodyEnded = true;
    } else if (stop.isControlSequence() && stop.text == u"\\\\") {
      parser.takeToken();
      row.gap = parseOptionalStarredLength(parser);
    } else if (stop.isControlSequence() &&
               (stop.text == u"\\cr" || stop.text == u"\\tabularnewline")) {
      parser.takeToken();
    } else {
      // The end of input.
      if (!options.silentEnd) {
        parser.reportUnexpectedEnd(options.bracedBody ? u"}" : u"\\end{" + name + u"}", stop.span);
        array->incomplete = true;
      }
      // Reached when the input ends. With silentEnd set this is a normal finish, and the array is
      // not marked incomplete.
      end = sourceEnd;
      bodyEnded = true;
    }
    // Collected after the whole row, so a \tag or \label in any of its cells applies to the row.
    RowTagState state = takeRowTagState(parser);
    row.tag = std::move(state.tag);
    row.label = std::move(state.label);
    row.numbered = spec.numbered && !row.tag && !state.noNumber;
    // A last empty row after a final row end takes no number (it is dropped below).
    const bool trailingCandidate =
        bodyEnded && !array->rows.empty() && row.cells.size() == 1 && isEmptyCell(row.cells[0]);
    // With numbering set by the user the tag is made right away and replaces the numbered flag.
    // The empty last row must be excluded here: a tag would also keep it from being dropped below.
    if (row.numbered && !trailingCandidate && parser.equationNumberingIsUserSet()) {
      row.tag = parser.makeEquationTag(stop.span.start);
      row.numbered = false;
    }
    array->rows.push_back(std::move(row));
  }

  std::vector<ArrayRow>& rows = array->rows;
  if (rows.size() >= 2 && rows.back().cells.size() == 1 && !rows.back().tag &&
      isEmptyCell(rows.back().cells[0])) {
    array->trailingRules = std::move(rows.back().rulesAbove);
    rows.pop_back();
  }
  if (spec.dropBlankRows) {
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const ArrayRow& r) {
                                return !r.tag && r.rulesAbove.empty() &&
                                       std::all_of(r.cells.begin(), r.cells.end(), isBlankCell);
                              }),
               rows.end());
  }
  // Runs after the removals above, so the number goes to the last row that remains.
  if (spec.numberLastRow && !rows.empty())
    rows.back().numbered = !rows.back().tag;
  // Comes last because the widest row sets the column limit, and rows already dropped should not
  // count.
  checkMultiColumns(parser, rows, columnList);

  array->environment = spec.nodeName ? *spec.nodeName : name;
  array->kind = kind;
  array->columns = columnList;
  array->leftDelimiter = spec.leftDelimiter;
  array->rightDelimiter = spec.rightDelimiter;
  array->style = options.style;
  array->stretch = arrayStretch(parser, begin);
  array->verticalPosition = position;
  array->columnSeparation =
      registerLength(parser, spec.textCells ? u"\\tabcolsep" : u"\\arraycolsep");
  array->jot = registerLength(parser, u"\\jot");
  // The max keeps the span from ending before the opening token does.
  array->span = SourceSpan{begin.span.start, std::max(end, begin.span.end)};
  return array;
}

}  // namespace karvex
