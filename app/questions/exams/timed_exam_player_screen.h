#pragma once

// The page of "/exams/<id>": the syncing view while the attempt starts, the error view when
// it could not start, the running exam (timer, Submit, one question at a time) and the end
// card. It owns the attempt's controller; the running exam refuses every back action.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "app/questions/exams/timed_exam_controller.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace lumora {

class AppButton;
class ExamAppBar;
class ExamIconBadge;
class ExamMessageBox;
class ExamOptionTile;
class ExamPill;
class ExamProgressBar;
class FlatButton;
class NetworkImageView;

inline const QString kExamSyncing = QStringLiteral("Syncing server clock & loading timed exam…");

class TimedExamPlayerScreen : public QWidget {
  Q_OBJECT
 public:
  enum class View { syncing, error, running, finished };

  TimedExamPlayerScreen(std::int64_t examId, TimedExamController::Services services,
                        QWidget* parent = nullptr);
  ~TimedExamPlayerScreen() override;

  TimedExamController& controller() const { return *controller_; }
  View view() const { return view_; }

  // The views' parts, for tests.
  ExamPill* timerChip() const { return timer_; }
  AppButton* submitButton() const { return submit_; }
  ExamProgressBar* progressBar() const { return progress_; }
  const std::vector<ExamOptionTile*>& optionTiles() const { return tiles_; }
  FlatButton* previousButton() const { return previous_; }
  FlatButton* nextButton() const { return next_; }
  ExamMessageBox* focusWarningBox() const { return warning_; }
  ExamMessageBox* submitErrorBox() const { return submitError_; }
  QLabel* questionLine() const { return questionLine_; }
  QLabel* endTitle() const { return endTitle_; }
  QLabel* endText() const { return endText_; }
  ExamPill* timeTakenChip() const { return timeTaken_; }
  ExamIconBadge* endBadge() const { return endBadge_; }
  AppButton* leaveButton() const { return leave_; }
  QLabel* messageLabel() const { return message_; }

 protected:
  void changeEvent(QEvent*) override;

 private:
  void render();
  void buildView(View view);
  void clearBody();
  void renderRunning();
  void renderQuestion();
  void goToExams();

  std::unique_ptr<TimedExamController> controller_;
  View view_ = View::syncing;
  bool built_ = false;
  QVBoxLayout* layout_;
  QWidget* body_ = nullptr;
  ExamAppBar* bar_ = nullptr;
  ExamPill* timer_ = nullptr;
  AppButton* submit_ = nullptr;
  ExamProgressBar* progress_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  ExamMessageBox* warning_ = nullptr;
  ExamMessageBox* submitError_ = nullptr;
  QLabel* questionLine_ = nullptr;
  QLabel* questionText_ = nullptr;
  NetworkImageView* image_ = nullptr;
  QWidget* tileBox_ = nullptr;
  std::vector<ExamOptionTile*> tiles_;
  FlatButton* previous_ = nullptr;
  FlatButton* next_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* endTitle_ = nullptr;
  QLabel* endText_ = nullptr;
  ExamPill* timeTaken_ = nullptr;
  ExamIconBadge* endBadge_ = nullptr;
  AppButton* leave_ = nullptr;
  // What the question area shows, so a tick redraws only the timer.
  struct Shown {
    int index = -1;
    std::int64_t selected = -1;
    bool locked = false;
    bool operator==(const Shown&) const = default;
  } shown_;
};

}  // namespace lumora
