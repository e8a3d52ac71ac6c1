/*
 * Supplies what the essay screens draw with: status colours in a light and a dark variant, a
 * framed message box and a modal picture viewer. The box builds its icon and labels once but
 * paints its frame anew on each repaint. The viewer puts a zoomable view and a close disc into one
 * content widget, sizes it from the anchor's window and hands it to a modal overlay, which the
 * disc dismisses.
 */
#include "app/ai/essays/essay_views_kit.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/app_palette.h"
#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"
#include "app/ui/overlays.h"
#include "app/ui/styled_views.h"
#include "app/ui/zoomable_image_view.h"

namespace lumora::essays {

QRgb essayAmber(bool dark) {
  return dark ? 0xFFFBBF24 : 0xFFB45309;
}
QRgb essayGreen(bool dark) {
  return dark ? 0xFF34D399 : 0xFF057A55;
}
QRgb essayRed(bool dark) {
  return dark ? 0xFFF87171 : 0xFFC81E3A;
}
QRgb essayBlue(bool dark) {
  return dark ? 0xFF60A5FA : 0xFF1D4ED8;
}

EssayMessageBox::EssayMessageBox(const QString& title, const QString& text, QWidget* parent)
    : QWidget(parent), title_(title), text_(text) {
  setObjectName(QStringLiteral("essay-message-box"));
  setAccessibleName(title + QStringLiteral(". ") + text);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 28, 24, 28);
  column->setSpacing(10);
  // The icon and label colours are looked up once here, while paintEvent reads the palette again
  // for each repaint of the frame.
  const AppPalette pal = appPaletteOf(this);
  column->addWidget(new IconGlyph(kNoteIcon, 44, kit::rgba(pal.textSecondary), false, this), 0,
                    Qt::AlignHCenter);
  auto* head = styledLabel(title, bodyTextStyle(this, 17, 800, pal.textPrimary), this, true);
  head->setAlignment(Qt::AlignCenter);
  auto* body = styledLabel(text, bodyTextStyle(this, 13.5, 500, pal.textSecondary), this, true);
  body->setAlignment(Qt::AlignCenter);
  column->addWidget(head);
  column->addWidget(body);
}

void EssayMessageBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  // A stroke centred on its outline reaches half its width outwards, so the inset of 0.5 keeps the
  // 1-pixel border inside the widget.
  kit::fillRounded(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, kit::rgba(pal.surface),
                   kit::rgba(pal.border), 1);
}

namespace {

// The dialog's body: the zoomable picture and the close button in its top corner.
class ZoomContent : public QWidget {
 public:
  ZoomContent(const QString& url, const QImage& image) {
    setObjectName(QStringLiteral("essay-image-zoom"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("background: black;"));
    view_ = new ZoomableImageView(3.0, this);
    // A decoded image wins; the address is used only when the image is null.
    if (!image.isNull()) {
      view_->setImage(image);
    } else {
      view_->setUrl(url);
    }
    close_ = new CloseDisc(this);
  }
  ZoomableImageView* view() const { return view_; }
  QAbstractButton* closeButton() const { return close_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // No layout manages the two children, so each resize places them here: at a width of 900 the
    // 40-pixel disc starts at x = 852. Raising it keeps it above the picture and clickable.
    view_->setGeometry(rect());
    close_->move(width() - close_->width() - 8, 8);
    close_->raise();
  }

 private:
  // White cross on black at 54 % opacity, round.
  class CloseDisc : public QAbstractButton {
   public:
    explicit CloseDisc(QWidget* parent) : QAbstractButton(parent) {
      setObjectName(QStringLiteral("essay-zoom-close"));
      setToolTip(QStringLiteral("Close"));
      setAccessibleName(QStringLiteral("Close"));
      setCursor(Qt::PointingHandCursor);
      setFixedSize(40, 40);
    }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, int(0.54 * 255)));
      p.drawEllipse(QRectF(rect()));
      kit::drawIcon(p, QRectF(rect()), Icon::close, 22, QColor(Qt::white));
    }
  };
  ZoomableImageView* view_;
  CloseDisc* close_;
};

}  // namespace

ModalOverlay* openZoomableImageDialog(QWidget* anchor, const QString& url, const QImage& image) {
  QWidget* host = anchor->window();
  auto* content = new ZoomContent(url, image);
  const QSize area = host->size();
  // A window of 1000 by 800 gives 900 by 600. The lower bound of 1 keeps the size positive for a
  // window that has no area yet.
  content->setFixedSize(std::max(1, int(area.width() * 0.9)),
                        std::max(1, int(area.height() * 0.75)));
  auto* overlay = new ModalOverlay(host, content, ModalOverlay::Placement::centre);
  QObject::connect(content->closeButton(), &QAbstractButton::clicked, overlay,
                   [overlay] { overlay->dismiss(); });
  return overlay;
}

}  // namespace lumora::essays
