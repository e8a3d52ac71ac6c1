#pragma once

#include <QLineEdit>
#include <QWidget>

namespace lumora {

class AnimatedValue;

// A labelled text field: the label rests inside the field and floats to its top edge while the
// field has focus or text; helper text below, replaced by the error text when one is set.
class AppTextField : public QWidget {
  Q_OBJECT
 public:
  explicit AppTextField(const QString& label, QWidget* parent = nullptr);

  QLineEdit* lineEdit() const { return edit_; }
  QString text() const { return edit_->text(); }
  void setText(const QString& text) { edit_->setText(text); }
  void setHelperText(const QString& text);
  void setErrorText(const QString& text);
  const QString& errorText() const { return error_; }
  void setObscured(bool obscured);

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
  void syncFloat();
  void layoutEdit();

  QString label_;
  QString helper_;
  QString error_;
  QLineEdit* edit_;
  AnimatedValue* float_;
};

}  // namespace lumora
