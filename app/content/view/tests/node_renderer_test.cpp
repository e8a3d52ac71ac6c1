/*
 * Follows markdown from source text to boxes. render() parses a string and turns its nodes into
 * spans, and viewOf() joins those spans under one root, builds the box tree and lays it out, after
 * which the tests search the tree for bullets, rules or paragraphs. Others enter lower down,
 * calling the text renderer, the alert helpers or a single box directly. Link callbacks travel in
 * the render config and are fired by tapping the finished boxes.
 */
#include "app/content/view/markdown_node_renderer.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "app/content/html_tag_table.h"
#include "app/content/markdown_block_parser.h"
#include "app/content/view/block_views.h"
#include "app/content/view/link_aware_rich_text.h"
#include "app/content/view/list_bullet.h"
#include "app/content/view/rich_text_builder.h"
#include "app/content/view/tests/view_test_support.h"
#include "app/ui/app_theme.h"

namespace velmark {
namespace {

// Keeps the parsed block beside its spans, so the nodes stay alive for as long as a test works
// with what was rendered from them.
struct Rendered {
  ParsedMarkdownBlock parsed;
  SpanList spans;
};

// Parses with an empty set of definitions, so text that relies on footnote definitions has to be
// parsed by the test itself, as the footnote case below does. The config is a copy, and setting
// topLevelBlock leaves the caller's untouched.
Rendered render(const BuildContext& context, const char16_t* text,
                MarkdownRenderConfig config = {}) {
  Rendered r;
  r.parsed = parseMarkdownBlock(text, MarkdownDefinitions::empty(), HtmlTagTable::instance());
  config.topLevelBlock = true;
  r.spans = renderBlockNodes(context, r.parsed.nodes, config);
  return r;
}

using test::boxesOf;

// Lays the box out before returning it, since sizes, offsets and baselines are read straight away.
// The 500 is an upper limit, not a fixed width.
BoxPtr viewOf(const BuildContext& context, const SpanList& spans) {
  BoxPtr box = buildRichTextView(context, makeTextSpan({}, std::nullopt, spans), true);
  box->layout(BoxConstraints::looseWidth(500));
  return box;
}

TEST(NodeRenderer, GapsBetweenBlocksAndInsideItems) {
  BuildContext context;
  const Rendered two = render(context, u"one\n\ntwo");
  // The gap is a span of its own between the two paragraphs: one, gap, two. It carries its own
  // line height and font size, so its depth does not depend on the neighbouring text.
  ASSERT_EQ(two.spans.size(), 3u);
  const TextSpan& gap = asTextSpan(*two.spans[1]);
  EXPECT_EQ(gap.text, QStringLiteral("\n\n"));
  EXPECT_EQ(gap.style->height, 1.15);
  EXPECT_EQ(gap.style->fontSize, 14.0);

  const Rendered item = render(context, u"- head\n\n  para one\n\n  para two");
  ASSERT_EQ(item.spans.size(), 1u);
  // The cast is unchecked and relies on a list being rendered as one block span, which the size
  // check above only partly confirms.
  const auto& block = static_cast<const BlockSpan&>(*item.spans[0]);
  QStringList texts;
  // Looks at the item's direct content alone and keeps the spans that begin with a newline, which
  // are its separators. Inside an item a single newline parts the blocks, where the top level uses
  // two.
  for (const SpanPtr& s : block.contentSpans) {
    if (s->isTextSpan() && asTextSpan(*s).text.startsWith(u'\n')) {
      texts << asTextSpan(*s).text;
    }
  }
  EXPECT_FALSE(texts.contains(QStringLiteral("\n\n")));
  EXPECT_TRUE(texts.contains(QStringLiteral("\n")));
}

TEST(NodeRenderer, OrderedMarkersComeFromTheItemsNumbers) {
  BuildContext context;
  const Rendered r = render(context, u"3. three\n7. seven");
  BoxPtr view = viewOf(context, r.spans);
  QStringList markers;
  for (ListBulletBox* b : boxesOf<ListBulletBox>(view.get())) {
    ASSERT_NE(b->label(), nullptr);
    markers << b->label()->plainText();
  }
  // The second number skips ahead on purpose: counting on from 3 would give 4., so 7. shows that
  // the written number is used.
  EXPECT_EQ(markers, (QStringList{QStringLiteral("3."), QStringLiteral("7.")}));
}

TEST(NodeRenderer, OnlyTheFirstLevelHeadingHasARule) {
  BuildContext context;
  for (int level = 1; level <= 3; ++level) {
    SCOPED_TRACE(level);
    const std::u16string text = std::u16string(static_cast<std::size_t>(level), u'#') + u" Title";
    const Rendered r = render(context, text.c_str());
    BoxPtr view = viewOf(context, r.spans);
    EXPECT_EQ(boxesOf<HorizontalRuleBox>(view.get()).size(), level == 1 ? 1u : 0u);
  }
}

TEST(NodeRenderer, StylesNestAndHighlightUsesTertiaryColours) {
  BuildContext context;
  const Rendered r = render(context, u"*a **b** c* <mark>hi</mark>");
  BoxPtr view = viewOf(context, r.spans);
  auto* p = dynamic_cast<ParagraphBox*>(view.get());
  ASSERT_NE(p, nullptr);
  // Style offsets are indexes into the plain text. The markers are gone from it, so the first b is
  // the bold letter, and it must carry the italic of the outer emphasis as well as its own weight.
  const int b = static_cast<int>(p->plainText().indexOf(u'b'));
  EXPECT_EQ(p->styleAt(b)->italic, true);
  EXPECT_EQ(p->styleAt(b)->fontWeight, 700);
  const int hi = static_cast<int>(p->plainText().indexOf(QStringLiteral("hi")));
  EXPECT_EQ(p->styleAt(hi)->color, context.theme().colorScheme.onTertiaryContainer);
  EXPECT_EQ(p->styleAt(hi)->backgroundColor, context.theme().colorScheme.tertiaryContainer);
}

TEST(NodeRenderer, ImageInALinkLabelTapsTheLink) {
  BuildContext context;
  QString url;
  std::optional<QString> title;
  MarkdownRenderConfig config;
  config.callbacks = std::make_shared<MarkdownCallbacks>();
  // The callback writes to locals by reference, so url and title are declared before the view that
  // may call it.
  config.callbacks->onLinkTap = [&](const QString& u, const std::optional<QString>& t) {
    url = u;
    title = t;
  };
  const Rendered r = render(context, u"[![chart](c.png)](https://x.org/l)", config);
  BoxPtr view = viewOf(context, r.spans);
  auto* aware = dynamic_cast<LinkAwareRichText*>(view.get());
  ASSERT_NE(aware, nullptr);
  ASSERT_EQ(aware->paragraph()->inlineBoxCount(), 1);
  Box* image = aware->paragraph()->inlineBox(0);
  // The tap lands on the image but must report the link's address rather than c.png. The title
  // handed over is the image's alternative text, since the label has no other.
  EXPECT_TRUE(image->tap({1, 1}));
  EXPECT_EQ(url, QStringLiteral("https://x.org/l"));
  EXPECT_EQ(title, QStringLiteral("chart"));
}

TEST(NodeRenderer, BareAddressesLinkOnlyOutsideLinkLabels) {
  BuildContext context;
  struct Case {
    MarkdownScope scope;
    bool linked;
  };
  for (const Case c :
       {Case{MarkdownScope::content, true}, Case{MarkdownScope::heading, true},
        Case{MarkdownScope::tableCell, true}, Case{MarkdownScope::linkLabel, false}}) {
    SCOPED_TRACE(markdownScopeName(c.scope).toStdString());
    MarkdownRenderConfig config;
    config.scope = c.scope;
    // Calls the text renderer directly, so the scope alone decides. With linking on, the address
    // becomes one range and the full stop after it is split off as the last span; in a link label
    // no range may appear, as links do not nest.
    const SpanList spans = renderTextSpans(context, u"see www.example.org.", config);
    const auto links = collectLinkRanges(*makeTextSpan({}, std::nullopt, spans));
    EXPECT_EQ(links.size(), c.linked ? 1u : 0u);
    if (c.linked) {
      // The final full stop stays plain text.
      EXPECT_EQ(spanPlainText(*spans.back()), QStringLiteral("."));
    }
  }
}

TEST(NodeRenderer, TenThousandDeepEmphasis) {
  BuildContext context;
  // 20000 asterisks on each side pair up into 10000 levels of strong emphasis. Any stage that
  // recursed once per level, from parsing through layout to painting, could run out of stack here.
  std::u16string text(20000, u'*');
  text += u"word";
  text += std::u16string(20000, u'*');
  const Rendered r = render(context, text.c_str());
  BoxPtr view = viewOf(context, r.spans);
  auto* p = dynamic_cast<ParagraphBox*>(view.get());
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->plainText().contains(QStringLiteral("word")));
  test::paintBox(*view);
}

TEST(NodeRenderer, HtmlAndFootnoteListsCountTheirNumbers) {
  BuildContext context;
  // The HTML list starts at 4 and counts on to 5. In the second case the definitions stand in the
  // reverse order of their references, and the markers must still read 1. and 2.
  const struct {
    const char16_t* text;
    QStringList markers;
  } cases[] = {
      {u"<ol start=\"4\"><li>a</li><li>b</li></ol>", {QStringLiteral("4."), QStringLiteral("5.")}},
      {u"a[^x] b[^y]\n\n[^y]: two\n[^x]: one", {QStringLiteral("1."), QStringLiteral("2.")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString::fromStdU16String(c.text).toStdString());
    // Definitions are collected over the whole text before parsing, because the parser takes them
    // as input and the references come ahead of the definitions they name.
    MarkdownDefinitions definitions = collectDefinitions(c.text, HtmlTagTable::instance());
    const ParsedMarkdownBlock parsed =
        parseMarkdownBlock(c.text, definitions, HtmlTagTable::instance());
    MarkdownRenderConfig config;
    config.topLevelBlock = true;
    BoxPtr view = viewOf(context, renderBlockNodes(context, parsed.nodes, config));
    QStringList markers;
    for (ListBulletBox* b : boxesOf<ListBulletBox>(view.get())) {
      ASSERT_NE(b->label(), nullptr);
      markers << b->label()->plainText();
    }
    EXPECT_EQ(markers, c.markers);
  }
}

TEST(NodeRenderer, ALinkInsideALinkLabelTakesTheOuterDestination) {
  BuildContext context;
  QStringList urls;
  MarkdownRenderConfig config;
  config.callbacks = std::make_shared<MarkdownCallbacks>();
  config.callbacks->onLinkTap = [&](const QString& u, const std::optional<QString>&) { urls << u; };
  const Rendered r =
      render(context, u"[outer <a href=\"https://in.org\">inner</a>](https://out.org)", config);
  BoxPtr view = viewOf(context, r.spans);
  auto* aware = dynamic_cast<LinkAwareRichText*>(view.get());
  ASSERT_NE(aware, nullptr);
  // One recognizer per piece of the label, each tapping the outer link.
  ASSERT_EQ(aware->recognizers().size(), 2u);
  for (const RecognizerPtr& r : aware->recognizers()) {
    r->handleTap();
  }
  EXPECT_EQ(urls,
            (QStringList{QStringLiteral("https://out.org"), QStringLiteral("https://out.org")}));
}

TEST(Alerts, MarkerTableColoursAndHeader) {
  // Case and surrounding spaces do not matter, but the marker must fill its line and name a known
  // type: trailing text or an unknown word gives no type.
  const struct {
    const char16_t* line;
    std::optional<MarkdownAlertType> type;
  } markers[] = {{u"[!NOTE]", MarkdownAlertType::note},
                 {u"  [!note]  ", MarkdownAlertType::note},
                 {u"[!WaRnInG]", MarkdownAlertType::warning},
                 {u"[!note] more", std::nullopt},
                 {u"[!INFO]", std::nullopt}};
  for (const auto& m : markers) {
    EXPECT_EQ(alertTypeOfLine(m.line), m.type);
  }
  const BuildContext dark(
      std::make_shared<const lumora::AppTheme>(lumora::buildDarkTheme(QLocale::English)));
  const BuildContext light;
  // Each background repeats the accent's lower three bytes under a smaller alpha byte, 1F in the
  // dark theme and 14 in the light one, so accent and background have to change together.
  EXPECT_EQ(alertThemeOf(dark, MarkdownAlertType::tip).accentColor, 0xFF3FB950u);
  EXPECT_EQ(alertThemeOf(dark, MarkdownAlertType::tip).backgroundColor, 0x1F3FB950u);
  EXPECT_EQ(alertThemeOf(light, MarkdownAlertType::tip).accentColor, 0xFF1A7F37u);
  EXPECT_EQ(alertThemeOf(light, MarkdownAlertType::tip).backgroundColor, 0x141A7F37u);
  EXPECT_NEAR(alertIconSize(16), 18.4, 1e-9);
  // At size 16 the header's icon is 18.4 across and stands 6.4 before the title.
  MarkdownRenderConfig config;
  SpanStyle size16;
  size16.fontSize = 16;
  config.style = size16;
  const Rendered r = render(light, u"> [!TIP]\n> Draw it once.", config);
  BoxPtr view = viewOf(light, r.spans);
  const std::vector<ParagraphBox*> paragraphs = boxesOf<ParagraphBox>(view.get());
  // Only the header has both an inline box, the icon, and the title word; the body paragraph has
  // neither. The gap belongs to the icon's box, whose width is therefore 18.4 + 6.4 = 24.8 while
  // its height stays 18.4.
  const auto header = std::find_if(paragraphs.begin(), paragraphs.end(), [](ParagraphBox* p) {
    return p->inlineBoxCount() == 1 && p->plainText().contains(QStringLiteral("Tip"));
  });
  ASSERT_NE(header, paragraphs.end());
  EXPECT_NEAR((*header)->inlineBox(0)->size().width(), 18.4 + 6.4, 0.01);
  EXPECT_NEAR((*header)->inlineBox(0)->size().height(), 18.4, 0.01);
  // Walks the types by number, which relies on caution being the last of them and on the values
  // running without holes. The glyph check catches an icon its font cannot draw.
  for (int t = 0; t <= static_cast<int>(MarkdownAlertType::caution); ++t) {
    const MarkdownAlertTheme theme = alertThemeOf(light, static_cast<MarkdownAlertType>(t));
    EXPECT_TRUE(QFontMetricsF(alertIconFont(theme, 16)).inFontUcs4(theme.icon)) << t;
  }
  EXPECT_EQ(alertTypeText(MarkdownAlertType::caution), QStringLiteral("MarkdownAlertType.caution"));
}

TEST(ListBullet, MarkerAndContentShareABaseline) {
  BuildContext context = BuildContext().withTextScale(2.0);
  SpanStyle size14;
  size14.fontSize = 14;
  const BuildContext ambient14 = context.withDefaultTextStyle(size14);
  ListBulletBox dot(ambient14, std::make_unique<test::FixedBox>(50, 20, 15), 7, 10, 4, std::nullopt,
                    nullptr);
  EXPECT_EQ(dot.dotSize(), 8);
  dot.layout(BoxConstraints::looseWidth(300));
  // The shared baseline is the lower of the two, the content's 15 or the dot's at scale 2, and the
  // part with the smaller one moves down to meet it.
  EXPECT_NEAR(*dot.baseline(),
              std::max(15.0, dotMetricsFor(ambient14.defaultTextStyle(), 2.0).baseline), 0.01);

  // Content without a baseline stands on its bottom edge.
  BuildContext plain;
  ListBulletBox image(plain, std::make_unique<test::FixedBox>(40, 60), 7, 10, 4, std::nullopt,
                      nullptr);
  image.layout(BoxConstraints::looseWidth(300));
  EXPECT_NEAR(*image.baseline(), 60, 0.01);

  // A label taller than the content's first line moves the content down.
  SpanStyle big;
  big.fontSize = 40;
  ListBulletBox tall(plain, std::make_unique<test::FixedBox>(40, 12, 9), 6, 6, 0, std::nullopt,
                     makeTextSpan(QStringLiteral("12."), big));
  tall.layout(BoxConstraints::looseWidth(300));
  // Child 0 is the content. Its baseline lies only 9 below its top, far above that of a 40-unit
  // label, so it has to move down, and the whole box must still be tall enough for the label.
  EXPECT_GT(tall.childAt(0)->offset().y(), 10);
  EXPECT_GE(tall.size().height(), tall.label()->size().height());

  // The 129th distinct pair clears the cache.
  for (int i = 0; i < 130; ++i) {
    // Sizes run from 5 to 134, so 130 distinct pairs are requested; a cache that dropped nothing
    // would hold at least that many.
    SpanStyle s;
    s.fontSize = 5 + i;
    dotMetricsFor(s, 1.0);
  }
  EXPECT_LE(dotMetricsCacheSize(), 128);
}

TEST(HorizontalRule, UnboundedTakesTheScreenWidth) {
  HorizontalRuleBox rule(0xFF000000, 1, QMarginsF(0, 4, 0, 4));
  // Default constraints set no limit, so there is no width to fill and a finite one must come from
  // elsewhere. The test asks only for more than 0, as screens differ. The height is the 1 of the
  // line plus 4 above and 4 below.
  rule.layout(BoxConstraints{});
  EXPECT_GT(rule.size().width(), 0);
  EXPECT_EQ(rule.size().height(), 9);
  rule.layout(BoxConstraints::looseWidth(200));
  EXPECT_EQ(rule.size().width(), 200);
}

}  // namespace
}  // namespace velmark
