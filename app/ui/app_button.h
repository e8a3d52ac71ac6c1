#pragma once

#include <QAbstractButton>

#include <optional>

#include "app/ui/app_fonts.h"

namespace lumora {

// The kit's button: filled (accent), outlined or text, drawn from the theme.
class AppButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Kind { filled, outlined, text };

  AppButton(Kind kind, const QString& label, QWidget* parent = nullptr);

  Kind kind() const { return kind_; }
  void setLeadingIcon(std::optional<Icon> icon);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool event(QEvent*) override;
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  Kind kind_;
  std::optional<Icon> icon_;
  bool hovered_ = false;
};

}  // namespace lumora
