/*
 * Sizes pictures and paints the tiles that stand in for them. Tiles that know their picture's size
 * use pictureSize, the rule drawn pictures follow too, so the layout need not jump when the
 * picture arrives. The other tiles are squares. The setters ask for a new layout or repaint only
 * on a change, and the loading tile differs in painting only by the bar it adds through
 * paintProgress.
 */
#include "app/content/view/image_placeholders.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"

namespace velmark {

// A single given side sets the other by the natural ratio: 200 x 100 with width 50 gives 50 x 25.
// Without a natural ratio the missing side keeps its natural value.
QSizeF pictureSize(const BoxConstraints& c, QSizeF natural, std::optional<double> width,
                   std::optional<double> height) {
  double w = natural.width();
  double h = natural.height();
  const double ratio = (w > 0 && h > 0) ? w / h : 0;
  if (width && height) {
    w = *width;
    h = *height;
  } else if (width) {
    w = *width;
    h = ratio > 0 ? w / ratio : h;
  } else if (height) {
    h = *height;
    w = ratio > 0 ? h * ratio : w;
  }
  // Tight constraints leave no choice, so they win even over given sides.
  if (c.minWidth == c.maxWidth && c.minHeight == c.maxHeight) {
    return {c.minWidth, c.minHeight};
  }
  if (ratio > 0 && w > 0 && h > 0) {
    // The ratio is taken again from the chosen sides, so two given sides keep their own ratio.
    // With at most 100 x 40, 400 x 200 first becomes 100 x 50, then 80 x 40.
    const double r = w / h;
    if (w > c.maxWidth) {
      w = c.maxWidth;
      h = w / r;
    }
    if (h > c.maxHeight) {
      h = c.maxHeight;
      w = h * r;
    }
    if (w < c.minWidth) {
      w = c.minWidth;
      h = w / r;
    }
    if (h < c.minHeight) {
      h = c.minHeight;
      w = h * r;
    }
  }
  // The minimums above may push a side past its maximum again; this last step keeps the limits at
  // the cost of the ratio.
  return c.constrain({w, h});
}

namespace {

// A square of the smaller bounded side, at most the default side when an axis is unbounded.
QSizeF squareFor(const BoxConstraints& c) {
  // With 300 x 200 available the side is 200; with width 300 and no height limit it is 80, and
  // with width 50 it is 50.
  double side = std::min(c.maxWidth, c.maxHeight);
  if (!c.hasBoundedWidth() || !c.hasBoundedHeight()) {
    side = std::min(side, ImagePlaceholderBox::kUnconstrainedSide);
  }
  return c.constrain({side, side});
}

}  // namespace

ImagePlaceholderBox::ImagePlaceholderBox(const BuildContext& context, char16_t glyph)
    : glyph_(glyph) {
  updateColors(context);
}

void ImagePlaceholderBox::updateColors(const BuildContext& context) {
  const lumora::ColorScheme& scheme = context.theme().colorScheme;
  // A scheme colour of 0 counts as not set, and the plainer surface colour takes its place.
  const QRgb icon = scheme.onSurfaceVariant != 0 ? scheme.onSurfaceVariant : scheme.onSurface;
  const QRgb fill =
      scheme.surfaceContainerHighest != 0 ? scheme.surfaceContainerHighest : scheme.surface;
  if (icon != iconColor_ || fill != background_ || scheme.outline != borderColor_) {
    iconColor_ = icon;
    background_ = fill;
    borderColor_ = scheme.outline;
    markNeedsPaint();
  }
}

double ImagePlaceholderBox::glyphSize() const {
  return std::min({size().width(), size().height(), kMaxGlyphSize});
}

void ImagePlaceholderBox::setPictureSize(QSizeF size) {
  // An empty size has no ratio to keep, so the size known before stays.
  if (size.isEmpty() || pictureSize_ == size) {
    return;
  }
  pictureSize_ = size;
  markNeedsLayout();
}

QSizeF ImagePlaceholderBox::sizeFor(const BoxConstraints& constraints) const {
  return pictureSize_ ? pictureSize(constraints, *pictureSize_, std::nullopt, std::nullopt)
                      : squareFor(constraints);
}

QSizeF ImagePlaceholderBox::performLayout(const BoxConstraints& constraints) {
  return sizeFor(constraints);
}

QSizeF ImagePlaceholderBox::computeDryLayout(const BoxConstraints& constraints) {
  return sizeFor(constraints);
}

void ImagePlaceholderBox::paintSelf(PaintContext& context) {
  QPainter& p = *context.painter;
  const QRectF r = bounds();
  p.save();
  p.fillRect(r, QColor::fromRgba(background_));
  QPen border(QColor::fromRgba(borderColor_));
  border.setWidthF(0);  // the thinnest line the canvas draws
  p.setPen(border);
  p.setBrush(Qt::NoBrush);
  p.drawRect(r);
  // The hook runs after the fill and before the glyph, so a bar lies over the background but under
  // the icon.
  paintProgress(context);
  const double glyph = glyphSize();
  if (glyph > 0) {
    QFont font = lumora::iconFont(glyph);
    p.setFont(font);
    p.setPen(QColor::fromRgba(iconColor_));
    const QFontMetricsF metrics(font);
    const QString text{QChar(glyph_)};
    const double w = metrics.horizontalAdvance(text);
    const double h = metrics.height();
    // The glyph is centred by its measured advance and line height, which can differ from the
    // font's pixel size.
    const QPointF at(r.width() / 2 - w / 2, r.height() / 2 - h / 2);
    p.drawText(QRectF(at, QSizeF(w, h)), Qt::AlignLeft | Qt::AlignTop, text);
  }
  p.restore();
}

void ImageLoadingPlaceholderBox::setProgress(double progress) {
  if (progress != progress_) {
    progress_ = progress;
    markNeedsPaint();
  }
}

void ImageLoadingPlaceholderBox::paintProgress(PaintContext& context) {
  // The finite test comes before the clamp, because clamp would let a NaN through. On an 80 x 80
  // tile 0.5 gives a bar 40 wide, from y 75 to 80.
  const double fraction = std::clamp(std::isfinite(progress_) ? progress_ : 0.0, 0.0, 1.0);
  if (fraction <= 0) {
    return;
  }
  const QSizeF s = size();
  context.painter->fillRect(QRectF(0, s.height() - kBarHeight, s.width() * fraction, kBarHeight),
                            QColor::fromRgba(iconColor()));
}

View imageErrorPlaceholder() {
  return
      [](const BuildContext& c) -> BoxPtr { return std::make_unique<ImageErrorPlaceholderBox>(c); };
}

View imageLoadingPlaceholder(double progress) {
  return [progress](const BuildContext& c) -> BoxPtr {
    return std::make_unique<ImageLoadingPlaceholderBox>(c, progress);
  };
}

}  // namespace velmark
