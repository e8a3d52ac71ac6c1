#pragma once

#include <QPainterPath>
#include <QRectF>

namespace velmark {

// A rectangle whose left corners are rounded by `left` and right corners by `right`.
QPainterPath roundedRectPath(const QRectF& rect, double left, double right);

}  // namespace velmark
