#pragma once

// The page of "/tolmi": the student's subjects, a subject's folders and tests (split tabs,
// search and status filter), and a folder's tests, in one scrolling view pulled down to load
// again. Which page shows follows the browser controller's state; the screen keeps only its
// search field, which follows the state's search text.

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "app/core/listener_list.h"
#include "app/questions/lists/mcq_browser_controller.h"

class QScrollArea;
class QVBoxLayout;

namespace lumora {

class PullToRefresh;
class SearchBox;
class SubjectIconSource;

class McqBrowserScreen : public QWidget {
  Q_OBJECT
 public:
  enum class Page { subjects, subject, folder };

  McqBrowserScreen(std::shared_ptr<McqBrowserController> controller,
                   std::shared_ptr<SubjectIconSource> icons = nullptr, QWidget* parent = nullptr);
  ~McqBrowserScreen() override;

  // Follows another controller from now on.
  void setController(std::shared_ptr<McqBrowserController> controller);
  const std::shared_ptr<McqBrowserController>& controller() const { return controller_; }

  Page page() const;
  SearchBox* searchBox() const { return search_; }
  PullToRefresh* pullToRefresh() const { return pull_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // The pull's action: the tests of the open subject, else the subjects, forced.
  QCoro::Task<void> refresh();
  // Opens the player for one test of a list.
  void openPracticeTest(const TestListItem& item);

 protected:
  void changeEvent(QEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void follow();
  void onPublished();
  void render(bool force);
  void buildSubjectsPage(QVBoxLayout* top, QVBoxLayout* bottom);
  void buildSubjectPage(QVBoxLayout* top, QVBoxLayout* bottom);
  void buildFolderPage(QVBoxLayout* top, QVBoxLayout* bottom);
  QWidget* shortcuts(const std::optional<QString>& subject);
  QWidget* splitTabs();
  QWidget* statusChips();
  QWidget* testGrid(const TestList& tests);
  QWidget* headline(const QString& text);
  void syncSearchBar();
  double columnWidth() const;

  std::shared_ptr<McqBrowserController> controller_;
  std::shared_ptr<SubjectIconSource> icons_;
  ListenerId listener_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::optional<McqBrowserState> rendered_;
  int layoutKey_ = -1;

  QScrollArea* scroll_;
  PullToRefresh* pull_;
  QWidget* column_;
  QWidget* top_ = nullptr;
  QWidget* bar_;  // the search field and the status chips, kept across rebuilds
  SearchBox* search_;
  QWidget* chips_ = nullptr;
  QWidget* bottom_ = nullptr;
};

}  // namespace lumora
