#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "app/ui/app_fonts.h"

class QLineEdit;

namespace lumora {

class AnimatedValue;

// A labelled text field: the label rests inside the field and floats to its top edge while the
// field has focus or text; helper text below, replaced by the error text when one is set.
// Without a label the box starts at the top. An icon may lead and a widget may end the box.
class AppTextField : public QWidget {
  Q_OBJECT
 public:
  explicit AppTextField(const QString& label, QWidget* parent = nullptr);

  QLineEdit* lineEdit() const { return edit_; }
  QString text() const;
  void setText(const QString& text);
  void setHelperText(const QString& text);
  void setErrorText(const QString& text);
  const QString& errorText() const { return error_; }
  void setObscured(bool obscured);
  void setLeadingIcon(std::optional<Icon> icon);
  // A widget at the end of the box (an eye button, a mark); the field owns it.
  void setTrailing(QWidget* widget);
  QWidget* trailing() const { return trailing_; }

  // 0 resting inside the field, 1 floated.
  double labelFloat() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 signals:
  void textChanged(const QString& text);
  void submitted();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent*) override;
  void changeEvent(QEvent* event) override;

 private:
  double boxHeight() const;
  double boxTop() const;
  void syncFloat();
  void layoutEdit();

  QString label_;
  QString helper_;
  QString error_;
  QLineEdit* edit_;
  AnimatedValue* float_;
  std::optional<Icon> leadingIcon_;
  QPointer<QWidget> trailing_;
};

}  // namespace lumora
