#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/clock.h"
#include "app/core/core_providers.h"
#include "app/core/provider_scope.h"
#include "app/core/value.h"

namespace lumora {

LUMORA_ENUM(LumoraSoundCue, action, success, error, loaderLumora, yennaGreet, yennaThink, yennaAha,
            yennaEncourage, yennaAlert, yennaTalk)

inline constexpr std::array<LumoraSoundCue, 10> kAllSoundCues = {
    LumoraSoundCue::action,       LumoraSoundCue::success,        LumoraSoundCue::error,
    LumoraSoundCue::loaderLumora, LumoraSoundCue::yennaGreet,     LumoraSoundCue::yennaThink,
    LumoraSoundCue::yennaAha,     LumoraSoundCue::yennaEncourage, LumoraSoundCue::yennaAlert,
    LumoraSoundCue::yennaTalk};

// "audio/action.wav" and the like, relative to the app's assets.
QString soundCueAsset(LumoraSoundCue cue);
// The shortest time between two unforced plays of the cue.
int soundCueMinGapMs(LumoraSoundCue cue);
// Makes the embedded assets readable under ":/lumora/audio/".
void loadSoundCueAssets();
// The cue's name as written in code ("loaderLumora"); none for an unknown name.
std::optional<LumoraSoundCue> soundCueFromName(const QString& name);
QString soundCueName(LumoraSoundCue cue);

// Where the cues sound. One output plays one cue at a time.
class SoundCueOutput {
 public:
  virtual ~SoundCueOutput() = default;
  // Sets how the platform mixes the cues with other audio; may do nothing.
  virtual void applyAudioContext() {}
  // Stops the cue that is sounding, if any.
  virtual void stop() = 0;
  // Starts the cue at `volume` (0..1); false when it cannot sound (no device, bad asset).
  virtual bool play(LumoraSoundCue cue, double volume) = 0;
};

// Keeps what would have sounded, for tests and tools.
class RecordingSoundCueOutput : public SoundCueOutput {
 public:
  struct Played {
    LumoraSoundCue cue;
    double volume;
  };
  void applyAudioContext() override { ++contextsApplied; }
  void stop() override { ++stops; }
  bool play(LumoraSoundCue cue, double volume) override {
    played.push_back({cue, volume});
    return canPlay;
  }

  std::vector<Played> played;
  int stops = 0;
  int contextsApplied = 0;
  bool canPlay = true;
};

// Haptic requests; platforms without haptics ignore them.
class HapticFeedback {
 public:
  virtual ~HapticFeedback() = default;
  virtual void selectionClick() {}
  virtual void lightImpact() {}
};

// The cues on Qt Multimedia: one preloaded effect per cue from the embedded assets.
std::unique_ptr<SoundCueOutput> makeSoundEffectOutput();

// The app's feedback sounds: one output for the whole app, created on the first sound that
// passes the checks; each cue has its own replay gap; the student's switch and volume and the
// exam's silence apply to unforced plays.
class SoundCuePlayer {
 public:
  using OutputFactory = std::function<std::unique_ptr<SoundCueOutput>()>;

  SoundCuePlayer(std::shared_ptr<Clock> clock, OutputFactory makeOutput,
                 std::shared_ptr<HapticFeedback> haptics = nullptr);

  // True when the cue was started. A forced play skips the switch, the silence and the gap
  // (and records no time), but never sounds at volume 0.
  bool playSoundCue(LumoraSoundCue cue, bool force = false, double volumeScale = 1.0);
  bool playTapCue();
  bool playTestSound();
  bool playErrorCue();

  void setCuesEnabled(bool enabled) { cuesEnabled_ = enabled; }
  void setCuesSuppressed(bool suppressed) { cuesSuppressed_ = suppressed; }
  void setCueVolume(double volume);

  bool cuesEnabled() const { return cuesEnabled_; }
  bool cuesSuppressed() const { return cuesSuppressed_; }
  double cueVolume() const { return cueVolume_; }
  bool hasOutput() const { return output_ != nullptr; }

 private:
  void requestHaptic(void (HapticFeedback::*request)());

  std::shared_ptr<Clock> clock_;
  OutputFactory makeOutput_;
  std::shared_ptr<HapticFeedback> haptics_;
  std::unique_ptr<SoundCueOutput> output_;
  bool cuesEnabled_ = true;
  bool cuesSuppressed_ = false;
  double cueVolume_ = 0.75;
  std::map<LumoraSoundCue, std::int64_t> lastPlayedAt_;
};

inline const Provider<SoundCuePlayer> soundCuePlayerProvider(
    "soundCuePlayerProvider", [](ProviderRef& ref) {
      return std::make_shared<SoundCuePlayer>(ref.read(clockProvider), &makeSoundEffectOutput);
    });

}  // namespace lumora
