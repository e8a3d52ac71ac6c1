#pragma once

// The page of the Essays tab ("/essays"): the subjects with essay sets, then one subject's
// sets in folders with search and a status filter, then one folder's sets, in one scrolling
// view that is pulled down to load again. The view follows the browser controller's state;
// the page keeps only its search field, which follows the state's search text.

#include <QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

#include "app/ai/essays/essay_browser_controller.h"
#include "app/core/listener_list.h"
#include "app/ui/app_fonts.h"

class QScrollArea;
class QVBoxLayout;

namespace lumora {
class PullToRefresh;
class SearchBox;
class SubjectIconSource;
}  // namespace lumora

namespace lumora::essays {

// Cells of a fixed row height in 3 columns from 820 pixels, 2 from 520, else 1; 12-pixel gaps.
class EssayCardGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kGap = 12;
  EssayCardGrid(int rowHeight, QWidget* parent = nullptr);
  static int columnsFor(double width);
  void setCards(const std::vector<QWidget*>& cards);
  const std::vector<QWidget*>& cards() const { return cards_; }
  int columns() const { return columnsFor(width()); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return QSize(600, heightForWidth(600)); }
  QSize minimumSizeHint() const override { return QSize(0, 0); }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  int rowHeight_;
  std::vector<QWidget*> cards_;
};

class EssaysBrowserScreen : public QWidget {
  Q_OBJECT
 public:
  enum class Page { subjects, subject, folder };

  EssaysBrowserScreen(std::shared_ptr<EssayBrowserController> controller,
                      std::shared_ptr<SubjectIconSource> icons = nullptr,
                      QWidget* parent = nullptr);
  ~EssaysBrowserScreen() override;

  void setController(std::shared_ptr<EssayBrowserController> controller);
  const std::shared_ptr<EssayBrowserController>& controller() const { return controller_; }
  Page page() const;
  SearchBox* searchBox() const { return search_; }
  PullToRefresh* pullToRefresh() const { return pull_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // The pull's action: a forced load of the catalogue and the saved lists.
  QCoro::Task<void> refresh();
  void openEssaySet(const EssayCatalogEntry& entry);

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
  QWidget* savedLinks();
  QWidget* statusChips();
  QWidget* setGrid(const std::vector<EssayCatalogEntry>& sets);
  QWidget* headline(const QString& text);
  QWidget* section(Icon icon, const QString& label, int count);
  void go(const QString& location);

  std::shared_ptr<EssayBrowserController> controller_;
  std::shared_ptr<SubjectIconSource> icons_;
  ListenerId listener_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::optional<EssayBrowserState> rendered_;
  int layoutKey_ = -1;

  QScrollArea* scroll_;
  PullToRefresh* pull_;
  QWidget* column_;
  QWidget* top_ = nullptr;
  QWidget* bar_;
  SearchBox* search_;
  QWidget* chips_ = nullptr;
  QWidget* bottom_ = nullptr;
};

}  // namespace lumora::essays
