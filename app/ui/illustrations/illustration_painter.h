#pragma once

#include <QColor>
#include <QPainter>
#include <QRgb>
#include <QSizeF>
#include <QString>

#include <span>

namespace lumora {

// A picture drawn by code: an immutable value that paints one frame from its fields, in a
// fixed design space scaled to the size it is given.
class IllustrationPainter {
 public:
  virtual ~IllustrationPainter() = default;
  virtual void paint(QPainter& painter, QSizeF size) const = 0;
  // True when `previous` is another kind of painter or differs in a field the picture reads.
  virtual bool shouldRepaint(const IllustrationPainter& previous) const = 0;
};

namespace illustration {

// Reals compare as changed also when either is not a number.
inline bool changed(double a, double b) {
  return !(a == b);
}

inline QColor argb(QRgb c, double opacity = 1.0) {
  QColor q = QColor::fromRgba(c);
  q.setAlphaF(q.alphaF() * opacity);
  return q;
}

// One stop of a keyframe table: the value at the start of a segment.
struct Keyframe {
  double at;
  double value;
};

// The value of a keyframe table at v: within a segment, the start and end values interpolated
// by `ease` of the segment's local progress; before the first stop its value, after the last
// its value.
template <class Ease>
double keyframeValue(std::span<const Keyframe> table, double v, Ease&& ease) {
  if (table.empty()) {
    return 0;
  }
  if (v <= table.front().at) {
    return table.front().value;
  }
  for (std::size_t i = 1; i < table.size(); ++i) {
    const Keyframe& a = table[i - 1];
    const Keyframe& b = table[i];
    if (v < b.at) {
      const double local = b.at > a.at ? (v - a.at) / (b.at - a.at) : 1.0;
      return a.value + (b.value - a.value) * ease(local);
    }
  }
  return table.back().value;
}

inline double linear(double t) {
  return t;
}

// One line of text in a line box as high as its size, in the painter's units (the glyphs keep
// their shape at any device resolution). Centred on `anchor`, or starting at it (left to right)
// and centred vertically.
enum class TextAnchor { centre, start };
void drawLabel(QPainter& painter, QPointF anchor, const QString& text, const QString& family,
               double size, int weight, const QColor& color,
               TextAnchor placement = TextAnchor::centre);

}  // namespace illustration
}  // namespace lumora
