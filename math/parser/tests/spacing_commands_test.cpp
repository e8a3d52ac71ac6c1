/*
 * Runs short TeX sources through the math parser and compares the dump of each result, tree first
 * and diagnostics after it, with an exact expected string. The first tests cover where the scan of
 * a number or length stops, because a register assignment takes effect only once its value has
 * been read. The later ones cover spaces, rules, line breaks and penalties, including defaults,
 * clamping and bad sizes. Options are passed only where the outcome depends on them, as with the
 * strict mode or incomplete input; the other tables run without any.
 */
#include <gtest/gtest.h>

#include <string>

#include "math/parser/tests/dump_cases.h"

namespace karvex {
namespace {

using testing::dumpOf;
using testing::expectCases;

// Changes only the strict mode and leaves every other option at its default, so a difference
// between two runs comes from that mode alone.
MathParserOptions withStrict(Strict strict) {
  MathParserOptions options;
  options.strict = strict;
  return options;
}

// A number scan reads ahead through macros, conditionals and \the, but stops in front of an
// assignment or another command, which the parse loop runs afterwards.
TEST(NumberScanLookAheadTest, StopsInFrontOfCommands) {
  // Registers start at zero in each case, so two bare advances by 1 give 2. In the \ifnum case the
  // conditional is expanded while the value 2 is still being scanned: \count0 still holds 0, the
  // test 0=2 fails, and n is typeset. The unexpandable \relax and \message end the number, so the
  // digit after them is typeset instead of joining the value. The \skip0 cases end in \relax
  // because a glue scan keeps looking for plus or minus. Advancing glue adds each part separately:
  // 1pt plus 1fil and 2pt minus 1pt make 3pt plus 1fil minus 1pt.
  expectCases({
      {"\\count0=5\\advance\\count0 by 1 \\the\\count0", R"D((row (sym text="6" atom="ord")))D"},
      {"\\advance\\count0 by 1\\advance\\count0 by 1 \\the\\count0",
       R"D((row (sym text="2" atom="ord")))D"},
      {"\\dimen0=5pt\\advance\\dimen0 by 1pt \\text{\\the\\dimen0}",
       R"D((row (textgroup cmd="\\text" (row braced (text text="6.0pt")))))D"},
      {"\\advance\\dimen0 by 1pt\\advance\\dimen0 by 1pt \\text{\\the\\dimen0}",
       R"D((row (textgroup cmd="\\text" (row braced (text text="2.0pt")))))D"},
      {"\\advance\\skip0 by 1pt\\advance\\skip0 by 1pt\\relax\\text{\\the\\skip0}",
       R"D((row (textgroup cmd="\\text" (row braced (text text="2.0pt")))))D"},
      {"\\skip0=1pt plus 1fil\\advance\\skip0 by 2pt minus 1pt\\relax\\text{\\the\\skip0}",
       R"D((row (textgroup cmd="\\text" (row braced (text text="3.0pt plus 1.0fil minus 1.0pt")))))D"},
      {"\\count0=3\\multiply\\count0 by 2\\multiply\\count0 by 2 \\the\\count0",
       R"D((row (sym text="1" atom="ord") (sym text="2" atom="ord")))D"},
      {"\\count0=2\\ifnum\\count0=2 y\\else n\\fi", R"D((row (sym text="n" atom="ord")))D"},
      {"\\count0=1\\relax2\\the\\count0",
       R"D((row (sym text="2" atom="ord") (sym text="1" atom="ord")))D"},
      {"\\count0=12\\message{x}3 \\the\\count0",
       R"D((row (sym text="3" atom="ord") (sym text="1" atom="ord") (sym text="2" atom="ord")))D"},
      {"\\count0=7\\def\\x{z}\\x\\the\\count0",
       R"D((row (sym text="z" atom="ord") (sym text="7" atom="ord")))D"},
      {"\\count0=4\\newcommand\\y{w}\\y\\the\\count0",
       R"D((row (sym text="w" atom="ord") (sym text="4" atom="ord")))D"},
      {"\\hskip 2pt\\advance\\count0 by 3 \\the\\count0",
       R"D((row (space width=2pt cmd="\\hskip") (sym text="3" atom="ord")))D"},

  });
}

// Each number is ended only by the next \advance. If the scan ran that command itself instead of
// stopping in front of it, every assignment would start inside the previous one, and 500 of them
// would nest 500 levels deep.
TEST(NumberScanLookAheadTest, FiveHundredAssignmentsInARowDoNotNest) {
  std::string source;
  for (int i = 0; i < 500; ++i)
    source += "\\advance\\count0 by 1";
  // The space ends the last number. Without it the scan would expand \the\count0 and take its
  // digits as part of the value being added.
  source += " \\the\\count0";
  EXPECT_EQ(
      dumpOf(source),
      R"D((row (sym text="5" atom="ord") (sym text="0" atom="ord") (sym text="0" atom="ord")))D");
}

// A zero width with fil stretch becomes fill nodes: 2fill gives two, 30fil is capped at ten,
// 1.4filll gives one \hfill, and a negative stretch gives a plain 0pt space. With a nonzero width
// the stretch is dropped. \kern takes no glue, so "plus 1fil" after it is typeset as letters. Once
// a muskip register is set, \, \: and \; dump as \mskip with its width and \! negates \thinmuskip;
// the setting ends with its group. \moveleft and \moveright add an opposite space after the box,
// so the shift cancels out.
TEST(SpacingCommandsTest, SpacesRulesAndBreaks) {
  // Size diagnostics cover the command name, not the argument, and the node stays in the tree: an
  // unreadable size counts as 0pt, an oversized one is clamped to 16383.99999 with its sign kept.
  // A missing argument gives zero without a diagnostic. The optional number of \linebreak and
  // \nolinebreak is limited to 0 through 4, so [7] acts as 4 and [-3] as 0; an unreadable one acts
  // as if it were absent. \penalty saturates at the 32-bit integer limits, and one space after its
  // digits ends the number, which leaves the 3 in "12 3" to be typeset.
  expectCases({
      {"\\hspace{0pt plus 2fill}",
       R"D((row (row (space width=1em cmd="\\hfill") (space width=1em cmd="\\hfill"))))D"},
      {"\\hspace{0pt plus 30fil}",
       "(row (row (space width=1em cmd=\"\\\\hfil\") (space width=1em cmd=\"\\\\hfil\") (space "
       "width=1em cmd=\"\\\\hfil\") (space width=1em cmd=\"\\\\hfil\") (space width=1em "
       "cmd=\"\\\\hfil\") (space width=1em cmd=\"\\\\hfil\") (space width=1em cmd=\"\\\\hfil\") "
       "(space width=1em cmd=\"\\\\hfil\") (space width=1em cmd=\"\\\\hfil\") (space width=1em "
       "cmd=\"\\\\hfil\")))"},
      {"\\hspace{1em plus 1fil}", R"D((row (space width=1em cmd="\\hspace")))D"},
      {"\\hspace*{2pt}", R"D((row (space width=2pt cmd="\\hspace")))D"},
      {"\\hspace{abc}",
       "(row (space width=0pt cmd=\"\\\\hspace\"))\n"
       "error invalidSize at [0, 7): Invalid size 'abc' for \\hspace"},
      {"\\hspace", R"D((row (space width=0pt cmd="\\hspace")))D"},
      {"\\hskip 0pt plus 1.4filll", R"D((row (space width=1em cmd="\\hfill")))D"},
      {"\\hskip 0pt plus -1fil", R"D((row (space width=0pt cmd="\\hskip")))D"},
      {"\\kern 3pt", R"D((row (space width=3pt cmd="\\kern")))D"},
      {"\\kern 1em plus 1fil",
       R"D((row (space width=1em cmd="\\kern") (sym text="p" atom="ord") (sym text="l" atom="ord") (sym text="u" atom="ord") (sym text="s" atom="ord") (sym text="1" atom="ord") (sym text="f" atom="ord") (sym text="i" atom="ord") (sym text="l" atom="ord")))D"},
      {"\\mkern 3mu", R"D((row (space width=3mu cmd="\\mkern")))D"},
      {"\\thinmuskip=5mu\\,", R"D((row (space width=5mu cmd="\\mskip")))D"},
      {"\\,\\:\\>\\;\\!",
       R"D((row (space width=3mu cmd="\\,") (space width=4mu cmd="\\:") (space width=4mu cmd="\\>") (space width=5mu cmd="\\;") (space width=-3mu cmd="\\!")))D"},
      {"\\medmuskip=2mu plus 1mu\\:\\thickmuskip=7mu\\;\\thinmuskip=6mu\\!",
       R"D((row (space width=2mu cmd="\\mskip") (space width=7mu cmd="\\mskip") (space width=-6mu cmd="\\mskip")))D"},
      {"{\\thinmuskip=5mu}\\,", R"D((row (row braced) (space width=3mu cmd="\\,")))D"},
      {"\\quad\\qquad\\enspace\\negthickspace",
       R"D((row (space width=1em cmd="\\quad") (space width=2em cmd="\\qquad") (space width=0.5em cmd="\\enspace") (space width=-5mu cmd="\\negthickspace")))D"},
      {"\\vspace*{3pt}", R"D((row (space width=3pt cmd="\\vspace")))D"},
      {"\\vskip 2pt plus 1fil", R"D((row (space width=2pt cmd="\\vspace")))D"},
      {"\\vskip 1em plus 1pt minus 2pt\\vspace{}",
       "(row (space width=1em cmd=\"\\\\vspace\") (space width=0pt cmd=\"\\\\vspace\"))\n"
       "error invalidSize at [29, 36): Invalid size '' for \\vspace"},
      {"\\moveleft 3pt {x}",
       R"D((row (row (space width=-3pt cmd="\\hspace") (row braced (sym text="x" atom="ord")) (space width=3pt cmd="\\hspace"))))D"},
      {"\\moveright{1em}y",
       R"D((row (row (space width=1em cmd="\\hspace") (sym text="y" atom="ord") (space width=-1em cmd="\\hspace"))))D"},
      {"\\leftroot{-2}\\uproot{3}",
       R"D((row (space width=-2mu cmd="\\leftroot") (space width=3mu cmd="\\uproot")))D"},
      {"\\uproot{20000}",
       "(row (space width=16383.99999mu cmd=\"\\\\uproot\"))\n"
       "error dimensionTooLarge at [0, 7): Number too large for \\uproot (the largest is "
       "16383.99999)"},
      {"\\leftroot{x}", R"D((row (space width=0mu cmd="\\leftroot")))D"},
      {"\\rule[-1pt]{1em}{2pt}", "(row (rule width=1em height=2pt shift=-1pt))"},
      {"\\rule{16384pt}{1pt}",
       "(row (rule width=16383.99999pt height=1pt))\n"
       "error dimensionTooLarge at [0, 5): Dimension too large for \\rule (the largest is "
       "\\maxdimen, 16383.99999pt)"},
      {"\\rule{-20000pt}{1pt}",
       "(row (rule width=-16383.99999pt height=1pt))\n"
       "error dimensionTooLarge at [0, 5): Dimension too large for \\rule (the largest is "
       "\\maxdimen, 16383.99999pt)"},
      {"\\rule{2pt}", "(row (rule width=2pt height=0pt))"},
      {"\\vline", "(row (rule width=0.4pt height=1.2em shift=-0.36em))"},
      {"\\hfil\\hfill\\hfilll\\dotfill\\hrulefill\\downbracefill\\upbracefill\\rightarrowfill\\left"
       "arrowfill\\hss\\hfilneg",
       "(row (space width=1em cmd=\"\\\\hfil\") (space width=1em cmd=\"\\\\hfill\") (space "
       "width=1em cmd=\"\\\\hfilll\") (space width=1em cmd=\"\\\\dotfill\") (space width=1em "
       "cmd=\"\\\\hrulefill\") (space width=1em cmd=\"\\\\downbracefill\") (space width=1em "
       "cmd=\"\\\\upbracefill\") (space width=1em cmd=\"\\\\rightarrowfill\") (space width=1em "
       "cmd=\"\\\\leftarrowfill\") (space width=0em cmd=\"\\\\hss\") (space width=0em "
       "cmd=\"\\\\hfilneg\"))"},
      {"\\linebreak", R"D((row (break penalty=-10000 cmd="\\linebreak")))D"},
      {"\\linebreak[2]", R"D((row (break penalty=-151 cmd="\\linebreak")))D"},
      {"\\linebreak[0]", R"D((row (break penalty=0 cmd="\\linebreak")))D"},
      {"\\nolinebreak[7]", R"D((row (break penalty=10000 cmd="\\nolinebreak")))D"},
      {"\\nolinebreak[-3]", R"D((row (break penalty=0 cmd="\\nolinebreak")))D"},
      {"\\linebreak[x]", R"D((row (break penalty=-10000 cmd="\\linebreak")))D"},
      {"\\nobreak\\allowbreak\\*",
       R"D((row (break penalty=10000 cmd="\\nobreak") (break penalty=0 cmd="\\allowbreak") (break penalty=700 cmd="\\*")))D"},
      {"\\penalty-500", R"D((row (break penalty=-500 cmd="\\penalty")))D"},
      {"\\penalty+50", R"D((row (break penalty=50 cmd="\\penalty")))D"},
      {"\\penalty 12 3", R"D((row (break penalty=12 cmd="\\penalty") (sym text="3" atom="ord")))D"},
      {"\\penalty x",
       "(row (error code=\"invalidPenalty\" raw=\"\\\\penalty\") (sym text=\"x\" atom=\"ord\"))\n"
       "error invalidPenalty at [0, 8): \\penalty needs a number"},
      {"\\penalty", "(row (incomplete))"},
      {"\\penalty-", "(row (incomplete))"},
      {"\\penalty999999999999999999999999999999999999999999999999999999999999",
       R"D((row (break penalty=2147483647 cmd="\\penalty")))D"},
      {"\\penalty-999999999999999999999999999999999999999999999999999999999999",
       R"D((row (break penalty=-2147483648 cmd="\\penalty")))D"},
      {"\\text{a\\hspace{1em}b\\penalty 5}",
       R"D((row (textgroup cmd="\\text" (row braced (text text="a") (space width=1em cmd="\\hspace") (text text="b") (break penalty=5 cmd="\\penalty")))))D"},

  });
}

// The gap is optional, and the star before it leaves no trace in the dump. An unreadable gap keeps
// the newline but drops the gap, and the diagnostic covers just the bracket: in a\\[abc]b that is
// offset 3, after the letter and the two backslashes.
TEST(SpacingCommandsTest, GapAfterANewline) {
  expectCases({
      {"a\\\\*[3pt]b",
       R"D((row (sym text="a" atom="ord") (newline gap=3pt) (sym text="b" atom="ord")))D"},
      {"a\\\\[abc]b",
       "(row (sym text=\"a\" atom=\"ord\") (newline) (sym text=\"b\" atom=\"ord\"))\n"
       "error invalidSize at [3, 4): Invalid size 'abc' for ["},
  });
}

// The strict mode decides only whether a wrong unit is reported and how severely. In all three
// runs the nodes keep the unit as written, with no conversion between pt and mu. The last run ends
// with \kern 3pt, a correct unit, to show that it adds no diagnostic.
TEST(SpacingCommandsTest, MuCheckFollowsTheStrictMode) {
  expectCases({{"\\mskip 3pt\\hskip 3mu",
                R"D((row (space width=3pt cmd="\\mskip") (space width=3mu cmd="\\hskip")))D"}},
              withStrict(Strict::ignore));
  expectCases({{"\\mskip 3pt\\hskip 3mu",
                "(row (space width=3pt cmd=\"\\\\mskip\") (space width=3mu cmd=\"\\\\hskip\"))\n"
                "warning muUnit at [0, 6): \\mskip expects mu units\n"
                "warning muUnit at [10, 16): \\hskip does not accept mu units; use \\mkern"}},
              withStrict(Strict::warn));
  expectCases({{"\\mskip 3pt\\kern 3mu\\mkern 2pt\\kern 3pt",
                "(row (space width=3pt cmd=\"\\\\mskip\") (space width=3mu cmd=\"\\\\kern\") "
                "(space width=2pt cmd=\"\\\\mkern\") (space width=3pt cmd=\"\\\\kern\"))\n"
                "error muUnit at [0, 6): \\mskip expects mu units\n"
                "error muUnit at [10, 15): \\kern does not accept mu units; use \\mkern\n"
                "error muUnit at [19, 25): \\mkern expects mu units"}},
              withStrict(Strict::error));
}

// With incomplete input disallowed, the same incomplete node stays in the tree but an error joins
// it. Its range [8, 8) is empty and sits at the end of the source, since \penalty is eight
// characters long and the missing number would start there.
TEST(SpacingCommandsTest, PenaltyAtTheEndWithoutPartialInput) {
  MathParserOptions options;
  options.allowIncomplete = false;
  expectCases({{"\\penalty",
                "(row (incomplete))\n"
                "error unexpectedEnd at [8, 8): Unexpected end of input: expected a number after "
                "\\penalty"}},
              options);
}

}  // namespace
}  // namespace karvex
