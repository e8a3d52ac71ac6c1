/*
 * Reads a list environment into an array whose rows hold a label cell and a body cell.
 * parseListEnvironment switches to text mode and calls parseMathList once per item, stopping at
 * the next \item or \end; itemSegments then cuts the body so that a nested list gets a row of its
 * own. The parser's listDepth is raised during the body, and a nested list reads it there to
 * choose its label style.
 */
#include "math/parser/list_environments.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "math/parser/array_body.h"
#include "math/parser/environment_commands.h"
#include "math/parser/handler_support.h"
#include "math/parser/math_parser.h"

namespace karvex {

using handler_support::makeNode;
using handler_support::ScopedValue;
using handler_support::trimmed;

namespace {

// Decided by the environment name stored in the array node: an array whose environment has no list
// kind stays in the running text.
bool isNestedList(const NodePtr& node) {
  const auto* array = dynamic_cast<const ArrayNode*>(node.get());
  if (!array)
    return false;
  const EnvironmentSpec* spec = lookupEnvironment(array->environment);
  return spec && spec->listKind;
}

// The item's body cut at nested lists: each list is a segment of its own.
std::vector<RowPtr> itemSegments(const RowPtr& body) {
  std::vector<RowPtr> kept;
  std::vector<NodePtr> running;
  const auto close = [&] {
    if (running.empty())
      return;
    const SourceSpan span{running.front()->span.start,
                          std::max(running.front()->span.end, running.back()->span.end)};
    RowPtr segment = trimRowSpaces(makeRow(std::move(running), span));
    // The vector was moved from just above; clearing it gives it a defined empty state for the
    // next segment.
    running.clear();
    // A segment of nothing but spaces is dropped unless it is the first. For a body of spaces, a
    // list and spaces, the first empty segment is kept, removed again when the list arrives, and
    // the last one is dropped, which leaves the list alone.
    if (!segment->items.empty() || kept.empty())
      kept.push_back(std::move(segment));
  };
  for (const NodePtr& node : body->items) {
    if (!isNestedList(node)) {
      running.push_back(node);
      continue;
    }
    close();
    // A list that opens the item shares the label's row.
    if (kept.size() == 1 && kept.front()->items.empty())
      kept.clear();
    kept.push_back(makeRow({node}, node->span));
  }
  close();
  // A body without nodes never fills a segment. The empty row added here still gives the item a
  // row to carry its label.
  if (kept.empty()) {
    const SourceSpan at{body->span.start, body->span.start};
    kept.push_back(makeRow({}, at));
  }
  return kept;
}

RowPtr textGroupCell(const RowPtr& row) {
  auto group = makeNode<TextGroupNode>(row->span);
  group->body = row;
  return makeRow({group}, row->span);
}

RowPtr labelCell(const RowPtr& label, ListKind kind) {
  if (kind != ListKind::description)
    return textGroupCell(label);
  auto group = makeNode<TextGroupNode>(label->span);
  group->body = label;
  auto bold = makeNode<FontNode>(label->span);
  bold->font = u"textbf";
  bold->body = group;
  return makeRow({bold}, label->span);
}

}  // namespace

// Takes the largest value that still fits, so the pairs must stay in descending order with the
// subtractive ones in between: 14 gives "x", then "iv". Zero and negative numbers give an empty
// text.
std::u16string formatRomanLower(std::int64_t n) {
  static constexpr std::pair<std::int64_t, std::u16string_view> kPairs[] = {
      {1000, u"m"}, {900, u"cm"}, {500, u"d"}, {400, u"cd"}, {100, u"c"}, {90, u"xc"}, {50, u"l"},
      {40, u"xl"},  {10, u"x"},   {9, u"ix"},  {5, u"v"},    {4, u"iv"},  {1, u"i"}};
  std::u16string text;
  for (const auto& [value, letters] : kPairs) {
    for (; n >= value; n -= value)
      text += letters;
  }
  return text;
}

// There is no digit for zero, hence the n - 1 in both steps. For 28, 27 % 26 gives "b" and 27 / 26
// leaves 1, which gives "a"; reversed, that is "ab".
std::u16string formatAlphaLower(std::int64_t n) {
  std::u16string text;
  while (n > 0) {
    text.push_back(static_cast<char16_t>(u'a' + (n - 1) % 26));
    n = (n - 1) / 26;
  }
  std::reverse(text.begin(), text.end());
  return text;
}

std::u16string listItemLabel(ListKind kind, std::int64_t n, int depth) {
  // The four styles repeat: depth 4 is labelled like depth 0.
  const int level = depth & 3;
  switch (kind) {
    case ListKind::bullet: {
      static constexpr std::u16string_view kBullets[] = {u"\u2022", u"\u2013", u"\u2217",
                                                         u"\u00B7"};
      return std::u16string(kBullets[level]);
    }
    case ListKind::number:
      switch (level) {
        case 0:
          return MathParser::limitText(n) + u".";
        case 1:
          return u"(" + formatAlphaLower(n) + u")";
        case 2:
          return formatRomanLower(n) + u".";
        default: {
          std::u16string upper = formatAlphaLower(n);
          for (char16_t& c : upper)
            c = static_cast<char16_t>(c - u'a' + u'A');
          return upper + u".";
        }
      }
    case ListKind::description:
      return {};
  }
  return {};
}

std::shared_ptr<ArrayNode> parseListEnvironment(MathParser& parser, const TexToken& begin,
                                                const std::u16string& name,
                                                const EnvironmentSpec& spec) {
  const ListKind kind = spec.listKind.value_or(ListKind::bullet);
  const ModeScope mode(parser, Mode::text);
  // Taken before the raise, so this list labels with its own depth while a list inside it sees one
  // more.
  const int depth = parser.listDepth;
  const ScopedValue<int> deeper(parser.listDepth, depth + 1);
  const int sourceEnd = static_cast<int>(parser.source().normalizedText.size());

  ParseListOptions itemStops;
  itemStops.stopAtItem = true;
  TexToken stop;
  {
    // What stands before the first \item is read for its diagnostics and dropped.
    const MacroScope scope(parser.macroStore());
    std::tie(std::ignore, stop) = parser.parseMathList(itemStops);
  }
  auto array = makeNode<ArrayNode>(begin.span);
  std::int64_t count = 0;
  while (stop.isControlSequence() && stop.text == u"\\item") {
    parser.takeToken();
    // Opened before the label is read, so label and body share one scope per item.
    const MacroScope scope(parser.macroStore());
    RowPtr label = parseBracketedRow(parser);
    RowPtr body;
    std::tie(body, stop) = parser.parseMathList(itemStops);
    // Items with a label of their own are counted too: after a first \item[x], a plain \item is
    // number 2.
    ++count;
    if (!label) {
      const SourceSpan at{body->span.start, body->span.start};
      auto text = makeNode<TextNode>(at);
      text->text = listItemLabel(kind, count, depth);
      label = makeRow({text}, at);
    }
    // The label goes to the first segment; later ones get an empty cell in its place, so each row
    // has two cells.
    bool first = true;
    for (const RowPtr& segment : itemSegments(body)) {
      ArrayRow row;
      if (first) {
        row.cells.push_back(labelCell(label, kind));
      } else {
        row.cells.push_back(makeRow({}, SourceSpan{segment->span.start, segment->span.start}));
      }
      first = false;
      row.cells.push_back(textGroupCell(segment));
      array->rows.push_back(std::move(row));
    }
  }
  // Stays in force when no \end is found: the array then reaches to the end of the source and is
  // marked incomplete.
  int end = sourceEnd;
  if (stop.isControlSequence() && stop.text == u"\\end") {
    parser.takeToken();
    const EnvironmentEnd found = readEnvironmentEnd(parser, stop, name);
    end = found.end;
    array->incomplete = found.incomplete;
  } else {
    parser.reportUnexpectedEnd(u"\\end{" + name + u"}", stop.span);
    array->incomplete = true;
  }
  array->environment = name;
  array->kind = ArrayKind::array;
  array->columns = spec.columns.value_or(std::vector<ColumnSpecBase>{});
  array->span = spanFromTokenTo(begin, end);
  return array;
}

}  // namespace karvex
