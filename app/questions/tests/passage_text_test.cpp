// Passage cleaning and script direction.

#include <gtest/gtest.h>

#include "app/questions/passages/passage_text.h"

namespace lumora {
namespace {

TEST(PassageCleaningTest, Table) {
  struct Case {
    // UTF-16 literals let the table spell out no-break spaces and other signs as escapes. Each
    // ends in a zero, which fromUtf16 relies on to find its length.
    const char16_t* raw;
    const char16_t* cleaned;
  };
  // Single line breaks become paragraph breaks, except between list, table or numbered lines and
  // inside display maths. Entities are decoded before breaks are handled, so "&lt;br&gt;" acts as
  // a real break, and "&amp;lt;" needs two steps to become "<". An opening bold tag pairs with the
  // nearest closing one, which is why the nested case leaves the inner tag and the last closing
  // tag as text.
  const Case cases[] = {
      {u"", u""},
      {u" \n\t\u00A0 ", u""},
      {u"<p>One</p><p>Two</p>", u"One\n\nTwo"},
      {u"<p>One</p>\n  <P class=\"x\">Two</p>", u"One\n\nTwo"},
      {u"first\nsecond", u"first\n\nsecond"},
      {u"- a\n- b\n| x |\n| y |\n1. one\n2. two", u"- a\n- b\n| x |\n| y |\n1. one\n2. two"},
      {u"Text\n\\[\nx^2\n\\]\nMore", u"Text\n\n\\[\nx^2\n\\]\n\nMore"},
      {u"Text\n$$\nx^2\n$$\nMore", u"Text\n\n$$\nx^2\n$$\n\nMore"},
      {u"\\[ a \\]\nnext", u"\\[ a \\]\n\nnext"},
      {u"a<br>b<BR/>c<br />d", u"a\n\nb\n\nc\n\nd"},
      {u"<b> bold </b> <STRONG>x</strong> <i> it </i> <em>e</em>", u"**bold** **x** *it* *e*"},
      {u"H<sub> 2 </sub>O and x<sup>2</sup>", u"H_(2)O and x^(2)"},
      {u"<span style=\"c\">s</span><u>u</u><font>f</font><table><tr><td>1</td></tr></table>",
       u"suf<table><tr><td>1</td></tr></table>"},
      {u"&amp;lt;b&amp;gt; &hellip; &deg; &times;", u"<b> &hellip; \u00B0 \u00D7"},
      {u"&lt;br&gt;after", u"after"},
      {u"a\n\n\n\nb", u"a\n\nb"},
      {u"\n\nlead\n\n", u"lead"},
      // Tag names end at white space, "/" or ">": these elements keep their tags.
      {u"<img src=\"/x.png\"><iframe></iframe><blockquote>q</blockquote>",
       u"<img src=\"/x.png\"><iframe></iframe><blockquote>q</blockquote>"},
      {u"<ul><li>x</li></ul><pre>code</pre><bdi>b</bdi>",
       u"<ul><li>x</li></ul><pre>code</pre><bdi>b</bdi>"},
      {u"<b>open <b>inner</b> rest</b>", u"**open <b>inner** rest</b>"},
      {u"<b>never closed and <p>para", u"<b>never closed and \n\npara"},
      {u"line\r\nnext\rlast", u"line\n\nnext\n\nlast"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cleanPassageHtml(QString::fromUtf16(c.raw)), QString::fromUtf16(c.cleaned))
        << QString::fromUtf16(c.raw).toStdString();
  }
}

TEST(PassageCleaningTest, ManyUnclosedTagsStayAsTheyAre) {
  QString raw;
  // Searching to the end for a closing tag from each of the 20000 openings would visit some 600
  // million characters in this text of 60000. There is no time limit here, so such a cost would
  // show only as a slow run.
  for (int i = 0; i < 20000; ++i) {
    raw += QStringLiteral("<b>");
  }
  EXPECT_EQ(cleanPassageHtml(raw), raw);
}

TEST(PassageCleaningTest, StructuredLines) {
  struct Case {
    const char16_t* line;
    bool structured;
  };
  // A marker counts only with white space after it, and a no-break space will do: "3.x" and
  // "-item" are plain text. Leading spaces are allowed, and a number needs a digit before its dot,
  // so ".5 " does not qualify.
  const Case cases[] = {
      {u"| a |", true},      {u"  - item", true},  {u"* item", true}, {u"> quote", true},
      {u"12. twelve", true}, {u"3.\u00A0x", true}, {u"3.x", false},   {u"-item", false},
      {u"plain", false},     {u"", false},         {u".5 ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isStructuredPassageLine(QString::fromUtf16(c.line)), c.structured)
        << QString::fromUtf16(c.line).toStdString();
  }
}

TEST(PassageDirectionTest, Table) {
  struct Case {
    const char16_t* text;
    PassageDirection direction;
  };
  // Only letters are weighed. Ten Arabic against three Latin ones read right to left, while five
  // against five fall back to left to right, as does text without letters. In the last row the ten
  // digits must not count, or the five Arabic letters would be only a third.
  const Case cases[] = {
      {u"\u0627\u0628\u062A\u062B\u062C\u062D\u062E\u062F\u0630\u0631 abc",
       PassageDirection::rightToLeft},
      {u"\u0627\u0628\u062A\u062B\u062C abcde", PassageDirection::leftToRight},
      {u"123 ... !!", PassageDirection::leftToRight},
      {u"", PassageDirection::leftToRight},
      {u"\u0645\u0631\u062D\u0628\u0627 1234567890", PassageDirection::rightToLeft},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detectPassageDirection(QString::fromUtf16(c.text)), c.direction)
        << QString::fromUtf16(c.text).toStdString();
  }
}

}  // namespace
}  // namespace lumora
