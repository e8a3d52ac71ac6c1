/*
 * Draws the attempt from the controller's state, which it reads again at every change callback.
 * render() picks one of four views, rebuilds the body only when the view or the theme changes, and
 * refreshes the running view in place. User actions go the other way: clicks call the controller,
 * whose callback leads back into render(). The widget pointers belong to the current body and are
 * cleared together with it, so they must be checked or used only in the view that sets them.
 */
#include "app/questions/exams/timed_exam_player_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/core/back_guard.h"
#include "app/core/navigator.h"
#include "app/questions/exams/exam_format.h"
#include "app/questions/exams/exam_views.h"
#include "app/ui/app_button.h"
#include "app/ui/app_localizations.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"
#include "app/ui/motion_effect.h"
#include "app/ui/network_image.h"
#include "app/ui/styled_views.h"

namespace lumora {
namespace {

// A column of at most `maxWidth` pixels centred on a page.
QWidget* centredPage(QWidget* parent, QWidget* content, int maxWidth) {
  // Callers pass content without a parent; adding the row to the outer layout hands it to the
  // page. The weights 1, 100 and 1 give the content nearly the full width until its maximum is
  // reached, and the side stretches share what is left. On a page 1000 pixels wide the margins
  // leave 952, so content capped at 460 has roughly 246 on either side.
  auto* page = new ExamPage(parent);
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(24, 24, 24, 24);
  outer->addStretch(1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  content->setMaximumWidth(maxWidth);
  content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row->addWidget(content, 100);
  row->addStretch(1);
  outer->addLayout(row);
  outer->addStretch(1);
  return page;
}

struct EndLook {
  Icon icon;
  QRgb colour;
  QString title;
  QString text;
};

EndLook endLookOf(const TimedExamState& s, const ExamColours& c) {
  // The order matters. submitTimedExam sets timeUp or blockedByFocus before the outcome is known,
  // so a refused or locally closed attempt can carry those flags too. Testing them first would
  // tell the student that the answers were submitted when they were not.
  if (s.refusal) {
    // The backend's own word on the attempt, as it gave it.
    return {Icon::timerOff, c.amber, QStringLiteral("Exam Ended"), *s.refusal};
  }
  if (s.closedLocally) {
    return {Icon::timerOff, c.amber, QStringLiteral("Exam Window Closed"),
            QStringLiteral("The exam window closed before your answers could be sent. Your last "
                           "autosaved answers stand.")};
  }
  if (s.timeUp) {
    return {examIcon(exam_icons::hourglass), c.amber,
            QStringLiteral("Time's Up — Exam Submitted Automatically"),
            QStringLiteral("Your time ended and your answers were locked and submitted "
                           "automatically.")};
  }
  const QString saved =
      QStringLiteral("Your answers are saved securely. Grades release after the exam closes.");
  if (s.blockedByFocus) {
    return {Icon::checkCircle, c.green, QStringLiteral("Exam Auto-Submitted (Focus Limit)"), saved};
  }
  return {Icon::checkCircle, c.green, QStringLiteral("Exam Submitted Successfully"), saved};
}

}  // namespace

TimedExamPlayerScreen::TimedExamPlayerScreen(std::int64_t examId,
                                             TimedExamController::Services services,
                                             QWidget* parent)
    : QWidget(parent),
      controller_(std::make_unique<TimedExamController>(examId, std::move(services))) {
  setObjectName(QStringLiteral("TimedExamPlayerScreen"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // The guard asks for the view at the moment of the back action, so leaving is held back during
  // the exam and free again on the error and end views.
  addLeaveGuard(this, [this] { return view_ == View::running; });
  // The callback is set and the first view built before the start, because startTimedExam reports
  // a change before it first waits.
  controller_->setOnChange([this] { render(); });
  render();
  auto starting = controller_->startTimedExam();  // not awaited; the controller outlives none
}

TimedExamPlayerScreen::~TimedExamPlayerScreen() {
  removeBackGuard(this);
  // Ends the controller while the child widgets still exist: its disposal sends a pending autosave
  // and drops the callback, so nothing renders into a half-destroyed screen.
  controller_.reset();
}

void TimedExamPlayerScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Colours are fixed when a view is built, so a theme change needs a full rebuild. The two checks
  // skip palette events that arrive before the first build or after the controller has been
  // released.
  if (event->type() == QEvent::PaletteChange && built_ && controller_) {
    built_ = false;  // the colours of the theme now in force
    render();
  }
}

void TimedExamPlayerScreen::goToExams() {
  if (Navigator* navigator = Navigator::of(this)) {
    navigator->go(QStringLiteral("/exams"));
  }
}

void TimedExamPlayerScreen::clearBody() {
  if (body_) {
    layout_->removeWidget(body_);
    // Deletion waits for the event loop because this can run inside a click of a child. Submit on
    // a closed window ends the attempt at once, which replaces the body while the button is still
    // handling its signal. Hiding takes the old body off the screen meanwhile.
    body_->hide();
    body_->deleteLater();
    body_ = nullptr;
  }
  bar_ = nullptr;
  timer_ = nullptr;
  submit_ = nullptr;
  progress_ = nullptr;
  scroll_ = nullptr;
  warning_ = submitError_ = nullptr;
  questionLine_ = questionText_ = nullptr;
  image_ = nullptr;
  tileBox_ = nullptr;
  tiles_.clear();
  previous_ = next_ = nullptr;
  message_ = endTitle_ = endText_ = nullptr;
  timeTaken_ = nullptr;
  endBadge_ = nullptr;
  leave_ = nullptr;
  // The index falls back to -1, which matches no question, so the next renderQuestion fills the
  // new widgets in full.
  shown_ = Shown{};
}

void TimedExamPlayerScreen::render() {
  const TimedExamState& s = controller_->state();
  View view = View::syncing;
  // A result outranks the rest, since the session is still stored after the attempt ends and would
  // otherwise keep the running view.
  if (s.result) {
    view = View::finished;
  } else if (s.loading) {
    view = View::syncing;
  } else if (s.startError) {
    view = View::error;
  } else if (s.session) {
    view = View::running;
  }
  if (!built_ || view != view_) {
    view_ = view;
    built_ = true;
    buildView(view);
  }
  // The other views take their content once, in buildView; later state changes reach them only
  // through a rebuild.
  if (view_ == View::running) {
    renderRunning();
  }
}

void TimedExamPlayerScreen::buildView(View view) {
  clearBody();
  const TimedExamState& s = controller_->state();
  const ExamColours c = ExamColours::of(this);
  switch (view) {
    case View::syncing: {
      auto* column = new QWidget;
      auto* v = new QVBoxLayout(column);
      v->setSpacing(16);
      v->addWidget(new ProgressRing(36, column), 0, Qt::AlignHCenter);
      message_ = styledLabel(kExamSyncing, bodyTextStyle(this, 15, 500, c.muted), column, true);
      message_->setAlignment(Qt::AlignHCenter);
      v->addWidget(message_);
      body_ = centredPage(this, column, 420);
      break;
    }
    case View::error: {
      auto* page = new QWidget(this);
      auto* v = new QVBoxLayout(page);
      v->setContentsMargins(0, 0, 0, 0);
      v->setSpacing(0);
      bar_ = new ExamAppBar(QStringLiteral("Timed Exam"), true, page);
      // The bar steps back through the navigator, while the button below goes straight to the
      // exams page.
      connect(bar_, &ExamAppBar::backPressed, this, [this] {
        if (Navigator* navigator = Navigator::of(this)) {
          navigator->shellBack();
        }
      });
      v->addWidget(bar_);
      auto* column = new QWidget;
      auto* col = new QVBoxLayout(column);
      col->setSpacing(16);
      col->addWidget(
          new IconGlyph(examIcon(exam_icons::shield), 56, kit::rgba(c.red), false, column), 0,
          Qt::AlignHCenter);
      message_ = styledLabel(s.startError.value_or(QString()), bodyTextStyle(this, 15, 500, c.text),
                             column, true);
      message_->setObjectName(QStringLiteral("exam-start-error"));
      message_->setAlignment(Qt::AlignHCenter);
      col->addWidget(message_);
      leave_ = new AppButton(AppButton::Kind::filled, QStringLiteral("Back to Exams"), column);
      connect(leave_, &QAbstractButton::clicked, this, [this] { goToExams(); });
      col->addWidget(leave_, 0, Qt::AlignHCenter);
      v->addWidget(centredPage(page, column, 460), 1);
      body_ = page;
      break;
    }
    case View::running: {
      auto* page = new ExamPage(this);
      auto* v = new QVBoxLayout(page);
      v->setContentsMargins(0, 0, 0, 0);
      v->setSpacing(0);
      // render() chooses this view only with a session present, so it can be read without a check.
      // Widgets built with empty text are filled by renderRunning in the same render() call.
      bar_ = new ExamAppBar(s.session->title, false, page);
      timer_ = new ExamPill(examIcon(exam_icons::timer), QString(), bar_);
      timer_->setObjectName(QStringLiteral("exam-timer"));
      timer_->setTextStyle(15, 700);
      bar_->actions()->addWidget(timer_);
      submit_ = new AppButton(AppButton::Kind::filled, QString(), bar_);
      submit_->setObjectName(QStringLiteral("exam-submit"));
      connect(submit_, &QAbstractButton::clicked, this,
              [this] { controller_->submitTimedExam(false, false); });
      bar_->actions()->addWidget(submit_);
      v->addWidget(bar_);
      progress_ = new ExamProgressBar(page);
      v->addWidget(progress_);

      scroll_ = new QScrollArea(page);
      scroll_->setWidgetResizable(true);
      scroll_->setFrameShape(QFrame::NoFrame);
      scroll_->viewport()->setAutoFillBackground(false);
      auto* content = new QWidget(scroll_);
      auto* col = new QVBoxLayout(content);
      col->setContentsMargins(20, 20, 20, 20);
      col->setSpacing(14);
      warning_ = new ExamMessageBox(content);
      warning_->setObjectName(QStringLiteral("exam-focus-warning"));
      col->addWidget(warning_);
      submitError_ = new ExamMessageBox(content);
      submitError_->setObjectName(QStringLiteral("exam-submit-error"));
      col->addWidget(submitError_);
      questionLine_ = styledLabel(QString(), bodyTextStyle(this, 13, 700, c.muted), content);
      questionLine_->setObjectName(QStringLiteral("exam-question-line"));
      col->addWidget(questionLine_);
      questionText_ = styledLabel(QString(), bodyTextStyle(this, 17, 600, c.text), content, true);
      questionText_->setObjectName(QStringLiteral("exam-question-text"));
      col->addWidget(questionText_);
      NetworkImageView::Options imageOptions;
      imageOptions.radius = 12;
      imageOptions.maxHeight = 320;
      image_ = new NetworkImageView(imageOptions, content);
      col->addWidget(image_);
      tileBox_ = new QWidget(content);
      auto* tiles = new QVBoxLayout(tileBox_);
      tiles->setContentsMargins(0, 0, 0, 0);
      tiles->setSpacing(10);
      col->addWidget(tileBox_);
      auto* nav = new QHBoxLayout;
      previous_ = new FlatButton(QStringLiteral("Previous"), Icon::arrowBack, content);
      previous_->setObjectName(QStringLiteral("exam-previous"));
      next_ = new FlatButton(QStringLiteral("Next"), Icon::arrowForward, content);
      next_->setObjectName(QStringLiteral("exam-next"));
      for (FlatButton* b : {previous_, next_}) {
        b->setLook(bodyTextStyle(this, 14, 600, c.purple), kit::rgba(c.purple), 18);
      }
      connect(previous_, &QAbstractButton::clicked, this,
              [this] { controller_->previousQuestion(); });
      connect(next_, &QAbstractButton::clicked, this, [this] { controller_->nextQuestion(); });
      nav->addWidget(previous_);
      nav->addStretch(1);
      nav->addWidget(next_);
      col->addLayout(nav);
      // Takes up the spare height, so a short question stays at the top.
      col->addStretch(1);
      // The content gets its layout before it is handed over, as QScrollArea requires for the
      // widget to be sized and shown properly.
      scroll_->setWidget(content);
      v->addWidget(scroll_, 1);
      body_ = page;
      break;
    }
    case View::finished: {
      // Read once for the life of the card, so the controller must have set its outcome flags
      // before it reports the result.
      const EndLook look = endLookOf(s, c);
      auto* card = new BoxFrame;
      card->setObjectName(QStringLiteral("exam-end-card"));
      card->setLook(kit::rgba(c.card), kit::rgba(c.border), 1, 20);
      auto* col = new QVBoxLayout(card);
      col->setContentsMargins(28, 32, 28, 28);
      col->setSpacing(14);
      endBadge_ = new ExamIconBadge(look.icon, look.colour, 88, card);
      col->addWidget(endBadge_, 0, Qt::AlignHCenter);
      endTitle_ = styledLabel(look.title, bodyTextStyle(this, 21, 800, c.text), card, true);
      endTitle_->setObjectName(QStringLiteral("exam-end-title"));
      endTitle_->setAlignment(Qt::AlignHCenter);
      col->addWidget(endTitle_);
      endText_ = styledLabel(look.text, bodyTextStyle(this, 15, 500, c.muted), card, true);
      endText_->setAlignment(Qt::AlignHCenter);
      col->addWidget(endText_);
      // A refused or locally closed attempt holds an empty placeholder result, and a real one may
      // come without a time; the chip is left out in these cases and its pointer stays null.
      if (!s.closedLocally && !s.refusal && s.result->timeTakenSeconds) {
        timeTaken_ = new ExamPill(examIcon(exam_icons::timer), QString(), card);
        timeTaken_->set(
            examIcon(exam_icons::timer),
            QStringLiteral("Time taken: ") + formatDurationShort(*s.result->timeTakenSeconds),
            c.purple);
        col->addWidget(timeTaken_, 0, Qt::AlignHCenter);
      }
      col->addSpacing(6);
      leave_ = new AppButton(AppButton::Kind::filled, QStringLiteral("Return to Exams Hub"), card);
      leave_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      connect(leave_, &QAbstractButton::clicked, this, [this] { goToExams(); });
      col->addWidget(leave_);
      body_ = centredPage(this, card, 460);
      // The badge stays at full size when reduced motion is asked for. A theme change rebuilds the
      // card and so plays the animation again.
      if (!MotionWatch::reduced()) {
        motions::scaleIn(endBadge_, 0.0, 300, curves::kEaseOut);
      }
      break;
    }
  }
  layout_->addWidget(body_, 1);
  body_->show();
}

void TimedExamPlayerScreen::renderRunning() {
  const TimedExamState& s = controller_->state();
  const ExamColours c = ExamColours::of(this);
  const std::int64_t left = controller_->examRemainingSeconds();
  const QRgb colour = examTimerColour(left, c);
  timer_->set(examIcon(exam_icons::timer), formatCountdown(left), colour);
  const std::size_t total = s.session->questions.size();
  // The answers are keyed by question, so changing a choice does not raise the count: three
  // answered questions out of ten read "Submit (3/10)".
  submit_->setText(QStringLiteral("Submit (") + QString::number(s.answers.size()) + u'/' +
                   QString::number(total) + u')');
  submit_->setEnabled(!controller_->isExamInputLocked());
  // The lower bound of 1 prevents a division by zero. With a limit of 600 and 150 seconds left the
  // bar stands at 0.25; more time left than the limit is held at 1.0.
  const std::int64_t limit = std::clamp<std::int64_t>(s.session->timeLimitSeconds, 1, 99999);
  progress_->set(std::clamp(double(left) / double(limit), 0.0, 1.0), colour);

  // The controller does not clear this warning, so it stays up until the exam ends. The submit
  // error below is cleared at every new try, so its box disappears while the answers are being
  // sent.
  warning_->setVisible(s.focusWarning.has_value());
  if (s.focusWarning) {
    warning_->set(*s.focusWarning, examTint(c.amber, 0.10), kit::rgba(c.amber), c.text);
  }
  submitError_->setVisible(s.submitError.has_value());
  if (s.submitError) {
    submitError_->set(*s.submitError, examTint(c.red, 0.08), examTint(c.red, 0.45), c.red);
  }
  renderQuestion();
}

void TimedExamPlayerScreen::renderQuestion() {
  const TimedExamState& s = controller_->state();
  const auto& questions = s.session->questions;
  const int total = static_cast<int>(questions.size());
  previous_->setEnabled(s.currentIndex >= 1);
  next_->setEnabled(s.currentIndex < total - 1);
  const bool locked = controller_->isExamInputLocked();
  // Returning here also protects the clamp below, whose upper bound would be -1, less than its
  // lower bound.
  if (total == 0) {
    questionLine_->setText(QString());
    questionText_->setText(QStringLiteral("This exam has no questions. Submit to finish it."));
    image_->hide();
    return;
  }
  const int index = std::clamp(s.currentIndex, 0, total - 1);
  const TimedExamQuestion& q = questions[std::size_t(index)];
  // The key must be built the same way as in selectExamAnswer, from the decimal question id, or
  // the choice would not be found.
  const auto chosen = s.answers.find(QString::number(q.id));
  const Shown shown{index, chosen == s.answers.end() ? -1 : chosen->second, locked};
  // Most ticks change none of the three values and stop here, which keeps the tiles and the scroll
  // position untouched.
  if (shown == shown_) {
    return;
  }
  // Choosing an answer or locking the input keeps the index, so the text, image and tiles are
  // rebuilt only when another question comes up.
  const bool newQuestion = shown.index != shown_.index;
  shown_ = shown;
  for (ExamOptionTile* tile : tiles_) {
    tile->setLocked(locked);
  }
  if (newQuestion) {
    const ExamColours c = ExamColours::of(this);
    questionLine_->setText(QStringLiteral("Question ") + QString::number(index + 1) +
                           QStringLiteral(" of ") + QString::number(total) + QStringLiteral(" · ") +
                           countText(q.points, QStringLiteral("pt"), QStringLiteral("pts")));
    questionText_->setText(q.questionText);
    // An address of nothing but spaces counts as no image, just like a missing one.
    const QString url = q.questionImage.value_or(QString()).trimmed();
    image_->setVisible(!url.isEmpty());
    if (!url.isEmpty()) {
      image_->setUrl(url);
    }
    // The cast relies on buildView giving tileBox_ a QVBoxLayout.
    auto* tiles = static_cast<QVBoxLayout*>(tileBox_->layout());
    for (ExamOptionTile* tile : tiles_) {
      tiles->removeWidget(tile);
      tile->deleteLater();
    }
    tiles_.clear();
    int i = 0;
    for (const TimedExamOption& option : q.options) {
      auto* tile = new ExamOptionTile(i++, option.optionText, tileBox_);
      tile->setObjectName(QStringLiteral("exam-option"));
      // The ids are copied into the handler, so it does not depend on the loop's references.
      const std::int64_t questionId = q.id;
      const std::int64_t optionId = option.id;
      connect(tile, &QAbstractButton::clicked, this, [this, questionId, optionId] {
        controller_->selectExamAnswer(questionId, optionId);
      });
      tiles->addWidget(tile);
      tiles_.push_back(tile);
    }
    (void)c;
    // A new question starts at the top, even if the last one had been scrolled down.
    if (scroll_) {
      scroll_->ensureVisible(0, 0);
    }
  }
  // Sets every tile, not just the chosen one, so the former choice is cleared: with options 11, 12
  // and 13 and 12 selected, tile 1 is marked and tiles 0 and 2 are not.
  for (std::size_t k = 0; k < tiles_.size() && k < q.options.size(); ++k) {
    tiles_[k]->setSelected(q.options[k].id == shown.selected);
    tiles_[k]->setLocked(locked);
  }
}

}  // namespace lumora
