#pragma once

// The greeting card at the top of the home: the student's first name, the curriculum, and two
// chips that open the daily goal sheet and the streak dialog. English only.

#include <QAbstractButton>
#include <QDate>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/core/listener_list.h"
#include "app/dashboard/daily_progress_controller.h"

namespace lumora {

class AnimatedValue;
class SettingsController;
class TextBlock;

// The trimmed program and year names joined by " · ", either alone, else
// "Secondary Curriculum".
QString curriculumLabel(const DailyProgressState& state);
// The first word of the display name, else a name made from the e-mail address.
QString greetingName(const std::optional<QString>& displayName, const QString& email);

// The goal sheet's save: the daily progress takes the goal at once (and tells the backend),
// then the settings clamp and keep it.
void saveHomeDailyGoal(DailyProgressController* progress, SettingsController* settings, int goal);

// A chip of the header: its scale goes to 0.96 while pressed (150 ms).
class HeaderChip : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr double kPressedScale = 0.96;
  explicit HeaderChip(QWidget* parent = nullptr);
  double scale() const;
  QSize sizeHint() const override { return QSize(150, 58); }

 protected:
  void paintEvent(QPaintEvent*) override;
  virtual void paintChip(QPainter& p, const QRectF& box) = 0;

 private:
  AnimatedValue* scale_;
};

class GoalChip : public HeaderChip {
  Q_OBJECT
 public:
  explicit GoalChip(QWidget* parent = nullptr);
  void setProgress(int solved, int goal);
  bool goalMet() const { return solved_ >= goal_; }
  double ringTarget() const;
  double ringValue() const;
  QString caption() const;

 protected:
  void paintChip(QPainter& p, const QRectF& box) override;

 private:
  int solved_ = 0;
  int goal_ = 10;
  AnimatedValue* ring_;
};

class StreakChip : public HeaderChip {
  Q_OBJECT
 public:
  explicit StreakChip(QWidget* parent = nullptr);
  void setStreak(int streak, bool active);
  QString countText() const;
  QString caption() const;
  bool active() const { return active_; }

 protected:
  void paintChip(QPainter& p, const QRectF& box) override;

 private:
  int streak_ = 0;
  bool active_ = false;
};

struct HomeHeaderInputs {
  std::shared_ptr<DailyProgressController> progress;
  std::shared_ptr<SettingsController> settings;  // may be null
  QString email;                                 // the signed-in user's
  // Today's local date (the clock's).
  std::function<QDate()> today;
};

class HomeHeader : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCompactBelow = 680;
  explicit HomeHeader(HomeHeaderInputs inputs, QWidget* parent = nullptr);
  ~HomeHeader() override;

  QString greeting() const;
  QString curriculumLine() const;
  GoalChip* goalChip() const { return goal_; }
  StreakChip* streakChip() const { return streak_; }
  bool compact() const { return compact_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return QSize(900, heightForWidth(900)); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent*) override;

 private:
  void sync();
  void place();
  double windowWidth() const;

  HomeHeaderInputs inputs_;
  ListenerId listener_ = 0;
  TextBlock* hello_;
  TextBlock* line_;
  GoalChip* goal_;
  StreakChip* streak_;
  bool compact_ = false;
  QWidget* watchedWindow_ = nullptr;
};

}  // namespace lumora
