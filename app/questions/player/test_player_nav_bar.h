#pragma once

// The player's bottom bar: previous, "Check Answer" and next ("Finish Test" on the last
// question). Compact (icons in 56-pixel boxes) when the bar is narrower than 620 pixels or the
// text scale turns a 16-pixel font into more than 24 pixels. Its texts follow the interface
// language.

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/ui/app_fonts.h"

class QLabel;

namespace lumora {

class AnimatedValue;
class PressScale;
class ProgressRing;

struct NavBarInputs {
  bool hasPrevious = false;
  bool canCheck = false;
  bool hasNext = false;
  bool checking = false;
  std::function<void()> onPrevious;
  std::function<void()> onCheck;
  std::function<void()> onNext;
};

class NavBarButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum class Kind { outlined, filled, tonal };
  NavBarButton(Kind kind, QWidget* parent = nullptr);
  void setContent(const QString& label, std::optional<Icon> icon, bool mirroredInRtl);
  std::optional<Icon> icon() const { return icon_; }
  // The check button: its label is a two-line label child and the spinner replaces it.
  void setChecking(bool checking);
  QLabel* label() const { return label_; }
  ProgressRing* spinner() const { return spinner_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  Kind kind_;
  std::optional<Icon> icon_;
  bool mirrored_ = false;
  AnimatedValue* enabled_;
  QLabel* label_ = nullptr;
  ProgressRing* spinner_ = nullptr;
  AnimatedValue* busy_ = nullptr;
};

class TestPlayerNavBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kCompactWidth = 620;

  explicit TestPlayerNavBar(QWidget* parent = nullptr);
  void setInputs(NavBarInputs inputs);
  const NavBarInputs& inputs() const { return inputs_; }
  // The platform's text scale (1 unless the platform says otherwise).
  void setTextScale(double scale);

  static bool isCompact(double width, double textScale);
  static double rowHeight(double textScale);
  bool compact() const { return isCompact(width(), textScale_); }

  NavBarButton* previousButton() const { return previous_; }
  NavBarButton* checkButton() const { return check_; }
  NavBarButton* nextButton() const { return next_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return QSize(200, sizeHint().height()); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  void apply();
  void place();
  NavBarInputs inputs_;
  double textScale_ = 1;
  NavBarButton* previous_;
  NavBarButton* check_;
  NavBarButton* next_;
  PressScale* previousPress_;
  PressScale* checkPress_;
  PressScale* nextPress_;
};

}  // namespace lumora
