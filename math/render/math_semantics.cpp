/*
 * Builds the accessibility tree of one formula and keeps its parts between changes. The holder has
 * the box describe itself, then assemble children from the parse's entries that have a rectangle
 * of positive area. Each child gets a pixel rectangle and a label spoken from its own slice of the
 * source. The state behind semantics_ keeps labels, entries and nodes for the next assembly;
 * forgetSemantics drops the outdated ones, and the holder assembles again once it is invalidated
 * or given another box.
 */
#include "math/render/math_semantics.h"

#include <cmath>
#include <limits>

#include "math/render/math_render_box.h"
#include "math/render/math_selection.h"
#include "math/render/output/spoken_math.h"

namespace karvex {

namespace {

// Minimum and maximum of reals where a NaN wins.
double realMin(double a, double b) {
  // A comparison with NaN is false, so without this test a NaN in a would be lost and b returned.
  if (std::isnan(a) || std::isnan(b))
    return std::numeric_limits<double>::quiet_NaN();
  return a < b ? a : b;
}
double realMax(double a, double b) {
  if (std::isnan(a) || std::isnan(b))
    return std::numeric_limits<double>::quiet_NaN();
  return a > b ? a : b;
}

}  // namespace

void setSemanticsLabel(MathSemanticsConfiguration& configuration, const QString& text) {
  configuration.label = text;
  configuration.hasInformation = true;
}

void MathSemanticsNode::update(MathSemanticsConfiguration configuration,
                               std::vector<MathSemanticsNodePtr> children) {
  configuration_ = std::move(configuration);
  children_ = std::move(children);
}

const MathSemanticsNode* MathSemanticsHolder::node(MathRenderBox* box) {
  // A different box forces a new assembly even without invalidate. A null box returns with the
  // flag still set, so the next real box is assembled.
  if (box != box_) {
    box_ = box;
    dirty_ = true;
  }
  if (box == nullptr)
    return nullptr;
  if (dirty_) {
    MathSemanticsConfiguration configuration;
    has_ = box->describeMathSemantics(configuration);
    if (has_)
      box->assembleMathSemantics(own_, configuration, {});
    dirty_ = false;
  }
  return has_ ? &own_ : nullptr;
}

// Unites the bounds of items whose source lies wholly inside the span. For span 2 to 6, an item
// from 3 to 5 counts and one from 5 to 7 does not; items with an empty span are passed over.
std::optional<QRectF> MathRenderBox::sourceSpanRect(const SourceSpan& span) const {
  std::optional<MathRect> area;
  for (const ItemPtr& item : typesetResult_.box.itemList()) {
    const SourceSpan& s = item->source.span;
    if (s.start == s.end || s.start < span.start || s.end > span.end)
      continue;
    const auto bounds = displayItemBounds(*item);
    if (!bounds)
      continue;
    area =
        area ? MathRect{realMin(area->left, bounds->left), realMin(area->top, bounds->top),
                        realMax(area->right, bounds->right), realMax(area->bottom, bounds->bottom)}
             : *bounds;
  }
  if (!area)
    return std::nullopt;
  return atomRectToPixels(*area, fontSize_, formulaOrigin());
}

std::vector<MathSemanticsEntry> MathRenderBox::visibleSemanticsEntries(
    const std::vector<MathSemanticsEntry>& entries) const {
  std::vector<MathSemanticsEntry> visible;
  for (const MathSemanticsEntry& entry : entries) {
    // An entry without a rectangle of positive area is dropped with its whole subtree; its
    // children do not move up.
    const auto r = sourceSpanRect(entry.node->span);
    if (!r || r->left() >= r->right() || r->top() >= r->bottom())
      continue;
    visible.push_back({entry.node, visibleSemanticsEntries(entry.children)});
  }
  return visible;
}

const std::vector<MathSemanticsEntry>& MathRenderBox::formulaSemanticsEntries() {
  if (!semantics_->entries) {
    semantics_->entries = parseResult_ ? visibleSemanticsEntries(semanticsEntriesOf(*parseResult_))
                                       : std::vector<MathSemanticsEntry>{};
  }
  return *semantics_->entries;
}

const std::u16string& MathRenderBox::spokenFormulaLabel() const {
  if (!semantics_->spokenLabel) {
    semantics_->spokenLabel =
        parseResult_ ? spokenMath(*parseResult_, speechLanguage_, speechVerbosity_) : u"";
  }
  return *semantics_->spokenLabel;
}

// Parses the slice as a formula of its own. Labels are kept by slice text, so both x in x+x share
// one.
std::u16string MathRenderBox::spanSpokenLabel(const SourceSpan& span) {
  if (!parseResult_)
    return {};
  const std::u16string& text = parseResult_->source.normalizedText;
  // The end is clamped to no less than the start, so the subtraction cannot wrap. In a text of 10
  // characters, span 8 to 14 becomes 8 to 10, and 12 to 14 becomes empty.
  const auto start = static_cast<std::size_t>(std::clamp<int>(span.start, 0, text.size()));
  const auto end = static_cast<std::size_t>(std::clamp<int>(span.end, start, text.size()));
  const std::u16string slice = text.substr(start, end - start);
  auto& labels = semantics_->sliceLabels;
  if (auto it = labels.find(slice); it != labels.end())
    return it->second;
  std::u16string label = spokenMath(parseMath(slice), speechLanguage_, speechVerbosity_);
  labels.emplace(slice, label);
  return label;
}

bool MathRenderBox::describeMathSemantics(MathSemanticsConfiguration& configuration) {
  const std::u16string& label = spokenFormulaLabel();
  if (label.empty())
    return false;
  configuration.isSemanticBoundary = true;
  setSemanticsLabel(configuration, QString::fromStdU16String(label));
  configuration.textDirection = Qt::LeftToRight;
  configuration.explicitChildNodes = true;
  return true;
}

void MathRenderBox::assembleMathSemantics(MathSemanticsNode& own,
                                          const MathSemanticsConfiguration& configuration,
                                          std::vector<MathSemanticsNodePtr> defaultChildren) {
  const std::vector<MathSemanticsEntry>& entries = formulaSemanticsEntries();
  std::vector<MathSemanticsNodePtr> children;
  // One entry with three children is replaced by those three at depth 0. One entry with a single
  // child leaves the default children in place.
  if (entries.size() >= 2 || (entries.size() == 1 && entries.front().children.size() >= 2)) {
    // Counting restarts with each assembly, so unchanged sub-formulas get their former numbers and
    // find their former nodes.
    semantics_->occurrences.clear();
    children = buildSemanticsChildren(entries.size() == 1 ? entries.front().children : entries, 0);
  } else {
    children = std::move(defaultChildren);
  }
  own.update(configuration, std::move(children));
}

std::vector<MathSemanticsNodePtr> MathRenderBox::buildSemanticsChildren(
    const std::vector<MathSemanticsEntry>& entries, int depth) {
  std::vector<MathSemanticsNodePtr> nodes;
  for (const MathSemanticsEntry& entry : entries) {
    MathSemanticsNodePtr node = semanticsNodeFor(entry, depth);
    node->setRect(sourceSpanRect(entry.node->span).value_or(QRectF()));
    MathSemanticsConfiguration configuration;
    setSemanticsLabel(configuration, QString::fromStdU16String(spanSpokenLabel(entry.node->span)));
    configuration.textDirection = Qt::LeftToRight;
    std::vector<MathSemanticsNodePtr> children;
    // Depth 6 is the last level made. A lone child gets no node, nor does anything below it.
    if (entry.children.size() >= 2 && depth < kMaxSemanticsDepth) {
      children = buildSemanticsChildren(entry.children, depth + 1);
    }
    node->update(std::move(configuration), std::move(children));
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// Returns the node used for this sub-formula in an earlier assembly, or a new one. Equal spans at
// one depth are told apart by order: the first 3 to 5 at depth 1 has the key (3, 5, 1, 0), the
// second (3, 5, 1, 1).
MathSemanticsNodePtr MathRenderBox::semanticsNodeFor(const MathSemanticsEntry& entry, int depth) {
  const SourceSpan& span = entry.node->span;
  const auto key = std::make_tuple(span.start, span.end, depth);
  auto [it, inserted] = semantics_->occurrences.try_emplace(key, 0);
  const int occurrence = inserted ? 0 : it->second + 1;
  it->second = occurrence;
  MathSemanticsNodePtr& node =
      semantics_->nodes[std::make_tuple(span.start, span.end, depth, occurrence)];
  if (!node)
    node = std::make_shared<MathSemanticsNode>();
  return node;
}

void MathRenderBox::clearMathSemantics() {
  semantics_->nodes.clear();
}

void MathRenderBox::forgetSemantics(bool parseChanged) {
  // A new layout leaves the spoken words as they were, but can change which entries have a visible
  // rectangle.
  if (parseChanged)
    semantics_->spokenLabel.reset();
  semantics_->entries.reset();
  requestSemanticsUpdate();
}

}  // namespace karvex
