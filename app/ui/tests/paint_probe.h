// A paint device that draws nothing and counts what reaches it, so that a test or a benchmark
// can tell how something was drawn: text as glyph runs of a font, or shapes as paths.
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QSize>
#include <QStringList>
#include <QTextItem>

#include <functional>

namespace lumora::test {

struct PaintCounts {
  int textItems = 0;     // glyph runs and text items
  int paths = 0;         // filled or stroked paths
  int strokes = 0;       // of those, drawn with a pen
  QStringList families;  // of the text items, each once

  // Whether a text item was drawn in a family whose name starts with `prefix`.
  bool drewFamily(const QString& prefix) const {
    for (const QString& f : families) {
      if (f.startsWith(prefix)) {
        return true;
      }
    }
    return false;
  }
};

class CountingPaintEngine : public QPaintEngine {
 public:
  explicit CountingPaintEngine(PaintCounts& counts) : QPaintEngine(AllFeatures), counts_(counts) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPath(const QPainterPath&) override { countPath(); }
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override { countPath(); }
  void drawTextItem(const QPointF&, const QTextItem& item) override {
    ++counts_.textItems;
    const QString family = item.font().family();
    if (!counts_.families.contains(family)) {
      counts_.families.append(family);
    }
  }
  Type type() const override { return User; }

 private:
  void countPath() {
    ++counts_.paths;
    if (painter() && painter()->pen().style() != Qt::NoPen) {
      ++counts_.strokes;
    }
  }
  PaintCounts& counts_;
};

class CountingPaintDevice : public QPaintDevice {
 public:
  explicit CountingPaintDevice(QSize size) : size_(size), engine_(counts) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  PaintCounts counts;

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth:
        return size_.width();
      case PdmHeight:
        return size_.height();
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmWidthMM:
        return size_.width() * 254 / 960;
      case PdmHeightMM:
        return size_.height() * 254 / 960;
      case PdmNumColors:
        return 0;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
      default:
        return QPaintDevice::metric(m);
    }
  }

 private:
  QSize size_;
  mutable CountingPaintEngine engine_;
};

// What `paint` draws on a painter of a device of `size`.
inline PaintCounts countPaint(QSize size, const std::function<void(QPainter&)>& paint) {
  CountingPaintDevice device(size);
  {
    QPainter p(&device);
    paint(p);
  }
  return device.counts;
}

}  // namespace lumora::test
