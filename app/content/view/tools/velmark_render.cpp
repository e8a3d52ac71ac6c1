// velmark-render: shows a markdown file in a MarkdownView offscreen and writes a PNG, after
// the images it loads have arrived (5 s at most).
//   velmark-render [--width PX] [--theme light|dark] [--direction ltr|rtl] [--text-scale F]
//                  [--font-size PX] [--boxes] IN.md OUT.png
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QPainter>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "app/content/view/block_views.h"
#include "app/content/view/code_block_view.h"
#include "app/content/view/containers.h"
#include "app/content/view/image_placeholders.h"
#include "app/content/view/images.h"
#include "app/content/view/link_spans.h"
#include "app/content/view/list_bullet.h"
#include "app/content/view/markdown_view.h"
#include "app/content/view/math_spans.h"
#include "app/content/view/paragraph_box.h"
#include "app/content/view/table_layout.h"
#include "app/content/view/velmark_fonts.h"
#include "app/ui/app_theme.h"

namespace {

using namespace velmark;

// Returns the exit code 2 for bad arguments, so that main can return the call directly. Failures
// to read or write a file exit with 1.
int usage(const char* message) {
  std::fprintf(stderr, "velmark-render: %s\n", message);
  std::fprintf(stderr,
               "usage: velmark-render [--width PX] [--theme light|dark] [--direction ltr|rtl] "
               "[--text-scale F] [--font-size PX] [--boxes] IN.md OUT.png\n");
  return 2;
}

QString number(double v) {
  QString s = QString::number(v, 'f', 2);
  if (s.contains(u'.')) {
    while (s.endsWith(u'0')) {
      s.chop(1);
    }
    if (s.endsWith(u'.')) {
      s.chop(1);
    }
  }
  if (s == QStringLiteral("-0")) {
    s = QStringLiteral("0");
  }
  return s;
}

// Eight digits with alpha first, zero padded: opaque black is #FF000000.
QString hex(QRgb c) {
  return QStringLiteral("#%1").arg(c, 8, 16, QLatin1Char('0')).toUpper();
}

// Escapes text for use between double quotes, which the caller adds. Escaping line breaks keeps a
// run on one output line, which readers of the dump rely on when they split it. Surrogate pairs
// pass through unit by unit and stay intact.
QString json(const QString& text) {
  QString out;
  for (const QChar ch : text) {
    const char16_t c = ch.unicode();
    switch (c) {
      case u'"':
        out += QStringLiteral("\\\"");
        break;
      case u'\\':
        out += QStringLiteral("\\\\");
        break;
      case u'\n':
        out += QStringLiteral("\\n");
        break;
      case u'\r':
        out += QStringLiteral("\\r");
        break;
      case u'\t':
        out += QStringLiteral("\\t");
        break;
      default:
        if (c < 0x20) {
          out += QStringLiteral("\\u%1").arg(static_cast<int>(c), 4, 16, QLatin1Char('0'));
        } else {
          out += ch;
        }
    }
  }
  return out;
}

// Gives the name a box has in the dump. The types listed first get fixed names that differ from
// their class names; other boxes fall back to the class name from the run-time type.
QString kindOf(const Box& box) {
  if (const auto* item = dynamic_cast<const CheckItemBox*>(&box)) {
    return item->kind() == IndicatorBox::Kind::checkbox ? QStringLiteral("CheckboxListItem")
                                                        : QStringLiteral("RadioListItem");
  }
  if (dynamic_cast<const ListBulletBox*>(&box)) {
    return QStringLiteral("ListBullet");
  }
  if (dynamic_cast<const HorizontalRuleBox*>(&box)) {
    return QStringLiteral("HorizontalRule");
  }
  if (dynamic_cast<const CodeBlockBox*>(&box)) {
    return QStringLiteral("CodeBlockView");
  }
  if (dynamic_cast<const ImageErrorPlaceholderBox*>(&box)) {
    return QStringLiteral("ImageErrorPlaceholder");
  }
  if (dynamic_cast<const ImageLoadingPlaceholderBox*>(&box)) {
    return QStringLiteral("ImageLoadingPlaceholder");
  }
  int status = 0;
  // The demangler allocates its result with malloc, so it is released with free after the copy. On
  // failure it returns null, which free accepts, and the mangled name is used.
  char* demangled = abi::__cxa_demangle(typeid(box).name(), nullptr, nullptr, &status);
  QString name = QString::fromLatin1(status == 0 ? demangled : typeid(box).name());
  std::free(demangled);
  // Drops the namespaces: velmark::ParagraphBox becomes ParagraphBox.
  const qsizetype colon = name.lastIndexOf(u':');
  return colon >= 0 ? name.mid(colon + 1) : name;
}

// The painted runs of a paragraph as text lines, `t` mapping its coordinates to the root's.
void printRuns(ParagraphBox& p, const QTransform& t, const QString& indent) {
  for (const ParagraphBox::PaintedRun& run : p.paintedRuns()) {
    const QRectF rr = t.mapRect(run.rect);
    const SpanStyle& st = run.style;
    // The run's text is joined on outside the arg call, so a "%1" in the document is not taken for
    // a placeholder. A style without weight or color is shown as 400 and opaque black.
    QString text = indent + QStringLiteral("text \"") + json(run.text) + u'"' +
                   QStringLiteral(" x=%1 y=%2 w=%3 h=%4 size=%5 weight=%6 color=%7")
                       .arg(number(rr.x()), number(rr.y()), number(rr.width()), number(rr.height()),
                            number(run.fontSize), QString::number(st.fontWeight.value_or(400)),
                            hex(st.color.value_or(0xFF000000)));
    // An unset background counts as transparent, so the dereference below happens only when a
    // color is present.
    if (qAlpha(st.backgroundColor.value_or(0)) != 0) {
      text += QStringLiteral(" background=") + hex(*st.backgroundColor);
    }
    if (st.italic.value_or(false)) {
      text += QStringLiteral(" italic");
    }
    const TextDecoration deco = st.decoration.value_or(TextDecoration::none);
    if (hasDecoration(deco, TextDecoration::underline)) {
      text += QStringLiteral(" underline");
    }
    if (hasDecoration(deco, TextDecoration::lineThrough)) {
      text += QStringLiteral(" strike");
    }
    if (st.families && !st.families->isEmpty()) {
      text += QStringLiteral(" family=\"") + json(st.families->front()) + u'"';
    }
    std::printf("%s\n", text.toUtf8().constData());
  }
}

// Writes one line per box, parents before children, then the texts of that box one level deeper.
// An explicit stack replaces recursion. Positions are mapped to the root, so they can be compared
// across the tree.
void printBoxes(Box& root) {
  struct Item {
    Box* box;
    int depth;
  };
  std::vector<Item> stack{{&root, 0}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    Box& b = *item.box;
    const QTransform t = b.transformToRoot();
    const QRectF r = t.mapRect(b.bounds());
    QString line = QString(item.depth * 2, u' ') + kindOf(b) +
                   QStringLiteral(" x=%1 y=%2 w=%3 h=%4")
                       .arg(number(r.x()), number(r.y()), number(r.width()), number(r.height()));
    if (const auto base = b.baseline()) {
      // The baseline is a distance from the box's own top, so it takes the vertical scale but no
      // offset: 12 at scale 0.5 prints as 6.
      line += QStringLiteral(" baseline=") + number(*base * t.m22());
    }
    if (const auto* d = dynamic_cast<const DecoratedBox*>(&b)) {
      // Fully transparent fills, and borders with no width or no opacity, are left out because
      // they paint nothing.
      if (qAlpha(d->decoration().fill) != 0) {
        line += QStringLiteral(" fill=") + hex(d->decoration().fill);
      }
      if (d->decoration().borderWidth > 0 && qAlpha(d->decoration().borderColor) != 0) {
        line += QStringLiteral(" border=") + hex(d->decoration().borderColor);
      }
    }
    if (const auto* table = dynamic_cast<const TableLayoutBox*>(&b)) {
      line += QStringLiteral(" rows=%1 columns=%2").arg(table->rows()).arg(table->columns());
    }
    if (const auto* code = dynamic_cast<const CodeBlockBox*>(&b)) {
      line += QStringLiteral(" language=\"") + json(code->language()) + u'"';
    }
    if (const auto* m = dynamic_cast<const MathViewBox*>(&b)) {
      line += QStringLiteral(" tex=\"") + json(m->tex()) + QStringLiteral("\" size=") +
              number(m->fontSize());
    }
    std::printf("%s\n", line.toUtf8().constData());
    const QString indent((item.depth + 1) * 2, u' ');
    if (auto* p = dynamic_cast<ParagraphBox*>(&b)) {
      printRuns(*p, t, indent);
    }
    if (auto* bullet = dynamic_cast<ListBulletBox*>(&b)) {
      if (ParagraphBox* label = bullet->label()) {
        const QPointF at = bullet->labelOffset();
        // The label's offset applies first and the bullet's own transform after it. With a label
        // at (4, 2) in an unscaled bullet at (100, 50), its origin lands at (104, 52).
        printRuns(*label, QTransform::fromTranslate(at.x(), at.y()) * t, indent);
      }
    }
    // Labels that a box paints itself use the same line format as paragraph runs, so a search for
    // a text line finds either.
    for (const PaintedLabel& label : b.paintedLabels()) {
      const QRectF rr = t.mapRect(label.rect);
      std::printf("%s\n", (indent + QStringLiteral("text \"") + json(label.text) + u'"' +
                           QStringLiteral(" x=%1 y=%2 w=%3 h=%4 size=%5 weight=%6 color=%7")
                               .arg(number(rr.x()), number(rr.y()), number(rr.width()),
                                    number(rr.height()), number(label.fontSize),
                                    QString::number(label.weight), hex(label.color)))
                              .toUtf8()
                              .constData());
    }
    // Reversed, so that the first child comes off the stack first.
    for (int i = b.childCount() - 1; i >= 0; --i) {
      stack.push_back({b.childAt(i), item.depth + 1});
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Has to be set before the application object exists, since the platform plugin is chosen in its
  // constructor. It replaces a value from the environment, so no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt is shown the program name alone, so it does not take any of the tool's options. The
  // application keeps a reference to this count, so it must live as long as the application does.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  double width = 800;
  double textScale = 1;
  std::optional<double> fontSize;
  bool dark = false;
  bool rtl = false;
  bool boxes = false;
  QStringList files;
  for (int i = 1; i < argc; ++i) {
    const QString a = QString::fromLocal8Bit(argv[i]);
    // Takes the next argument as the option's value and moves the loop index past it, so it is not
    // read again as a file name. An option at the very end gets no value.
    auto value = [&](const char* name) -> std::optional<QString> {
      if (i + 1 >= argc) {
        return std::nullopt;
      }
      (void)name;
      return QString::fromLocal8Bit(argv[++i]);
    };
    if (a == QStringLiteral("--width") || a == QStringLiteral("--text-scale") ||
        a == QStringLiteral("--font-size")) {
      const auto v = value(argv[i]);
      bool ok = false;
      const double d = v ? v->toDouble(&ok) : 0;
      // With no value, `ok` stays false, so a missing number, a word such as "abc", zero and
      // negatives end in the same message.
      if (!ok || d <= 0) {
        return usage("a positive number must follow the option");
      }
      if (a == QStringLiteral("--width")) {
        width = d;
      } else if (a == QStringLiteral("--text-scale")) {
        textScale = d;
      } else {
        fontSize = d;
      }
    } else if (a == QStringLiteral("--theme")) {
      const auto v = value("--theme");
      if (!v || (*v != QStringLiteral("light") && *v != QStringLiteral("dark"))) {
        return usage("--theme takes light or dark");
      }
      dark = *v == QStringLiteral("dark");
    } else if (a == QStringLiteral("--direction")) {
      const auto v = value("--direction");
      if (!v || (*v != QStringLiteral("ltr") && *v != QStringLiteral("rtl"))) {
        return usage("--direction takes ltr or rtl");
      }
      rtl = *v == QStringLiteral("rtl");
    } else if (a == QStringLiteral("--boxes")) {
      boxes = true;
    } else if (a.startsWith(QStringLiteral("--"))) {
      return usage("unknown option");
    } else {
      // Arguments without a leading double dash are collected in order: the input first, then the
      // output.
      files << a;
    }
  }
  if (files.size() != 2) {
    return usage("an input and an output file are needed");
  }
  QFile in(files[0]);
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "velmark-render: cannot read %s\n", qPrintable(files[0]));
    return 1;
  }
  const QString text = QString::fromUtf8(in.readAll());
  if (rtl) {
    QApplication::setLayoutDirection(Qt::RightToLeft);
  }
  // The locale follows the direction, so the theme is built for a language written that way.
  const QLocale locale(rtl ? QLocale::Arabic : QLocale::English);
  const lumora::AppTheme theme =
      dark ? lumora::buildDarkTheme(locale) : lumora::buildLightTheme(locale);
  MarkdownView view;
  lumora::setAppTheme(&view, theme);
  view.setAutoFillBackground(true);
  view.setTextScale(textScale);
  lumora::TextStyle base = theme.textTheme.bodyMedium;
  if (fontSize) {
    base = base.withSize(*fontSize);
  }
  view.setTextStyle(SpanStyle::fromAppStyle(base));
  view.setText(text);
  // Rounds to the nearest pixel with a floor of 1: 800.4 gives 800, and 0.3 gives 1 rather than an
  // empty view.
  const int w = std::max(1, static_cast<int>(std::lround(width)));
  view.resize(w, 1);
  view.resize(w, std::max(1, view.heightForWidth(w)));
  view.refresh();
  // Images still loading get at most 5 s before the picture is drawn.
  QElapsedTimer waited;
  waited.start();
  // The loop ends early once no load is pending. On a timeout the tool goes on, and the dump and
  // picture show the loading tiles. Events must be processed here, or replies would never be
  // delivered.
  while (pendingImageLoads() > 0 && waited.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // Handling one event can post another, so a few more passes let follow-up work run before
  // measuring.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
  }
  // A loaded picture can change the height, so the view is measured and sized again before the
  // dump and the drawing.
  const int h = std::max(1, view.heightForWidth(w));
  view.resize(w, h);
  view.refresh();
  if (boxes) {
    // Printed before the image is saved, so the dump is there even if writing the PNG fails.
    printBoxes(*view.root());
  }
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(1);
  // Fills with the theme's page color first, so that anything the view leaves transparent shows
  // that color.
  image.fill(QColor::fromRgba(theme.scaffoldBackground));
  view.render(&image);
  if (!image.save(files[1], "PNG")) {
    std::fprintf(stderr, "velmark-render: cannot write %s\n", qPrintable(files[1]));
    return 1;
  }
  // The size is the last line of output, with or without --boxes.
  std::printf("%dx%d\n", w, h);
  return 0;
}
