/*
 * Rebuilds its chips and card list from the browser controller's state: a published state, a chip
 * tap, a palette change and new student subjects all end in render(). That method restyles the
 * title, replaces both chips and swaps the content widget for a column of cards or an empty
 * message. The screen stores just the chosen kind, while the prompts stay with the controller,
 * whose listener must be removed before the screen is gone. A tapped card goes through openItem(),
 * which hands the prompt's location to the navigator.
 */
#include "app/ai/essays/essays_saved_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ai/essays/essay_browser_lists.h"
#include "app/ai/essays/essay_views_kit.h"
#include "app/content/view/rich_content_text.h"
#include "app/core/leave_test_player.h"
#include "app/core/navigator.h"
#include "app/ui/app_palette.h"
#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"
#include "app/ui/list_views.h"
#include "app/ui/styled_views.h"

namespace lumora::essays {
namespace {

const QString kFlagged = QStringLiteral("flagged");
const QString kNeedsReview = QStringLiteral("needs-review");

// One saved prompt: label and percent, the prompt text; a tap opens it.
class SavedEssayItemCard : public BoxFrame {
 public:
  SavedEssayItemCard(const QString& label, std::optional<int> percent, const QString& text,
                     std::function<void()> onTap, QWidget* parent)
      : BoxFrame(parent), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("saved-essay-card"));
    setCursor(Qt::PointingHandCursor);
    const AppPalette pal = appPaletteOf(this);
    const bool dark = appThemeOf(this).isDark();
    setLook(kit::rgba(pal.surface), kit::rgba(pal.border), 1, 14);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    auto* name = styledLabel(label, bodyTextStyle(this, 14, 800, essayAmber(dark)), this, true);
    name->setObjectName(QStringLiteral("saved-essay-label"));
    head->addWidget(name, 1);
    // A prompt without a percentage gets no pill at all, so an ungraded one is not shown as 0%.
    if (percent) {
      auto* pill = new QLabel(QString::number(*percent) + u'%', this);
      pill->setObjectName(QStringLiteral("saved-essay-percent"));
      // The background needs the HexArgb form because name() alone writes #RRGGBB and would drop
      // the 0.14 opacity, leaving amber text on solid amber.
      pill->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; "
                                         "padding: 2px 9px; font-weight: 800; }")
                              .arg(kit::rgba(essayAmber(dark)).name(),
                                   kit::withOpacity(essayAmber(dark), 0.14).name(QColor::HexArgb)));
      head->addWidget(pill, 0, Qt::AlignTop);
    }
    column->addLayout(head);
    auto* prompt = new RichContentText(text, bodyTextStyle(this, 14.5, 400, pal.textPrimary), this);
    // Lets clicks on the prompt text fall through to the card, whose own mouse handler does the
    // opening.
    prompt->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(prompt);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The release must still be inside the card, so pressing and then sliding off cancels the tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) {
      onTap_();
    }
  }

 private:
  std::function<void()> onTap_;
};

}  // namespace

QString savedEssayKindOf(const QString& kind) {
  // The match is exact and case-sensitive: "Needs-Review" or an unknown kind from the address
  // falls back to "flagged", so kind_ holds one of these two values.
  return kind == kNeedsReview ? kNeedsReview : kFlagged;
}

SavedEssaysScreen::SavedEssaysScreen(const QString& kind,
                                     std::shared_ptr<EssayBrowserController> controller,
                                     StudentSubjects subjects, QWidget* parent)
    : QWidget(parent),
      kind_(savedEssayKindOf(kind)),
      controller_(std::move(controller)),
      subjects_(std::move(subjects)) {
  setObjectName(QStringLiteral("SavedEssaysScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new QWidget(this);
  header->setFixedHeight(56);
  auto* bar = new QHBoxLayout(header);
  bar->setContentsMargins(4, 0, 8, 0);
  auto* back = new BarIconButton(Icon::arrowBack, QStringLiteral("Back"), header);
  back->setObjectName(QStringLiteral("saved-essays-back"));
  back->setMirroredInRtl(true);
  connect(back, &QAbstractButton::clicked, this, [this] { leaveTestPlayer(this); });
  title_ = new QLabel(QStringLiteral("Saved & Needs Review Essays"), header);
  QLabel* title = title_;
  title->setObjectName(QStringLiteral("saved-essays-title"));
  bar->addWidget(back);
  bar->addWidget(title, 1);
  layout->addWidget(header);
  chipsRow_ = new QWidget(this);
  auto* chips = new QHBoxLayout(chipsRow_);
  chips->setContentsMargins(16, 8, 16, 8);
  chips->setSpacing(8);
  layout->addWidget(chipsRow_);
  body_ = new QVBoxLayout;
  body_->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(body_, 1);

  // Registered after title_, chipsRow_ and body_ exist, because render() uses all three. The
  // listener captures a bare this, which is why the destructor has to remove it.
  if (controller_) {
    listener_ = controller_->addListener([this] { render(); });
  }
  // Shows whatever the controller already holds before any reload. With no controller this gives
  // two zero counts and the empty message.
  render();
  std::weak_ptr<EssayBrowserController> weak = controller_;
  // The zero timer starts the reload from the event loop, after the constructor has returned.
  // Having this as context drops the call if the screen is destroyed first, and the weak pointer
  // keeps the pending timer from prolonging the controller's life. The task is not awaited; newly
  // published state comes back through the listener.
  QTimer::singleShot(0, this, [weak] {
    if (auto c = weak.lock()) {
      auto refreshing = c->refreshSavedEssayList();
    }
  });
}

SavedEssaysScreen::~SavedEssaysScreen() {
  // The controller is shared and may outlive the screen. A listener id of 0 means nothing was
  // registered.
  if (controller_ && listener_) {
    controller_->removeListener(listener_);
  }
}

void SavedEssaysScreen::setKind(const QString& kind) {
  kind_ = savedEssayKindOf(kind);
  render();
}

const std::vector<SavedEssayItem>& SavedEssaysScreen::shownItems() const {
  // The method returns a reference, so the case without a controller needs an empty list that
  // outlives the call.
  static const std::vector<SavedEssayItem> none;
  if (!controller_) {
    return none;
  }
  const SavedEssayLists& lists = controller_->state().savedLists;
  return kind_ == kNeedsReview ? lists.needsReview : lists.flagged;
}

QString SavedEssaysScreen::itemLabel(const SavedEssayItem& item) const {
  const std::vector<EssayUnit> units =
      controller_ ? controller_->state().catalog.units : std::vector<EssayUnit>{};
  // The label is looked up from both the catalogue's units and the student's own subjects. With a
  // label "Biology" and a title "Cells" the line reads "Biology • Cells"; when no label is found
  // it is just "Cells".
  const std::optional<QString> label = resolveEssaySubjectLabel(
      item.subject, units, subjects_ ? subjects_() : std::vector<StudentSubject>{});
  return label ? *label + QStringLiteral(" • ") + item.essayTitle : item.essayTitle;
}

void SavedEssaysScreen::openItem(const SavedEssayItem& item) {
  // Without a navigator above this widget the tap does nothing.
  if (Navigator* navigator = Navigator::of(this)) {
    navigator->goToTabByPath(
        savedEssayLocation(item.essayId, item.questionId, item.essayTitle, item.subject));
  }
}

void SavedEssaysScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Colours are fixed into the labels, cards and style sheets when they are built, so a new
  // palette calls for a full rebuild.
  if (event->type() == QEvent::PaletteChange) {
    render();
  }
}

void SavedEssaysScreen::render() {
  const AppPalette pal = appPaletteOf(this);
  applyTextStyle(title_, bodyTextStyle(this, 17, 800, pal.textPrimary));
  auto* chips = static_cast<QHBoxLayout*>(chipsRow_->layout());
  while (QLayoutItem* item = chips->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // A chip's own tap runs setKind() and so this loop, which means the chip may still be
      // executing its callback here. deleteLater() puts its destruction off until that has
      // returned, and hide() takes it off the screen at once.
      w->hide();
      w->deleteLater();
    }
    // takeAt() passes ownership of the layout item to the caller. The trailing stretch is an item
    // without a widget, so it is freed here too.
    delete item;
  }
  const SavedEssayLists lists = controller_ ? controller_->state().savedLists : SavedEssayLists{};
  QPointer<SavedEssaysScreen> self(this);
  auto chip = [&](const QString& label, const QString& kind) {
    // Captures its own copy of kind, since the parameter is gone by the time of a tap, and a
    // QPointer that turns null if the screen is destroyed.
    auto* c = new SelectChip(
        label, kind_ == kind,
        [self, kind] {
          if (self) {
            self->setKind(kind);
          }
        },
        chipsRow_, 13);
    c->setObjectName(QStringLiteral("saved-essays-chip-") + kind);
    chips->addWidget(c);
  };
  // Both counts come from the same lists, so the chip that is not selected also stays up to date.
  chip(QStringLiteral("Saved (%1)").arg(lists.flagged.size()), kFlagged);
  chip(QStringLiteral("Needs Review (%1)").arg(lists.needsReview.size()), kNeedsReview);
  chips->addStretch(1);

  if (content_) {
    // Taken out of the layout right away; otherwise the old content would share the space with the
    // new one until its deferred deletion.
    body_->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
  }
  const std::vector<SavedEssayItem>& items = shownItems();
  if (items.empty()) {
    auto* empty = styledLabel(
        kind_ == kNeedsReview
            ? QStringLiteral("Great job — no essay prompts currently score below 60%.")
            : QStringLiteral("No bookmarked essay prompts yet. Tap the bookmark icon inside any "
                             "essay set to save it here."),
        bodyTextStyle(this, 15, 600, pal.textSecondary), this, true);
    empty->setObjectName(QStringLiteral("saved-essays-empty"));
    empty->setAlignment(Qt::AlignCenter);
    auto* holder = new QWidget(this);
    auto* centred = new QVBoxLayout(holder);
    centred->setContentsMargins(32, 24, 32, 24);
    empty->setParent(holder);
    centred->addWidget(empty);
    content_ = holder;
  } else {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("saved-essays-list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(scroll);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    for (const SavedEssayItem& item : items) {
      // A missing score ratio stays missing instead of turning into a number, and the card then
      // leaves out its percentage.
      const std::optional<int> percent =
          item.scoreRatio ? std::optional<int>(roundedPercent(*item.scoreRatio)) : std::nullopt;
      column->addWidget(new SavedEssayItemCard(
          itemLabel(item), percent, item.questionText,
          [self, item] {
            if (self) {
              self->openItem(item);
            }
          },
          list));
    }
    column->addStretch(1);
    // The list already has its layout and cards when it is handed over, as QScrollArea expects,
    // and the scroll area owns it from here on.
    scroll->setWidget(list);
    content_ = scroll;
  }
  body_->addWidget(content_);
  content_->show();
}

}  // namespace lumora::essays
