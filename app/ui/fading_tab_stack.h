#pragma once

#include <QPointer>
#include <QVector>
#include <QWidget>

class QGraphicsOpacityEffect;

namespace lumora {

class AnimatedValue;

// Holds one view per tab branch. Every child stays alive and keeps its state; only the
// selected one is shown; the others are offstage, their animations held paused until their
// tab is selected again. A change of the selected index fades the stack in over 220 ms
// (fixed at full opacity with reduced motion); the same index again does nothing.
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

 private:
  void applyOpacity(double t);
  QVector<QWidget*> children_;
  int selected_;
  AnimatedValue* fade_;
  QPointer<QGraphicsOpacityEffect> effect_;
};

}  // namespace lumora
