/*
 * Draws rounded boxes, text and icon glyphs on a painter the caller supplies, and measures text
 * with the same fonts and line steps so that callers can size their rectangles first. The
 * functions that touch the painter's state save and restore it. Wrapped text advances by
 * lineHeight() per line, whatever the font's own height, so a height is a line count times that
 * step. drawClamped() measures first, then hands over to drawWrapped() and, for the shortened last
 * line, drawText().
 */
#include "app/ui/kit_paint.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace lumora::kit {

void fillRounded(QPainter& p, const QRectF& rect, double radius, const QColor& fill,
                 const QColor& border, double borderWidth) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  // Half the shorter side is the largest usable radius: 18 asked for on a box 20 high becomes 10,
  // which gives fully round ends.
  const double r = std::min(radius, std::min(rect.width(), rect.height()) / 2);
  if (fill.isValid() && fill.alpha() > 0) {
    p.setBrush(fill);
    p.drawRoundedRect(rect, r, r);
  }
  if (border.isValid() && border.alpha() > 0 && borderWidth > 0) {
    // The outline is the ring between the rectangle and its inset, filled: a wide pen would
    // be stroked into a path on every paint.
    const double w = std::min(borderWidth, std::min(rect.width(), rect.height()) / 2);
    QPainterPath ring;
    ring.addRoundedRect(rect, r, r);
    const QRectF inner = rect.adjusted(w, w, -w, -w);
    // QPainterPath fills odd-even by default, so the inner shape becomes a hole. Its radius
    // shrinks with the inset to keep the ring evenly thick: 18 outside with a border of 1 gives 17
    // inside. When the border uses up the whole box there is no hole and the border colour fills
    // it.
    if (!inner.isEmpty()) {
      const double ir = std::max(0.0, r - w);
      ring.addRoundedRect(inner, ir, ir);
    }
    p.setBrush(border);
    p.drawPath(ring);
  }
  p.restore();
}

QString directionIsolated(const QString& text, Qt::LayoutDirection direction) {
  if (direction != Qt::RightToLeft || text.isEmpty()) {
    return text;
  }
  return QChar(0x2068) + text + QChar(0x2069);
}

void drawText(QPainter& p, const QRectF& rect, const TextStyle& style, const QString& text,
              Qt::Alignment align, const QColor& color) {
  p.save();
  const QFont font = style.font();
  p.setFont(font);
  p.setPen(color.isValid() ? color : style.qcolor());
  const QFontMetricsF fm(font);
  // Eliding comes before the isolate is added, so the closing mark can't be cut off with the tail.
  // The extra 0.5 keeps a rectangle sized from textWidth() from eliding its own text through
  // rounding.
  const QString shown = fm.elidedText(text, Qt::ElideRight, rect.width() + 0.5);
  // The painter's direction, not the application's, sets the line's direction.
  const int direction =
      p.layoutDirection() == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
  p.drawText(rect, static_cast<int>(align) | Qt::TextSingleLine | direction,
             directionIsolated(shown, p.layoutDirection()));
  p.restore();
}

namespace {

// Lays out wrapped lines; calls `line` for each with the offset of `text` in the laid-out
// text (1 inside an isolate).
template <class Fn>
double layoutLines(const TextStyle& style, const QString& text, double width,
                   Qt::LayoutDirection dir, Fn&& line) {
  const QString shown = directionIsolated(text, dir);
  // The opening mark shifts the offsets the layout reports by one; callers subtract this to get
  // back to positions in `text`.
  const qsizetype lead = shown.size() > text.size() ? 1 : 0;
  QTextLayout layout(shown, style.font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(dir);
  layout.setTextOption(option);
  layout.beginLayout();
  const double step = lineHeight(style);
  double y = 0;
  while (true) {
    QTextLine l = layout.createLine();
    if (!l.isValid()) {
      break;
    }
    l.setLineWidth(std::max(1.0, width));
    l.setPosition(QPointF(0, y + (step - l.height()) / 2));
    line(l, lead);
    y += step;
  }
  layout.endLayout();
  return y;
}

}  // namespace

double drawWrapped(QPainter& p, const QRectF& rect, const TextStyle& style, const QString& text,
                   Qt::Alignment align, const QColor& color) {
  p.save();
  p.setPen(color.isValid() ? color : style.qcolor());
  QTextLayout layout(directionIsolated(text, p.layoutDirection()), style.font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(p.layoutDirection());
  // QTextLayout takes visual alignments: the start edge is the right one in right to left.
  if (p.layoutDirection() == Qt::RightToLeft && !(align & Qt::AlignAbsolute)) {
    const Qt::Alignment horizontal = align & (Qt::AlignLeft | Qt::AlignRight);
    if (horizontal == Qt::AlignLeft || horizontal == Qt::AlignRight) {
      align =
          (align & ~horizontal) | (horizontal == Qt::AlignLeft ? Qt::AlignRight : Qt::AlignLeft);
    }
  }
  option.setAlignment(align);
  layout.setTextOption(option);
  layout.beginLayout();
  const double step = lineHeight(style);
  double y = 0;
  while (true) {
    QTextLine l = layout.createLine();
    if (!l.isValid()) {
      break;
    }
    l.setLineWidth(std::max(1.0, rect.width()));
    l.setPosition(QPointF(0, y + (step - l.height()) / 2));
    y += step;
  }
  layout.endLayout();
  // The rectangle supplies the origin and the wrapping width. Its height is not used, so longer
  // text runs past the bottom unless the caller measured it or set a clip.
  layout.draw(&p, rect.topLeft());
  p.restore();
  return y;
}

double wrappedHeight(const TextStyle& style, const QString& text, double width) {
  return layoutLines(style, text, width, Qt::LeftToRight, [](QTextLine&, qsizetype) {});
}

double clampedHeight(const TextStyle& style, const QString& text, double width, int maxLines) {
  // A limit below 1 counts as one line, as in drawClamped(). Five lines at a step of 20 with a
  // limit of 3 give 60.
  return std::min(wrappedHeight(style, text, width), std::max(1, maxLines) * lineHeight(style));
}

double drawClamped(QPainter& p, const QRectF& rect, const TextStyle& style, const QString& text,
                   int maxLines, Qt::Alignment align, const QColor& color) {
  maxLines = std::max(1, maxLines);
  const double step = lineHeight(style);
  // The small margin absorbs rounding, so text that exactly fills the allowed lines isn't
  // shortened.
  if (wrappedHeight(style, text, rect.width()) <= maxLines * step + 0.01) {
    return drawWrapped(p, rect, style, text, align, color);
  }
  // The first lines as laid out, then what is left on one shortened line.
  qsizetype restStart = 0;
  int shown = 0;
  layoutLines(style, text, rect.width(), p.layoutDirection(), [&](QTextLine& line, qsizetype lead) {
    // Ends up as the offset just after line maxLines - 1; later lines leave it alone. With a limit
    // of 1 it stays 0 and the whole text goes to the shortened line.
    if (shown < maxLines - 1) {
      restStart =
          std::clamp<qsizetype>(line.textStart() + line.textLength() - lead, 0, text.size());
    }
    ++shown;
  });
  double used = 0;
  if (maxLines > 1) {
    used = drawWrapped(p, QRectF(rect.left(), rect.top(), rect.width(), (maxLines - 1) * step),
                       style, text.left(restStart).trimmed(), align, color);
  }
  const Qt::Alignment horizontal = align & Qt::AlignHorizontal_Mask;
  // Vertical centring in one step matches how the lines above sit in theirs. With a limit of 3 and
  // a step of 20, two lines take 40, this one starts there and 60 is returned.
  drawText(p, QRectF(rect.left(), rect.top() + used, rect.width(), step), style,
           text.mid(restStart).trimmed(), horizontal | Qt::AlignVCenter, color);
  return used + step;
}

double textWidth(const TextStyle& style, const QString& text) {
  return QFontMetricsF(style.font()).horizontalAdvance(text);
}

void drawIcon(QPainter& p, const QRectF& rect, Icon icon, double size, const QColor& color,
              bool outlined) {
  p.save();
  p.setFont(iconFont(size, outlined));
  p.setPen(color);
  p.drawText(rect, Qt::AlignCenter, iconText(icon));
  p.restore();
}

}  // namespace lumora::kit
