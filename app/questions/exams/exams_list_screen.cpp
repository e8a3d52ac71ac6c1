/*
 * Shows a student's timed exams as cards that count down on the server's clock, and asks for an
 * acknowledgement before an exam is entered. loadExams fetches the list and stores the gap between
 * server and device time; a repeating 1000 ms timer then calls tick, which re-reads the device
 * clock and calls render. Render is the single place where screen state becomes visible widgets,
 * and it passes the items to the cards by position. A card only emits a request, and the screen
 * answers it by opening the intro dialog or pushing a route. A separate view stands in when exams
 * are unavailable.
 */
#include "app/questions/exams/exams_list_screen.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core/navigator.h"
#include "app/questions/exams/exam_format.h"
#include "app/questions/exams/exam_views.h"
#include "app/ui/app_button.h"
#include "app/ui/app_localizations.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"
#include "app/ui/motion_effect.h"
#include "app/ui/overlays.h"
#include "app/ui/pull_to_refresh.h"
#include "app/ui/styled_views.h"

namespace lumora {
namespace {

// The branches here mirror those of examStatusLabel. A new status needs a case in both, otherwise
// it falls through to grey here and to "Window Closed" there.
QRgb statusColour(const QString& status, const ExamColours& c) {
  if (status == exam_status::available) {
    return c.green;
  }
  if (status == exam_status::upcoming) {
    return c.blue;
  }
  if (status == exam_status::inProgress) {
    return c.amber;
  }
  if (status == exam_status::submitted) {
    return c.slate;
  }
  if (status == exam_status::resultsReleased) {
    return c.purple;
  }
  return c.grey;
}

// Picks one of three texts. Released results win, so a score of 80 with rank 3 gives "Score: 80% ·
// Rank #3"; a missing score counts as 0 and a missing rank drops its part. Otherwise the line says
// whether the release is still pending or gives its local time.
QString resultsLineOf(const ExamListItem& item, const QString& status, UtcTime serverNow) {
  if (status == exam_status::resultsReleased) {
    QString line = QStringLiteral("Score: ") +
                   QString::number(roundHalfAwayFromZero(item.scorePercent.value_or(0))) + u'%';
    if (item.rank) {
      line += QStringLiteral(" · Rank #") + QString::number(*item.rank);
    }
    return line;
  }
  if (isResultsReleasePending(item.resultsReleasedAt, serverNow)) {
    return QStringLiteral("Results: Pending admin release");
  }
  // The dereference needs a release time to be present, so it relies on the pending check above
  // having returned for an item without one.
  return QStringLiteral("Results release: ") + localTimeText(*item.resultsReleasedAt);
}

}  // namespace

// secondsToStart matters only for the upcoming status. An unrecognised status, including an empty
// one, gets the closed label.
QString examStatusLabel(const QString& status, std::int64_t secondsToStart) {
  if (status == exam_status::available) {
    return QStringLiteral("Live Now");
  }
  if (status == exam_status::upcoming) {
    return QStringLiteral("Starts in ") + formatCountdown(secondsToStart);
  }
  if (status == exam_status::inProgress) {
    return QStringLiteral("Single-Entry Locked");
  }
  if (status == exam_status::submitted) {
    return QStringLiteral("Submitted");
  }
  if (status == exam_status::resultsReleased) {
    return QStringLiteral("Results Released");
  }
  return QStringLiteral("Window Closed");
}

ExamStatusBadge::ExamStatusBadge(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Runs on every render that shows cards, so about once a second. Comparing the finished label, not
// just the status, lets a countdown through while a badge whose text stands still skips the
// repaint.
void ExamStatusBadge::set(const QString& status, std::int64_t secondsToStart) {
  const QString label = examStatusLabel(status, secondsToStart);
  if (status == status_ && label == label_) {
    return;
  }
  // Compares the number of characters, so a countdown that swaps one digit for another repaints
  // without asking the layout for a new size.
  const bool resized = label.size() != label_.size();
  status_ = status;
  label_ = label;
  setAccessibleName(label_);
  if (resized) {
    updateGeometry();
  }
  update();
}

QRgb ExamStatusBadge::colour() const {
  return statusColour(status_, ExamColours::of(this));
}

QSize ExamStatusBadge::sizeHint() const {
  const TextStyle s = bodyTextStyle(this, 12, 700, 0);
  return QSize(int(std::ceil(kit::textWidth(s, label_) + 20)),
               int(std::ceil(kit::lineHeight(s) + 8)));
}

void ExamStatusBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRgb c = colour();
  kit::fillRounded(p, QRectF(rect()), height() / 2.0, examTint(c, 0.13));
  kit::drawText(p, QRectF(rect()), bodyTextStyle(this, 12, 700, c), label_, Qt::AlignCenter);
}

// Builds the card's widgets with mostly empty texts; the first update call fills them. Because
// status_ starts out empty, that call sees a status change and sets up the button and the note,
// which stay hidden until then.
ExamCard::ExamCard(const ExamListItem& item, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("exam-card"));
  const ExamColours c = ExamColours::of(this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 14, 16, 16);
  col->setSpacing(8);
  auto* top = new QHBoxLayout;
  subject_ = new ExamPill(std::nullopt, QString(), this);
  subject_->setTextStyle(12, 600);
  top->addWidget(subject_);
  top->addStretch(1);
  badge_ = new ExamStatusBadge(this);
  top->addWidget(badge_);
  col->addLayout(top);
  title_ = styledLabel(item.title, bodyTextStyle(this, 17, 700, c.text), this, true);
  col->addWidget(title_);
  duration_ = styledLabel(QString(), bodyTextStyle(this, 13, 500, c.muted), this, true);
  col->addWidget(duration_);
  results_ = styledLabel(QString(), bodyTextStyle(this, 13, 600, c.muted), this, true);
  col->addWidget(results_);
  action_ = new AppButton(AppButton::Kind::filled, QString(), this);
  action_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  action_->hide();
  // One button serves two actions, so the click is resolved by the status held at that moment. In
  // any other status the button is hidden and a click would emit nothing.
  connect(action_, &QAbstractButton::clicked, this, [this] {
    if (status_ == exam_status::available) {
      emit startRequested();
    } else if (status_ == exam_status::resultsReleased) {
      emit resultsRequested();
    }
  });
  col->addWidget(action_);
  note_ = styledLabel(QString(), bodyTextStyle(this, 13, 600, c.slate), this, true);
  note_->hide();
  col->addWidget(note_);
}

// Takes the place of the inherited no-argument update() for callers of this class. It is called
// again on each tick, so texts that rarely change are compared first and status-dependent parts
// are touched only on a transition.
void ExamCard::update(const ExamListItem& item, UtcTime serverNow,
                      const std::vector<StudentSubject>& subjects) {
  const ExamColours c = ExamColours::of(this);
  const QString status = effectiveExamStatus(item, serverNow);
  const std::int64_t toStart = wholeSecondsBetween(serverNow, item.startsAt);
  const std::int64_t toEnd = wholeSecondsBetween(serverNow, item.endsAt);
  const bool statusChanged = status != status_;
  status_ = status;
  badge_->set(status, toStart);

  // Looked up afresh on each call, so a subject name that becomes known later appears without
  // rebuilding the card. Until a name is found the pill stays hidden.
  const std::optional<QString> subject = findSubjectNameBySlug(item.subject, subjects);
  subject_->setVisible(subject.has_value());
  if (subject && subject_->text() != *subject) {
    subject_->set(std::nullopt, *subject, c.purple, 0.10);
  }
  title_->setText(item.title);
  const QString duration =
      QStringLiteral("Duration: ") + formatDurationShort(item.timeLimitSeconds) +
      QStringLiteral(" once opened · ") +
      countText(item.questionCount, QStringLiteral("question"), QStringLiteral("questions"));
  if (duration_->text() != duration) {
    duration_->setText(duration);
  }
  const QString results = resultsLineOf(item, status, serverNow);
  if (results_->text() != results) {
    results_->setText(results);
  }

  // Kept outside the transition block because this label carries the time left in the window and
  // has to change while the status stays the same.
  if (status == exam_status::available) {
    action_->setText(QStringLiteral("Review Instructions & Start (") + formatCountdown(toEnd) +
                     QStringLiteral(" left in window)"));
  }
  // Everything below depends on the status alone. A card passing from upcoming to available gains
  // the button and play icon here, without being recreated, and one that then closes loses the
  // button again.
  if (statusChanged) {
    const bool button = status == exam_status::available || status == exam_status::resultsReleased;
    action_->setVisible(button);
    if (status == exam_status::available) {
      action_->setLeadingIcon(examIcon(exam_icons::play));
    } else if (status == exam_status::resultsReleased) {
      action_->setLeadingIcon(examIcon(exam_icons::trophy));
      action_->setText(QStringLiteral("View Score & Review"));
    }
    const bool noted = status == exam_status::inProgress || status == exam_status::submitted;
    note_->setVisible(noted);
    if (status == exam_status::inProgress) {
      note_->setText(QStringLiteral(
          "Exam questions already fetched on another session — re-entry is locked."));
      applyTextStyle(note_, bodyTextStyle(this, 13, 600, c.amber));
    } else if (status == exam_status::submitted) {
      note_->setText(QStringLiteral("Submitted — awaiting admin result release."));
      applyTextStyle(note_, bodyTextStyle(this, 13, 600, c.slate));
    }
    // The class name is required: ExamCard::update hides the QWidget overloads. The repaint is
    // needed because the border colour depends on the status.
    QWidget::update();
  }
}

// Fades the card in while it rises by 4% of its height. Starts are staggered by 50 ms per
// position, so the card at index 3 begins after 150 ms. With reduced motion the card is left as it
// is, fully visible.
void ExamCard::enter(int index) {
  if (MotionWatch::reduced()) {
    return;
  }
  MotionEffect* effect = MotionEffect::of(this);
  MotionEffect::Frame start;
  start.opacity = 0;
  start.translation = QPointF(0, height() * 0.04);
  // Applied at once, before the delay, so that a card waiting for its turn does not show up and
  // then vanish when the animation begins.
  effect->setFrame(start);
  QPointer<ExamCard> self(this);
  QTimer::singleShot(index * 50, this, [self] {
    if (!self) {
      return;
    }
    // The height is read again because the layout may have sized the card since enter was called.
    // With a height of 200 the lift is 8 px; at t = 0.25 the card is a quarter opaque and still 6
    // px low, and at t = 1 it rests in place.
    const double lift = self->height() * 0.04;
    MotionEffect::of(self)->play(240, [lift](double t) {
      MotionEffect::Frame f;
      f.opacity = t;
      f.translation = QPointF(0, lift * (1 - t));
      return f;
    });
  });
}

void ExamCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ExamColours c = ExamColours::of(this);
  const QRgb border = status_ == exam_status::available ? c.blueViolet : c.border;
  // The half-pixel inset centres the 1 px border inside the widget, so its outer half is not cut
  // off at the edge.
  kit::fillRounded(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, kit::rgba(c.card),
                   kit::rgba(border), 1);
}

// Builds the whole dialog once from the item and the seconds the student would get; neither is
// refreshed while it is open. The width is the parent's less 48, held between 280 and 520: a
// parent of 400 gives 352, one of 300 gives 280 and one of 700 gives 520. The height is fixed
// after the last row has been added, so rows added later would not be counted.
ExamIntroDialog::ExamIntroDialog(const ExamListItem& item, std::int64_t personalSeconds,
                                 QWidget* parent)
    : QWidget(parent), personalSeconds_(personalSeconds) {
  setObjectName(QStringLiteral("ExamIntroDialog"));
  const ExamColours c = ExamColours::of(parent);
  // One width for the layout and the overlay's placing, so wrapped lines keep their height.
  setFixedWidth(parent ? std::clamp(parent->width() - 48, 280, 520) : 520);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 22, 24, 18);
  col->setSpacing(12);

  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  head->addWidget(new IconGlyph(examIcon(exam_icons::timer), 26, kit::rgba(c.purple), false, this));
  auto* title = styledLabel(item.title, bodyTextStyle(parent, 19, 800, c.text), this, true);
  head->addWidget(title, 1);
  col->addLayout(head);

  auto* chips = new QHBoxLayout;
  chips->setSpacing(8);
  timerChip_ = new ExamPill(examIcon(exam_icons::timer), QString(), this);
  timerChip_->set(examIcon(exam_icons::timer),
                  QStringLiteral("Personal timer: ") + formatDurationShort(personalSeconds),
                  c.purple);
  chips->addWidget(timerChip_);
  auto* count = new ExamPill(std::nullopt, QString(), this);
  count->set(std::nullopt,
             countText(item.questionCount, QStringLiteral("question"), QStringLiteral("questions")),
             c.slate);
  chips->addWidget(count);
  chips->addStretch(1);
  col->addLayout(chips);

  // The personal time is shorter than the exam's limit when the window ends first. With a limit of
  // 3600 s and 1500 s left the warning appears; with equal values it does not, and cap_ stays
  // null, so callers of capWarning() must check it.
  if (personalSeconds < item.timeLimitSeconds) {
    cap_ = new ExamMessageBox(this);
    cap_->setObjectName(QStringLiteral("exam-cap-warning"));
    cap_->set(QStringLiteral("The exam window closes in ") + formatDurationShort(personalSeconds) +
                  QStringLiteral(", so your timer will be capped at the window close."),
              examTint(c.amber, 0.10), kit::rgba(c.amber), c.text);
    col->addWidget(cap_);
  }

  col->addWidget(styledLabel(QStringLiteral("Exam Instructions"),
                             bodyTextStyle(parent, 15, 700, c.text), this));
  // Trimming first makes instructions of blanks alone count as missing, so the default sentence is
  // shown in their place.
  const QString own = item.instructions.value_or(QString()).trimmed();
  instructions_ = styledLabel(
      own.isEmpty()
          ? QStringLiteral("Read each question carefully. Your answers are saved automatically.")
          : own,
      bodyTextStyle(parent, 14, 500, c.muted), this, true);
  col->addWidget(instructions_);
  col->addWidget(styledLabel(
      QStringLiteral("• One-time entry: Do not close the app or switch devices once started — "
                     "questions cannot be fetched again.\n• Auto-submit: When your timer reaches "
                     "00:00, your exam submits automatically without confirmation.\n• Deferred "
                     "grades: Results and rankings appear after admin release."),
      bodyTextStyle(parent, 13, 500, c.muted), this, true));

  auto* ack = new QHBoxLayout;
  ack->setSpacing(8);
  check_ = new QCheckBox(this);
  check_->setObjectName(QStringLiteral("exam-acknowledge"));
  check_->setAccessibleName(kAcknowledgement);
  ack->addWidget(check_, 0, Qt::AlignTop);
  ackLabel_ = styledLabel(kAcknowledgement, bodyTextStyle(parent, 14, 600, c.text), this, true);
  ackLabel_->setCursor(Qt::PointingHandCursor);
  // A plain label has no click signal, so its mouse events are routed through eventFilter.
  ackLabel_->installEventFilter(this);
  ack->addWidget(ackLabel_, 1);
  col->addLayout(ack);

  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  cancel_ = new AppButton(AppButton::Kind::text, QStringLiteral("Cancel"), this);
  start_ = new AppButton(AppButton::Kind::filled, QStringLiteral("Start Exam Now"), this);
  start_->setObjectName(QStringLiteral("exam-start"));
  start_->setLeadingIcon(examIcon(exam_icons::play));
  start_->setEnabled(false);
  actions->addWidget(cancel_);
  actions->addWidget(start_);
  col->addLayout(actions);

  // The overlay places the dialog at its size hint; wrapped lines need their height for
  // the fixed width.
  setFixedHeight(col->totalHeightForWidth(width()));

  // The single place that enables the start button. It needs both the tick and time left, so with
  // personalSeconds_ at 0 the button stays disabled even after acknowledging.
  connect(check_, &QCheckBox::toggled, this, [this](bool on) {
    acknowledged_ = on;
    start_->setEnabled(acknowledged_ && personalSeconds_ > 0);
  });
  connect(cancel_, &QAbstractButton::clicked, this, [this] { emit finished(false); });
  // Repeats the enabling condition, so finished(true) is emitted only with an acknowledgement and
  // a positive timer, whatever state the button is in.
  connect(start_, &QAbstractButton::clicked, this, [this] {
    if (acknowledged_ && personalSeconds_ > 0) {
      emit finished(true);
    }
  });
}

bool ExamIntroDialog::eventFilter(QObject* watched, QEvent* event) {
  // The sentence beside the box ticks it too.
  if (watched == ackLabel_ && event->type() == QEvent::MouseButtonRelease) {
    // Goes through the checkbox instead of setting acknowledged_ directly, so the toggled handler
    // updates the flag and the start button just as for a click on the box.
    check_->toggle();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ExamIntroDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ExamColours c = ExamColours::of(this);
  kit::fillRounded(p, QRectF(rect()), 20, kit::rgba(c.card), kit::rgba(c.border), 1);
}

// The order matters. The clock is read first because serverNow() depends on it, buildContent
// creates the widgets that render dereferences, and only then does the first load start, since it
// renders straight away. The ticking timer comes last.
ExamsListScreen::ExamsListScreen(std::shared_ptr<ExamRepository> repository,
                                 std::shared_ptr<Clock> clock, SubjectsSource subjects,
                                 QWidget* parent)
    : QWidget(parent),
      repository_(std::move(repository)),
      clockSource_(std::move(clock)),
      subjects_(std::move(subjects)) {
  setObjectName(QStringLiteral("ExamsListScreen"));
  clock_ = UtcTime::fromMicros(clockSource_->nowMicros());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  bar_ = new ExamAppBar(QStringLiteral("Timed Exams"), true, this);
  connect(bar_, &ExamAppBar::backPressed, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) {
      navigator->shellBack();
    }
  });
  refresh_ = new BarIconButton(Icon::refresh, QStringLiteral("Refresh exams"), bar_);
  refresh_->setObjectName(QStringLiteral("exams-refresh"));
  // QCoro starts the coroutine immediately and lets it continue after the task object goes out of
  // scope, so the local merely holds the returned value. Errors are handled inside loadExams.
  connect(refresh_, &QAbstractButton::clicked, this, [this] { auto loading = loadExams(); });
  bar_->actions()->addWidget(refresh_);
  layout->addWidget(bar_);

  auto* page = new ExamPage(this);
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(page);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Lets the page behind the scroll area show through.
  scroll_->viewport()->setAutoFillBackground(false);
  pull_ = new PullToRefresh(scroll_);
  connect(pull_, &PullToRefresh::refreshRequested, this, [this] { auto loading = loadExams(); });
  pageLayout->addWidget(scroll_);
  layout->addWidget(page, 1);

  buildContent();
  render();
  auto loading = loadExams();  // not awaited
  // The callback holds its own reference to the flag, so it can still read it after the screen is
  // gone and skip the call through a dangling this.
  std::shared_ptr<bool> alive = alive_;
  timer_ = clockSource_->schedule(1000, true, [this, alive] {
    if (*alive) {
      tick();
    }
  });
}

// Replaces everything inside the scroll area. The old tree is deleted later and takes its cards
// with it, so the card pointers are dropped here and cardsStale_ makes the next render create new
// ones. Callers have to call render afterwards, as visibility and texts are set only there.
void ExamsListScreen::buildContent() {
  if (QWidget* old = scroll_->takeWidget()) {
    old->deleteLater();
  }
  cards_.clear();
  cardsStale_ = true;
  const ExamColours c = ExamColours::of(this);
  auto* content = new QWidget(scroll_);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(20, 20, 20, 24);
  column_->setSpacing(14);
  auto* header = new BoxFrame(content);
  header->setLook(examTint(c.purple, 0.08), examTint(c.purple, 0.25), 1, 16);
  auto* headerCol = new QVBoxLayout(header);
  headerCol->setContentsMargins(16, 14, 16, 14);
  headerCol->setSpacing(6);
  TextStyle caps = bodyTextStyle(this, 12, 800, c.purple);
  caps.letterSpacing = 0.8;
  headerCol->addWidget(styledLabel(kExamsHeaderLine, caps, header));
  headerCol->addWidget(
      styledLabel(kExamsHeaderText, bodyTextStyle(this, 14, 500, c.text), header, true));
  column_->addWidget(header);
  errorCard_ = new ExamMessageBox(content);
  errorCard_->setObjectName(QStringLiteral("exams-error"));
  column_->addWidget(errorCard_);
  spinner_ = new ProgressRing(36, content);
  column_->addWidget(spinner_, 0, Qt::AlignHCenter);
  empty_ = styledLabel(kNoExams, bodyTextStyle(this, 14, 500, c.grey), content, true);
  empty_->setAlignment(Qt::AlignHCenter);
  column_->addWidget(empty_);
  cardBox_ = new QWidget(content);
  auto* cards = new QVBoxLayout(cardBox_);
  cards->setContentsMargins(0, 0, 0, 0);
  cards->setSpacing(12);
  column_->addWidget(cardBox_);
  column_->addStretch(1);
  scroll_->setWidget(content);
}

// Colours are fixed into the labels when they are built, so a palette change rebuilds the content.
// The scroll_ check covers an event that arrives before the constructor has created the scroll
// area. The list is kept, so nothing is fetched again.
void ExamsListScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && scroll_) {
    buildContent();
    render();
  }
}

// Clears the shared flag before releasing the timer, so neither a late tick nor a load resuming
// afterwards touches the destroyed screen.
ExamsListScreen::~ExamsListScreen() {
  *alive_ = false;
  timer_.reset();
}

void ExamsListScreen::tick() {
  clock_ = UtcTime::fromMicros(clockSource_->nowMicros());
  render();
}

// Loads the list and lets only the newest call change the result. If call 1 is waiting when call 2
// starts, loadGeneration_ is 2, so the answer or error of call 1 is dropped and the loading state
// is left to call 2. After the await, alive must be checked before any member is used.
QCoro::Task<void> ExamsListScreen::loadExams() {
  std::shared_ptr<bool> alive = alive_;
  // A local owner keeps the repository alive through the await even if the screen is destroyed
  // meanwhile.
  std::shared_ptr<ExamRepository> repository = repository_;
  const std::uint64_t generation = ++loadGeneration_;
  loading_ = true;
  error_.reset();
  render();
  std::exception_ptr failure;
  try {
    auto listing = repository->listMyExams();
    ExamListResponse list = co_await listing;
    if (!*alive) {
      co_return;
    }
    const UtcTime receipt = UtcTime::fromMicros(clockSource_->nowMicros());
    if (generation == loadGeneration_) {
      // The gap is added to later device readings. If the server says 10:00:05 when the device
      // reads 10:00:00, the offset is +5 s, and a tick at 10:00:01 yields 10:00:06. Setting clock_
      // to the same reading makes serverNow() equal the server's time at once, without waiting for
      // a tick.
      offset_ = list.serverNow - receipt;
      clock_ = receipt;
      exams_ = std::move(list.exams);
      cardsStale_ = true;
      loading_ = false;
    }
  } catch (...) {
    // Kept for later so that success and failure pass through the same alive and generation checks
    // below. The previous exams_ survive a failure, though render hides them while an error is
    // set.
    failure = std::current_exception();
  }
  if (!*alive) {
    co_return;
  }
  if (failure && generation == loadGeneration_) {
    error_ = examErrorText(failure, QStringLiteral("Loading the timed exams"));
    loading_ = false;
  }
  if (generation == loadGeneration_) {
    pull_->setRefreshing(false);
  }
  render();
}

// Derives all visibility from error_, loading_ and exams_. An error hides the cards, spinner and
// empty text. Without one, an empty list shows the spinner while loading and the empty text
// afterwards, while a reload over an existing list keeps the cards on screen with no spinner.
void ExamsListScreen::render() {
  const ExamColours c = ExamColours::of(this);
  refresh_->setEnabled(!loading_);
  errorCard_->setVisible(error_.has_value());
  if (error_) {
    errorCard_->set(*error_, examTint(c.red, 0.08), examTint(c.red, 0.4), c.red);
  }
  spinner_->setVisible(!error_ && loading_ && exams_.empty());
  const bool showCards = !error_ && !exams_.empty();
  cardBox_->setVisible(showCards);
  empty_->setVisible(!error_ && !loading_ && exams_.empty());
  // Cards are recreated only after a new list or a rebuilt content tree. An ordinary tick reuses
  // them, which keeps their entrance animation running and their status transitions detectable.
  if (cardsStale_) {
    cardsStale_ = false;
    auto* layout = static_cast<QVBoxLayout*>(cardBox_->layout());
    for (ExamCard* card : cards_) {
      layout->removeWidget(card);
      card->deleteLater();
    }
    cards_.clear();
    int index = 0;
    for (const ExamListItem& item : exams_) {
      auto* card = new ExamCard(item, cardBox_);
      const std::int64_t id = item.id;
      // Captures the position, not a reference, because exams_ is replaced by a reload. The bound
      // check covers a list that has become shorter than this index.
      connect(card, &ExamCard::startRequested, this, [this, index] {
        if (index < int(exams_.size())) {
          openExamIntro(exams_[std::size_t(index)]);
        }
      });
      connect(card, &ExamCard::resultsRequested, this, [this, id] {
        if (Navigator* navigator = Navigator::of(this)) {
          navigator->push(QStringLiteral("/exams/") + QString::number(id) +
                          QStringLiteral("/results"));
        }
      });
      layout->addWidget(card);
      cards_.push_back(card);
      // The increment comes after the connections, so the handler above and the animation delay
      // use the same index.
      card->enter(index++);
    }
  }
  if (showCards) {
    const std::vector<StudentSubject> subjects =
        subjects_ ? subjects_() : std::vector<StudentSubject>{};
    // Read once, so all cards in this pass are judged against the same instant. Card i belongs to
    // exams_[i], a pairing that holds because both are rebuilt in the same order.
    const UtcTime now = serverNow();
    for (std::size_t i = 0; i < cards_.size() && i < exams_.size(); ++i) {
      cards_[i]->update(exams_[i], now, subjects);
    }
  }
}

// Works out the personal timer at the moment of opening and passes it to the dialog as a fixed
// value. Only a confirmed dialog pushes the exam's route; cancelling just dismisses the overlay.
ModalOverlay* ExamsListScreen::openExamIntro(const ExamListItem& item) {
  const std::int64_t personal = personalTimerSeconds(item, serverNow());
  auto* dialog = new ExamIntroDialog(item, personal, this);
  auto* overlay = new ModalOverlay(this, dialog, ModalOverlay::Placement::centre, true);
  // The id is copied because item may refer into exams_, which a reload can replace while the
  // dialog is open. The guarded pointer likewise allows for an overlay that is already gone when
  // the dialog finishes.
  const std::int64_t id = item.id;
  QPointer<ModalOverlay> shown(overlay);
  connect(dialog, &ExamIntroDialog::finished, this, [this, shown, id](bool start) {
    if (shown) {
      shown->dismiss();
    }
    if (start) {
      if (Navigator* navigator = Navigator::of(this)) {
        navigator->push(QStringLiteral("/exams/") + QString::number(id));
      }
    }
  });
  overlay->show();
  return overlay;
}

// The button is left out of the layout and placed by resizeEvent, since it has to line up with an
// icon and text that are painted, not laid out. An empty callback makes the click do nothing.
ExamsUnavailableView::ExamsUnavailableView(std::function<void()> backToHome, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("ExamsUnavailableView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new ExamAppBar(QStringLiteral("Timed Exams"), false, this));
  layout->addStretch(1);
  home_ = new AppButton(AppButton::Kind::filled, QStringLiteral("Back to Home"), this);
  home_->setObjectName(QStringLiteral("exams-back-home"));
  connect(home_, &QAbstractButton::clicked, this, [backToHome] {
    if (backToHome) {
      backToHome();
    }
  });
}

void ExamsUnavailableView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QSize hint = home_->sizeHint();
  // Must stay the same formula as in paintEvent, or the button drifts from the text. For a height
  // of 756 it gives 56 + 700 * 0.42 = 350: the icon spans 278 to 342, the text box 358 to 422, and
  // the button starts at 434.
  const double cy = 56 + (height() - 56) * 0.42;
  home_->setGeometry((width() - hint.width()) / 2, int(cy + 84), hint.width(), hint.height());
}

void ExamsUnavailableView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ExamColours c = ExamColours::of(this);
  p.fillRect(rect(), kit::rgba(appThemeOf(this).scaffoldBackground));
  const double cy = 56 + (height() - 56) * 0.42;
  kit::drawIcon(p, QRectF(0, cy - 72, width(), 64), Icon::timerOff, 64, kit::rgba(c.grey));
  kit::drawWrapped(p, QRectF(32, cy + 8, width() - 64, 64), bodyTextStyle(this, 17, 700, c.text),
                   message(), Qt::AlignHCenter | Qt::AlignTop);
}

}  // namespace lumora
