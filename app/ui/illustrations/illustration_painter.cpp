/*
 * Draws a line of label text at any size by setting it in a 100-pixel font and scaling the
 * painter. The fonts and their metrics are made once per family and weight and shared by all
 * callers under a mutex.
 */
#include "app/ui/illustrations/illustration_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QMutex>
#include <QMutexLocker>

#include <map>
#include <utility>

namespace lumora::illustration {

namespace {

// A large pixel size scaled down keeps the glyphs' size independent of the device's resolution.
constexpr int kMaster = 100;

struct MasterFont {
  QFont font;
  double ascent;
  double descent;
};

const MasterFont& masterFont(const QString& family, int weight) {
  static QMutex mutex;
  static std::map<std::pair<QString, int>, MasterFont>* fonts =
      new std::map<std::pair<QString, int>, MasterFont>();  // lives for the process
  QMutexLocker lock(&mutex);
  const auto key = std::make_pair(family, weight);
  auto it = fonts->find(key);
  if (it == fonts->end()) {
    QFont font;
    font.setFamilies({family});
    font.setPixelSize(kMaster);
    font.setWeight(static_cast<QFont::Weight>(weight));
    const QFontMetricsF fm(font);
    it = fonts->emplace(key, MasterFont{font, fm.ascent(), fm.descent()}).first;
  }
  // The reference outlives the lock because a std::map does not move its entries and none is
  // removed here.
  return it->second;
}

}  // namespace

void drawLabel(QPainter& p, QPointF anchor, const QString& text, const QString& family, double size,
               int weight, const QColor& color, TextAnchor placement) {
  if (text.isEmpty() || color.alpha() == 0) {
    return;
  }
  const MasterFont& master = masterFont(family, weight);
  const double k = size / kMaster;
  // Splits a 100-unit line box about the anchor in the ratio of ascent to descent: 90 and 30 give
  // -50 + 75, a baseline 25 below the middle, or a quarter of the label's size.
  const double baseline =
      -kMaster / 2.0 + kMaster * master.ascent / (master.ascent + master.descent);
  p.save();
  p.translate(anchor);
  p.scale(k, k);
  p.setFont(master.font);
  p.setPen(color);
  p.setLayoutDirection(Qt::LeftToRight);
  double x = 0;
  if (placement == TextAnchor::centre) {
    // drawText() starts at the left end of the baseline, so centring steps back half the text's
    // width.
    x = -QFontMetricsF(master.font).horizontalAdvance(text) / 2;
  }
  p.drawText(QPointF(x, baseline), text);
  p.restore();
}

}  // namespace lumora::illustration
