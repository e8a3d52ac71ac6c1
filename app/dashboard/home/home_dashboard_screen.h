#pragma once

// The page of "/home": the greeting header, the exams tile, the continue-learning card, the
// special events, and the student's subjects, in one centred column that scrolls and is pulled
// down to refresh. The body follows the subjects catalogue and the feature availability; the
// header follows the daily progress itself. English only; places mirror right to left.

#include <QAbstractButton>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/listener_list.h"
#include "app/questions/catalogue/home_question_bank.h"
#include "app/questions/catalogue/special_events_section.h"
#include "app/ui/subject_grid.h"

class QScrollArea;
class QVBoxLayout;

namespace lumora {

class DailyProgressController;
class HomeHeader;
class NotificationBellButton;
class PageBuilderTable;
class PointsChip;
class ProviderScope;
class PullToRefresh;

// A pressable card with a timer badge that opens the timed exams.
class ExamsEntryTile : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ExamsEntryTile(QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return QSize(600, heightForWidth(600)); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
};

// The card that resumes one test or essay set: its icon, title, chips, progress and the
// "Continue" or "Try again" button; a close button dismisses it.
class ContinueLearningCard : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kStackedBelow = 640;
  ContinueLearningCard(ContinueCardChoice choice, std::function<void()> onDismiss,
                       std::function<void()> onOpen, QWidget* parent = nullptr);

  const ContinueCardChoice& choice() const { return choice_; }
  bool aboutEssaySet() const { return choice_.essaySet.has_value(); }
  QString title() const;
  // "ESSAYS", the subject label and the group name joined by " • "; empty when none.
  QString chipLine() const;
  std::int64_t done() const;
  std::int64_t total() const;
  QAbstractButton* openButton() const { return open_; }
  QAbstractButton* closeButton() const { return close_; }
  bool stacked() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return QSize(700, heightForWidth(700)); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  struct Geometry {
    QRectF icon, overline, title, chips, bar, count, button;
    double height;
  };
  Geometry geometryFor(double width) const;
  void place();

  ContinueCardChoice choice_;
  QAbstractButton* open_;
  QAbstractButton* close_;
};

class HomeDashboardScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideFrom = 768;
  // `insideShell`: the shell's sidebar or bottom bar is around the page; outside it the page
  // carries its own top bar with the bell, the points and the avatar.
  HomeDashboardScreen(ProviderScope* scope, bool insideShell, QWidget* parent = nullptr);
  ~HomeDashboardScreen() override;

  // The pull's action: the catalogue refresh with force and the notifications reload, in
  // parallel; completes when both have.
  QCoro::Task<void> refreshHome();
  // Dismisses the continue card until the catalogue controller is built anew.
  void hideContinueCard();

  HomeHeader* header() const { return header_; }
  PullToRefresh* pullToRefresh() const { return pull_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // The parts of the body as last built; null when absent.
  ExamsEntryTile* examsTile() const { return exams_; }
  ContinueLearningCard* continueCard() const { return continue_; }
  SpecialEventsSection* eventsSection() const { return events_; }
  SubjectGrid* subjectGrid() const { return grid_; }
  QWidget* loadingView() const { return loading_; }
  NotificationBellButton* bell() const { return bell_; }
  bool topRowShown() const;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  void open();
  void buildTopRow();
  void syncBrandMark();
  void render();
  int layoutKey() const;
  double windowWidth() const;

  ProviderScope* scope_;
  bool insideShell_;
  std::shared_ptr<SubjectsCatalogController> catalogue_;
  ListenerId listener_ = 0;
  std::uint64_t featuresListen_ = 0;
  bool featuresListening_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool opened_ = false;
  int layoutKey_ = -1;

  QScrollArea* scroll_;
  PullToRefresh* pull_;
  QWidget* column_;
  QWidget* topRow_ = nullptr;
  QWidget* brand_ = nullptr;
  bool brandDark_ = false;
  NotificationBellButton* bell_ = nullptr;
  PointsChip* points_ = nullptr;
  HomeHeader* header_;
  QWidget* body_ = nullptr;
  QPointer<ExamsEntryTile> exams_;
  QPointer<ContinueLearningCard> continue_;
  QPointer<SpecialEventsSection> events_;
  QPointer<SubjectGrid> grid_;
  QPointer<QWidget> loading_;
  std::shared_ptr<DailyProgressController> progress_;
  ListenerId progressListener_ = 0;
};

// The home's page builder for the shell's table.
void registerHomePages(PageBuilderTable& pages);

}  // namespace lumora
