#pragma once

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

#include <memory>

#include "app/content/view/box.h"
#include "app/content/view/containers.h"
#include "app/content/view/inline_span.h"

namespace velmark::test {

// A fixed-size box with an optional baseline, for inline placement tests.
class FixedBox : public Box {
 public:
  FixedBox(double w, double h, std::optional<double> baseline = std::nullopt)
      : w_(w), h_(h), baseline_(baseline) {}

 protected:
  QSizeF performLayout(const BoxConstraints& c) override { return c.constrain({w_, h_}); }
  double computeMinIntrinsicWidth(double) override { return w_; }
  double computeMaxIntrinsicWidth(double) override { return w_; }
  std::optional<double> computeBaseline() const override { return baseline_; }

 private:
  double w_, h_;
  std::optional<double> baseline_;
};

inline View fixedView(double w, double h, std::optional<double> baseline = std::nullopt) {
  return [=](const BuildContext&) -> BoxPtr { return std::make_unique<FixedBox>(w, h, baseline); };
}

inline SpanPtr text(const QString& s, std::optional<SpanStyle> style = std::nullopt) {
  return makeTextSpan(s, std::move(style));
}

inline SpanPtr group(SpanList children, std::optional<SpanStyle> style = std::nullopt) {
  return makeTextSpan({}, std::move(style), std::move(children));
}

inline SpanPtr embedded(View view, PlaceholderAlignment a = PlaceholderAlignment::baseline,
                        bool baseline = true) {
  auto s = std::make_shared<EmbeddedSpan>();
  s->child = std::move(view);
  s->alignment = a;
  s->alphabeticBaseline = baseline;
  return s;
}

// Paints a laid-out box into an image of its size.
inline QImage paintBox(Box& box, QRgb background = 0xFFFFFFFF) {
  const QSize size = box.size().toSize().expandedTo(QSize(1, 1));
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor::fromRgba(background));
  QPainter p(&image);
  PaintContext context{&p, QRectF(QPointF(0, 0), box.size())};
  box.paint(context);
  return image;
}

inline QString screenshotPath(const QString& name) {
  const QString dir = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR", QDir::tempPath());
  QDir().mkpath(dir);
  return QDir(dir).filePath(name);
}

}  // namespace velmark::test
