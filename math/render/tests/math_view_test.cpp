/*
 * Checks the path from a formula's source to the leaf that gets drawn, and what is reused on the
 * way. parseMathCached shares parses by source and options; MathViewState holds one view's parse,
 * direction and layout. The state is used in order: insert, then build, which fills the cached
 * layout, then update or dependenciesChanged, which drop just what the change makes stale, then
 * build again. The last tests cover the licence notices, the copy format and the scope settings.
 */
#include "math/render/math_view.h"

#include <gtest/gtest.h>

#include <set>

#include "math/render/math_notices.h"
#include "render_test_support.h"

namespace karvex {
namespace {

// Gives a different source for each number, such as x_{7} for 7, so each new number is a new cache
// entry.
std::u16string numbered(int i) {
  return u"x_{" + QString::number(i).toStdU16String() + u"}";
}

TEST(MathParseCache, KeepsTheMostRecent256Sources) {
  const MathParserOptions& options = mathViewParserOptions();
  const auto first = parseMathCached(u"a+b", options);
  // Compares the returned handles, not the parsed contents; the cache tests below tell a hit from
  // a new parse in the same way.
  EXPECT_EQ(parseMathCached(u"a+b", options), first);  // one parse, shared
  for (int i = 0; i < 256; ++i)
    parseMathCached(numbered(i), options);
  // 257 distinct sources: the first was pushed out and is parsed again.
  const auto again = parseMathCached(u"a+b", options);
  EXPECT_NE(again, first);

  // A hit makes a source the most recent: it survives 255 misses, not the 256th.
  const auto kept = parseMathCached(numbered(100), options);
  // numbered(100) was still cached when kept was taken, as the return of a+b pushed out only
  // numbered(0). The numbers from 1000 are unused so far, so these are 255 real misses, and
  // together with the kept source they just fill the 256 places.
  for (int i = 1000; i < 1255; ++i)
    parseMathCached(numbered(i), options);
  EXPECT_EQ(parseMathCached(numbered(100), options), kept);
  // The check above was itself a hit and made the source the most recent again, so the count
  // restarts here and takes a full 256 new sources to push it out.
  for (int i = 2000; i < 2256; ++i)
    parseMathCached(numbered(i), options);
  EXPECT_NE(parseMathCached(numbered(100), options), kept);
}

TEST(MathParseCache, OptionsArePartOfTheKey) {
  MathParserOptions strict = mathViewParserOptions();
  strict.strict = Strict::error;
  // The same source under two strictness settings must not share a parse, since the setting can
  // change the outcome.
  EXPECT_NE(parseMathCached(u"\\alpha", mathViewParserOptions()),
            parseMathCached(u"\\alpha", strict));
  EXPECT_EQ(mathViewParserOptions().strict, Strict::ignore);
}

TEST(MathViewState, ViewsOfOneSourceShareTheParseAndTheLayout) {
  const auto a = buildFormula(u"\\frac{1}{2}");
  const auto b = buildFormula(u"\\frac{1}{2}");
  EXPECT_EQ(a->state.parseResult(), b->state.parseResult());
  EXPECT_TRUE(sameTypesetResult(a->leaf.typesetResult, b->leaf.typesetResult));
  EXPECT_EQ(a->leaf.textFontSet, b->leaf.textFontSet);
  EXPECT_EQ(a->leaf.fontSize, 10);
  EXPECT_EQ(a->leaf.color, QColor(Qt::black));
}

TEST(MathViewState, AnUnchangedRebuildKeepsEverything) {
  app();
  MathView view;
  view.source = u"x^2";
  MathViewState state;
  const MathBuildContext context;
  state.insert(view, context);
  EXPECT_TRUE(state.resolved());
  // Inserting under a default context leaves the direction automatic.
  EXPECT_EQ(state.textRunDirection(), TextRunDirection::auto_);
  state.build(view, context);
  const auto parse = state.parseResult();
  ASSERT_TRUE(state.cachedTypesetResult());
  // Copied before the update, so the comparison afterwards is with the layout as it was.
  const TypesetResult laid = *state.cachedTypesetResult();

  MathView same = view;
  same.textStyle.fontSize = 30;  // a new size needs no new layout
  state.update(view, same);
  state.dependenciesChanged(context);
  EXPECT_EQ(state.parseResult(), parse);
  ASSERT_TRUE(state.cachedTypesetResult());
  EXPECT_TRUE(sameTypesetResult(*state.cachedTypesetResult(), laid));
  // The new size enters with the leaf that build returns, while parse and layout stay as they
  // were.
  const auto leaf = std::get<MathRenderLeaf>(state.build(same, context));
  EXPECT_EQ(leaf.fontSize, 30);

  MathView other = same;
  other.source = u"y^2";
  state.update(same, other);
  EXPECT_NE(state.parseResult(), parse);
  // The new source is parsed during update, but its layout waits for the next build.
  EXPECT_FALSE(state.cachedTypesetResult());
}

TEST(MathViewState, EachDirectionSwitchForgetsTheLayoutOnce) {
  app();
  MathView view;
  view.source = u"\\text{abc}";
  MathViewState state;
  MathBuildContext context;
  state.insert(view, context);
  state.build(view, context);
  ASSERT_TRUE(state.cachedTypesetResult());

  context.direction = Qt::RightToLeft;
  state.dependenciesChanged(context);
  EXPECT_EQ(state.textRunDirection(), TextRunDirection::rtl);
  // The layout is dropped as soon as the direction changes, not at the next build, so an old
  // layout cannot be taken for the new direction.
  EXPECT_FALSE(state.cachedTypesetResult());
  EXPECT_EQ(optionsFromView(state).textRunDirection, TextRunDirection::rtl);
  EXPECT_TRUE(optionsFromView(state).displayMode);
  state.build(view, context);
  // The build just before filled the cache again; a second notice with the same direction must
  // leave it alone.
  state.dependenciesChanged(context);  // no change: kept
  EXPECT_TRUE(state.cachedTypesetResult());

  context.direction = Qt::LeftToRight;
  state.dependenciesChanged(context);
  // Switching back gives an explicit ltr, not the automatic direction a state starts with.
  EXPECT_EQ(state.textRunDirection(), TextRunDirection::ltr);
  EXPECT_FALSE(state.cachedTypesetResult());
}

TEST(MathViewState, AnErrorShowsTheErrorBuilderAndLaysNothingOut) {
  app();
  MathView view;
  view.source = u"\\frac{1}{2";  // partial input is accepted
  view.errorBuilder = [](const MathBuildContext&, const MathParseResult& r) {
    // The builder's result travels as std::any, so the test has to cast it back to exactly
    // std::size_t; another type would throw.
    return std::any(r.diagnostics.size());
  };
  MathViewState state;
  state.insert(view, {});
  EXPECT_TRUE(std::holds_alternative<MathRenderLeaf>(state.build(view, {})));

  MathView bad = view;
  bad.source = u"\\undefinedcommand x";
  state.update(view, bad);
  const MathViewBuild built = state.build(bad, {});
  // Stops here if a leaf came back, because std::get would throw on it.
  ASSERT_TRUE(std::holds_alternative<std::any>(built));
  EXPECT_GE(std::any_cast<std::size_t>(std::get<std::any>(built)), 1u);
  EXPECT_FALSE(state.cachedTypesetResult());
}

// Plain flags the test can flip between builds. The context holds just a pointer to this object,
// so the next build sees the new values without a call to dependenciesChanged.
struct ContrastSettings : MathPlatformSettings {
  bool contrast = false;
  bool bold = false;
  bool highContrast() const override { return contrast; }
  bool boldText() const override { return bold; }
};

TEST(MathViewState, SizeColourAndAccessibilitySettings) {
  app();
  MathView view;
  view.source = u"a";
  MathViewState state;
  ContrastSettings platform;
  MathBuildContext context;
  context.platform = &platform;
  context.textScale = 1.5;
  context.defaultTextStyle.color = QColor(10, 20, 30, 100);
  state.insert(view, context);
  auto leaf = std::get<MathRenderLeaf>(state.build(view, context));
  EXPECT_DOUBLE_EQ(leaf.fontSize, 21);  // 14 when the style has none, times the scale
  EXPECT_EQ(leaf.color.alpha(), 100);
  EXPECT_FALSE(leaf.boldText);

  platform.contrast = true;
  platform.bold = true;
  view.textStyle.fontSize = 20;
  leaf = std::get<MathRenderLeaf>(state.build(view, context));
  // The style's own size replaces the default of 14 but is scaled too: 20 times 1.5.
  EXPECT_DOUBLE_EQ(leaf.fontSize, 30);
  // High contrast raises the alpha from 100 to 255 and leaves red, green and blue alone.
  EXPECT_EQ(leaf.color, QColor(10, 20, 30, 255));
  EXPECT_TRUE(leaf.boldText);
  EXPECT_FALSE(systemMathPlatformSettings().boldText());
}

TEST(MathNotices, RegisteredOnceWithTheirLicenceTexts) {
  app();
  // Asks for font sets of two different families and then registers explicitly; after all three
  // calls there must still be two collectors.
  textFontSetFor(MathTextFontFamilies{});
  MathTextFontFamilies other;
  other.fallback.push_back(u"Another");
  textFontSetFor(other);
  registerMathNotices();
  EXPECT_EQ(LicenceRegistry::collectorCount(), 2);
  const auto entries = LicenceRegistry::collect();
  ASSERT_EQ(entries.size(), 7u);
  std::set<QString> names;
  for (const LicenceEntry& entry : entries) {
    // Each text is split at its blank lines, so parts[0] is the title above the licence.
    // Collecting the titles in a set shows at the end that all seven differ.
    const QStringList parts = entry.text.split(QStringLiteral("\n\n"));
    ASSERT_GE(parts.size(), 3) << entry.text.left(80).toStdString();
    EXPECT_GT(entry.text.size(), 300) << parts[0].toStdString();  // the full licence
    names.insert(parts[0]);
  }
  EXPECT_EQ(entries[0].package, QStringLiteral("karvex"));
  EXPECT_TRUE(entries[0].text.startsWith(QStringLiteral("Unicode Character Database\n\n")));
  EXPECT_TRUE(entries[1].text.startsWith(QStringLiteral("HarfBuzz\n\n")));
  EXPECT_TRUE(entries[4].text.contains(QStringLiteral("SIL OPEN FONT LICENSE")));
  EXPECT_EQ(entries[6].package, QStringLiteral("karvex_view"));
  EXPECT_TRUE(entries[6].text.startsWith(QStringLiteral("Latin Modern\n\n")));
  EXPECT_EQ(names.size(), 7u);
}

TEST(MathCopyFormat, LatexReturnsTheTexUnchanged) {
  EXPECT_EQ(latexCopyFormat().text(), u"MathCopyFormat.latex");
  EXPECT_EQ(latexCopyFormat().encode(u"\\frac{a}{b}", false), u"\\frac{a}{b}");
}

TEST(MathScopeSettings, DefaultsAreEqualAndHashAlike) {
  MathScopeSettings a, b;
  EXPECT_EQ(a, b);
  EXPECT_EQ(hashValue(a), hashValue(b));
  // Unequal values may share a hash in general; this check asks for more, that a class colour
  // takes part in the hash.
  b.classColors[u"hot"] = MathColor{0xFFFF0000};
  EXPECT_FALSE(a == b);
  EXPECT_NE(hashValue(a), hashValue(b));
}

}  // namespace
}  // namespace karvex
