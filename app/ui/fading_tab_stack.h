#pragma once

#include <QVector>
#include <QWidget>

namespace lumora {

class AnimatedValue;

// Holds one view per tab branch. Every child stays alive and keeps its state; only the
// selected one is shown; the others are offstage, their animations held paused until their
// tab is selected again. A change of the selected index fades the stack in over 220 ms
// (fixed at full opacity with reduced motion); the same index again does nothing. The fade
// is a veil of the page background over the selected child that thins out, so the child is
// always drawn straight onto the stack's own background, never through a graphics effect.
class FadingTabStack : public QWidget {
  Q_OBJECT
 public:
  FadingTabStack(int selectedIndex, QVector<QWidget*> children, QWidget* parent = nullptr);

  void setSelectedIndex(int index);
  int selectedIndex() const { return selected_; }
  QWidget* childAt(int index) const { return children_.value(index); }
  int count() const { return children_.size(); }
  double opacity() const;
  bool fading() const;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void applyOpacity();
  QVector<QWidget*> children_;
  int selected_;
  AnimatedValue* fade_;
  QWidget* veil_;
};

}  // namespace lumora
