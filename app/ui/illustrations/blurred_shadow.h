#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

#include <cstddef>

namespace lumora::illustration {

// A rounded rectangle (in the painter's current coordinates) blurred with a normal blur of
// `sigma` in the same units, filled with `color` (its alpha scales the whole shadow). The
// blurred shape is rendered once per shape, device scale and colour and kept in a small cache,
// so animating a shadow's opacity costs one image draw per frame.
void drawBlurredRoundedRect(QPainter& painter, const QRectF& rect, double radius, double sigma,
                            const QColor& color);

// Entries in the cache and the number of shapes rendered so far (tests and benchmarks).
std::size_t blurredShapeCacheSize();
std::size_t blurredShapeRenders();
void clearBlurredShapeCache();

}  // namespace lumora::illustration
