/*
 * Checks the parts of the home page one by one, without a running backend: the goal sheet, the
 * streak dialog, the header with its chips and the student card. Sheets and dialogs open over a
 * Host and are found again through host.overlay(), which is null once they have closed. The header
 * test works with real controllers, a real database and a preferences file in a temporary
 * directory. Its remote calls go to a table with no answers and fail, so what the header shows
 * there comes from local state.
 */
#include <QSlider>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/core/wait_for.h"
#include "app/dashboard/dashboard_kit.h"
#include "app/dashboard/home/daily_goal_sheet.h"
#include "app/dashboard/home/home_header.h"
#include "app/dashboard/home/streak_dialog.h"
#include "app/dashboard/home/student_card.h"
#include "app/dashboard/settings_controller.h"
#include "app/dashboard/streak.h"
#include "app/dashboard/tests/dashboard_screen_support.h"
#include "app/dashboard/tests/fake_rpc_backend.h"
#include "app/ui/app_button.h"

namespace lumora {
namespace {

using dashboard_testing::Host;
using dashboard_testing::settle;
using dashboard_testing::themeName;

constexpr Brightness kThemes[] = {Brightness::light, Brightness::dark};

// Opens the sheet three times on one host and collects what the save callback gets in `saved`. The
// first two are left by Cancel and by the close icon, so the list must stay empty until the third
// is saved.
TEST(DailyGoalSheetTest, SelectionSaveAndCancel) {
  Host host(Brightness::light);
  std::vector<int> saved;
  auto open = [&](int goal, int solved) {
    openDailyGoalSheet(&host, goal, solved, [&](int g) { saved.push_back(g); });
    settle();
    return host.overlay()->findChild<DailyGoalSheet*>();
  };
  DailyGoalSheet* sheet = open(3, 7);
  ASSERT_NE(sheet, nullptr);
  // The stored goal is brought into range on opening: 3 is raised to 5, and further down 120 is
  // lowered to 80. With 7 solved a goal of 5 is met, and the percentage stops at 100 instead of
  // reaching 140.
  EXPECT_EQ(sheet->selected(), 5);
  EXPECT_TRUE(sheet->values().achieved);
  EXPECT_EQ(sheet->values().percent, 100);
  sheet->slider()->setValue(23);
  EXPECT_EQ(sheet->selected(), 23);
  // -1 stands for a value that matches none of the preset tiles, as 23 does; the tiles at index 1
  // and 2 are 20 and 35.
  EXPECT_EQ(sheet->selectedPreset(), -1);
  QTest::mouseClick(static_cast<QAbstractButton*>(sheet->presetTile(2)), Qt::LeftButton);
  EXPECT_EQ(sheet->selected(), 35);
  EXPECT_EQ(sheet->slider()->value(), 35);
  EXPECT_EQ(sheet->selectedPreset(), 2);
  EXPECT_EQ(sheet->values().bonus, 50);
  sheet->cancelButton()->click();
  settle(40);
  EXPECT_TRUE(saved.empty());

  sheet = open(120, 7);
  EXPECT_EQ(sheet->selected(), 80);
  sheet->closeIcon()->click();
  settle(40);
  EXPECT_TRUE(saved.empty());

  sheet = open(20, 7);
  // The goal of 20 less the 7 already solved.
  EXPECT_EQ(sheet->values().remaining, 13);
  EXPECT_EQ(sheet->selectedPreset(), 1);
  for (Brightness b : kThemes) {
    Host shot(b, QSize(900, 820));
    // These sheets serve the pictures alone and have no save callback. They open on their own
    // hosts, so the sheet on `host` stays open and is saved after the loop.
    openDailyGoalSheet(&shot, 20, 7, nullptr);
    shot.save(QStringLiteral("home-goal-sheet-%1.png").arg(themeName(b)));
  }
  sheet->saveButton()->click();
  settle(40);
  // One entry in total: neither of the two sheets left earlier has written a goal, not even late.
  EXPECT_EQ(saved, (std::vector<int>{20}));
  EXPECT_EQ(host.overlay(), nullptr);
}

TEST(StreakDialogTest, ShowsTheStateOfTheTap) {
  struct Case {
    int streak, solved;
    const char* name;
  };
  const Case cases[] = {{0, 0, "0"}, {5, 10, "5-goal-met"}, {14, 2, "14"}};
  const QDate today(2026, 3, 9);
  std::vector<StreakDay> days;
  for (int i = 0; i < 14; ++i) {
    // The list runs back from yesterday and leaves today out. The flag is false for i = 3, 7 and
    // 11, which are 5 March, 1 March and 25 February, so the grid has gaps to draw.
    days.push_back({dateKey(today.addDays(-i - 1)), i % 4 != 3, 3});
  }
  for (Brightness b : kThemes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Host host(b, QSize(900, 900));
      DailyProgressState state;
      state.currentStreakDays = c.streak;
      state.solvedToday = c.solved;
      openStreakDialog(&host, state, c.streak ? days : std::vector<StreakDay>{}, today);
      settle();
      auto* dialog = host.overlay()->findChild<StreakDialog*>();
      ASSERT_NE(dialog, nullptr);
      // The calendar keeps its four weeks however many days it is given, here 14 or none.
      EXPECT_EQ(dialog->grid()->cells().size(), 28u);
      // Streaks of 0 and 5 days still have a tier ahead of them; at 14 the highest one is reached
      // and there is no next threshold.
      EXPECT_EQ(dialog->model().tier.nextThreshold.has_value(), c.streak < 14);
      host.save(
          QStringLiteral("home-streak-%1-%2.png").arg(QString::fromLatin1(c.name), themeName(b)));
      dialog->closeButton()->click();
      settle(40);
      EXPECT_EQ(host.overlay(), nullptr);
    }
  }
}

// The settings and the header share one progress controller, so a goal saved in the sheet can be
// read back from both states. The API client's runner points into `backend`, which is therefore
// declared before `api` and destroyed after it.
class HomeHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api = std::make_shared<ApiClient>(backend.runner(), clock);
    database = std::make_shared<LocalDatabase>(Folders::under(dir.path()));
    progress = std::make_shared<DailyProgressController>(
        std::make_shared<DailyProgressRepository>(database, api, clock));
    SettingsControllerParts parts;
    parts.store = std::make_shared<AppSettingsStore>(
        std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json"))));
    parts.api = api;
    parts.dailyProgress = dailyProgressLinkOf(progress);
    parts.clock = clock;
    settings = std::make_shared<SettingsController>(std::move(parts));
  }
  // Both controllers are disposed before the database closes, since the progress repository works
  // on that database.
  void TearDown() override {
    settings->dispose();
    progress->dispose();
    waitForTask(database->close());
  }
  QTemporaryDir dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  testing::FakeRpcBackend backend;  // answers nothing: every save fails
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<LocalDatabase> database;
  std::shared_ptr<DailyProgressController> progress;
  std::shared_ptr<SettingsController> settings;
};

TEST_F(HomeHeaderTest, GreetingChipsAndGoalSave) {
  // A name is trimmed and cut to its first word. Without one, the address gives its part before
  // the first dot with a capital: "sara.nabil" becomes "Sara". A blank name falls through to the
  // address too, and "___" has nothing usable, which leaves "Student".
  EXPECT_EQ(greetingName(QStringLiteral("  Lina   Haddad "), QStringLiteral("x@y.z")),
            QStringLiteral("Lina"));
  EXPECT_EQ(greetingName(std::nullopt, QStringLiteral("sara.nabil@school.example")),
            QStringLiteral("Sara"));
  EXPECT_EQ(greetingName(QStringLiteral("  "), QStringLiteral("___@x.example")),
            QStringLiteral("Student"));
  DailyProgressState s;
  // An empty state has a fallback label; a programme name is trimmed, and the year is added after
  // a dot only when there is one.
  EXPECT_EQ(curriculumLabel(s), QStringLiteral("Secondary Curriculum"));
  s.programName = QStringLiteral(" Thanaweya ");
  EXPECT_EQ(curriculumLabel(s), QStringLiteral("Thanaweya"));
  s.academicYearName = QStringLiteral("Grade 12");
  EXPECT_EQ(curriculumLabel(s), QStringLiteral("Thanaweya · Grade 12"));

  Host host(Brightness::light, QSize(1000, 400));
  auto* header =
      new HomeHeader({progress, settings, QStringLiteral("sara.nabil@x.example"), {}}, &host);
  header->setGeometry(20, 20, 960, header->heightForWidth(960));
  header->show();
  settle();
  EXPECT_EQ(header->greeting(), QStringLiteral("Welcome back, Sara"));
  EXPECT_EQ(header->curriculumLine(),
            QStringLiteral("Ready to keep going with Secondary Curriculum?"));
  EXPECT_FALSE(header->compact());
  EXPECT_EQ(header->goalChip()->caption(), QStringLiteral("Daily Goal"));
  EXPECT_EQ(header->streakChip()->countText(), QStringLiteral("0 Days"));
  EXPECT_EQ(header->streakChip()->caption(), QStringLiteral("1.0× XP Boost"));

  // Saved in the sheet: the chip shows the new goal at once, though the backend is unreachable.
  header->goalChip()->click();
  settle();
  auto* sheet = host.overlay()->findChild<DailyGoalSheet*>();
  ASSERT_NE(sheet, nullptr);
  sheet->select(35);
  sheet->saveButton()->click();
  settle(40);
  EXPECT_EQ(progress->state().dailyGoalQuestions, 35);
  EXPECT_EQ(settings->state().dailyGoalQuestions, 35);
  EXPECT_EQ(header->goalChip()->accessibleName(), QStringLiteral("0/35 Daily Goal"));

  // The goal met before the calendar knows of it: still an active streak.
  progress->setDailyGoalTarget(5);
  for (int i = 0; i < 5; ++i) {
    waitForTask(progress->recordSolvedQuestion(1));
  }
  EXPECT_EQ(header->goalChip()->caption(), QStringLiteral("Goal met ✓"));
  EXPECT_EQ(header->streakChip()->caption(), QStringLiteral("Streak Active"));
  EXPECT_DOUBLE_EQ(header->goalChip()->ringTarget(), 1.0);

  // The host alone is resized and the header's geometry isn't set again, so compact() has to
  // follow the window.
  host.resize(600, 400);
  settle();
  EXPECT_TRUE(header->compact());
  delete header;
}

// One card goes through both layouts by way of setInputs(). Points are clicked once in each and
// the avatar once, hence 2 and 1: the callbacks must still work after the change. The compact card
// keeps name and points as tooltips.
TEST(StudentCardTest, ExpandedAndCompact) {
  int points = 0, avatar = 0;
  StudentCardInputs in{false,
                       QStringLiteral("SN"),
                       QStringLiteral("Sara Nabil"),
                       QStringLiteral("Thanaweya · Grade 12"),
                       1250,
                       false,
                       [&] { ++points; },
                       [&] { ++avatar; }};
  Host host(Brightness::light, QSize(300, 200));
  auto* card = new StudentCard(in, &host);
  card->setGeometry(12, 12, 232, card->sizeHint().height());
  card->show();
  settle();
  EXPECT_EQ(card->avatarButton()->objectName(), QStringLiteral("topbar-avatar-button"));
  card->avatarButton()->click();
  card->pointsButton()->click();
  in.compact = true;
  card->setInputs(in);
  card->setGeometry(12, 12, 56, card->sizeHint().height());
  EXPECT_EQ(card->pointsButton()->toolTip(), QStringLiteral("1250 points"));
  EXPECT_EQ(card->avatarButton()->toolTip(), QStringLiteral("Sara Nabil"));
  card->pointsButton()->click();
  EXPECT_EQ(points, 2);
  EXPECT_EQ(avatar, 1);
  delete card;
}

}  // namespace
}  // namespace lumora
