/*
 * Tests the pass that gathers link and footnote definitions from markdown, and the value it
 * yields. Text goes through a small helper, and the result is then queried by label. Later tests
 * attach a usage set, which lookups fill with prefixed keys, and compare two results by the keys
 * that differ. The last test joins the two: a block is affected by new text when a key it looked
 * up is among the changed ones.
 */
#include "app/content/markdown_definitions.h"

#include <gtest/gtest.h>

#include "app/content/tests/test_support.h"

namespace velmark {
namespace {

using test::u16;

MarkdownDefinitions collect(std::string_view text) {
  return collectDefinitions(u16(text), HtmlTagTable::instance());
}

TEST(CollectDefinitions, TextWithoutBracketColonIsNotParsed) {
  // The colon and the brackets are both present but not adjacent, so the text lacks the pair "]:"
  // and the result equals the empty value.
  MarkdownDefinitions d = collect("# a [b] c: d\n[^x] ref");
  EXPECT_TRUE(d == MarkdownDefinitions::empty());
  EXPECT_TRUE(d.links().empty());
  EXPECT_TRUE(collect("a]:b").links().empty());  // "]:" but no definition
}

TEST(CollectDefinitions, FirstLinkDefinitionWinsAndLabelsFold) {
  // Labels fold case and runs of spaces, so `[foo   bar]` repeats `[Foo Bar]` and is dropped. With
  // `q` from inside the block quote, two links remain.
  MarkdownDefinitions d = collect("[Foo Bar]: /one 'T'\n\n[foo   bar]: /two\n\n> [q]: /q\n");
  ASSERT_EQ(d.links().size(), 2u);
  auto foo = d.linkDefinition(u"FOO BAR");
  ASSERT_TRUE(foo);
  EXPECT_EQ(foo->destination, u"/one");
  EXPECT_EQ(foo->title, std::optional<std::u16string>(u"T"));
  EXPECT_TRUE(d.linkDefinition(u" q "));
  EXPECT_FALSE(d.linkDefinition(u"missing"));
}

TEST(CollectDefinitions, FootnotesNumberedByFirstReference) {
  // `b` is met first and gets 1, `a` gets 2, and the second `[^b]` changes nothing. `none` has no
  // definition and uses up no number, so `c` gets 3.
  MarkdownDefinitions d = collect(
      "See [^b] and [^a], again [^b], and [^none].\n\n"
      "[^a]: A\n"
      "[^b]: B with [^c]\n"
      "[^c]: C\n"
      "[^unused]: never referenced\n");
  EXPECT_EQ(d.footnoteNumber(u"b"), 1);
  EXPECT_EQ(d.footnoteNumber(u"a"), 2);
  EXPECT_EQ(d.footnoteNumber(u"c"), 3);  // referenced inside a footnote
  EXPECT_FALSE(d.footnoteNumber(u"none"));
  EXPECT_FALSE(d.footnoteNumber(u"unused"));
  // Being defined and being numbered are separate: `unused` is known and listed among the four
  // labels, yet has no number.
  EXPECT_TRUE(d.hasFootnote(u"unused"));
  EXPECT_FALSE(d.hasFootnote(u"none"));
  EXPECT_EQ(d.footnoteLabels().size(), 4u);
}

TEST(CollectDefinitions, ReferencesInCodeAndEscapesAreSkipped) {
  // In turn: a code span, an escaped bracket, a link with a destination, and a label with a space.
  // None uses up a number, so `f` gets 1.
  MarkdownDefinitions d =
      collect("`[^a]` \\[^b] [^c](x) [^d e] [^f]\n\n[^a]: a\n[^b]: b\n[^c]: c\n[^f]: f\n");
  EXPECT_FALSE(d.footnoteNumber(u"a"));
  EXPECT_FALSE(d.footnoteNumber(u"b"));
  EXPECT_FALSE(d.footnoteNumber(u"c"));
  EXPECT_EQ(d.footnoteNumber(u"f"), 1);
}

// The collection pass keeps no nodes: references are read from every kind of block all the
// same, in document order; code keeps its text to itself.
TEST(CollectDefinitions, ReferencesNumberedAcrossBlockKinds) {
  MarkdownDefinitions d = collect(
      "One [^p]\nline two [^q]\n\n"
      "Title [^s]\n===\n\n"
      "<h2>x [^h]</h2>\n\n"
      "<div>in [^d]\n\n<p>deeper [^e]</p></div>\n\n"
      "<pre>[^c]</pre>\n\n"
      "```\n[^f]\n```\n\n"
      "> [^b]\n\n"
      "- [^l]\n\n"
      "[^p]: P\n[^q]: Q\n[^s]: S\n[^h]: H\n[^d]: D\n[^e]: E\n[^c]: C\n[^f]: F\n[^b]: B\n"
      "[^l]: L\n");
  // `c` and `f` stand in code blocks and leave no gap, so `b` follows `e` directly with 7.
  const std::pair<std::u16string_view, std::int64_t> expected[] = {
      {u"p", 1}, {u"q", 2}, {u"s", 3}, {u"h", 4}, {u"d", 5}, {u"e", 6}, {u"b", 7}, {u"l", 8}};
  for (const auto& [label, number] : expected)
    EXPECT_EQ(d.footnoteNumber(label), number) << toUtf8(label);
  EXPECT_FALSE(d.footnoteNumber(u"c"));
  EXPECT_FALSE(d.footnoteNumber(u"f"));
}

TEST(CollectDefinitions, CollectionRecordsOnlyValidReferences) {
  DefinitionsCollector c =
      collectDefinitionLines(splitBlockLines(u"[^a] and [^b c]"), HtmlTagTable::instance());
  EXPECT_EQ(c.footnoteReferences, std::vector<std::u16string>{u"a"});
}

TEST(MarkdownDefinitions, UsageRecordsEveryLookup) {
  MarkdownDefinitions d = collect("[x]: /x\n\n[^n]: note\n\nref [^n]");
  auto usage = std::make_shared<MdUsageSet>();
  MarkdownDefinitions tracked = d.withUsage(usage);
  // The attached usage set takes no part in equality.
  EXPECT_TRUE(tracked == d);
  tracked.linkDefinition(u"X");
  tracked.linkDefinition(u"Later  Label");
  tracked.footnoteNumber(u"n");
  tracked.hasFootnote(u"M");
  // Keys are "l:" or "f:" plus the folded label. Failed lookups are recorded too; otherwise a
  // definition that arrives later could not be traced to the text that asked for it.
  EXPECT_EQ(*usage, (MdUsageSet{u"l:x", u"l:later label", u"f:n", u"f:m"}));
  EXPECT_FALSE(d.usage());

  // Lookups through a tracked copy of the empty definitions are still recorded.
  auto emptyUsage = std::make_shared<MdUsageSet>();
  MarkdownDefinitions::empty().withUsage(emptyUsage).hasFootnote(u"q");
  EXPECT_EQ(*emptyUsage, MdUsageSet{u"f:q"});
}

TEST(MarkdownDefinitions, ChangedKeys) {
  MarkdownDefinitions before = collect("[a]: /a\n[b]: /b 'T'\n\n[^x] [^y]\n\n[^x]: x\n[^y]: y\n");
  MarkdownDefinitions after =
      collect("[a]: /a\n[b]: /b 'U'\n[c]: /c\n\n[^y] [^x]\n\n[^x]: x\n[^y]: y\n[^z]: z\n");
  EXPECT_FALSE(before == after);
  // `b` differs only in its title, `x` and `y` swap numbers 1 and 2, and `c` and `z` are new. `z`
  // counts although nothing refers to it.
  EXPECT_EQ(changedKeys(after, before), (MdUsageSet{u"l:b", u"l:c", u"f:x", u"f:y", u"f:z"}));
  EXPECT_TRUE(changedKeys(before, before).empty());
  // Keys present only in the older value are reported too, so removal counts as a change.
  EXPECT_EQ(changedKeys(MarkdownDefinitions::empty(), before),
            (MdUsageSet{u"l:a", u"l:b", u"f:x", u"f:y"}));
}

TEST(MarkdownDefinitions, StreamedFootnotesReachTheBlocksThatLookedThemUp) {
  const HtmlTagTable& tags = HtmlTagTable::instance();
  const std::u16string first = u"Claim [^1].";
  const std::u16string other = u"Plain text.";
  MarkdownDefinitions early = collectDefinitions(first + u"\n\n" + other, tags);
  auto firstUsage = std::make_shared<MdUsageSet>();
  auto otherUsage = std::make_shared<MdUsageSet>();
  parseMarkdownBlock(u"[^1]: note", early.withUsage(firstUsage), tags);
  parseMarkdownBlock(other, early.withUsage(otherUsage), tags);
  EXPECT_EQ(*firstUsage, MdUsageSet{u"f:1"});

  MarkdownDefinitions late = collectDefinitions(first + u"\n\n" + other + u"\n\n[^1]: note", tags);
  MdUsageSet changed = changedKeys(late, early);
  // The reference was there before; the arriving definition is what gives label `1` its number.
  EXPECT_EQ(changed, MdUsageSet{u"f:1"});
  auto touches = [&](const MdUsageSet& used) {
    for (const auto& key : used) {
      if (changed.count(key))
        return true;
    }
    return false;
  };
  EXPECT_TRUE(touches(*firstUsage));
  EXPECT_FALSE(touches(*otherUsage));
}

}  // namespace
}  // namespace velmark
