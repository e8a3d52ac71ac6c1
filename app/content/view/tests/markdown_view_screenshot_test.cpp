/*
 * Renders Markdown documents in a MarkdownView under light and dark themes and saves what the view
 * paints as picture files. The pictures are not compared with stored ones: a test passes when its
 * checks on the box tree hold and the files can be written. Each view is given its theme, style
 * and text, then sized to the height its text needs, refreshed and grabbed. Layout direction and
 * the code block platform are set outside the view, so tests that change them set them back at the
 * end.
 */
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "app/content/view/code_block_view.h"
#include "app/content/view/images.h"
#include "app/content/view/markdown_view.h"
#include "app/content/view/math_spans.h"
#include "app/content/view/tests/view_test_support.h"
#include "app/ui/app_theme.h"

namespace velmark {
namespace {

QString fixture(const char* name) {
  QFile file(QStringLiteral(LUMORA_TEST_SOURCE_DIR "/app/content/view/tests/fixtures/") +
             QString::fromLatin1(name));
  // A failure here is recorded but does not stop the function; the text then comes back empty, and
  // the block count asserted in shoot() fails as well.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return QString::fromUtf8(file.readAll());
}

void shoot(const lumora::AppTheme& theme, const QString& name,
           const char* source = "velmark-view.md", int minimumBlocks = 10) {
  constexpr int kWidth = 640;
  MarkdownView view;
  lumora::setAppTheme(&view, theme);
  view.setAutoFillBackground(true);
  view.setTextStyle(SpanStyle::fromAppStyle(theme.textTheme.bodyMedium));
  view.setOnLinkTap([](const QString&, const std::optional<QString>&) {});
  view.setText(fixture(source));
  view.resize(kWidth, 1);
  // heightForWidth gives the room the whole text needs at this width, so the grab shows the
  // document to its end.
  view.resize(kWidth, view.heightForWidth(kWidth));
  view.refresh();
  // Keeps a picture of a nearly empty document from being saved. In a helper ASSERT leaves only
  // the helper, so the caller goes on to its next picture.
  ASSERT_GE(view.root()->childCount(), minimumBlocks);
  // Blocks stay left to right whatever the app's direction.
  for (int i = 0; i < view.root()->childCount(); ++i) {
    EXPECT_EQ(view.root()->childAt(i)->offset().x(), 0) << i;
  }
  EXPECT_TRUE(view.grab().toImage().save(test::screenshotPath(name)));
}

TEST(MarkdownViewScreens, BothThemesAndRightToLeftApp) {
  const QLocale en(QLocale::English);
  const QLocale ar(QLocale::Arabic);
  shoot(lumora::buildLightTheme(en), QStringLiteral("velmark-view-light.png"));
  shoot(lumora::buildDarkTheme(en), QStringLiteral("velmark-view-dark.png"));
  // The direction belongs to the application, so it reaches the views made after this line and has
  // to be put back before other tests run.
  QApplication::setLayoutDirection(Qt::RightToLeft);
  shoot(lumora::buildLightTheme(ar), QStringLiteral("velmark-view-light-rtl.png"));
  shoot(lumora::buildDarkTheme(ar), QStringLiteral("velmark-view-dark-rtl.png"));
  QApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST(MarkdownViewScreens, TablesInBothThemes) {
  const QLocale en(QLocale::English);
  shoot(lumora::buildLightTheme(en), QStringLiteral("velmark-tables-light.png"),
        "velmark-tables.md", 2);
  shoot(lumora::buildDarkTheme(en), QStringLiteral("velmark-tables-dark.png"), "velmark-tables.md",
        2);
}

TEST(MarkdownViewScreens, FormulasInBothThemes) {
  const QLocale en(QLocale::English);
  shoot(lumora::buildLightTheme(en), QStringLiteral("velmark-math-light.png"), "velmark-math.md",
        8);
  shoot(lumora::buildDarkTheme(en), QStringLiteral("velmark-math-dark.png"), "velmark-math.md", 8);
}

// A small picture as a data URI: a square in two colours.
QString squareDataUri() {
  QImage image(QSize(22, 22), QImage::Format_ARGB32);
  // A new QImage holds undefined pixels until it is filled. The inner square then leaves a border
  // of 5 on each side: 5 + 12 + 5 = 22.
  image.fill(QColor(0x26, 0xA6, 0x9A));
  QPainter p(&image);
  p.fillRect(QRect(5, 5, 12, 12), QColor(0xFF, 0xB7, 0x4D));
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Arabic sentences with inline formulas, a picture and inline code, in a paragraph wide and
// narrow: every formula and picture stands in its own room, over no word.
TEST(MarkdownViewScreens, ArabicTextWithFormulasInBothThemes) {
  const QString source =
      QString::fromUtf16(
          u"\u0645\u0627 \u0647\u0648 \u0646\u0627\u062A\u062C \\(x^2 + 1\\) \u0639\u0646\u062F"
          u"\u0645\u0627 \\(x = 3\\)\u061F\n\n"
          u"\u0627\u0644\u0645\u0633\u0627\u0641\u0629 \\(\\left(\u0645\\right) = "
          u"\\left(2,5\\right) \\times \\frac{1}{2}\\) \u0648\u0627\u0644\u062C\u0630\u0631 "
          u"\\(\\sqrt{2} \\approx 1,41\\) \u0641\u064A \u0627\u0644\u0634\u0643\u0644 ![]("
          u"%1) \u0648\u0627\u0643\u062A\u0628 `print(x)` \u062B\u0645 \u0627\u062D\u0633"
          u"\u0628 \\(\\frac{3}{4}\\) \u0645\u0646 \u0627\u0644\u0639\u062F\u062F "
          u"\\(\u221A9 = 3\\) \u0641\u064A \u0627\u0644\u0646\u0647\u0627\u064A\u0629.\n")
          .arg(squareDataUri());
  const QLocale ar(QLocale::Arabic);
  QApplication::setLayoutDirection(Qt::RightToLeft);
  for (const bool dark : {false, true}) {
    const lumora::AppTheme theme = dark ? lumora::buildDarkTheme(ar) : lumora::buildLightTheme(ar);
    MarkdownView view;
    lumora::setAppTheme(&view, theme);
    view.setAutoFillBackground(true);
    view.setTextStyle(SpanStyle::fromAppStyle(theme.textTheme.bodyMedium));
    view.setText(source);
    view.resize(520, 1);
    view.refresh();
    QElapsedTimer waited;
    waited.start();
    // The picture may still be loading after the refresh, and qWait lets the event loop run
    // meanwhile. After 5000 ms the loop gives up and the checks run with what has loaded.
    while (pendingImageLoads() > 0 && waited.elapsed() < 5000) {
      QTest::qWait(5);
    }
    for (const int width : {520, 260}) {
      SCOPED_TRACE(width);
      view.resize(width, view.heightForWidth(width));
      view.refresh();
      // Two formulas in the first paragraph and four in the second; with the picture that makes
      // the 7 inline boxes asked for below.
      EXPECT_EQ(test::boxesOf<MathViewBox>(view.root()).size(), 6u);
      const auto paragraphs = test::boxesOf<ParagraphBox>(view.root());
      ASSERT_GE(paragraphs.size(), 2u);
      int boxes = 0;
      for (ParagraphBox* p : paragraphs) {
        boxes += p->inlineBoxCount();
        for (const std::string& fault : test::inlinePlacementFaults(*p)) {
          ADD_FAILURE() << fault;
        }
      }
      EXPECT_GE(boxes, 7);
      if (width == 520) {
        EXPECT_TRUE(view.grab().toImage().save(
            test::screenshotPath(dark ? QStringLiteral("velmark-arabic-math-dark.png")
                                      : QStringLiteral("velmark-arabic-math-light.png"))));
      }
    }
  }
  QApplication::setLayoutDirection(Qt::LeftToRight);
}

// Copies the first code block, through a clipboard that only records.
class RecordingClipboard : public CodeClipboard {
 public:
  // Reports success and drops the text, so the button can show its copied state while the system
  // clipboard stays as it was.
  bool setText(const QString&) override { return true; }
};

TEST(MarkdownViewScreens, CodeBlocksInBothThemes) {
  const QLocale en(QLocale::English);
  auto timers = std::make_shared<test::FakeTimers>();
  // With fake timers the copied state ends when the test moves the clock, not while the picture is
  // being taken.
  setCodeBlockPlatform({std::make_shared<RecordingClipboard>(), timers});
  for (const bool dark : {false, true}) {
    const lumora::AppTheme theme = dark ? lumora::buildDarkTheme(en) : lumora::buildLightTheme(en);
    MarkdownView view;
    lumora::setAppTheme(&view, theme);
    view.setAutoFillBackground(true);
    view.setTextStyle(SpanStyle::fromAppStyle(theme.textTheme.bodyMedium));
    view.setText(fixture("velmark-code.md"));
    view.resize(560, 1);
    view.resize(560, view.heightForWidth(560));
    view.refresh();
    std::vector<Box*> stack{view.root()};
    CopyButtonBox* first = nullptr;
    while (!stack.empty() && first == nullptr) {
      Box* b = stack.back();
      stack.pop_back();
      first = dynamic_cast<CopyButtonBox*>(b);
      // Children go on the stack from last to first, so the first child is taken off next and the
      // walk follows document order. For children A, B, C it pushes C, B, A and visits A; the
      // button found is therefore that of the first code block.
      for (int i = b->childCount() - 1; i >= 0; --i) {
        stack.push_back(b->childAt(i));
      }
    }
    ASSERT_NE(first, nullptr);
    first->tap({16, 16});
    EXPECT_TRUE(first->copied());
    QTest::qWait(200);  // the icon's change runs its course
    EXPECT_TRUE(view.grab().toImage().save(
        test::screenshotPath(dark ? QStringLiteral("velmark-code-dark.png")
                                  : QStringLiteral("velmark-code-light.png"))));
    // Runs the timers due within 2000 ms while this view still exists, so the next theme starts
    // with none of them left over.
    timers->advance(2000);
  }
  setCodeBlockPlatform({});
}

}  // namespace
}  // namespace velmark
