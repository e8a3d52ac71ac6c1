/*
 * Checks how list, proof and tikzcd environments are parsed, mostly by comparing a text dump of
 * the node tree, followed by its diagnostics, with the expected text. Lists and proof environments
 * become arrays, prooftree builds a tree from a stack of premises, and tikzcd yields cells plus
 * arrows that name their cells by zero-based row and column. Since the dump omits much of an
 * arrow, later tests fetch the parsed arrows through arrowsOf and onlyArrow and check their
 * fields. The remaining tests call the option and label helpers directly, or probe the nesting
 * limit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "math/front/formula_expansion.h"
#include "math/front/tex_tokenizer.h"
#include "math/parser/list_environments.h"
#include "math/parser/math_parser.h"
#include "math/parser/tests/dump_cases.h"
#include "math/parser/tikzcd.h"

namespace karvex {
namespace {

using testing::dumpOf;
using testing::expectCases;

// An item becomes a table row with a label cell and a body cell. A label given as \item[x]
// replaces the number but still uses it up, so the next item is "2.". A nested list directly after
// \item stays in the body cell; after other text it gets a row of its own with an empty label
// cell, and text following it gets another such row. Text before the first \item is dropped.
TEST(ListsTest, ItemsLabelsAndNestedLists) {
  // Input that stops early marks the array incomplete without a diagnostic, even inside
  // "\end{itemi", so half-typed source stays quiet; a wrong but complete \end name closes the list
  // with an error. Definitions are local to an item, so \x is undefined in the second one. An
  // \item also closes an open proof inside the list, with its end mark and no diagnostic.
  expectCases(
      {
          {"\\begin{enumerate}\\item a\\item b\\item c\\end{enumerate}",
           R"D((row (array env="enumerate" kind="array" cols="rl" (tr (row (textgroup (row (text text="1.")))) (row (textgroup (row (text text="a"))))) (tr (row (textgroup (row (text text="2.")))) (row (textgroup (row (text text="b"))))) (tr (row (textgroup (row (text text="3.")))) (row (textgroup (row (text text="c"))))))))D"},
          {"\\begin{enumerate}\\item[x] a\\item b\\end{enumerate}",
           R"D((row (array env="enumerate" kind="array" cols="rl" (tr (row (textgroup (row (text text="x")))) (row (textgroup (row (text text="a"))))) (tr (row (textgroup (row (text text="2.")))) (row (textgroup (row (text text="b"))))))))D"},
          {"\\begin{enumerate}\\item a\\begin{itemize}\\item b\\end{itemize}\\end{enumerate}",
           R"D((row (array env="enumerate" kind="array" cols="rl" (tr (row (textgroup (row (text text="1.")))) (row (textgroup (row (text text="a"))))) (tr (row) (row (textgroup (row (array env="itemize" kind="array" cols="rl" (tr (row (textgroup (row (text text="–")))) (row (textgroup (row (text text="b")))))))))))))D"},
          {"\\begin{enumerate}\\item\\begin{enumerate}\\item\\begin{enumerate}\\item a\\item "
           "b\\end{enumerate}\\end{enumerate}\\end{enumerate}",
           R"D((row (array env="enumerate" kind="array" cols="rl" (tr (row (textgroup (row (text text="1.")))) (row (textgroup (row (array env="enumerate" kind="array" cols="rl" (tr (row (textgroup (row (text text="(a)")))) (row (textgroup (row (array env="enumerate" kind="array" cols="rl" (tr (row (textgroup (row (text text="i.")))) (row (textgroup (row (text text="a"))))) (tr (row (textgroup (row (text text="ii.")))) (row (textgroup (row (text text="b"))))))))))))))))))D"},
          {"\\begin{description}\\item[Term] text\\item plain\\end{description}",
           R"D((row (array env="description" kind="array" cols="ll" (tr (row (font font="textbf" (textgroup (row (text text="Term"))))) (row (textgroup (row (text text="text"))))) (tr (row (font font="textbf" (textgroup (row (text text=""))))) (row (textgroup (row (text text="plain"))))))))D"},
          {"\\begin{itemize}before\\item a\\end{itemize}",
           R"D((row (array env="itemize" kind="array" cols="rl" (tr (row (textgroup (row (text text="•")))) (row (textgroup (row (text text="a"))))))))D"},
          {"\\begin{itemize}no items\\end{itemize}",
           R"D((row (array env="itemize" kind="array" cols="rl")))D"},
          {"\\begin{itemize}\\item a\\begin{itemize}\\item b\\end{itemize}c\\end{itemize}", R"D((row (array env="itemize" kind="array" cols="rl" (tr (row (textgroup (row (text text="•")))) (row (textgroup (row (text text="a"))))) (tr (row) (row (textgroup (row (array env="itemize" kind="array" cols="rl" (tr (row (textgroup (row (text text="–")))) (row (textgroup (row (text text="b")))))))))) (tr (row) (row (textgroup (row (text text="c"))))))))D"},
          {"\\begin{itemize}\\item \\begin{itemize}\\item b\\end{itemize}\\end{itemize}",
           R"D((row (array env="itemize" kind="array" cols="rl" (tr (row (textgroup (row (text text="•")))) (row (textgroup (row (array env="itemize" kind="array" cols="rl" (tr (row (textgroup (row (text text="–")))) (row (textgroup (row (text text="b")))))))))))))D"},
          {"\\begin{itemize}\\item a\\end{enumerate}",
           "(row (array env=\"itemize\" kind=\"array\" cols=\"rl\" (tr (row (textgroup (row (text "
           "text=\"•\")))) (row (textgroup (row (text text=\"a\")))))))\n"
           "error mismatchedEnvironment at [22, 26): \\begin{itemize} ended by \\end{enumerate}"},
          {"\\begin{itemize}\\item a",
           R"D((row (array env="itemize" kind="array" cols="rl" incomplete (tr (row (textgroup (row (text text="•")))) (row (textgroup (row (text text="a"))))))))D"},
          {"\\begin{itemize}\\item[a",
           R"D((row (array env="itemize" kind="array" cols="rl" incomplete (tr (row (textgroup (row (text text="a")))) (row (textgroup (row)))))))D"},
          {"\\begin{itemize}\\item a\\end{itemi",
           R"D((row (array env="itemize" kind="array" cols="rl" incomplete (tr (row (textgroup (row (text text="•")))) (row (textgroup (row (text text="a"))))))))D"},
          {"\\begin{itemize}\\item \\def\\x{1}\\x\\item \\x\\end{itemize}",
           "(row (array env=\"itemize\" kind=\"array\" cols=\"rl\" (tr (row (textgroup (row (text "
           "text=\"•\")))) (row (textgroup (row (text text=\"1\"))))) (tr (row (textgroup (row "
           "(text text=\"•\")))) (row (textgroup (row (error code=\"undefinedControlSequence\" "
           "raw=\"\\\\x\")))))))\n"
           "error undefinedControlSequence at [38, 40): Undefined control sequence: \\x (did you "
           "mean \\(?)"},
          {"\\begin{enumerate}\\item a\\begin{proof}b\\item c\\end{enumerate}",
           R"D((row (array env="enumerate" kind="array" cols="rl" (tr (row (textgroup (row (text text="1.")))) (row (textgroup (row (text text="a") (array env="proof" kind="gathered" cols="l" (tr (row (textgroup (row (font font="textit" (textgroup (row (text text="Proof")))) (text text=". ") (text text="b") (text text=" □")))))))))) (tr (row (textgroup (row (text text="2.")))) (row (textgroup (row (text text="c"))))))))D"},
      });
}

// Axioms push onto a stack, and an inference takes its premises from the top, keeping their
// written order. With too few premises it takes those there are and warns. Trees left over at the
// end all stay, side by side. \LeftLabel and \doubleLine wait for the next inference, skip an
// axiom in between and are then used up, whereas \alwaysDashedLine stays in force for those that
// follow.
TEST(ProofsTest, ProofTreesAndProofs) {
  expectCases({
      {"\\begin{prooftree}\\AxiomC{A}\\AxiomC{B}\\BinaryInfC{C}\\end{prooftree}",
       R"D((row (prooftree (infer cmd="\\BinaryInfC" (infer cmd="\\AxiomC" (textgroup (row braced (text text="A")))) (infer cmd="\\AxiomC" (textgroup (row braced (text text="B")))) (textgroup (row braced (text text="C")))))))D"},
      {"\\begin{prooftree}\\UnaryInfC{A}\\end{prooftree}",
       "(row (prooftree (infer cmd=\"\\\\UnaryInfC\" (textgroup (row braced (text "
       "text=\"A\"))))))\n"
       "warning proofStackUnderflow at [17, 27): \\UnaryInfC needs 1 premises; none are available"},
      {"\\begin{prooftree}\\AxiomC{A}\\BinaryInfC{B}\\end{prooftree}",
       "(row (prooftree (infer cmd=\"\\\\BinaryInfC\" (infer cmd=\"\\\\AxiomC\" (textgroup (row "
       "braced (text text=\"A\")))) (textgroup (row braced (text text=\"B\"))))))\n"
       "warning proofStackUnderflow at [27, 38): \\BinaryInfC needs 2 premises; only 1 available"},
      {"\\begin{prooftree}\\LeftLabel{L}\\AxiomC{A}\\doubleLine\\UnaryInfC{B}\\UnaryInfC{C}\\end{"
       "prooftree}",
       R"D((row (prooftree (infer cmd="\\UnaryInfC" (infer cmd="\\UnaryInfC" rule=double (infer cmd="\\AxiomC" (textgroup (row braced (text text="A")))) left:(textgroup (row braced (text text="L"))) (textgroup (row braced (text text="B")))) (textgroup (row braced (text text="C")))))))D"},
      {"\\begin{prooftree}\\alwaysDashedLine\\AxiomC{A}\\UnaryInfC{B}\\RightLabel{R}\\UnaryInfC{C}"
       "\\end{prooftree}",
       R"D((row (prooftree (infer cmd="\\UnaryInfC" style=dashed (infer cmd="\\UnaryInfC" style=dashed (infer cmd="\\AxiomC" (textgroup (row braced (text text="A")))) (textgroup (row braced (text text="B")))) (textgroup (row braced (text text="C"))) right:(textgroup (row braced (text text="R")))))))D"},
      {"\\begin{prooftree}\\AxiomC{A}\\AxiomC{B}\\end{prooftree}",
       R"D((row (prooftree (infer cmd="\\AxiomC" (textgroup (row braced (text text="A")))) (infer cmd="\\AxiomC" (textgroup (row braced (text text="B")))))))D"},
      {"\\begin{prooftree}\\Axiom$a\\fCenter b$\\UnaryInf$c$\\end{prooftree}",
       R"D((row (prooftree (infer cmd="\\UnaryInf" (infer cmd="\\Axiom" before:(row (sym text="a" atom="ord")) (row (sym text="b" atom="ord"))) (row (sym text="c" atom="ord"))))))D"},
      {"\\begin{prooftree}\\def\\fCenter{=}\\Axiom$a\\fCenter b$\\end{prooftree}",
       R"D((row (prooftree (infer cmd="\\Axiom" before:(row (sym text="a" atom="ord") (sym text="=" atom="rel")) (row (sym text="b" atom="ord"))))))D"},
      {"\\begin{prooftree}\\AX$x$\\noLine\\UI$y$\\rootAtTop\\end{prooftree}",
       R"D((row (prooftree rootAtTop (infer cmd="\\UI" rule=none (infer cmd="\\AX" (row (sym text="x" atom="ord"))) (row (sym text="y" atom="ord"))))))D"},
      {"\\begin{prooftree}\\AxiomC{A}x\\end{prooftree}",
       "(row (prooftree (infer cmd=\"\\\\AxiomC\" (textgroup (row braced (text text=\"A\"))))))\n"
       "warning unexpectedInProof at [27, 28): Only bussproofs commands belong in a prooftree"},
      {"\\begin{prooftree}\\AxiomC{A}\\end{proof}",
       "(row (prooftree (infer cmd=\"\\\\AxiomC\" (textgroup (row braced (text text=\"A\"))))))\n"
       "error mismatchedEnvironment at [27, 31): \\begin{prooftree} ended by \\end{proof}"},
      {"\\begin{prooftree}\\AxiomC{A}",
       R"D((row (prooftree incomplete (infer cmd="\\AxiomC" (textgroup (row braced (text text="A")))))))D"},
      {"\\begin{prooftree}\\AxiomC{A}\\Bin",
       R"D((row (prooftree incomplete (infer cmd="\\AxiomC" (textgroup (row braced (text text="A")))))))D"},
      {"\\begin{prooftree}\\Axiom$a",
       R"D((row (prooftree incomplete (infer cmd="\\Axiom" (row (sym text="a" atom="ord"))))))D"},
      {"\\begin{prooftree}\\AxiomC{A}\\kernHyps{2pt}\\DisplayProof\\\\&\\UnaryInfC{B}\\end{"
       "prooftree}",
       R"D((row (prooftree (infer cmd="\\UnaryInfC" (infer cmd="\\AxiomC" (textgroup (row braced (text text="A")))) (textgroup (row braced (text text="B")))))))D"},
      {"\\begin{proof}Trivial.\\end{proof}",
       R"D((row (array env="proof" kind="gathered" cols="l" (tr (row (textgroup (row (font font="textit" (textgroup (row (text text="Proof")))) (text text=". ") (text text="Trivial.") (text text=" □"))))))))D"},
      {"\\begin{proof}[Beweis] Klar.\\end{proof}",
       R"D((row (array env="proof" kind="gathered" cols="l" (tr (row (textgroup (row (font font="textit" (textgroup (row (text text="Beweis")))) (text text=". ") (text text="Klar.") (text text=" □"))))))))D"},
      {"\\begin{proof}Text\\end{theorem}",
       "(row (array env=\"proof\" kind=\"gathered\" cols=\"l\" (tr (row (textgroup (row (font "
       "font=\"textit\" (textgroup (row (text text=\"Proof\")))) (text text=\". \") (text "
       "text=\"Text\") (text text=\" □\")))))))\n"
       "error mismatchedEnvironment at [17, 21): \\begin{proof} ended by \\end{theorem}"},
      {"\\begin{proof}Text",
       R"D((row (array env="proof" kind="gathered" cols="l" incomplete (tr (row (textgroup (row (font font="textit" (textgroup (row (text text="Proof")))) (text text=". ") (text text="Text"))))))))D"},
  });
}

TEST(TikzCdTest, CellsArrowsAndLabels) {
  // Quoted labels are taken out of the option text, and what follows the quotes, such as ' or
  // description, belongs to the label. Braces inside the quotes needn't balance: "x}{y" is read as
  // four symbols and the diagram still ends where it should. After "ampersand replacement=\&" the
  // cells are split at \&, while the value x leaves the plain & working. Definitions are local to
  // a cell.
  expectCases({
      {"\\begin{tikzcd}\\end{tikzcd}", R"D((row (tikzcd (tr (row)))))D"},
      {"\\begin{tikzcd}A\\arrow[r]&B\\end{tikzcd}",
       R"D((row (tikzcd (tr (row (sym text="A" atom="ord")) (row (sym text="B" atom="ord"))) (arrow from=0,0 to=0,1))))D"},
      {"\\begin{tikzcd}A\\arrow[r]&B\\\\\\end{tikzcd}",
       R"D((row (tikzcd (tr (row (sym text="A" atom="ord")) (row (sym text="B" atom="ord"))) (arrow from=0,0 to=0,1))))D"},
      {"\\begin{tikzcd}A&B\\\\\\arrow[u]\\end{tikzcd}",
       R"D((row (tikzcd (tr (row (sym text="A" atom="ord")) (row (sym text="B" atom="ord"))) (tr (row)) (arrow from=1,0 to=0,0))))D"},
      {"\\begin{tikzcd}A\\arrow[rr, \"f\", \"g\"']&&C\\end{tikzcd}",
       R"D((row (tikzcd (tr (row (sym text="A" atom="ord")) (row) (row (sym text="C" atom="ord"))) (arrow from=0,0 to=0,2 label:(row (sym text="f" atom="ord")) label[']:(row (sym text="g" atom="ord"))))))D"},
      {"\\begin{tikzcd}A\\arrow{r}[swap]{f}&B\\end{tikzcd}",
       R"D((row (tikzcd (tr (row (sym text="A" atom="ord")) (row (sym text="B" atom="ord"))) (arrow from=0,0 to=0,1 label[swap]:(row (sym text="f" atom="ord"))))))D"},
      {"\\begin{tikzcd}A\\rar[dashed]{f}&B\\end{tikzcd}",
       R"D((row (tikzcd (tr (row (sym text="A" atom="ord")) (row (sym text="B" atom="ord"))) (arrow from=0,0 to=0,1 opts="dashed" label:(row (sym text="f" atom="ord"))))))D"},
      {"\\begin{tikzcd}A\\arrow[r, \"f\"', swap]&B\\end{tikzcd}",
       R"D((row (tikzcd (tr (row (sym text="A" atom="ord")) (row (sym text="B" atom="ord"))) (arrow from=0,0 to=0,1 opts="swap" label[']:(row (sym text="f" atom="ord"))))))D"},
      {"\\begin{tikzcd}A\\arrow[to=2-3]&B\\\\C\\arrow[from=l, r]&D\\end{tikzcd}",
       R"D((row (tikzcd (tr (row (sym text="A" atom="ord")) (row (sym text="B" atom="ord"))) (tr (row (sym text="C" atom="ord")) (row (sym text="D" atom="ord"))) (arrow from=0,0 to=1,2 opts="to=2-3") (arrow from=1,-1 to=1,0 opts="from=l"))))D"},
      {"\\begin{tikzcd}[row sep={1cm,between origins}, sep=small]A\\end{tikzcd}",
       R"D((row (tikzcd options="row sep={1cm,between origins}, sep=small" (tr (row (sym text="A" atom="ord"))))))D"},
      {"\\begin{tikzcd}[ampersand replacement=\\&]A\\&B\\end{tikzcd}",
       R"D((row (tikzcd options="ampersand replacement=\\&" (tr (row (sym text="A" atom="ord")) (row (sym text="B" atom="ord"))))))D"},
      {"\\begin{tikzcd}[ampersand replacement=x]A&B\\end{tikzcd}",
       R"D((row (tikzcd options="ampersand replacement=x" (tr (row (sym text="A" atom="ord")) (row (sym text="B" atom="ord"))))))D"},
      {"\\begin{tikzcd}\\def\\x{1}\\x&\\x\\end{tikzcd}",
       "(row (tikzcd (tr (row (sym text=\"1\" atom=\"ord\")) (row (error "
       "code=\"undefinedControlSequence\" raw=\"\\\\x\")))))\n"
       "error undefinedControlSequence at [26, 28): Undefined control sequence: \\x (did you mean "
       "\\(?)"},
      {"\\begin{tikzcd}A\\arrow[r, \"\\alpha\" description, bend right, Red]&B",
       R"D((row (tikzcd incomplete (tr (row (sym text="A" atom="ord")) (row (sym text="B" atom="ord"))) (arrow from=0,0 to=0,1 opts="bend right, Red" label[description]:(row (sym text="α" atom="ord" cmd="\\alpha"))))))D"},
      {"\\begin{tikzcd}A\\arrow[r, \"x}{y\"]&B\\end{tikzcd}z",
       R"D((row (tikzcd (tr (row (sym text="A" atom="ord")) (row (sym text="B" atom="ord"))) (arrow from=0,0 to=0,1 label:(row (sym text="x" atom="ord") (sym text="}" atom="close") (sym text="{" atom="open") (sym text="y" atom="ord")))) (sym text="z" atom="ord")))D"},
      {"\\begin{tikzcd}A\\end{tikz}",
       "(row (tikzcd (tr (row (sym text=\"A\" atom=\"ord\")))))\n"
       "error mismatchedEnvironment at [15, 19): \\begin{tikzcd} ended by \\end{tikz}"},
      {"\\begin{tikzcd}[labels=swap, arrows=dashed]A\\arrow[r, \"f\"]&B\\end{tikzcd}",
       R"D((row (tikzcd options="labels=swap, arrows=dashed" (tr (row (sym text="A" atom="ord")) (row (sym text="B" atom="ord"))) (arrow from=0,0 to=0,1 label:(row (sym text="f" atom="ord"))))))D"},
  });
}

// A diagram's arrows as parsed (the dump shows only their cells, options and labels).
std::vector<TikzCdArrow> arrowsOf(const std::string& source) {
  // Only the first diagram among the top-level items is looked at. Its arrows are returned by
  // value, so they outlive the parse result.
  const MathParseResult result = parseMath(fromUtf8(source));
  for (const NodePtr& item : result.root->items) {
    if (const auto* diagram = dynamic_cast<const TikzCdNode*>(item.get()))
      return diagram->arrows;
  }
  // The failure is recorded but doesn't stop the test, so callers get an empty vector and must
  // check its size before indexing.
  ADD_FAILURE() << "no diagram in " << source;
  return {};
}

// Puts the options on an arrow in the first of two cells, so "r" points at B. If the count isn't
// one, it records a failure and returns a default arrow, and the caller's field checks still run.
TikzCdArrow onlyArrow(const std::string& options) {
  std::vector<TikzCdArrow> arrows =
      arrowsOf("\\begin{tikzcd}A\\arrow[" + options + "]&B\\end{tikzcd}");
  if (arrows.size() != 1) {
    ADD_FAILURE() << options;
    return {};
  }
  return arrows[0];
}

TEST(TikzCdTest, ArrowTipsLinesAndColours) {
  struct TipCase {
    const char* options;
    DiagramTip tail;
    DiagramTip head;
    bool doubleLine;
    DiagramLine line;
  };
  // Options apply in the order written and change only what they concern. In "dashleftarrow,
  // solid" the line becomes solid but the reversed tips stay; in "harpoon', maps to" the second
  // word sets the tail and leaves the head; and rightsquigarrow after dashed keeps the dashes.
  // "equal" removes both tips and doubles the line.
  const TipCase cases[] = {
      {"r", DiagramTip::none, DiagramTip::arrow, false, DiagramLine::solid},
      {"r, Rightarrow", DiagramTip::none, DiagramTip::arrow, true, DiagramLine::solid},
      {"r, =>", DiagramTip::none, DiagramTip::arrow, true, DiagramLine::solid},
      {"r, <-", DiagramTip::arrow, DiagramTip::none, false, DiagramLine::solid},
      {"r, |->", DiagramTip::bar, DiagramTip::arrow, false, DiagramLine::solid},
      {"r, hook', two heads", DiagramTip::hookOpposite, DiagramTip::twoHeads, false,
       DiagramLine::solid},
      {"r, dashed, rightsquigarrow", DiagramTip::none, DiagramTip::arrow, false,
       DiagramLine::dashed},
      {"r, dashleftarrow, solid", DiagramTip::arrow, DiagramTip::none, false, DiagramLine::solid},
      {"r, equal", DiagramTip::none, DiagramTip::none, true, DiagramLine::solid},
      {"r, harpoon', maps to", DiagramTip::bar, DiagramTip::harpoonOpposite, false,
       DiagramLine::solid},
  };
  for (const TipCase& c : cases) {
    const TikzCdArrow arrow = onlyArrow(c.options);
    EXPECT_EQ(arrow.tail, c.tail) << c.options;
    EXPECT_EQ(arrow.head, c.head) << c.options;
    EXPECT_EQ(arrow.doubleLine, c.doubleLine) << c.options;
    EXPECT_EQ(arrow.line, c.line) << c.options;
  }
  // The low three bytes of a colour are red, green and blue. A bare colour name, color= and draw=
  // all set the same field, and capitalised names work too.
  EXPECT_EQ(onlyArrow("r, Red").color, MathColor{0xffff0000u});
  EXPECT_EQ(onlyArrow("r, red").color, MathColor{0xffff0000u});
  EXPECT_EQ(onlyArrow("r, color=Blue").color, MathColor{0xff0000ffu});
  // An unknown colour name leaves the colour unset.
  EXPECT_FALSE(onlyArrow("r, color=nosuch").color);
  EXPECT_FALSE(onlyArrow("r, draw=none").draw);
  EXPECT_EQ(onlyArrow("r, draw=green").color, MathColor{0xff008000u});
  EXPECT_TRUE(onlyArrow("r, crossing over").crossingOver);
  // A phantom arrow isn't drawn, but its label is kept and moves to the centre of the line.
  const TikzCdArrow phantom = onlyArrow("r, phantom, \"f\"");
  EXPECT_FALSE(phantom.draw);
  ASSERT_EQ(phantom.labels.size(), 1u);
  EXPECT_EQ(phantom.labels[0].placement, DiagramLabelPlacement::center);
}

TEST(TikzCdTest, BendsShiftsAndPositions) {
  // Bends to the left are positive and bends to the right negative, with 30 degrees when no angle
  // is given.
  EXPECT_EQ(onlyArrow("r, bend right").bend, -30);
  EXPECT_EQ(onlyArrow("r, bend left=45").bend, 45);
  // An unreadable angle is ignored, so the earlier 45 survives.
  EXPECT_EQ(onlyArrow("r, bend left=45, bend left=x").bend, 45);
  // Text that parses to infinity or NaN, or overflows like 1e999, counts as unreadable too;
  // otherwise a non-finite angle would reach the code that uses the bend.
  for (const char* unreadable : {"nan", "inf", "-inf", "1e999", "NaN"})
    EXPECT_EQ(onlyArrow(std::string("r, bend left=") + unreadable).bend, 0) << unreadable;
  // A shift without a unit is a multiple of 0.56ex, so 2 gives 1.12ex and a bare "shift left"
  // gives 0.56ex. A value with a unit is taken as written, negated for "shift right", and an
  // unreadable one leaves the shift unset.
  const std::optional<MathLength> left = onlyArrow("r, shift left=2").shift;
  ASSERT_TRUE(left);
  EXPECT_EQ(left->unit, LengthUnit::ex);
  EXPECT_NEAR(left->value, 1.12, 1e-12);
  const std::optional<MathLength> one = onlyArrow("r, shift left").shift;
  ASSERT_TRUE(one);
  EXPECT_NEAR(one->value, 0.56, 1e-12);
  EXPECT_EQ(onlyArrow("r, shift right=3pt").shift, (MathLength{-3, LengthUnit::pt}));
  EXPECT_FALSE(onlyArrow("r, shift right=inf").shift);
  EXPECT_FALSE(onlyArrow("r, shift left=wide").shift);

  // Works like onlyArrow, one level down: exactly one label is expected, otherwise a failure is
  // recorded and a default label returned.
  const auto labelOf = [](const std::string& options) {
    const TikzCdArrow arrow = onlyArrow(options);
    if (arrow.labels.size() != 1) {
      ADD_FAILURE() << options;
      return TikzCdLabel{};
    }
    return arrow.labels[0];
  };
  // Positions run along the arrow from 0 to 1 and are clamped, so 1.5 becomes 1. Unreadable
  // values, NaN included, leave the middle, 0.5.
  EXPECT_EQ(labelOf("r, \"f\" pos=1.5").position, 1);
  EXPECT_EQ(labelOf("r, \"f\" pos=x").position, 0.5);
  EXPECT_EQ(labelOf("r, \"f\" pos=nan").position, 0.5);
  EXPECT_EQ(labelOf("r, \"f\" near start").position, 0.25);
  // Unlike placement words, a position word on the arrow does reach its label.
  EXPECT_EQ(labelOf("r, near end, \"f\"").position, 0.75);
  EXPECT_EQ(labelOf("r, \"f\" description").placement, DiagramLabelPlacement::description);
  // Placement words of the arrow are not forwarded.
  EXPECT_EQ(labelOf("r, above, \"f\"").placement, DiagramLabelPlacement::auto_);
  // Braces group several options for one label, so the comma inside doesn't end the label's part.
  EXPECT_EQ(labelOf("r, \"f\" {above, blue}").color, MathColor{0xff0000ffu});
  EXPECT_TRUE(labelOf("r, \"f\"'").swapped);
  // The ' on the label and swap on the arrow cancel each other out; either one alone swaps the
  // label.
  EXPECT_FALSE(labelOf("r, \"f\"', swap").swapped);
  EXPECT_TRUE(labelOf("r, swap, \"f\"").swapped);
}

TEST(TikzCdTest, CellsNamedByToAndFrom) {
  // Source cells are written row-column from 1 and stored from 0, so to=2-3 becomes 1,2. The
  // second arrow sits in cell 1,1: from=l moves its start to 1,0, and r then leads back to 1,1.
  std::vector<TikzCdArrow> arrows = arrowsOf(
      "\\begin{tikzcd}A\\arrow[to=2-3]&B\\\\C&D\\arrow[from=l, r]\\arrow[to=0-99999999999, "
      "from=999999999999-1, dddd]\\end{tikzcd}");
  ASSERT_EQ(arrows.size(), 3u);
  EXPECT_EQ(std::make_pair(arrows[0].toRow, arrows[0].toColumn), std::make_pair(1, 2));
  EXPECT_EQ(std::make_pair(arrows[1].fromRow, arrows[1].fromColumn), std::make_pair(1, 0));
  EXPECT_EQ(std::make_pair(arrows[1].toRow, arrows[1].toColumn), std::make_pair(1, 1));
  // Kept as written, saturated.
  EXPECT_EQ(arrows[2].toRow, -1);
  // The number is capped at the largest int before 1 is subtracted, so neither step overflows.
  EXPECT_EQ(arrows[2].toColumn, std::numeric_limits<int>::max() - 1);
  EXPECT_EQ(arrows[2].fromRow, std::numeric_limits<int>::max() - 1);
}

TEST(TikzCdTest, OptionText) {
  // Commas inside braces or quotes don't split. Surrounding spaces are trimmed and empty entries
  // dropped, so ",," adds nothing.
  EXPECT_EQ(splitTikzCdOptions(u" a , {b,c}, \"x,y\" ,, d=e "),
            (std::vector<std::u16string>{u"a", u"{b,c}", u"\"x,y\"", u"d=e"}));
  // Runs of spaces in the key shrink to one, and the value loses its outer spaces and one pair of
  // braces.
  EXPECT_EQ(parseTikzCdOption(u"  row   sep = { 1cm } "),
            (std::pair<std::u16string, std::optional<std::u16string>>{u"row sep", u"1cm"}));
  // The arrow tip <=> contains an equals sign but must stay a whole key without a value, or it
  // would be split into "<" and ">".
  EXPECT_EQ(parseTikzCdOption(u"<=>").first, u"<=>");
  EXPECT_FALSE(parseTikzCdOption(u"<=>").second);
  EXPECT_FALSE(parseTikzCdOption(u"bend  left").second);
  // The space after \alpha has to remain, since "\alphab" would read as another command. The
  // double space before d becomes a single one.
  EXPECT_EQ(tikzCdOptionText(tokenizeText(u"\\alpha b\\,c  d")), u"\\alpha b\\,c d");
}

TEST(ListsTest, LabelFormats) {
  // Zero has no Roman form and gives empty text. Above 3999 the m is simply repeated, so 4000 is
  // "mmmm".
  EXPECT_EQ(formatRomanLower(0), u"");
  EXPECT_EQ(formatRomanLower(1994), u"mcmxciv");
  EXPECT_EQ(formatRomanLower(4000), u"mmmm");
  // Letters count without a zero digit: 26 is "z", 27 is "aa", 702 = 26 * 26 + 26 is "zz" and 703
  // is "aaa". The largest 64-bit number needs 14 letters and must not overflow on the way.
  EXPECT_EQ(formatAlphaLower(0), u"");
  EXPECT_EQ(formatAlphaLower(1), u"a");
  EXPECT_EQ(formatAlphaLower(26), u"z");
  EXPECT_EQ(formatAlphaLower(27), u"aa");
  EXPECT_EQ(formatAlphaLower(702), u"zz");
  EXPECT_EQ(formatAlphaLower(703), u"aaa");
  EXPECT_EQ(formatAlphaLower(std::numeric_limits<std::int64_t>::max()).size(), 14u);
  // The last argument is the nesting depth, counted from 0. Numbers go through "3.", "(aa)", "iv."
  // and "B.", and from depth 4 on the case here is back to plain digits. Bullets change to a dash
  // when nested, and description items have no default label.
  EXPECT_EQ(listItemLabel(ListKind::number, 3, 0), u"3.");
  EXPECT_EQ(listItemLabel(ListKind::number, 27, 1), u"(aa)");
  EXPECT_EQ(listItemLabel(ListKind::number, 4, 2), u"iv.");
  EXPECT_EQ(listItemLabel(ListKind::number, 2, 3), u"B.");
  EXPECT_EQ(listItemLabel(ListKind::number, 1, 4), u"1.");
  EXPECT_EQ(listItemLabel(ListKind::bullet, 1, 0), u"\u2022");
  EXPECT_EQ(listItemLabel(ListKind::bullet, 1, 5), u"\u2013");
  EXPECT_EQ(listItemLabel(ListKind::description, 1, 0), u"");
}

// Each \UnaryInfC wraps the tree so far, so 200 of them nest 200 deep although the source itself
// is flat. The limit must therefore apply to the tree being built, not just to nested groups in
// the input.
TEST(ProofsTest, DeepTreesEndInTheNestingLimit) {
  std::string source = "\\begin{prooftree}\\AxiomC{}";
  for (int i = 0; i < 200; ++i)
    source += "\\UnaryInfC{}";
  source += "\\end{prooftree}";
  const MathParseResult result = parseMath(fromUtf8(source));
  int nesting = 0;
  for (const MathDiagnostic& d : result.diagnostics)
    nesting += d.code == u"maxNesting" ? 1 : 0;
  // Passing the limit is reported once, not again for every further inference, and brings no other
  // diagnostics with it.
  EXPECT_EQ(nesting, 1);
  EXPECT_EQ(result.diagnostics.size(), 1u);

  // Up to the limit the tree stands.
  std::string deep = "\\begin{prooftree}\\AxiomC{}";
  // 120 levels must still parse without a diagnostic; together with the 200 above this brackets
  // the limit without fixing its exact value.
  for (int i = 0; i < 120; ++i)
    deep += "\\UnaryInfC{}";
  deep += "\\end{prooftree}";
  EXPECT_TRUE(parseMath(fromUtf8(deep)).diagnostics.empty());
}

TEST(EnvironmentDispatchTest, NoEnvironmentIsUnsupported) {
  // The dump contains diagnostics as well as nodes, so searching it for the code is enough to
  // notice an environment that has no parser.
  for (const char* source :
       {"\\begin{itemize}\\item a\\end{itemize}", "\\begin{enumerate}\\item a\\end{enumerate}",
        "\\begin{description}\\item a\\end{description}", "\\begin{tikzcd}a\\end{tikzcd}",
        "\\begin{prooftree}\\AxiomC{a}\\end{prooftree}", "\\begin{proof}a\\end{proof}"})
    EXPECT_EQ(dumpOf(source).find("unsupportedCommand"), std::string::npos) << source;
}

TEST(TikzCdTest, EnvironmentOptions) {
  // Returns the first item if it is a diagram, otherwise null, which the ASSERT_TRUE after each
  // call catches. The shared pointer keeps the node alive after the parse result is gone.
  const auto diagramOf = [](const std::string& source) -> std::shared_ptr<const TikzCdNode> {
    const MathParseResult result = parseMath(fromUtf8(source));
    if (result.root->items.empty())
      return nullptr;
    return std::dynamic_pointer_cast<const TikzCdNode>(result.root->items[0]);
  };
  // The braces hold a length and a flag together; both go to the rows, and the columns stay unset.
  const auto rowSep = diagramOf("\\begin{tikzcd}[row sep={1cm,between origins}]A\\end{tikzcd}");
  ASSERT_TRUE(rowSep);
  EXPECT_EQ(rowSep->rowSeparation, (MathLength{1, LengthUnit::cm}));
  EXPECT_TRUE(rowSep->rowSeparationBetweenOrigins);
  EXPECT_FALSE(rowSep->columnSeparation);
  // Later options override earlier ones: sep=small sets both directions, then huge replaces the
  // column value with 4.8em. The unreadable "3q" clears the row value instead of leaving the 0.9em
  // from small, unlike an unreadable bend, which is ignored.
  const auto sep =
      diagramOf("\\begin{tikzcd}[sep=small, column sep=huge, row sep=3q]A\\end{tikzcd}");
  ASSERT_TRUE(sep);
  EXPECT_FALSE(sep->rowSeparation);
  EXPECT_EQ(sep->columnSeparation, (MathLength{4.8, LengthUnit::em}));
  const auto small = diagramOf("\\begin{tikzcd}[sep=small]A\\end{tikzcd}");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->rowSeparation, (MathLength{0.9, LengthUnit::em}));
  EXPECT_EQ(small->columnSeparation, (MathLength{1.2, LengthUnit::em}));

  // Defaults from the environment apply first and the arrow's own options after them, so solid
  // beats dashed while the red colour remains.
  const std::vector<TikzCdArrow> arrows = arrowsOf(
      "\\begin{tikzcd}[labels=swap, arrows={dashed, red}]A\\arrow[r, \"f\", solid]&B\\end{tikzcd}");
  ASSERT_EQ(arrows.size(), 1u);
  EXPECT_EQ(arrows[0].line, DiagramLine::solid);
  EXPECT_EQ(arrows[0].color, MathColor{0xffff0000u});
  ASSERT_EQ(arrows[0].labels.size(), 1u);
  EXPECT_TRUE(arrows[0].labels[0].swapped);
  // The inherited swap shows only in the swapped flag; the label's own option list holds just what
  // was written on it, here nothing.
  EXPECT_TRUE(arrows[0].labels[0].options.empty());
}

}  // namespace
}  // namespace karvex
