/*
 * Checks when a sound cue plays, when it is refused and at what volume it reaches the output. A
 * request goes through the player under a fake clock, and a recording output, made on demand by
 * the player's factory, shows what arrived. Because the clock is set by hand, the gap between
 * repeats of one cue can be tested to the millisecond. The embedded wave files behind the cues are
 * checked by their headers.
 */
#include "app/dashboard/sound_cue_player.h"

#include <QFile>

#include <gtest/gtest.h>

namespace lumora {
namespace {

struct Player {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  RecordingSoundCueOutput* output = nullptr;
  int outputsMade = 0;
  // The factory captures `this` and writes to the two fields above, so a Player must stay where it
  // was built and those fields must be declared before `player`. `output` only watches the object
  // whose ownership is returned, and it stays null until the factory first runs.
  SoundCuePlayer player{clock, [this] {
                          ++outputsMade;
                          auto made = std::make_unique<RecordingSoundCueOutput>();
                          output = made.get();
                          return made;
                        }};
  // Plays `cue` `ms` after the clock's start.
  bool at(std::int64_t ms, LumoraSoundCue cue, bool force = false) {
    clock->set(1'700'000'000'000 + ms);
    return player.playSoundCue(cue, force);
  }
};

TEST(SoundCuePlayerTest, EachCueKeepsItsOwnGap) {
  struct Case {
    LumoraSoundCue cue;
    std::int64_t second;
    bool secondPlays;
  };
  const Case cases[] = {
      {LumoraSoundCue::action, 20, false},      {LumoraSoundCue::action, 40, true},
      {LumoraSoundCue::action, 35, true},       {LumoraSoundCue::yennaTalk, 250, false},
      {LumoraSoundCue::yennaTalk, 270, true},   {LumoraSoundCue::loaderLumora, 119, false},
      {LumoraSoundCue::yennaGreet, 299, false}, {LumoraSoundCue::yennaGreet, 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(soundCueName(c.cue).toStdString() + " " + std::to_string(c.second));
    Player p;
    EXPECT_TRUE(p.at(0, c.cue));
    EXPECT_TRUE(p.at(0, LumoraSoundCue::error));  // another cue does not share the gap
    EXPECT_EQ(p.at(c.second, c.cue), c.secondPlays);
  }
}

TEST(SoundCuePlayerTest, AZeroVolumeRefusesEveryPlayButStillRecordsTheGap) {
  Player p;
  p.player.setCueVolume(0.0);
  EXPECT_FALSE(p.at(0, LumoraSoundCue::action));
  EXPECT_FALSE(p.at(100, LumoraSoundCue::action, true));
  p.player.setCueVolume(0.5);
  // Time steps back from 100 to 10 here. The refused play at 0 holds the gap, so 10 ms is too soon
  // and 40 ms is enough; the forced play at 100 left no mark.
  EXPECT_FALSE(p.at(10, LumoraSoundCue::action));  // the gap of the refused play
  EXPECT_TRUE(p.at(40, LumoraSoundCue::action));
  EXPECT_EQ(p.outputsMade, 1);
}

TEST(SoundCuePlayerTest, SwitchAndExamSilenceStopUnforcedPlaysOnly) {
  Player p;
  p.player.setCuesEnabled(false);
  EXPECT_FALSE(p.at(0, LumoraSoundCue::success));
  EXPECT_EQ(p.outputsMade, 0);  // no audio output for a refused play
  EXPECT_TRUE(p.at(1, LumoraSoundCue::success, true));
  EXPECT_TRUE(p.at(2, LumoraSoundCue::success, true));  // forced plays record no gap
  p.player.setCuesEnabled(true);
  EXPECT_TRUE(p.at(3, LumoraSoundCue::success));
  p.player.setCuesSuppressed(true);
  EXPECT_FALSE(p.at(500, LumoraSoundCue::success));
  p.player.setCuesSuppressed(false);
  EXPECT_TRUE(p.at(600, LumoraSoundCue::success));
  EXPECT_EQ(p.outputsMade, 1);
  EXPECT_EQ(p.output->contextsApplied, 1);
  // The one output stops the sounding cue before each new one.
  EXPECT_EQ(p.output->stops, static_cast<int>(p.output->played.size()));
}

TEST(SoundCuePlayerTest, VolumeIsTheSettingTimesTheScaleWithinOne) {
  Player p;
  EXPECT_TRUE(p.player.playErrorCue());
  EXPECT_DOUBLE_EQ(p.output->played.back().volume, 0.675);
  EXPECT_EQ(p.output->played.back().cue, LumoraSoundCue::error);
  EXPECT_TRUE(p.player.playSoundCue(LumoraSoundCue::yennaAha, false, 2.0));
  // The product with a scale of 2.0 is capped at 1.0.
  EXPECT_DOUBLE_EQ(p.output->played.back().volume, 1.0);
  p.player.setCueVolume(7.0);
  EXPECT_DOUBLE_EQ(p.player.cueVolume(), 1.0);
  p.player.setCueVolume(-1.0);
  EXPECT_DOUBLE_EQ(p.player.cueVolume(), 0.0);
}

TEST(SoundCuePlayerTest, AFailedOutputReturnsFalse) {
  Player p;
  EXPECT_TRUE(p.at(0, LumoraSoundCue::action));
  p.output->canPlay = false;
  EXPECT_FALSE(p.at(100, LumoraSoundCue::action));
  EXPECT_FALSE(p.at(110, LumoraSoundCue::action));  // the failed play counted for the gap
}

TEST(SoundCuePlayerTest, EveryCueHasAnEmbeddedMonoWave) {
  loadSoundCueAssets();
  for (LumoraSoundCue cue : kAllSoundCues) {
    SCOPED_TRACE(soundCueAsset(cue).toStdString());
    QFile f(QStringLiteral(":/lumora/") + soundCueAsset(cue));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(44);
    ASSERT_EQ(head.size(), 44);
    EXPECT_EQ(head.left(4), QByteArray("RIFF"));
    EXPECT_EQ(head.mid(8, 4), QByteArray("WAVE"));
    // The channel count and the sample size are two-byte little-endian fields at offsets 22 and 34
    // of the plain 44-byte header, so their low bytes hold 1 and 16.
    EXPECT_EQ(head[22], 1);   // one channel
    EXPECT_EQ(head[34], 16);  // 16-bit samples
  }
}

}  // namespace
}  // namespace lumora
