#pragma once

// The pages of "/tolmi/saved" and "/tolmi/wrong-answers": the bookmarked or wrongly answered
// questions from the local tables, live, filtered by subject chips; each card shows the
// question and its choices with an expandable explanation and removes its row; the listed
// questions are practised as one set pushed with the player's page. The mistakes can be
// cleared, all or those of the subject shown.

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "app/core/async_value.h"
#include "app/questions/practice_sets/saved_and_mistakes.h"

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace lumora {

class AppButton;
class BarIconButton;
class EmptyStateCard;
class ExamAppBar;
class ModalOverlay;
class ProviderScope;
class SelectChip;

// One listed row, either table's.
struct ListedQuestion {
  QString questionId;
  QString subjectSlug;
  QString snapshot;
  std::optional<QString> selectedChoiceId;
  QString contentType;
};

// The card of one row whose snapshot reads: subject badge and action, the question, its
// choices and the explanation, closed at first.
class QuestionRowCard : public QWidget {
  Q_OBJECT
 public:
  QuestionRowCard(PracticeListKind kind, const ListedQuestion& row,
                  const PracticeQuestion& question, std::optional<QString> subjectName,
                  QWidget* parent = nullptr);
  const ListedQuestion& row() const { return row_; }
  // The choice rows shown, each as its text and tag ("Correct Answer", "Your Choice" or "").
  const std::vector<std::pair<QString, QString>>& shownChoices() const { return choices_; }
  bool hasBadge() const { return badge_ != nullptr; }
  QWidget* explanation() const { return explanation_; }
  QAbstractButton* explanationToggle() const { return toggle_; }
  QAbstractButton* actionButton() const { return action_; }

 signals:
  void actionRequested();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ListedQuestion row_;
  std::vector<std::pair<QString, QString>> choices_;
  QWidget* badge_ = nullptr;
  QWidget* explanation_ = nullptr;
  QAbstractButton* toggle_ = nullptr;
  QAbstractButton* action_ = nullptr;
};

class PracticeListScreen : public QWidget {
  Q_OBJECT
 public:
  PracticeListScreen(PracticeListKind kind, ProviderScope* scope,
                     std::optional<QString> routeSubject, QWidget* parent = nullptr);
  ~PracticeListScreen() override;

  PracticeListKind kind() const { return kind_; }
  const QString& filter() const { return filter_; }
  // Makes `value` the filter and follows its list.
  void selectFilter(const QString& value);
  const AsyncValue<std::vector<ListedQuestion>>& rows() const { return rows_; }

  const std::vector<QuestionRowCard*>& cards() const { return cards_; }
  std::vector<SelectChip*> chips() const;
  AppButton* practiceButton() const { return practice_; }
  BarIconButton* barAction() const { return barAction_; }
  EmptyStateCard* emptyState() const { return empty_; }
  QLabel* errorLabel() const { return error_; }
  ModalOverlay* clearDialog() const;

  // Opens the listed questions as one practice set in the player.
  void practice();
  // Asks before clearing the mistakes (all, or the filter's subject).
  ModalOverlay* confirmClearMistakes();
  QCoro::Task<void> removeRow(QString questionId);

 protected:
  void changeEvent(QEvent*) override;

 private:
  void follow();
  void readRows();
  void render();
  std::vector<StudentSubject> subjects() const;
  std::optional<QString> subjectName(const QString& slug) const;
  const ProviderBase& listProvider() const;

  PracticeListKind kind_;
  ProviderScope* scope_;
  std::optional<QString> routeSubject_;
  QString filter_;
  AsyncValue<std::vector<ListedQuestion>> rows_;
  std::uint64_t rowsListener_ = 0;
  std::uint64_t subjectsListener_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  ExamAppBar* bar_;
  BarIconButton* barAction_;
  QWidget* chipRow_;
  QScrollArea* scroll_;
  QWidget* body_ = nullptr;
  std::vector<QuestionRowCard*> cards_;
  EmptyStateCard* empty_ = nullptr;
  QLabel* error_ = nullptr;
  AppButton* practice_;
};

class SavedQuestionsScreen : public PracticeListScreen {
  Q_OBJECT
 public:
  SavedQuestionsScreen(ProviderScope* scope, std::optional<QString> routeSubject,
                       QWidget* parent = nullptr)
      : PracticeListScreen(PracticeListKind::saved, scope, std::move(routeSubject), parent) {}
};

class MistakesScreen : public PracticeListScreen {
  Q_OBJECT
 public:
  MistakesScreen(ProviderScope* scope, std::optional<QString> routeSubject,
                 QWidget* parent = nullptr)
      : PracticeListScreen(PracticeListKind::mistakes, scope, std::move(routeSubject), parent) {}
};

}  // namespace lumora
