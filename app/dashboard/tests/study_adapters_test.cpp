/*
 * Checks the two adapters that connect studying to the dashboard: one turns study cues into sounds
 * of the shared player, the other passes solved questions to the daily progress controller. The
 * recorder asks a callable for the controller, so replacing the controller redirects later answers
 * without a new recorder.
 */
#include "app/dashboard/study_adapters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/core/wait_for.h"
#include "app/dashboard/tests/fake_rpc_backend.h"

namespace lumora {
namespace {

TEST(StudyAdaptersTest, TheQuestionBankCuesPlayThroughThePlayer) {
  auto clock = std::make_shared<FakeClock>();
  // Borrowed pointer: the factory hands ownership to the player and fills this in when it runs, so
  // the player must outlive its use and null means no output was made.
  RecordingSoundCueOutput* output = nullptr;
  auto player = std::make_shared<SoundCuePlayer>(clock, [&output] {
    auto made = std::make_unique<RecordingSoundCueOutput>();
    output = made.get();
    return made;
  });
  const std::shared_ptr<StudySoundCues> cues = makeStudySoundCues(player);
  cues->playTestSound();
  cues->playErrorCue();
  player->setCuesSuppressed(true);  // an exam's silence holds for the question bank too
  cues->playTestSound();
  ASSERT_NE(output, nullptr);
  // Three cues were requested; the one after the suppression must not arrive.
  ASSERT_EQ(output->played.size(), 2u);
  EXPECT_EQ(output->played[0].cue, LumoraSoundCue::success);
  EXPECT_DOUBLE_EQ(output->played[0].volume, 0.75);
  EXPECT_EQ(output->played[1].cue, LumoraSoundCue::error);
  // The error cue plays at nine tenths of the success volume: 0.675 instead of 0.75.
  EXPECT_DOUBLE_EQ(output->played[1].volume, 0.75 * 0.9);
}

TEST(StudyAdaptersTest, AnswersReachTheCurrentDailyProgress) {
  QTemporaryDir dir;
  auto clock = std::make_shared<FakeClock>();
  testing::FakeRpcBackend backend;
  auto api = std::make_shared<ApiClient>(backend.runner(), clock);
  auto database = std::make_shared<LocalDatabase>(Folders::under(dir.path()));
  const auto makeProgress = [&] {
    return std::make_shared<DailyProgressController>(
        std::make_shared<DailyProgressRepository>(database, api, clock));
  };
  std::shared_ptr<DailyProgressController> current = makeProgress();
  const std::shared_ptr<StudyProgressRecorder> recorder =
      makeStudyProgressRecorder([&current] { return current; });

  waitForTask(recorder->recordSolvedQuestion(3, 1));
  EXPECT_EQ(current->state().points, 3);
  // Three points become 30 XP, ten per point, while the question count rises by one whatever the
  // points.
  EXPECT_EQ(current->state().xp, 30);
  EXPECT_EQ(current->state().solvedToday, 1);
  ASSERT_EQ(backend.count("record_daily_goal_progress"), 1);
  EXPECT_EQ(backend.calls.back().second,
            (BackendJson{{"p_questions_increment", 1}, {"p_urt_tests_increment", 1}}));

  // After sign-out the next student's controller counts from zero.
  const auto before = current;
  current = makeProgress();
  waitForTask(recorder->recordSolvedQuestion(2, 0));
  EXPECT_EQ(current->state().points, 2);
  EXPECT_EQ(before->state().points, 3);
  current.reset();
  waitForTask(recorder->recordSolvedQuestion(2, 0));  // no controller: dropped
  // The count is still 2, so the dropped answer sent no request either.
  EXPECT_EQ(backend.count("record_daily_goal_progress"), 2);
  waitForTask(database->close());
}

}  // namespace
}  // namespace lumora
