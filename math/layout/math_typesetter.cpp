/*
 * Lays out a parsed formula: splits the root's children into lines, typesets each line as a row,
 * stacks the rows and places the equation tag beside the result. layoutFormula drives a run and
 * leaves lines, width and result in the typesetter, where lines and width can be set only once.
 * Nodes become row items, and finishRow or the line breaker turns those into boxes. Context such
 * as row depth, list depth, line width and the current line's arrays lives in typesetter fields
 * that ScopedValue changes for one scope, so nested layouts read it there instead of taking
 * parameters.
 */
#include "math/layout/math_typesetter.h"

#include <algorithm>
#include <stdexcept>

#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/math_row.h"
#include "math/layout/node_cast.h"
#include "math/layout/node_dispatch.h"
#include "math/layout/node_ids.h"

namespace karvex {

// The parse result is shared, but face and measurer are kept as plain pointers to the caller's
// objects, which must outlive the typesetter.
MathTypesetter::MathTypesetter(std::shared_ptr<const MathParseResult> parseResult,
                               MathLayoutOptions options, MathFontFace& face,
                               TextMeasurer& measurer)
    : parseResult_(std::move(parseResult)),
      options_(std::move(options)),
      face_(&face),
      measurer_(&measurer),
      stretcher_(face) {}

const LayoutStyle& MathTypesetter::baseStyle() {
  // Built on first use from the display option and then kept, so the returned reference names the
  // same style throughout the run.
  if (!baseStyle_) {
    LayoutStyle style;
    style.face = face_;
    style.style = options_.displayMode ? MathStyle::display : MathStyle::text;
    baseStyle_ = style;
  }
  return *baseStyle_;
}

void MathTypesetter::setLines(std::vector<std::vector<NodePtr>> lines) {
  // A separate flag records the call, because an empty list could not be told from lines that were
  // never set.
  if (linesSet_) {
    throw std::logic_error("the lines of a layout run are set once");
  }
  lines_ = std::move(lines);
  linesSet_ = true;
}

void MathTypesetter::setWidth(double width) {
  if (width_) {
    throw std::logic_error("the width of a layout run is set once");
  }
  width_ = width;
}

NodeDepthGuard::NodeDepthGuard(MathTypesetter& typesetter) : typesetter_(typesetter) {
  // The limit is tested before the count goes up: a constructor that throws gets no destructor
  // call, so the count must still be unchanged at that point.
  if (typesetter_.nodeDepth >= MathTypesetter::kMaxNodeDepth) {
    throw LayoutDepthError();
  }
  ++typesetter_.nodeDepth;
}

// ---- Entry points ----

MathBox layoutNodeAsRow(MathTypesetter& ts, const MathNode& node, const LayoutStyle& style) {
  // A row contributes its own items instead of becoming a single item of a new row. Either way the
  // row depth rises by exactly one, here or in layoutRowOf.
  if (const auto* row = nodeAs<RowNode>(&node)) {
    // Only a row that is both empty and incomplete is cut short; an empty but complete one still
    // goes through layoutRow.
    if (row->items.empty() && row->incomplete) {
      return emptyBox();
    }
    return layoutRow(ts, row->items, style);
  }
  ScopedValue depth(ts.rowDepth, ts.rowDepth + 1);
  RowItems items;
  collectRowItems(ts, {borrowNode(node)}, style, items);
  return finishRow(ts, std::move(items), style);
}

namespace {

MathBox layoutRowOf(MathTypesetter& ts, const std::vector<NodePtr>& nodes, const LayoutStyle& style,
                    bool flattened) {
  // The raised depth has to cover collecting as well as finishing, since both may lay out nested
  // nodes. The flattened branch leaves collecting to layoutFlattenedRow, which packs parts as it
  // goes.
  ScopedValue depth(ts.rowDepth, ts.rowDepth + 1);
  if (flattened)
    return layoutFlattenedRow(ts, nodes, style);
  RowItems items;
  items.reserve(nodes.size());
  collectRowItems(ts, nodes, style, items);
  return finishRow(ts, std::move(items), style);
}

}  // namespace

MathBox layoutRow(MathTypesetter& ts, const std::vector<NodePtr>& nodes, const LayoutStyle& style) {
  return layoutRowOf(ts, nodes, style, false);
}

namespace {

void pushBody(std::vector<const MathNode*>& stack, const MathNode* body) {
  if (body)
    stack.push_back(body);
}

// The arrays at the top level of a line under one of its nodes: the node, or in unbraced rows,
// enclosure bodies and \left...\right bodies.
void addTopLevelArrays(const MathNode* root, std::set<const MathNode*>& arrays,
                       std::vector<const MathNode*>& stack) {
  // The caller's stack is reset and reused, so its storage serves one root after another.
  stack.assign(1, root);
  while (!stack.empty()) {
    const MathNode* node = stack.back();
    stack.pop_back();
    const std::vector<NodePtr>* children = nullptr;
    // The walk stops at an array, so arrays inside its cells are not gathered. A braced row
    // matches no branch and hides its contents too.
    if (nodeAs<ArrayNode>(node)) {
      arrays.insert(node);
    } else if (const auto* row = nodeAs<RowNode>(node); row && !row->braced) {
      children = &row->items;
    } else if (const auto* enclose = nodeAs<EncloseNode>(node)) {
      pushBody(stack, enclose->body.get());
    } else if (const auto* group = nodeAs<LeftRightNode>(node)) {
      pushBody(stack, group->body.get());
    }
    if (children) {
      for (auto it = children->rbegin(); it != children->rend(); ++it) {
        if (*it)
          stack.push_back(it->get());
      }
    }
  }
}

std::set<const MathNode*> topLevelArrays(const std::vector<NodePtr>& nodes) {
  std::set<const MathNode*> arrays;
  std::vector<const MathNode*> stack;
  for (const NodePtr& node : nodes) {
    if (node)
      addTopLevelArrays(node.get(), arrays, stack);
  }
  return arrays;
}

// Gives `found` the \vspace amounts under a node, in ems of the base size, in the order
// sumVerticalSpace adds them.
template <typename Found>
void addVerticalSpaces(MathTypesetter& ts, const MathNode* root,
                       std::vector<const MathNode*>& stack, Found&& found) {
  // Unlike the array walk, this one enters braced rows, text groups, colours and fonts, but not
  // enclosures, \left...\right groups or arrays. Children are pushed first to last and so popped
  // last to first: a row holding 1em and then 2em reports 2, then 1.
  const LayoutStyle& base = ts.baseStyle();
  stack.assign(1, root);
  while (!stack.empty()) {
    const MathNode* node = stack.back();
    stack.pop_back();
    if (const auto* space = nodeAs<SpaceNode>(node)) {
      if (space->command == u"\\vspace" && space->amount) {
        // Dividing by the base em turns the length into a multiple of the base size, the unit in
        // which layoutFormula adds it to a gap.
        found(dimensionToEm(base, *space->amount) / styleEm(base));
      }
    } else if (const auto* row = nodeAs<RowNode>(node)) {
      for (const NodePtr& n : row->items) {
        if (n)
          stack.push_back(n.get());
      }
    } else if (const auto* text = nodeAs<TextGroupNode>(node)) {
      pushBody(stack, text->body.get());
    } else if (const auto* color = nodeAs<ColorNode>(node)) {
      pushBody(stack, color->body.get());
    } else if (const auto* font = nodeAs<FontNode>(node)) {
      pushBody(stack, font->body.get());
    }
  }
}

// What a line's layout needs of its nodes beforehand, gathered as the line is split off
// (while each node is at hand): its top-level arrays and vertical space.
struct LineFacts {
  std::set<const MathNode*> arrays;
  std::vector<std::vector<double>> spaces;  // of the nodes with \vspace, in order

  void add(MathTypesetter& ts, const MathNode& node) {
    addTopLevelArrays(&node, arrays, stack);
    addVerticalSpaces(ts, &node, stack, [this](double v) { found.push_back(v); });
    if (!found.empty()) {
      // Nodes without \vspace add no entry. The clear is needed because a moved-from vector has no
      // guaranteed contents, and the next node must start with none.
      spaces.push_back(std::move(found));
      found.clear();
    }
  }
  // sumVerticalSpace of the line: its last node's amounts first.
  double verticalSpace() const {
    // Keeps the same order of addition as sumVerticalSpace, as floating-point sums can depend on
    // it. With a first node giving 1, 2 and a second giving 3, both add 3, 1, 2.
    double total = 0;
    for (auto it = spaces.rbegin(); it != spaces.rend(); ++it) {
      for (const double v : *it)
        total += v;
    }
    return total;
  }

 private:
  std::vector<const MathNode*> stack;  // the walks' own
  std::vector<double> found;
};

// A node that is not a row is only borrowed, so it must outlive the returned list.
std::vector<NodePtr> contentNodes(const MathNode& node) {
  if (const auto* row = nodeAs<RowNode>(&node)) {
    return row->items;
  }
  return {borrowNode(node)};
}

}  // namespace

namespace {

MathBox layoutLineWith(MathTypesetter& ts, const std::vector<NodePtr>& nodes,
                       const LayoutStyle& style, bool flattened, std::set<const MathNode*> arrays) {
  // The set replaces the enclosing line's arrays while this line is laid out.
  ScopedValue lineArrays(ts.lineArrays, std::move(arrays));
  return layoutRowOf(ts, nodes, style, flattened);
}

}  // namespace

MathBox layoutLine(MathTypesetter& ts, const std::vector<NodePtr>& nodes, const LayoutStyle& style,
                   bool flattened) {
  // For callers with only the nodes at hand; layoutFormula passes the arrays it gathered while
  // splitting the lines.
  return layoutLineWith(ts, nodes, style, flattened, topLevelArrays(nodes));
}

MathBox layoutArrayNode(MathTypesetter& ts, const ArrayNode& node, const LayoutStyle& style) {
  const std::u16string& env = node.environment;
  if (env == u"itemize" || env == u"enumerate" || env == u"description") {
    // Read before the depth is raised: the outermost list sees 0 and is not nested, a list inside
    // it sees 1 and is. Other environments leave the depth alone, so a list in an array inside a
    // list still counts as nested.
    const bool nested = ts.listDepth > 0;
    ScopedValue depth(ts.listDepth, ts.listDepth + 1);
    return layoutArrayEnvironment(ts, node, style, nested);
  }
  return layoutArrayEnvironment(ts, node, style, false);
}

MathBox withLineWidth(MathTypesetter& ts, bool enabled, double width,
                      const std::function<MathBox()>& step) {
  // When not enabled, the step runs with whatever line width the enclosing layout has set.
  if (!enabled) {
    return step();
  }
  ScopedValue lineWidth(ts.lineWidth, std::optional<double>(width));
  return step();
}

MathBox layoutParagraphCell(MathTypesetter& ts, const MathNode& node, const LayoutStyle& style,
                            char16_t vertical, char16_t horizontal, double width) {
  std::vector<MathBox> lines;
  {
    ScopedValue breakable(ts.breakable, true);
    // The cell's content starts again at depth 0, however deep in other rows the cell itself
    // stands.
    ScopedValue rowDepth(ts.rowDepth, 0);
    ScopedValue justify(ts.justify, horizontal == u'j');
    RowItems items;
    collectRowItems(ts, contentNodes(node), style, items);
    const std::vector<SpacedAtom> spaced = spaceAndPenalize(items, LineBreaking::display);
    lines = breakRowIntoLines(ts, spaced, style, width, horizontal == u'j');
  }
  // Without lines the cell still takes up its full width.
  if (lines.empty()) {
    return spaceBox(width);
  }
  const double em = styleEm(style);
  std::vector<double> baselines{0};
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Baselines are 1.2 em apart unless that leaves less than 0.1 between the boxes. With an em of
    // 1, depth 0.3 under height 0.7 needs 1.1 and gets 1.2; depth 0.6 under height 0.8 gets 1.5.
    baselines.push_back(baselines.back() +
                        std::max(1.2 * em, lines[i - 1].depth + lines[i].height + 0.1));
  }
  // Offsets grow downwards. Unshifted, the first line's baseline is the cell's; 'b' uses the last
  // line's.
  double shift = 0;
  if (vertical == u'b') {
    shift = -baselines.back();
  } else if (vertical == u'm') {
    // Centres the stack on the math axis. With baselines 0 and 1.2, first height 0.7, last depth
    // 0.2 and axis 0.25, the shift is -0.25 - 0.35 = -0.6: the stack runs from -1.3 to 0.8, whose
    // middle is -0.25.
    shift = -mathConstant(style, "axisHeight") -
            (baselines.back() + lines.back().depth - lines.front().height) / 2;
  }
  std::vector<BoxPlacement> placements;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    double x = 0;
    if (horizontal == u'c') {
      x = (width - lines[i].width) / 2;
    } else if (horizontal == u'r') {
      x = width - lines[i].width;
    }
    placements.push_back({lines[i], baselines[i] + shift, x});
  }
  return overlayBoxes(placements, width);
}

MathBox layoutBreakableGroup(MathTypesetter& ts, const MathNode& node, const LayoutStyle& style,
                             double width) {
  // Tried unbroken first; the items are collected again for breaking only if this box is too wide.
  MathBox box = layoutNodeAsRow(ts, node, style);
  if (box.width <= width) {
    return box;
  }
  std::vector<MathBox> lines;
  {
    ScopedValue breakable(ts.breakable, true);
    RowItems items;
    collectRowItems(ts, contentNodes(node), style, items);
    lines =
        breakRowIntoLines(ts, spaceAndPenalize(items, LineBreaking::display), style, width, false);
  }
  // With no break found, the unbroken box is returned even though it exceeds the width.
  if (lines.size() <= 1) {
    return box;
  }
  double widest = 0;
  for (const MathBox& line : lines)
    widest = std::max(widest, line.width);
  const double em = styleEm(style);
  std::vector<double> baselines(lines.size(), 0);
  // Worked out from the last line upwards, so the group's baseline is that of its last line: three
  // ordinary lines at an em of 1 get -2.4, -1.2 and 0.
  for (std::size_t i = lines.size() - 1; i > 0; --i) {
    baselines[i - 1] =
        baselines[i] - std::max(1.2 * em, lines[i - 1].depth + lines[i].height + 0.1);
  }
  std::vector<BoxPlacement> placements;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Lines are centred within the widest line, not within the width allowed for breaking.
    placements.push_back({lines[i], baselines[i], (widest - lines[i].width) / 2});
  }
  return overlayBoxes(placements, widest);
}

std::vector<double> lineBaselines(const std::vector<MathBox>& boxes,
                                  const std::vector<std::optional<MathLength>>& gaps,
                                  const LayoutStyle& style) {
  const double em = styleEm(style);
  std::vector<double> baselines;
  double baseline = 0;
  for (std::size_t j = 0; j < boxes.size(); ++j) {
    if (j > 0) {
      const double touching = boxes[j - 1].depth + boxes[j].height;
      // The 0.1 is added only once the boxes would overlap, unlike in paragraph cells. At an em of
      // 1, boxes touching at 1.15 stay 1.2 apart, while boxes touching at 1.3 are set 1.4 apart.
      const double lead = 1.2 * em - touching < 0 ? touching + 0.1 : 1.2 * em;
      // Entry j - 1 belongs between boxes j - 1 and j; a missing or unset entry adds nothing.
      const double gap =
          j - 1 < gaps.size() && gaps[j - 1] ? dimensionToEm(style, *gaps[j - 1]) : 0;
      baseline += lead + gap;
    }
    baselines.push_back(baseline);
  }
  return baselines;
}

MathBox stackLines(MathTypesetter& ts, const std::vector<MathBox>& boxes,
                   const std::vector<std::optional<MathLength>>& gaps, const LayoutStyle& style) {
  const std::vector<double> baselines = lineBaselines(boxes, gaps, style);
  std::vector<BoxPlacement> placements;
  for (std::size_t j = 0; j < boxes.size(); ++j)
    placements.push_back({boxes[j], baselines[j], 0});
  (void)ts;
  return overlayBoxes(placements);
}

double sumVerticalSpace(MathTypesetter& ts, const std::vector<NodePtr>& nodes) {
  // The nodes' subtrees from the last node's on, each in the order of one walk.
  double total = 0;
  std::vector<const MathNode*> stack;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    if (*it)
      addVerticalSpaces(ts, it->get(), stack, [&total](double v) { total += v; });
  }
  return total;
}

// ---- The run ----

const TypesetResult& layoutFormula(MathTypesetter& ts) {
  // A later call returns the stored result; running again would throw in setLines.
  if (ts.result()) {
    return *ts.result();
  }
  ts.equationNumber = 0;
  const LayoutStyle base = ts.baseStyle();
  const double baseEm = styleEm(base);

  // The lines borrow the root's nodes (the run keeps the parse result): no node's count is
  // touched, and a long formula's nodes are not visited again to drop them.
  std::vector<std::vector<NodePtr>> lines(1);
  std::vector<LineFacts> facts(1);
  std::vector<std::optional<MathLength>> gaps;
  if (const RowPtr& root = ts.parseResult().root) {
    const std::vector<NodePtr>& children = root->items;
    lines.back().reserve(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
      const NodePtr& child = children[i];
      if (i + kNodesAhead < children.size())
        prefetchNode(children[i + kNodesAhead].get());
      if (const auto* newline = nodeAs<NewlineNode>(child.get())) {
        // The ended line's \vspace joins the gap after it: 1em of \vspace before a newline with a
        // 0.5em gap gives 1.5em. With a sum of 0 the newline's own gap is kept as it is, including
        // none.
        const double v = facts.back().verticalSpace();
        if (v == 0) {
          gaps.push_back(newline->gap);
        } else {
          const double g = newline->gap ? dimensionToEm(base, *newline->gap) / baseEm : 0;
          gaps.push_back(MathLength{g + v, LengthUnit::em});
        }
        // A line is opened even if nothing follows the newline, so there is always one gap fewer
        // than lines.
        lines.emplace_back();
        facts.emplace_back();
      } else if (child) {
        lines.back().push_back(borrowNode(*child));
        facts.back().add(ts, *child);
      }
    }
  }
  ts.setLines(std::move(lines));

  std::vector<MathBox> boxes;
  // The row tags each line placed, from its own baseline; they move with the line.
  std::vector<std::size_t> firstTag;
  // One line is the formula's box: its items are flattened as the line places them.
  const bool oneLine = ts.lines().size() == 1;
  // No gap follows the last line, so its space is kept to deepen the whole box.
  const double lastSpace = facts.back().verticalSpace();
  for (std::size_t j = 0; j < ts.lines().size(); ++j) {
    // Line j owns the tags from firstTag[j] up to firstTag[j + 1]. If three lines place 2, 0 and 1
    // tags, the entries are 0, 2, 2, 3, the last one being pushed after the loop.
    firstTag.push_back(ts.tags.size());
    boxes.push_back(layoutLineWith(ts, ts.lines()[j], base, oneLine, std::move(facts[j].arrays)));
  }
  firstTag.push_back(ts.tags.size());
  MathBox box = boxes.front();
  if (boxes.size() > 1) {
    box = stackLines(ts, boxes, gaps, base);
    // The inputs are the same as in stackLines, so the tags move by exactly the offsets of their
    // lines.
    const std::vector<double> baselines = lineBaselines(boxes, gaps, base);
    for (std::size_t j = 0; j < boxes.size(); ++j) {
      for (std::size_t k = firstTag[j]; k < firstTag[j + 1]; ++k)
        ts.tags[k].offset += baselines[j];
    }
  }
  // Only a positive sum counts; a negative one leaves the box unchanged.
  if (lastSpace > 0) {
    box = withHeightDepth(box, box.depth + lastSpace * baseEm);
  }
  // Added after the line offsets have been applied, so the formula's own tag stays at offset 0
  // however many lines there are.
  if (const TagPtr& tag = ts.parseResult().equationTag) {
    ts.tags.push_back(PlacedTag{tag->left, layoutTag(ts, *tag, base), 0});
  }
  ts.setWidth(box.width);
  ts.setResult(TypesetResult{oneLine ? box : flattenBox(box), flattenedTags(ts.tags), false});
  return *ts.result();
}

// Takes the tags by value, so flattening leaves the caller's list as it was.
std::shared_ptr<const std::vector<PlacedTag>> flattenedTags(std::vector<PlacedTag> tags) {
  for (PlacedTag& tag : tags)
    tag.box = flattenBox(tag.box);
  return std::make_shared<const std::vector<PlacedTag>>(std::move(tags));
}

MathBox layoutTag(MathTypesetter& ts, const TagNode& tag, const LayoutStyle& style) {
  const LayoutStyle tagStyle = copyLayoutStyle(style, {.style = MathStyle::text, .textMode = true});
  static const RowNode emptyRow;
  const RowNode& body = tag.body ? *tag.body : emptyRow;
  // A starred tag is set as bare text, without the form or the default parentheses.
  if (tag.starred) {
    return layoutTextRow(ts, body, tagStyle);
  }
  return layoutTagWithForm(ts, body, tagStyle, tag);
}

MathBox layoutTagWithForm(MathTypesetter& ts, const RowNode& body, const LayoutStyle& style,
                          const MathNode& tagNode) {
  const std::optional<TagForm>& form = ts.parseResult().tagForm;
  // Without a form the body is set in parentheses, which take the tag node as their source.
  if (!form) {
    const ItemSource source = sourceOfNode(ts, tagNode);
    return packHorizontal({textRunBox(ts, u"(", TextFontSpec{}, style, source),
                           layoutTextRow(ts, body, style),
                           textRunBox(ts, u")", TextFontSpec{}, style, source)});
  }
  std::vector<MathBox> parts;
  if (form->left)
    parts.push_back(layoutTextRow(ts, *form->left, style));
  if (form->format) {
    std::u16string name = *form->format;
    // Only one leading backslash is dropped: \textbf becomes textbf.
    if (!name.empty() && name.front() == u'\\')
      name.erase(0, 1);
    auto font = std::make_shared<FontNode>();
    font->span = body.span;
    font->font = name;
    // The body is borrowed into a temporary font node and row, so only the body gets the format;
    // the form's left and right parts are laid out apart from it.
    font->body = borrowNode(body);
    auto row = std::make_shared<RowNode>();
    row->span = body.span;
    row->items.push_back(std::move(font));
    parts.push_back(layoutTextRow(ts, *row, style));
  } else {
    parts.push_back(layoutTextRow(ts, body, style));
  }
  if (form->right)
    parts.push_back(layoutTextRow(ts, *form->right, style));
  return packHorizontal(parts);
}

}  // namespace karvex
