/*
 * Shows one essay set as a page with a top bar, a prompt view, an answer composer, graded attempts
 * and a bottom bar. The constructor builds the fixed widgets, then the controller and its
 * listener, draws once by hand and starts the load. From then on each controller change pushes the
 * study context to the companion and runs render(), which picks a view from the state and refills
 * the widgets. Clicks and edits go the other way, as calls on the controller, so the screen keeps
 * no answer or position of its own. Chips are rebuilt on each prompt render, while the prompt
 * card, composer and attempt cards are reused as long as what they were built from still holds.
 */
#include "app/ai/essays/essay_player_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/ai/essays/essay_answer_composer.h"
#include "app/ai/essays/essay_attempt_card.h"
#include "app/ai/essays/essay_providers.h"
#include "app/ai/essays/essay_views_kit.h"
#include "app/ai/yenna/yenna_context_block.h"
#include "app/content/view/rich_content_text.h"
#include "app/core/core_providers.h"
#include "app/core/leave_test_player.h"
#include "app/core/provider_scope.h"
#include "app/ui/app_button.h"
#include "app/ui/app_localizations.h"
#include "app/ui/app_palette.h"
#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"
#include "app/ui/loading_tips_card.h"
#include "app/ui/network_image.h"
#include "app/ui/styled_views.h"

namespace lumora::essays {
namespace {

// Caps both the scrolled column and the inner part of the bottom bar, so their edges line up. The
// layouts centre them: a 1200 px wide page leaves 160 px on each side.
constexpr int kMaxContentWidth = 880;
const QString kNoEssayQuestions = QStringLiteral("No essay questions found.");

// A bar in the theme's app-bar colours with a line along one edge.
class EdgeBar : public QWidget {
 public:
  EdgeBar(bool lineAtBottom, QWidget* parent) : QWidget(parent), bottom_(lineAtBottom) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const AppTheme& t = appThemeOf(this);
    p.fillRect(rect(), kit::rgba(t.components.appBar.background));
    // The line is 1 px high and lies inside the bar: with height 56 a bottom line starts at y =
    // 55. The header passes true and the bottom bar false, so both lines face the page.
    const double y = bottom_ ? height() - 1 : 0;
    p.fillRect(QRectF(0, y, width(), 1), kit::rgba(t.components.appBar.bottom.color));
  }

 private:
  bool bottom_;
};

// Fills itself with the theme's scaffold colour at each paint. It backs both the state view and
// the scrolled prompt page, so switching between them leaves the backdrop unchanged.
class PageBackground : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), kit::rgba(appThemeOf(this).scaffoldBackground));
  }
};

// A prompt's chip: "Q" + position, selected in the accent, a check mark once attempted.
class PromptChip : public QAbstractButton {
 public:
  // The selected and attempted flags are fixed here, so a change of either needs a new chip;
  // rebuildChips() makes them afresh. Painting reads selected_ and not the button's checked state,
  // which Qt flips on a click, so the colours follow the controller.
  PromptChip(int position, bool selected, bool attempted, QWidget* parent)
      : QAbstractButton(parent), selected_(selected), attempted_(attempted) {
    setText(QStringLiteral("Q") + QString::number(position));
    setObjectName(QStringLiteral("essay-question-chip"));
    setAccessibleName(text() + (attempted ? QStringLiteral(", attempted") : QString()));
    setCheckable(true);
    setChecked(selected);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(34);
  }
  bool attempted() const { return attempted_; }
  QSize sizeHint() const override {
    const TextStyle s = bodyTextStyle(this, 13, 700, 0);
    // Adds 14 px of padding on each side and, for an attempted prompt, 20 px for the 16 px check
    // mark and a 4 px gap. A text 20 px wide gives 48, or 68 with the mark. The 20 must match the
    // one in paintEvent().
    return QSize(int(kit::textWidth(s, text())) + 28 + (attempted_ ? 20 : 0), 34);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    const bool dark = appThemeOf(this).isDark();
    // The half-pixel inset puts the 1 px border on pixel centres, so it stays sharp under
    // antialiasing. The radius of 17 is half the fixed height, which makes the ends round.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    kit::fillRounded(p, r, 17, selected_ ? kit::rgba(pal.accent) : kit::rgba(pal.surface),
                     selected_ ? QColor() : kit::rgba(pal.border), 1);
    const QRgb colour = selected_ ? pal.onAccent : pal.textPrimary;
    const TextStyle s = bodyTextStyle(this, 13, 700, colour);
    const double textW = kit::textWidth(s, text());
    // Centres mark and text as one group. With width 68 and a 20 px text, x = (68 - 20 - 20) / 2 =
    // 14: the mark is drawn at 14 and the text at 34.
    double x = (width() - textW - (attempted_ ? 20 : 0)) / 2;
    if (attempted_) {
      kit::drawIcon(p, QRectF(x, (height() - 16) / 2.0, 16, 16), Icon::checkCircle, 16,
                    kit::rgba(selected_ ? pal.onAccent : essayGreen(dark)));
      x += 20;
    }
    kit::drawText(p, QRectF(x, 0, textW + 1, height()), s, text(),
                  Qt::AlignLeft | Qt::AlignVCenter);
    // A disabled chip gets a thin grey veil over its finished drawing, so its selection and check
    // mark stay readable while the screen is busy.
    if (!isEnabled()) {
      p.fillRect(rect(), QColor(128, 128, 128, 40));
    }
  }

 private:
  bool selected_;
  bool attempted_;
};

// "Previous" and "Next" of the bottom bar: the arrow before or after the label.
class MoveButton : public QAbstractButton {
 public:
  MoveButton(const QString& label, bool forward, QWidget* parent)
      : QAbstractButton(parent), forward_(forward) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(40);
  }
  QSize sizeHint() const override {
    // The 48 px are 24 for the 18 px arrow with its 6 px gap, plus 12 px of padding on each side.
    return QSize(int(kit::textWidth(bodyTextStyle(this, 14, 700, 0), text())) + 48, 40);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    const QRgb colour = isEnabled() ? accentText(pal) : pal.textSecondary;
    const double opacity = isEnabled() ? 1 : 0.5;
    p.setOpacity(opacity);
    const TextStyle s = bodyTextStyle(this, 14, 700, colour);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double textW = kit::textWidth(s, text());
    const double total = textW + 6 + 18;
    const double start = (width() - total) / 2;
    // Works out the physical side of the arrow by hand. "Next" has it on the right in a
    // left-to-right layout (true == false gives false) and on the left in a right-to-left one;
    // "Previous" is the reverse.
    const bool iconFirst = forward_ == rtl;
    QRectF icon(iconFirst ? start : start + textW + 6, (height() - 18) / 2.0, 18, 18);
    QRectF label(iconFirst ? start + 24 : start, 0, textW + 1, height());
    // The arrow's direction flips with the layout too: "Next" points right in left-to-right text
    // and left in right-to-left text.
    const bool pointsRight = forward_ != rtl;
    kit::drawIcon(p, icon, pointsRight ? Icon::arrowForward : Icon::arrowBack, 18,
                  kit::rgba(colour));
    // AlignAbsolute stops Qt from turning left into right in a right-to-left layout. The label's
    // rectangle is already mirrored above, so a second flip would misplace the text.
    kit::drawText(p, label, s, text(), Qt::AlignLeft | Qt::AlignVCenter | Qt::AlignAbsolute);
  }

 private:
  bool forward_;
};

// Leaves the colours to stylePill(), because the quota pill changes its colour with the state and
// is restyled on each render.
QLabel* pillLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// Tints the background with the text colour at 14% opacity. The HexArgb form is needed there: the
// default name() drops the alpha, and the text would vanish on a solid background of its own
// colour.
void stylePill(QLabel* label, QRgb colour) {
  label->setStyleSheet(
      QStringLiteral("QLabel { color: %1; background: %2; border-radius: 11px; padding: 3px 10px; "
                     "font-weight: 800; }")
          .arg(kit::rgba(colour).name(), kit::withOpacity(colour, 0.14).name(QColor::HexArgb)));
}

}  // namespace

// Gathers the dependencies in one go, so the screen and the grading hook work from this struct and
// need no scope later. pushContext is derived from the companion and must be set after it.
EssayPlayerServices EssayPlayerServices::of(ProviderScope& scope) {
  EssayPlayerServices s;
  s.store = scope.read(essaysStoreProvider);
  s.grader = scope.read(essayGraderProvider);
  s.clock = scope.read(clockProvider);
  s.browser = scope.notifier(essayBrowserProvider);
  s.progress = scope.read(studyProgressRecorderProvider);
  s.companion = scope.read(studyCompanionProvider);
  s.pushContext = companionPush(s.companion);
  return s;
}

// Returns an empty function when there is no companion, which the screen's listener tests before
// calling. Otherwise the lambda shares ownership of the companion, so the pointer it passes on
// stays valid for as long as the function exists.
std::function<void(const EssayPlayerController&, const void*)> EssayPlayerServices::companionPush(
    std::shared_ptr<StudyCompanion> companion) {
  if (!companion) {
    return {};
  }
  return [companion](const EssayPlayerController& player, const void* owner) {
    pushEssayContextToYenna(companion.get(), player, owner);
  };
}

// Runs the side effects of a grading result: progress, companion, then browser. Each service may
// be null and is then skipped. Neither the recording nor the browser reloads are awaited here.
void runEssayGradedHooks(const EssayPlayerServices& services, const EssayGradingResult& result) {
  // A deduplicated result is not recorded, so a resend that returns an earlier grading does not
  // count as a second solved question. The companion and the browser are still told.
  if (!result.deduplicated && services.progress) {
    auto recording = services.progress->recordSolvedQuestion(result.pointsAwarded, 0);
  }
  if (services.companion) {
    try {
      services.companion->reportAnswerToYenna(result.attempt.correct);
    } catch (...) {
      // The companion's failures never reach the player.
    }
  }
  if (services.browser) {
    auto loading = services.browser->loadEssayBrowser(true);
    auto refreshing = services.browser->refreshSavedEssayList();
  }
}

// Reads a decimal id and falls back to 0 for empty, malformed or too large text: "12" gives 12,
// "12a" gives 0.
std::int64_t essaySetIdOf(const QString& text) {
  bool ok = false;
  const std::int64_t id = text.toLongLong(&ok);
  return ok ? id : 0;
}

// Unlike essaySetIdOf(), maps both absent and unreadable text to nullopt, so the controller gets
// "no start question" instead of an id of 0.
std::optional<std::int64_t> essayQuestionIdOf(const std::optional<QString>& text) {
  if (!text) {
    return std::nullopt;
  }
  bool ok = false;
  const std::int64_t id = text->toLongLong(&ok);
  return ok ? std::optional<std::int64_t>(id) : std::nullopt;
}

// Order matters here: render() touches nearly every widget made below and also controller_, so the
// fixed widgets come first, then the controller, then the first render. Chips, prompt card,
// composer and attempt cards are left to the render methods.
EssayPlayerScreen::EssayPlayerScreen(std::int64_t setId,
                                     std::optional<std::int64_t> startQuestionId,
                                     EssayPlayerServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("EssayPlayerScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // Top bar.
  header_ = new EdgeBar(true, this);
  header_->setFixedHeight(56);
  auto* bar = new QHBoxLayout(header_);
  bar->setContentsMargins(4, 0, 8, 0);
  bar->setSpacing(6);
  back_ = new BarIconButton(Icon::arrowBack, QStringLiteral("Back"), header_);
  back_->setObjectName(QStringLiteral("essay-player-back"));
  back_->setMirroredInRtl(true);
  connect(back_, &QAbstractButton::clicked, this, [this] { leaveTestPlayer(this); });
  title_ = new QLabel(QStringLiteral("AI Essay"), header_);
  title_->setObjectName(QStringLiteral("essay-player-title"));
  // The Ignored policy keeps a long title from demanding its full width and squeezing the pill and
  // the bookmark. The label takes what is left, down to 40 px, and elideTitle() cuts the text to
  // fit.
  title_->setMinimumWidth(40);
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  quota_ = pillLabel(header_);
  quota_->setFixedHeight(26);
  quota_->setObjectName(QStringLiteral("essay-quota-pill"));
  bookmark_ = new BarIconButton(Icon::bookmarkBorder, QStringLiteral("Bookmark prompt"), header_);
  bookmark_->setObjectName(QStringLiteral("essay-bookmark"));
  // controller_ is still null at this point; the lambda reads it through this at the click, when
  // the constructor has long set it. The task is not awaited: a QCoro coroutine runs on after its
  // Task object is gone, and the outcome comes back through the listener.
  connect(bookmark_, &QAbstractButton::clicked, this,
          [this] { auto toggling = controller_->toggleEssayQuestionBookmark(); });
  bar->addWidget(back_);
  bar->addWidget(title_, 1);
  bar->addWidget(quota_, 0, Qt::AlignVCenter);
  bar->addWidget(bookmark_);
  layout->addWidget(header_);

  // Loading, error and empty views.
  stateView_ = new PageBackground(this);
  auto* stateColumn = new QVBoxLayout(stateView_);
  stateColumn->setContentsMargins(24, 24, 24, 24);
  stateColumn->setSpacing(14);
  // This stretch and the one at the end of the column centre the spinner, icon, message and button
  // vertically, whichever of them are visible.
  stateColumn->addStretch(1);
  loadingView_ = new LoadingTipsCard(QString(), true, false, 56, stateView_);
  stateColumn->addWidget(loadingView_, 0, Qt::AlignHCenter);
  errorIcon_ = new IconGlyph(Icon::errorCircle, 44, QColor(), false, stateView_);
  stateColumn->addWidget(errorIcon_, 0, Qt::AlignHCenter);
  message_ = new QLabel(stateView_);
  message_->setObjectName(QStringLiteral("essay-player-message"));
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignCenter);
  stateColumn->addWidget(message_);
  retry_ = new AppButton(AppButton::Kind::filled, QStringLiteral("Retry"), stateView_);
  retry_->setObjectName(QStringLiteral("essay-player-retry"));
  retry_->setLeadingIcon(Icon::refresh);
  // Passes true to force a new load, whereas the load at the end of the constructor passes false.
  connect(retry_, &QAbstractButton::clicked, this,
          [this] { auto loading = controller_->loadEssayPlayer(true); });
  stateColumn->addWidget(retry_, 0, Qt::AlignHCenter);
  stateColumn->addStretch(1);
  layout->addWidget(stateView_, 1);

  // The prompt page.
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("essay-player-scroll"));
  // Lets the page follow the viewport's width, so wrapped text reflows on a resize. The horizontal
  // bar can then stay off.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new PageBackground(scroll_);
  auto* centre = new QHBoxLayout(page);
  centre->setContentsMargins(0, 0, 0, 0);
  column_ = new QWidget(page);
  column_->setMaximumWidth(kMaxContentWidth);
  centre->addWidget(column_, 1);
  columnLayout_ = new QVBoxLayout(column_);
  columnLayout_->setContentsMargins(16, 16, 16, 24);
  columnLayout_->setSpacing(16);
  // The notice and the attempts block are created once as children of column_ but not yet laid
  // out; renderPrompt() puts them in their places on each pass.
  notice_ = new BoxFrame(column_);
  notice_->setObjectName(QStringLiteral("essay-notice"));
  auto* noticeRow = new QHBoxLayout(notice_);
  noticeRow->setContentsMargins(14, 10, 14, 10);
  noticeRow->setSpacing(8);
  noticeRow->addWidget(new IconGlyph(kStarIcon, 20, QColor(), false, notice_));
  noticeText_ = new QLabel(notice_);
  noticeText_->setWordWrap(true);
  noticeRow->addWidget(noticeText_, 1);
  attempts_ = new QWidget(column_);
  attempts_->setObjectName(QStringLiteral("essay-attempts"));
  auto* attemptsColumn = new QVBoxLayout(attempts_);
  attemptsColumn->setContentsMargins(0, 0, 0, 0);
  attemptsColumn->setSpacing(12);
  attemptsHeading_ = new QLabel(attempts_);
  attemptsHeading_->setObjectName(QStringLiteral("essay-attempts-heading"));
  attemptsColumn->addWidget(attemptsHeading_);
  // The cards get a layout of their own, so renderAttempts() can empty and refill it without
  // touching the heading above.
  attemptsList_ = new QVBoxLayout;
  attemptsList_->setSpacing(12);
  attemptsColumn->addLayout(attemptsList_);
  scroll_->setWidget(page);
  layout->addWidget(scroll_, 1);

  // Bottom bar.
  bottom_ = new EdgeBar(false, this);
  bottom_->setObjectName(QStringLiteral("essay-bottom-bar"));
  auto* bottomCentre = new QHBoxLayout(bottom_);
  bottomCentre->setContentsMargins(0, 0, 0, 0);
  auto* bottomInner = new QWidget(bottom_);
  bottomInner->setMaximumWidth(kMaxContentWidth);
  bottomCentre->addWidget(bottomInner, 1);
  auto* bottomRow = new QHBoxLayout(bottomInner);
  bottomRow->setContentsMargins(12, 8, 12, 8);
  previous_ = new MoveButton(QStringLiteral("Previous"), false, bottomInner);
  previous_->setObjectName(QStringLiteral("essay-previous"));
  next_ = new MoveButton(QStringLiteral("Next"), true, bottomInner);
  next_->setObjectName(QStringLiteral("essay-next"));
  position_ = new QLabel(bottomInner);
  position_->setObjectName(QStringLiteral("essay-position"));
  position_->setAlignment(Qt::AlignCenter);
  bottomRow->addWidget(previous_);
  bottomRow->addWidget(position_, 1);
  bottomRow->addWidget(next_);
  layout->addWidget(bottom_);
  // render() disables this button on the first prompt and the next one on the last, so a click
  // asks for an index inside the set.
  connect(previous_, &QAbstractButton::clicked, this,
          [this] { moveTo(controller_->state().currentIndex - 1); });
  connect(next_, &QAbstractButton::clicked, this,
          [this] { moveTo(controller_->state().currentIndex + 1); });

  // The hook captures a copy of the services and not this. A running submit holds the controller
  // by a shared pointer and can outlast the screen, so the hook must not depend on the screen
  // being alive.
  EssayPlayerServices hooks = services_;
  controller_ = std::make_shared<EssayPlayerController>(
      setId, startQuestionId, services_.store, services_.grader, services_.clock,
      [hooks](const EssayGradingResult& result) { runEssayGradedHooks(hooks, result); });
  // The returned handle is kept because the destructor needs it to unregister. The context is
  // pushed before the drawing, and a throw from it is caught so that render() still runs.
  listener_ = controller_->addListener([this] {
    if (services_.pushContext) {
      try {
        services_.pushContext(*controller_, this);
      } catch (...) {
        // The companion's failures never reach the player.
      }
    }
    render();
  });
  // The listener runs only on changes, so the initial state is drawn by hand. The load starts
  // last, with the listener in place, so that the changes it publishes reach render().
  render();
  auto loading = controller_->loadEssayPlayer(false);
}

// Clears the study context under the same owner pointer the listener pushed it with. The listener
// is removed before the controller is disposed, so nothing published during disposal can call
// render() on a screen being destroyed.
EssayPlayerScreen::~EssayPlayerScreen() {
  if (services_.companion) {
    // An exception leaving a destructor would end the program, so it has to be caught here.
    try {
      services_.companion->clearYennaStudyContext(this);
    } catch (...) {
      // Ignored as every failure of the companion.
    }
  }
  controller_->removeListener(listener_);
  controller_->disposeEssayPlayerController();
}

// Asks whether the bar would show once the screen does. isVisible() would answer false as long as
// the screen itself is not shown.
bool EssayPlayerScreen::bottomBarShown() const {
  return bottom_->isVisibleTo(this);
}

// While a submit or a bookmark change is running, render() disables Previous and Next and
// rebuildChips() disables the chips, which keeps the student on the prompt concerned.
bool EssayPlayerScreen::busy() const {
  return controller_->state().submitting || controller_->state().bookmarkBusy;
}

// Walks the layout and not cards_, because the map is sorted by attempt id while the layout holds
// the order on screen. Items without an attempt card are skipped.
std::vector<EssayAttemptCard*> EssayPlayerScreen::attemptCards() const {
  std::vector<EssayAttemptCard*> out;
  for (int i = 0; i < attemptsList_->count(); ++i) {
    if (auto* card = qobject_cast<EssayAttemptCard*>(attemptsList_->itemAt(i)->widget())) {
      out.push_back(card);
    }
  }
  return out;
}

// The controller decides whether the move happens, so the index is compared before and after. Only
// a real move drops the keyboard focus and scrolls to the top; a refused one leaves the student's
// place alone.
void EssayPlayerScreen::moveTo(int index) {
  const int before = controller_->state().currentIndex;
  controller_->goToEssayQuestion(index);
  if (controller_->state().currentIndex != before) {
    if (QWidget* focused = window()->focusWidget()) {
      focused->clearFocus();
    }
    scroll_->verticalScrollBar()->setValue(0);
  }
}

// Always cuts from the full titleText_, since a title already shortened could not grow back when
// the window widens. The tooltip and the accessible name carry the whole title.
void EssayPlayerScreen::elideTitle() {
  const int room = std::max(40, title_->width());
  title_->setText(title_->fontMetrics().elidedText(titleText_, Qt::ElideRight, room));
  title_->setToolTip(titleText_);
  title_->setAccessibleName(titleText_);
}

void EssayPlayerScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  QPointer<EssayPlayerScreen> self(this);
  // Waits for the next pass of the event loop, so that the title is measured after the resize,
  // including the header's own layout, has been handled. The timer is bound to this and the
  // pointer is guarded, so closing the screen in between does no harm.
  QTimer::singleShot(0, this, [self] {
    if (self) {
      self->elideTitle();
    }
  });
}

void EssayPlayerScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) {
    // The prompt card takes its colours when it is built, and its key covers content only.
    // Clearing the key forces renderPrompt() to build it again in the new colours.
    promptKey_.clear();
    render();
  }
}

// Redraws the whole screen from the controller's state and can be called at any time once the
// controller exists. It compares nothing with the previous state; reuse of costly widgets is
// settled in renderPrompt() and renderAttempts().
void EssayPlayerScreen::render() {
  const EssayPlayerState& s = controller_->state();
  const AppPalette pal = appPaletteOf(this);
  const bool dark = appThemeOf(this).isDark();
  const std::optional<EssayQuestion> question = controller_->currentEssayQuestion();

  // Loading and error take over only while there is no set. During a reload, or after one that
  // failed, a set already present stays on screen with the answer being written. A set without a
  // current question counts as empty.
  if (s.loading && !s.essaySet) {
    view_ = View::loading;
  } else if (s.loadError && !s.essaySet) {
    view_ = View::error;
  } else if (!s.essaySet || !question) {
    view_ = View::empty;
  } else {
    view_ = View::prompt;
  }

  // Top bar.
  applyTextStyle(title_, bodyTextStyle(this, 17, 800, pal.textPrimary));
  titleText_ = s.essaySet ? s.essaySet->title : QStringLiteral("AI Essay");
  elideTitle();
  quota_->setVisible(s.essaySet.has_value());
  // With 3 of 5 gradings used the pill reads "AI 3/5" in blue; once the quota counts as reached it
  // turns red.
  if (s.essaySet) {
    const EssayQuota& q = s.essaySet->quota;
    quotaReachedShown_ = q.reached();
    quota_->setText(QStringLiteral("AI %1/%2").arg(q.usedToday).arg(q.dailyLimit));
    stylePill(quota_, q.reached() ? essayRed(dark) : essayBlue(dark));
  }
  bookmark_->setVisible(question.has_value());
  if (question) {
    const bool on = question->bookmarked;
    bookmark_->setGlyph(on ? Icon::bookmark : Icon::bookmarkBorder,
                        on ? kit::rgba(pal.accent) : kit::rgba(pal.textSecondary));
    bookmark_->setToolTip(on ? QStringLiteral("Remove bookmark")
                             : QStringLiteral("Bookmark prompt"));
    bookmark_->setAccessibleName(bookmark_->toolTip());
  }

  stateView_->setVisible(view_ != View::prompt);
  scroll_->setVisible(view_ == View::prompt);
  bottom_->setVisible(question.has_value());
  loadingView_->setVisible(view_ == View::loading);
  errorIcon_->setVisible(view_ == View::error);
  // The colour is set on each render because the constructor gave the glyph none. The cast holds
  // because errorIcon_ is created as an IconGlyph.
  static_cast<IconGlyph*>(errorIcon_)->set(Icon::errorCircle, kit::rgba(essayRed(dark)));
  retry_->setVisible(view_ == View::error);
  message_->setVisible(view_ == View::error || view_ == View::empty);
  applyTextStyle(message_, bodyTextStyle(this, 15, 600, pal.textPrimary));
  message_->setText(view_ == View::error ? s.loadError.value_or(QString()) : kNoEssayQuestions);

  // Relies on a current question implying a loaded set, as essaySet is read without a test. The
  // index is zero-based and the display one-based: index 0 of 5 shows "1 / 5" with Previous
  // disabled, and index 4 disables Next because 4 < 4 is false.
  if (question) {
    const int count = int(s.essaySet->questions.size());
    const int position = s.currentIndex + 1;
    applyTextStyle(position_, monoNumberStyle(pal.textPrimary, 14, 700));
    position_->setText(QString::number(position) + QStringLiteral(" / ") + QString::number(count));
    position_->setAccessibleName(QStringLiteral("Question %1 of %2").arg(position).arg(count));
    previous_->setEnabled(!busy() && s.currentIndex > 0);
    next_->setEnabled(!busy() && s.currentIndex < count - 1);
  }
  if (view_ == View::prompt) {
    renderPrompt(*s.essaySet, *question);
  }
}

// Replaces the whole row each time, because a chip's selection and check mark are fixed at
// construction.
void EssayPlayerScreen::rebuildChips(const EssaySet& set) {
  if (chips_) {
    columnLayout_->removeWidget(chips_);
    chips_->hide();
    // The rebuild can be set off by a click on one of these chips, so deleting at once could
    // destroy the button whose signal is still running. Hiding it first keeps the old row from
    // showing until the deletion.
    chips_->deleteLater();
    chips_ = nullptr;
  }
  // A single prompt needs no chips. chips_ then stays null, which renderPrompt() takes into
  // account when it clears the column.
  if (set.questions.size() < 2) {
    return;
  }
  auto* area = new QScrollArea(column_);
  area->setObjectName(QStringLiteral("essay-question-chips"));
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->viewport()->setAutoFillBackground(false);
  area->setWidgetResizable(true);
  area->setFixedHeight(44);
  auto* inner = new QWidget(area);
  auto* row = new QHBoxLayout(inner);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  const int current = controller_->state().currentIndex;
  for (std::size_t i = 0; i < set.questions.size(); ++i) {
    // The number shown is one-based, so index 0 becomes "Q1". A prompt counts as attempted as soon
    // as it has one graded attempt.
    auto* chip =
        new PromptChip(int(i) + 1, int(i) == current, !set.questions[i].attempts.empty(), inner);
    chip->setEnabled(!busy());
    const int index = int(i);
    connect(chip, &QAbstractButton::clicked, this, [this, index] { moveTo(index); });
    row->addWidget(chip);
  }
  row->addStretch(1);
  area->setWidget(inner);
  chips_ = area;
  columnLayout_->insertWidget(0, chips_);
}

// Builds a complete new card with the current colours and leaves it as a child of column_; the
// caller adds it to the layout and retires the old one. Anything shown here must also be part of
// the key in renderPrompt(), or a change to it would not appear.
QWidget* EssayPlayerScreen::buildPromptCard(const EssayQuestion& question, int position,
                                            int count) {
  const AppPalette pal = appPaletteOf(this);
  const bool dark = appThemeOf(this).isDark();
  auto* card = new BoxFrame(column_);
  card->setObjectName(QStringLiteral("essay-prompt-card"));
  card->setLook(kit::rgba(pal.surface), kit::rgba(pal.border), 1, 16);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(18, 16, 18, 18);
  column->setSpacing(12);
  auto* head = new QHBoxLayout;
  auto* where = styledLabel(QStringLiteral("Question %1 of %2").arg(position).arg(count),
                            bodyTextStyle(this, 13, 800, pal.textSecondary), card);
  where->setObjectName(QStringLiteral("essay-prompt-position"));
  head->addWidget(where, 1);
  auto* points = pillLabel(card);
  points->setObjectName(QStringLiteral("essay-prompt-points"));
  points->setText(countText(question.points, QStringLiteral("pt"), QStringLiteral("pts")) +
                  QStringLiteral(" max"));
  stylePill(points, essayAmber(dark));
  head->addWidget(points);
  column->addLayout(head);
  auto* text = new RichContentText(question.questionText,
                                   bodyTextStyle(this, 16, 500, pal.textPrimary), card);
  text->setObjectName(QStringLiteral("essay-prompt-text"));
  column->addWidget(text);
  const QString url = question.questionImage.value_or(QString()).trimmed();
  // Tests only the path of the URL, so a query does not hide the ending: "figure.svg?v=2" still
  // counts as SVG. The angle brackets in the Markdown image below let the address contain spaces
  // or parentheses. A missing or blank image adds nothing to the card.
  if (!url.isEmpty() && QUrl(url).path().endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
    // The network image view draws raster pictures only; the content view draws an SVG
    // after its own checks.
    auto* drawing = new RichContentText(QStringLiteral("![](<") + url + QStringLiteral(">)"),
                                        std::nullopt, card);
    drawing->setObjectName(QStringLiteral("essay-prompt-drawing"));
    column->addWidget(drawing);
  } else if (!url.isEmpty()) {
    NetworkImageView::Options options;
    options.maxHeight = 360;
    options.placeholderHeight = 180;
    options.padding = 0;
    options.radius = 12;
    options.errorText = QStringLiteral("Image unavailable");
    auto* image = new NetworkImageView(options, card);
    image->setObjectName(QStringLiteral("essay-prompt-image"));
    image->setCursor(Qt::PointingHandCursor);
    image->setUrl(url);
    connect(image, &NetworkImageView::tapped, this,
            [this, url] { openZoomableImageDialog(this, url); });
    column->addWidget(image);
  }
  return card;
}

// Updates the column in place. The composer is kept for as long as the prompt is the same, since
// replacing it on each state change would disturb the student while typing.
void EssayPlayerScreen::renderPrompt(const EssaySet& set, const EssayQuestion& question) {
  const EssayPlayerState& s = controller_->state();
  const AppPalette pal = appPaletteOf(this);
  const bool dark = appThemeOf(this).isDark();
  rebuildChips(set);

  notice_->setVisible(s.notice.has_value());
  if (s.notice) {
    static_cast<BoxFrame*>(notice_)->setLook(withAlpha(essayAmber(dark), 0.12),
                                             withAlpha(essayAmber(dark), 0.4), 1, 12);
    // Finds the star made in the constructor, the notice's only glyph, and gives it its colour,
    // which depends on the theme.
    notice_->findChild<IconGlyph*>()->set(kStarIcon, kit::rgba(essayAmber(dark)));
    applyTextStyle(noticeText_, bodyTextStyle(this, 14, 700, essayAmber(dark)));
    noticeText_->setText(*s.notice);
  }

  const int count = int(set.questions.size());
  // Joins the values the card displays. Id 7, text "Why?", no image, 10 points, first of 3 gives
  // "7|Why?||10|0/3". Bookmarks, attempts and errors are left out, so a grading does not rebuild
  // the card or its picture.
  const QString key = QString::number(question.questionId) + u'|' + question.questionText + u'|' +
                      question.questionImage.value_or(QString()) + u'|' +
                      QString::number(question.points) + u'|' + QString::number(s.currentIndex) +
                      u'/' + QString::number(count);
  if (key != promptKey_ || !promptCard_) {
    if (promptCard_) {
      columnLayout_->removeWidget(promptCard_);
      promptCard_->hide();
      promptCard_->deleteLater();
    }
    promptCard_ = buildPromptCard(question, s.currentIndex + 1, count);
    promptKey_ = key;
  }

  EssayComposerProps props;
  props.textAllowed = question.allowText;
  props.imageAllowed = question.allowImage;
  props.minWords = question.minWords;
  props.submitting = s.submitting;
  props.quotaReached = set.quota.reached();
  // A reached quota takes precedence over the controller's own error text, so the limit message
  // stays for as long as the quota is used up.
  props.errorText = set.quota.reached()
                        ? std::optional<QString>(
                              QStringLiteral("Daily AI grading limit reached (%1/%2). Try again "
                                             "tomorrow.")
                                  .arg(set.quota.usedToday)
                                  .arg(set.quota.dailyLimit))
                        : s.errorText;
  props.attachedImage = s.attachedImage;
  props.attachedImageName = s.attachedImageName;
  // A new composer is made only for another question id and starts with the controller's text for
  // that prompt. Otherwise only the props are refreshed; the text is not written back, as the
  // composer is where it is being typed.
  if (!composer_ || composerQuestion_ != question.questionId) {
    if (composer_) {
      composer_->retire();
      columnLayout_->removeWidget(composer_);
      composer_->hide();
      composer_->deleteLater();
    }
    // The callbacks hold the controller weakly. A replaced composer lives until its deferred
    // deletion, and child widgets are destroyed after the screen's members, so a late callback
    // finds either a live controller or nothing.
    std::weak_ptr<EssayPlayerController> weak = controller_;
    EssayComposerActions actions;
    actions.photoPrepared = [weak](const QByteArray& bytes, const QString& name) {
      if (auto c = weak.lock()) {
        c->attachEssayImage(bytes, name);
      }
    };
    actions.removePhoto = [weak] {
      if (auto c = weak.lock()) {
        c->removeEssayImage();
      }
    };
    // The capture lives in the lambda object, not in the coroutine's frame, so it is read before
    // the first suspension. From there the local c keeps the controller alive until the grading
    // ends, and text is taken by value for the same reason. Without a controller the answer is
    // false: nothing was applied.
    actions.submit = [weak](QString text) -> QCoro::Task<bool> {
      auto c = weak.lock();
      if (!c) {
        co_return false;
      }
      co_return co_await c->submitEssayAnswer(std::move(text));
    };
    actions.textChanged = [weak](const QString& text) {
      if (auto c = weak.lock()) {
        c->updateEssayAnswer(text);
      }
    };
    composer_ = new EssayAnswerComposer(props, std::move(actions),
                                        controller_->currentEssayAnswerText(), column_);
    composerQuestion_ = question.questionId;
  } else {
    composer_->setProps(props);
  }

  // Order: chips, notice, prompt, composer, attempts, stretch.
  for (QWidget* w : {notice_, promptCard_, static_cast<QWidget*>(composer_), attempts_}) {
    // Takes the widgets out so they can be added again in a fixed order, whichever of them were
    // just replaced. For a widget not yet in the layout this does nothing.
    columnLayout_->removeWidget(w);
  }
  // What remains after the chips is the stretch of the previous pass. takeAt() hands over
  // ownership, so it is deleted; otherwise one more stretch would pile up with every render.
  while (columnLayout_->count() > (chips_ ? 1 : 0)) {
    delete columnLayout_->takeAt(columnLayout_->count() - 1);
  }
  columnLayout_->addWidget(notice_);
  columnLayout_->addWidget(promptCard_);
  columnLayout_->addWidget(composer_);
  columnLayout_->addWidget(attempts_);
  columnLayout_->addStretch(1);
  // A child created after its parent became visible stays hidden until it is shown, which applies
  // to a card or composer made in this pass.
  promptCard_->show();
  composer_->show();
  renderAttempts(question);
  applyTextStyle(attemptsHeading_, bodyTextStyle(this, 17, 800, pal.textPrimary));
}

// Matches cards to attempts by id: known ones are updated and moved, new ones created, the rest
// removed. With cards 3 and 4 and attempts 5, 4, only 5 is built, 4 is reused and 3 goes.
void EssayPlayerScreen::renderAttempts(const EssayQuestion& question) {
  attempts_->setVisible(!question.attempts.empty());
  attemptsHeading_->setText(QStringLiteral("Graded Attempts (%1)").arg(question.attempts.size()));
  const std::pair<std::optional<QString>, std::optional<QString>> model{question.modelAnswer,
                                                                        question.explanation};
  // Cards receive the model answer and explanation only in their constructor, so a change in
  // either makes the existing cards stale and all of them are dropped.
  if (!cardsModel_ || *cardsModel_ != model) {
    for (auto& [id, card] : cards_) {
      if (card) {
        card->hide();
        card->deleteLater();
      }
    }
    cards_.clear();
    cardsModel_ = model;
  }
  // Deletes only the layout items. The cards themselves remain children of attempts_ and can be
  // added again below.
  while (attemptsList_->count() > 0) {
    delete attemptsList_->takeAt(0);
  }
  std::map<std::int64_t, QPointer<EssayAttemptCard>> kept;
  for (const EssayAttempt& attempt : question.attempts) {
    EssayAttemptCard* card = nullptr;
    if (auto it = cards_.find(attempt.attemptId); it != cards_.end() && it->second) {
      card = it->second;
      card->setAttempt(attempt);
      // Removing a reused card from the old map leaves there just those whose attempts are no
      // longer listed, which the loop after this one disposes of.
      cards_.erase(it);
    } else {
      card = new EssayAttemptCard(attempt, question.modelAnswer, question.explanation,
                                  services_.grader, attempts_);
    }
    attemptsList_->addWidget(card);
    card->show();
    kept[attempt.attemptId] = card;
  }
  for (auto& [id, card] : cards_) {
    if (card) {
      card->hide();
      card->deleteLater();
    }
  }
  // Done last, when the old map holds only cards already marked for deletion; the next render
  // matches against the cards now on screen.
  cards_ = std::move(kept);
}

}  // namespace lumora::essays
