/*
 * Draws a soft shadow by filling a rounded rectangle into an alpha mask, blurring the mask with
 * three box blurs and tinting it into an image that is stretched under the painter. Finished
 * images sit in one process-wide list, ordered by last use and guarded by a mutex. The colour's
 * alpha is left out of the key and applied as painter opacity on each draw, so a fade reuses one
 * image.
 */
#include "app/ui/illustrations/blurred_shadow.h"

#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPaintDevice>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <list>
#include <vector>

namespace lumora::illustration {

namespace {

// Counts images, not bytes: the 49th entry pushes out the one unused for longest.
constexpr std::size_t kCacheLimit = 48;
// Device scales are rounded to this step, so a shadow animating only its opacity hits.
constexpr double kScaleStep = 1.0 / 64;

struct Key {
  double width, height, radius, sigma, scale;
  QRgb rgb;
  bool operator==(const Key&) const = default;
};

struct Entry {
  Key key;
  QImage image;
  double margin;  // in the shape's units, on every side
};

struct Cache {
  QMutex mutex;
  std::list<Entry> entries;  // most recently used first
  std::size_t renders = 0;
};

Cache& cache() {
  static Cache* c = new Cache();  // lives for the process
  return *c;
}

// Widths of three box blurs whose sum approximates a Gaussian of `sigma` pixels.
std::vector<int> boxWidths(double sigma) {
  constexpr int n = 3;
  // A box of width w has variance (w * w - 1) / 12, and the variances of successive blurs add up;
  // this is the width at which n equal boxes reach sigma squared. For sigma 2 it is 4.12, so lower
  // is 3, upper is 5, m is 1.5 and the widths are 3, 3, 5.
  const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
  int lower = int(std::floor(ideal));
  // An odd width has a centre pixel, which render() needs for a whole radius.
  if (lower % 2 == 0) {
    --lower;
  }
  lower = std::max(1, lower);
  const int upper = lower + 2;
  const double m =
      (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
  const int lowerCount = int(std::lround(m));
  std::vector<int> widths;
  for (int i = 0; i < n; ++i) {
    widths.push_back(i < lowerCount ? lower : upper);
  }
  return widths;
}

// One box blur of `radius` along rows (stride 1) or columns, in place, zero outside.
void boxBlur(std::vector<float>& data, std::vector<float>& scratch, int w, int h, int radius,
             bool rows) {
  const int lines = rows ? h : w;
  const int length = rows ? w : h;
  const int step = rows ? 1 : w;
  const float scale = 1.0f / float(2 * radius + 1);
  scratch.resize(std::size_t(length));
  for (int line = 0; line < lines; ++line) {
    float* base = data.data() + (rows ? std::size_t(line) * std::size_t(w) : std::size_t(line));
    float sum = 0;
    // The window of pixel 0 covers 0 to radius; what lies left of the edge counts as zero.
    for (int i = 0; i <= std::min(radius, length - 1); ++i) {
      sum += base[std::size_t(i) * std::size_t(step)];
    }
    for (int i = 0; i < length; ++i) {
      // Results wait in scratch because the source value at i is still needed when it leaves the
      // window, radius steps later.
      scratch[std::size_t(i)] = sum * scale;
      const int add = i + radius + 1;
      const int drop = i - radius;
      if (add < length) {
        sum += base[std::size_t(add) * std::size_t(step)];
      }
      if (drop >= 0) {
        sum -= base[std::size_t(drop) * std::size_t(step)];
      }
    }
    for (int i = 0; i < length; ++i) {
      base[std::size_t(i) * std::size_t(step)] = scratch[std::size_t(i)];
    }
  }
}

// Called with the cache's mutex held. A normal blur has almost faded out at three sigma, hence the
// margin: width 100, sigma 4 and scale 2 give a margin of 12 and an image 248 pixels wide.
Entry render(const Key& key) {
  const double margin = 3 * key.sigma;
  const double k = key.scale;
  const int w = std::max(1, int(std::ceil((key.width + 2 * margin) * k)));
  const int h = std::max(1, int(std::ceil((key.height + 2 * margin) * k)));
  QImage mask(w, h, QImage::Format_Alpha8);
  // A new QImage holds undefined pixels.
  mask.fill(0);
  {
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(k, k);
    QPainterPath path;
    path.addRoundedRect(QRectF(margin, margin, key.width, key.height), key.radius, key.radius);
    p.fillPath(path, Qt::black);
  }
  std::vector<float> data(std::size_t(w) * std::size_t(h));
  for (int y = 0; y < h; ++y) {
    // Rows of an 8-bit image are padded to 4 bytes, so each is fetched on its own.
    const uchar* line = mask.constScanLine(y);
    for (int x = 0; x < w; ++x) {
      data[std::size_t(y) * std::size_t(w) + std::size_t(x)] = float(line[x]);
    }
  }
  std::vector<float> scratch;
  const double sigmaPx = key.sigma * k;
  // Up to this size boxWidths() gives 1, 1, 1, and the passes would change nothing.
  if (sigmaPx > 0.3) {
    for (const int width : boxWidths(sigmaPx)) {
      const int radius = (width - 1) / 2;
      boxBlur(data, scratch, w, h, radius, true);
      boxBlur(data, scratch, w, h, radius, false);
    }
  }
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int a = std::clamp(
          int(std::lround(data[std::size_t(y) * std::size_t(w) + std::size_t(x)])), 0, 255);
      line[x] = qPremultiply(qRgba(qRed(key.rgb), qGreen(key.rgb), qBlue(key.rgb), a));
    }
  }
  return Entry{key, std::move(image), margin};
}

// Pixels per unit of the painter's coordinates on its device.
double deviceScale(const QPainter& painter) {
  const QTransform t = painter.deviceTransform();
  // The determinant is the area factor, so rotation has no effect and a stretch of 2 by 8 counts
  // as 4.
  const double det = std::abs(t.m11() * t.m22() - t.m12() * t.m21());
  return std::sqrt(det);
}

}  // namespace

void drawBlurredRoundedRect(QPainter& painter, const QRectF& rect, double radius, double sigma,
                            const QColor& color) {
  if (rect.isEmpty() || color.alpha() == 0) {
    return;
  }
  double scale = std::round(deviceScale(painter) / kScaleStep) * kScaleStep;
  // Scales under 1/128 have been rounded to zero; the negated test also catches a NaN.
  if (!(scale > 0)) {
    return;
  }
  // Bounds the image's size; beyond 8 the image is enlarged when drawn.
  scale = std::min(scale, 8.0);
  const Key key{rect.width(), rect.height(),
                radius,       std::max(0.0, sigma),
                scale,        qRgb(color.red(), color.green(), color.blue())};
  Cache& c = cache();
  QImage image;
  double margin = 0;
  {
    QMutexLocker lock(&c.mutex);
    auto it = std::find_if(c.entries.begin(), c.entries.end(),
                           [&](const Entry& e) { return e.key == key; });
    if (it == c.entries.end()) {
      // Rendering under the lock makes other threads wait, but keeps two of them from rendering
      // the same shape.
      c.entries.push_front(render(key));
      ++c.renders;
      if (c.entries.size() > kCacheLimit) {
        c.entries.pop_back();
      }
    } else if (it != c.entries.begin()) {
      c.entries.splice(c.entries.begin(), c.entries, it);
    }
    // Each branch leaves the wanted entry in front. The QImage copy shares its pixels and keeps
    // them alive if the entry is evicted after the unlock.
    image = c.entries.front().image;
    margin = c.entries.front().margin;
  }
  const double opacity = painter.opacity();
  // A painter at 0.5 and a colour alpha of 0.4 draw at 0.2.
  painter.setOpacity(opacity * color.alphaF());
  const QRectF target = rect.adjusted(-margin, -margin, margin, margin);
  painter.drawImage(target, image);
  painter.setOpacity(opacity);
}

std::size_t blurredShapeCacheSize() {
  QMutexLocker lock(&cache().mutex);
  return cache().entries.size();
}

std::size_t blurredShapeRenders() {
  QMutexLocker lock(&cache().mutex);
  return cache().renders;
}

void clearBlurredShapeCache() {
  QMutexLocker lock(&cache().mutex);
  // The render count is kept.
  cache().entries.clear();
}

}  // namespace lumora::illustration
