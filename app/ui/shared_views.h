#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"

class QPainter;

namespace lumora {

class AnimatedValue;

// Word-wrapped text in a style taken from the theme in force, as high as its lines.
class TextBlock : public QWidget {
  Q_OBJECT
 public:
  using StyleOf = std::function<TextStyle(const AppTheme&)>;
  TextBlock(const QString& text, StyleOf style, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  // Leading and top unless set.
  void setAlignment(Qt::Alignment alignment);
  TextStyle style() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  StyleOf style_;
  Qt::Alignment alignment_ = Qt::AlignLeading | Qt::AlignTop;
};

// A form message: success or danger colours, a bar at the leading edge, an icon and the text;
// 18 pixels of space below.
class StatusBanner : public QWidget {
  Q_OBJECT
 public:
  StatusBanner(const QString& message, bool positive, QWidget* parent = nullptr);

  const QString& message() const { return message_; }
  bool positive() const { return positive_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString message_;
  bool positive_;
};

// The "New" pill: white text on the accent gradient, or accent text on white when inverted.
class NewBadge : public QWidget {
  Q_OBJECT
 public:
  explicit NewBadge(bool inverted = false, QWidget* parent = nullptr);
  static QSizeF badgeSize();
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool inverted_;
};
void paintNewBadge(QPainter& p, const QRectF& rect, bool inverted);

// A tappable row: back arrow, 6 pixels, the label.
class BackLinkButton : public QAbstractButton {
  Q_OBJECT
 public:
  BackLinkButton(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// A pill with an icon, a label and, when the count is above 0, a small count pill.
class CountPillButton : public QAbstractButton {
  Q_OBJECT
 public:
  CountPillButton(Icon icon, const QString& label, int count, QRgb accent, bool dark,
                  std::function<void()> onTap, QWidget* parent = nullptr);
  bool showsCount() const { return count_ > 0; }
  QString countText() const { return QString::number(count_); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  Icon icon_;
  int count_;
  QRgb accent_;
  bool dark_;
};

// Scales its child about the centre to 0.985 while the pointer is down on it (140 ms; none and
// no scaling with reduced motion). The child keeps its own input handling.
class PressScale : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kPressedScale = 0.985;
  explicit PressScale(QWidget* child, QWidget* parent = nullptr);

  QWidget* child() const { return child_; }
  bool pressed() const { return pressed_; }
  double scale() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setPressed(bool pressed);
  void place();
  QPointer<QWidget> child_;
  bool pressed_ = false;
  AnimatedValue* scale_;
};

}  // namespace lumora
