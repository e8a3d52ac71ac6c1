#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace lumora {

struct TextStyle;

// An option's text on at most two lines at `width`, the second ending in an ellipsis when the
// text goes on.
QStringList dropDownOptionLines(const TextStyle& style, const QString& text, double width);

// A drop-down: a field-shaped button with a label and the chosen item; a click opens the list.
class AppDropDown : public QWidget {
  Q_OBJECT
 public:
  AppDropDown(const QString& label, QStringList items, QWidget* parent = nullptr);

  int currentIndex() const { return current_; }
  QString currentText() const { return current_ >= 0 ? items_.value(current_) : QString(); }
  void setCurrentIndex(int index);
  void setItems(QStringList items);
  const QStringList& items() const { return items_; }
  // A message under the box (the box turns to the error colours); empty clears it.
  void setErrorText(const QString& text);
  const QString& errorText() const { return error_; }
  QSize sizeHint() const override;
  // Opens the list under the field (also by click, space or enter); not while disabled or
  // without items.
  void openList();
  // The open option list, or null.
  QWidget* openedList() const;

 signals:
  void currentIndexChanged(int index);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  QString label_;
  double boxHeight() const;
  QStringList items_;
  int current_ = -1;
  QString error_;
  QPointer<QWidget> list_;
};

}  // namespace lumora
