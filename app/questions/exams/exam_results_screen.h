#pragma once

// The page of "/exams/<id>/results": the student's score, rank and time, then every question
// with the student's choice, the right answer and the explanation. Loaded once.

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "app/questions/exams/exam_repository.h"

class QLabel;

namespace lumora {

class ExamAppBar;
class ExamPill;
class IconGlyph;

// Earned and possible points: "8.0 / 10.0 points".
QString examPointsLine(double earned, double total);

// One reviewed question; options show a green check on the right one and a red cross on a
// wrong choice.
class ExamReviewCard : public QWidget {
  Q_OBJECT
 public:
  ExamReviewCard(int index, const ExamReviewQuestion& question, QWidget* parent = nullptr);
  bool correct() const { return correct_; }
  // The icon of each option row, in order.
  const std::vector<IconGlyph*>& optionIcons() const { return icons_; }
  QLabel* explanation() const { return explanation_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool correct_;
  std::vector<IconGlyph*> icons_;
  QLabel* explanation_ = nullptr;
};

class ExamResultsScreen : public QWidget {
  Q_OBJECT
 public:
  ExamResultsScreen(std::int64_t examId, std::shared_ptr<ExamRepository> repository,
                    QWidget* parent = nullptr);
  ~ExamResultsScreen() override;

  bool loading() const { return loading_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<ExamResult>& result() const { return result_; }
  QLabel* titleLabel() const;
  QLabel* scoreLabel() const { return score_; }
  QLabel* pointsLabel() const { return points_; }
  ExamPill* rankChip() const { return rank_; }
  ExamPill* timeChip() const { return time_; }
  QLabel* errorLabel() const { return errorText_; }
  const std::vector<ExamReviewCard*>& reviewCards() const { return cards_; }

 protected:
  void changeEvent(QEvent*) override;

 private:
  QCoro::Task<void> loadExamResult();
  void render();

  std::int64_t examId_;
  std::shared_ptr<ExamRepository> repository_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool loading_ = true;
  std::optional<QString> error_;
  std::optional<ExamResult> result_;
  ExamAppBar* bar_;
  QWidget* body_ = nullptr;
  QLabel* score_ = nullptr;
  QLabel* points_ = nullptr;
  ExamPill* rank_ = nullptr;
  ExamPill* time_ = nullptr;
  QLabel* errorText_ = nullptr;
  std::vector<ExamReviewCard*> cards_;
};

}  // namespace lumora
