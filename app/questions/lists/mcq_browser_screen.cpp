/*
 * Draws the browser's three pages (subjects, one subject, one folder) from the controller's state
 * and sends clicks and typing back to it. The path is a loop: a handler calls the controller, the
 * controller publishes, onPublished() calls render(), and render() rebuilds the parts above and
 * below the search bar. The bar itself is built once and reused, so typing is not interrupted. A
 * handler may therefore start a render that retires its own button, which is why replaced widgets
 * are deleted later from the event loop. Loads may also finish after the screen is gone.
 */
#include "app/questions/lists/mcq_browser_screen.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/core/navigator.h"
#include "app/core/route_location.h"
#include "app/questions/lists/mcq_browser_lists.h"
#include "app/questions/lists/test_locations.h"
#include "app/questions/views/test_cards.h"
#include "app/ui/app_button.h"
#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"
#include "app/ui/list_views.h"
#include "app/ui/loading_tips_card.h"
#include "app/ui/pull_to_refresh.h"
#include "app/ui/shared_views.h"
#include "app/ui/styled_views.h"
#include "app/ui/subject_avatar.h"
#include "app/ui/subject_grid.h"

namespace lumora {
namespace {

constexpr Icon kQuizIcon = static_cast<Icon>(0xf04c);
constexpr Icon kFolderIcon = static_cast<Icon>(0xe2c7);
constexpr Icon kDocumentIcon = static_cast<Icon>(0xe873);
constexpr QRgb kGreen = 0xFF057A55;

// The fallback covers a state without a selected subject; a selected slug missing from the list
// already gets a placeholder from openSubject().
QString subjectNameOf(const McqBrowserState& state) {
  const std::optional<StudentSubject> subject = openSubject(state);
  return subject ? subject->name : QStringLiteral("Subject");
}

void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    } else if (QLayout* inner = item->layout()) {
      clearLayout(inner);
    }
    delete item;
  }
}

// A row that puts its end part on a line of its own when the width is narrow.
QWidget* wrappingRow(QWidget* parent, QWidget* start, QWidget* end, bool narrow) {
  auto* row = new QWidget(parent);
  auto* layout = new QBoxLayout(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  // On one line the start part takes the spare width and pushes the end part to the far side.
  // Stacked, both sit at the leading edge.
  layout->addWidget(start, narrow ? 0 : 1, Qt::AlignVCenter | Qt::AlignLeading);
  layout->addWidget(end, 0, narrow ? Qt::AlignLeading : (Qt::AlignVCenter | Qt::AlignTrailing));
  return row;
}

// A split tab: icon, label, count badge; the active one in the highlight colours.
class SplitTab : public QAbstractButton {
 public:
  SplitTab(Icon icon, const QString& label, int count, bool active, QWidget* parent)
      : QAbstractButton(parent), icon_(icon), count_(count), active_(active) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(40);
  }
  bool active() const { return active_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setLayoutDirection(layoutDirection());
    p.setLayoutDirection(layoutDirection());
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (active_) {
      kit::fillRounded(p, QRectF(rect()).adjusted(1, 1, -1, -1), 10, kit::rgba(pal.accentSoft),
                       kit::withOpacity(pal.accent, 0.35), 1);
    }
    const QRgb colour = active_ ? accentText(pal) : pal.textSecondary;
    const TextStyle label = bodyTextStyle(this, 13, active_ ? 700 : 600, colour);
    const TextStyle badge = monoNumberStyle(colour, 11, 700);
    const QString count = QString::number(count_);
    const double badgeW = std::max(22.0, kit::textWidth(badge, count) + 12);
    // The label gives way when space is short. In a tab 200 wide with a badge of 22 it gets at
    // most 200 - 18 - 8 - 22 - 32 = 120, which makes total 176 and leaves 12 on both sides.
    const double labelW = std::min(kit::textWidth(label, text()), width() - 18.0 - 8 - badgeW - 32);
    const double total = 18 + 8 + labelW + 8 + badgeW;
    double x = std::max(8.0, (width() - total) / 2);
    // Hands out boxes from the leading side and moves x past the box and a gap of 8, so the calls
    // must come in the order icon, label, badge. x counts from the left; the mirroring at the end
    // turns the box round for a right-to-left layout.
    auto place = [&](double w, double h) {
      const QRectF r(x, (height() - h) / 2, w, h);
      x += w + 8;
      return kit::mirrored(r, width(), rtl);
    };
    kit::drawIcon(p, place(18, 18), icon_, 18, kit::rgba(colour));
    kit::drawText(p, place(labelW, height()), label, text(), Qt::AlignLeading | Qt::AlignVCenter);
    const QRectF pill = place(badgeW, 20);
    kit::fillRounded(p, pill, 10,
                     active_ ? kit::withOpacity(pal.accent, 0.16) : kit::rgba(pal.surfaceMuted));
    kit::drawText(p, pill, badge, count, Qt::AlignCenter);
  }

 private:
  Icon icon_;
  int count_;
  bool active_;
};

class SplitTabsFrame : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setLayoutDirection(layoutDirection());
    p.setLayoutDirection(layoutDirection());
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    // The half-pixel inset centres the one-pixel border line on the pixels, so it is not cut at
    // the widget's edge.
    kit::fillRounded(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, kit::rgba(pal.surface),
                     kit::rgba(pal.border), 1);
  }
};

// The compact loading view without message or lockup, inside 32 pixels of padding.
QWidget* loadingView(QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* box = new QVBoxLayout(holder);
  box->setContentsMargins(32, 32, 32, 32);
  box->addWidget(new LoadingTipsCard(QString(), true, false, 56, holder), 0, Qt::AlignHCenter);
  return holder;
}

// "·" between the parts of the folder's information line.
QLabel* dot(QWidget* parent, QRgb colour) {
  return styledLabel(QStringLiteral("·"), bodyTextStyle(parent, 14, 700, colour), parent);
}

}  // namespace

McqBrowserScreen::McqBrowserScreen(std::shared_ptr<McqBrowserController> controller,
                                   std::shared_ptr<SubjectIconSource> icons, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)), icons_(std::move(icons)) {
  setObjectName(QStringLiteral("McqBrowserScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  layout->addWidget(scroll_);
  pull_ = new PullToRefresh(scroll_);
  // The Task object may go at the end of the handler: the coroutine runs on by itself, and
  // refresh() checks whether the screen is still there.
  connect(pull_, &PullToRefresh::refreshRequested, this, [this] { auto running = refresh(); });

  auto* page = new QWidget(scroll_);
  auto* centre = new QHBoxLayout(page);
  centre->setContentsMargins(0, 0, 0, 0);
  column_ = new QWidget(page);
  column_->setMaximumWidth(1200);
  // The column takes the width up to its maximum of 1200; beyond that the two stretches share the
  // rest and keep it centred.
  centre->addStretch(0);
  centre->addWidget(column_, 1);
  centre->addStretch(0);
  auto* col = new QVBoxLayout(column_);
  col->setSpacing(16);

  // Built once and kept across renders, since a new search field would lose the focus, the cursor
  // and the undo history while the user types.
  bar_ = new QWidget(column_);
  auto* barLayout = new QBoxLayout(QBoxLayout::LeftToRight, bar_);
  barLayout->setContentsMargins(0, 0, 0, 0);
  search_ = new SearchBox(bar_);
  barLayout->addWidget(search_, 1);
  connect(search_, &SearchBox::edited, this, [this](const QString& text) {
    if (controller_) {
      controller_->setBrowserSearchText(text);
    }
  });
  connect(search_, &SearchBox::cleared, this, [this] {
    if (controller_) {
      controller_->setBrowserSearchText(QString());
    }
  });
  scroll_->setWidget(page);

  follow();
  QPointer<McqBrowserScreen> self(this);
  // The load starts from the event loop, after the constructor has returned. Being unforced, it
  // does nothing if the controller has already asked for its subjects.
  QTimer::singleShot(0, this, [self] {
    if (self && self->controller_) {
      auto loading = self->controller_->loadBrowserSubjects(false);
    }
  });
}

// The controller can outlive the screen, so the listener, which captures this, has to go. The
// shared alive_ flag tells a refresh() that is still waiting not to touch the widgets.
McqBrowserScreen::~McqBrowserScreen() {
  *alive_ = false;
  if (controller_ && listener_) {
    controller_->removeListener(listener_);
  }
}

// A null controller is allowed: the old listener goes and the last drawn page stays. No load is
// started here; the constructor's timer uses the controller that is set when it fires.
void McqBrowserScreen::setController(std::shared_ptr<McqBrowserController> controller) {
  if (controller == controller_) {
    return;
  }
  if (controller_ && listener_) {
    controller_->removeListener(listener_);
  }
  listener_ = 0;
  controller_ = std::move(controller);
  follow();
}

void McqBrowserScreen::follow() {
  if (!controller_) {
    return;
  }
  search_->edit()->setText(controller_->state().searchText);
  listener_ = controller_->addListener([this] { onPublished(); });
  // Forced, because a new controller's state may equal the last one drawn while the handlers built
  // into the page still belong to the old controller.
  render(true);
}

void McqBrowserScreen::onPublished() {
  const QString& text = controller_->state().searchText;
  // QLineEdit::setText() puts the cursor at the end, so it is called only when the texts differ.
  // While the user types they are equal, because the published text came from the field.
  if (search_->edit()->text() != text) {
    search_->edit()->setText(text);
  }
  render(false);
}

McqBrowserScreen::Page McqBrowserScreen::page() const {
  // subjectOpen decides first: a selectedFolder in a state whose subject is closed does not open
  // the folder page.
  if (!controller_ || !controller_->state().subjectOpen) {
    return Page::subjects;
  }
  return controller_->state().selectedFolder ? Page::folder : Page::subject;
}

QCoro::Task<void> McqBrowserScreen::refresh() {
  // Local copies, because the screen may be destroyed or get another controller while the load
  // runs. After the wait, members are touched only if the flag still holds true.
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<McqBrowserController> controller = controller_;
  if (!controller) {
    co_return;
  }
  pull_->setRefreshing(true);
  // The subject and folder pages reload the selected subject's tests, the subjects page reloads
  // the subjects. Both loads are forced, so an earlier request does not turn them away.
  if (controller->state().subjectOpen) {
    co_await controller->loadBrowserTests(true);
  } else {
    co_await controller->loadBrowserSubjects(true);
  }
  if (*alive) {
    pull_->setRefreshing(false);
  }
}

void McqBrowserScreen::openPracticeTest(const TestListItem& item) {
  if (Navigator* navigator = Navigator::of(this)) {
    navigator->push(mcqBrowserTestLocation(item));
  }
}

double McqBrowserScreen::columnWidth() const {
  const double pad = window()->width() >= 768 ? 20 : 16;
  // Worked out from the viewport rather than column_, whose own width may be out of date until the
  // layout has run. A window and viewport of 800 give 800 - 40 = 760; at 1400 they give 1200 - 40
  // = 1160.
  return std::min(1200.0, double(scroll_->viewport()->width())) - 2 * pad;
}

void McqBrowserScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const double w = columnWidth();
  // Packs three break points into one number, with the same formula as in render(). With window
  // and viewport 800 wide the column is 760 and the key 4; at 900 they are 860 and 6, so the page
  // is rebuilt; at 500 they are 468 and 1. Between break points the layouts stretch without a
  // rebuild.
  const int key = (window()->width() >= 768 ? 4 : 0) + (w >= 768 ? 2 : 0) + (w < 560 ? 1 : 0);
  if (key != layoutKey_) {
    render(true);
  }
}

void McqBrowserScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Colours and text styles are read while the widgets are built, so a new palette or direction
  // needs a rebuild though the state is the same.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LayoutDirectionChange) {
    render(true);
  }
}

void McqBrowserScreen::render(bool force) {
  if (!controller_) {
    return;
  }
  const McqBrowserState& state = controller_->state();
  // Compares whole states by value, so a publish that changes nothing costs no rebuild. Callers
  // pass force when something outside the state has changed: the width, the palette, the direction
  // or the controller.
  if (!force && rendered_ && *rendered_ == state) {
    return;
  }
  rendered_ = state;
  const double width = columnWidth();
  layoutKey_ = (window()->width() >= 768 ? 4 : 0) + (width >= 768 ? 2 : 0) + (width < 560 ? 1 : 0);
  const int pad = window()->width() >= 768 ? 20 : 16;
  auto* col = static_cast<QVBoxLayout*>(column_->layout());
  col->setContentsMargins(pad, pad, pad, pad);
  // Focus and scroll position are noted before the old parts go, since taking widgets out can cost
  // the field its focus and changes the height of the content.
  const bool hadFocus = search_->edit()->hasFocus();
  const int scrollY = scroll_->verticalScrollBar()->value();
  // Both are null at the first render. Deletion waits for the event loop, because render() can run
  // inside a click handler of a widget in these parts: the card calls the controller, which
  // publishes, which renders. Deleting at once would destroy the card under its own handler.
  for (QWidget* old : {top_, bottom_}) {
    if (old) {
      col->removeWidget(old);
      old->hide();
      old->deleteLater();
    }
  }
  col->removeWidget(bar_);
  // What is left now is the stretch added at the end of the last render; without this loop the
  // stretches would pile up.
  while (col->count() > 0) {
    delete col->takeAt(0);
  }
  top_ = new QWidget(column_);
  bottom_ = new QWidget(column_);
  auto* top = new QVBoxLayout(top_);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(14);
  auto* bottom = new QVBoxLayout(bottom_);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->setSpacing(14);
  col->addWidget(top_);
  col->addWidget(bar_);
  col->addWidget(bottom_);
  col->addStretch(1);
  switch (page()) {
    case Page::subjects:
      buildSubjectsPage(top, bottom);
      break;
    case Page::subject:
      buildSubjectPage(top, bottom);
      break;
    case Page::folder:
      buildFolderPage(top, bottom);
      break;
  }
  bar_->setVisible(page() == Page::subject);
  if (page() == Page::subject) {
    syncSearchBar();
  }
  top_->show();
  bottom_->show();
  // isVisible() also depends on the parents, so a screen that is itself hidden does not ask for
  // the focus.
  if (hadFocus && bar_->isVisible()) {
    search_->edit()->setFocus();
  }
  // The new content gets its height when the layout runs, so the position is put back one turn of
  // the event loop later. Set at once, it could be cut to a range that is out of date. On a
  // shorter page the scroll bar limits the value to its maximum.
  QPointer<QScrollArea> scroll(scroll_);
  QTimer::singleShot(0, this, [scroll, scrollY] {
    if (scroll) {
      scroll->verticalScrollBar()->setValue(scrollY);
    }
  });
}

QWidget* McqBrowserScreen::headline(const QString& text) {
  TextStyle s = appThemeOf(this).textTheme.headlineSmall;
  s.weight = 900;
  s.letterSpacing = -0.3;
  s.color = appPaletteOf(this).textPrimary;
  auto* label = styledLabel(text, s, nullptr, true);
  label->setObjectName(QStringLiteral("mcq-headline"));
  return label;
}

QWidget* McqBrowserScreen::shortcuts(const std::optional<QString>& subject) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  const bool dark = appThemeOf(this).isDark();
  const AppPalette pal = appPaletteOf(this);
  // Encoded, so that a slug with & or = stays one value. The slug "math" gives
  // /tolmi/saved?subject=math; without a subject the location has no query.
  const QString query =
      subject ? QStringLiteral("?subject=") + encodeUriComponent(*subject) : QString();
  // The navigator is looked up at the click and not here, as the first render runs in the
  // constructor, when the screen may not yet be in its final place among the widgets.
  auto open = [this](QString location) {
    return [this, location] {
      if (Navigator* navigator = Navigator::of(this)) {
        navigator->push(location);
      }
    };
  };
  auto* flagged = new CountPillButton(Icon::bookmark, QStringLiteral("Flagged"), 0, pal.accent,
                                      dark, open(QStringLiteral("/tolmi/saved") + query), box);
  flagged->setObjectName(QStringLiteral("mcq-shortcut-saved"));
  auto* mistakes =
      new CountPillButton(Icon::cancel, QStringLiteral("Mistakes"), 0, pal.danger, dark,
                          open(QStringLiteral("/tolmi/wrong-answers") + query), box);
  mistakes->setObjectName(QStringLiteral("mcq-shortcut-mistakes"));
  row->addWidget(flagged);
  row->addWidget(mistakes);
  return box;
}

void McqBrowserScreen::buildSubjectsPage(QVBoxLayout* top, QVBoxLayout* bottom) {
  const McqBrowserState& state = controller_->state();
  const AppPalette pal = appPaletteOf(this);
  const bool narrow = columnWidth() < 560;
  auto* title = new QWidget;
  auto* titleRow = new QHBoxLayout(title);
  titleRow->setContentsMargins(0, 0, 0, 0);
  titleRow->setSpacing(10);
  titleRow->addWidget(new IconGlyph(Icon::menuBook, 28, kit::rgba(pal.accent), false, title));
  titleRow->addWidget(headline(QStringLiteral("MCQs")), 1);
  top->addWidget(wrappingRow(top_, title, shortcuts(std::nullopt), narrow));
  top->addWidget(styledLabel(
      QStringLiteral("Pick a subject to practice MCQ sets and review your saved questions."),
      bodyTextStyle(this, 14, 500, pal.textSecondary), top_, true));

  const std::vector<SubjectCardSummary> summaries = subjectCardSummaries(state);
  // Cards win over the loading view, so a reload does not blank a page that has subjects.
  if (state.isLoading && summaries.empty()) {
    bottom->addWidget(loadingView(bottom_));
  } else if (!summaries.empty()) {
    std::weak_ptr<McqBrowserController> weak = controller_;
    QPointer<McqBrowserScreen> self(this);
    auto* grid = new SubjectGrid(
        summaries,
        [weak, self](const QString& slug) {
          auto controller = weak.lock();
          if (!controller || !self) {
            return;
          }
          // Clears the field before the selection publishes an empty search text, so onPublished()
          // finds the two equal.
          self->search_->edit()->clear();
          auto selecting = controller->selectBrowserSubject(slug);
        },
        false, false, icons_, bottom_);
    bottom->addWidget(grid);
  } else {
    bottom->addWidget(new EmptyStateCard(
        Icon::menuBook, pal.accent, QStringLiteral("No subjects enrolled"),
        QStringLiteral("There are no curriculum subjects enrolled for your account yet. Try "
                       "pulling to refresh or contact your administrator."),
        bottom_));
  }
}

QWidget* McqBrowserScreen::splitTabs() {
  const McqBrowserState& state = controller_->state();
  auto* frame = new SplitTabsFrame;
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(4);
  const QString active = state.urtAvailable && state.activeSplit == QLatin1String("urt")
                             ? QStringLiteral("urt")
                             : QStringLiteral("toc");
  struct Tab {
    QString split;
    Icon icon;
    QString label;
    int count;
  };
  // The counts leave out search and status filter, so they stay put while the user types.
  const Tab tabs[] = {
      {QStringLiteral("toc"), kQuizIcon, QStringLiteral("MCQs"), int(tocTests(state).size())},
      {QStringLiteral("urt"), Icon::article, QStringLiteral("URT Passages"),
       int(urtTests(state).size())},
  };
  for (const Tab& t : tabs) {
    auto* tab = new SplitTab(t.icon, t.label, t.count, t.split == active, frame);
    tab->setObjectName(QStringLiteral("tolmi-split-") + t.split);
    const QString split = t.split;
    std::weak_ptr<McqBrowserController> weak = controller_;
    connect(tab, &QAbstractButton::clicked, this, [weak, split] {
      if (auto controller = weak.lock()) {
        controller->selectBrowserSplit(split);
      }
    });
    row->addWidget(tab, 1);
  }
  return frame;
}

QWidget* McqBrowserScreen::statusChips() {
  const McqBrowserState& state = controller_->state();
  // A scroll area without visible bars, so the chips keep their size when the bar is too narrow
  // for all of them.
  auto* area = new QScrollArea;
  area->setObjectName(QStringLiteral("mcq-status-chips"));
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->viewport()->setAutoFillBackground(false);
  area->setWidgetResizable(true);
  auto* inner = new QWidget(area);
  inner->setAutoFillBackground(false);
  auto* row = new QHBoxLayout(inner);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  const std::pair<TestStatusFilter, QString> chips[] = {
      {TestStatusFilter::all, QStringLiteral("All")},
      {TestStatusFilter::inProgress, QStringLiteral("In Progress")},
      {TestStatusFilter::completed, QStringLiteral("Completed")},
  };
  int width = 0;
  int height = 0;
  for (const auto& [filter, label] : chips) {
    std::weak_ptr<McqBrowserController> weak = controller_;
    const TestStatusFilter value = filter;
    auto* chip = new SelectChip(
        label, state.statusFilter == filter,
        [weak, value] {
          if (auto controller = weak.lock()) {
            controller->setBrowserStatusFilter(value);
          }
        },
        inner);
    chip->setObjectName(QStringLiteral("mcq-status-chip"));
    row->addWidget(chip);
    // Counts the row spacing with the chip. Chips 50, 90 and 80 wide give 56 + 96 + 86 = 238, so
    // the area may shrink to 220 but grows no wider than 238.
    width += chip->sizeHint().width() + 6;
    height = std::max(height, chip->sizeHint().height());
  }
  row->addStretch(1);
  area->setWidget(inner);
  area->setFixedHeight(height);
  area->setMinimumWidth(std::min(width, 220));
  area->setMaximumWidth(width);
  area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  return area;
}

void McqBrowserScreen::syncSearchBar() {
  auto* layout = static_cast<QBoxLayout*>(bar_->layout());
  // The same 768 break is part of the layout key, so crossing it leads to a new render and, on the
  // subject page, back to here.
  const bool oneRow = columnWidth() >= 768;
  layout->setDirection(oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  layout->setSpacing(oneRow ? 14 : 10);
  // The selected chip is set when the row is built, so the row is replaced. As in render(),
  // deletion is put off, since the call may come from a chip's own click.
  if (chips_) {
    layout->removeWidget(chips_);
    chips_->hide();
    chips_->deleteLater();
  }
  chips_ = statusChips();
  chips_->setParent(bar_);
  if (oneRow) {
    layout->addWidget(chips_, 0, Qt::AlignVCenter);
  } else {
    // On a line of its own the area may fill the bar, so the content-width limit from
    // statusChips() is lifted.
    chips_->setMaximumWidth(QWIDGETSIZE_MAX);
    layout->addWidget(chips_);
  }
  // Needed because setParent() hides a widget, and a child added to a visible parent stays hidden
  // until shown.
  chips_->show();
  search_->setHint(QStringLiteral("Search ") + subjectNameOf(controller_->state()) +
                   QStringLiteral(" tests or folders..."));
}

QWidget* McqBrowserScreen::testGrid(const TestList& tests) {
  const bool dark = appThemeOf(this).isDark();
  auto* grid = new CardGrid;
  grid->setObjectName(QStringLiteral("mcq-test-grid"));
  std::vector<QWidget*> cards;
  QPointer<McqBrowserScreen> self(this);
  for (const TestListItem& item : tests) {
    // The tile's handler keeps its own copy of the item, since the list passed in may be a local
    // of the caller.
    cards.push_back(new TestBrowserTile(item, dark, [self, item] {
      if (self) {
        self->openPracticeTest(item);
      }
    }));
  }
  grid->setCards(cards);
  return grid;
}

void McqBrowserScreen::buildSubjectPage(QVBoxLayout* top, QVBoxLayout* bottom) {
  const McqBrowserState& state = controller_->state();
  const AppPalette pal = appPaletteOf(this);
  const bool dark = appThemeOf(this).isDark();
  const bool narrow = columnWidth() < 560;
  const QString name = subjectNameOf(state);
  std::weak_ptr<McqBrowserController> weak = controller_;
  QPointer<McqBrowserScreen> self(this);
  top->addWidget(new TestListHeader(QStringLiteral("Back to MCQs"), dark,
                                    [weak, self] {
                                      auto controller = weak.lock();
                                      if (!controller || !self) {
                                        return;
                                      }
                                      // Emptied first, as resetMcqBrowserFilters() publishes an
                                      // empty search text. The status filter stays as it was.
                                      self->search_->edit()->clear();
                                      controller->resetMcqBrowserFilters();
                                    }),
                 0, Qt::AlignLeading);
  auto* actions = new QWidget;
  auto* actionRow = new QHBoxLayout(actions);
  actionRow->setContentsMargins(0, 0, 0, 0);
  actionRow->setSpacing(8);
  actionRow->addWidget(shortcuts(state.selectedSubject));
  auto* reload = new BarIconButton(Icon::refresh, QStringLiteral("Refresh"), actions);
  reload->setObjectName(QStringLiteral("mcq-refresh"));
  reload->setGlyph(Icon::refresh, kit::rgba(pal.textSecondary));
  connect(reload, &QAbstractButton::clicked, this, [weak] {
    if (auto controller = weak.lock()) {
      auto loading = controller->loadBrowserTests(true);
    }
  });
  actionRow->addWidget(reload);
  top->addWidget(wrappingRow(top_, headline(name), actions, narrow));
  if (showsSplitTabs(state)) {
    top->addWidget(splitTabs());
  }

  // This check and the error check below look at the unfiltered tests, so a reload or a failure
  // with tests already there leaves them on screen. A list emptied by the filter goes on to the
  // next check.
  if (state.isLoading && state.tests.empty()) {
    bottom->addWidget(loadingView(bottom_));
    return;
  }
  if (state.errorText && state.tests.empty()) {
    auto* error = new QWidget(bottom_);
    error->setObjectName(QStringLiteral("mcq-error"));
    auto* box = new QVBoxLayout(error);
    box->setContentsMargins(24, 32, 24, 32);
    box->setSpacing(12);
    box->addWidget(new IconGlyph(Icon::cloudOff, 44, QColor::fromRgba(0xFFF59E0B), false, error), 0,
                   Qt::AlignHCenter);
    auto* text =
        styledLabel(*state.errorText, bodyTextStyle(this, 14, 600, pal.textPrimary), error, true);
    text->setAlignment(Qt::AlignCenter);
    text->setObjectName(QStringLiteral("mcq-error-text"));
    box->addWidget(text);
    auto* retry = new AppButton(AppButton::Kind::filled, QStringLiteral("Retry"), error);
    retry->setObjectName(QStringLiteral("mcq-retry"));
    connect(retry, &QAbstractButton::clicked, this, [weak] {
      if (auto controller = weak.lock()) {
        auto loading = controller->loadBrowserTests(true);
      }
    });
    box->addWidget(retry, 0, Qt::AlignHCenter);
    bottom->addWidget(error);
    return;
  }
  const TestList filtered = filteredTests(state);
  if (filtered.empty()) {
    // Tells a list emptied by the user's own search or status choice from a split that has no
    // tests at all.
    const bool filtering =
        !state.searchText.isEmpty() || state.statusFilter != TestStatusFilter::all;
    bottom->addWidget(
        filtering
            ? new EmptyStateCard(
                  Icon::menuBook, pal.accent,
                  QStringLiteral("No practice tests match your filter."),
                  QStringLiteral("Try clearing your search query or changing the status filter."),
                  bottom_)
            : new EmptyStateCard(Icon::menuBook, pal.accent,
                                 QStringLiteral("No tests available yet"),
                                 QStringLiteral("There are no practice tests published in ") +
                                     name + QStringLiteral(" for your year yet."),
                                 bottom_));
    return;
  }
  const std::vector<TestFolder> folders = testFolders(state);
  auto section = [&](Icon icon, const QString& label, int count) {
    auto* head = new QWidget(bottom_);
    head->setObjectName(QStringLiteral("mcq-section"));
    head->setAccessibleName(label);
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new IconGlyph(icon, 20, kit::rgba(pal.accent), false, head));
    row->addWidget(styledLabel(label, bodyTextStyle(this, 16, 800, pal.textPrimary), head));
    row->addWidget(new CountPill(count, head));
    row->addStretch(1);
    return head;
  };
  // No folders means that none of the filtered tests has a group, so they go into one grid without
  // section headings.
  if (folders.empty()) {
    bottom->addWidget(testGrid(filtered));
    return;
  }
  bottom->addWidget(section(kFolderIcon, QStringLiteral("Topics & Folders"), int(folders.size())));
  auto* grid = new CardGrid(bottom_);
  grid->setObjectName(QStringLiteral("mcq-folder-grid"));
  std::vector<QWidget*> cards;
  for (const TestFolder& folder : folders) {
    const QString folderName = folder.name;
    cards.push_back(new TestFolderTile(folder, dark, [weak, folderName] {
      if (auto controller = weak.lock()) {
        controller->openBrowserFolder(folderName);
      }
    }));
  }
  grid->setCards(cards);
  bottom->addWidget(grid);
  // Not empty when grouped and ungrouped tests are mixed. The two sections divide the same
  // filtered list by the trimmed group name, so a test appears in one of them and is not lost
  // between them.
  const TestList direct = directTests(state);
  if (!direct.empty()) {
    // The layout adds its own spacing of 14, so 28 - 14 = 14 more makes the gap before the second
    // section 28.
    bottom->addSpacing(28 - bottom->spacing());
    bottom->addWidget(section(kDocumentIcon, QStringLiteral("Direct Tests"), int(direct.size())));
    bottom->addWidget(testGrid(direct));
  }
}

void McqBrowserScreen::buildFolderPage(QVBoxLayout* top, QVBoxLayout* bottom) {
  const McqBrowserState& state = controller_->state();
  const AppPalette pal = appPaletteOf(this);
  const bool dark = appThemeOf(this).isDark();
  const QString name = subjectNameOf(state);
  std::weak_ptr<McqBrowserController> weak = controller_;
  top->addWidget(new TestListHeader(QStringLiteral("Back to ") + name, dark,
                                    [weak] {
                                      if (auto controller = weak.lock()) {
                                        // Closes the folder alone; search text and status filter
                                        // still apply on the subject page.
                                        controller->closeMcqBrowserFolder();
                                      }
                                    }),
                 0, Qt::AlignLeading);
  // Taken from the filtered tests, so the numbers below count what passes search and status
  // filter: with 2 of 5 tests left, the line says 2 tests. With none left there is no folder, and
  // the title comes from the state instead.
  const std::optional<TestFolder> folder = selectedTestFolder(state);
  const QString folderName = folder ? folder->name : state.selectedFolder.value_or(QString());
  top->addWidget(headline(folderName.isEmpty() ? QStringLiteral("Folder") : folderName));
  const int n = folder ? folder->total() : 0;
  const std::int64_t questions = folder ? folder->questionSum() : 0;
  const int completed = folder ? folder->completed() : 0;
  auto* info = new QWidget;
  info->setObjectName(QStringLiteral("mcq-folder-info"));
  auto* row = new QHBoxLayout(info);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  const TextStyle muted = bodyTextStyle(this, 13.5, 600, pal.textSecondary);
  row->addWidget(styledLabel(name, bodyTextStyle(this, 13.5, 800, accentText(pal)), info));
  row->addWidget(dot(info, pal.textSecondary));
  row->addWidget(styledLabel(
      QString::number(n) + (n == 1 ? QStringLiteral(" test") : QStringLiteral(" tests")), muted,
      info));
  row->addWidget(dot(info, pal.textSecondary));
  row->addWidget(
      styledLabel(QString::number(questions) +
                      (questions == 1 ? QStringLiteral(" question") : QStringLiteral(" questions")),
                  muted, info));
  if (completed >= 1) {
    row->addWidget(dot(info, pal.textSecondary));
    auto* chip = new BoxFrame(info);
    chip->setObjectName(QStringLiteral("mcq-folder-completed"));
    const QRgb green = dark ? 0xFF34D399 : kGreen;
    chip->setLook(withAlpha(kGreen, 0.14), QColor(), 0, 11);
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(8, 3, 10, 3);
    chipRow->setSpacing(4);
    chipRow->addWidget(new IconGlyph(kFolderIcon, 13, kit::rgba(green), false, chip));
    const QString text =
        QString::number(completed) + u'/' + QString::number(n) + QStringLiteral(" completed");
    chip->setAccessibleName(text);
    chipRow->addWidget(styledLabel(text, bodyTextStyle(this, 12, 800, green), chip));
    row->addWidget(chip);
  }
  row->addStretch(1);
  top->addWidget(info);
  // Grouping creates a folder together with its first test, so an empty one does not come from
  // there. The case met here is a folder that the filter or a newer list has removed.
  if (!folder || folder->tests.empty()) {
    bottom->addWidget(new EmptyStateCard(
        Icon::menuBook, pal.accent, QStringLiteral("No tests in this folder"),
        QStringLiteral("There are no practice tests in ") + folderName + QStringLiteral(" yet."),
        bottom_));
    return;
  }
  bottom->addWidget(testGrid(folder->tests));
}

}  // namespace lumora
