/*
 * Feeds box, rule, enclosure and shift commands to the parser and compares the printed node tree
 * with an expected dump. Where a case expects diagnostics, they follow the tree on separate lines
 * with a half-open source range, so [0, 5) covers the five characters of \vbox. The comparison is
 * textual, so a change to the dump format or to a node's printed attributes breaks cases here even
 * when the parsing is unchanged.
 */
#include <gtest/gtest.h>

#include "math/parser/tests/dump_cases.h"

namespace karvex {
namespace {

using testing::dumpOf;
using testing::expectCases;

// In math mode a text command opens a textgroup, and a font command such as \textbf puts a font
// node around that group. Inside \text the mode is already text, so the inner textgroup
// disappears: \text{\textbf{x}} has the font node directly around its braced row, and a nested
// \hbox leaves just the row.
TEST(BoxesTest, TextCommands) {
  // Two hyphens become an en dash except under \texttt, which keeps them as typed. The case
  // \text{\texttt{a--b}--} checks that this exception ends with the group: the inner pair stays
  // "--" while the pair after the closing brace turns into a dash. \emph counts as a font command
  // here and gets a font node, whereas \mbox and \hbox produce a plain textgroup.
  expectCases({
      {"\\textbf{x}",
       R"D((row (font font="textbf" (textgroup cmd="\\textbf" (row braced (text text="x"))))))D"},
      {"\\text{\\textbf{x}}",
       R"D((row (textgroup cmd="\\text" (row braced (font font="textbf" (row braced (text text="x")))))))D"},
      {"\\texttt{--}",
       R"D((row (font font="texttt" (textgroup cmd="\\texttt" (row braced (text text="--"))))))D"},
      {"\\textrm{--}",
       R"D((row (font font="textrm" (textgroup cmd="\\textrm" (row braced (text text="–"))))))D"},
      {"\\text{\\texttt{a--b}--}",
       R"D((row (textgroup cmd="\\text" (row braced (font font="texttt" (row braced (text text="a--b"))) (text text="–")))))D"},
      {"\\mbox{a b}", R"D((row (textgroup cmd="\\mbox" (row braced (text text="a b")))))D"},
      {"\\emph{x}",
       R"D((row (font font="emph" (textgroup cmd="\\emph" (row braced (text text="x"))))))D"},
      {"\\hbox{x}", R"D((row (textgroup cmd="\\hbox" (row braced (text text="x")))))D"},
      {"\\text{a\\hbox{b}}",
       R"D((row (textgroup cmd="\\text" (row braced (text text="a") (row braced (text text="b"))))))D"},
  });
}

// A vertical box becomes a one-column array with a row per line, placed at "b" for \vbox and "t"
// for \vtop. A size after "to" is consumed without reaching the dump, so \vbox to 3cm and plain
// \vbox give the same tree. The keyword matches as "to" or "tO" but not as "To", which yields
// missingArgument and leaves the remaining characters as ordinary symbols. Input that stops early
// is marked incomplete and adds no error, unlike \vbox x, where a wrong token follows.
TEST(BoxesTest, VerticalBoxesAndRules) {
  expectCases({
      {"\\vbox to 3cm{a\\\\b}",
       R"D((row (array env="\\vbox" kind="array" cols="@{(row)}l@{(row)}" pos="b" (tr (row (textgroup (row (text text="a"))))) (tr (row (textgroup (row (text text="b"))))))))D"},
      {"\\vbox{a\\\\b}",
       R"D((row (array env="\\vbox" kind="array" cols="@{(row)}l@{(row)}" pos="b" (tr (row (textgroup (row (text text="a"))))) (tr (row (textgroup (row (text text="b"))))))))D"},
      {"\\vtop{a\\\\b}",
       R"D((row (array env="\\vtop" kind="array" cols="@{(row)}l@{(row)}" pos="t" (tr (row (textgroup (row (text text="a"))))) (tr (row (textgroup (row (text text="b"))))))))D"},
      {"\\vbox tO 1cm{a}",
       R"D((row (array env="\\vbox" kind="array" cols="@{(row)}l@{(row)}" pos="b" (tr (row (textgroup (row (text text="a"))))))))D"},
      {"\\vbox To 1cm{a}",
       "(row (error code=\"missingArgument\" raw=\"\\\\vbox\") (sym text=\"T\" atom=\"ord\") (sym "
       "text=\"o\" atom=\"ord\") (sym text=\"1\" atom=\"ord\") (sym text=\"c\" atom=\"ord\") (sym "
       "text=\"m\" atom=\"ord\") (row braced (sym text=\"a\" atom=\"ord\")))\n"
       "error missingArgument at [0, 5): \\vbox needs {…}"},
      {"\\vbox x",
       "(row (error code=\"missingArgument\" raw=\"\\\\vbox\") (sym text=\"x\" atom=\"ord\"))\n"
       "error missingArgument at [0, 5): \\vbox needs {…}"},
      {"\\vbox", R"D((row (incomplete)))D"},
      {"\\vbox{a\\\\b",
       R"D((row (array env="\\vbox" kind="array" cols="@{(row)}l@{(row)}" incomplete pos="b" (tr (row (textgroup (row (text text="a"))))) (tr (row (textgroup (row (text text="b"))))))))D"},
      {"\\vbox{a\\hbox{x}b\\vbox{c}\\\\ \\\\d}",
       R"D((row (array env="\\vbox" kind="array" cols="@{(row)}l@{(row)}" pos="b" (tr (row (textgroup (row (text text="a"))))) (tr (row (textgroup cmd="\\hbox" (row braced (text text="x"))))) (tr (row (textgroup (row (text text="b"))))) (tr (row (textgroup (row (array env="\\vbox" kind="array" cols="@{(row)}l@{(row)}" pos="b" (tr (row (textgroup (row (text text="c")))))))))) (tr (row (textgroup (row (text text="d"))))))))D"},
      {"\\vbox{a\\par\\par b}",
       R"D((row (array env="\\vbox" kind="array" cols="@{(row)}l@{(row)}" pos="b" (tr (row (textgroup (row (text text="a"))))) (tr (row (textgroup (row (text text="b"))))))))D"},
      {"\\vrule", R"D((row (rule width=0.4pt height=1em shift=-0.25em)))D"},
      {"\\hrule", R"D((row (rule width=1em height=0.4pt shift=0pt)))D"},
      {"\\vrule width 2pt height 1em depth 0pt",
       R"D((row (rule width=2pt height=1em shift=0pt)))D"},
      {"\\vrule DEPTH 0pt Width 2pt height1em", R"D((row (rule width=2pt height=1em shift=0pt)))D"},
      {"\\vrule width 1pt width 3pt", R"D((row (rule width=3pt height=1em shift=-0.25em)))D"},
      {"\\vrule height 2cm depth 1cm x",
       R"D((row (rule width=0.4pt height=85.35827pt shift=-1cm) (sym text="x" atom="ord")))D"},
      {"\\vrule width x",
       "(row (rule width=0.4pt height=1em shift=-0.25em) (sym text=\"x\" atom=\"ord\"))\n"
       "error invalidSize at [0, 6): Missing number, treated as zero for \\vrule"},
  });
}

// \raisebox with explicit sizes hides the content's own height or depth with smash and supplies
// the requested ones through zero-width rules. For [1em][2pt] the first rule is 1em high and the
// second is 2pt high, shifted down by 2pt, so it lies wholly below the baseline. With [1em] alone,
// just the height is smashed and the natural depth remains. A shift given in \height is stored as
// a factor, -0.5, beside a fixed shift of 0pt, and \lower negates its length.
TEST(BoxesTest, EnclosuresPhantomsAndShifts) {
  // \fboxsep and \fboxrule apply to the boxes after them; \colorbox takes the padding but has no
  // border, so no rule is printed. \fcolorbox names the border colour first and the background
  // second. \enclose drops empty and repeated notations. \multirow raises counts of 0 and -3 to 1
  // and caps an overflowing one at 2147483647. \centerOver takes its class from the base: "="
  // gives a rel wrapper, while "a" gives none. In text mode \cancel and \mathclap warn but still
  // build their node, \cancel with a text body and \mathclap with a math one.
  expectCases(
      {
          {"\\raisebox{-0.5\\height}{x}",
           R"D((row (raise shift=0pt height=-0.5 (textgroup cmd="\\raisebox" (row braced (text text="x"))))))D"},
          {"\\raisebox{2pt}[1em][2pt]{x}",
           R"D((row (row (smash height depth (raise shift=2pt (textgroup cmd="\\raisebox" (row braced (text text="x"))))) (rule width=0pt height=1em) (rule width=0pt height=2pt shift=-2pt))))D"},
          {"\\raisebox{1pt}[1em]{x}",
           R"D((row (row (smash height (raise shift=1pt (textgroup cmd="\\raisebox" (row braced (text text="x"))))) (rule width=0pt height=1em))))D"},
          {"\\raise2pt\\hbox{x}",
           R"D((row (raise shift=2pt (textgroup cmd="\\hbox" (row braced (text text="x"))))))D"},
          {"\\lower 1em{x}",
           R"D((row (raise shift=-1em (row braced (sym text="x" atom="ord")))))D"},
          {"\\smash[t]{x}", R"D((row (smash height (row braced (sym text="x" atom="ord")))))D"},
          {"\\smash[b]{x}", R"D((row (smash depth (row braced (sym text="x" atom="ord")))))D"},
          {"\\smash[]{x}",
           R"D((row (smash height depth (row braced (sym text="x" atom="ord")))))D"},
          {"\\smash{x}", R"D((row (smash height depth (row braced (sym text="x" atom="ord")))))D"},
          {"\\phantom{x}\\hphantom{y}\\vphantom{z}",
           R"D((row (phantom width height (row braced (sym text="x" atom="ord"))) (phantom width (row braced (sym text="y" atom="ord"))) (phantom height (row braced (sym text="z" atom="ord")))))D"},
          {"\\llap{x}\\rlap{y}\\clap{z}",
           R"D((row (lap side="left" (textgroup cmd="\\llap" (row braced (text text="x")))) (lap side="right" (textgroup cmd="\\rlap" (row braced (text text="y")))) (lap side="center" (textgroup cmd="\\clap" (row braced (text text="z"))))))D"},
          {"\\mathllap{x}\\mathrlap{y}\\mathclap{z}",
           R"D((row (lap side="left" (row braced (sym text="x" atom="ord"))) (lap side="right" (row braced (sym text="y" atom="ord"))) (lap side="center" (row braced (sym text="z" atom="ord")))))D"},
          {"\\text{\\llap{x}\\mathclap{y}}",
           "(row (textgroup cmd=\"\\\\text\" (row braced (lap side=\"left\" (row braced (text "
           "text=\"x\"))) (lap side=\"center\" (row braced (sym text=\"y\" atom=\"ord\"))))))\n"
           "warning mathCommandInText at [14, 23): \\mathclap is a math command used in text mode"},
          {"\\reflectbox{x}\\mathreflectbox{y}",
           R"D((row (reflect command="\\reflectbox" (textgroup cmd="\\reflectbox" (row braced (text text="x")))) (reflect command="\\mathreflectbox" (row braced (sym text="y" atom="ord")))))D"},
          {"\\vcenter{x}", R"D((row (vcenter (row braced (sym text="x" atom="ord")))))D"},
          {"\\boxed{x}",
           R"D((row (enclose notation="box" (style style="display" (row braced (sym text="x" atom="ord"))))))D"},
          {"\\fbox{x}",
           R"D((row (enclose notation="box" (textgroup cmd="\\fbox" (row braced (text text="x"))))))D"},
          {"\\fboxsep=5pt\\fbox{x}",
           R"D((row (enclose notation="box" pad=5pt (textgroup cmd="\\fbox" (row braced (text text="x"))))))D"},
          {"\\fboxsep=5pt\\fboxrule=1pt\\fbox{x}\\colorbox{red}{y}",
           R"D((row (enclose notation="box" pad=5pt rule=1pt (textgroup cmd="\\fbox" (row braced (text text="x")))) (enclose notation="" bg=#ff0000 pad=5pt (textgroup cmd="\\colorbox" (row braced (text text="y"))))))D"},
          {"\\colorbox{red}{x}",
           R"D((row (enclose notation="" bg=#ff0000 (textgroup cmd="\\colorbox" (row braced (text text="x"))))))D"},
          {"\\colorbox{nonsense}{x}",
           "(row (enclose notation=\"\" (textgroup cmd=\"\\\\colorbox\" (row braced (text "
           "text=\"x\")))))\n"
           "error invalidColor at [0, 9): Invalid colour 'nonsense'"},
          {"\\fcolorbox{red}{blue}{x}",
           R"D((row (enclose notation="box" bg=#0000ff border=#ff0000 (textgroup cmd="\\fcolorbox" (row braced (text text="x"))))))D"},
          {"\\fcolorbox[rgb]{1,0,0}{0,0,1}{x}",
           R"D((row (enclose notation="box" bg=#0000ff border=#ff0000 (textgroup cmd="\\fcolorbox" (row braced (text text="x"))))))D"},
          {"\\cancel{x}\\bcancel{y}\\xcancel{z}",
           R"D((row (enclose notation="updiagonalstrike" cmd="\\cancel" (row braced (sym text="x" atom="ord"))) (enclose notation="downdiagonalstrike" cmd="\\bcancel" (row braced (sym text="y" atom="ord"))) (enclose notation="downdiagonalstrike,updiagonalstrike" cmd="\\xcancel" (row braced (sym text="z" atom="ord")))))D"},
          {"\\text{\\cancel{x}}",
           "(row (textgroup cmd=\"\\\\text\" (row braced (enclose notation=\"updiagonalstrike\" "
           "cmd=\"\\\\cancel\" (row braced (text text=\"x\"))))))\n"
           "warning mathCommandInText at [6, 13): \\cancel is a math command used in text mode"},
          {"\\text{\\sout{x}}",
           R"D((row (textgroup cmd="\\text" (row braced (enclose notation="horizontalstrike" cmd="\\sout" (row braced (text text="x")))))))D"},
          {"\\slashed{D}\\centernot{=}\\notaccent{a}",
           R"D((row (enclose notation="slash" cmd="\\slashed" (row braced (sym text="D" atom="ord"))) (enclose notation="slash" cmd="\\centernot" (row braced (sym text="=" atom="rel"))) (enclose notation="slash" cmd="\\notaccent" (row braced (sym text="a" atom="ord")))))D"},
          {"\\cancelto{0}{x}",
           R"D((row (enclose notation="updiagonalarrow" (row braced (sym text="x" atom="ord")) to:(row braced (sym text="0" atom="ord")))))D"},
          {"\\textcircled{a}\\angl{n}\\phase{x}\\longdiv{y}",
           R"D((row (enclose notation="circle" (textgroup cmd="\\textcircled" (row braced (text text="a")))) (enclose notation="actuarial" (row braced (sym text="n" atom="ord"))) (enclose notation="phasorangle" (row braced (sym text="x" atom="ord"))) (enclose notation="longdiv" (row braced (sym text="y" atom="ord")))))D"},
          {"\\centerOver{=}{/}",
           R"D((row (class atom="rel" (enclose notation="overprint" cmd="\\centerOver" (row braced (sym text="=" atom="rel")) to:(row braced (sym text="/" atom="ord"))))))D"},
          {"\\centerOver{a}{/}",
           R"D((row (enclose notation="overprint" cmd="\\centerOver" (row braced (sym text="a" atom="ord")) to:(row braced (sym text="/" atom="ord")))))D"},
          {"\\bbox[red,5px,border: 1px solid blue]{x}",
           R"D((row (enclose notation="box" bg=#ff0000 border=#0000ff (row braced (sym text="x" atom="ord")))))D"},
          {"\\bbox[border-color: green; padding: 2px]{x}",
           R"D((row (enclose notation="box" border=#008000 (row braced (sym text="x" atom="ord")))))D"},
          {"\\bbox[2pt, style: x]{x}",
           R"D((row (enclose notation="" (row braced (sym text="x" atom="ord")))))D"},
          {"\\enclose{circle, updiagonalstrike}[mathcolor=red]{x}",
           R"D((row (enclose notation="circle,updiagonalstrike" (row braced (sym text="x" atom="ord")))))D"},
          {"\\enclose{box  box,,circle}{x}",
           R"D((row (enclose notation="box,circle" (row braced (sym text="x" atom="ord")))))D"},
          {"\\multirow[c]{2}{*}{x}",
           R"D((row (multirow count=2 (textgroup cmd="\\multirow" (row braced (text text="x"))))))D"},
          {"\\multirow{0}{2cm}[1pt]{x}",
           R"D((row (multirow count=1 width="2cm" move="1pt" (textgroup cmd="\\multirow" (row braced (text text="x"))))))D"},
          {"\\multirow{-3}{wide}{x}",
           R"D((row (multirow count=1 (textgroup cmd="\\multirow" (row braced (text text="x"))))))D"},
          {"\\multirow[t]{99999999999999999999}{=}{x}",
           R"D((row (multirow count=2147483647 pos="t" (textgroup cmd="\\multirow" (row braced (text text="x"))))))D"},
          {"\\hbox to 3cm{x}",
           R"D((row (array env="\\hbox" kind="multline" cols="l{3cm}" pos="t" (tr (row (textgroup cmd="\\hbox" (row braced (text text="x"))))))))D"},
          {"\\hbox spread 1cm{x}",
           R"D((row (textgroup cmd="\\hbox" (row braced (text text="x")))))D"},
          {"\\text{\\hbox to 2em{x}}",
           R"D((row (textgroup cmd="\\text" (row braced (array env="\\hbox" kind="multline" cols="l{2em}" pos="t" (tr (row (textgroup (row braced (text text="x"))))))))))D"},
      });
}

// Runs one small, well-formed call of several box commands and requires that the dump does not
// contain unsupportedCommand. The rest of the tree is not compared, so this test survives changes
// to the node layout that would break the exact cases above.
TEST(BoxesTest, NoCommandIsUnsupported) {
  // The source is streamed into the failure message, because otherwise the loop would not show
  // which command failed.
  for (const char* source :
       {"\\boxed{x}", "\\vbox{x}", "\\vrule", "\\raisebox{1pt}{x}", "\\enclose{box}{x}",
        "\\bbox{x}", "\\multirow{2}{*}{x}", "\\mathreflectbox{x}", "\\vcenter{x}"})
    EXPECT_EQ(dumpOf(source).find("unsupportedCommand"), std::string::npos) << source;
}

}  // namespace
}  // namespace karvex
