#pragma once

// What the essay screens share: their status colours, the icons beyond the kit's set, the
// rounded message box and the full-screen image dialog.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include "app/ui/app_fonts.h"

namespace lumora {
class ModalOverlay;
}

namespace lumora::essays {

inline constexpr Icon kAddPhotoIcon = static_cast<Icon>(0xe439);
inline constexpr Icon kDeleteIcon = static_cast<Icon>(0xe872);
inline constexpr Icon kStarIcon = static_cast<Icon>(0xe838);
inline constexpr Icon kFolderIcon = static_cast<Icon>(0xe2c7);
inline constexpr Icon kFolderOpenIcon = static_cast<Icon>(0xe2c8);
inline constexpr Icon kReviewIcon = static_cast<Icon>(0xe560);
inline constexpr Icon kAiIcon = static_cast<Icon>(0xea4a);  // psychology
inline constexpr Icon kNoteIcon = static_cast<Icon>(0xe745);

// Amber and green readable on the theme's surface.
QRgb essayAmber(bool dark);
QRgb essayGreen(bool dark);
QRgb essayRed(bool dark);
QRgb essayBlue(bool dark);

// A rounded box with a large note icon, the title in bold and the text, centred.
class EssayMessageBox : public QWidget {
  Q_OBJECT
 public:
  EssayMessageBox(const QString& title, const QString& text, QWidget* parent = nullptr);
  const QString& title() const { return title_; }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString title_, text_;
};

// The picture full screen on black: 90 % of the window's width by 75 % of its height, panned
// and zoomed from fitted up to three times its covering scale, with a round close button.
// Exactly one of the two sources is used.
ModalOverlay* openZoomableImageDialog(QWidget* anchor, const QString& url,
                                      const QImage& image = {});

}  // namespace lumora::essays
