#pragma once

// The dialog the player opens once when a session is finished: the heading chosen by the
// score, the score, the correct count, the accuracy and the points, and three ways on. English
// only; a tap outside does not close it.

#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;

namespace lumora {

class ModalOverlay;
class SolidButton;
class FlatButton;

struct PracticeResultInputs {
  std::int64_t questionCount = 0;
  std::int64_t correctCount = 0;
  double scorePercent = 0;
  std::int64_t sessionPoints = 0;
  std::function<void()> onBack;
  std::function<void()> onReview;
  std::function<void()> onRetake;
};

// Passed at 60 or more; a score that is not a number is not passed.
bool isPassedScore(double scorePercent);
// "Score: 60.0%".
QString scoreLine(double scorePercent);
// "60%".
QString accuracyText(double scorePercent);

class PracticeResultDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 380;
  explicit PracticeResultDialog(PracticeResultInputs inputs, QWidget* parent = nullptr);

  QLabel* heading() const { return heading_; }
  QLabel* score() const { return score_; }
  QLabel* figure(int index) const { return figures_[index]; }
  SolidButton* backButton() const { return back_; }
  FlatButton* reviewButton() const { return review_; }
  FlatButton* retakeButton() const { return retake_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  PracticeResultInputs inputs_;
  QLabel* heading_;
  QLabel* score_;
  QLabel* figures_[3];
  SolidButton* back_;
  FlatButton* review_;
  FlatButton* retake_;
};

// Opens the dialog over `host`; each action closes it first.
ModalOverlay* openPracticeResultDialog(QWidget* host, PracticeResultInputs inputs);

}  // namespace lumora
