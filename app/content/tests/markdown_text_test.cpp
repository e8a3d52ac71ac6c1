/*
 * Tests the helpers that clean up labels, indentation, escapes and entities, the splitting of text
 * into lines, and the conversion to and from UTF-8. Most are checked against short inputs with
 * known results, and line splitting also against a slow loop that reads one unit at a time. The
 * MdLines tests keep two kinds of line apart: views, which must go on pointing into the caller's
 * buffer, and owned lines, which must stay readable after their source changes.
 */
#include "app/content/markdown_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/content/tests/test_support.h"

namespace velmark {
namespace {

using test::u16;

TEST(NormalizeLabel, FoldsCaseAndWhiteSpace) {
  struct Case {
    const char* a;
    const char* b;
  };
  // Folding can lengthen a label: ß becomes ss, which is why Straße matches STRASSE.
  const Case same[] = {
      {"Foo Bar", "foo   bar"}, {"  Foo\tBar ", "foo bar"},
      {"Straße", "STRASSE"},    {"ÄÖÜ", "äöü"},
      {"a\nb", "A B"},          {"ΑΒΓ", "αβγ"},
  };
  for (const Case& c : same) {
    EXPECT_EQ(normalizeLabel(u16(c.a)), normalizeLabel(u16(c.b))) << c.a << " / " << c.b;
  }
  EXPECT_EQ(normalizeLabel(u"  Foo  Bar "), u"foo bar");
  EXPECT_EQ(normalizeLabel(u"Straße"), u"strasse");
  EXPECT_EQ(normalizeLabel(u"a\u00A0b"), u"a b");
  EXPECT_NE(normalizeLabel(u"ab"), normalizeLabel(u"a b"));
}

TEST(RemoveIndentation, CountsTabsAsFourColumns) {
  struct Case {
    std::u16string_view line;
    int columns;
    std::u16string_view expected;
  };
  // A tab is worth four columns wherever it stands, not up to the next tab stop: space plus tab is
  // 5 columns, so removing 2 leaves 3 spaces. A tab cut partway turns into spaces, while removing
  // 0 columns leaves the tab itself in place. A line with less indentation than asked loses just
  // what it has.
  const Case cases[] = {
      {u"    x", 2, u"  x"}, {u"\tx", 4, u"x"}, {u"\tx", 2, u"  x"},   {u" \tx", 2, u"   x"},
      {u"  x", 4, u"x"},     {u"x", 3, u"x"},   {u"\t\tx", 6, u"  x"}, {u"  \t x", 0, u"  \t x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(removeIndentation(c.line, c.columns), c.expected);
}

TEST(TextCleanUp, UnescapesAndDecodes) {
  EXPECT_EQ(unescapeBackslashes(u"a\\*b\\\\c\\d\\"), u"a*b\\c\\d\\");
  EXPECT_EQ(unescapeBackslashes(u"\\~\\{\\@"), u"~{@");
  EXPECT_EQ(decodeEntities(u"a &lt; b &amp c &#x41;&bogus;"), u"a < b &amp c A&bogus;");
  // The escape does not shield the entity: both clean-up steps reach the same ampersand, so the
  // result is & and not &amp;.
  EXPECT_EQ(cleanLinkPart(u"\\&amp;"), u"&");
  EXPECT_EQ(cleanLinkPart(u"&amp;\\*"), u"&*");
}

TEST(SplitBlockLines, NormalisesLineEnds) {
  EXPECT_EQ(splitBlockLines(u"a\r\nb\rc\n"), (MdLines{u"a", u"b", u"c"}));
  // One empty line after the final line end is dropped, not all of them: the split gives a, empty,
  // empty, and one goes. Empty text still gives one empty line.
  EXPECT_EQ(splitBlockLines(u"a\n\n"), (MdLines{u"a", u""}));
  EXPECT_EQ(splitBlockLines(u""), (MdLines{u""}));
  EXPECT_EQ(splitBlockLines(u"\n"), (MdLines{u""}));
  EXPECT_EQ(splitBlockLines(std::u16string(u"a\0b", 3)), (MdLines{u"a\uFFFDb"}));
}

// Line ends and U+0000 found anywhere in long texts: at each place of a run of units scanned
// together, at its edges and in the units after the last full run.
TEST(SplitBlockLines, FindsLineEndsAnywhere) {
  // One unit at a time.
  auto reference = [](std::u16string_view text) {
    MdLines lines;
    std::size_t start = 0;
    // Runs one step past the last unit so that the end of the text closes the final line; the size
    // checks keep that step from reading a unit.
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && text[i] != u'\n' && text[i] != u'\r')
        continue;
      lines.push_back(text.substr(start, i - start));
      if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n')
        ++i;
      start = i + 1;
    }
    if (lines.size() >= 2 && lines.back().empty())
      lines.pop_back();
    return lines;
  };
  const std::u16string_view ends[] = {u"\n", u"\r", u"\r\n", u"\n\n", u"\r\r\n"};
  for (std::size_t length = 0; length < 40; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      for (std::u16string_view end : ends) {
        std::u16string text(length, u'x');
        text.insert(at, end);
        text += u"tail";
        EXPECT_EQ(viewBlockLines(text), reference(text)) << length << " " << at;
        EXPECT_TRUE(contains(text, end.front())) << length << " " << at;
        // The line end sits just past this shortened view, so a scan that reads beyond the view's
        // size would wrongly find it.
        EXPECT_FALSE(contains(std::u16string_view(text).substr(0, at), end.front()));
        std::u16string withNul = text;
        // Overwrites the first unit of the line end. With \r\n the \n survives, so a replaced unit
        // is also tested right next to a line end.
        withNul[at] = u'\0';
        std::u16string replaced = text;
        replaced[at] = u'\uFFFD';
        EXPECT_EQ(viewBlockLines(withNul), reference(replaced)) << length << " " << at;
      }
    }
  }
}

TEST(SplitBlockLines, LinesOutliveTheirSource) {
  MdLines copy;
  MdLines rest;
  {
    std::u16string text = u"a\n\tb\nc";
    MdLines lines = splitBlockLines(text);
    // Overwrites the source with the same length, so a line still pointing into it would read as
    // x's.
    text.assign(text.size(), u'x');
    lines.pushOwned(u"an owned line past the small size");
    // Two spaces and a tab are 6 columns; taking 4 leaves 2 spaces that exist nowhere in the
    // source, so the list has to hold this line's text itself.
    appendDedented(lines, u"  \tspaces and a split tab", 4);
    copy = lines;
    rest = lines.tail(3);
  }
  EXPECT_EQ(copy, (MdLines{u"a", u"\tb", u"c", u"an owned line past the small size",
                           u"  spaces and a split tab"}));
  EXPECT_EQ(rest, (MdLines{u"an owned line past the small size", u"  spaces and a split tab"}));
}

// Each line reads back as the very view pushed (same address and size), whatever buffer it
// points into and in whatever order: past the first line, before it, far from it, empty,
// null; after keep, tail and replaceOwned as well.
TEST(MdLines, ViewsKeepTheirAddresses) {
  const std::u16string first = u"first buffer\nof text";
  const std::u16string other = u"another buffer far away";
  const std::u16string_view a(first);
  const std::u16string_view b(other);
  const std::vector<std::u16string_view> views = {
      a.substr(6, 6), a.substr(0, 5),        a.substr(13),
      b.substr(8, 6), std::u16string_view(), a.substr(20),
      b.substr(0, 0), a.substr(13, 2),       b};
  MdLines lines;
  for (std::u16string_view view : views)
    lines.push_back(view);
  auto expectSame = [](const MdLines& got, const std::vector<std::u16string_view>& want) {
    ASSERT_EQ(got.size(), want.size());
    std::size_t i = 0;
    for (std::u16string_view line : got) {
      // Comparing the views would compare their characters only; the pointer also tells apart
      // equal text and empty views at different places.
      EXPECT_EQ(line.data(), want[i].data()) << i;
      EXPECT_EQ(line.size(), want[i].size()) << i;
      ++i;
    }
  };
  expectSame(lines, views);

  MdLines rest = lines.tail(3);
  expectSame(rest, std::vector<std::u16string_view>(views.begin() + 3, views.end()));
  // The arguments are a first index and an index past the last: 1 and 5 keep the four views 1 to
  // 4.
  lines.keep(1, 5);
  expectSame(lines, std::vector<std::u16string_view>(views.begin() + 1, views.begin() + 5));
  rest.replaceOwned(0, u"owned");
  EXPECT_EQ(rest[0], u"owned");
  expectSame(rest.tail(1), std::vector<std::u16string_view>(views.begin() + 4, views.end()));
  rest.emplace_back();
  EXPECT_EQ(rest.back().data(), nullptr);
}

TEST(Utf8, RoundTripsAndReplacesInvalidBytes) {
  const std::u16string text = u"a\u00E9\u20AC\U0001F600";
  EXPECT_EQ(fromUtf8(toUtf8(text)), text);
  // The literal is in two pieces because \xFFa would be read as a single hex escape. FF can't
  // start a character and C3 lacks its second byte, so each becomes one U+FFFD.
  EXPECT_EQ(fromUtf8("\xFF"
                     "a\xC3"),
            u"\uFFFDa\uFFFD");
}

}  // namespace
}  // namespace velmark
