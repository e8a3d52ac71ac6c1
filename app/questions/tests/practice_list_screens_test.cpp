// The saved-questions and mistakes screens over the real local tables and the local
// backend's subjects: the lists follow the tables, cards hide damaged rows that still count,
// the chips and the route's subject, the practice sets pushed with the player's page, the
// clear dialog, the 2 s messages, and a right answer in a remediation set removing its card.

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "app/questions/lists/practice_test_lists.h"
#include "app/questions/practice_sets/practice_list_screens.h"
#include "app/questions/practice_sets/saved_and_mistakes.h"
#include "app/questions/tests/screen_host.h"
#include "app/ui/app_button.h"
#include "app/ui/list_views.h"
#include "app/ui/overlays.h"
#include "app/ui/tests/reduced_motion.h"

namespace lumora {
namespace practice_list_cases {

using qbank_testing::DevBackendScopeFixture;
using qbank_testing::questionJson;
using qbank_testing::ScreenHost;
using qbank_testing::spinUntil;
using qbank_testing::themeName;

// Makes the stored JSON of a question by the same route the app uses: build it from the backend's
// form, set the fields a test cares about, and write it out. The screens therefore read back a
// snapshot of the real shape.
QString snapshotOf(const QString& id, const QString& text,
                   std::optional<QString> explanation = std::nullopt) {
  PracticeQuestion q = buildPracticeQuestion(questionJson(id));
  q.testId = QStringLiteral("101");
  q.questionText = text;
  q.explanation = std::move(explanation);
  return QString::fromStdString(practiceQuestionToJson(q).dump());
}

// Marks the selected chip with an asterisk, so one list comparison checks order, texts and
// selection: "Physics*" is the selected one.
QStringList chipLabels(PracticeListScreen* screen) {
  QStringList out;
  for (SelectChip* chip : screen->chips()) {
    out.append(chip->text() + (chip->selected() ? QStringLiteral("*") : QString()));
  }
  return out;
}

// A failed ASSERT leaves only this helper; the calling test goes on after a null widget has been
// reported.
void click(QWidget* w) {
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// An empty text when no message was shown, so a comparison fails plainly instead of reading past
// an empty list.
QString lastSnack(QWidget* screen) {
  const auto bars = screen->findChildren<SnackBar*>();
  return bars.isEmpty() ? QString() : bars.back()->message();
}

class PracticeListScreensTest : public DevBackendScopeFixture {
 public:
  void SetUp() override {
    start(false);
    // The subjects' names come from the backend.
    waitForTask(scope->notifier(studentSubjectsProvider)->reloadStudentSubjects());
  }
  void TearDown() override { closeScope(); }

  // Writes through the app's own flag function rather than into the table. `at` sets the order:
  // the list shows the highest first.
  void addSaved(const QString& id, const QString& subject, const QString& snapshot,
                std::int64_t at) {
    waitForTask(setQuestionFlag(database(), QStringLiteral("toc"), true, id, snapshot, subject,
                                QStringLiteral("101"), at));
  }
  // Inserts the row directly, so a test can store states such as a mistake with no recorded
  // choice, which is what an empty `picked` means.
  void addMistake(const QString& id, const QString& subject, const QString& snapshot,
                  std::optional<QString> picked, std::int64_t at) {
    TestbankWrongAnswersTableCompanion row;
    row.questionId = id;
    row.contentType = QStringLiteral("toc");
    row.subjectSlug = subject;
    row.testId = QStringLiteral("101");
    row.selectedChoiceId = picked;
    row.questionSnapshotJson = snapshot;
    row.updatedAt = at;
    waitForTask(database()->insert(database()->testbankWrongAnswersTable(), row));
  }
  // Returns the set passed with the latest push, or null when nothing was pushed or the extra has
  // another type: any_cast on a pointer yields null instead of throwing.
  std::shared_ptr<const PracticeTest> pushedSet(ScreenHost& host) {
    if (host.navigator.extras.empty()) {
      return nullptr;
    }
    const auto* set =
        std::any_cast<std::shared_ptr<const PracticeTest>>(&host.navigator.extras.back());
    return set ? *set : nullptr;
  }
  template <class Screen>
  Screen* open(ScreenHost& host, std::optional<QString> subject) {
    auto* screen = host.place(new Screen(scope.get(), std::move(subject)));
    // The rows load asynchronously, so the cards can be read only after this. It is an EXPECT
    // because an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(spinUntil([&] { return !screen->rows().isLoading(); }));
    host.settle();
    return screen;
  }
  // A member, so reduced motion lasts for the whole test and covers every screen it opens.
  ReducedMotion still{true};
};

TEST_F(PracticeListScreensTest, SavedListFollowsTheTableAndPractisesItsReadableRows) {
  addSaved("s1", "physics", snapshotOf("s1", "What is the unit of **force**?", "It is $N$."), 1);
  addSaved("s2", "chemistry", snapshotOf("s2", "Which gas is inert?"), 2);
  addSaved("s3", "physics", "[1]", 3);  // damaged: not an object
  addSaved("s4", "geology_x", snapshotOf("s4", "A rock question"), 4);
  addSaved("s5", "physics", snapshotOf("s5", "Speed is distance over $t$."), 5);
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    ScreenHost host(b);
    auto* screen = open<SavedQuestionsScreen>(host, std::nullopt);
    // Five rows are stored but s3 cannot be shown, so there are four cards, while the button below
    // still counts five.
    ASSERT_EQ(screen->cards().size(), 4u);
    EXPECT_EQ(screen->practiceButton()->text(), QStringLiteral("Practice 5 Saved Questions"));
    EXPECT_TRUE(screen->barAction()->isVisibleTo(screen));
    EXPECT_EQ(screen->cards().front()->row().questionId, QStringLiteral("s5")) << "newest first";
    EXPECT_TRUE(screen->cards().front()->hasBadge());
    EXPECT_FALSE(screen->cards()[1]->hasBadge()) << "a slug no subject has: no badge";
    // Only the first three chips are compared; what follows depends on the backend's other
    // subjects.
    EXPECT_EQ(chipLabels(screen).mid(0, 3), (QStringList{"All Subjects*", "Physics", "Chemistry"}));
    // Every choice of a saved question shows.
    EXPECT_EQ(screen->cards().front()->shownChoices().size(), 4u);
    // The last card is the oldest row, s1, the only one stored with an explanation. It starts
    // closed and opens on a tap.
    QuestionRowCard* explained = screen->cards().back();
    ASSERT_NE(explained->explanation(), nullptr);
    EXPECT_FALSE(explained->explanation()->isVisibleTo(explained));
    click(explained->explanationToggle());
    EXPECT_TRUE(explained->explanation()->isVisibleTo(explained));
    host.save(QStringLiteral("saved-%1.png").arg(themeName(b)));
  }

  // A fresh host, so its navigator holds only the push made below.
  ScreenHost host(Brightness::light);
  auto* screen = open<SavedQuestionsScreen>(host, std::nullopt);
  click(screen->practiceButton());
  const auto set = pushedSet(host);
  ASSERT_NE(set, nullptr);
  // The id ends with the fixture clock's time, so the exact value can be rebuilt here after the
  // click.
  const QString id = QStringLiteral("saved_all_") + QString::number(clock->nowMillis());
  EXPECT_EQ(set->id, id);
  EXPECT_EQ(set->title, QStringLiteral("Saved Questions"));
  EXPECT_EQ(set->subject, QStringLiteral("general"));
  ASSERT_EQ(set->questions.size(), 4u) << "the damaged row is left out";
  EXPECT_EQ(set->questions.front().id, QStringLiteral("s5"));
  EXPECT_EQ(set->questions.front().testId, QStringLiteral("101"));
  EXPECT_EQ(host.navigator.visits.back(),
            QStringLiteral("/tolmi/tests/") + id +
                QStringLiteral("?title=Saved%20Questions&subject=general&isUrt=false"));

  // The list follows the table: a new bookmark, then a removed one.
  addSaved("s6", "physics", snapshotOf("s6", "New"), 6);
  ASSERT_TRUE(spinUntil([&] { return screen->cards().size() == 5u; }));
  // Six rows now, with the damaged one still counted and still without a card.
  EXPECT_EQ(screen->practiceButton()->text(), QStringLiteral("Practice 6 Saved Questions"));
  // The front card is s6, the newest, so this removes the bookmark just added.
  click(screen->cards().front()->actionButton());
  ASSERT_TRUE(spinUntil([&] { return screen->cards().size() == 4u; }));
  EXPECT_EQ(lastSnack(screen), QStringLiteral("Question removed from saved bookmarks."));
  // Down from six to five: removing a bookmark deletes its row and does not merely switch a flag
  // off.
  EXPECT_EQ(countRows(database()->testbankFlagsTable()), 5);

  // The physics chip lists physics only.
  for (SelectChip* chip : screen->chips()) {
    if (chip->text() == QLatin1String("Physics")) {
      click(chip);
      break;
    }
  }
  ASSERT_TRUE(spinUntil([&] { return screen->cards().size() == 2u; }));
  // The physics rows are s1, s3 and s5. The damaged s3 counts here as well, so three are announced
  // and two are shown.
  EXPECT_EQ(screen->practiceButton()->text(), QStringLiteral("Practice 3 Saved Questions"));
}

TEST_F(PracticeListScreensTest, MistakesOfTheRouteSubjectTheirSetAndTheClearDialog) {
  // The three physics rows cover a wrong pick, no recorded pick and a pick that is the right
  // choice; the other two belong to other subjects and must survive a clear of physics.
  addMistake("m1", "physics", snapshotOf("m1", "Pick the vector.", "Velocity has direction."),
             QStringLiteral("m1b"), 10);
  addMistake("m2", "physics", snapshotOf("m2", "Pick the unit of work."), std::nullopt, 11);
  addMistake("m3", "physics", snapshotOf("m3", "Right and picked."), QStringLiteral("m3a"), 12);
  addMistake("m4", "chemistry", snapshotOf("m4", "Noble gases"), QStringLiteral("m4c"), 13);
  addMistake("m5", "geology_x", snapshotOf("m5", "Rocks"), QStringLiteral("m5c"), 14);
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    ScreenHost host(b);
    auto* screen = open<MistakesScreen>(host, QStringLiteral("physics"));
    EXPECT_EQ(chipLabels(screen).mid(0, 3), (QStringList{"All Subjects", "Physics*", "Chemistry"}));
    ASSERT_EQ(screen->cards().size(), 3u);
    EXPECT_EQ(screen->practiceButton()->text(), QStringLiteral("Re-practice 3 Mistakes"));
    using Shown = std::vector<std::pair<QString, QString>>;
    // Newest first, so index 0 is m3, 1 is m2 and 2 is m1. Unlike a saved question, a mistake
    // lists only the right choice and the one picked, and a choice that is both appears once.
    EXPECT_EQ(screen->cards()[0]->shownChoices(), (Shown{{"Choice a", "Correct Answer"}}))
        << "right and picked shows as the right one";
    EXPECT_EQ(screen->cards()[1]->shownChoices(), (Shown{{"Choice a", "Correct Answer"}}));
    EXPECT_EQ(screen->cards()[2]->shownChoices(),
              (Shown{{"Choice a", "Correct Answer"}, {"Choice b", "Your Choice"}}));
    host.save(QStringLiteral("mistakes-%1.png").arg(themeName(b)));
  }

  ScreenHost host(Brightness::light);
  auto* screen = open<MistakesScreen>(host, QStringLiteral("physics"));
  click(screen->practiceButton());
  const auto set = pushedSet(host);
  ASSERT_NE(set, nullptr);
  // Only the start of the id is compared; the rest is left open.
  EXPECT_TRUE(set->id.startsWith(QStringLiteral("remediation_physics_")));
  EXPECT_EQ(set->subject, QStringLiteral("physics"));
  EXPECT_EQ(set->title, QStringLiteral("Mistakes Remediation (Physics)"));
  // Spaces in the title are percent-encoded in the route while the parentheses stay as they are.
  EXPECT_TRUE(host.navigator.visits.back().contains(
      QStringLiteral("?title=Mistakes%20Remediation%20(Physics)&subject=physics&isUrt=false")));

  // Cancel, and a tap outside, delete nothing.
  ModalOverlay* dialog = screen->confirmClearMistakes();
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("clear-text"))->text(),
            QStringLiteral("This will clear all recorded mistakes for Physics."));
  host.save(QStringLiteral("mistakes-clear-light.png"));
  click(dialog->findChild<QWidget*>(QStringLiteral("clear-cancel")));
  // Opens the dialog a second time and taps near the corner, outside its card.
  QTest::mouseClick(screen->confirmClearMistakes(), Qt::LeftButton, {}, QPoint(3, 3));
  // Lets any pending work finish, so a deletion started by mistake would show in the count.
  host.settle();
  EXPECT_EQ(countRows(database()->testbankWrongAnswersTable()), 5);

  // Clear All with the subject: only its rows; the list empties and the actions hide.
  click(screen->confirmClearMistakes()->findChild<QWidget*>(QStringLiteral("clear-confirm")));
  ASSERT_TRUE(spinUntil([&] { return screen->emptyState() != nullptr; }));
  EXPECT_EQ(screen->emptyState()->title(), QStringLiteral("No mistakes recorded!"));
  EXPECT_FALSE(screen->practiceButton()->isVisibleTo(screen));
  EXPECT_FALSE(screen->barAction()->isVisibleTo(screen));
  // m4 and m5 remain, the rows of the other two subjects.
  EXPECT_EQ(countRows(database()->testbankWrongAnswersTable()), 2);
  // Back to every subject on the same screen, which shows that the empty state gives way to cards
  // again.
  screen->selectFilter(kAllSubjects);
  ASSERT_TRUE(spinUntil([&] { return screen->cards().size() == 2u; }));

  // A slug no subject has: "Other", the base title, "this subject".
  ScreenHost other(Brightness::light);
  auto* unknown = open<MistakesScreen>(other, QStringLiteral("geology_x"));
  // The unknown slug still gets a selected chip, so the user can see that a filter is on.
  EXPECT_EQ(chipLabels(unknown)[1], QStringLiteral("Other*"));
  ASSERT_EQ(unknown->cards().size(), 1u);
  EXPECT_FALSE(unknown->cards().front()->hasBadge());
  click(unknown->practiceButton());
  EXPECT_EQ(pushedSet(other)->title, QStringLiteral("Mistakes Remediation"));
  EXPECT_EQ(
      unknown->confirmClearMistakes()->findChild<QLabel*>(QStringLiteral("clear-text"))->text(),
      QStringLiteral("This will clear all recorded mistakes for this subject."));

  // A filter that would change the statement if spliced into it matches no row.
  ScreenHost hostile(Brightness::light);
  auto* quoted = open<MistakesScreen>(hostile, QStringLiteral("x' OR '1'='1"));
  EXPECT_TRUE(quoted->cards().empty());
  EXPECT_NE(quoted->emptyState(), nullptr);
  // The clear takes the same text as a plain value: no row has that subject, so m4 and m5 are both
  // still there.
  waitForTask(clearWrongAnswers(database(), QStringLiteral("x' OR '1'='1")));
  EXPECT_EQ(countRows(database()->testbankWrongAnswersTable()), 2);

  // Clear All over "All Subjects" empties the table.
  click(screen->confirmClearMistakes()->findChild<QWidget*>(QStringLiteral("clear-confirm")));
  // This screen has been on "All Subjects" since selectFilter() above, so the clear takes both
  // remaining rows, whatever their subject.
  ASSERT_TRUE(spinUntil([&] { return screen->emptyState() != nullptr; }));
  EXPECT_EQ(countRows(database()->testbankWrongAnswersTable()), 0);
}

TEST_F(PracticeListScreensTest, ARightAnswerInARemediationSetRemovesItsCard) {
  addMistake("r1", "physics", snapshotOf("r1", "First"), QStringLiteral("r1b"), 20);
  addMistake("r2", "physics", snapshotOf("r2", "Second"), QStringLiteral("r2c"), 21);
  ScreenHost host(Brightness::light);
  auto* screen = open<MistakesScreen>(host, QStringLiteral("physics"));
  ASSERT_EQ(screen->cards().size(), 2u);
  click(screen->practiceButton());
  const auto set = pushedSet(host);
  ASSERT_NE(set, nullptr);

  // The navigator only records the push, so the test opens the player on the pushed set itself.
  // The mistakes screen stays open beside it and has to follow the table the player changes.
  auto player = openPracticeSet(set);
  ASSERT_EQ(player->state().questionCount(), 2);
  for (int i = 0; i < 2; ++i) {
    const QString question = player->state().currentQuestion()->id;
    // Choice ids are the question's id plus a letter, and "a" is the right one in these snapshots:
    // for r2 this selects "r2a".
    player->selectAnswerChoice(question + u'a');
    waitForTask(player->checkSelectedAnswer());
    // One card is left after the first answer and none after the second.
    const std::size_t left = std::size_t(1 - i);
    ASSERT_TRUE(spinUntil([&] { return screen->cards().size() == left; })) << i;
    // There is no next question after the second one, so the player moves on only once.
    if (i == 0) {
      waitForTask(player->goToNextQuestion());
    }
  }
  EXPECT_NE(screen->emptyState(), nullptr);
  EXPECT_FALSE(screen->practiceButton()->isVisibleTo(screen));
}

}  // namespace practice_list_cases
}  // namespace lumora
