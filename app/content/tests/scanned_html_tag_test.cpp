/*
 * Tests the scanner that reads one HTML tag at a given position and reports its name, attributes,
 * kind and end, or nothing when the tag is malformed or too long. The scanned tag holds attribute
 * values as written; decodedAttributes then makes the decoded copy that an element takes.
 */
#include "app/content/scanned_html_tag.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "app/content/tests/test_support.h"

namespace velmark {
namespace {

using test::u16;

TEST(ScanHtmlTag, ReadsNamesAttributesAndEnds) {
  auto tag = scanHtmlTag(u"<Div CLASS=\"a b\" data-x='1' hidden id=z>rest", 0);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->name, u"div");
  EXPECT_FALSE(tag->isEndTag);
  EXPECT_FALSE(tag->selfClosing);
  // The end is the index just past the closing >, here at index 39, so a caller can go on reading
  // at "rest".
  EXPECT_EQ(tag->end, 40u);
  EXPECT_EQ(tag->attributes.at(u"class"), u"a b");
  EXPECT_EQ(tag->attributes.at(u"data-x"), u"1");
  EXPECT_EQ(tag->attributes.at(u"hidden"), u"");
  EXPECT_EQ(tag->attributes.at(u"id"), u"z");

  auto end = scanHtmlTag(u"x</P \n>", 1);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->isEndTag);
  EXPECT_EQ(end->name, u"p");
  // Counted from the start of the whole text, not from the position 1 where the scan began.
  EXPECT_EQ(end->end, 7u);

  auto self = scanHtmlTag(u"<br/>", 0);
  ASSERT_TRUE(self);
  EXPECT_TRUE(self->selfClosing);
  EXPECT_EQ(self->end, 5u);
  EXPECT_TRUE(isVoidOrSelfClosing(*self));
  EXPECT_TRUE(isVoidOrSelfClosing(*scanHtmlTag(u"<img src=x>", 0)));
  EXPECT_FALSE(isVoidOrSelfClosing(*scanHtmlTag(u"<div>", 0)));
}

TEST(ScanHtmlTag, FirstOfRepeatedAttributesWins) {
  auto tag = scanHtmlTag(u"<a href=1 HREF=2>", 0);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->attributes.at(u"href"), u"1");
  EXPECT_EQ(tag->attributes.size(), 1u);
  EXPECT_EQ(tag->attributes.count(u"HREF"), 0u) << "names are lower case";
  EXPECT_THROW(tag->attributes.at(u"title"), std::out_of_range);
}

// An element takes its tag's attributes in the order written, their entities decoded.
TEST(ScanHtmlTag, ElementsKeepTheAttributeOrder) {
  // The second z is dropped and the first keeps its place, so four attributes remain.
  auto tag = scanHtmlTag(u"<td Z=\"&amp;\" rowspan=2 a='x &lt; y' z=no hidden>", 0);
  ASSERT_TRUE(tag);
  const MdHtmlAttributes decoded = decodedAttributes(*tag);
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"z", u"&"}, {u"rowspan", u"2"}, {u"a", u"x < y"}, {u"hidden", u""}};
  EXPECT_EQ(std::vector(decoded.begin(), decoded.end()), expected);
  EXPECT_EQ(decoded.find(u"a")->second, u"x < y");
  EXPECT_EQ(decoded.find(u"b"), decoded.end());
  EXPECT_EQ(tag->attributes.at(u"z"), u"&amp;") << "the tag keeps raw values";
}

TEST(ScanHtmlTag, RejectsMalformedTags) {
  // The last entry fails because the scan does not search ahead: the < must stand at the given
  // position. Others pin that an unquoted value can't hold =, that / must touch the >, and that an
  // end tag takes no attributes.
  const char* bad[] = {
      "<",  "<>",   "< p>",   "<1p>",     "<p a=1b=2>", "<p a=>", "<p a='x>", "<p/ >",
      "<p", "<p a", "</p x>", "<p\"x\">", "<p a=`x`>",  "<p -a>", "x<p>",
  };
  for (const char* text : bad)
    EXPECT_FALSE(scanHtmlTag(u16(text), 0)) << text;
}

TEST(ScanHtmlTag, LooksAtMostTwoThousandCharacters) {
  // The text around the value takes 12 characters: 1985 more make 1997, within the limit, while
  // 1990 make 2002 and put the closing > beyond it.
  std::u16string longTag = u"<p title=\"" + std::u16string(1985, u'x') + u"\">";
  ASSERT_EQ(longTag.size(), 1997u);
  EXPECT_TRUE(scanHtmlTag(longTag, 0));
  std::u16string tooLong = u"<p title=\"" + std::u16string(1990, u'x') + u"\">";
  EXPECT_FALSE(scanHtmlTag(tooLong, 0));
}

}  // namespace
}  // namespace velmark
