/*
 * Draws a passage's figures as a column of cards and shows one of them at full size in an overlay.
 * A left click on a card emits its index; the strip passes that index with its list of addresses
 * to openPassageFigureGallery, which wraps a gallery in a ModalOverlay on the anchor's window. In
 * the gallery each change of figure goes through setIndex, which clamps the index, updates image,
 * counter and arrows, and then calls place() to lay them out by hand, as no layout manages them.
 */
#include "app/questions/passages/passage_figures.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"
#include "app/ui/network_image.h"
#include "app/ui/overlays.h"
#include "app/ui/styled_views.h"
#include "app/ui/zoomable_image_view.h"

namespace lumora {

namespace {
constexpr double kCardHeaderHeight = 36;
}

// The index counts from 0 and the label from 1: index 1 of 3 reads "FIGURE 2 OF 3".
QString passageFigureLabel(int index, int count) {
  if (count < 2) {
    return QStringLiteral("PASSAGE FIGURE");
  }
  return QStringLiteral("FIGURE %1 OF %2").arg(index + 1).arg(count);
}

PassageFigureCard::PassageFigureCard(const QString& url, int index, int count, QWidget* parent)
    : QWidget(parent), index_(index), label_(passageFigureLabel(index, count)) {
  setObjectName(QStringLiteral("passage-figure-card"));
  setCursor(Qt::PointingHandCursor);
  const AppPalette pal = appPaletteOf(parent ? parent : this);
  auto* column = new QVBoxLayout(this);
  // The top margin leaves room for the header that paintEvent draws, 36 pixels plus its 1 pixel
  // rule; the other sides leave 1 pixel for the border. Both places use kCardHeaderHeight, so they
  // move together.
  column->setContentsMargins(1, int(kCardHeaderHeight) + 1, 1, 1);
  NetworkImageView::Options options;
  options.minHeight = 120;
  options.maxHeight = 340;
  options.placeholderHeight = 180;
  options.padding = 10;
  options.imagePadding = 10;
  options.errorText = QStringLiteral("Unable to load figure");
  options.errorColour = pal.textSecondary;
  image_ = new NetworkImageView(options, this);
  // Lets clicks on the image reach the card, whose mouseReleaseEvent handles them; otherwise the
  // image would be their target.
  image_->setAttribute(Qt::WA_TransparentForMouseEvents);
  image_->setUrl(url);
  column->addWidget(image_);
}

void PassageFigureCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& t = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(t);
  // Half a pixel inwards puts the 1 pixel border stroke on whole pixels and inside the widget.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath clip;
  clip.addRoundedRect(r, 8, 8);
  p.fillPath(clip, kit::rgba(pal.surface));
  // The clip rounds the upper corners of the header band. It is undone before the border is drawn,
  // since it would cut off the outer half of that stroke.
  p.save();
  p.setClipPath(clip);
  p.fillRect(QRectF(0, 0, width(), kCardHeaderHeight), kit::rgba(pal.surfaceMuted));
  p.fillRect(QRectF(0, kCardHeaderHeight, width(), 1), kit::rgba(pal.border));
  p.restore();
  p.setPen(QPen(kit::rgba(pal.border), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(r, 8, 8);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const TextStyle labelStyle = monoNumberStyle(pal.textSecondary, 10.5, 600);
  kit::drawText(p, kit::mirrored(QRectF(12, 0, width() / 2.0, kCardHeaderHeight), width(), rtl),
                labelStyle, label_, Qt::AlignLeading | Qt::AlignVCenter);
  const TextStyle zoomStyle = t.textTheme.labelSmall.withColor(accentText(pal)).withSize(11.5);
  const QString zoom = QStringLiteral("Tap to zoom");
  const double zw = kit::textWidth(zoomStyle, zoom) + 2;
  // Laid out from the right edge: at width 400 with zw 60 the text starts at 328 and the icon
  // spans 308 to 324, leaving 4 pixels between them. kit::mirrored takes the rtl flag for these
  // rectangles, so the positions are worked out once, for left to right.
  const double zx = width() - 12 - zw;
  kit::drawText(p, kit::mirrored(QRectF(zx, 0, zw, kCardHeaderHeight), width(), rtl), zoomStyle,
                zoom, Qt::AlignLeading | Qt::AlignVCenter);
  kit::drawIcon(p, kit::mirrored(QRectF(zx - 20, 0, 16, kCardHeaderHeight), width(), rtl),
                Icon::zoomIn, 16, kit::rgba(pal.accent));
}

void PassageFigureCard::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the card cancels the tap, because Qt still sends the release to the widget
  // that was pressed.
  if (event->button() == Qt::LeftButton && rect().contains(event->pos())) {
    emit tapped(index_);
  }
}

PassageFigureStrip::PassageFigureStrip(std::vector<QString> figureUrls, QWidget* parent)
    : QWidget(parent), urls_(std::move(figureUrls)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  // Each card gets its position in urls_ as its index, so the number it emits picks the same
  // figure in the gallery.
  for (std::size_t i = 0; i < urls_.size(); ++i) {
    auto* card = new PassageFigureCard(urls_[i], int(i), int(urls_.size()), this);
    connect(card, &PassageFigureCard::tapped, this, [this](int index) { openGallery(index); });
    cards_.push_back(card);
    column->addWidget(card);
  }
}

ModalOverlay* PassageFigureStrip::openGallery(int index) {
  return openPassageFigureGallery(this, urls_, index);
}

// Reads the size from urls_, as figureUrls has been moved from by then; this relies on urls_ being
// declared before index_. The cast to int comes before the subtraction, so an empty list gives -1,
// raised to 0, and the clamp keeps a valid range. With 3 figures an initial index of 5 becomes 2.
PassageFigureGallery::PassageFigureGallery(std::vector<QString> figureUrls, int initialIndex,
                                           QWidget* parent)
    : QWidget(parent),
      urls_(std::move(figureUrls)),
      index_(std::clamp(initialIndex, 0, std::max(0, int(urls_.size()) - 1))) {
  setObjectName(QStringLiteral("passage-figure-gallery"));
  view_ = new ZoomableImageView(3.5, this);
  counter_ = styledLabel(QString(), monoNumberStyle(0xFFFFFFFF, 12, 600), this);
  counter_->setObjectName(QStringLiteral("gallery-counter"));
  counter_->setStyleSheet(QStringLiteral(
      "QLabel { background: rgba(0,0,0,184); border: 1px solid rgba(255,255,255,40); "
      "border-radius: 12px; padding: 4px 10px; color: white; }"));
  previous_ = new BarIconButton(Icon::chevronLeft, QStringLiteral("Previous figure"), this);
  next_ = new BarIconButton(Icon::chevronRight, QStringLiteral("Next figure"), this);
  close_ = new BarIconButton(Icon::close, QStringLiteral("Close"), this);
  previous_->setGlyph(Icon::chevronLeft, QColor(Qt::white));
  next_->setGlyph(Icon::chevronRight, QColor(Qt::white));
  close_->setGlyph(Icon::close, QColor(Qt::white));
  previous_->setIconSize(28);
  next_->setIconSize(28);
  close_->setIconSize(26);
  for (BarIconButton* b : {previous_, next_, close_}) {
    b->setFixedSize(44, 44);
  }
  connect(previous_, &QAbstractButton::clicked, this, [this] { setIndex(index_ - 1); });
  connect(next_, &QAbstractButton::clicked, this, [this] { setIndex(index_ + 1); });
  connect(close_, &QAbstractButton::clicked, this, [this] { emit closeRequested(); });
  // Runs last because it uses the view, the counter and the buttons made above.
  setIndex(index_);
}

// Accepts an index out of range and clamps it, so the arrows can pass index_ - 1 or index_ + 1
// unchecked. An empty list changes nothing. A single figure hides the counter and both arrows;
// with several, the arrow at either end of the list is disabled but keeps its place.
void PassageFigureGallery::setIndex(int index) {
  const int count = int(urls_.size());
  if (count == 0) {
    return;
  }
  index_ = std::clamp(index, 0, count - 1);
  view_->setUrl(urls_[std::size_t(index_)]);
  const bool many = count > 1;
  counter_->setVisible(many);
  counter_->setText(QStringLiteral("Figure %1 / %2").arg(index_ + 1).arg(count));
  // The label is in no layout, so it must be resized to its new text before place() centres it by
  // its height.
  counter_->adjustSize();
  previous_->setVisible(many);
  next_->setVisible(many);
  previous_->setEnabled(index_ > 0);
  next_->setEnabled(index_ < count - 1);
  place();
}

void PassageFigureGallery::place() {
  view_->setGeometry(rect());
  const int top = 12;
  int x = width() - 12 - close_->width();
  close_->move(x, top);
  // Tests isHidden() and not isVisible(), which is also false for every child while the gallery
  // itself has not been shown. At width 800 the close button lands at 744, next at 700 and
  // previous at 656; without arrows only the close button is placed.
  if (!next_->isHidden()) {
    x -= next_->width();
    next_->move(x, top);
    x -= previous_->width();
    previous_->move(x, top);
  }
  counter_->move(12, top + (close_->height() - counter_->height()) / 2);
  // The view fills the whole gallery, so the controls must lie above it to be seen and clicked.
  for (QWidget* w : {static_cast<QWidget*>(counter_), static_cast<QWidget*>(previous_),
                     static_cast<QWidget*>(next_), static_cast<QWidget*>(close_)}) {
    w->raise();
  }
}

void PassageFigureGallery::resizeEvent(QResizeEvent*) {
  place();
}

void PassageFigureGallery::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
}

// The anchor must not be null, since its window carries the overlay. The gallery starts without a
// parent and is handed to the overlay.
ModalOverlay* openPassageFigureGallery(QWidget* anchor, std::vector<QString> figureUrls,
                                       int index) {
  auto* gallery = new PassageFigureGallery(std::move(figureUrls), index);
  auto* overlay = new ModalOverlay(anchor->window(), gallery, ModalOverlay::Placement::fill);
  QPointer<ModalOverlay> guard(overlay);
  // The overlay is also the connection's context object, so the connection ends with it; the guard
  // turns null if the overlay is destroyed.
  QObject::connect(gallery, &PassageFigureGallery::closeRequested, overlay, [guard] {
    if (guard) {
      guard->dismiss();
    }
  });
  return overlay;
}

}  // namespace lumora
