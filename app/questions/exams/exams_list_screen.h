#pragma once

// The page of "/exams": the student's exams with live statuses and countdowns on the
// backend's clock (a 1 s clock), pulled down or refreshed to load again; the intro dialog
// before an exam is entered; and the page the exam routes show while exams are off.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "app/core/clock.h"
#include "app/questions/catalogue/student_subject.h"
#include "app/questions/exams/exam_repository.h"

class QCheckBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace lumora {

class AppButton;
class BarIconButton;
class BoxFrame;
class ExamAppBar;
class ExamMessageBox;
class ExamPill;
class ModalOverlay;
class ProgressRing;
class PullToRefresh;

inline const QString kExamsHeaderLine = QStringLiteral("EXAM DAY · TIMED COMPETITIONS");
inline const QString kExamsHeaderText = QStringLiteral(
    "Enter during the strict access window. Your personal countdown begins once you open the "
    "exam.");
inline const QString kNoExams = QStringLiteral("No scheduled exams right now.");
inline const QString kAcknowledgement =
    QStringLiteral("I have read the instructions and understand the timer starts immediately.");

// The badge's label and colour role for a status and the whole seconds to the window's open.
QString examStatusLabel(const QString& status, std::int64_t secondsToStart);

class ExamStatusBadge : public QWidget {
  Q_OBJECT
 public:
  explicit ExamStatusBadge(QWidget* parent = nullptr);
  void set(const QString& status, std::int64_t secondsToStart);
  const QString& status() const { return status_; }
  const QString& label() const { return label_; }
  QRgb colour() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString status_;
  QString label_;
};

// One exam of the list; `update` follows the list's server time.
class ExamCard : public QWidget {
  Q_OBJECT
 public:
  ExamCard(const ExamListItem& item, QWidget* parent = nullptr);
  void update(const ExamListItem& item, UtcTime serverNow,
              const std::vector<StudentSubject>& subjects);
  const QString& status() const { return status_; }
  ExamStatusBadge* badge() const { return badge_; }
  ExamPill* subjectChip() const { return subject_; }
  QLabel* resultsLine() const { return results_; }
  QLabel* durationLine() const { return duration_; }
  AppButton* actionButton() const { return action_; }
  QLabel* actionNote() const { return note_; }
  // The fade-in after its first build.
  void enter(int index);

 signals:
  void startRequested();
  void resultsRequested();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString status_;
  ExamPill* subject_;
  ExamStatusBadge* badge_;
  QLabel* title_;
  QLabel* duration_;
  QLabel* results_;
  AppButton* action_;
  QLabel* note_;
};

class ExamIntroDialog : public QWidget {
  Q_OBJECT
 public:
  ExamIntroDialog(const ExamListItem& item, std::int64_t personalSeconds,
                  QWidget* parent = nullptr);
  std::int64_t personalSeconds() const { return personalSeconds_; }
  bool acknowledged() const { return acknowledged_; }
  QCheckBox* acknowledgement() const { return check_; }
  AppButton* startButton() const { return start_; }
  AppButton* cancelButton() const { return cancel_; }
  ExamPill* timerChip() const { return timerChip_; }
  ExamMessageBox* capWarning() const { return cap_; }
  QLabel* instructions() const { return instructions_; }

 signals:
  void finished(bool start);

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::int64_t personalSeconds_;
  QLabel* ackLabel_;
  bool acknowledged_ = false;
  QCheckBox* check_;
  AppButton* start_;
  AppButton* cancel_;
  ExamPill* timerChip_;
  ExamMessageBox* cap_ = nullptr;
  QLabel* instructions_;
};

class ExamsListScreen : public QWidget {
  Q_OBJECT
 public:
  using SubjectsSource = std::function<std::vector<StudentSubject>()>;

  ExamsListScreen(std::shared_ptr<ExamRepository> repository, std::shared_ptr<Clock> clock,
                  SubjectsSource subjects, QWidget* parent = nullptr);
  ~ExamsListScreen() override;

  QCoro::Task<void> loadExams();
  // Shows the intro of an entry; a confirmed intro pushes the player.
  ModalOverlay* openExamIntro(const ExamListItem& item);

  bool loading() const { return loading_; }
  const std::optional<QString>& error() const { return error_; }
  const std::vector<ExamListItem>& exams() const { return exams_; }
  UtcTime serverNow() const { return clock_ + offset_; }
  const std::vector<ExamCard*>& cards() const { return cards_; }
  BarIconButton* refreshButton() const { return refresh_; }
  PullToRefresh* pullToRefresh() const { return pull_; }
  ExamMessageBox* errorCard() const { return errorCard_; }
  QLabel* emptyText() const { return empty_; }
  ProgressRing* spinner() const { return spinner_; }
  // One clock step: the time now, then statuses and countdowns.
  void tick();

 protected:
  void changeEvent(QEvent*) override;

 private:
  void render();
  void buildContent();

  std::shared_ptr<ExamRepository> repository_;
  std::shared_ptr<Clock> clockSource_;
  SubjectsSource subjects_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool loading_ = true;
  std::optional<QString> error_;
  std::vector<ExamListItem> exams_;
  std::chrono::microseconds offset_{0};
  UtcTime clock_;
  std::unique_ptr<ClockTimer> timer_;
  std::uint64_t loadGeneration_ = 0;
  bool cardsStale_ = true;

  ExamAppBar* bar_;
  BarIconButton* refresh_;
  QScrollArea* scroll_ = nullptr;
  PullToRefresh* pull_;
  QVBoxLayout* column_;
  ExamMessageBox* errorCard_;
  ProgressRing* spinner_;
  QLabel* empty_;
  QWidget* cardBox_;
  std::vector<ExamCard*> cards_;
};

// "Timed exams are only available on Exam Day." with "Back to Home".
class ExamsUnavailableView : public QWidget {
  Q_OBJECT
 public:
  explicit ExamsUnavailableView(std::function<void()> backToHome, QWidget* parent = nullptr);
  AppButton* homeButton() const { return home_; }
  static QString message() { return QStringLiteral("Timed exams are only available on Exam Day."); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  AppButton* home_;
};

}  // namespace lumora
