/*
 * Builds and opens the card that closes a practice session. The score picks the mood, which sets
 * the icon, heading and score colour, while small formatters turn the numbers into text. The
 * dialog itself just runs the three callbacks it was given. openPracticeResultDialog wraps those
 * callbacks beforehand so that they also dismiss the overlay, which means a dialog built directly
 * does not close itself.
 */
#include "app/questions/player/practice_result_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"
#include "app/ui/overlays.h"
#include "app/ui/styled_views.h"

namespace lumora {

// Judges the unrounded score: 59.6 is not passed, although accuracyText shows it as "60%".
bool isPassedScore(double scorePercent) {
  return !std::isnan(scorePercent) && scorePercent >= 60;
}

namespace {
// Replaces NaN and infinities by 0 before formatting, because std::llround has no defined result
// for them.
double shown(double scorePercent) {
  return std::isfinite(scorePercent) ? scorePercent : 0.0;
}

// The mood circle with its icon.
class MoodCircle : public QWidget {
 public:
  // The fixed square size makes the ellipse drawn over the whole rectangle a true circle.
  MoodCircle(bool passed, QWidget* parent) : QWidget(parent), passed_(passed) {
    setFixedSize(72, 72);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRgb mood = passed_ ? kKitGreen : kKitAmber;
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(mood, 0.15));
    p.drawEllipse(QRectF(rect()));
    kit::drawIcon(p, QRectF(rect()), passed_ ? Icon::emojiEvents : Icon::refresh, 40,
                  kit::rgba(mood));
  }

 private:
  bool passed_;
};
}  // namespace

QString scoreLine(double scorePercent) {
  return QStringLiteral("Score: ") + QString::number(shown(scorePercent), 'f', 1) + u'%';
}

// Rounds to a whole number, halves away from zero: 62.5 gives "63%", while scoreLine keeps one
// decimal and gives "62.5%".
QString accuracyText(double scorePercent) {
  return QString::number(std::llround(shown(scorePercent))) + u'%';
}

// Builds the column from top to bottom in the order it is shown. The theme is looked up through
// the parent when there is one. Labels and buttons take their colours and fonts here, once, while
// the background is looked up again at each paint.
PracticeResultDialog::PracticeResultDialog(PracticeResultInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("practice-result-dialog"));
  const AppTheme& t = appThemeOf(parent ? parent : this);
  const bool dark = t.isDark();
  const NeutralColours c = NeutralColours::of(dark);
  const bool passed = isPassedScore(inputs_.scorePercent);
  const QRgb mood = passed ? kKitGreen : kKitAmber;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  column->addWidget(new MoodCircle(passed, this), 0, Qt::AlignHCenter);
  column->addSpacing(16);
  heading_ = styledLabel(
      passed ? QStringLiteral("Assessment Completed!") : QStringLiteral("Keep Practicing!"),
      t.textTheme.titleLarge.withWeight(700), this, true);
  heading_->setAlignment(Qt::AlignCenter);
  column->addWidget(heading_);
  column->addSpacing(12);
  score_ = styledLabel(scoreLine(inputs_.scorePercent),
                       t.textTheme.headlineMedium.withWeight(700).withColor(mood), this);
  score_->setAlignment(Qt::AlignCenter);
  column->addWidget(score_);
  column->addSpacing(20);
  auto* box = new BoxFrame(this);
  box->setLook(kit::rgba(c.card), kit::rgba(c.cardBorder), 1, 8);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(16, 12, 16, 12);
  // The order here is the left-to-right order on screen and also the index that figure() takes: 0
  // correct count, 1 accuracy, 2 points.
  const struct {
    QString label;
    QString value;
    QRgb colour;
  } figures[3] = {
      {QStringLiteral("Correct"),
       QString::number(inputs_.correctCount) + QStringLiteral(" / ") +
           QString::number(inputs_.questionCount),
       kKitGreen},
      {QStringLiteral("Accuracy"), accuracyText(inputs_.scorePercent), kKitOrange},
      {QStringLiteral("Points"), QStringLiteral("+") + QString::number(inputs_.sessionPoints),
       kKitAmber},
  };
  // The stretches run 1, 2, 2, 1, so the gap between two figures gets twice the share of an outer
  // margin and the three cells look evenly spread.
  row->addStretch(1);
  for (int i = 0; i < 3; ++i) {
    auto* cell = new QVBoxLayout;
    cell->setSpacing(2);
    figures_[i] = styledLabel(
        figures[i].value,
        t.textTheme.titleSmall.withWeight(700).withSize(16).withColor(figures[i].colour), box);
    figures_[i]->setAlignment(Qt::AlignCenter);
    auto* label = styledLabel(figures[i].label, t.textTheme.labelSmall.withColor(c.muted), box);
    label->setAlignment(Qt::AlignCenter);
    cell->addWidget(figures_[i]);
    cell->addWidget(label);
    row->addLayout(cell);
    row->addStretch(i < 2 ? 2 : 1);
  }
  column->addWidget(box);
  column->addSpacing(24);
  back_ = new SolidButton(QStringLiteral("Back to MCQs"), this);
  back_->setObjectName(QStringLiteral("result-back"));
  back_->setFullWidth(true);
  back_->setLook(kit::rgba(kKitOrange), Qt::white, t.textTheme.labelLarge.withWeight(700), 8, 48);
  column->addWidget(back_);
  column->addSpacing(12);
  review_ = new FlatButton(QStringLiteral("Review Answers"), std::nullopt, this);
  review_->setObjectName(QStringLiteral("result-review"));
  review_->setLook(t.textTheme.labelLarge, kit::rgba(t.colorScheme.primary), 16);
  column->addWidget(review_, 0, Qt::AlignHCenter);
  retake_ = new FlatButton(QStringLiteral("Retake Practice Test"), Icon::refresh, this);
  retake_->setObjectName(QStringLiteral("result-retake"));
  retake_->setLook(t.textTheme.labelLarge, kit::rgba(t.colorScheme.primary), 16);
  column->addWidget(retake_, 0, Qt::AlignHCenter);
  // Skips an unset callback, since calling an empty std::function throws std::bad_function_call.
  auto run = [](const std::function<void()>& action) {
    if (action) {
      action();
    }
  };
  // The callbacks are read from inputs_ at the time of the click. With this as the context object,
  // Qt drops the connections when the dialog is destroyed.
  connect(back_, &QAbstractButton::clicked, this, [this, run] { run(inputs_.onBack); });
  connect(review_, &QAbstractButton::clicked, this, [this, run] { run(inputs_.onReview); });
  connect(retake_, &QAbstractButton::clicked, this, [this, run] { run(inputs_.onRetake); });
}

// Asks the layout for the height it needs at the fixed width, so the card grows with its content
// instead of having a set height.
QSize PracticeResultDialog::sizeHint() const {
  return QSize(kWidth, layout()->totalHeightForWidth(kWidth));
}

void PracticeResultDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  kit::fillRounded(p, QRectF(rect()), 12, kit::rgba(appThemeOf(this).components.dialog.color));
}

// The callbacks must exist before the dialog, and the dialog before the overlay, yet the callbacks
// need the overlay. The shared holder breaks this circle: it starts null, is captured by the three
// wrappers and gets the overlay at the end.
ModalOverlay* openPracticeResultDialog(QWidget* host, PracticeResultInputs inputs) {
  auto overlayRef = std::make_shared<QPointer<ModalOverlay>>();
  auto closing = [overlayRef](std::function<void()> action) {
    // The QPointer turns null once the overlay is deleted, so a late call skips the dismissal and
    // still runs the action. A wrapper around an empty action is itself not empty, so that button
    // still closes the dialog.
    return [overlayRef, action] {
      if (*overlayRef) {
        (*overlayRef)->dismiss();
      }
      if (action) {
        action();
      }
    };
  };
  inputs.onBack = closing(inputs.onBack);
  inputs.onReview = closing(inputs.onReview);
  inputs.onRetake = closing(inputs.onRetake);
  auto* dialog = new PracticeResultDialog(std::move(inputs), host);
  auto* overlay = new ModalOverlay(host, dialog, ModalOverlay::Placement::centre, false);
  *overlayRef = overlay;
  return overlay;
}

}  // namespace lumora
