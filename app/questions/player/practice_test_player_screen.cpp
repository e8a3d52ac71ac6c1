/*
 * Shows one practice test by redrawing from the session controller's state whenever its listener
 * fires. handleSessionStateChange passes news to the companion and queues the result dialog, then
 * render picks a view, setView swaps the body between header and bottom bar, and renderHeader and
 * renderQuestion fill in the values. User actions travel the other way: callbacks call the
 * controller without waiting, and the effects come back through the same listener. setView has to
 * run before the other render steps, because it sets view_ and body_ and clears the pane pointers
 * they read. resultShown_ and revealReported_ keep repeated notifications from repeating one-time
 * effects.
 */
#include "app/questions/player/practice_test_player_screen.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core/leave_test_player.h"
#include "app/questions/passages/passage_split_view.h"
#include "app/questions/player/player_study_context.h"
#include "app/questions/player/practice_result_dialog.h"
#include "app/questions/player/question_pane.h"
#include "app/questions/player/questions_palette_sheet.h"
#include "app/questions/player/report_question_dialog.h"
#include "app/questions/player/test_player_nav_bar.h"
#include "app/ui/app_button.h"
#include "app/ui/app_localizations.h"
#include "app/ui/app_popup_menu.h"
#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"
#include "app/ui/loading_tips_card.h"
#include "app/ui/overlays.h"
#include "app/ui/styled_views.h"

namespace lumora {

// The flag decides first, so a route marked as split gets the passage layout even while the test
// is still null. Without it, one of three signs in the test is enough: the split key, passage text
// that is more than white space, or at least one passage image. A passage text of "  " with no
// images and another key gives false.
bool isPassageTest(const PracticeTest* test, bool splitFlag) {
  if (splitFlag) {
    return true;
  }
  if (!test) {
    return false;
  }
  return test->splitKey == QLatin1String("urt") ||
         !test->passageText.value_or(QString()).trimmed().isEmpty() ||
         !passageImageList(*test).empty();
}

namespace {

constexpr int kAppBarHeight = 56;

// The app bar: the theme's bar colours and a line along the bottom.
class PlayerAppBar : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // Colours are looked up at paint time, so the bar stores none and a repaint is enough to follow
  // a theme change. The line fills the last pixel row: at a height of 56 it lies at y = 55.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const AppTheme& t = appThemeOf(this);
    p.fillRect(rect(), kit::rgba(t.components.appBar.background));
    p.fillRect(QRectF(0, height() - 1, width(), 1), kit::rgba(t.components.appBar.bottom.color));
  }
};

// The screen's page background.
class PageBody : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), kit::rgba(appThemeOf(this).scaffoldBackground));
  }
};

// Centres the items vertically between two equal stretches. Adding the items to the layout also
// makes them children of the box, so callers may create them without a parent and they are deleted
// together with the box.
QWidget* centredColumn(QWidget* parent, std::initializer_list<QWidget*> items) {
  auto* box = new PageBody(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 24, 24, 24);
  column->addStretch(1);
  for (QWidget* w : items) {
    // A wrapping item takes the column's width: aligned, it would get its preferred width
    // and lose the lines its height was not counted for.
    if (w->sizePolicy().hasHeightForWidth()) {
      column->addWidget(w);
    } else {
      column->addWidget(w, 0, Qt::AlignHCenter);
    }
  }
  column->addStretch(1);
  return box;
}

}  // namespace

// Builds the header and the bottom bar once; they stay for the life of the screen while the body
// between them is replaced. Texts, colours and visibility are mostly left to render, which is why
// many labels and tooltips start empty here.
PracticeTestPlayerScreen::PracticeTestPlayerScreen(
    TestPlayerArgs args, std::optional<QString> startQuestionId,
    std::shared_ptr<TestSessionController> controller, std::shared_ptr<StudyCompanion> companion,
    QWidget* parent)
    : QWidget(parent),
      args_(std::move(args)),
      startQuestionId_(std::move(startQuestionId)),
      controller_(std::move(controller)),
      companion_(std::move(companion)) {
  setObjectName(QStringLiteral("PracticeTestPlayerScreen"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);

  header_ = new PlayerAppBar(this);
  header_->setFixedHeight(kAppBarHeight);
  auto* bar = new QHBoxLayout(header_);
  bar->setContentsMargins(4, 0, 8, 0);
  bar->setSpacing(2);
  back_ = new BarIconButton(Icon::arrowBack, QStringLiteral("Back"), header_);
  back_->setObjectName(QStringLiteral("player-back"));
  back_->setMirroredInRtl(true);
  bar->addWidget(back_);
  bar->addSpacing(6);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  titles->setContentsMargins(0, 0, 0, 0);
  title_ = styledLabel(args_.title, TextStyle{}, header_);
  title_->setObjectName(QStringLiteral("player-title"));
  titles->addStretch(1);
  titles->addWidget(title_);
  auto* line = new QHBoxLayout;
  line->setSpacing(6);
  position_ = styledLabel(QString(), TextStyle{}, header_);
  position_->setObjectName(QStringLiteral("player-position"));
  line->addWidget(position_);
  // The header file stores this badge as a plain QWidget pointer, but renderHeader casts it back
  // to QLabel, so it has to stay a QLabel or that cast must change too.
  auto* badge = new QLabel(QStringLiteral("URT"), header_);
  badge->setObjectName(QStringLiteral("player-urt-badge"));
  urtBadge_ = badge;
  line->addWidget(badge);
  line->addStretch(1);
  titles->addLayout(line);
  titles->addStretch(1);
  bar->addLayout(titles, 1);
  bookmark_ = new BarIconButton(Icon::bookmarkBorder, QString(), header_);
  bookmark_->setObjectName(QStringLiteral("player-bookmark"));
  report_ = new BarIconButton(Icon::outlinedFlag, QString(), header_);
  report_->setObjectName(QStringLiteral("player-report"));
  palette_ = new BarIconButton(Icon::gridView, QString(), header_);
  palette_->setObjectName(QStringLiteral("player-palette"));
  menu_ = new BarIconButton(Icon::moreVert, QString(), header_);
  menu_->setObjectName(QStringLiteral("player-menu"));
  for (BarIconButton* b : {bookmark_, report_, palette_, menu_}) {
    bar->addWidget(b);
  }
  layout_->addWidget(header_);
  navBar_ = new TestPlayerNavBar(this);
  layout_->addWidget(navBar_);

  connect(back_, &QAbstractButton::clicked, this, [this] { leaveTestPlayer(this); });
  connect(bookmark_, &QAbstractButton::clicked, this, [this] {
    // The local only holds the returned task until the lambda ends. Dropping a QCoro task does not
    // cancel it, and the new bookmark state reaches the button through the listener and
    // renderHeader.
    auto toggling = controller_->toggleQuestionBookmark();  // not awaited
  });
  connect(report_, &QAbstractButton::clicked, this, [this] { openReport(); });
  connect(palette_, &QAbstractButton::clicked, this, [this] { openPalette(); });
  connect(menu_, &QAbstractButton::clicked, this, [this] {
    QPointer<PracticeTestPlayerScreen> self(this);
    // The menu callback compares the item's fixed value "retake", not its translated label, so the
    // choice works in any language. The QPointer covers a callback that arrives after the screen
    // has been destroyed.
    AppPopupMenu::open(
        menu_,
        {{QStringLiteral("retake"), textsOrEnglishOf(this).retakePracticeTest(), Icon::refresh}},
        [self](const QString& value) {
          if (self && value == QLatin1String("retake")) {
            self->openRetakeConfirmation();
          }
        });
  });

  QPointer<PracticeTestPlayerScreen> self(this);
  // Registered before the session is opened, so the state changes that opening causes are drawn.
  // The controller is shared and may outlive the screen, hence the guarded pointer here and the
  // removal by id in the destructor.
  listener_ = controller_->addListener([self] {
    if (self) {
      self->handleSessionStateChange();
    }
  });
  // Draws the controller's present state at once, so body_ exists when the constructor returns.
  // Opening waits for the next turn of the event loop, when construction is complete; the timer is
  // bound to this and does not fire if the screen is gone by then.
  render();
  QTimer::singleShot(0, this, [this] { openSession(); });
}

// The study context is cleared with the same owner pointer that handleSessionStateChange set it
// with. The catch matters more here than elsewhere: an exception leaving a destructor would end
// the program.
PracticeTestPlayerScreen::~PracticeTestPlayerScreen() {
  if (companion_) {
    try {
      companion_->clearYennaStudyContext(this);
    } catch (...) {
      // The companion's failures never stop the player.
    }
  }
  controller_->removeListener(listener_);
}

// Hides where the pane lives: inside the split view for a passage test, directly in the body
// otherwise. The result is null in the loading, error and empty views, because setView clears both
// pointers.
PlayerQuestionPane* PracticeTestPlayerScreen::questionPane() const {
  if (split_) {
    return split_->questionPane();
  }
  return pane_;
}

void PracticeTestPlayerScreen::openSession() {
  // The handed-over test when the route carried one, else the test by its id.
  auto opening = controller_->openTestSession(args_, startQuestionId_);  // not awaited
}

// Runs on each controller notification, which may come several times for one question. Effects
// that must happen once are therefore guarded by flags, while render is called unconditionally and
// brings the widgets up to date.
void PracticeTestPlayerScreen::handleSessionStateChange() {
  const TestSessionState& s = controller_->state();
  if (companion_) {
    try {
      if (auto context = buildPlayerStudyContext(s, args_.subject)) {
        companion_->setYennaStudyContext(*context, this);
      }
    } catch (...) {
      // Dropped: the companion's failures never stop the player.
    }
  }
  if (s.isRevealed) {
    // One reveal gives one report. If three notifications arrive with isRevealed true, the first
    // sends the answer and the other two find the flag set; a state with isRevealed false clears
    // it for the next answer. A missing isCorrect is reported as false.
    if (!revealReported_) {
      revealReported_ = true;
      if (companion_) {
        try {
          companion_->reportAnswerToYenna(s.isCorrect == true);
        } catch (...) {
          // Dropped as above.
        }
      }
    }
  } else {
    revealReported_ = false;
  }
  if (s.isFinished && !resultShown_) {
    // The flag is set before the dialog is queued, so another notification arriving in between
    // cannot queue a second one. It stays set until a retake clears it.
    resultShown_ = true;
    // The dialog opens after the current notification has been handled, and by then the controller
    // may have moved on. The copy keeps the score as it was at the finish, where the reference s
    // would show later values.
    const TestSessionState at = s;
    QPointer<PracticeTestPlayerScreen> self(this);
    QTimer::singleShot(0, this, [self, at] {
      if (self) {
        self->showResult(at);
      }
    });
  }
  render();
}

void PracticeTestPlayerScreen::showResult(const TestSessionState& s) {
  PracticeResultInputs in;
  in.questionCount = s.questionCount();
  in.correctCount = s.progress.correctCount;
  in.scorePercent = s.progress.scorePercent;
  in.sessionPoints = s.sessionPoints;
  in.onBack = [this] { leaveTestPlayer(this); };
  in.onReview = [] {};
  in.onRetake = [this] {
    // Cleared so that finishing the new attempt opens the result dialog again. Without this the
    // second finish would pass silently.
    resultShown_ = false;
    auto retaking = controller_->retakeTestSession();  // not awaited
  };
  openPracticeResultDialog(this, std::move(in));
}

// Reached from the confirmed menu action, whereas the result dialog's own retake goes through its
// onRetake callback and shows no snack bar.
void PracticeTestPlayerScreen::startRetake() {
  auto retaking = controller_->retakeTestSession();  // not awaited
  resultShown_ = false;
  SnackBar::show(this, kRetakeReset);
}

// Builds the confirmation card and hands it to a modal overlay on this screen. Nothing is reset
// until the confirm button is pressed; the cancel button just dismisses the overlay.
ModalOverlay* PracticeTestPlayerScreen::openRetakeConfirmation() {
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("retake-confirmation"));
  const AppTheme& t = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(t);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(24, 24, 24, 20);
  column->setSpacing(0);
  column->addWidget(
      styledLabel(QStringLiteral("Retake Practice Test?"), t.textTheme.titleLarge, card, true));
  column->addSpacing(16);
  column->addWidget(styledLabel(
      QStringLiteral("This will reset your saved progress for this practice test so you can "
                     "re-attempt all questions from scratch."),
      t.textTheme.bodyMedium.withColor(pal.textSecondary), card, true));
  column->addSpacing(24);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* cancel = new FlatButton(QStringLiteral("Cancel"), std::nullopt, card);
  cancel->setObjectName(QStringLiteral("retake-cancel"));
  cancel->setLook(t.textTheme.labelLarge, kit::rgba(t.colorScheme.primary), 16);
  auto* reset = new SolidButton(QStringLiteral("Reset & Retake"), card);
  reset->setObjectName(QStringLiteral("retake-confirm"));
  reset->setLook(kit::rgba(kKitAmber), QColor(0, 0, 0, 222), t.textTheme.labelLarge, 20, 40);
  actions->addWidget(cancel);
  actions->addSpacing(8);
  actions->addWidget(reset);
  column->addLayout(actions);
  card->setFixedWidth(400);
  card->setAttribute(Qt::WA_StyledBackground);
  // A plain QWidget does not fill its own area, so the dialog colour is put in the palette's
  // Window role and auto fill is switched on to paint it.
  card->setAutoFillBackground(true);
  QPalette background = card->palette();
  background.setColor(QPalette::Window, kit::rgba(t.components.dialog.color));
  card->setPalette(background);
  auto* overlay = new ModalOverlay(this, card, ModalOverlay::Placement::centre, true);
  // The buttons may be clicked when the overlay has already gone, so both handlers test this
  // guarded pointer before they dismiss it.
  QPointer<ModalOverlay> guard(overlay);
  connect(cancel, &QAbstractButton::clicked, overlay, [guard] {
    if (guard) {
      guard->dismiss();
    }
  });
  // Bound to the screen and not to the overlay, since startRetake works on the screen. The overlay
  // is dismissed first, then the session is reset.
  connect(reset, &QAbstractButton::clicked, this, [this, guard] {
    if (guard) {
      guard->dismiss();
    }
    startRetake();
  });
  return overlay;
}

// Returns null when no test is loaded, so callers have to test the result. The jump callback holds
// the controller weakly: an open palette does not prolong the session's life, and a pick after its
// end does nothing.
ModalOverlay* PracticeTestPlayerScreen::openPalette() {
  const TestSessionState& s = controller_->state();
  if (!s.test) {
    return nullptr;
  }
  std::weak_ptr<TestSessionController> weak = controller_;
  return openQuestionsPalette(this, s.test->questions, s.currentIndex, s.progress.answers,
                              [weak](int index) {
                                if (auto c = weak.lock()) {
                                  auto going = c->goToQuestion(index);  // not awaited
                                }
                              });
}

ModalOverlay* PracticeTestPlayerScreen::openReport() {
  if (!controller_->state().currentQuestion()) {
    return nullptr;
  }
  std::weak_ptr<TestSessionController> weak = controller_;
  // The weak pointer is read before the first suspension, and the local c then keeps the
  // controller alive in the coroutine's frame until the report is done. The texts are taken by
  // value so that they too live in the frame.
  return openReportQuestionDialog(this, [weak](QString cause, QString note) -> QCoro::Task<void> {
    if (auto c = weak.lock()) {
      co_await c->submitQuestionReport(cause, note);
    }
  });
}

// Both the guarded pointer and the controller's shared pointer are copied before the wait, because
// the user may leave the screen while the answer is being saved. After the wait, members of this
// are not touched; the message appears only if the screen still exists and the state holds an
// error.
QCoro::Task<void> PracticeTestPlayerScreen::checkAnswer() {
  QPointer<PracticeTestPlayerScreen> self(this);
  std::shared_ptr<TestSessionController> controller = controller_;
  co_await controller->checkSelectedAnswer();
  if (self && controller->state().errorText) {
    SnackBar::show(self, textsOrEnglishOf(self).answerNotSaved());
  }
}

// Header texts and colours are set in render, so a new language or palette is applied by running
// it again with unchanged state.
void PracticeTestPlayerScreen::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
    render();
  }
  QWidget::changeEvent(event);
}

// Replaces the body only when the view kind changes. Staying in one view keeps its widgets, so
// moving between questions does not rebuild the page; their contents are updated by render
// instead.
void PracticeTestPlayerScreen::setView(View view) {
  if (viewBuilt_ && view == view_ && view != View::question) {
    return;
  }
  if (viewBuilt_ && view == view_) {
    return;
  }
  view_ = view;
  viewBuilt_ = true;
  if (body_) {
    // The change may be running inside a click handler of a widget in the old body: Retry reopens
    // the session, which can switch to the loading view. Deletion is therefore left to the event
    // loop, and hiding removes the old body from sight and from the layout's space until then.
    body_->hide();
    body_->deleteLater();
  }
  body_ = nullptr;
  // These point into the body that is about to be deleted. renderQuestion takes null as the sign
  // to build a new pane, so a stale pointer here would lead it to update a dying widget.
  pane_ = nullptr;
  split_ = nullptr;
  retry_ = nullptr;
  const AppTheme& t = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(t);
  switch (view) {
    case View::loading:
      body_ = centredColumn(this, {new LoadingTipsCard(kPreparingAssessment, false, true, 96)});
      break;
    case View::error: {
      auto* icon = new IconGlyph(Icon::cloudOff, 48, kit::rgba(kKitAmber));
      auto* text =
          styledLabel(QString(), t.textTheme.bodyLarge.withColor(pal.textPrimary), nullptr, true);
      text->setObjectName(QStringLiteral("player-error-text"));
      text->setAlignment(Qt::AlignCenter);
      text->setMaximumWidth(520);
      // The row counts the text's height at the width it gets (at most 520).
      auto* textRow = new QWidget;
      QSizePolicy wraps(QSizePolicy::Preferred, QSizePolicy::Preferred);
      wraps.setHeightForWidth(true);
      textRow->setSizePolicy(wraps);
      auto* rowLayout = new QHBoxLayout(textRow);
      rowLayout->setContentsMargins(0, 0, 0, 0);
      rowLayout->addWidget(text);
      retry_ = new AppButton(AppButton::Kind::filled, QStringLiteral("Retry"));
      retry_->setObjectName(QStringLiteral("player-retry"));
      connect(retry_, &QAbstractButton::clicked, this, [this] { openSession(); });
      auto* gap1 = new QWidget;
      gap1->setFixedHeight(16);
      auto* gap2 = new QWidget;
      gap2->setFixedHeight(20);
      body_ = centredColumn(this, {icon, gap1, textRow, gap2, retry_});
      break;
    }
    case View::empty: {
      auto* text = styledLabel(kNoQuestions, t.textTheme.bodyLarge.withColor(pal.textPrimary));
      text->setObjectName(QStringLiteral("player-empty-text"));
      body_ = centredColumn(this, {text});
      break;
    }
    case View::question:
      // Starts with an empty layout; renderQuestion fills it and relies on body_ having a
      // QVBoxLayout when it casts.
      body_ = new PageBody(this);
      (new QVBoxLayout(body_))->setContentsMargins(0, 0, 0, 0);
      break;
  }
  // Index 1 is the place just after the header, and stretch 1 gives the body all height that the
  // header and bottom bar leave over.
  layout_->insertWidget(1, body_, 1);
  body_->show();
}

// Loading wins over everything else. An error takes over the page only when there is no test to
// show: if saving an answer fails with the test loaded, the question stays and checkAnswer reports
// the failure.
void PracticeTestPlayerScreen::render() {
  const TestSessionState& s = controller_->state();
  View view = View::question;
  if (s.isLoading) {
    view = View::loading;
  } else if (s.errorText && !s.test) {
    view = View::error;
  } else if (!s.currentQuestion()) {
    view = View::empty;
  }
  setView(view);
  renderHeader(s);
  if (view == View::error) {
    // Set on each render and not in setView, which returns early when the error view is already
    // up. A second failure with another message thus replaces the first text.
    if (auto* text = body_->findChild<QLabel*>(QStringLiteral("player-error-text"))) {
      text->setText(*s.errorText);
    }
  }
  navBar_->setVisible(view == View::question);
  if (view == View::question) {
    renderQuestion(s);
  }
}

void PracticeTestPlayerScreen::renderHeader(const TestSessionState& s) {
  const AppTheme& t = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(t);
  const AppLocalizations& texts = textsOrEnglishOf(this);
  const bool full = view_ == View::question;
  title_->setText(args_.title);
  applyTextStyle(title_, t.textTheme.titleMedium.withWeight(700).withSize(16).withColor(
                             t.components.appBar.foreground));
  // An explicit minimum replaces the label's own minimum hint in the layout, so a long title can
  // shrink down to 40 pixels instead of forcing the window wider.
  title_->setMinimumWidth(40);
  position_->setVisible(full);
  const bool passage = full && isPassageTest(s.test.get(), args_.isUrt);
  urtBadge_->setVisible(passage);
  if (full) {
    // The index counts from zero, so index 0 of 10 questions is shown as "1 / 10".
    position_->setText(QString::number(s.currentIndex + 1) + QStringLiteral(" / ") +
                       QString::number(s.questionCount()));
    applyTextStyle(position_, t.textTheme.labelSmall.withColor(0xFF8A94A6).withSize(12));
    TextStyle badge = monoNumberStyle(accentText(pal), 9.5, 600, 0.6);
    auto* label = static_cast<QLabel*>(urtBadge_);
    applyTextStyle(label, badge);
    // The HexArgb form keeps the alpha byte, which the plain colour name would drop, so the
    // translucent fill and border stay translucent in the style sheet.
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; "
                                        "border-radius: 6px; padding: 1px 5px; color: %3; }")
                             .arg(kit::rgba(pal.accentSoft).name(QColor::HexArgb),
                                  withAlpha(pal.accent, 0.35).name(QColor::HexArgb),
                                  kit::rgba(pal.accent).name(QColor::HexArgb)));
  }
  // These four act on a question or a loaded test and are hidden in the other views. The back
  // button is left out so that the user can leave from any view.
  for (BarIconButton* b : {bookmark_, report_, palette_, menu_}) {
    b->setVisible(full);
  }
  back_->setToolTip(texts.back());
  bookmark_->setToolTip(texts.bookmarkQuestion());
  bookmark_->setAccessibleName(texts.bookmarkQuestion());
  bookmark_->setGlyph(s.isBookmarked ? Icon::bookmark : Icon::bookmarkBorder,
                      s.isBookmarked ? std::optional<QColor>(kit::rgba(kKitAmber)) : std::nullopt);
  report_->setToolTip(texts.reportQuestion());
  report_->setAccessibleName(texts.reportQuestion());
  palette_->setToolTip(texts.questionsPalette());
  palette_->setAccessibleName(texts.questionsPalette());
  menu_->setToolTip(texts.moreOptions());
  menu_->setAccessibleName(texts.moreOptions());
}

void PracticeTestPlayerScreen::renderQuestion(const TestSessionState& s) {
  // Dereferenced without a test: render calls this only in the question view, which it chooses
  // only when currentQuestion is set.
  const PracticeQuestion& q = *s.currentQuestion();
  std::weak_ptr<TestSessionController> weak = controller_;
  QuestionPaneInputs in;
  in.question = q;
  in.number = int(s.currentIndex + 1);
  in.selectedChoiceId = s.selectedChoiceId;
  in.revealed = s.isRevealed;
  in.correct = s.isCorrect;
  in.showExplanation = s.showExplanation;
  in.onSelect = [weak](QString id) {
    if (auto c = weak.lock()) {
      c->selectAnswerChoice(id);
    }
  };
  in.onToggleExplanation = [weak] {
    if (auto c = weak.lock()) {
      c->toggleExplanation();
    }
  };
  auto* column = static_cast<QVBoxLayout*>(body_->layout());
  if (isPassageTest(s.test.get(), args_.isUrt)) {
    PassageSplitInputs split;
    // A missing or blank passage title falls back to the test's title from the route.
    split.passageTitle = s.test->passageTitle.value_or(QString()).trimmed().isEmpty()
                             ? args_.title
                             : *s.test->passageTitle;
    split.passageText = s.test->passageText;
    split.figureUrls = passageImageList(*s.test);
    split.passageSource = s.test->passageSource;
    split.question = std::move(in);
    // The split view is created once and then fed new inputs for each question, so the passage
    // side need not be rebuilt when the user moves on. A plain pane left from an earlier render is
    // removed first.
    if (!split_) {
      if (pane_) {
        pane_->deleteLater();
        pane_ = nullptr;
      }
      split_ = new PassageSplitView(std::move(split), body_);
      column->addWidget(split_);
    } else {
      split_->setInputs(std::move(split));
    }
  } else if (!pane_ || pane_->questionId() != q.id) {
    if (pane_) {
      pane_->hide();
      pane_->deleteLater();
    }
    // A pane creates its choice tiles and pictures from the question it is built with, so another
    // question id needs a new pane. For the same id the pane is kept, which lets it animate from
    // the unrevealed to the revealed state.
    pane_ = new PlayerQuestionPane(std::move(in), body_);
    column->addWidget(pane_);
  } else {
    pane_->setInputs(std::move(in));
  }
  NavBarInputs nav;
  // With 10 questions, index 0 has no previous and index 9 has no next, since 9 < 9 is false.
  // Checking needs a selected choice that has not been revealed yet.
  nav.hasPrevious = s.currentIndex > 0;
  nav.hasNext = s.currentIndex < s.questionCount() - 1;
  nav.canCheck = s.selectedChoiceId.has_value() && !s.isRevealed;
  nav.checking = s.isChecking;
  nav.onPrevious = [weak] {
    if (auto c = weak.lock()) {
      auto going = c->goToPreviousQuestion();  // not awaited
    }
  };
  nav.onCheck = [this] { auto checking = checkAnswer(); };  // not awaited
  const bool hasNext = nav.hasNext;
  // The value of hasNext is copied into the callback because nav is moved away below. On the last
  // question the same button finishes the session, which later brings up the result dialog.
  nav.onNext = [weak, hasNext] {
    if (auto c = weak.lock()) {
      if (hasNext) {
        auto going = c->goToNextQuestion();  // not awaited
      } else {
        c->finishTestSession();
      }
    }
  };
  navBar_->setInputs(std::move(nav));
}

}  // namespace lumora
