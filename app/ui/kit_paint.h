#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"

namespace lumora {

// Shared painting steps of the widget kit.
namespace kit {

inline QColor rgba(QRgb argb) {
  return QColor::fromRgba(argb);
}

inline QColor withOpacity(QRgb argb, double opacity) {
  QColor c = QColor::fromRgba(argb);
  c.setAlphaF(c.alphaF() * opacity);
  return c;
}

// A rounded rectangle filled with `fill` (skipped when fully transparent) and outlined with
// `side` drawn inside the rectangle.
void fillRounded(QPainter& p, const QRectF& rect, double radius, const QColor& fill,
                 const QColor& border = QColor(), double borderWidth = 0);

// The text as a paragraph of `direction` shows it: in right to left, inside a first-strong
// isolate, so that a number, a phone number, a counter or a Latin sentence keeps its own
// order (left to right when it has no strong character) while the line still starts at the
// right. Left-to-right text is returned as it is. The painting steps below apply it.
QString directionIsolated(const QString& text, Qt::LayoutDirection direction);

// Text of one style, elided to the rectangle's width, aligned as asked.
void drawText(QPainter& p, const QRectF& rect, const TextStyle& style, const QString& text,
              Qt::Alignment align = Qt::AlignLeading | Qt::AlignVCenter, const QColor& color = {});

// Word-wrapped text of one style in the rectangle; returns the height used. Leading and
// trailing follow the painter's layout direction unless Qt::AlignAbsolute is given.
double drawWrapped(QPainter& p, const QRectF& rect, const TextStyle& style, const QString& text,
                   Qt::Alignment align, const QColor& color = {});
// Height of wrapped text at a width.
double wrappedHeight(const TextStyle& style, const QString& text, double width);
// Wrapped text of at most `maxLines` lines, the last one shortened with an ellipsis when text
// is left over; returns the height used.
double drawClamped(QPainter& p, const QRectF& rect, const TextStyle& style, const QString& text,
                   int maxLines, Qt::Alignment align, const QColor& color = {});
double clampedHeight(const TextStyle& style, const QString& text, double width, int maxLines);
// Width of one line of text.
double textWidth(const TextStyle& style, const QString& text);
// Height of one line: size times the line height.
inline double lineHeight(const TextStyle& style) {
  return style.size * style.height;
}

// An icon glyph centred in the rectangle.
void drawIcon(QPainter& p, const QRectF& rect, Icon icon, double size, const QColor& color,
              bool outlined = false);

// Mirrors a horizontal position for right-to-left layouts inside a width.
inline QRectF mirrored(const QRectF& r, double width, bool rtl) {
  if (!rtl) {
    return r;
  }
  return QRectF(width - r.right(), r.top(), r.width(), r.height());
}

}  // namespace kit
}  // namespace lumora
