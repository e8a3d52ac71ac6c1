/*
 * Shows the essay catalogue as one of three pages, chosen from the controller's state: the
 * subjects, one subject's folders and sets, or one folder's sets. Taps and typing go to the
 * controller, and its listener call leads back through onPublished to render, which rebuilds the
 * parts above and below the search bar when the state has changed. The bar itself outlives each
 * rebuild, so the field keeps its text and cursor. Opening a set leaves this screen through the
 * navigator. Callbacks hold the controller or the screen weakly, and the listener must be removed
 * before the screen goes, as it holds a plain pointer to it.
 */
#include "app/ai/essays/essays_browser_screen.h"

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

#include "app/ai/essays/essay_browser_lists.h"
#include "app/ai/essays/essay_views_kit.h"
#include "app/core/navigator.h"
#include "app/ui/app_palette.h"
#include "app/ui/app_theme.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"
#include "app/ui/list_views.h"
#include "app/ui/pull_to_refresh.h"
#include "app/ui/shared_views.h"
#include "app/ui/styled_views.h"
#include "app/ui/subject_grid.h"

namespace lumora::essays {
namespace {

// Card heights in pixels, used as the grids' fixed row heights. The cards place their bottom line
// by height(), so a smaller row moves it up towards the title.
constexpr int kFolderRow = 112;
constexpr int kSetRow = 146;
constexpr int kMaxWidth = 1120;

// A row that puts its end part on a line of its own when narrow.
QWidget* wrappingRow(QWidget* start, QWidget* end, bool narrow) {
  // The row has no parent yet; the layout that receives it takes it over, and the two parts become
  // the row's children in turn. When wide, the stretch of 1 gives the start part the spare width
  // and so pushes the end part to the far edge.
  auto* row = new QWidget;
  auto* layout = new QBoxLayout(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addWidget(start, narrow ? 0 : 1, Qt::AlignVCenter | Qt::AlignLeading);
  layout->addWidget(end, 0, narrow ? Qt::AlignLeading : (Qt::AlignVCenter | Qt::AlignTrailing));
  return row;
}

// English texts keep their reading order right to left; only their places mirror.
Qt::Alignment textAlign(bool rtl) {
  // AlignAbsolute stops Qt from swapping left and right by layout direction, which would undo the
  // side chosen here. Calling it with the opposite flag gives the far edge, as the best-score text
  // does.
  return (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
}

// The base of the two cards: surface, border (green once completed), radius 16, one tap.
class EssayCard : public QAbstractButton {
 public:
  EssayCard(std::function<void()> onTap, QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
      if (onTap) {
        onTap();
      }
    });
    // Makes Qt repaint the card when the pointer enters or leaves; without it the hover colour
    // that paintFrame picks through underMouse() could stay out of date.
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void paintFrame(QPainter& p, std::optional<QRgb> border) {
    const AppPalette pal = appPaletteOf(this);
    const bool hover = underMouse();
    // The inset is half of the thicker 1.5 border, so neither border width is cut off at the
    // widget's edge. Passing no border colour gives the palette's border at width 1.
    kit::fillRounded(p, QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 16,
                     kit::rgba(hover ? pal.surfaceHighlight : pal.surface),
                     kit::rgba(border.value_or(pal.border)), border ? 1.5 : 1);
  }
  void paintTile(QPainter& p, Icon icon, QRgb colour, const QRectF& at) {
    kit::fillRounded(p, at, 12, kit::withOpacity(colour, 0.14));
    kit::drawIcon(p, at, icon, 22, kit::rgba(colour));
  }
};

class EssayFolderCard : public EssayCard {
 public:
  EssayFolderCard(EssayFolder folder, std::function<void()> onTap, QWidget* parent)
      : EssayCard(std::move(onTap), parent), folder_(std::move(folder)) {
    setObjectName(QStringLiteral("essay-folder-card"));
    setAccessibleName(folder_.name + QStringLiteral(", ") + essayFolderSummary(folder_));
  }
  const EssayFolder& folder() const { return folder_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setLayoutDirection(layoutDirection());
    const AppPalette pal = appPaletteOf(this);
    const bool dark = appThemeOf(this).isDark();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    paintFrame(p, std::nullopt);
    const double w = width();
    paintTile(p, kFolderIcon, essayAmber(dark), kit::mirrored(QRectF(16, 16, 44, 44), w, rtl));
    const TextStyle name = bodyTextStyle(this, 15, 800, pal.textPrimary);
    // Text is drawn left to right from here on, even in a mirrored layout. The rectangles are
    // already mirrored by hand, so only the positions change sides.
    p.setLayoutDirection(Qt::LeftToRight);
    // In a card 300 wide the name runs from x = 72 to 260, which clears the tile ending at 60 and
    // the arrow starting at 264. Right to left, the same rectangles are reflected across the
    // width.
    kit::drawClamped(p, kit::mirrored(QRectF(72, 16, w - 72 - 40, 44), w, rtl), name, folder_.name,
                     2, textAlign(rtl));
    kit::drawIcon(p, kit::mirrored(QRectF(w - 36, 26, 24, 24), w, rtl),
                  rtl ? Icon::chevronLeft : Icon::chevronRight, 22, kit::rgba(pal.textSecondary));
    kit::drawText(p, kit::mirrored(QRectF(16, height() - 36, w - 32, 22), w, rtl),
                  bodyTextStyle(this, 12.5, 600, pal.textSecondary), essayFolderSummary(folder_),
                  textAlign(rtl));
  }

 private:
  EssayFolder folder_;
};

class EssaySetCard : public EssayCard {
 public:
  EssaySetCard(EssayCatalogEntry entry, std::function<void()> onTap, QWidget* parent)
      : EssayCard(std::move(onTap), parent), entry_(std::move(entry)) {
    setObjectName(QStringLiteral("essay-set-card"));
    setAccessibleName(entry_.title);
  }
  const EssayCatalogEntry& entry() const { return entry_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setLayoutDirection(layoutDirection());
    const AppPalette pal = appPaletteOf(this);
    const bool dark = appThemeOf(this).isDark();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const bool done = isEssaySetCompleted(entry_);
    paintFrame(p, done ? std::optional<QRgb>(essayGreen(dark)) : std::nullopt);
    const double w = width();
    paintTile(p, kNoteIcon, pal.accent, kit::mirrored(QRectF(16, 16, 44, 44), w, rtl));
    p.setLayoutDirection(Qt::LeftToRight);
    kit::drawClamped(p, kit::mirrored(QRectF(72, 16, w - 88, 48), w, rtl),
                     bodyTextStyle(this, 15, 800, pal.textPrimary), entry_.title, 2,
                     textAlign(rtl));
    const QRectF foot(16, height() - 38, w - 32, 22);
    kit::drawText(
        p, kit::mirrored(foot, w, rtl), monoNumberStyle(pal.textSecondary, 12.5, 700),
        QStringLiteral("%1/%2 prompts").arg(entry_.solvedQuestions).arg(entry_.questionCount),
        textAlign(rtl));
    // Shares the foot rectangle with the prompt count but is aligned to the opposite edge, so the
    // two texts sit at either end of one line. An entry without a best accuracy shows the count
    // alone.
    if (entry_.bestAccuracy) {
      kit::drawText(p, kit::mirrored(foot, w, rtl),
                    bodyTextStyle(this, 12.5, 800, essayAmber(dark)),
                    QStringLiteral("Best %1%").arg(*entry_.bestAccuracy), textAlign(!rtl));
    }
  }

 private:
  EssayCatalogEntry entry_;
};

}  // namespace

EssayCardGrid::EssayCardGrid(int rowHeight, QWidget* parent)
    : QWidget(parent), rowHeight_(rowHeight) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

int EssayCardGrid::columnsFor(double width) {
  // Both limits are inclusive: 820 gives three columns, 819 two, 520 two and 519 one.
  return width >= 820 ? 3 : width >= 520 ? 2 : 1;
}

// Takes the cards in display order and becomes their parent, so they are deleted with the grid.
// Reparenting hides a widget, hence the explicit show(). Their positions are set in resizeEvent;
// updateGeometry() only tells the surrounding layout that the wanted height may have changed.
void EssayCardGrid::setCards(const std::vector<QWidget*>& cards) {
  cards_ = cards;
  for (QWidget* card : cards_) {
    card->setParent(this);
    card->show();
  }
  updateGeometry();
}

int EssayCardGrid::heightForWidth(int width) const {
  const int cols = columnsFor(width);
  // Rounds up, so a partly filled last row counts: 7 cards in 3 columns give (7 + 2) / 3 = 3 rows
  // and two gaps. No cards give a height of 0, where the general formula would yield minus one
  // gap.
  const int rows = int((cards_.size() + std::size_t(cols) - 1) / std::size_t(cols));
  return rows == 0 ? 0 : rows * rowHeight_ + (rows - 1) * kGap;
}

// Fills the grid row by row: with three columns, the card at index 4 lands in column 1 of row 1,
// both counted from 0. The gaps are taken off the width before it is divided, and right to left
// each finished cell is mirrored, so the first card starts at the right.
void EssayCardGrid::resizeEvent(QResizeEvent*) {
  const int cols = columns();
  const double cellW = (width() - (cols - 1) * kGap) / double(cols);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  for (std::size_t i = 0; i < cards_.size(); ++i) {
    const int col = int(i % std::size_t(cols));
    const int row = int(i / std::size_t(cols));
    const double x = col * (cellW + kGap);
    QRectF r(x, row * (rowHeight_ + kGap), cellW, rowHeight_);
    cards_[i]->setGeometry(kit::mirrored(r, width(), rtl).toRect());
  }
}

EssaysBrowserScreen::EssaysBrowserScreen(std::shared_ptr<EssayBrowserController> controller,
                                         std::shared_ptr<SubjectIconSource> icons, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)), icons_(std::move(icons)) {
  setObjectName(QStringLiteral("EssaysBrowserScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  layout->addWidget(scroll_);
  pull_ = new PullToRefresh(scroll_);
  // A QCoro task starts when called and runs on after its Task object is dropped, so a local
  // variable is enough here and for the loads below.
  connect(pull_, &PullToRefresh::refreshRequested, this, [this] { auto running = refresh(); });

  auto* page = new QWidget(scroll_);
  auto* centre = new QHBoxLayout(page);
  centre->setContentsMargins(0, 0, 0, 0);
  column_ = new QWidget(page);
  // The extra 32 covers the column's 16-pixel side margins, so the content itself can reach the
  // full 1120.
  column_->setMaximumWidth(kMaxWidth + 32);
  centre->addWidget(column_, 1);
  auto* col = new QVBoxLayout(column_);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(16);

  // The bar and its search field are created once and only moved between the rebuilt parts by
  // render. Creating them anew at each keystroke would lose the focus and the cursor.
  bar_ = new QWidget(column_);
  auto* barLayout = new QBoxLayout(QBoxLayout::LeftToRight, bar_);
  barLayout->setContentsMargins(0, 0, 0, 0);
  barLayout->setSpacing(12);
  search_ = new SearchBox(bar_);
  search_->setObjectName(QStringLiteral("essay-search"));
  search_->setMinimumWidth(220);
  search_->setMaximumWidth(360);
  barLayout->addWidget(search_, 1);
  connect(search_, &SearchBox::edited, this, [this](const QString& text) {
    if (controller_) {
      controller_->setEssaySearchText(text);
    }
  });
  connect(search_, &SearchBox::cleared, this, [this] {
    if (controller_) {
      controller_->setEssaySearchText(QString());
    }
  });
  scroll_->setWidget(page);

  // Must come after the scroll area, column and search field exist, because it renders at once and
  // uses all three.
  follow();
  QPointer<EssaysBrowserScreen> self(this);
  // The first load waits for the event loop, so construction finishes before the controller can
  // publish its results. It passes false, where the refresh actions pass true.
  QTimer::singleShot(0, this, [self] {
    if (self && self->controller_) {
      auto loading = self->controller_->loadEssayBrowser(false);
    }
  });
}

// Clearing the shared flag tells a refresh() still waiting for its load not to touch the screen.
// Removing the listener matters just as much when others still hold the controller, since its
// callback captures a plain this.
EssaysBrowserScreen::~EssaysBrowserScreen() {
  *alive_ = false;
  if (controller_ && listener_) {
    controller_->removeListener(listener_);
  }
}

// Setting the same controller again changes nothing, which avoids a second listener. Otherwise the
// old listener is removed while controller_ still points to its owner; listener_ = 0 then stands
// for none. A null controller leaves the last rendered page in place, as follow() returns early.
void EssaysBrowserScreen::setController(std::shared_ptr<EssayBrowserController> controller) {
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

void EssaysBrowserScreen::follow() {
  if (!controller_) {
    return;
  }
  // The field takes over the new controller's search text before listening starts, and the forced
  // render replaces what was built from the previous one.
  search_->edit()->setText(controller_->state().searchText);
  listener_ = controller_->addListener([this] { onPublished(); });
  render(true);
}

void EssaysBrowserScreen::onPublished() {
  const QString& text = controller_->state().searchText;
  // Typing comes back here as a published state with the same text. Writing it again would send
  // the cursor to the end and drop the undo history in the middle of an edit, so only a differing
  // text is set.
  if (search_->edit()->text() != text) {
    search_->edit()->setText(text);
    search_->edit()->setCursorPosition(text.size());
  }
  render(false);
}

// An open subject is checked first, so a selected group has no effect without one. A group that is
// present but empty still counts as a folder; its page then uses a general title.
EssaysBrowserScreen::Page EssaysBrowserScreen::page() const {
  if (!controller_ || !controller_->state().subjectOpen) {
    return Page::subjects;
  }
  return controller_->state().selectedGroup ? Page::folder : Page::subject;
}

QCoro::Task<void> EssaysBrowserScreen::refresh() {
  // Both shared pointers are copied into the coroutine before it suspends, because the screen may
  // be destroyed during the load. Afterwards the flag is read from the copy, and members are
  // touched only if it still holds true.
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<EssayBrowserController> controller = controller_;
  if (!controller) {
    co_return;
  }
  pull_->setRefreshing(true);
  co_await controller->loadEssayBrowser(true);
  if (*alive) {
    pull_->setRefreshing(false);
  }
}

void EssaysBrowserScreen::go(const QString& location) {
  // Without a navigator above this widget the request is dropped.
  if (Navigator* navigator = Navigator::of(this)) {
    navigator->goToTabByPath(location);
  }
}

void EssaysBrowserScreen::openEssaySet(const EssayCatalogEntry& entry) {
  go(essaySetLocation(entry.id, entry.title, entry.unitId));
}

void EssaysBrowserScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The key is 1 below a viewport width of 560 and 0 from there on. Only a change of key rebuilds
  // the page: shrinking from 700 to 600 does not, going on to 559 does. Card columns adapt
  // separately in the grid's own resizeEvent.
  const int key = scroll_->viewport()->width() < 560 ? 1 : 0;
  if (key != layoutKey_) {
    render(true);
  }
}

void EssaysBrowserScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LayoutDirectionChange) {
    // The state is unchanged in both cases, so an unforced render would return early and leave
    // labels and icons with the colours they were built with.
    render(true);
  }
}

void EssaysBrowserScreen::render(bool force) {
  if (!controller_) {
    return;
  }
  const EssayBrowserState& state = controller_->state();
  // rendered_ is a copy of the state last drawn, not a reference, so a change in the controller
  // can be told from a repeated publication. Width, palette and direction are not part of that
  // state, which is why their handlers force the render.
  if (!force && rendered_ && *rendered_ == state) {
    return;
  }
  rendered_ = state;
  layoutKey_ = scroll_->viewport()->width() < 560 ? 1 : 0;
  auto* col = static_cast<QVBoxLayout*>(column_->layout());
  // Focus and scroll position are read before anything is removed, as the rebuild can change both.
  const bool hadFocus = search_->edit()->hasFocus();
  const int scrollY = scroll_->verticalScrollBar()->value();
  for (QWidget* old : {top_, bottom_}) {
    if (old) {
      col->removeWidget(old);
      old->hide();
      // Deletion is deferred because render can be reached from a click on a card inside the old
      // part; deleting it at once would destroy the button while its handler is still running.
      old->deleteLater();
    }
  }
  col->removeWidget(bar_);
  while (col->count() > 0) {
    // With both parts and the bar taken out, what remains is the stretch of the last render.
    // takeAt hands the item to the caller, so it must be deleted, or one more stretch would pile
    // up at each render.
    delete col->takeAt(0);
  }
  // Both members are set before the page builders run, since those use top_ and bottom_ as
  // parents.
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
    // The chips receive their selected state when created, so a changed filter needs new ones. The
    // old box leaves by deferred deletion too, as the chip just clicked may be in it.
    if (chips_) {
      bar_->layout()->removeWidget(chips_);
      chips_->hide();
      chips_->deleteLater();
    }
    chips_ = statusChips();
    chips_->setParent(bar_);
    static_cast<QBoxLayout*>(bar_->layout())
        ->setDirection(layoutKey_ ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    bar_->layout()->addWidget(chips_);
    chips_->show();
    search_->setHint(QStringLiteral("Search essays in ") + selectedEssaySubjectName(state) +
                     QStringLiteral("..."));
  }
  top_->show();
  bottom_->show();
  // Typing goes on after a rebuild only where the bar is still shown; on the other two pages the
  // focus is not given back.
  if (hadFocus && bar_->isVisible()) {
    search_->edit()->setFocus();
  }
  QPointer<QScrollArea> scroll(scroll_);
  // Set on the next turn of the event loop, when the new content can have been laid out. A scroll
  // bar limits its value to the current range, so restoring at once could cut the position to an
  // outdated one. A shorter page ends up at its own maximum.
  QTimer::singleShot(0, this, [scroll, scrollY] {
    if (scroll) {
      scroll->verticalScrollBar()->setValue(scrollY);
    }
  });
}

QWidget* EssaysBrowserScreen::headline(const QString& text) {
  TextStyle s = appThemeOf(this).textTheme.headlineSmall;
  s.weight = 900;
  s.color = appPaletteOf(this).textPrimary;
  auto* label = styledLabel(text, s, nullptr, true);
  label->setObjectName(QStringLiteral("essay-headline"));
  return label;
}

QWidget* EssaysBrowserScreen::section(Icon icon, const QString& label, int count) {
  const AppPalette pal = appPaletteOf(this);
  auto* head = new QWidget;
  head->setObjectName(QStringLiteral("essay-section"));
  head->setAccessibleName(label);
  auto* row = new QHBoxLayout(head);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(new IconGlyph(icon, 20, kit::rgba(pal.accent), false, head));
  row->addWidget(styledLabel(label, bodyTextStyle(this, 16, 800, pal.textPrimary), head));
  row->addWidget(new CountPill(count, head));
  row->addStretch(1);
  return head;
}

QWidget* EssaysBrowserScreen::savedLinks() {
  const EssayBrowserState& state = controller_->state();
  const bool dark = appThemeOf(this).isDark();
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  QPointer<EssaysBrowserScreen> self(this);
  // Builds one tap handler per target. Each handler owns its copy of the location and does nothing
  // once the screen is gone.
  auto open = [self](QString location) {
    return [self, location] {
      if (self) {
        self->go(location);
      }
    };
  };
  auto* saved = new CountPillButton(Icon::bookmark, QStringLiteral("Saved"),
                                    int(state.savedLists.flagged.size()), essayAmber(dark), dark,
                                    open(QStringLiteral("/essays/saved?kind=flagged")), box);
  saved->setObjectName(QStringLiteral("essay-link-saved"));
  auto* review = new CountPillButton(
      Icon::errorCircle, QStringLiteral("Needs Review"), int(state.savedLists.needsReview.size()),
      essayAmber(dark), dark, open(QStringLiteral("/essays/saved?kind=needs-review")), box);
  review->setObjectName(QStringLiteral("essay-link-review"));
  row->addWidget(saved);
  row->addWidget(review);
  return box;
}

QWidget* EssaysBrowserScreen::statusChips() {
  const EssayBrowserState& state = controller_->state();
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("essay-status-chips"));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  const std::pair<EssayStatusFilter, QString> chips[] = {
      {EssayStatusFilter::all, QStringLiteral("All")},
      {EssayStatusFilter::inProgress, QStringLiteral("In Progress")},
      {EssayStatusFilter::completed, QStringLiteral("Completed")},
  };
  for (const auto& [filter, label] : chips) {
    // The chip holds the controller weakly, so a chip awaiting deletion neither keeps it alive nor
    // calls one that is gone. The new filter becomes visible through the render that follows
    // publication, not by the chip changing itself.
    std::weak_ptr<EssayBrowserController> weak = controller_;
    const EssayStatusFilter value = filter;
    auto* chip = new SelectChip(
        label, state.statusFilter == filter,
        [weak, value] {
          if (auto c = weak.lock()) {
            c->setEssayStatusFilter(value);
          }
        },
        box);
    chip->setObjectName(QStringLiteral("essay-status-chip"));
    row->addWidget(chip);
  }
  row->addStretch(1);
  return box;
}

QWidget* EssaysBrowserScreen::setGrid(const std::vector<EssayCatalogEntry>& sets) {
  auto* grid = new EssayCardGrid(kSetRow);
  grid->setObjectName(QStringLiteral("essay-set-grid"));
  std::vector<QWidget*> cards;
  QPointer<EssaysBrowserScreen> self(this);
  for (const EssayCatalogEntry& entry : sets) {
    cards.push_back(new EssaySetCard(
        entry,
        [self, entry] {
          if (self) {
            self->openEssaySet(entry);
          }
        },
        nullptr));
  }
  grid->setCards(cards);
  return grid;
}

void EssaysBrowserScreen::buildSubjectsPage(QVBoxLayout* top, QVBoxLayout* bottom) {
  const EssayBrowserState& state = controller_->state();
  const AppPalette pal = appPaletteOf(this);
  const bool narrow = layoutKey_ == 1;
  auto* actions = new QWidget;
  auto* actionRow = new QHBoxLayout(actions);
  actionRow->setContentsMargins(0, 0, 0, 0);
  actionRow->setSpacing(8);
  actionRow->addWidget(savedLinks());
  auto* reload = new BarIconButton(Icon::refresh, QStringLiteral("Refresh Essays"), actions);
  reload->setObjectName(QStringLiteral("essay-refresh"));
  reload->setGlyph(Icon::refresh, kit::rgba(pal.textSecondary));
  std::weak_ptr<EssayBrowserController> weak = controller_;
  connect(reload, &QAbstractButton::clicked, this, [weak] {
    if (auto c = weak.lock()) {
      auto loading = c->loadEssayBrowser(true);
    }
  });
  actionRow->addWidget(reload);
  top->addWidget(wrappingRow(headline(QStringLiteral("Essays")), actions, narrow));
  top->addWidget(styledLabel(
      QStringLiteral("Pick a subject to practice written or handwritten answers graded instantly "
                     "by AI."),
      bodyTextStyle(this, 14, 500, pal.textSecondary), top_, true));

  const std::vector<SubjectCardSummary> summaries = essaySubjectSummaries(state.catalog);
  // Loading and error take over the page only while there are no subjects to show. A reload with
  // subjects at hand keeps the grid, even if it fails, and during a retry the ring takes
  // precedence over an earlier error.
  if (state.loading && summaries.empty()) {
    auto* holder = new QWidget(bottom_);
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(32, 32, 32, 32);
    box->addWidget(new ProgressRing(36, holder), 0, Qt::AlignHCenter);
    bottom->addWidget(holder);
  } else if (state.error && summaries.empty()) {
    bottom->addWidget(new EssayMessageBox(QStringLiteral("Unable to load essay subjects"),
                                          *state.error, bottom_));
  } else if (!summaries.empty()) {
    QPointer<EssaysBrowserScreen> self(this);
    bottom->addWidget(new SubjectGrid(
        summaries,
        [weak, self](const QString& slug) {
          // Locking gives a strong reference that keeps the controller alive for the whole
          // handler. The field is cleared before the subject is selected, so the new page does not
          // open with leftover search text.
          auto c = weak.lock();
          if (!c || !self) {
            return;
          }
          self->search_->edit()->clear();
          c->selectEssaySubject(slug);
        },
        false, false, icons_, bottom_));
  } else {
    bottom->addWidget(new EssayMessageBox(
        QStringLiteral("No essay sets available yet"),
        QStringLiteral("No essay assignments are published for your academic year yet. Pull down "
                       "to refresh or check back soon!"),
        bottom_));
  }
}

void EssaysBrowserScreen::buildSubjectPage(QVBoxLayout* top, QVBoxLayout* bottom) {
  const EssayBrowserState& state = controller_->state();
  const bool narrow = layoutKey_ == 1;
  const QString name = selectedEssaySubjectName(state);
  std::weak_ptr<EssayBrowserController> weak = controller_;
  QPointer<EssaysBrowserScreen> self(this);
  auto* back = new BackLinkButton(QStringLiteral("Back to Essays"), [weak, self] {
    auto c = weak.lock();
    if (!c || !self) {
      return;
    }
    self->search_->edit()->clear();
    c->resetEssayBrowserFilters();
  });
  back->setObjectName(QStringLiteral("essay-back-link"));
  top->addWidget(back, 0, Qt::AlignLeading);
  top->addWidget(wrappingRow(headline(name), savedLinks(), narrow));

  const std::vector<EssayCatalogEntry> visible = visibleEssaySets(state);
  if (visible.empty()) {
    // Chooses the message for an empty list: with a search text or a status other than all, the
    // advice is to relax the filter; otherwise the subject is reported as having no sets yet.
    const bool filtering =
        !state.searchText.isEmpty() || state.statusFilter != EssayStatusFilter::all;
    bottom->addWidget(
        filtering ? new EssayMessageBox(
                        QStringLiteral("No essay sets match your filter."),
                        QStringLiteral("Try clearing your search or changing the status filter."),
                        bottom_)
                  : new EssayMessageBox(QStringLiteral("No essay sets available yet"),
                                        QStringLiteral("There are no essay assignments published "
                                                       "in ") +
                                            name + QStringLiteral(" yet."),
                                        bottom_));
    return;
  }
  const std::vector<EssayFolder> folders = essayFoldersOf(state);
  // Without folders the visible sets form one plain grid with no headings. With folders, these
  // come first under a heading, and the direct sets follow only if there are some, so 3 folders
  // and no direct sets show a single section.
  if (folders.empty()) {
    bottom->addWidget(setGrid(visible));
    return;
  }
  bottom->addWidget(section(kFolderIcon, QStringLiteral("Topics & Folders"), int(folders.size())));
  auto* grid = new EssayCardGrid(kFolderRow, bottom_);
  grid->setObjectName(QStringLiteral("essay-folder-grid"));
  std::vector<QWidget*> cards;
  for (const EssayFolder& folder : folders) {
    // The handler needs its own copy of the name, as the folders vector ends with this function.
    const QString folderName = folder.name;
    cards.push_back(new EssayFolderCard(
        folder,
        [weak, self, folderName] {
          auto c = weak.lock();
          if (!c || !self) {
            return;
          }
          self->search_->edit()->clear();
          c->selectEssayFolder(folderName);
        },
        nullptr));
  }
  grid->setCards(cards);
  bottom->addWidget(grid);
  const std::vector<EssayCatalogEntry> direct = directEssaySets(state);
  if (!direct.empty()) {
    bottom->addSpacing(14);
    bottom->addWidget(
        section(kReviewIcon, QStringLiteral("Direct Essay Sets"), int(direct.size())));
    bottom->addWidget(setGrid(direct));
  }
}

void EssaysBrowserScreen::buildFolderPage(QVBoxLayout* top, QVBoxLayout* bottom) {
  const EssayBrowserState& state = controller_->state();
  const AppPalette pal = appPaletteOf(this);
  const QString name = selectedEssaySubjectName(state);
  std::weak_ptr<EssayBrowserController> weak = controller_;
  QPointer<EssaysBrowserScreen> self(this);
  // Goes up one level only: this handler clears the selection, while the subject page's link
  // resets the filters. Neither switches pages itself; page() decides from the state published
  // next.
  auto* back = new BackLinkButton(QStringLiteral("Back to ") + name, [weak, self] {
    auto c = weak.lock();
    if (!c || !self) {
      return;
    }
    self->search_->edit()->clear();
    c->clearEssayBrowserSelection();
  });
  back->setObjectName(QStringLiteral("essay-back-link"));
  top->addWidget(back, 0, Qt::AlignLeading);
  auto* title = new QWidget;
  auto* titleRow = new QHBoxLayout(title);
  titleRow->setContentsMargins(0, 0, 0, 0);
  titleRow->setSpacing(10);
  titleRow->addWidget(new IconGlyph(kFolderOpenIcon, 28, kit::rgba(pal.accent), false, title));
  const QString group = state.selectedGroup.value_or(QString());
  // An empty group name would leave the heading blank, so it gets a general title.
  titleRow->addWidget(headline(group.isEmpty() ? QStringLiteral("Folder") : group), 1);
  top->addWidget(title);
  const std::vector<EssayCatalogEntry> sets = setsOfSelectedFolder(state);
  if (sets.empty()) {
    bottom->addWidget(new EssayMessageBox(QStringLiteral("No essay sets in this folder"),
                                          QStringLiteral("Check back soon for updated prompts."),
                                          bottom_));
    return;
  }
  bottom->addWidget(setGrid(sets));
}

}  // namespace lumora::essays
