/*
 * Checks the step from spans to views in three stages. Span trees are built by hand or by the
 * link, code, gap and block builders, then range collectors walk them and report character
 * offsets, and buildRichTextView picks a box class for them. The theme tests cover where the
 * colours and fonts used by those builders come from: a theme set in the BuildContext, a style in
 * the render config, or defaults. No widget is shown here; contexts are plain values, and the text
 * scale is passed in by hand.
 */
#include "app/content/view/rich_text_builder.h"

#include <gtest/gtest.h>

#include "app/content/view/link_aware_rich_text.h"
#include "app/content/view/link_spans.h"
#include "app/content/view/tests/view_test_support.h"
#include "app/content/view/velmark_fonts.h"
#include "app/ui/app_theme.h"

namespace velmark {
namespace {

using test::embedded;
using test::fixedView;
using test::group;
using test::text;

// The handler does nothing because the range test only asks whether a link has an onTap. It must
// be set all the same: buildLinkSpan leaves onTap empty when the config has no onLinkTap, as the
// last test here shows.
MarkdownRenderConfig configWithTap() {
  MarkdownRenderConfig c;
  c.callbacks = std::make_shared<MarkdownCallbacks>();
  c.callbacks->onLinkTap = [](const QString&, const std::optional<QString>&) {};
  return c;
}

TEST(RichTextBuilder, Ranges) {
  BuildContext context;
  const MarkdownRenderConfig config = configWithTap();
  // With no children the label itself is the link's text. With children, the builder callback
  // supplies the content and the label is passed on as given, which is empty in the cases below.
  auto link = [&](const QString& label, SpanList children = {}) -> SpanPtr {
    if (children.empty()) {
      return buildLinkSpan(context, config, label, "https://x.org/" + label);
    }
    return buildLinkSpan(context, config, label, "https://x.org/",
                         [&](const MarkdownRenderConfig&) { return children; });
  };
  struct Expect {
    int start, end;
  };
  struct Case {
    const char* name;
    SpanPtr tree;
    std::vector<Expect> links;
    std::vector<Expect> codes;
  };
  const SpanPtr inner = link("in");
  // Offsets are half-open and count characters from the start of the tree. In "link holding code",
  // "ab" ends at 2, "see " at 6 and "f()" at 9, so the link is 2 to 9 and the code 6 to 9. An
  // embedded view takes one position: after "ab" it fills 2 to 3, which moves "cd" to 3 to 5 and
  // "x" to 5 to 6. A link without text gives no range. A nested link is listed before the one
  // around it, so {2, 4} precedes {0, 6}.
  const std::vector<Case> cases = {
      {"empty label",
       group({text("a"), buildLinkSpan(context, config, "", "https://x.org",
                                       [](const MarkdownRenderConfig&) { return SpanList{}; })}),
       {},
       {}},
      {"link holding code",
       group({text("ab"), link("", {text("see "), buildCodeSpan(context, "f()", config)})}),
       {{2, 9}},
       {{6, 9}}},
      {"image shifts later ranges",
       group({text("ab"), embedded(fixedView(4, 4)), link("cd"),
              buildCodeSpan(context, "x", config)}),
       {{3, 5}},
       {{5, 6}}},
      {"outer after inner",
       group({link("", {text("a "), inner, text(" b")})}),
       {{2, 4}, {0, 6}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto links = collectLinkRanges(*c.tree);
    // Stops the test on a count mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(links.size(), c.links.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
      EXPECT_EQ(links[i].start, c.links[i].start);
      EXPECT_EQ(links[i].end, c.links[i].end);
      EXPECT_TRUE(links[i].onTap);
      // Neither the context nor the config sets a colour, so this is the link colour used by
      // default.
      EXPECT_EQ(links[i].style.color, 0xFFF44336u);
    }
    const auto codes = collectCodeRanges(*c.tree);
    ASSERT_EQ(codes.size(), c.codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
      EXPECT_EQ(codes[i].start, c.codes[i].start);
      EXPECT_EQ(codes[i].end, c.codes[i].end);
    }
  }
}

// The hint needs both right-to-left text and at least two embedded views. Arabic with one view
// fails the count, and "abc" between two views fails the text condition.
TEST(RichTextBuilder, RightToLeftHintNeedsTwoEmbeddedViews) {
  BuildContext context;
  const QString arabic = QString::fromUtf16(u"\u0645\u0631\u062D\u0628\u0627 ");
  const SpanPtr one = group({text(arabic), embeddedViewSpan(fixedView(10, 10))});
  EXPECT_FALSE(hasRightToLeftHint(*one));
  BoxPtr plain = buildRichTextView(context, one);
  EXPECT_NE(dynamic_cast<ParagraphBox*>(plain.get()), nullptr);

  const SpanPtr two = group(
      {embeddedViewSpan(fixedView(10, 10)), text(arabic), embeddedViewSpan(fixedView(10, 10))});
  EXPECT_TRUE(hasRightToLeftHint(*two));
  BoxPtr aware = buildRichTextView(context, two);
  // The class of the returned box tells which path the builder took: a plain ParagraphBox without
  // the hint, a LinkAwareRichText with it.
  auto* view = dynamic_cast<LinkAwareRichText*>(aware.get());
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->rightToLeftHint());
  // The wrapper and the paragraph inside it each hold the hint, so it has to be passed down as
  // well as stored.
  EXPECT_TRUE(view->paragraph()->rightToLeftHint());

  const SpanPtr latin = group(
      {embeddedViewSpan(fixedView(10, 10)), text("abc"), embeddedViewSpan(fixedView(10, 10))});
  EXPECT_FALSE(hasRightToLeftHint(*latin));
}

TEST(RichTextBuilder, GapAndBlockSpans) {
  BuildContext context;
  MarkdownRenderConfig config;
  const SpanPtr gap = paragraphGapSpan(context, config);
  const TextSpan& g = asTextSpan(*gap);
  EXPECT_EQ(g.text, QStringLiteral("\n\n"));
  // Without a config style the gap falls back to size 14 and line height 1.15. With one, as in
  // gap2 below, it takes the size and colour of that style.
  EXPECT_EQ(g.style->fontSize, 14.0);
  EXPECT_EQ(g.style->height, 1.15);
  EXPECT_TRUE(g.style->inherit);
  SpanStyle base;
  base.fontSize = 20;
  base.color = 0xFF112233;
  config.style = base;
  const SpanPtr gap2 = paragraphGapSpan(context, config);
  const TextSpan& g2 = asTextSpan(*gap2);
  EXPECT_EQ(g2.style->fontSize, 20.0);
  EXPECT_EQ(g2.style->color, 0xFF112233u);

  // Starts at a value no scale has, so the first check below also proves that the block was really
  // built.
  double builtScale = -1;
  View block = [&](const BuildContext& c) -> BoxPtr {
    builtScale = c.textScale();
    return std::make_unique<test::FixedBox>(10, 10);
  };
  const SpanPtr span = blockViewSpan(block);
  const TextSpan& holder = asTextSpan(*span);
  ASSERT_EQ(holder.children.size(), 1u);
  // The kind has to be checked before the static_cast that follows, which does no check of its
  // own.
  ASSERT_EQ(holder.children[0]->kind, SpanKind::componentMatch);
  const auto& match = static_cast<const ComponentMatchSpan&>(*holder.children[0]);
  EXPECT_EQ(match.alignment, PlaceholderAlignment::bottom);
  EXPECT_FALSE(match.alphabeticBaseline);
  // The same block is built through both callbacks with a scale of 2. The one in child sees 1, so
  // the scale is reset on that path, while view hands the context's scale through unchanged.
  match.child(BuildContext().withTextScale(2.0));
  EXPECT_EQ(builtScale, 1.0);
  match.view(BuildContext().withTextScale(2.0));
  EXPECT_EQ(builtScale, 2.0);
}

TEST(MarkdownTheme, CodeThemeDefaults) {
  const lumora::AppTheme light = lumora::buildLightTheme(QLocale(QLocale::English));
  const lumora::AppTheme dark = lumora::buildDarkTheme(QLocale(QLocale::English));
  const MarkdownCodeTheme l = defaultMarkdownTheme(light).codeTheme;
  const QRgb on = light.colorScheme.onSurface;
  EXPECT_EQ(*l.textColor, on);
  // The code colours are the theme's onSurface with a lower alpha. Out of 255, the background gets
  // 26 in the light theme and 36 in the dark one; the border gets 71 and 87.
  EXPECT_EQ(*l.backgroundColor, qRgba(qRed(on), qGreen(on), qBlue(on), 26));
  EXPECT_EQ(*l.borderColor, qRgba(qRed(on), qGreen(on), qBlue(on), 71));
  EXPECT_EQ(l.familyPath(), QStringLiteral("packages/velmark/JetBrainsMono"));
  const MarkdownCodeTheme d = defaultMarkdownTheme(dark).codeTheme;
  const QRgb don = dark.colorScheme.onSurface;
  EXPECT_EQ(*d.backgroundColor, qRgba(qRed(don), qGreen(don), qBlue(don), 36));
  EXPECT_EQ(*d.borderColor, qRgba(qRed(don), qGreen(don), qBlue(don), 87));

  // Naming a family drops the default package, so the path is the bare name without the
  // "packages/velmark/" prefix.
  MarkdownCodeTheme named;
  named.fontFamily = QStringLiteral("Courier");
  const MarkdownCodeTheme n = resolveCodeTheme(named, light.colorScheme);
  EXPECT_FALSE(n.package);
  EXPECT_EQ(n.familyPath(), QStringLiteral("Courier"));

  MarkdownCodeTheme other = l;
  // Resolving an empty code theme must give exactly the defaults. Changing one field afterwards
  // shows that the comparison takes the border width into account.
  EXPECT_EQ(other, resolveCodeTheme({}, light.colorScheme));
  other.borderWidth = 2;
  EXPECT_NE(other, l);

  // The code style: size times 0.94 only when the base has one.
  SpanStyle base;
  base.fontSize = 20;
  const SpanStyle sized = codeSpanStyle(l, base);
  // 20 times 0.94 is 18.8, compared with a tolerance because the product is a floating-point
  // value.
  EXPECT_NEAR(*sized.fontSize, 18.8, 1e-9);
  EXPECT_EQ(sized.families->front(), QStringLiteral("packages/velmark/JetBrainsMono"));
  EXPECT_FALSE(codeSpanStyle(l, std::nullopt).fontSize);
  // The packaged path and the family name it maps to differ in spelling: the latter has a space.
  EXPECT_EQ(registeredFamily(QStringLiteral("packages/velmark/JetBrainsMono")),
            QStringLiteral("JetBrains Mono"));
}

TEST(MarkdownTheme, ContextThemeWinsAndLinksFollowIt) {
  // A copy of the default light theme with only the link colour changed, so a match on that colour
  // can only come from the theme placed in the context.
  auto custom = std::make_shared<MarkdownTheme>(
      defaultMarkdownTheme(lumora::buildLightTheme(QLocale(QLocale::English))));
  custom->linkColor = 0xFF00AA00;
  const BuildContext context = BuildContext().withMarkdownTheme(custom);
  EXPECT_EQ(markdownThemeOf(context).linkColor, 0xFF00AA00u);
  SpanStyle bold;
  bold.fontWeight = 700;
  MarkdownRenderConfig config;
  config.style = bold;
  const auto link = buildLinkSpan(context, config, "label", "https://x.org");
  // The visible label is the link's first child, and it carries the merged style: colour and
  // underline from the link, weight 700 from the config.
  const TextSpan& label = asTextSpan(*link->children.at(0));
  EXPECT_EQ(label.style->color, 0xFF00AA00u);
  EXPECT_EQ(label.style->decoration, TextDecoration::underline);
  EXPECT_EQ(label.style->fontWeight, 700);
  EXPECT_FALSE(link->onTap);  // no onLinkTap in the config
}

}  // namespace
}  // namespace velmark
