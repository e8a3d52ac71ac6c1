/*
 * Pins the accent, brace and extensible-arrow tables by size, by sample rows and by names that
 * must be absent. Adding or moving an entry means updating the counts and positions here.
 */
#include <gtest/gtest.h>

#include <string>

#include "math/parser/accent_tables.h"

namespace karvex {
namespace {

// Checks the order of the names at the first, eightieth and last positions, then the flags of
// sample rows.
TEST(AccentTablesTest, AccentRows) {
  EXPECT_EQ(accentNames().size(), 100u);
  EXPECT_EQ(accentNames().front(), u"\\hat");
  EXPECT_EQ(accentNames()[79], u"\\capitalnewtie");
  EXPECT_EQ(accentNames().back(), u"\\asteraccent");

  struct Row {
    const char16_t* name;
    const char16_t* accent;
    bool stretchy, under, text, math;
  };
  const Row rows[] = {
      {u"\\hat", u"^", false, false, false, true},
      {u"\\widehat", u"^", true, false, false, true},
      {u"\\vec", u"\u20D7", false, false, false, true},
      {u"\\widetriangle", u"widetriangle", true, false, false, true},
      {u"\\underlinesegment", u"underlinesegment", true, true, false, true},
      {u"\\underbar", u"_", false, true, true, true},
      {u"\\'", u"\u00B4", false, false, true, false},
      {u"\\\"", u"\u00A8", false, false, true, false},
      {u"\\c", u"\u00B8", false, true, true, false},
      {u"\\capitalogonek", u"\u02DB", false, true, true, false},
      {u"\\wideutilde", u"\u0330", true, true, false, true},
      {u"\\threeunderdot", u"\u20E8", false, true, false, true},
      {u"\\asteraccent", u"\u20F0", false, false, false, true},
  };
  for (const Row& row : rows) {
    const AccentSpec* spec = lookupAccent(row.name);
    // ASSERT ends the test here, because the checks below dereference the pointer.
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->accent, row.accent);
    EXPECT_EQ(spec->stretchy, row.stretchy);
    EXPECT_EQ(spec->under, row.under);
    EXPECT_EQ(spec->allowedInText, row.text);
    EXPECT_EQ(spec->allowedInMath, row.math);
  }
  // Only \underbar is allowed in both modes.
  int both = 0;
  for (const std::u16string& name : accentNames()) {
    const AccentSpec* spec = lookupAccent(name);
    // Each true result adds one, so the sum counts the accents allowed in both modes.
    both += spec->allowedInText && spec->allowedInMath;
  }
  EXPECT_EQ(both, 1);
  // \overbrace belongs to the brace table, so the accent lookup must return null; the next test
  // checks the reverse with \hat.
  EXPECT_EQ(lookupAccent(u"\\overbrace"), nullptr);
}

TEST(AccentTablesTest, BracesAndArrows) {
  EXPECT_EQ(braceNames().size(), 6u);
  const BraceSpec* over = lookupBrace(u"\\overbrace");
  ASSERT_NE(over, nullptr);
  EXPECT_EQ(over->brace, u"\u23DE");
  EXPECT_TRUE(over->over);
  const BraceSpec* under = lookupBrace(u"\\underparen");
  ASSERT_NE(under, nullptr);
  EXPECT_EQ(under->brace, u"\u23DD");
  // False means the brace goes below its content.
  EXPECT_FALSE(under->over);
  EXPECT_EQ(lookupBrace(u"\\hat"), nullptr);

  EXPECT_EQ(extensibleArrowNames().size(), 22u);
  EXPECT_TRUE(isExtensibleArrow(u"\\xrightarrow"));
  EXPECT_TRUE(isExtensibleArrow(u"\\xleftequilibrium"));
  // The plain arrow does not stretch over a label and must stay out of this table.
  EXPECT_FALSE(isExtensibleArrow(u"\\rightarrow"));
}

}  // namespace
}  // namespace karvex
