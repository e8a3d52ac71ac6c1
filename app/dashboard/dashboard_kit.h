#pragma once

// Small painted pieces the dashboard's screens share: a text style from the theme, a round
// icon button, a painted icon, and the frame of its dialogs.

#include <QAbstractButton>
#include <QColor>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/ui/app_fonts.h"
#include "app/ui/app_palette.h"
#include "app/ui/app_theme.h"

namespace lumora {

class ModalOverlay;

namespace dashboard_icons {
inline constexpr Icon kFlame = static_cast<Icon>(0xef55);   // local_fire_department
inline constexpr Icon kTarget = static_cast<Icon>(0xe55c);  // my_location
inline constexpr Icon kStar = static_cast<Icon>(0xe838);
inline constexpr Icon kBolt = static_cast<Icon>(0xea0b);
inline constexpr Icon kCalendar = static_cast<Icon>(0xe935);  // calendar_today
inline constexpr Icon kTimer = static_cast<Icon>(0xe425);
inline constexpr Icon kNotificationsOff = static_cast<Icon>(0xe7f6);
inline constexpr Icon kOpenInNew = static_cast<Icon>(0xe89e);
inline constexpr Icon kCheck = static_cast<Icon>(0xe5ca);
}  // namespace dashboard_icons

// The theme's body style at a size, weight and colour.
TextStyle dashboardText(const QWidget* widget, double size, int weight, QRgb colour);

// A round button with one icon and a tooltip.
class RoundIconButton : public QAbstractButton {
  Q_OBJECT
 public:
  RoundIconButton(Icon icon, const QString& tooltip, double size = 36, QWidget* parent = nullptr);
  void setColours(QRgb icon, QRgb fill);
  void setBusy(bool busy);
  bool busy() const { return busy_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Icon icon_;
  double size_;
  std::optional<QRgb> iconColour_, fill_;
  bool busy_ = false;
  QWidget* spinner_ = nullptr;
};

// One painted icon.
class IconMark : public QWidget {
  Q_OBJECT
 public:
  IconMark(Icon icon, double size, QRgb colour, bool outlined = false, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Icon icon_;
  double size_;
  QRgb colour_;
  bool outlined_;
};

// A block of a fixed height drawn by a function.
class PaintedBlock : public QWidget {
  Q_OBJECT
 public:
  using Paint = std::function<void(QPainter&, const QRectF&, const AppPalette&)>;
  PaintedBlock(int height, Paint paint, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Paint paint_;
};

// The streak's flame badge: on the accent gradient when lit, else tinted.
void paintFlameBadge(QPainter& p, const QRectF& box, bool lit, const AppPalette& pal);

// Dismisses the overlay that holds `widget`, when one does.
void closeEnclosingOverlay(QWidget* widget);

// Opens `content` as a dismissible dialog over `host`: a rounded surface at most `maxWidth`
// wide that scrolls when the host is too short for it.
ModalOverlay* openDashboardDialog(QWidget* host, QWidget* content, int maxWidth);
// A scroll area without a background of its own, for content on a painted surface.
void makeTransparent(QWidget* scrollArea);
// The width a dialog's content gets over `host`.
int dashboardDialogWidth(const QWidget* host, int maxWidth);

}  // namespace lumora
