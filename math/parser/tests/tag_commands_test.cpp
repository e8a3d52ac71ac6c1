/*
 * Checks commands that attach something to a formula instead of drawing it: links and HTML
 * attributes, tags, labels, references and tag forms. Most cases compare the dump of the tree, the
 * diagnostics and the formula's tag, in that order, with an exact string. Tags normally belong to
 * the whole formula, but once a bare & turns it into aligned rows they move to the row they were
 * written in. The chosen tag form does not show in the dump, so the last test reads it from the
 * parse result directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "math/parser/tests/dump_cases.h"

namespace karvex {
namespace {

using testing::expectCases;

TEST(TagCommandsTest, LabelsTagsReferencesAndTheTrustRule) {
  // A second \tag is dropped and the first one kept; its error covers the whole command, [7, 14),
  // while a repeated \label is marked by name only, [9, 15). \tag reads its argument as text, so
  // math needs $ signs. \eqno and \leqno take what follows them, in math mode, as a starred tag,
  // up to the end of the formula, a closing brace or an &. In "{a \eqno b} c" the tag is therefore
  // just b, c stays in the formula, and the tag still belongs to the whole formula. Names in \ref
  // are trimmed of surrounding spaces.
  expectCases({
      {"\\href{u}{x}",
       "(row (row braced (sym text=\"x\" atom=\"ord\")))\n"
       "warning untrusted at [0, 5): \\href is not trusted; its content is shown without it"},
      {"\\href{http://a.b/c\\#d}{\\text{site}}",
       "(row (row braced (textgroup cmd=\"\\\\text\" (row braced (text text=\"site\")))))\n"
       "warning untrusted at [0, 5): \\href is not trusted; its content is shown without it"},
      {"\\url{a\\_b}",
       "(row (textgroup (row (font font=\"texttt\" (text text=\"a_b\")))))\n"
       "warning untrusted at [0, 4): \\url is not trusted; its content is shown without it"},
      {"\\text{see \\url{a\\%b}}",
       "(row (textgroup cmd=\"\\\\text\" (row braced (text text=\"see \") (font font=\"texttt\" "
       "(text text=\"a%b\")))))\n"
       "warning untrusted at [10, 14): \\url is not trusted; its content is shown without it"},
      {"\\htmlClass{big}{x}",
       "(row (row braced (sym text=\"x\" atom=\"ord\")))\n"
       "warning untrusted at [0, 10): \\htmlClass is not trusted; its content is shown without it"},
      {"\\htmlId{i}{y}\\cssId{j}{z}\\htmlStyle{color:red}{w}\\style{s}{v}\\class{c}{u}\\htmlData{k="
       "v}{t}",
       "(row (row braced (sym text=\"y\" atom=\"ord\")) (row braced (sym text=\"z\" atom=\"ord\")) "
       "(row braced (sym text=\"w\" atom=\"ord\")) (row braced (sym text=\"v\" atom=\"ord\")) (row "
       "braced (sym text=\"u\" atom=\"ord\")) (row braced (sym text=\"t\" atom=\"ord\")))\n"
       "warning untrusted at [0, 7): \\htmlId is not trusted; its content is shown without it\n"
       "warning untrusted at [13, 19): \\cssId is not trusted; its content is shown without it\n"
       "warning untrusted at [25, 35): \\htmlStyle is not trusted; its content is shown without "
       "it\n"
       "warning untrusted at [49, 55): \\style is not trusted; its content is shown without it\n"
       "warning untrusted at [61, 67): \\class is not trusted; its content is shown without it\n"
       "warning untrusted at [73, 82): \\htmlData is not trusted; its content is shown without it"},
      {"\\includegraphics[width=2cm]{img.png}",
       "(row (error code=\"untrusted\" raw=\"\\\\includegraphics[width=2cm]{img.png}\"))\n"
       "warning untrusted at [0, 16): \\includegraphics is not trusted; its content is shown "
       "without it"},
      {"a\\includegraphics{/etc/passwd} b",
       "(row (sym text=\"a\" atom=\"ord\") (error code=\"untrusted\" "
       "raw=\"\\\\includegraphics{/etc/passwd}\") (sym text=\"b\" atom=\"ord\"))\n"
       "warning untrusted at [1, 17): \\includegraphics is not trusted; its content is shown "
       "without it"},
      {"\\tag{1}\\tag{2}",
       "(row)\n"
       "error multipleTag at [7, 14): Multiple \\tag\n"
       "tag: (tag (row braced (text text=\"1\")))"},
      {"\\tag*{A}",
       "(row)\n"
       "tag: (tag starred (row braced (text text=\"A\")))"},
      {"\\tag{$x^2$}",
       "(row)\n"
       "tag: (tag (row braced (row (scripts base:(sym text=\"x\" atom=\"ord\") sup:(sym text=\"2\" "
       "atom=\"ord\")))))"},
      {"x\\tag{1}",
       "(row (sym text=\"x\" atom=\"ord\"))\n"
       "tag: (tag (row braced (text text=\"1\")))"},
      {"x = 1 \\eqno (3)",
       "(row (sym text=\"x\" atom=\"ord\") (sym text=\"=\" atom=\"rel\") (sym text=\"1\" "
       "atom=\"ord\"))\n"
       "tag: (tag starred (row braced (row (sym text=\"(\" atom=\"open\") (sym text=\"3\" "
       "atom=\"ord\") (sym text=\")\" atom=\"close\"))))"},
      {"x \\leqno (3) & y",
       "(row (array env=\"aligned\" kind=\"aligned\" (tr (row (sym text=\"x\" atom=\"ord\")) (row "
       "(sym text=\"y\" atom=\"ord\")) tag:(tag starred left (row braced (row (sym text=\"(\" "
       "atom=\"open\") (sym text=\"3\" atom=\"ord\") (sym text=\")\" atom=\"close\")))))))\n"
       "warning implicitAlignment at [0, 16): & outside an environment: the formula is laid out as "
       "\\begin{aligned}…\\end{aligned}"},
      {"\\eqno",
       "(row)\n"
       "tag: (tag starred (row braced (row)))"},
      {"{a \\eqno b} c",
       "(row (row braced (sym text=\"a\" atom=\"ord\")) (sym text=\"c\" atom=\"ord\"))\n"
       "tag: (tag starred (row braced (row (sym text=\"b\" atom=\"ord\"))))"},
      {"\\label{a}\\label{b}",
       "(row)\n"
       "error multipleLabel at [9, 15): Multiple \\label"},
      {"\\label{ a }\\ref{ a }\\eqref{b}", R"D((row (ref name="a") (ref name="b" eq)))D"},
      {"\\usetagform{nope}",
       "(row)\n"
       "error unknownTagForm at [0, 11): Unknown tag form 'nope'"},
      {"\\newtagform{brackets}[\\textbf]{[}{]}\\usetagform{default}", "(row)"},
      {"\\newtagform{brackets}[\\textbf]{[}{]}\\usetagform{brackets}\\tag{1}",
       "(row)\n"
       "tag: (tag (row braced (text text=\"1\")))"},
      {"\\usetagform{nope", "(row)"},
      {"\\notag\\nonumber", "(row)"},

  });
}

// The trust rule reports whatever the strict mode says about other diagnostics.
// In a formula of bare "&" rows each row keeps its own tag and label, as in align.
TEST(TagCommandsTest, BareAlignmentRowsKeepTheirTags) {
  // Two \tag commands raise no multipleTag error here because they sit in different rows. The
  // label becomes an attribute of its row, and \notag leaves that row without a tag. The
  // implicitAlignment warning spans the whole source, not the first &.
  expectCases({
      {"a\\tag{1}&b\\\\c\\tag{2}&d",
       "(row (array env=\"aligned\" kind=\"aligned\" (tr (row (sym text=\"a\" atom=\"ord\")) (row "
       "(sym text=\"b\" atom=\"ord\")) tag:(tag (row braced (text text=\"1\")))) (tr (row (sym "
       "text=\"c\" atom=\"ord\")) (row (sym text=\"d\" atom=\"ord\")) tag:(tag (row braced (text "
       "text=\"2\"))))))\n"
       "warning implicitAlignment at [0, 22): & outside an environment: the formula is laid out as "
       "\\begin{aligned}…\\end{aligned}"},
      {"a&=b\\label{x}\\notag\\\\c&=d\\tag{B}",
       "(row (array env=\"aligned\" kind=\"aligned\" (tr label=\"x\" (row (sym text=\"a\" "
       "atom=\"ord\")) (row (sym text=\"=\" atom=\"rel\") (sym text=\"b\" atom=\"ord\"))) (tr (row "
       "(sym text=\"c\" atom=\"ord\")) (row (sym text=\"=\" atom=\"rel\") (sym text=\"d\" "
       "atom=\"ord\")) tag:(tag (row braced (text text=\"B\"))))))\n"
       "warning implicitAlignment at [0, 32): & outside an environment: the formula is laid out as "
       "\\begin{aligned}…\\end{aligned}"},
  });
}

// \mskip 3pt has the wrong unit and would be reported in the warn or error mode. Its silence here
// shows that the ignore mode is in force while the untrusted warning still comes through.
TEST(TagCommandsTest, UntrustedIsReportedUnderStrictIgnore) {
  MathParserOptions options;
  options.strict = Strict::ignore;
  expectCases({{"\\htmlClass{big}{x}\\mskip 3pt",
                "(row (row braced (sym text=\"x\" atom=\"ord\")) (space width=3pt "
                "cmd=\"\\\\mskip\"))\n"
                "warning untrusted at [0, 10): \\htmlClass is not trusted; its content is shown "
                "without it"}},
              options);
}

TEST(TagCommandsTest, TheCurrentTagFormGoesIntoTheResult) {
  const MathParseResult chosen =
      parseMath(u"\\newtagform{brackets}[\\textbf]{[}{]}\\usetagform{brackets}x");
  // This has to be an assertion that ends the test, because the lines below dereference the tag
  // form.
  ASSERT_TRUE(chosen.tagForm);
  EXPECT_EQ(chosen.tagForm->format, std::u16string(u"\\textbf"));
  EXPECT_EQ(dumpText(chosen.tagForm->left.get()), u"(row braced (text text=\"[\"))");
  EXPECT_EQ(dumpText(chosen.tagForm->right.get()), u"(row braced (text text=\"]\"))");

  // \renewtagform replaces the delimiters of the existing form, so ( is expected and not <. The
  // format \bad is not accepted and leaves the format unset, but the form itself can still be
  // selected.
  const MathParseResult plain =
      parseMath(u"\\newtagform{b}{<}{>}\\renewtagform{b}[\\bad]{(}{)}\\usetagform{b}");
  ASSERT_TRUE(plain.tagForm);
  EXPECT_FALSE(plain.tagForm->format);
  EXPECT_EQ(dumpText(plain.tagForm->left.get()), u"(row braced (text text=\"(\"))");

  // An empty tag form in the result stands for the default one. Selecting default after another
  // form clears the choice, and an unknown name never sets one.
  EXPECT_FALSE(parseMath(u"\\newtagform{b}{(}{)}\\usetagform{b}\\usetagform{default}").tagForm);
  EXPECT_FALSE(parseMath(u"\\usetagform{nope}").tagForm);
}

}  // namespace
}  // namespace karvex
