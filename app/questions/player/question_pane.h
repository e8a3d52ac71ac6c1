#pragma once

// The current question of the practice-test player: the question card (number, points, stem,
// pictures), one tile per answer choice and, once the answer is revealed, the feedback strip,
// the XP chip and the explanation. The pane keeps no answer state: the player hands it the
// session's values (setInputs) and every tap goes back through the actions it was given. A
// pane belongs to one question; setInputs with the same texts rebuilds no content view.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/questions/player/practice_test.h"
#include "app/ui/motion.h"
#include "app/ui/styled_views.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace lumora {

class AnimatedValue;
class AppLocalizations;
class BoxFrame;
class FlatButton;
class IconGlyph;
class ModalOverlay;
class NetworkImageView;
class RichContentText;

struct QuestionPaneInputs {
  PracticeQuestion question;
  int number = 1;
  std::optional<QString> selectedChoiceId;
  bool revealed = false;
  std::optional<bool> correct;
  bool showExplanation = false;
  std::function<void(QString)> onSelect;
  std::function<void()> onToggleExplanation;
};

// The card's pictures: the image list, then the single image; trimmed, blanks and repeats
// dropped.
std::vector<QString> cardImageUrls(const PracticeQuestion& question);
// "A", "B", ... by position.
QString choiceLetter(int index);
// The right choice as the pane shows it: the one named by correctChoiceId when the question
// has one, else every choice marked right.
bool isShownAsRight(const PracticeQuestion& question, const AnswerChoice& choice);

enum class ChoiceTileState { selected, neutral, right, wrong, muted };
ChoiceTileState choiceTileState(const PracticeQuestion& question, const AnswerChoice& choice,
                                const std::optional<QString>& selectedChoiceId, bool revealed);

// The points line of the card: "1 Point", "2 Points" (in the interface language).
QString pointsText(std::int64_t points, const AppLocalizations& texts);

// A full-window picture that zooms from fitting the window up to three times covering it, with
// a close button in the top corner.
ModalOverlay* openImageZoomDialog(QWidget* anchor, const QString& url);

// One answer choice: letter disc, text and picture, badge and XP chip.
class AnswerChoiceTile : public QWidget {
  Q_OBJECT
 public:
  AnswerChoiceTile(const AnswerChoice& choice, int index, QWidget* parent = nullptr);
  void apply(ChoiceTileState state, bool selected, bool showXp, std::int64_t points, bool dark,
             const AppLocalizations& texts);
  ChoiceTileState state() const { return state_; }
  const QString& choiceId() const { return choiceId_; }
  bool tappable() const { return tappable_; }
  RichContentText* textView() const { return text_; }
  QWidget* letterDisc() const { return disc_; }
  NetworkImageView* imageView() const { return image_; }
  QLabel* badgeLabel() const { return badgeText_; }
  QWidget* xpChip() const { return xp_; }
  QString letter() const;
  void setTappable(bool tappable);

 signals:
  void tapped(const QString& choiceId);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  struct Look {
    QColor fill, border, disc, letter;
    double borderWidth = 1;
  };
  QString choiceId_;
  int index_;
  ChoiceTileState state_ = ChoiceTileState::neutral;
  bool tappable_ = true;
  bool hovered_ = false;
  bool styled_ = false;
  Look from_, to_;
  AnimatedValue* blend_;
  QWidget* disc_;
  RichContentText* text_ = nullptr;
  NetworkImageView* image_ = nullptr;
  QWidget* badge_;
  IconGlyph* badgeIcon_;
  QLabel* badgeText_;
  BoxFrame* xp_;
  QLabel* xpText_;
  friend class LetterDisc;
};

class PlayerQuestionPane : public QWidget {
  Q_OBJECT
 public:
  explicit PlayerQuestionPane(QuestionPaneInputs inputs, QWidget* parent = nullptr);

  // New values of the same question (a state change of the session).
  void setInputs(QuestionPaneInputs inputs);
  const QuestionPaneInputs& inputs() const { return inputs_; }
  const QString& questionId() const { return inputs_.question.id; }

  QScrollArea* scrollArea() const { return scroll_; }
  RichContentText* stemView() const { return stem_; }
  const std::vector<AnswerChoiceTile*>& tiles() const { return tiles_; }
  const std::vector<NetworkImageView*>& cardImages() const { return cardImages_; }
  // The "Zoom" tag in the corner of each card picture.
  const std::vector<QWidget*>& zoomTags() const { return zoomTags_; }
  QWidget* feedbackStrip() const { return feedback_; }
  QLabel* feedbackText() const { return feedbackText_; }
  FlatButton* explanationToggle() const { return explanationToggle_; }
  QWidget* explanationPanel() const { return explanationPanel_; }
  RichContentText* explanationView() const { return explanation_; }
  QLabel* pointsLabel() const { return points_; }
  QLabel* numberChip() const { return numberText_; }

 protected:
  void changeEvent(QEvent*) override;

 private:
  void apply(bool revealedNow);
  QuestionPaneInputs inputs_;
  QScrollArea* scroll_;
  BoxFrame* numberChipBox_;
  QLabel* numberText_;
  QLabel* points_;
  RichContentText* stem_;
  std::vector<NetworkImageView*> cardImages_;
  std::vector<QWidget*> zoomTags_;
  std::vector<AnswerChoiceTile*> tiles_;
  BoxFrame* feedback_;
  IconGlyph* feedbackIcon_;
  QLabel* feedbackText_;
  FlatButton* explanationToggle_;
  QWidget* explanationSpacer_;
  BoxFrame* explanationPanel_ = nullptr;
  IconGlyph* explanationIcon_ = nullptr;
  QLabel* explanationTitle_ = nullptr;
  RichContentText* explanation_ = nullptr;
  bool applying_ = false;
  bool everApplied_ = false;
};

}  // namespace lumora
