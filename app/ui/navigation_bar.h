#pragma once

#include <QAbstractButton>
#include <QVector>
#include <QWidget>

#include "app/ui/app_fonts.h"

namespace lumora {

class AnimatedValue;

struct NavigationDestination {
  Icon icon;
  QString label;
};

// The bottom navigation bar: 64 pixels high, a 1-pixel top border, one destination per entry;
// the selected one shows its filled icon in the accent colour on an indicator pill.
class NavigationBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 64;

  explicit NavigationBar(QWidget* parent = nullptr);

  void setDestinations(QVector<NavigationDestination> destinations);
  const QVector<NavigationDestination>& destinations() const { return destinations_; }
  void setSelectedIndex(int index);
  int selectedIndex() const { return selected_; }
  // The rectangle of a destination, for tests and hit testing.
  QRect destinationRect(int position) const;
  QSize sizeHint() const override { return QSize(360, kHeight); }

 signals:
  void destinationSelected(int position);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  QVector<NavigationDestination> destinations_;
  int selected_ = 0;
};

// One sidebar entry: at least 48 pixels high, icon 20, label 14; the selected entry carries the
// accent gradient with white icon and label. The label area (144 pixels) slides and fades in
// with the sidebar's expansion.
class SidebarItem : public QAbstractButton {
  Q_OBJECT
 public:
  SidebarItem(Icon icon, const QString& label, bool newBadge, QWidget* parent = nullptr);

  void setSelected(bool selected);
  bool selected() const { return selected_; }
  // 0 collapsed, 1 expanded.
  void setExpansion(double t);
  double expansion() const { return expansion_; }
  // A directional icon (one that points), drawn mirrored right to left.
  void setMirroredRightToLeft(bool mirrored) { mirrored_ = mirrored; }
  bool mirroredRightToLeft() const { return mirrored_; }
  // The selection's animated share, 0..1.
  double selectionAmount() const;
  QSize sizeHint() const override { return QSize(56, 48); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  Icon icon_;
  bool badge_;
  bool selected_ = false;
  bool hovered_ = false;
  double expansion_ = 1;
  bool mirrored_ = false;
  AnimatedValue* selection_;
};

}  // namespace lumora
