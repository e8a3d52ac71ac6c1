// Builds, lays out at 1280 px and paints 2,000 generated paragraphs (styles, links, code,
// inline boxes), beside a QTextDocument holding the same text and character formats.
// Compare the two times of one run; the target is at most 1.5 times QTextDocument.
#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include "app/content/view/bench/bench_words.h"
#include "app/content/view/containers.h"
#include "app/content/view/link_spans.h"
#include "app/content/view/rich_text_builder.h"
#include "app/ui/app_theme.h"

namespace velmark {
namespace {

// The document is generated at this size for both benchmarks, so changing it alters the two times
// together.
constexpr int kParagraphs = 2000;
constexpr double kWidth = 1280;
// Height in pixels of the single image that is reused for each strip, so no image as tall as the
// whole document is allocated.
constexpr int kWindow = 1024;

// Both benchmarks switch over these kinds with no default branch, so a new kind needs a case in
// `buildTree` and in the `QTextDocument` loop; otherwise one side would do less work than the
// other.
enum class Piece { plain, bold, italic, link, code, box };

// `text` stays empty for a `box` piece, which stands for the 12 by 12 square.
struct Item {
  Piece piece;
  QString text;
};
using Paragraph = std::vector<Item>;

// Generated on the first call and kept for the whole run, so both benchmarks read the same items.
// `WordSource` starts from a fixed seed, which makes the text the same in each run.
const std::vector<Paragraph>& paragraphs() {
  static const std::vector<Paragraph> all = [] {
    bench::WordSource source;
    auto next = [&source] { return source.next(); };
    std::vector<Paragraph> out;
    for (int p = 0; p < kParagraphs; ++p) {
      Paragraph para;
      // `next() % 8` gives 0 to 7, hence 10 to 17 rounds a paragraph; each round likewise takes 2
      // to 6 words.
      const int pieces = 10 + static_cast<int>(next() % 8);
      for (int i = 0; i < pieces; ++i) {
        QString words;
        const int n = 2 + static_cast<int>(next() % 5);
        for (int w = 0; w < n; ++w) {
          words += source.word() + u' ';
        }
        // Of the twelve values, 0 to 3 pick a style and 5 to 11 leave the words plain. Value 4
        // puts a box in front and still adds its words as plain text, so a paragraph can hold more
        // items than `pieces`.
        const std::uint32_t kind = next() % 12;
        Piece piece = Piece::plain;
        if (kind == 0) {
          piece = Piece::bold;
        } else if (kind == 1) {
          piece = Piece::italic;
        } else if (kind == 2) {
          piece = Piece::link;
        } else if (kind == 3) {
          piece = Piece::code;
        } else if (kind == 4) {
          para.push_back({Piece::box, {}});
        }
        para.push_back({piece, words});
      }
      out.push_back(std::move(para));
    }
    return out;
  }();
  return all;
}

// Inline box with the size and colour of the image that the `QTextDocument` side inserts, so both
// sides draw the same square.
class Square : public Box {
 protected:
  QSizeF performLayout(const BoxConstraints& c) override { return c.constrain({12, 12}); }
  void paintSelf(PaintContext& context) override {
    context.painter->fillRect(bounds(), QColor(0xFF8800FF));
  }
};

// Makes one rich text view per paragraph and stacks them in a column. The base style is put in
// `config` first, because the bold and italic styles are copied from it and the plain spans use it
// directly.
BoxPtr buildTree(const BuildContext& context) {
  MarkdownRenderConfig config;
  config.style = context.defaultTextStyle();
  config.callbacks = std::make_shared<MarkdownCallbacks>();
  config.callbacks->onLinkTap = [](const QString&, const std::optional<QString>&) {};
  SpanStyle bold = *config.style;
  bold.fontWeight = 700;
  SpanStyle italic = *config.style;
  italic.italic = true;
  // A box has one owner, so the shared view makes a new `Square` on each call.
  const View square = [](const BuildContext&) -> BoxPtr { return std::make_unique<Square>(); };
  std::vector<BoxPtr> blocks;
  blocks.reserve(kParagraphs);
  for (const Paragraph& para : paragraphs()) {
    SpanList spans;
    for (const Item& item : para) {
      switch (item.piece) {
        case Piece::plain:
          spans.push_back(makeTextSpan(item.text, config.style));
          break;
        case Piece::bold:
          spans.push_back(makeTextSpan(item.text, bold));
          break;
        case Piece::italic:
          spans.push_back(makeTextSpan(item.text, italic));
          break;
        case Piece::link:
          spans.push_back(buildLinkSpan(context, config, item.text, "https://x.org"));
          break;
        case Piece::code:
          spans.push_back(buildCodeSpan(context, item.text, config));
          break;
        case Piece::box:
          spans.push_back(embeddedViewSpan(square));
          break;
      }
    }
    blocks.push_back(
        buildRichTextView(context, makeTextSpan({}, std::nullopt, std::move(spans)), true, true));
  }
  return std::make_unique<ColumnBox>(std::move(blocks));
}

// Paints the document strip by strip over the same image. Moving the painter by `-y` brings
// document row y to the top of the image, and the rectangle handed to `paint` stays in document
// coordinates. A height of 2500 gives strips at 0, 1024 and 2048, the last reaching past the end;
// a height of 0 paints nothing.
void paintWindows(QImage& image, double height,
                  const std::function<void(QPainter&, QRectF)>& paint) {
  for (double y = 0; y < height; y += kWindow) {
    QPainter p(&image);
    p.translate(0, -y);
    paint(p, QRectF(0, y, kWidth, kWindow));
  }
}

void BM_VelmarkBuildLayoutPaint(benchmark::State& state) {
  const BuildContext context;
  QImage image(static_cast<int>(kWidth), kWindow, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    BoxPtr root = buildTree(context);
    // Layout has to come before painting, since the number of strips is taken from the height it
    // yields.
    root->layout(BoxConstraints::tightWidth(kWidth));
    paintWindows(image, root->size().height(), [&](QPainter& p, QRectF window) {
      PaintContext pc{&p, window};
      root->paint(pc);
    });
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(BM_VelmarkBuildLayoutPaint)->Unit(benchmark::kMillisecond);

void BM_QTextDocumentBuildLayoutPaint(benchmark::State& state) {
  const BuildContext context;
  const QFont base = fontOfStyle(context.defaultTextStyle(), 1.0);
  const MarkdownCodeTheme code =
      resolveCodeTheme(markdownThemeOf(context).codeTheme, context.theme().colorScheme);
  QImage square(12, 12, QImage::Format_ARGB32_Premultiplied);
  square.fill(QColor(0xFF8800FF));
  QImage image(static_cast<int>(kWidth), kWindow, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QTextDocument doc;
    doc.setDefaultFont(base);
    // `QTextDocument` has a margin of its own by default, which would narrow the lines and change
    // where they wrap.
    doc.setDocumentMargin(0);
    // The name must equal the one set on the image format below, as the document looks the image
    // up by it.
    doc.addResource(QTextDocument::ImageResource, QUrl("square"), square);
    QTextCursor cursor(&doc);
    QTextCharFormat plain;
    // `plain` has to be complete before the other formats are copied from it; each copy then
    // changes only what sets it apart.
    plain.setFont(base);
    plain.setForeground(QColor::fromRgba(*context.defaultTextStyle().color));
    QTextCharFormat bold = plain;
    bold.setFontWeight(700);
    QTextCharFormat italic = plain;
    italic.setFontItalic(true);
    QTextCharFormat link = plain;
    link.setForeground(QColor(0xFF2196F3));
    link.setFontUnderline(true);
    link.setAnchor(true);
    link.setAnchorHref("https://x.org");
    QTextCharFormat mono = plain;
    mono.setFont(fontOfStyle(codeSpanStyle(code, context.defaultTextStyle()), 1.0));
    mono.setBackground(QColor::fromRgba(*code.backgroundColor));
    QTextImageFormat box;
    box.setName("square");
    box.setWidth(12);
    box.setHeight(12);
    // A new document already holds one empty block, so a block is inserted before each paragraph
    // except the first. Without the flag the text would start with a blank paragraph.
    bool first = true;
    for (const Paragraph& para : paragraphs()) {
      if (!first) {
        cursor.insertBlock();
      }
      first = false;
      for (const Item& item : para) {
        switch (item.piece) {
          case Piece::plain:
            cursor.insertText(item.text, plain);
            break;
          case Piece::bold:
            cursor.insertText(item.text, bold);
            break;
          case Piece::italic:
            cursor.insertText(item.text, italic);
            break;
          case Piece::link:
            cursor.insertText(item.text, link);
            break;
          case Piece::code:
            cursor.insertText(item.text, mono);
            break;
          case Piece::box:
            cursor.insertImage(box);
            break;
        }
      }
    }
    doc.setTextWidth(kWidth);
    // Asking for the size makes the layout finish for the whole document, so that work falls
    // inside the timed loop as it does for the box tree.
    const double height = doc.size().height();
    paintWindows(image, height, [&](QPainter& p, QRectF window) {
      QAbstractTextDocumentLayout::PaintContext pc;
      // The clip lets the layout skip blocks outside the strip, matching the window given to the
      // box tree.
      pc.clip = window;
      doc.documentLayout()->draw(&p, pc);
    });
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(BM_QTextDocumentBuildLayoutPaint)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmark
