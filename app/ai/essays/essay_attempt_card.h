#pragma once

// One graded attempt of a prompt: the score pill and time, the written answer, the stored
// photo fetched again through the grading client's cache, the rubric rows with their bars,
// the AI's feedback, and the prompt's model answer and explanation.

#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include "app/ai/essays/essay_records.h"

class QLabel;

namespace lumora {
class ProgressRing;
}

namespace lumora::essays {

class EssayGraderClient;

class EssayAttemptCard : public QWidget {
  Q_OBJECT
 public:
  enum class PhotoStatus { none, loading, loaded, failed };

  EssayAttemptCard(EssayAttempt attempt, std::optional<QString> modelAnswer,
                   std::optional<QString> explanation, std::shared_ptr<EssayGraderClient> grader,
                   QWidget* parent = nullptr);
  ~EssayAttemptCard() override;

  // A new attempt; its stored photo is fetched again only when its key differs.
  void setAttempt(EssayAttempt attempt);
  const EssayAttempt& attempt() const { return attempt_; }
  bool passed() const;
  QString headerText() const;
  PhotoStatus photoStatus() const { return photoStatus_; }
  const QImage& photo() const { return photo_; }
  // Opens the stored photo full screen (as a tap on it does).
  void openPhoto();

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  void loadSubmissionImage();
  void rebuild();
  QWidget* photoSection();

  EssayAttempt attempt_;
  std::optional<QString> modelAnswer_, explanation_;
  std::shared_ptr<EssayGraderClient> grader_;
  std::optional<QString> loadedKey_;
  PhotoStatus photoStatus_ = PhotoStatus::none;
  QImage photo_;
  std::uint64_t generation_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QWidget* body_ = nullptr;
};

}  // namespace lumora::essays
