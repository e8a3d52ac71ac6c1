#pragma once

#include <QStringList>
#include <QWidget>

namespace lumora {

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
  QSize sizeHint() const override;
  // Opens the list under the field (also by click, space or enter).
  void openList();

 signals:
  void currentIndexChanged(int index);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  QString label_;
  QStringList items_;
  int current_ = -1;
};

}  // namespace lumora
