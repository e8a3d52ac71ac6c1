/*
 * Lays out sample paragraphs in a real widget, hovers the first link and saves a picture for the
 * light and dark themes, first in a left-to-right application and then in a right-to-left one. The
 * pictures are written for people to look at and are not compared with stored ones. What the test
 * itself asserts is that the hover registers, the image is saved and the content still starts at
 * the left. It needs a running QApplication.
 */
#include <QApplication>
#include <QLocale>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "app/content/view/box_host.h"
#include "app/content/view/link_aware_rich_text.h"
#include "app/content/view/link_spans.h"
#include "app/content/view/rich_text_builder.h"
#include "app/content/view/tests/view_test_support.h"
#include "app/ui/app_theme.h"

namespace velmark {
namespace {

using test::group;
using test::text;

// Paragraphs with links (the first hovered), wrapped code spans, a citation and Arabic.
BoxPtr sampleContent(const BuildContext& context) {
  MarkdownRenderConfig config;
  config.style = SpanStyle::fromAppStyle(context.theme().textTheme.bodyLarge);
  config.callbacks = std::make_shared<MarkdownCallbacks>();
  config.callbacks->onLinkTap = [](const QString&, const std::optional<QString>&) {};
  // A reference into config, not a copy, so config.style must stay as it is while the spans are
  // built. The bold and italic styles are copies and can be changed freely.
  const SpanStyle& base = *config.style;
  SpanStyle bold = base;
  bold.fontWeight = 700;
  SpanStyle italic = base;
  italic.italic = true;
  auto labelled = [&](const QString& label, const QString& url) {
    return buildLinkSpan(context, config, label, url);
  };
  std::vector<BoxPtr> blocks;
  // The order and length of the first two texts matter to shoot(): "Read the " is 9 characters and
  // "study guide" 11, so the first link covers 9 to 20, the range it hovers.
  blocks.push_back(buildRichTextView(
      context,
      group({text("Read the ", base), labelled("study guide", "https://lumora.test/guide"),
             text(" first, then try ", base),
             buildLinkSpan(context, config, "", "https://lumora.test/practice",
                           [&](const MarkdownRenderConfig& c) {
                             // The bold part starts from the style handed to the callback instead
                             // of base, so it keeps whatever the link has put into that style.
                             SpanStyle b = *c.style;
                             b.fontWeight = 700;
                             return SpanList{text("the ", c.style), text("practice", b),
                                             text(" test", c.style)};
                           }),
             text(". Sources agree ", base),
             buildCitationSpan(context, "1", config, QStringLiteral("https://lumora.test/s1")),
             text(" on this.", base)}),
      false, true));
  blocks.push_back(buildRichTextView(
      context,
      group({text("Call ", base), buildCodeSpan(context, "solve(equation, x)", config),
             text(" and then ", base),
             buildCodeSpan(context, "simplify(result, assume=positive)", config),
             text(" before you compare both ", italic), text("answers.", bold)}),
      false, true));
  const QString arabic = QString::fromUtf16(
      u"\u0627\u0642\u0631\u0623 \u0627\u0644\u062F\u0631\u0633 \u062B\u0645 \u062D\u0644 ");
  blocks.push_back(buildRichTextView(
      context,
      group({text(arabic, base),
             labelled(QString::fromUtf16(u"\u0627\u0644\u062A\u0645\u0631\u064A\u0646"),
                      "https://lumora.test/ar"),
             text(QString::fromUtf16(u" \u0645\u0639 "), base),
             buildCodeSpan(context, "f(x) = 2x", config), text(" (mixed Latin).", base)}),
      false, true));
  auto column = std::make_unique<ColumnBox>(std::move(blocks), CrossAlignment::stretch, 16);
  // The 20 pixel margin leaves 480 of the 520 wide host for text. It is also the offset at which
  // the content is expected to start on the left.
  return std::make_unique<PaddingBox>(QMarginsF(20, 20, 20, 20), std::move(column));
}

// The order matters: the theme is set before the view is built, the width is fixed before the
// height is asked for, and the layout is finished before text positions are read. The function
// returns void because the ASSERT macros need that.
void shoot(const lumora::AppTheme& theme, const QString& name) {
  BoxHost host;
  lumora::setAppTheme(&host, theme);
  host.setAutoFillBackground(true);
  host.resize(520, 10);
  host.setView(sampleContent);
  host.resize(520, host.heightForWidth(520));
  host.ensureLayout();
  // Hover the first link.
  auto* padding = host.root();
  // The root is the padding, its child the column, and the column's first child the paragraph with
  // the study guide link.
  auto* first = dynamic_cast<LinkAwareRichText*>(padding->childAt(0)->childAt(0));
  ASSERT_NE(first, nullptr);
  // A link broken over lines gives several boxes. The centre of the first one lies on the link
  // either way, which the middle of their union might not.
  const auto boxes = first->paragraph()->boxesForRange(9, 20, BoxHeightStyle::tight);
  ASSERT_FALSE(boxes.empty());
  const QPointF at = first->transformToRoot().map(boxes.front().center());
  // The event takes the position relative to the host as well as the one on the screen. sendEvent
  // delivers it at once, so the hover can be checked on the next line, and the picture taken
  // afterwards includes it.
  QMouseEvent move(QEvent::MouseMove, at, host.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&host, &move);
  EXPECT_TRUE(first->hovered());
  const QImage image = host.grab().toImage();
  EXPECT_TRUE(image.save(test::screenshotPath(name)));
  // Content stays left to right whatever the app's direction: the first text starts left.
  EXPECT_LT(first->transformToRoot().map(QPointF(0, 0)).x(), 40);
}

TEST(RichTextScreens, BothThemesAndRightToLeftApp) {
  const QLocale en(QLocale::English);
  const QLocale ar(QLocale::Arabic);
  shoot(lumora::buildLightTheme(en), QStringLiteral("velmark-rich-text-light.png"));
  shoot(lumora::buildDarkTheme(en), QStringLiteral("velmark-rich-text-dark.png"));
  // This setting belongs to the whole application, so it is put back below for any test that runs
  // later in the same process. A failed ASSERT leaves only shoot(), so the reset is still reached.
  QApplication::setLayoutDirection(Qt::RightToLeft);
  shoot(lumora::buildLightTheme(ar), QStringLiteral("velmark-rich-text-light-rtl.png"));
  shoot(lumora::buildDarkTheme(ar), QStringLiteral("velmark-rich-text-dark-rtl.png"));
  QApplication::setLayoutDirection(Qt::LeftToRight);
}

}  // namespace
}  // namespace velmark
