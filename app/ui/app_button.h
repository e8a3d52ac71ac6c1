#pragma once

#include <QAbstractButton>
#include <QPixmap>

#include <optional>

#include "app/ui/app_fonts.h"

namespace lumora {

class ProgressRing;

// The kit's button: filled (accent), outlined or text, drawn from the theme.
class AppButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Kind { filled, outlined, text };

  AppButton(Kind kind, const QString& label, QWidget* parent = nullptr);

  Kind kind() const { return kind_; }
  void setLeadingIcon(std::optional<Icon> icon);
  // A picture before the label (the Google mark), in logical pixels of `size`.
  void setLeadingPixmap(const QPixmap& pixmap, double size);
  // While a busy label is set: disabled, a small turning ring and the label instead of the
  // text. None ends it.
  void setBusy(std::optional<QString> label);
  bool busy() const { return busyLabel_.has_value(); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool event(QEvent*) override;
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  double leadingWidth() const;
  Kind kind_;
  std::optional<Icon> icon_;
  QPixmap pixmap_;
  double pixmapSize_ = 0;
  std::optional<QString> busyLabel_;
  ProgressRing* ring_ = nullptr;
  bool hovered_ = false;
};

}  // namespace lumora
