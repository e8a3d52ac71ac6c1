#pragma once

// Small views the study screens are built from (the players, the lists, the essays and the
// companion): a rounded box, a text label of one text style, an icon glyph and a flat button
// with an optional icon, each drawn from the values it is given (the screens pick the theme's
// colours).

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"

class QLabel;

namespace lumora {

inline constexpr QRgb kKitOrange = 0xFFB85D00;
inline constexpr QRgb kKitGreen = 0xFF057A55;
inline constexpr QRgb kKitRed = 0xFFC81E3A;
inline constexpr QRgb kKitAmber = 0xFFF59E0B;

// The kit's neutral colours of one brightness.
struct NeutralColours {
  QRgb card;        // #131C31 dark, white light
  QRgb cardBorder;  // #23304A dark, #E2E6F0 light
  QRgb text;        // #F8FAFC dark, #0B1221 light
  QRgb muted;       // #94A3B8 dark, #525E75 light
  static NeutralColours of(bool dark);
};

QColor withAlpha(QRgb colour, double opacity);
// Channel by channel from a (t = 0) to b (t = 1).
QColor mixColours(const QColor& a, const QColor& b, double t);

class AppLocalizations;
// The catalogue in force at the widget, English without a scope.
const AppLocalizations& textsOrEnglishOf(const QWidget* widget);

// A box with a fill, a border drawn inside it and rounded corners; its children are laid out
// by its layout.
class BoxFrame : public QWidget {
  Q_OBJECT
 public:
  explicit BoxFrame(QWidget* parent = nullptr);
  void setLook(QColor fill, QColor border, double borderWidth, double radius);
  QColor fill() const { return fill_; }
  QColor border() const { return border_; }
  double borderWidth() const { return borderWidth_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor fill_, border_;
  double borderWidth_ = 0, radius_ = 0;
};

// A bar in the palette's surface or page colour with a 1-pixel border line along one edge.
class RuledBar : public QWidget {
  Q_OBJECT
 public:
  enum class Fill { surface, background };
  enum class Edge { top, bottom };
  RuledBar(Fill fill, Edge edge, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Fill fill_;
  Edge edge_;
};

// The theme's body style at a size, weight and colour.
TextStyle bodyTextStyle(const QWidget* widget, double size, int weight, QRgb colour);

// A label of one text style; wrapping labels report their height for a width.
QLabel* styledLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr,
                    bool wrap = false);
void applyTextStyle(QLabel* label, const TextStyle& style);

class IconGlyph : public QWidget {
  Q_OBJECT
 public:
  IconGlyph(Icon icon, double size, QColor colour, bool outlined = false,
            QWidget* parent = nullptr);
  void set(Icon icon, QColor colour);
  Icon icon() const { return icon_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Icon icon_;
  double size_;
  QColor colour_;
  bool outlined_;
};

// A flat button: optional icon, then the label, in one colour; a light tint on hover.
class FlatButton : public QAbstractButton {
  Q_OBJECT
 public:
  FlatButton(const QString& label, std::optional<Icon> icon, QWidget* parent = nullptr);
  void setLook(const TextStyle& style, QColor colour, double iconSize);
  void setIcon(std::optional<Icon> icon);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  std::optional<Icon> icon_;
  TextStyle style_;
  QColor colour_;
  double iconSize_ = 18;
  bool hovered_ = false;
};

// A raised button in one colour with its text colour; while busy its label gives way to a
// small turning arc in the text colour (still under reduced motion).
class SolidButton : public QAbstractButton {
  Q_OBJECT
 public:
  SolidButton(const QString& label, QWidget* parent = nullptr);
  void setLook(QColor fill, QColor text, const TextStyle& style, double radius, double height);
  void setBusy(bool busy);
  bool busy() const { return busy_; }
  void setFullWidth(bool full) {
    fullWidth_ = full;
    updateGeometry();
  }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor fill_, text_;
  TextStyle style_;
  double radius_ = 8, height_ = 40;
  bool busy_ = false;
  bool fullWidth_ = false;
  QVariantAnimation* spin_;
};

// An icon button of the app bar with a tooltip.
class BarIconButton : public QAbstractButton {
  Q_OBJECT
 public:
  BarIconButton(Icon icon, const QString& tooltip, QWidget* parent = nullptr);
  void setGlyph(Icon icon, std::optional<QColor> colour, bool outlined = false);
  // Turns its icon in right-to-left layouts (arrows that point the way).
  void setMirroredInRtl(bool mirrored) { mirrored_ = mirrored; }
  void setIconSize(double size) {
    size_ = size;
    update();
  }
  QSize sizeHint() const override { return QSize(40, 40); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  Icon icon_;
  std::optional<QColor> colour_;
  bool outlined_ = false;
  bool mirrored_ = false;
  bool hovered_ = false;
  double size_ = 24;
};

}  // namespace lumora
