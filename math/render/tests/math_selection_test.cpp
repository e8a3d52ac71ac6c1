/*
 * Checks how a selection on a typeset formula turns into copied TeX, highlight geometry and
 * results for the caller. Formulas come from buildFormula, and the tests drive the MathRenderBox
 * through setSelectionIndexes or MathSelectionEvent. Both set one pair of start and end indexes
 * that count the gaps between selectable atoms in source order, so a+b has indexes 0 to 3. The
 * copied text and the geometry are then read back from that pair. Several tests carry the
 * selection from one event into the next, so the order of their steps matters.
 */
#include "math/render/math_selection.h"

#include <gtest/gtest.h>

#include "render_test_support.h"

namespace karvex {
namespace {

// The default position is for events sent without a pointer, such as selectAll, clear and the two
// extensions.
MathSelectionEvent eventOf(MathSelectionEventType type, QPointF position = {}) {
  MathSelectionEvent event;
  event.type = type;
  event.globalPosition = position;
  return event;
}

// Selects and copies in one step. The marker text stands for a missing selection, so a case table
// can expect "nothing copied" as a plain string and still tell it from an empty copy.
std::u16string copied(MathRenderBox& box, int start, int end) {
  box.setSelectionIndexes(start, end);
  return box.selectedContent().value_or(u"<none>");
}

TEST(MathSelection, CopiesWellFormedTex) {
  struct Case {
    std::u16string source;
    int start, end;
    std::u16string tex;
  };
  // The atoms of x+\frac{ab}{c} are x, +, a, b and c, so 2 to 4 takes a and b. Both lie in the
  // numerator, and the copy is the bare ab. Going on to 5 adds c from the denominator; a cut
  // across both parts would not be valid TeX, so the copy widens to the whole fraction.
  const Case cases[] = {
      {u"x+\\frac{ab}{c}", 2, 4, u"ab"},             // within the numerator
      {u"x+\\frac{ab}{c}", 2, 5, u"\\frac{ab}{c}"},  // numerator into denominator
      {u"x+\\frac{ab}{c}", 5, 2, u"\\frac{ab}{c}"},  // backwards
      {u"y+x^2", 2, 4, u"x^2"},                      // base and superscript
      {u"y+x^2", 0, 2, u"y+"},
      {u"a+\\sqrt{bc}", 2, 3, u"b"},
      {u"a\r\n+b", 2, 3, u"b"},              // offsets after a normalised line ending
      {u"a\\\\\r\nb", 0, 2, u"a\\\\\r\nb"},  // everything: the source as written
      {u"a+b", 1, 1, u"<none>"},
  };
  for (const Case& c : cases) {
    const auto built = buildFormula(c.source);
    EXPECT_EQ(copied(*built->box, c.start, c.end), c.tex)
        << QString::fromStdU16String(c.source).toStdString() << " " << c.start << " " << c.end;
  }
}

TEST(MathSelection, AtomsOfAFractionAndScripts) {
  const auto built = buildFormula(u"\\frac{ab}{c}+x^2");
  const auto& atoms = built->box->selectableAtoms();
  // The atoms are a, b, c, +, x and 2, in that order. The count must stop the test when wrong,
  // because the loop indexes a fixed array of six kinds and later lines use fixed atom indexes.
  ASSERT_EQ(atoms.size(), 6u);
  const std::u16string kinds[] = {u"sym", u"sym", u"sym", u"sym", u"sym", u"sym"};
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    EXPECT_EQ(atoms[i].node->kindName(), kinds[i]);
    EXPECT_LT(atoms[i].rect.left, atoms[i].rect.right);
  }
  EXPECT_EQ(atoms[0].ancestors.size(), 2u);                // the fraction, then the atom
  EXPECT_EQ(atoms[3].ancestors.size(), 1u);                // + at the top level
  EXPECT_LT(atoms[2].rect.top, atoms[0].rect.bottom + 1);  // c below a
  // Vertical coordinates grow downwards, so a larger top puts c below a. The check before it
  // bounds the distance: c starts less than one unit under the bottom of a.
  EXPECT_GT(atoms[2].rect.top, atoms[0].rect.top);
}

// Each item's bounds go to the last atom (in source order) whose span holds the item: the
// atoms' rectangles against a search of every atom for every item; and whether a formula
// has atoms, known without collecting them.
TEST(MathSelection, AtomRectanglesHoldTheItemsOfTheirSpans) {
  // The formulas mix nesting, line breaks, text runs, stretched delimiters, scripts and empty
  // groups, where spans nest or coincide. The empty source and the lone space exercise the content
  // checks on formulas with little or nothing to select.
  const std::u16string formulas[] = {
      u"\\frac{ab}{c}+x^2",
      u"\\sqrt[3]{x+\\sqrt{y}}",
      u"\\left(a+\\left[b\\middle|c\\right]\\right)",
      u"a+b\\\\c+d",
      u"\\text{ab}+\\mathrm{d}x+123+45",
      u"\\overbrace{a+b}^{n}\\operatorname{sin}x",
      u"\\begin{matrix}a&b\\\\c&d\\end{matrix}",
      u"x_{i_{j}}^{k}",
      u"{{a}}+{}",
      u"",
      u"\\,",
  };
  for (const std::u16string& source : formulas) {
    SCOPED_TRACE(QString::fromStdU16String(source).toStdString());
    const auto built = buildFormula(source);
    const MathParseResult& parse = *built->leaf.parseResult;
    const TypesetResult& typeset = built->leaf.typesetResult;
    const std::vector<MathNodeBox> atoms = collectSelectableAtoms(parse, typeset);
    EXPECT_EQ(hasSelectableAtoms(parse, typeset), !atoms.empty());
    EXPECT_EQ(built->box->selectionGeometry().hasContent, !atoms.empty());
    // An unset entry means that no item has been assigned to the atom yet, which differs from an
    // item that was assigned but has no bounds.
    std::vector<std::optional<MathRect>> expected(atoms.size());
    for (const ItemPtr& item : typeset.box.itemList()) {
      const SourceSpan& span = item->source.span;
      // Runs from the last atom down to the first; testing before the decrement keeps the unsigned
      // index from wrapping, also when there are no atoms.
      for (std::size_t k = atoms.size(); k-- > 0;) {
        const SourceSpan& outer = atoms[k].node->span;
        // An atom with an empty span holds just the empty item spans at the same offset. Otherwise
        // plain containment counts, ends included: 2 to 5 holds 3 to 4 and 2 to 5, but not 1 to 3.
        const bool holds = outer.empty() ? span.empty() && span.start == outer.start
                                         : outer.start <= span.start && span.end <= outer.end;
        if (!holds)
          continue;
        // An item without bounds still claims its atom: it gives an empty rectangle if the atom
        // has none so far, and leaves an existing one as it is.
        if (const auto bounds = displayItemBounds(*item))
          expected[k] = expected[k] ? expected[k]->united(*bounds) : *bounds;
        else if (!expected[k])
          expected[k] = MathRect{};
        // The item belongs to the first match of the backward search alone; going on would also
        // add it to earlier atoms whose spans enclose it.
        break;
      }
    }
    for (std::size_t k = 0; k < atoms.size(); ++k) {
      // Fails for an atom that received no item, and guards the dereference in the next check.
      ASSERT_TRUE(expected[k]) << k;
      EXPECT_EQ(atoms[k].rect, *expected[k]) << k;
    }
  }
}

TEST(MathSelection, EventsSelectTheFormula) {
  const auto built = buildFormula(u"a+b");
  MathRenderBox& box = *built->box;
  const int n = static_cast<int>(box.selectableAtoms().size());
  ASSERT_EQ(n, 3);
  // selectAll reports none although it selects everything, so the result cannot be used to tell
  // whether a selection exists.
  EXPECT_EQ(box.handleSelectionEvent(eventOf(MathSelectionEventType::selectAll)),
            MathSelectionResult::none);
  EXPECT_EQ(box.selectedContent(), u"a+b");
  box.handleSelectionEvent(eventOf(MathSelectionEventType::clear));
  EXPECT_FALSE(box.selectedContent());
  EXPECT_EQ(box.selectionGeometry().status, MathSelectionStatus::none);

  // The whole formula counts as one word: a point near its left corner selects all of a+b, not the
  // atom under it.
  MathSelectionEvent word = eventOf(MathSelectionEventType::selectWord, QPointF(2, 2));
  EXPECT_EQ(box.handleSelectionEvent(word), MathSelectionResult::end);
  EXPECT_EQ(box.selectedContent(), u"a+b");
  // Cleared first, so that the unset start at the end shows that the two misses selected nothing.
  box.clearSelection();
  word.globalPosition = QPointF(box.size().width(), 2);  // the right edge is outside
  EXPECT_EQ(box.handleSelectionEvent(word), MathSelectionResult::next);
  word.globalPosition = QPointF(-1, 2);
  EXPECT_EQ(box.handleSelectionEvent(word), MathSelectionResult::previous);
  EXPECT_FALSE(box.selectionStart());
}

TEST(MathSelection, EdgeUpdatesAtThePointerPosition) {
  const auto built = buildFormula(u"a+b", 20);
  MathRenderBox& box = *built->box;
  const auto& atoms = box.selectableAtoms();
  // Has to use the font size the formula was built with, 20, or the pointer positions below would
  // miss the glyph.
  const QRectF first = atomRectToPixels(atoms[0].rect, 20, box.formulaOrigin());
  // Clearing before each update makes the answer depend on the position alone. The start index is
  // dereferenced, so even a pointer outside the formula must set an edge.
  const auto edge = [&](QPointF p) {
    box.clearSelection();
    const auto result =
        box.handleSelectionEvent(eventOf(MathSelectionEventType::startEdgeUpdate, p));
    return std::pair(*box.selectionStart(), result);
  };
  // Above the box the edge goes to the first index and below it to the last, whatever the
  // horizontal position: both points here are over the first atom.
  EXPECT_EQ(edge(QPointF(first.center().x(), -1)), std::pair(0, MathSelectionResult::previous));
  EXPECT_EQ(edge(QPointF(first.center().x(), box.size().height() + 5)),
            std::pair(3, MathSelectionResult::next));
  // Inside the first atom the nearer side decides: half a pixel from its left gives 0, half a
  // pixel from its right gives 1. Just left of the atom the index is still 0, but the result turns
  // to previous.
  EXPECT_EQ(edge(QPointF(first.left() + 0.5, first.center().y())),
            std::pair(0, MathSelectionResult::end));
  EXPECT_EQ(edge(QPointF(first.left() - 0.5, first.center().y())),
            std::pair(0, MathSelectionResult::previous));
  EXPECT_EQ(edge(QPointF(first.right() - 0.5, first.center().y())),
            std::pair(1, MathSelectionResult::end));
  EXPECT_EQ(edge(QPointF(box.size().width() + 5, first.center().y())),
            std::pair(3, MathSelectionResult::next));
  // The other edge follows when it was unset.
  EXPECT_EQ(box.selectionEnd(), 3);
}

TEST(MathSelection, ExtensionsStepByAtomsAndJumpToTheEnds) {
  const auto built = buildFormula(u"a+b");
  MathRenderBox& box = *built->box;
  MathSelectionEvent step = eventOf(MathSelectionEventType::granularlyExtend);
  step.isEnd = true;
  step.direction = MathSelectionDirection::forward;
  // Nothing is selected yet, so the first step moves the end from 0 to 1 and the unset start takes
  // the same index.
  EXPECT_EQ(box.handleSelectionEvent(step), MathSelectionResult::end);
  EXPECT_EQ(box.selectionEnd(), 1);
  EXPECT_EQ(box.selectionStart(), 1);
  // Two more steps bring the end to 3, the last index. The fourth step cannot move it and answers
  // next instead.
  box.handleSelectionEvent(step);
  box.handleSelectionEvent(step);
  EXPECT_EQ(box.handleSelectionEvent(step), MathSelectionResult::next);
  EXPECT_EQ(box.selectionEnd(), 3);
  step.direction = MathSelectionDirection::backward;
  step.isEnd = false;
  box.setSelectionIndexes(0, 3);
  EXPECT_EQ(box.handleSelectionEvent(step), MathSelectionResult::previous);
  EXPECT_EQ(box.selectionStart(), 0);

  MathSelectionEvent jump = eventOf(MathSelectionEventType::directionallyExtend);
  jump.direction = MathSelectionDirection::previousLine;
  box.clearSelection();
  // With nothing selected, the jump to the previous line sets both edges to 0. The next jump moves
  // just the end, so it relies on that start to select the whole formula.
  EXPECT_EQ(box.handleSelectionEvent(jump), MathSelectionResult::previous);
  EXPECT_EQ(box.selectionStart(), 0);
  EXPECT_EQ(box.selectionEnd(), 0);
  jump.direction = MathSelectionDirection::nextLine;
  jump.isEnd = true;
  EXPECT_EQ(box.handleSelectionEvent(jump), MathSelectionResult::next);
  EXPECT_EQ(box.selectedContent(), u"a+b");
}

TEST(MathSelectionGeometry, HandlesStatusAndOneRectanglePerLine) {
  const auto built = buildFormula(u"a+b\\\\c+d", 20);
  MathRenderBox& box = *built->box;
  const auto& atoms = box.selectableAtoms();
  ASSERT_EQ(atoms.size(), 6u);
  EXPECT_EQ(atomLineNumbers(atoms, false), (std::vector<int>{0, 0, 0, 1, 1, 1}));

  // Indexes 1 to 5 take + and b from the first line and c and + from the second, hence two
  // rectangles.
  box.setSelectionIndexes(1, 5);
  const MathSelectionGeometry& g = box.selectionGeometry();
  EXPECT_EQ(g.status, MathSelectionStatus::uncollapsed);
  ASSERT_EQ(g.rects.size(), 2u);
  EXPECT_LT(g.rects[0].bottom(), g.rects[1].bottom());
  // Each spans the full height of its line.
  const QPointF origin = box.formulaOrigin();
  // Starts from extremes that any atom replaces, then folds in all three atoms of the first line.
  // The a is included although it is not selected, since the highlight takes the height of the
  // line, not of the selected atoms.
  double lineTop = 1e9, lineBottom = -1e9;
  for (int i = 0; i < 3; ++i) {
    const QRectF r = atomRectToPixels(atoms[static_cast<std::size_t>(i)].rect, 20, origin);
    lineTop = std::min(lineTop, r.top());
    lineBottom = std::max(lineBottom, r.bottom());
  }
  EXPECT_DOUBLE_EQ(g.rects[0].top(), lineTop);
  EXPECT_DOUBLE_EQ(g.rects[0].bottom(), lineBottom);
  ASSERT_TRUE(g.startPoint && g.endPoint);
  EXPECT_EQ(g.startPoint->handle, MathHandleKind::left);
  EXPECT_EQ(g.endPoint->handle, MathHandleKind::right);
  // The line height comes from the whole formula, not from the line the handle is on.
  EXPECT_DOUBLE_EQ(g.startPoint->lineHeight, 0.9 * box.intrinsicHeight());

  // The start point stays with the start index, so in a backward selection it is the right-hand
  // one and the handle kinds swap.
  box.setSelectionIndexes(5, 1);  // backwards
  EXPECT_EQ(box.selectionGeometry().startPoint->handle, MathHandleKind::right);
  EXPECT_EQ(box.selectionGeometry().endPoint->handle, MathHandleKind::left);

  box.setSelectionIndexes(2, 2);
  EXPECT_EQ(box.selectionGeometry().status, MathSelectionStatus::collapsed);
  EXPECT_TRUE(box.selectionGeometry().rects.empty());
  EXPECT_FALSE(box.selectedContent());
}

TEST(MathSelectionGeometry, ListenersHearEachRealChangeOnce) {
  const auto built = buildFormula(u"a+b");
  MathRenderBox& box = *built->box;
  int calls = 0;
  const int id = box.addGeometryListener([&] { ++calls; });
  box.setSelectionIndexes(0, 2);
  // Sets the same indexes again, which must not reach the listener.
  box.setSelectionIndexes(0, 2);
  EXPECT_EQ(calls, 1);
  box.removeGeometryListener(id);
  box.setSelectionIndexes(0, 3);
  EXPECT_EQ(calls, 1);
}

// Records the boxes that are joined at the moment, in joining order, without owning them.
struct Registrar : MathSelectionRegistrar {
  std::vector<MathRenderBox*> boxes;
  void addSelectable(MathRenderBox& box) override { boxes.push_back(&box); }
  void removeSelectable(MathRenderBox& box) override { std::erase(boxes, &box); }
};

TEST(MathSelectionRegistration, JoinsWithContentAndLeavesWithout) {
  Registrar registrar;
  const auto built = buildFormula(u"a", 10, &registrar);
  EXPECT_EQ(registrar.boxes, std::vector<MathRenderBox*>{built->box.get()});
  // A null registrar takes the box out of its present one.
  built->box->setSelectionRegistrar(nullptr);
  EXPECT_TRUE(registrar.boxes.empty());

  // An empty formula joins at creation (content is assumed) and leaves after its layout.
  const auto empty = buildFormula(u"", 10, &registrar);
  EXPECT_TRUE(registrar.boxes.empty());
  EXPECT_FALSE(empty->box->selectedContent());
  Registrar other;
  // The box is free again and joins the new registrar at once, since it has content.
  built->box->setSelectionRegistrar(&other);
  EXPECT_EQ(other.boxes.size(), 1u);
  // other is declared after built and so is destroyed before it; dispose() takes the box out while
  // the registrar still exists.
  built->box->dispose();
  EXPECT_TRUE(other.boxes.empty());
}

}  // namespace
}  // namespace karvex
