/*
 * Shows one exam's results as a page under a fixed app bar. The constructor draws a progress ring
 * at once and starts a single load, whose end stores either a result or an error text and draws
 * again. Drawing means throwing the whole body away and building a new one from loading_, result_
 * and error_, so those three members alone decide what is seen. A palette change takes the same
 * path, because labels and icons get their colours when they are built. The load can outlive the
 * widget, so it shares the alive_ flag with the destructor and checks it before touching members.
 */
#include "app/questions/exams/exam_results_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/core/navigator.h"
#include "app/questions/exams/exam_format.h"
#include "app/questions/exams/exam_views.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"
#include "app/ui/styled_views.h"

namespace lumora {
QString examPointsLine(double earned, double total) {
  return formatExamReal(earned) + QStringLiteral(" / ") + formatExamReal(total) +
         QStringLiteral(" points");
}

// Label and icon colours are taken from the parent's theme here and stay fixed, so a theme change
// needs a new card; only the frame is coloured at paint time. The index counts from 0, so index 0
// is headed "Question 1".
ExamReviewCard::ExamReviewCard(int index, const ExamReviewQuestion& q, QWidget* parent)
    : QWidget(parent), correct_(q.isCorrect) {
  setObjectName(QStringLiteral("exam-review-card"));
  const ExamColours c = ExamColours::of(parent);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 14, 16, 14);
  col->setSpacing(10);
  auto* heading = new QHBoxLayout;
  heading->setSpacing(0);
  heading->addWidget(
      styledLabel(QStringLiteral("Question ") + QString::number(index + 1) + QStringLiteral(" · "),
                  bodyTextStyle(parent, 14, 700, c.text), this));
  heading->addWidget(
      styledLabel(q.isCorrect ? QStringLiteral("Correct") : QStringLiteral("Incorrect"),
                  bodyTextStyle(parent, 14, 700, q.isCorrect ? c.green : c.red), this));
  heading->addStretch(1);
  col->addLayout(heading);
  col->addWidget(styledLabel(q.questionText, bodyTextStyle(parent, 15, 500, c.text), this, true));
  for (const TimedExamOption& option : q.options) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    IconGlyph* icon = nullptr;
    // The right option is tested first, so it gets the check whether or not the student picked it.
    // With option 11 right and 12 chosen, 11 gets the check, 12 the cross and the others the empty
    // circle; with 11 chosen, no cross appears. An unanswered question has no selectedOptionId and
    // so shows no cross either.
    if (option.isCorrect == std::optional<bool>(true)) {
      icon = new IconGlyph(Icon::checkCircle, 20, kit::rgba(c.green), false, this);
    } else if (q.selectedOptionId && *q.selectedOptionId == option.id) {
      icon = new IconGlyph(Icon::cancel, 20, kit::rgba(c.red), false, this);
    } else {
      icon = new IconGlyph(examIcon(exam_icons::emptyCircle), 20, kit::rgba(c.grey), false, this);
    }
    icons_.push_back(icon);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(
        styledLabel(option.optionText, bodyTextStyle(parent, 14, 500, c.text), this, true), 1);
    col->addLayout(row);
  }
  // An explanation of nothing but white space counts as none: no divider is added and explanation_
  // stays null, so callers of explanation() must allow for that.
  if (q.explanation && !q.explanation->trimmed().isEmpty()) {
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, kit::rgba(c.border));
    divider->setPalette(pal);
    col->addWidget(divider);
    explanation_ = styledLabel(QStringLiteral("Explanation: ") + *q.explanation,
                               bodyTextStyle(parent, 13, 500, c.slate), this, true);
    col->addWidget(explanation_);
  }
}

void ExamReviewCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ExamColours c = ExamColours::of(this);
  // The half-pixel inset puts the centre of the 1-pixel outline inside the widget, so its outer
  // half isn't clipped at the edges.
  kit::fillRounded(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, kit::rgba(c.card),
                   correct_ ? kit::rgba(c.green) : examTint(c.red, 0.45), 1);
}

ExamResultsScreen::ExamResultsScreen(std::int64_t examId,
                                     std::shared_ptr<ExamRepository> repository, QWidget* parent)
    : QWidget(parent), examId_(examId), repository_(std::move(repository)) {
  setObjectName(QStringLiteral("ExamResultsScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  bar_ = new ExamAppBar(QStringLiteral("Exam Results"), true, this);
  connect(bar_, &ExamAppBar::backPressed, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) {
      navigator->shellBack();
    }
  });
  layout->addWidget(bar_);
  // The bar has to exist by now, since render() sets its title. loading_ starts true, so this
  // first pass shows the ring.
  render();
  // Dropping the returned task doesn't stop the coroutine, which runs on by itself. It catches the
  // load's exceptions and turns them into error_, as nobody is waiting here to receive them.
  auto loading = loadExamResult();  // not awaited
}

void ExamResultsScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // body_ is null until the first render(), so a palette event that arrives earlier, while the
  // constructor is still setting up, does not start a rebuild.
  if (event->type() == QEvent::PaletteChange && body_) {
    render();
  }
}

ExamResultsScreen::~ExamResultsScreen() {
  *alive_ = false;
}

QLabel* ExamResultsScreen::titleLabel() const {
  return bar_->titleLabel();
}

QCoro::Task<void> ExamResultsScreen::loadExamResult() {
  // Both pointers are copied into the coroutine's own frame, because the widget may be destroyed
  // while the request is pending. After the co_await, members may be used only once *alive has
  // been checked.
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ExamRepository> repository = repository_;
  std::exception_ptr failure;
  try {
    auto loading = repository->getExamResult(examId_);
    ExamResult result = co_await loading;
    // This check must come before result_ is assigned: the widget may have been closed during the
    // wait.
    if (!*alive) {
      co_return;
    }
    result_ = std::move(result);
  } catch (...) {
    // The exception is only kept here and turned into text below, after the alive check, since
    // writing error_ uses the widget.
    failure = std::current_exception();
  }
  // The check is needed a second time for the failure path, which skips the one inside the try
  // block.
  if (!*alive) {
    co_return;
  }
  if (failure) {
    error_ = examErrorText(failure, QStringLiteral("Loading the exam results"));
  }
  // By now either result_ or error_ is set, and clearing loading_ lets render() choose between
  // them.
  loading_ = false;
  render();
}

void ExamResultsScreen::render() {
  if (body_) {
    layout()->removeWidget(body_);
    // deleteLater() frees the old page only once control is back in the event loop. Hiding it
    // keeps it from showing together with its successor until then.
    body_->hide();
    body_->deleteLater();
    body_ = nullptr;
  }
  // These pointers refer to children of the page just discarded. They are cleared so the accessors
  // give null instead of stale widgets, and only the branch taken below fills in its own again.
  score_ = points_ = errorText_ = nullptr;
  rank_ = time_ = nullptr;
  cards_.clear();
  const ExamColours c = ExamColours::of(this);
  bar_->setTitle(result_ ? result_->title : QStringLiteral("Exam Results"));
  auto* page = new ExamPage(this);
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  if (loading_) {
    pageLayout->addStretch(1);
    pageLayout->addWidget(new ProgressRing(36, page), 0, Qt::AlignHCenter);
    pageLayout->addStretch(1);
  } else if (!result_) {
    pageLayout->setContentsMargins(32, 32, 32, 32);
    pageLayout->setSpacing(14);
    pageLayout->addStretch(1);
    pageLayout->addWidget(
        new IconGlyph(examIcon(exam_icons::lockClock), 56, kit::rgba(c.grey), false, page), 0,
        Qt::AlignHCenter);
    errorText_ =
        styledLabel(error_.value_or(QString()), bodyTextStyle(this, 15, 500, c.text), page, true);
    errorText_->setObjectName(QStringLiteral("exam-results-error"));
    errorText_->setAlignment(Qt::AlignHCenter);
    pageLayout->addWidget(errorText_);
    // One share of stretch above and two below place the message higher than the middle, with a
    // third of the spare height over it.
    pageLayout->addStretch(2);
  } else {
    const ExamResult& r = *result_;
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(14);
    auto* scoreCard = new BoxFrame(content);
    scoreCard->setObjectName(QStringLiteral("exam-score-card"));
    scoreCard->setLook(kit::rgba(c.card), kit::rgba(c.border), 1, 18);
    auto* sc = new QVBoxLayout(scoreCard);
    sc->setContentsMargins(20, 18, 20, 18);
    sc->setSpacing(8);
    score_ = styledLabel(QString::number(roundHalfAwayFromZero(r.scorePercent)) + u'%',
                         bodyTextStyle(this, 40, 800, c.purple), scoreCard);
    sc->addWidget(score_);
    points_ = styledLabel(examPointsLine(r.earnedPoints, r.totalPoints),
                          bodyTextStyle(this, 14, 600, c.muted), scoreCard);
    sc->addWidget(points_);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // Each chip appears only if its value came with the result; otherwise its pointer stays null.
    // Rank 3 with a count of 20 reads "Rank #3 of 20", and without a count "Rank #3".
    if (r.rank) {
      QString text = QStringLiteral("Rank #") + QString::number(*r.rank);
      if (r.rankedCount) {
        text += QStringLiteral(" of ") + QString::number(*r.rankedCount);
      }
      rank_ = new ExamPill(examIcon(exam_icons::trophy), QString(), scoreCard);
      // The pill's constructor takes no colour, so text and colour are given together through
      // set(), which also makes the layout ask for the new size.
      rank_->set(examIcon(exam_icons::trophy), text, c.purple);
      chips->addWidget(rank_);
    }
    if (r.timeTakenSeconds) {
      time_ = new ExamPill(examIcon(exam_icons::timer), QString(), scoreCard);
      time_->set(examIcon(exam_icons::timer),
                 QStringLiteral("Time: ") + formatDurationShort(*r.timeTakenSeconds), c.slate);
      chips->addWidget(time_);
    }
    chips->addStretch(1);
    sc->addLayout(chips);
    col->addWidget(scoreCard);
    int j = 0;
    for (const ExamReviewQuestion& q : r.review) {
      auto* card = new ExamReviewCard(j++, q, content);
      col->addWidget(card);
      cards_.push_back(card);
    }
    col->addStretch(1);
    // The content gets its layout and cards before it is handed over, because QScrollArea needs
    // the layout in place when setWidget() is called.
    scroll->setWidget(content);
    pageLayout->addWidget(scroll);
  }
  body_ = page;
  // The stretch of 1 gives the page all the height below the bar. The cast relies on the
  // constructor having installed a QVBoxLayout.
  static_cast<QVBoxLayout*>(layout())->addWidget(page, 1);
}

}  // namespace lumora
