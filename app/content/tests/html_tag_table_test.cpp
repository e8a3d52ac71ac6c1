/*
 * Checks the lookup from HTML tag names to a kind and a raw flag. The shared table expects
 * lower-case names, which the tag scanner supplies, and a second table built from its entries
 * serves to test equality. The texts and numeric values of some kinds are pinned too, as are the
 * tags that count as void.
 */
#include "app/content/html_tag_table.h"

#include <gtest/gtest.h>

#include "app/content/scanned_html_tag.h"

namespace velmark {
namespace {

TEST(HtmlTagTable, HoldsTheSixtyEightEntries) {
  const HtmlTagTable& table = HtmlTagTable::instance();
  EXPECT_EQ(table.size(), 68u);
  // Repeated calls return the same object, not an equal one.
  EXPECT_EQ(&table, &HtmlTagTable::instance());
  struct Case {
    std::u16string_view name;
    HtmlTagKind kind;
  };
  const Case cases[] = {
      {u"strong", HtmlTagKind::bold},
      {u"em", HtmlTagKind::italic},
      {u"cite", HtmlTagKind::italic},
      {u"ins", HtmlTagKind::underline},
      {u"del", HtmlTagKind::strike},
      {u"tt", HtmlTagKind::code},
      {u"br", HtmlTagKind::lineBreak},
      {u"hr", HtmlTagKind::rule},
      {u"h6", HtmlTagKind::heading},
      {u"pre", HtmlTagKind::codeBlock},
      {u"link", HtmlTagKind::hidden},
      {u"a", HtmlTagKind::link},
      {u"input", HtmlTagKind::checkbox},
      {u"q", HtmlTagKind::inlineContent},
      {u"details", HtmlTagKind::blockContent},
      {u"summary", HtmlTagKind::blockContent},
      {u"svg", HtmlTagKind::svg},
  };
  for (const Case& c : cases) {
    auto style = table.lookup(c.name);
    ASSERT_TRUE(style) << std::string(c.name.begin(), c.name.end());
    EXPECT_EQ(style->kind, c.kind);
    // Of the kinds listed here, svg alone is raw.
    EXPECT_EQ(style->raw, c.kind == HtmlTagKind::svg);
  }
  EXPECT_FALSE(table.lookup(u"marquee"));
  EXPECT_FALSE(table.lookup(u"h7"));
  EXPECT_FALSE(table.lookup(u"LINK"));  // callers pass lower case
}

TEST(HtmlTagTable, UpperCaseTagsAreFoundThroughTheScanner) {
  auto tag = scanHtmlTag(u"<LINK rel=x>", 0);
  ASSERT_TRUE(tag);
  // The table refuses "LINK" itself, so a match here depends on the scanner having lowered the
  // name.
  auto style = HtmlTagTable::instance().lookup(tag->name);
  ASSERT_TRUE(style);
  EXPECT_EQ(style->kind, HtmlTagKind::hidden);
  EXPECT_TRUE(HtmlTagTable::isVoidTag(tag->name));
}

TEST(HtmlTagTable, KindTextAndIndices) {
  EXPECT_EQ(htmlTagKindText(HtmlTagKind::bold), "HtmlTagKind.bold");
  EXPECT_EQ(htmlTagKindText(HtmlTagKind::blockElement), "HtmlTagKind.blockElement");
  // Pins the numbers, so an enumerator added or moved ahead of these shows up here.
  EXPECT_EQ(static_cast<int>(HtmlTagKind::lineBreak), 8);
  EXPECT_EQ(static_cast<int>(HtmlTagKind::checkbox), 18);
  EXPECT_EQ(static_cast<int>(HtmlTagKind::blockElement), 24);
}

TEST(HtmlTagTable, EqualityComparesEntries) {
  const HtmlTagTable& shared = HtmlTagTable::instance();
  HtmlTagTable copy(shared.entries());
  EXPECT_TRUE(copy == shared);
  // A copy, so flipping a flag leaves the shared table as it was.
  std::vector<HtmlTagTable::Entry> changed = shared.entries();
  changed[0].style.raw = !changed[0].style.raw;
  EXPECT_FALSE(HtmlTagTable(changed) == shared);
  // The flag stays flipped, so this list now differs in both length and content.
  changed.pop_back();
  EXPECT_FALSE(HtmlTagTable(changed) == shared);
}

TEST(HtmlTagTable, VoidTags) {
  for (std::u16string_view name :
       {u"area", u"base", u"br", u"col", u"embed", u"hr", u"img", u"input", u"link", u"meta",
        u"param", u"source", u"track", u"wbr"}) {
    EXPECT_TRUE(HtmlTagTable::isVoidTag(name));
  }
  EXPECT_FALSE(HtmlTagTable::isVoidTag(u"div"));
  EXPECT_FALSE(HtmlTagTable::isVoidTag(u"svg"));
}

}  // namespace
}  // namespace velmark
