#pragma once

// The small views the timed-exam screens share: their colours, the app bar, pills, boxes
// with a message, and the tile of one option.

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <optional>

#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"

class QHBoxLayout;
class QLabel;

namespace lumora {

class BarIconButton;

// Icons of the exam screens beyond the kit's own.
namespace exam_icons {
inline constexpr char16_t timer = 0xe425;
inline constexpr char16_t shield = 0xe9e0;
inline constexpr char16_t hourglass = 0xea5b;
inline constexpr char16_t play = 0xe037;
inline constexpr char16_t lockClock = 0xef57;
inline constexpr char16_t emptyCircle = 0xe836;
inline constexpr char16_t trophy = 0xea23;
}  // namespace exam_icons

inline Icon examIcon(char16_t code) {
  return static_cast<Icon>(code);
}

// The colours that carry meaning on the exam screens, for one brightness.
struct ExamColours {
  QRgb purple;    // the brand purple: timer, selected option, score
  QRgb lavender;  // a selected option's fill
  QRgb blueViolet;
  QRgb green;
  QRgb amber;
  QRgb red;
  QRgb blue;
  QRgb slate;
  QRgb grey;
  QRgb border;  // light grey lines
  QRgb card;
  QRgb text;
  QRgb muted;
  static ExamColours of(bool dark);
  static ExamColours of(const QWidget* widget);
};

QColor examTint(QRgb colour, double opacity);

// The timer's colour for the seconds left: purple above 60, amber from 31 to 60, red below.
QRgb examTimerColour(std::int64_t secondsLeft, const ExamColours& colours);

// A bar of the theme's app-bar colours: an optional back arrow, the title, then actions.
class ExamAppBar : public QWidget {
  Q_OBJECT
 public:
  ExamAppBar(const QString& title, bool backArrow, QWidget* parent = nullptr);
  void setTitle(const QString& title);
  QLabel* titleLabel() const { return title_; }
  BarIconButton* backButton() const { return back_; }
  QHBoxLayout* actions() const { return actions_; }

 signals:
  void backPressed();

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  QLabel* title_;
  BarIconButton* back_ = nullptr;
  QHBoxLayout* actions_;
};

// A rounded pill: an optional icon and a label in one colour on a pale fill of it.
class ExamPill : public QWidget {
  Q_OBJECT
 public:
  ExamPill(std::optional<Icon> icon, const QString& text, QWidget* parent = nullptr);
  void set(std::optional<Icon> icon, const QString& text, QRgb colour, double fillOpacity = 0.12);
  void setTextStyle(double size, int weight);
  const QString& text() const { return text_; }
  QRgb colour() const { return colour_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  TextStyle style() const;
  std::optional<Icon> icon_;
  QString text_;
  QRgb colour_ = 0xFF6D28D9;
  double fillOpacity_ = 0.12;
  double size_ = 13;
  int weight_ = 600;
};

// A box with a border and a fill around wrapped text.
class ExamMessageBox : public QWidget {
  Q_OBJECT
 public:
  explicit ExamMessageBox(QWidget* parent = nullptr);
  void set(const QString& text, QColor fill, QColor border, QRgb textColour);
  const QString& text() const { return text_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  TextStyle style() const;
  QString text_;
  QColor fill_, border_;
  QRgb textColour_ = 0xFF000000;
};

// One option of the running exam: a letter badge and the option text; selected tiles wear
// the brand purple. It never shows whether the option is right.
class ExamOptionTile : public QAbstractButton {
  Q_OBJECT
 public:
  ExamOptionTile(int index, const QString& text, QWidget* parent = nullptr);
  void setSelected(bool selected);
  bool selected() const { return selected_; }
  // Taps are ignored while the exam's input is locked.
  void setLocked(bool locked) { locked_ = locked; }
  bool locked() const { return locked_; }
  QChar letter() const { return letter_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return QSize(360, heightForWidth(360)); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  TextStyle style() const;
  QChar letter_;
  QString text_;
  bool selected_ = false;
  bool locked_ = false;
};

// A thin bar filled to a fraction in one colour over light grey.
class ExamProgressBar : public QWidget {
  Q_OBJECT
 public:
  explicit ExamProgressBar(QWidget* parent = nullptr);
  void set(double fraction, QRgb colour);
  double fraction() const { return fraction_; }
  QRgb colour() const { return colour_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double fraction_ = 0;
  QRgb colour_ = 0xFF6D28D9;
};

// An icon centred in a round badge of its colour at 12 % opacity.
class ExamIconBadge : public QWidget {
  Q_OBJECT
 public:
  ExamIconBadge(Icon icon, QRgb colour, double diameter, QWidget* parent = nullptr);
  Icon icon() const { return icon_; }
  QRgb colour() const { return colour_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Icon icon_;
  QRgb colour_;
  double diameter_;
};

// The page's background in the theme's scaffold colour.
class ExamPage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace lumora
