/*
 * Runs whole formulas through the parser and compares the printed tree for the constructs that
 * read rows and cells: named environments, the plain TeX forms with braces, CD diagrams, \substack
 * and a bare & in a formula. Tables of source and expected dump go through expectCases; some later
 * tests build long inputs in loops to reach the limits on columns, nodes and nesting. Recovery is
 * part of what is checked, so a broken input still has an expected tree, followed by its
 * diagnostics with their source ranges. The last test looks at the environment table itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "math/front/formula_expansion.h"
#include "math/front/macro_store.h"
#include "math/parser/command_table.h"
#include "math/parser/environment_table.h"
#include "math/parser/math_parser.h"
#include "math/parser/primitive_table.h"
#include "math/parser/tests/dump_cases.h"

namespace karvex {
namespace {

using testing::Case;
using testing::dumpOf;
using testing::expectCases;

// The specification decides how the cells are read: a p column or a tabular gives text, so a b
// stays one text with its blank, while the c, l and r columns of an array give math symbols. The
// cols string is the specification after user column types, macros and repetitions have been
// worked out, which is why *{3}{c} prints as ccc and !{:} prints as an @ entry. When nothing
// usable is left, cols is missing from the dump.
TEST(EnvironmentsTest, ColumnSpecifications) {
  // A bad entry costs just that entry: q in lq is dropped with an error, a p column with the width
  // wide falls back to l, and a <{x} with no column before it disappears silently. For tabularx
  // the l column counts in the division too: 12cm with lX gives p{6cm}, 12 / 2, the same as with
  // two X columns. The doubled backslashes in the raw strings are really in the dump, which
  // escapes the backslash of a command.
  expectCases({
      {"\\begin{array}{|l|c|}a&b\\end{array}",
       R"D((row (array env="array" kind="array" cols="|l|c|" (tr (row (sym text="a" atom="ord")) (row (sym text="b" atom="ord"))))))D"},
      {"\\begin{array}{|l|c|r|}a\\end{array}",
       R"D((row (array env="array" kind="array" cols="|l|c|r|" (tr (row (sym text="a" atom="ord"))))))D"},
      {"\\begin{array}{c}a\\\\\\hline\\end{array}",
       R"D((row (array env="array" kind="array" cols="c" (tr (row (sym text="a" atom="ord"))) hline)))D"},
      {"\\begin{array}{@{}c@{}}a\\end{array}",
       R"D((row (array env="array" kind="array" cols="@{(row braced)}c@{(row braced)}" (tr (row (sym text="a" atom="ord"))))))D"},
      {"\\begin{array}{c!{:}c}a&b\\end{array}",
       R"D((row (array env="array" kind="array" cols="c@{(row braced (sym text=\":\" atom=\"rel\"))}c" (tr (row (sym text="a" atom="ord")) (row (sym text="b" atom="ord"))))))D"},
      {"\\begin{array}{*{3}{c}}a\\end{array}",
       R"D((row (array env="array" kind="array" cols="ccc" (tr (row (sym text="a" atom="ord"))))))D"},
      {"\\begin{array}{*{x}{c}}a\\end{array}",
       R"D((row (array env="array" kind="array" (tr (row (sym text="a" atom="ord"))))))D"},
      {"\\begin{array}{p{2cm}}a b\\end{array}",
       R"D((row (array env="array" kind="array" cols="p{2cm}" (tr (row (textgroup (row (text text="a b"))))))))D"},
      {"\\begin{array}{p{wide}}a\\end{array}",
       "(row (array env=\"array\" kind=\"array\" cols=\"l\" (tr (row (sym text=\"a\" "
       "atom=\"ord\")))))\n"
       "error invalidColumnSpec at [14, 15): Invalid width 'wide' for a p column"},
      {"\\begin{array}{lq}a\\end{array}",
       "(row (array env=\"array\" kind=\"array\" cols=\"l\" (tr (row (sym text=\"a\" "
       "atom=\"ord\")))))\n"
       "error invalidColumnSpec at [15, 16): Unknown column type 'q'"},
      {"\\begin{array}r a\\end{array}",
       R"D((row (array env="array" kind="array" cols="r" (tr (row (sym text="a" atom="ord"))))))D"},
      {"\\begin{array}x a\\end{array}",
       "(row (array env=\"array\" kind=\"array\" (tr (row (sym text=\"a\" atom=\"ord\")))))\n"
       "error invalidColumnSpec at [13, 14): Invalid column specification 'x'"},
      {"\\begin{array}{c:c}a&b\\end{array}",
       R"D((row (array env="array" kind="array" cols="c:c" (tr (row (sym text="a" atom="ord")) (row (sym text="b" atom="ord"))))))D"},
      {"\\begin{array}{<{x}l>{\\alpha}c<{\\beta}}a&b\\end{array}",
       R"D((row (array env="array" kind="array" cols="l>{\\alpha}c<{\\beta}" (tr (row (sym text="a" atom="ord")) (row (sym text="α" atom="ord" cmd="\\alpha") (sym text="b" atom="ord") (sym text="β" atom="ord" cmd="\\beta"))))))D"},
      {"\\newcolumntype{C}{>{\\bfseries}p{2cm}}\\begin{tabular}{C}x\\end{tabular}",
       R"D((row (array env="tabular" kind="array" cols=">{\\bfseries}p{2cm}" (tr (row (textgroup (row (font font="textbf" (row (text text="x"))))))))))D"},
      {"\\newcolumntype{R}[1]{>{#1}r}\\begin{array}{R{-}}x\\end{array}",
       R"D((row (array env="array" kind="array" cols=">{-}r" (tr (row (sym text="−" atom="bin") (sym text="x" atom="ord"))))))D"},
      {"\\def\\cols{cc}\\begin{array}{\\cols}a&b\\end{array}",
       R"D((row (array env="array" kind="array" cols="cc" (tr (row (sym text="a" atom="ord")) (row (sym text="b" atom="ord"))))))D"},
      {"\\begin{tabularx}{12cm}{lX}a&b\\end{tabularx}",
       R"D((row (array env="tabular" kind="array" cols="lp{6cm}" (tr (row (textgroup (row (text text="a")))) (row (textgroup (row (text text="b"))))))))D"},
      {"\\begin{tabularx}{12cm}{X>{\\bfseries}X}a&b\\end{tabularx}",
       R"D((row (array env="tabular" kind="array" cols="p{6cm}p{6cm}" (tr (row (textgroup (row (text text="a")))) (row (textgroup (row (text text="b"))))))))D"},
      {"\\begin{tabular*}{wide}{c}a\\end{tabular*}",
       "(row (array env=\"tabular\" kind=\"array\" cols=\"c\" (tr (row (textgroup (row (text "
       "text=\"a\")))))))\n"
       "error invalidArgument at [0, 6): Invalid table width 'wide'"},
      {"\\begin{tabular}{>{\\bfseries}l<{:}}a\\\\b\\end{tabular}",
       R"D((row (array env="tabular" kind="array" cols=">{\\bfseries}l<{:}" (tr (row (textgroup (row (font font="textbf" (row (text text="a:"))))))) (tr (row (textgroup (row (font font="textbf" (row (text text="b:"))))))))))D"},
      // Inserted material reads back as written: a blank only before a letter.
      {"\\begin{tabular}{>{\\color{red}x}l}a\\end{tabular}",
       R"D((row (array env="tabular" kind="array" cols=">{\\color{red}x}l" (tr (row (textgroup (row (color color=#ff0000 (row (text text="xa"))))))))))D"},
      {"\\begin{tabular}{>{\\itshape\\bfseries}l}a\\end{tabular}",
       R"D((row (array env="tabular" kind="array" cols=">{\\itshape\\bfseries}l" (tr (row (textgroup (row (font font="textit" (row (font font="textbf" (row (text text="a"))))))))))))D"},
      {"\\begin{tabular}{>{\\bfseries x}l}a\\end{tabular}",
       R"D((row (array env="tabular" kind="array" cols=">{\\bfseries x}l" (tr (row (textgroup (row (font font="textbf" (row (text text="xa"))))))))))D"},
      {"\\begin{tabular}{>{$}l<{$}}a^2\\end{tabular}",
       R"D((row (array env="tabular" kind="array" cols=">{$}l<{$}" (tr (row (scripts base:(sym text="a" atom="ord") sup:(sym text="2" atom="ord")))))))D"},
      // Row ends that come out of a column's template end nothing.
      {"\\begin{tabular}{>{\\crcr}l}a\\end{tabular}",
       R"D((row (array env="tabular" kind="array" cols=">{\\crcr}l" (tr (row (textgroup (row (text text="a"))))))))D"},
      {"\\begin{tabular}{>{x\\\\}l<{\\cr y}}a&b\\\\c\\end{tabular}",
       R"D((row (array env="tabular" kind="array" cols=">{x\\\\}l<{\\cr y}" (tr (row (textgroup (row (text text="x") (text text="a") (text text="y")))) (row (sym text="b" atom="ord"))) (tr (row (textgroup (row (text text="x") (text text="c") (text text="y"))))))))D"},
      {"\\begin{array}{c",
       R"D((row (array env="array" kind="array" cols="c" incomplete (tr (row)))))D"},
      {"\\begin{array}", R"D((row (array env="array" kind="array" incomplete (tr (row)))))D"},
  });
}

// Rules and gaps belong to row boundaries. A rule before a row's first cell is stored with that
// row, inside its tr, and one after the last row end is printed behind the rows, so \hline after a
// final row end adds no empty row. Once a cell has content, or outside an array, the same commands
// become an error node and reading goes on behind them, with the argument of \cline or \noalign
// consumed.
TEST(EnvironmentsTest, RowRulesGapsAndNoalign) {
  // \noalign is sorted by its content. Plain skips and \hrule become marks of the following row,
  // such as smallskip or hline, and their lengths are not printed. Words turn the material into
  // \intertext, which gets an unnumbered row of its own in align but goes in front of the next
  // cell in matrix. An \intertext typed in mid-cell stays where it is. A bad range such as
  // \cline{2} or \cmidrule{x} reports an error and leaves no rule; blanks as in { 1 - 2 } are
  // allowed.
  expectCases({
      {"\\begin{matrix}a&b\\\\c&d\\\\\\end{matrix}",
       R"D((row (array env="matrix" kind="matrix" (tr (row (sym text="a" atom="ord")) (row (sym text="b" atom="ord"))) (tr (row (sym text="c" atom="ord")) (row (sym text="d" atom="ord"))))))D"},
      {"\\begin{matrix}a\\\\[2pt]b\\\\*[2pt]c\\\\*d\\end{matrix}",
       R"D((row (array env="matrix" kind="matrix" (tr gap=2pt (row (sym text="a" atom="ord"))) (tr gap=2pt (row (sym text="b" atom="ord"))) (tr (row (sym text="c" atom="ord"))) (tr (row (sym text="d" atom="ord"))))))D"},
      {"\\begin{matrix}a\\\\[x]b\\end{matrix}",
       "(row (array env=\"matrix\" kind=\"matrix\" (tr (row (sym text=\"a\" atom=\"ord\"))) (tr "
       "(row (sym text=\"b\" atom=\"ord\")))))\n"
       "error invalidSize at [17, 18): Invalid size 'x' for ["},
      {"\\begin{matrix}a\\cr b\\tabularnewline c\\end{matrix}",
       R"D((row (array env="matrix" kind="matrix" (tr (row (sym text="a" atom="ord"))) (tr (row (sym text="b" atom="ord"))) (tr (row (sym text="c" atom="ord"))))))D"},
      {"\\begin{array}{ccc}\\cline{2-3}a&b&c\\\\\\cline{2}d\\end{array}",
       "(row (array env=\"array\" kind=\"array\" cols=\"ccc\" (tr cline2-3 (row (sym text=\"a\" "
       "atom=\"ord\")) (row (sym text=\"b\" atom=\"ord\")) (row (sym text=\"c\" atom=\"ord\"))) "
       "(tr (row (sym text=\"d\" atom=\"ord\")))))\n"
       "error invalidCline at [36, 42): \\cline needs a column range like 2-3"},
      {"\\begin{array}{cc}\\cline{ 1 - 2 }a\\\\\\cline{1-1234567890}b\\end{array}",
       "(row (array env=\"array\" kind=\"array\" cols=\"cc\" (tr cline1-2 (row (sym text=\"a\" "
       "atom=\"ord\"))) (tr (row (sym text=\"b\" atom=\"ord\")))))\n"
       "error invalidCline at [35, 41): \\cline needs a column range like 2-3"},
      {"\\begin{array}{c}\\hline\\hdashline a\\\\\\hline\\hline\\end{array}",
       R"D((row (array env="array" kind="array" cols="c" (tr hline hdashline (row (sym text="a" atom="ord"))) hline hline)))D"},
      {"\\begin{array}{c}\\toprule a\\\\\\midrule[2pt] b\\\\\\bottomrule\\addlinespace\\end{array}",
       R"D((row (array env="array" kind="array" cols="c" (tr toprule (row (sym text="a" atom="ord"))) (tr midrule (row (sym text="b" atom="ord"))) bottomrule addlinespace)))D"},
      {"\\begin{array}{cc}\\cmidrule(lr){1-2}a\\\\\\cmidrule{x}b\\end{array}",
       "(row (array env=\"array\" kind=\"array\" cols=\"cc\" (tr cmidrule1-2 (row (sym text=\"a\" "
       "atom=\"ord\"))) (tr (row (sym text=\"b\" atom=\"ord\")))))\n"
       "error invalidCline at [38, 47): \\cmidrule needs a column range like 2-3"},
      {"\\begin{matrix}a\\\\\\noalign{\\smallskip}b\\end{matrix}",
       R"D((row (array env="matrix" kind="matrix" (tr (row (sym text="a" atom="ord"))) (tr smallskip (row (sym text="b" atom="ord"))))))D"},
      {"\\begin{matrix}a\\\\\\noalign{\\medskip\\bigskip\\hrule height 2pt}b\\end{matrix}",
       R"D((row (array env="matrix" kind="matrix" (tr (row (sym text="a" atom="ord"))) (tr medskip bigskip hline (row (sym text="b" atom="ord"))))))D"},
      {"\\begin{matrix}a\\\\\\noalign{\\vskip 5pt}\\noalign{\\vspace{1em}}b\\end{matrix}",
       R"D((row (array env="matrix" kind="matrix" (tr (row (sym text="a" atom="ord"))) (tr vskip vspace (row (sym text="b" atom="ord"))))))D"},
      {"\\begin{align}a\\\\\\noalign{some words}b\\end{align}",
       R"D((row (array env="align" kind="aligned" (tr numbered (row (sym text="a" atom="ord"))) (tr (row (textgroup cmd="\\intertext" (row braced (text text="some words"))))) (tr numbered (row (sym text="b" atom="ord"))))))D"},
      {"\\begin{matrix}a\\\\\\noalign{\\smallskip words}b\\end{matrix}",
       R"D((row (array env="matrix" kind="matrix" (tr (row (sym text="a" atom="ord"))) (tr (row (textgroup cmd="\\intertext" (row braced (space width=3pt cmd="\\vspace") (text text="words"))) (sym text="b" atom="ord"))))))D"},
      {"\\begin{align}a\\\\\\intertext{text}b\\\\\\shortintertext{more}c\\end{align}",
       R"D((row (array env="align" kind="aligned" (tr numbered (row (sym text="a" atom="ord"))) (tr (row (textgroup cmd="\\intertext" (row braced (text text="text"))))) (tr numbered (row (sym text="b" atom="ord"))) (tr (row (textgroup cmd="\\shortintertext" (row braced (text text="more"))))) (tr numbered (row (sym text="c" atom="ord"))))))D"},
      {"\\begin{align}a\\intertext{text}b\\end{align}",
       R"D((row (array env="align" kind="aligned" (tr numbered (row (sym text="a" atom="ord") (textgroup cmd="\\intertext" (row braced (text text="text"))) (sym text="b" atom="ord"))))))D"},
      {"a\\hline b",
       "(row (sym text=\"a\" atom=\"ord\") (error code=\"misplacedRule\" raw=\"\\\\hline\") (sym "
       "text=\"b\" atom=\"ord\"))\n"
       "error misplacedRule at [1, 7): \\hline is only allowed at the start of an array row"},
      {"a\\hdashline b",
       "(row (sym text=\"a\" atom=\"ord\") (error code=\"misplacedRule\" raw=\"\\\\hdashline\") "
       "(sym text=\"b\" atom=\"ord\"))\n"
       "error misplacedRule at [1, 11): \\hdashline is only allowed at the start of an array row"},
      {"a\\cline{1-2} b",
       "(row (sym text=\"a\" atom=\"ord\") (error code=\"misplacedRule\" raw=\"\\\\cline\") (sym "
       "text=\"b\" atom=\"ord\"))\n"
       "error misplacedRule at [1, 7): \\cline is only allowed at the start of an array row"},
      {"a\\noalign{x} b",
       "(row (sym text=\"a\" atom=\"ord\") (error code=\"misplacedNoalign\" raw=\"\\\\noalign\") "
       "(sym text=\"b\" atom=\"ord\"))\n"
       "error misplacedNoalign at [1, 9): \\noalign is only allowed between the rows of an "
       "alignment"},
      {"\\begin{matrix}a\\hline b\\end{matrix}",
       "(row (array env=\"matrix\" kind=\"matrix\" (tr (row (sym text=\"a\" atom=\"ord\") (error "
       "code=\"misplacedRule\" raw=\"\\\\hline\") (sym text=\"b\" atom=\"ord\")))))\n"
       "error misplacedRule at [15, 21): \\hline is only allowed at the start of an array row"},
      {"\\begin{array}{c}a\\\\\\cline",
       R"D((row (array env="array" kind="array" cols="c" incomplete (tr (row (sym text="a" atom="ord"))))))D"},
      {"\\begin{array}{c}a\\\\\\noalign{\\smallskip",
       R"D((row (array env="array" kind="array" cols="c" incomplete (tr (row (sym text="a" atom="ord"))))))D"},
  });
}

// A row that may carry a number is printed in one of two ways. With the counter untouched it is
// just marked numbered; after \setcounter or a new \theequation the parser works out the number
// and attaches it as a tag. From a counter of 4 the first row gets 5. Rows with \notag or a \tag
// of their own take no number: for a, b\notag, c the tags are 5, none and 6. A \label leaves the
// numbering alone.
TEST(EnvironmentsTest, NumberingTagsAndRowFilters) {
  // Whether an empty row survives depends on the environment: gather keeps the one between two row
  // ends and numbers it, while table, subequations and spreadlines drop it. multline gives a
  // number to its last row alone, align* and multline* to none. A \tag inside an environment
  // belongs to its row, one outside to the formula, where the dump shows it on a line of its own.
  // A bad leading argument, such as the column count x of alignat, costs an error but not the
  // environment.
  expectCases({
      {"\\begin{align}a&=b\\\\c&=d\\end{align}",
       R"D((row (array env="align" kind="aligned" (tr numbered (row (sym text="a" atom="ord")) (row (sym text="=" atom="rel") (sym text="b" atom="ord"))) (tr numbered (row (sym text="c" atom="ord")) (row (sym text="=" atom="rel") (sym text="d" atom="ord"))))))D"},
      {"\\begin{align}a&=b\\notag\\\\c&=d\\tag{x}\\\\e\\nonumber\\\\f\\label{l}\\end{align}",
       R"D((row (array env="align" kind="aligned" (tr (row (sym text="a" atom="ord")) (row (sym text="=" atom="rel") (sym text="b" atom="ord"))) (tr (row (sym text="c" atom="ord")) (row (sym text="=" atom="rel") (sym text="d" atom="ord")) tag:(tag (row braced (text text="x")))) (tr (row (sym text="e" atom="ord"))) (tr numbered label="l" (row (sym text="f" atom="ord"))))))D"},
      {"\\setcounter{equation}{4}\\begin{align}a\\\\b\\notag\\\\c\\\\\\end{align}",
       R"D((row (array env="align" kind="aligned" (tr (row (sym text="a" atom="ord")) tag:(tag (row (text text="5")))) (tr (row (sym text="b" atom="ord"))) (tr (row (sym text="c" atom="ord")) tag:(tag (row (text text="6")))))))D"},
      {"\\setcounter{equation}{4}\\begin{align}a\\tag{t}\\\\b\\end{align}",
       R"D((row (array env="align" kind="aligned" (tr (row (sym text="a" atom="ord")) tag:(tag (row braced (text text="t")))) (tr (row (sym text="b" atom="ord")) tag:(tag (row (text text="5")))))))D"},
      {"\\renewcommand{\\theequation}{A\\arabic{equation}}\\begin{gather}a\\\\b\\end{gather}",
       R"D((row (array env="gather" kind="gathered" cols="c" (tr (row (sym text="a" atom="ord")) tag:(tag (row (text text="A1")))) (tr (row (sym text="b" atom="ord")) tag:(tag (row (text text="A2")))))))D"},
      {"x\\tag{outer}\\begin{align}a\\tag{inner}\\end{align}",
       "(row (sym text=\"x\" atom=\"ord\") (array env=\"align\" kind=\"aligned\" (tr (row (sym "
       "text=\"a\" atom=\"ord\")) tag:(tag (row braced (text text=\"inner\"))))))\n"
       "tag: (tag (row braced (text text=\"outer\")))"},
      {"\\begin{align*}a\\\\b\\end{align*}",
       R"D((row (array env="align*" kind="aligned" (tr (row (sym text="a" atom="ord"))) (tr (row (sym text="b" atom="ord"))))))D"},
      {"\\begin{multline}a\\\\b\\\\c\\end{multline}",
       R"D((row (array env="multline" kind="multline" (tr (row (sym text="a" atom="ord"))) (tr (row (sym text="b" atom="ord"))) (tr numbered (row (sym text="c" atom="ord"))))))D"},
      {"\\begin{multline}a\\\\b\\tag{2}\\end{multline}",
       R"D((row (array env="multline" kind="multline" (tr (row (sym text="a" atom="ord"))) (tr (row (sym text="b" atom="ord")) tag:(tag (row braced (text text="2")))))))D"},
      {"\\begin{multline*}a\\\\b\\end{multline*}",
       R"D((row (array env="multline*" kind="multline" (tr (row (sym text="a" atom="ord"))) (tr (row (sym text="b" atom="ord"))))))D"},
      {"\\begin{gather}a\\\\\\\\b\\end{gather}",
       R"D((row (array env="gather" kind="gathered" cols="c" (tr numbered (row (sym text="a" atom="ord"))) (tr numbered (row)) (tr numbered (row (sym text="b" atom="ord"))))))D"},
      {"\\begin{table}a\\\\\\\\b\\end{table}",
       R"D((row (array env="table" kind="gathered" cols="c" (tr (row (sym text="a" atom="ord"))) (tr (row (sym text="b" atom="ord"))))))D"},
      {"\\begin{subequations}a\\\\ \\\\b\\end{subequations}",
       R"D((row (array env="subequations" kind="gathered" cols="c" (tr (row (sym text="a" atom="ord"))) (tr (row (sym text="b" atom="ord"))))))D"},
      {"\\begin{equation}a\\end{equation}",
       R"D((row (array env="equation" kind="equation" cols="c" (tr numbered (row (sym text="a" atom="ord"))))))D"},
      {"\\begin{eqnarray}a&=&b\\end{eqnarray}",
       R"D((row (array env="eqnarray" kind="aligned" cols="rcl" (tr numbered (row (sym text="a" atom="ord")) (row (sym text="=" atom="rel")) (row (sym text="b" atom="ord"))))))D"},
      {"\\begin{aligned}a\\\\b\\end{align}",
       "(row (array env=\"aligned\" kind=\"aligned\" (tr (row (sym text=\"a\" atom=\"ord\"))) (tr "
       "(row (sym text=\"b\" atom=\"ord\")))))\n"
       "error mismatchedEnvironment at [19, 23): \\begin{aligned} ended by \\end{align}"},
      {"\\begin{alignat}{2}a&=b\\end{alignat}",
       R"D((row (array env="alignat" kind="aligned" (tr numbered (row (sym text="a" atom="ord")) (row (sym text="=" atom="rel") (sym text="b" atom="ord"))))))D"},
      {"\\begin{alignat}{x}a\\end{alignat}",
       "(row (array env=\"alignat\" kind=\"aligned\" (tr numbered (row (sym text=\"a\" "
       "atom=\"ord\")))))\n"
       "error invalidArgument at [0, 6): Expected a column count, got \"x\""},
      {"\\begin{alignedat}[t]{2}a\\end{alignedat}",
       R"D((row (array env="alignedat" kind="aligned" pos="t" (tr (row (sym text="a" atom="ord"))))))D"},
      {"\\begin{multlined}[c][3cm]a\\\\b\\end{multlined}",
       R"D((row (array env="multlined" kind="multline" cols="c{3cm}" (tr (row (sym text="a" atom="ord"))) (tr (row (sym text="b" atom="ord"))))))D"},
      {"\\begin{spreadlines}{2pt}a\\\\\\\\b\\end{spreadlines}",
       R"D((row (array env="gathered" kind="gathered" cols="c" (tr (row (sym text="a" atom="ord"))) (tr (row (sym text="b" atom="ord"))))))D"},
      {"\\begin{spreadlines}{x}a\\end{spreadlines}",
       "(row (array env=\"gathered\" kind=\"gathered\" cols=\"c\" (tr (row (sym text=\"a\" "
       "atom=\"ord\")))))\n"
       "error invalidArgument at [0, 6): Invalid table width 'x'"},
  });
}

// Environment names are compared in exact case after the blanks around them are removed, so Matrix
// is unknown while { foo } becomes foo. An unknown name still gives rows, under the gathered kind
// and with one error. A name cut off by the end of input counts as unfinished typing instead:
// \begin{mat is kept as partial text, and \end{pmat reports no mismatch. The math environment
// builds a plain row and no array; an \item closes it early, so the later \end finds nothing to
// match.
TEST(EnvironmentsTest, DispatcherMatricesCellsAndEmpheq) {
  // A \multicolumn count is cut to the columns left: 3 at the start of cc becomes 2, and 2 after
  // one cell becomes 1. A count that is no number becomes 1, and one of twenty digits stops at
  // 2147483647 before it is cut. A container that holds one environment and otherwise just blanks
  // is folded into it; further content keeps both. In empheq the delimiters go to the inner array,
  // but an inner box needs a leftright pair around it, with a dot for the missing side.
  expectCases({
      {"\\begin{matrix*}[r]a&b\\end{matrix*}",
       R"D((row (array env="matrix*" kind="matrix" cols="r" (tr (row (sym text="a" atom="ord")) (row (sym text="b" atom="ord"))))))D"},
      {"\\begin{matrix}[r]a\\end{matrix}",
       R"D((row (array env="matrix" kind="matrix" (tr (row (sym text="[" atom="open") (sym text="r" atom="ord") (sym text="]" atom="close") (sym text="a" atom="ord"))))))D"},
      {"\\begin{pmatrix*}[]a\\end{pmatrix*}",
       R"D((row (array env="pmatrix*" kind="matrix" left="(" right=")" (tr (row (sym text="a" atom="ord"))))))D"},
      {"\\begin{bmatrix*}[x]a\\end{bmatrix*}",
       "(row (array env=\"bmatrix*\" kind=\"matrix\" left=\"[\" right=\"]\" (tr (row (sym "
       "text=\"a\" atom=\"ord\")))))\n"
       "error invalidAlign at [0, 6): Matrix alignment must be l, c or r"},
      {"\\begin{vmatrix}a\\end{vmatrix}",
       R"D((row (array env="vmatrix" kind="matrix" left="∣" right="∣" (tr (row (sym text="a" atom="ord"))))))D"},
      {"\\begin{Vsmallmatrix*}[l]a\\end{Vsmallmatrix*}",
       R"D((row (array env="Vsmallmatrix*" kind="matrix" cols="l" left="∥" right="∥" style="script" (tr (row (sym text="a" atom="ord"))))))D"},
      {"\\begin{cases}a&b c\\end{cases}",
       R"D((row (array env="cases" kind="cases" cols="ll" left="{" (tr (row (sym text="a" atom="ord")) (row (sym text="b" atom="ord") (sym text="c" atom="ord"))))))D"},
      {"\\begin{cases*}a&b c\\end{cases*}",
       R"D((row (array env="cases*" kind="cases" cols="ll" left="{" (tr (row (sym text="a" atom="ord")) (row (textgroup (row (text text="b c"))))))))D"},
      {"\\begin{drcases}a\\end{drcases}",
       R"D((row (array env="drcases" kind="cases" cols="ll" right="}" style="display" (tr (row (sym text="a" atom="ord"))))))D"},
      {"\\begin{tabular}{ll} a b & \\hfill c \\end{tabular}",
       R"D((row (array env="tabular" kind="array" cols="ll" (tr (row (textgroup (row (text text="a b")))) (row (textgroup (row (space width=1em cmd="\\hfill") (text text="c"))))))))D"},
      {"\\begin{tabular}{c} \\textbf{ x } \\end{tabular}",
       R"D((row (array env="tabular" kind="array" cols="c" (tr (row (textgroup (row (font font="textbf" (row braced (text text="x"))))))))))D"},
      {"\\begin{tabular}{c}a\\\\\\hline\\end{tabular}",
       R"D((row (array env="tabular" kind="array" cols="c" (tr (row (textgroup (row (text text="a"))))) hline)))D"},
      {"\\begin{center}a b\\end{center}",
       R"D((row (array env="center" kind="gathered" cols="c" (tr (row (textgroup (row (text text="a b"))))))))D"},
      {"\\begin{array}{cc}\\multicolumn{3}{c}{x}&y\\end{array}",
       "(row (array env=\"array\" kind=\"array\" cols=\"cc\" (tr (row (multicolumn count=2 "
       "cols=\"c\" (row braced (sym text=\"x\" atom=\"ord\")))) (row (sym text=\"y\" "
       "atom=\"ord\")))))\n"
       "error multicolumnTooWide at [17, 38): \\multicolumn spans 3 columns; the array has 2 left"},
      {"\\begin{array}{cc}a&\\multicolumn{2}{c}{x}\\end{array}",
       "(row (array env=\"array\" kind=\"array\" cols=\"cc\" (tr (row (sym text=\"a\" "
       "atom=\"ord\")) (row (multicolumn count=1 cols=\"c\" (row braced (sym text=\"x\" "
       "atom=\"ord\")))))))\n"
       "error multicolumnTooWide at [19, 40): \\multicolumn spans 2 columns; the array has 1 left"},
      {"\\begin{array}{cc}\\multicolumn{z}{c}{x}\\end{array}",
       "(row (array env=\"array\" kind=\"array\" cols=\"cc\" (tr (row (multicolumn count=1 "
       "cols=\"c\" (row braced (sym text=\"x\" atom=\"ord\")))))))\n"
       "error invalidMulticolumn at [17, 29): \\multicolumn needs a column count"},
      {"\\begin{array}{cc}\\multicolumn{99999999999999999999}{c}{x}\\end{array}",
       "(row (array env=\"array\" kind=\"array\" cols=\"cc\" (tr (row (multicolumn count=2 "
       "cols=\"c\" (row braced (sym text=\"x\" atom=\"ord\")))))))\n"
       "error multicolumnTooWide at [17, 57): \\multicolumn spans 2147483647 columns; the array "
       "has 2 left"},
      {"\\begin{tabular}{cc}\\multicolumn{2}{c}{ x }\\end{tabular}",
       R"D((row (array env="tabular" kind="array" cols="cc" (tr (row (multicolumn count=2 cols="c" (textgroup (row braced (text text="x")))))))))D"},
      {"\\begin{matrix}\\hdotsfor{3}\\end{matrix}",
       R"D((row (array env="matrix" kind="matrix" (tr (row (multicolumn count=3 cols="c" (space width=1em cmd="\\hdotsfor")))))))D"},
      {"\\begin{array}{c}\\multicolumn",
       R"D((row (array env="array" kind="array" cols="c" incomplete (tr (row (multicolumn count=1 cols="" (incomplete)))))))D"},
      {"\\begin{subequations}\\begin{align}a\\\\b\\end{align}\\end{subequations}",
       R"D((row (array env="align" kind="aligned" container="subequations" (tr numbered (row (sym text="a" atom="ord"))) (tr numbered (row (sym text="b" atom="ord"))))))D"},
      {"\\begin{subequations}\\begin{align}a\\end{align}b\\end{subequations}",
       R"D((row (array env="subequations" kind="gathered" cols="c" (tr (row (array env="align" kind="aligned" (tr numbered (row (sym text="a" atom="ord")))) (sym text="b" atom="ord"))))))D"},
      {"\\begin{fleqn}[2em] \\begin{gather}a\\end{gather} \\end{fleqn}",
       R"D((row (array env="gather" kind="gathered" cols="c" container="fleqn" (tr numbered (row (sym text="a" atom="ord"))))))D"},
      {"\\begin{foo}a\\\\b\\end{foo}",
       "(row (array env=\"foo\" kind=\"gathered\" (tr (row (sym text=\"a\" atom=\"ord\"))) (tr "
       "(row (sym text=\"b\" atom=\"ord\")))))\n"
       "error unknownEnvironment at [0, 11): Unknown environment 'foo'"},
      {"\\begin{ foo }a\\end{foo}",
       "(row (array env=\"foo\" kind=\"gathered\" (tr (row (sym text=\"a\" atom=\"ord\")))))\n"
       "error unknownEnvironment at [0, 13): Unknown environment 'foo'"},
      {"\\begin{mat", R"D((row (incomplete partial="\\begin{mat")))D"},
      {"\\begin{Matrix}a\\end{Matrix}",
       "(row (array env=\"Matrix\" kind=\"gathered\" (tr (row (sym text=\"a\" atom=\"ord\")))))\n"
       "error unknownEnvironment at [0, 14): Unknown environment 'Matrix'"},
      {"\\begin{matrix}a\\end{pmatrix}",
       "(row (array env=\"matrix\" kind=\"matrix\" (tr (row (sym text=\"a\" atom=\"ord\")))))\n"
       "error mismatchedEnvironment at [15, 19): \\begin{matrix} ended by \\end{pmatrix}"},
      {"\\begin{matrix}a\\end{pmat",
       R"D((row (array env="matrix" kind="matrix" incomplete (tr (row (sym text="a" atom="ord"))))))D"},
      {"\\begin{itemize}\\item a\\end{itemize}",
       R"D((row (array env="itemize" kind="array" cols="rl" (tr (row (textgroup (row (text text="•")))) (row (textgroup (row (text text="a"))))))))D"},
      {"\\begin{math}a\\end{math}", R"D((row (row (sym text="a" atom="ord"))))D"},
      {"\\begin{math}a\\item b\\end{math}",
       "(row (row (sym text=\"a\" atom=\"ord\")) (sym text=\"b\" atom=\"ord\") (error "
       "code=\"unexpectedEnd\" raw=\"\\\\end\"))\n"
       "error misplacedItem at [13, 18): \\item outside a list\n"
       "error unexpectedEnd at [20, 24): \\end{math} without a matching \\begin"},
      {"\\begin{math}a\\end{foo}",
       "(row (row (sym text=\"a\" atom=\"ord\")))\n"
       "error mismatchedEnvironment at [13, 17): \\begin{math} ended by \\end{foo}"},
      {"\\begin{math}a", R"D((row (row (sym text="a" atom="ord"))))D"},
      {"\\begin{minipage}[t]{3cm}a b\\end{minipage}",
       R"D((row (array env="minipage" kind="array" cols="@{(row)}p{3cm}@{(row)}" pos="t" (tr (row (textgroup (row (text text="a b"))))))))D"},
      {"\\begin{minipage}{x}a\\end{minipage}",
       "(row (array env=\"minipage\" kind=\"array\" cols=\"@{(row)}p{10em}@{(row)}\" (tr (row "
       "(textgroup (row (text text=\"a\")))))))\n"
       "error invalidSize at [0, 6): Invalid size 'x' for \\begin"},
      {"\\begin{numcases}{f(x)=}1&x>0\\\\0&else\\end{numcases}",
       R"D((row (row (sym text="f" atom="ord") (sym text="(" atom="open") (sym text="x" atom="ord") (sym text=")" atom="close") (sym text="=" atom="rel") (array env="numcases" kind="cases" cols="ll" left="{" (tr numbered (row (sym text="1" atom="ord")) (row (textgroup (row (text text="x>0"))))) (tr numbered (row (sym text="0" atom="ord")) (row (textgroup (row (text text="else")))))))))D"},
      {"\\begin{subnumcases}x a\\end{subnumcases}",
       R"D((row (row (sym text="x" atom="ord") (array env="subnumcases" kind="cases" cols="ll" left="{" (tr numbered (row (sym text="a" atom="ord")))))))D"},
      {"\\begin{empheq}[left=\\empheqlbrace]{align}a&=b\\end{empheq}",
       R"D((row (array env="align" kind="aligned" left="{" (tr numbered (row (sym text="a" atom="ord")) (row (sym text="=" atom="rel") (sym text="b" atom="ord"))))))D"},
      {"\\begin{empheq}[box=\\fbox]{align}a\\end{empheq}",
       R"D((row (enclose notation="box" (array env="align" kind="aligned" (tr numbered (row (sym text="a" atom="ord")))))))D"},
      {"\\begin{empheq}{alignat=2}a&=b\\end{empheq}",
       R"D((row (array env="alignat" kind="aligned" (tr numbered (row (sym text="a" atom="ord")) (row (sym text="=" atom="rel") (sym text="b" atom="ord"))))))D"},
      {"\\begin{empheq}[left={L\\empheqbiglparen},right=\\empheqrbrack R]{gather}a\\end{empheq}", R"D((row (row (row (sym text="L" atom="ord")) (array env="gather" kind="gathered" cols="c" left="(" right="]" (tr numbered (row (sym text="a" atom="ord")))) (row (sym text="R" atom="ord")))))D"},
      {"\\begin{empheq}[innerbox=\\fcolorbox{red}{blue},left=x\\empheqlbrace]{align}a\\end{empheq}",
       R"D((row (row (row (sym text="x" atom="ord")) (leftright left="{" right="." (row (enclose notation="box" bg=#0000ff border=#ff0000 (array env="align" kind="aligned" (tr numbered (row (sym text="a" atom="ord"))))))))))D"},
      {"\\begin{empheq}[box=\\colorbox{yellow!50}]{pmatrix}a\\end{empheq}",
       R"D((row (enclose notation="" bg=#ffff80 (array env="pmatrix" kind="matrix" left="(" right=")" (tr (row (sym text="a" atom="ord")))))))D"},
      {"\\begin{empheq}[outerbox=\\ovalbox]{equation}a\\end{empheq}",
       R"D((row (enclose notation="roundedbox" (array env="equation" kind="equation" cols="c" (tr numbered (row (sym text="a" atom="ord")))))))D"},
      {"\\begin{empheq}{itemize}a\\end{empheq}",
       "(row (array env=\"empheq\" kind=\"gathered\" (tr (row (sym text=\"a\" atom=\"ord\")))))\n"
       "error unknownEnvironment at [0, 6): Unknown environment 'itemize' in empheq"},
      {"\\begin{empheq}{nothing}a\\end{empheq}",
       "(row (array env=\"empheq\" kind=\"gathered\" (tr (row (sym text=\"a\" atom=\"ord\")))))\n"
       "error unknownEnvironment at [0, 6): Unknown environment 'nothing' in empheq"},
  });
}

// The plain TeX forms give the same kinds of array as the environments, with the command and its
// backslash in env. Without an opening brace the command becomes an error node and the next token
// is read normally; at the end of input it is merely incomplete. \eqalignno turns its third cell
// into a tag of the row, and \leqalignno marks that tag left and drops a fourth cell. A bare &
// wraps the whole formula in aligned with a warning; a typed \end{aligned} closes that wrapper, so
// c lands behind it.
TEST(EnvironmentsTest, PlainTexFormsAmscdAndTheOtherBodyReaders) {
  // In CD the character after @ gives the direction and also ends both labels: @>f>> has f as the
  // first label, a, and @VVhV has h as the second, b. Braces hide the character, so {a>b} is one
  // label. An unknown arrow such as @x is reported and gets the direction none. In a matrix the @
  // is an ordinary symbol. \ooalign nests from the left: a, b, c become an enclose of a and b
  // inside another one with c, while a single row needs no enclose.
  expectCases({
      {"\\pmatrix{a&b\\cr c&d}",
       R"D((row (array env="\\pmatrix" kind="matrix" left="(" right=")" (tr (row (sym text="a" atom="ord")) (row (sym text="b" atom="ord"))) (tr (row (sym text="c" atom="ord")) (row (sym text="d" atom="ord"))))))D"},
      {"\\pmatrix x",
       "(row (error code=\"missingArgument\" raw=\"\\\\pmatrix\") (sym text=\"x\" atom=\"ord\"))\n"
       "error missingArgument at [0, 8): \\pmatrix needs {…}"},
      {"\\pmatrix", R"D((row (incomplete)))D"},
      {"\\matrix{a&b\\\\c&d\\cr}",
       R"D((row (array env="\\matrix" kind="matrix" (tr (row (sym text="a" atom="ord")) (row (sym text="b" atom="ord"))) (tr (row (sym text="c" atom="ord")) (row (sym text="d" atom="ord"))))))D"},
      {"\\bordermatrix{&1\\cr 1&a}",
       R"D((row (array env="\\bordermatrix" kind="matrix" (tr (row) (row (sym text="1" atom="ord"))) (tr (row (sym text="1" atom="ord")) (row (sym text="a" atom="ord"))))))D"},
      {"\\cases{a&if b\\cr c&else}",
       R"D((row (array env="\\cases" kind="cases" cols="ll" left="{" (tr (row (sym text="a" atom="ord")) (row (textgroup (row (text text="if b"))))) (tr (row (sym text="c" atom="ord")) (row (textgroup (row (text text="else"))))))))D"},
      {"\\displaylines{a\\cr b}",
       R"D((row (array env="\\displaylines" kind="gathered" cols="c" (tr (row (sym text="a" atom="ord"))) (tr (row (sym text="b" atom="ord"))))))D"},
      {"\\eqalignno{a&=b&(1)\\cr c&=d\\cr}",
       R"D((row (array env="\\eqalignno" kind="aligned" (tr (row (sym text="a" atom="ord")) (row (sym text="=" atom="rel") (sym text="b" atom="ord")) tag:(tag starred (row braced (row (row (sym text="(" atom="open") (sym text="1" atom="ord") (sym text=")" atom="close")))))) (tr (row (sym text="c" atom="ord")) (row (sym text="=" atom="rel") (sym text="d" atom="ord"))))))D"},
      {"\\leqalignno{a&=b&(1)&x}",
       R"D((row (array env="\\leqalignno" kind="aligned" (tr (row (sym text="a" atom="ord")) (row (sym text="=" atom="rel") (sym text="b" atom="ord")) tag:(tag starred left (row braced (row (row (sym text="(" atom="open") (sym text="1" atom="ord") (sym text=")" atom="close")))))))))D"},
      {"\\oalign{a\\cr b}",
       R"D((row (array env="\\oalign" kind="array" cols="@{(row)}l@{(row)}" pos="t" (tr (row (textgroup (row (text text="a"))))) (tr (row (textgroup (row (text text="b"))))))))D"},
      {"\\ooalign{a\\cr b\\cr c}",
       R"D((row (enclose notation="overprint" cmd="\\ooalign" (enclose notation="overprint" cmd="\\ooalign" (row (textgroup (row (text text="a")))) to:(row (textgroup (row (text text="b"))))) to:(row (textgroup (row (text text="c")))))))D"},
      {"\\ooalign{a}", R"D((row (row (textgroup (row (text text="a"))))))D"},
      {"\\ooalign{}", R"D((row (row (textgroup (row)))))D"},
      {"\\ooalign x",
       "(row (error code=\"missingArgument\" raw=\"\\\\oalign\") (sym text=\"x\" atom=\"ord\"))\n"
       "error missingArgument at [0, 8): \\oalign needs {…}"},
      {"\\text{\\ooalign{a\\cr b}}",
       R"D((row (textgroup cmd="\\text" (row braced (enclose notation="overprint" cmd="\\ooalign" (row (textgroup (row (text text="a")))) to:(row (textgroup (row (text text="b")))))))))D"},
      {"\\text{\\matrix{a}}",
       "(row (textgroup cmd=\"\\\\text\" (row braced (array env=\"\\\\matrix\" kind=\"matrix\" (tr "
       "(row (text text=\"a\")))))))\n"
       "warning mathCommandInText at [6, 13): \\matrix is a math command used in text mode"},
      {"\\matrix{a",
       R"D((row (array env="\\matrix" kind="matrix" incomplete (tr (row (sym text="a" atom="ord"))))))D"},
      {"\\begin{CD}A @>f>> B\\end{CD}",
       R"D((row (array env="CD" kind="cd" (tr (row (sym text="A" atom="ord")) (cdarrow dir="right" a:(row (sym text="f" atom="ord"))) (row (sym text="B" atom="ord"))))))D"},
      {"\\begin{CD}A @VgVV B @VVhV C\\end{CD}", R"D((row (array env="CD" kind="cd" (tr (row (sym text="A" atom="ord")) (cdarrow dir="down" a:(row (sym text="g" atom="ord"))) (row (sym text="B" atom="ord")) (cdarrow dir="down" b:(row (sym text="h" atom="ord"))) (row (sym text="C" atom="ord"))))))D"},
      {"\\begin{CD}A @= B @| C @. D\\end{CD}",
       R"D((row (array env="CD" kind="cd" (tr (row (sym text="A" atom="ord")) (cdarrow dir="equals") (row (sym text="B" atom="ord")) (cdarrow dir="vequals") (row (sym text="C" atom="ord")) (cdarrow dir="none") (row (sym text="D" atom="ord"))))))D"},
      {"\\begin{CD}A @>>> B @<<< C @AAA D @VVV\\end{CD}",
       R"D((row (array env="CD" kind="cd" (tr (row (sym text="A" atom="ord")) (cdarrow dir="right") (row (sym text="B" atom="ord")) (cdarrow dir="left") (row (sym text="C" atom="ord")) (cdarrow dir="up") (row (sym text="D" atom="ord")) (cdarrow dir="down") (row)))))D"},
      {"\\begin{CD}A @x B\\end{CD}",
       "(row (array env=\"CD\" kind=\"cd\" (tr (row (sym text=\"A\" atom=\"ord\")) (cdarrow "
       "dir=\"none\") (row (sym text=\"B\" atom=\"ord\")))))\n"
       "error invalidCdArrow at [12, 14): Invalid CD arrow '@x'"},
      {"\\begin{CD}A @",
       R"D((row (array env="CD" kind="cd" incomplete (tr (row (sym text="A" atom="ord")) (cdarrow dir="none") (row)))))D"},
      {"\\begin{CD}A @>a",
       R"D((row (array env="CD" kind="cd" incomplete (tr (row (sym text="A" atom="ord")) (cdarrow dir="right" a:(row (sym text="a" atom="ord"))) (row)))))D"},
      {"\\begin{CD}A @>\\frac{a}{b}>> B\\\\C @AAA D\\end{CD}",
       R"D((row (array env="CD" kind="cd" (tr (row (sym text="A" atom="ord")) (cdarrow dir="right" a:(row (frac num:(row braced (sym text="a" atom="ord")) den:(row braced (sym text="b" atom="ord"))))) (row (sym text="B" atom="ord"))) (tr (row (sym text="C" atom="ord")) (cdarrow dir="up") (row (sym text="D" atom="ord"))))))D"},
      {"\\begin{CD}A @>{a>b}>> B\\end{CD}",
       R"D((row (array env="CD" kind="cd" (tr (row (sym text="A" atom="ord")) (cdarrow dir="right" a:(row (row braced (sym text="a" atom="ord") (sym text=">" atom="rel") (sym text="b" atom="ord")))) (row (sym text="B" atom="ord"))))))D"},
      {"\\begin{matrix}A @>f>> B\\end{matrix}",
       R"D((row (array env="matrix" kind="matrix" (tr (row (sym text="A" atom="ord") (sym text="@" atom="ord") (sym text=">" atom="rel") (sym text="f" atom="ord") (sym text=">" atom="rel") (sym text=">" atom="rel") (sym text="B" atom="ord"))))))D"},
      {"\\substack{a\\\\b}",
       R"D((row (array env="\\substack" kind="substack" style="script" (tr (row (sym text="a" atom="ord"))) (tr (row (sym text="b" atom="ord"))))))D"},
      {"\\substack{a&b\\\\c}",
       R"D((row (array env="\\substack" kind="substack" style="script" (tr (row (sym text="a" atom="ord")) (row (sym text="b" atom="ord"))) (tr (row (sym text="c" atom="ord"))))))D"},
      {"\\substack{a",
       R"D((row (array env="\\substack" kind="substack" style="script" incomplete (tr (row (sym text="a" atom="ord"))))))D"},
      {"a&b\\\\c",
       "(row (array env=\"aligned\" kind=\"aligned\" (tr (row (sym text=\"a\" atom=\"ord\")) (row "
       "(sym text=\"b\" atom=\"ord\"))) (tr (row (sym text=\"c\" atom=\"ord\")))))\n"
       "warning implicitAlignment at [0, 6): & outside an environment: the formula is laid out as "
       "\\begin{aligned}…\\end{aligned}"},
      {"a&b\\end{aligned}c",
       "(row (array env=\"aligned\" kind=\"aligned\" (tr (row (sym text=\"a\" atom=\"ord\")) (row "
       "(sym text=\"b\" atom=\"ord\")))) (sym text=\"c\" atom=\"ord\"))\n"
       "warning implicitAlignment at [0, 17): & outside an environment: the formula is laid out as "
       "\\begin{aligned}…\\end{aligned}"},
  });
}

// A short specification can grow very large through repetitions and macros, so there are caps on
// the copies of one repetition, on expansions and on the entries of the list. The first and the
// last cut off silently; the doubling macro reports what it leaves behind.
TEST(EnvironmentsTest, RepetitionsAndExpansionsStayWithinTheirBudget) {
  // A count of 500 makes 100 copies.
  EXPECT_EQ(dumpOf("\\begin{array}{*{500}{c}}a\\end{array}"),
            "(row (array env=\"array\" kind=\"array\" cols=\"" + std::string(100, 'c') +
                "\" (tr (row (sym text=\"a\" atom=\"ord\")))))");
  // A macro that doubles itself stops after 100 expansions; what is left is read as it stands.
  const MathParseResult runaway = parseMath(u"\\def\\x{\\x\\x}\\begin{array}{\\x}a\\end{array}");
  // Each expansion removes one \x and puts back two, a gain of one: 1 + 100 = 101 are left when
  // the budget is gone, and each is reported as an unknown column type. ASSERT guards the back()
  // below.
  ASSERT_EQ(runaway.diagnostics.size(), 101u);
  // The range [26, 28) is the \x typed in the specification, not the body of the \def: a token
  // that comes out of an expansion is reported where the call stands.
  EXPECT_EQ(toUtf8(toString(runaway.diagnostics.back())),
            "error invalidColumnSpec at [26, 28): Unknown column type '\\x'");
  // One list holds at most 1000 entries; the rest of the specification is read and dropped.
  std::u16string many = u"\\begin{array}{";
  // 200 more than the list holds, so the cap is crossed by plain typed columns, with no repetition
  // or macro budget involved.
  for (int i = 0; i < 1200; ++i)
    many += u"c";
  // The bar comes after the cap and must vanish as well. The search below has its closing quote
  // right after 1000 letters, which shows that neither a 1001st c nor the bar got in.
  many += u"|}a\\end{array}";
  const MathParseResult capped = parseMath(many);
  // Dropped entries leave no message, unlike the runaway macro above. The rest must still be read
  // up to its closing brace, or it would spill into the cells.
  EXPECT_TRUE(capped.diagnostics.empty());
  // Prints the tree that is already parsed, since dumpOf would parse the long source a second
  // time.
  const std::string dump = toUtf8(capped.root->toString());
  EXPECT_NE(dump.find("cols=\"" + std::string(1000, 'c') + "\""), std::string::npos);
}

// Repetition copies have a budget of their own (1000 per specification), apart from the 100
// macro and column-type expansions.
TEST(EnvironmentsTest, RepetitionsDoNotSpendTheExpansionBudget) {
  // Builds the cols part, so that the counts below stand out. Nested copies are charged level by
  // level: with 1000 in the budget and 100 spent on the outer level, nine inner repetitions of 100
  // fit, which makes 900 c. With two outer levels 200 are spent, and the 800 that remain pay for
  // eight inner repetitions. The sixty C columns would fail under one shared budget of 100, as
  // they need 60 copies and 60 expansions.
  const auto cols = [](const std::string& spec) { return "cols=\"" + spec + "\""; };
  // Sixty user columns: sixty copies and sixty column-type expansions.
  EXPECT_EQ(dumpOf("\\newcolumntype{C}{c}\\begin{array}{*{60}{C}}a\\end{array}"),
            "(row (array env=\"array\" kind=\"array\" " + cols(std::string(60, 'c')) +
                " (tr (row (sym text=\"a\" atom=\"ord\")))))");
  // Nested repetitions: 100 outer copies and 900 inner ones use up the copy budget.
  EXPECT_EQ(dumpOf("\\begin{array}{*{100}{*{100}{c}}}a\\end{array}"),
            "(row (array env=\"array\" kind=\"array\" " + cols(std::string(900, 'c')) +
                " (tr (row (sym text=\"a\" atom=\"ord\")))))");
  // Three levels: 100 + 100 copies, then eight inner repetitions of 100 c each.
  EXPECT_EQ(dumpOf("\\begin{array}{*{100}{*{100}{*{100}{c}}}}a\\end{array}"),
            "(row (array env=\"array\" kind=\"array\" " + cols(std::string(800, 'c')) +
                " (tr (row (sym text=\"a\" atom=\"ord\")))))");
  // Empty groups make no entries and still end with the budget.
  EXPECT_EQ(dumpOf("\\begin{array}{*{100}{*{100}{*{100}{}}}c}a\\end{array}"),
            "(row (array env=\"array\" kind=\"array\" cols=\"c\" (tr (row (sym text=\"a\" "
            "atom=\"ord\")))))");
}

// The limits count what is built, not what is typed as content: an empty cell still uses up nodes,
// and one more overlay row is one more level of nesting.
TEST(EnvironmentsTest, EveryCellAndEveryOverlayCountsAgainstTheLimits) {
  MathParserOptions options;
  // Low enough to be passed by cells alone: the 50 separators below make 51 cells, more than 40
  // before any wrapper is counted.
  options.maxNodes = 40;
  std::u16string cells = u"\\begin{matrix}";
  // Nothing stands between the separators, so the nodes come from the cells themselves and not
  // from symbols inside them.
  for (int i = 0; i < 50; ++i)
    cells += u"&";
  cells += u"\\end{matrix}";
  // Calls the parser directly and not through dumpOf, because the checks need the diagnostics as a
  // list and not as printed text.
  const MathParseResult tooMany = parseMath(cells, options);
  // The list must be known to have an entry before back() is read in the next check.
  ASSERT_FALSE(tooMany.diagnostics.empty());
  // Pins the code of the last diagnostic and leaves its wording and range open.
  EXPECT_EQ(toUtf8(tooMany.diagnostics.back().code), "maxNodes");

  // Makes a formula with the given number of overlay rows. The first row is written out and the
  // loop starts at 1, so overlays(3) is \ooalign{a\cr a\cr a}.
  const auto overlays = [](int rows) {
    std::u16string text = u"\\ooalign{a";
    for (int i = 1; i < rows; ++i)
      text += u"\\cr a";
    return text + u"}";
  };
  // Because overlays nest from the left, 120 rows need 119 encloses inside one another, still
  // under the limit of 128.
  EXPECT_TRUE(parseMath(overlays(120)).diagnostics.empty());
  // 130 rows need 129 encloses, which is past the limit even before the rows and text groups
  // inside them are considered.
  const MathParseResult deep = parseMath(overlays(130));
  // Exactly one is expected, so passing the limit must not set off follow-up errors for the
  // remaining overlays.
  ASSERT_EQ(deep.diagnostics.size(), 1u);
  // The range [0, 8) is that of \ooalign itself, not of the row that went too deep.
  EXPECT_EQ(toUtf8(toString(deep.diagnostics[0])),
            "error maxNesting at [0, 8): Nesting deeper than 128 levels");
}

// For \pmatrix, \substack, CD and math the trees are the same as in the tables above, where the
// same sources run with default options. What changes is that the end of input is reported as an
// error.
TEST(EnvironmentsTest, EndsOfInputWithoutPartialInput) {
  MathParserOptions options;
  // Turns unfinished input into an error. The tables above leave this option at its default, and
  // there the same sources give no diagnostic.
  options.allowIncomplete = false;
  // The end of input is reported as an empty range at the length of the source, such as [17, 17)
  // for seventeen characters. Open constructs report from the inside out: the CD case first misses
  // its arrow and then its \end{CD}, both at 13. The incomplete mark stays in the tree of the
  // array cases, next to the error.
  expectCases(
      {
          {"\\begin{array}{c}a",
           "(row (array env=\"array\" kind=\"array\" cols=\"c\" incomplete (tr (row (sym "
           "text=\"a\" atom=\"ord\")))))\n"
           "error unexpectedEnd at [17, 17): Unexpected end of input: expected \\end{array}"},
          {"\\begin{CD}A @",
           "(row (array env=\"CD\" kind=\"cd\" incomplete (tr (row (sym text=\"A\" atom=\"ord\")) "
           "(cdarrow dir=\"none\") (row))))\n"
           "error unexpectedEnd at [13, 13): Unexpected end of input: expected a CD arrow\n"
           "error unexpectedEnd at [13, 13): Unexpected end of input: expected \\end{CD}"},
          {"\\substack{a",
           "(row (array env=\"\\\\substack\" kind=\"substack\" style=\"script\" incomplete (tr "
           "(row "
           "(sym text=\"a\" atom=\"ord\")))))\n"
           "error unexpectedEnd at [11, 11): Unexpected end of input: expected }"},
          {"\\pmatrix",
           "(row (incomplete))\n"
           "error unexpectedEnd at [8, 8): Unexpected end of input: expected the argument of "
           "\\pmatrix"},
          {"\\begin{math}a",
           "(row (row (sym text=\"a\" atom=\"ord\")))\n"
           "error unexpectedEnd at [13, 13): Unexpected end of input: expected \\end{math}"},
      },
      options);
}

TEST(EnvironmentsTest, TheTableAndKnownNames) {
  // The name list and the table are pinned to the same size, so a new environment has to show up
  // in both and changes these numbers. The first and last names below pin the order of the list as
  // well.
  EXPECT_EQ(environmentNames().size(), 88u);
  EXPECT_EQ(environmentTable().size(), 88u);
  EXPECT_EQ(toUtf8(environmentNames().front()), "array");
  EXPECT_EQ(toUtf8(environmentNames().back()), "prooftree");
  // A starred matrix name is an entry in its own right: Bmatrix* takes an alignment option such as
  // [r], while plain Bmatrix has none, just as matrix above reads the bracket as cell content.
  const EnvironmentSpec* starred = lookupEnvironment(u"Bmatrix*");
  // ASSERT ends the test before a null pointer could be read in the next lines.
  ASSERT_NE(starred, nullptr);
  EXPECT_TRUE(starred->alignmentOption);
  EXPECT_EQ(starred->leftDelimiter, std::u16string(u"{"));
  EXPECT_FALSE(lookupEnvironment(u"Bmatrix")->alignmentOption);
  // The name in the dump can differ from the one typed: this is why tabularx prints as
  // env="tabular" in the column tests above.
  EXPECT_EQ(lookupEnvironment(u"tabularx")->nodeName, std::u16string(u"tabular"));
  // A list is laid out as a table with its marker in the first column; the kind tells that the
  // marker is a bullet.
  EXPECT_EQ(lookupEnvironment(u"itemize")->listKind, ListKind::bullet);
  // A miss gives a null pointer, and the capital letter alone is enough for a miss.
  EXPECT_EQ(lookupEnvironment(u"Matrix"), nullptr);

  // A store with nothing defined by the user is enough, as the environment names are found without
  // any definition in it.
  MacroStore store(primitiveMacroTable());
  // An environment is asked for by its name in braces, which keeps it apart from a command of the
  // same name with its backslash.
  EXPECT_TRUE(isKnownCommand(store, u"{matrix}"));
  EXPECT_TRUE(isKnownCommand(store, u"{tikzcd}"));
  EXPECT_FALSE(isKnownCommand(store, u"{Matrix}"));
  // Braces around nothing name no environment and must not count as a match.
  EXPECT_FALSE(isKnownCommand(store, u"{}"));
}

}  // namespace
}  // namespace karvex
