#pragma once

// The random practice panel: the student picks how many questions and from which tests of an
// event (or of one of its subjects); the draw callback samples the set and the panel closes
// with it. English texts in both languages; the layout mirrors right to left.
//
//   auto showing = showRandomPracticeSheet(screen, event, draw, subject);
//   std::optional<PracticeTest> set = co_await showing;   // none when closed without a draw

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "app/questions/catalogue/special_events.h"
#include "app/questions/player/practice_test.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace lumora {

class AnimatedValue;
class BarIconButton;
class FlatButton;
class AppButton;

// "No practice questions could be sampled for " + label + " right now."
QString noQuestionsSampledText(const QString& label);

// Samples `count` questions, from `testIds` only when given.
using RandomPracticeDraw = std::function<QCoro::Task<PracticeTest>(
    int count, std::optional<std::vector<std::int64_t>> testIds)>;

struct RandomPracticePreset {
  int count;
  bool isDefault;
  QString label;
};
const std::vector<RandomPracticePreset>& randomPracticePresets();

// The text for a failed draw, by the error's kind.
QString randomPracticeErrorMessage(std::exception_ptr error);

// The panel's choices and what follows from them; every change keeps the count within 1 and
// the maximum (it never rises by itself).
class RandomPracticeSelection {
 public:
  RandomPracticeSelection(SpecialEvent event, std::optional<SpecialEventSubject> subject);

  const SpecialEvent& event() const { return event_; }
  const std::optional<SpecialEventSubject>& subject() const { return subject_; }
  bool wholeEvent() const { return !subject_; }

  std::vector<SpecialEventSubject> subjects() const;
  TestList candidateTests() const;
  int countSelectedTests() const;
  std::int64_t availableQuestionCount() const;
  int eventQuestionCap() const;
  int maxCount() const;
  QString scopeLabel() const;
  // The summary card's note, empty when none applies.
  QString note() const;
  QString summaryLine() const;

  const std::set<QString>& selectedIds() const { return selected_; }
  bool isSelected(const QString& id) const { return selected_.count(id) > 0; }
  int count() const { return count_; }

  void toggleTest(const QString& id);
  void toggleGroup(const std::vector<QString>& ids);
  void selectAll();
  void clear();
  // Sets the count, kept within 1 and the maximum.
  void setCount(int count);
  void clampCount();

  // The ids handed to the draw: none when every candidate is selected, else the selected ids
  // that are positive integers (possibly none of them).
  std::optional<std::vector<std::int64_t>> drawTestIds() const;

 private:
  SpecialEvent event_;
  std::optional<SpecialEventSubject> subject_;
  std::set<QString> selected_;
  int count_ = 1;
};

// One test group of a subject in the panel: its trimmed name ("General Tests" when empty) and
// its tests, groups in the order of their first test.
struct RandomPracticeGroup {
  QString name;
  TestList tests;
};
std::vector<RandomPracticeGroup> randomPracticeGroups(const SpecialEventSubject& subject);
// Group rows show for two or more groups, or one that is not "General Tests".
bool showsGroupRows(const std::vector<RandomPracticeGroup>& groups);

class RandomPracticePanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 460;
  static constexpr int kListMaxHeight = 170;
  // A set when a draw succeeded; none for "Close" and "Cancel".
  using Done = std::function<void(std::optional<PracticeTest>)>;

  RandomPracticePanel(SpecialEvent event, std::optional<SpecialEventSubject> subject,
                      RandomPracticeDraw draw, Done done, QWidget* parent = nullptr);
  ~RandomPracticePanel() override;

  const RandomPracticeSelection& selection() const { return selection_; }
  bool busy() const { return busy_; }
  const std::optional<QString>& errorText() const { return error_; }

  // The actions behind the controls (tests press the controls themselves where it matters).
  void startRandomPractice();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 signals:
  void changed();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  struct Row;
  void build();
  QWidget* buildSelectionList();
  void change(const std::function<void()>& edit);
  void refresh();
  void finish(std::optional<PracticeTest> set);

  RandomPracticeSelection selection_;
  RandomPracticeDraw draw_;
  Done done_;
  bool busy_ = false;
  bool finished_ = false;
  std::optional<QString> error_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  QWidget* content_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  BarIconButton* close_ = nullptr;
  QWidget* countBadge_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* note_ = nullptr;
  QWidget* selectionSection_ = nullptr;
  FlatButton* all_ = nullptr;
  FlatButton* clear_ = nullptr;
  std::vector<Row> rows_;
  std::vector<QWidget*> presets_;
  BarIconButton* decrease_ = nullptr;
  BarIconButton* increase_ = nullptr;
  QLabel* countText_ = nullptr;
  QLabel* onlyOne_ = nullptr;
  QWidget* sliderRow_ = nullptr;
  QWidget* slider_ = nullptr;
  QLabel* maxLabel_ = nullptr;
  FlatButton* useMax_ = nullptr;
  QWidget* errorBox_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  FlatButton* cancel_ = nullptr;
  AppButton* start_ = nullptr;
};

// Opens the panel over the window of `host` as a dismissible dialog ("Random Practice", black
// at 45 %, 220 ms of fade and scale from 0.94); completes with the drawn set, or none.
QCoro::Task<std::optional<PracticeTest>> showRandomPracticeSheet(
    QWidget* host, SpecialEvent event, RandomPracticeDraw draw,
    std::optional<SpecialEventSubject> subject = std::nullopt);

}  // namespace lumora
