/*
 * Renders Markdown images in the light and the dark theme and saves two screenshots for each: a
 * document with drawings and a picture, and a page of placeholder tiles. The document joins a
 * fixture file with data URIs encoded here. Loading and decoding finish in the event loop, so each
 * grab comes after a polling wait of at most five seconds and a new layout at the final height.
 */
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/content/view/box_host.h"
#include "app/content/view/image_placeholders.h"
#include "app/content/view/images.h"
#include "app/content/view/markdown_view.h"
#include "app/content/view/tests/view_test_support.h"
#include "app/ui/app_theme.h"

namespace velmark {
namespace {

QString pictureDataUri() {
  QImage image(QSize(120, 60), QImage::Format_ARGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, 120, 60);
  g.setColorAt(0, QColor(0x3F, 0x51, 0xB5));
  g.setColorAt(1, QColor(0xFF, 0x98, 0x00));
  p.fillRect(image.rect(), g);
  // Painting ends before the image is encoded, so the painter no longer holds the image when save
  // reads it.
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

QString drawingDataUri() {
  const QByteArray svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\" width=\"64\" "
      "height=\"64\"><circle cx=\"32\" cy=\"32\" r=\"28\" fill=\"#BA68C8\"/><path d=\"M20 34l8 "
      "8 16-18\" stroke=\"white\" stroke-width=\"6\" fill=\"none\"/></svg>";
  return QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svg.toBase64());
}

// The arg call binds to the second literal alone, so percent signs in the fixture text are left as
// they are. Passing both URIs in one call also keeps the first one from being searched for %2.
QString imagesFixture() {
  QFile file(
      QStringLiteral(LUMORA_TEST_SOURCE_DIR "/app/content/view/tests/fixtures/velmark-images.md"));
  // An ASSERT cannot be used in a function that returns a value. If the file does not open, the
  // text holds the data URIs alone and the picture counts in the test fail too.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return QString::fromUtf8(file.readAll()) +
         QStringLiteral(
             "\n\nData-URI images: a drawing ![tick](%1) and a picture ![grad](%2) "
             "drawn from memory.\n")
             .arg(drawingDataUri(), pictureDataUri());
}

TEST(ImageScreens, DrawingsPicturesAndTilesInBothThemes) {
  const QLocale en(QLocale::English);
  for (const bool dark : {false, true}) {
    const lumora::AppTheme theme = dark ? lumora::buildDarkTheme(en) : lumora::buildLightTheme(en);
    const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
    MarkdownView view;
    lumora::setAppTheme(&view, theme);
    view.setAutoFillBackground(true);
    view.setTextStyle(SpanStyle::fromAppStyle(theme.textTheme.bodyMedium));
    view.setText(imagesFixture());
    // The height is only a start value: the real one depends on the pictures and is set after they
    // have loaded.
    view.resize(640, 1);
    view.refresh();
    QElapsedTimer waited;
    waited.start();
    // Both conditions are needed, since a loading tile still in the tree would end up in the
    // screenshot even with no load pending. qWait runs the events that deliver the results, and
    // after the time limit the counts below report what is missing.
    while ((pendingImageLoads() > 0 ||
            !test::boxesOf<ImageLoadingPlaceholderBox>(view.root()).empty()) &&
           waited.elapsed() < 5000) {
      QTest::qWait(5);
    }
    view.resize(640, view.heightForWidth(640));
    view.refresh();
    // One drawing and the one raster picture come from the data URIs, so the fixture file has to
    // supply the other two drawings.
    EXPECT_EQ(test::boxesOf<SvgPictureBox>(view.root()).size(), 3u);
    EXPECT_EQ(test::boxesOf<RasterPictureBox>(view.root()).size(), 1u);
    EXPECT_TRUE(view.grab().toImage().save(
        test::screenshotPath(QStringLiteral("velmark-images-") + suffix + QStringLiteral(".png"))));

    BoxHost tiles;
    lumora::setAppTheme(&tiles, theme);
    tiles.setAutoFillBackground(true);
    // Two tiles are forced to 96 by 96, while the third keeps the size it chooses itself. With 16
    // of padding above and below, the row needs 96 + 32 = 128, the height given to the host.
    tiles.setView([](const BuildContext& c) -> BoxPtr {
      auto row = std::make_unique<RowBox>(CrossAlignment::center, false, 16);
      row->addChild(
          std::make_unique<SizedBox>(96, 96, std::make_unique<ImageLoadingPlaceholderBox>(c, 0.6)));
      row->addChild(
          std::make_unique<SizedBox>(96, 96, std::make_unique<ImageErrorPlaceholderBox>(c)));
      row->addChild(std::make_unique<ImageLoadingPlaceholderBox>(c, 0.25));
      return std::make_unique<PaddingBox>(QMarginsF(16, 16, 16, 16), std::move(row));
    });
    tiles.resize(360, 128);
    // Above the bare tiles, the tiles of a question at a column of 640: a broken picture
    // without a size, one with a written size, and a picture whose header gave its shape.
    QWidget page;
    lumora::setAppTheme(&page, theme);
    page.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* question = new MarkdownView(&page);
    lumora::setAppTheme(question, theme);
    question->setTextStyle(SpanStyle::fromAppStyle(theme.textTheme.bodyMedium));
    question->setText(QStringLiteral(
        "A broken link ![missing](data:image/png;base64,AAAA) keeps to a small tile.\n\n"
        "A broken picture with a written size <img src=\"data:image/png;base64,AAAA\" "
        "width=\"160\" height=\"90\"> reserves that size."));
    layout->addWidget(question);
    // The page only borrows this widget, which lives on the stack. The layout and the question are
    // allocated with new and are deleted by the page.
    tiles.setParent(&page);
    tiles.setFixedHeight(128);
    layout->addWidget(&tiles);
    question->resize(640, 1);
    question->refresh();
    // The broken pictures fail once their bytes are decoded.
    QElapsedTimer decoding;
    decoding.start();
    // Both broken pictures have to reach their error tile before the page is grabbed. The check
    // after the loop reports a timeout.
    while (test::boxesOf<ImageErrorPlaceholderBox>(question->root()).size() < 2 &&
           decoding.elapsed() < 5000) {
      QTest::qWait(5);
      question->refresh();
    }
    EXPECT_EQ(test::boxesOf<ImageErrorPlaceholderBox>(question->root()).size(), 2u);
    // The layout has no margins or spacing, so the page is exactly as high as the question plus
    // the 128 of the tiles.
    page.resize(640, question->heightForWidth(640) + 128);
    EXPECT_TRUE(page.grab().toImage().save(test::screenshotPath(
        QStringLiteral("velmark-image-tiles-") + suffix + QStringLiteral(".png"))));
    // The page is declared after the tiles and is destroyed first. It would delete the tiles as
    // its child, although they are a local variable, so they are detached before the scope ends.
    tiles.setParent(nullptr);
  }
}

}  // namespace
}  // namespace velmark
