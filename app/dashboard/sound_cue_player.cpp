/*
 * Decides whether a feedback cue may sound and starts it. An unforced request passes the switch,
 * the silence and the cue's own gap, then the volume check, before SoundCuePlayer makes its output
 * on first need, stops the cue still sounding and starts the new one. The output defined here
 * plays embedded wav files through QSoundEffect, taking each file from the same table that holds
 * the gaps. An output that cannot be made or that throws gives a false result, so a missing sound
 * does not disturb the caller.
 */
#include "app/dashboard/sound_cue_player.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include <algorithm>
#include <cmath>

// Outside any namespace, as the resource's initialiser is.
static void initSoundCueResources() {
  Q_INIT_RESOURCE(sound_cues);
}

namespace lumora {

namespace {

struct CueInfo {
  const char* asset;
  int minGapMs;
};

// The last cue leaves the switch and gets the final return, so the function ends with a value on
// each path. Without a default label, compilers can warn when a new cue has no case.
CueInfo infoOf(LumoraSoundCue cue) {
  switch (cue) {
    case LumoraSoundCue::action:
      return {"audio/action.wav", 35};
    case LumoraSoundCue::success:
      return {"audio/success.wav", 35};
    case LumoraSoundCue::error:
      return {"audio/error.wav", 35};
    case LumoraSoundCue::loaderLumora:
      return {"audio/loader_lumora.wav", 120};
    case LumoraSoundCue::yennaGreet:
      return {"audio/yenna_greet.wav", 300};
    case LumoraSoundCue::yennaThink:
      return {"audio/yenna_think.wav", 300};
    case LumoraSoundCue::yennaAha:
      return {"audio/yenna_aha.wav", 300};
    case LumoraSoundCue::yennaEncourage:
      return {"audio/yenna_encourage.wav", 300};
    case LumoraSoundCue::yennaAlert:
      return {"audio/yenna_alert.wav", 300};
    case LumoraSoundCue::yennaTalk:
      break;
  }
  return {"audio/yenna_talk.wav", 260};
}

// Effects are made once a device exists, all at once, so each later cue starts preloaded.
class SoundEffectOutput : public SoundCueOutput {
 public:
  void stop() override {
    if (sounding_ != nullptr) {
      sounding_->stop();
      sounding_ = nullptr;
    }
  }

  // The device is looked up at each play, so a cue refused while there was none can sound once one
  // is connected.
  bool play(LumoraSoundCue cue, double volume) override {
    if (QMediaDevices::defaultAudioOutput().isNull()) {
      return false;
    }
    if (effects_.empty()) {
      loadSoundCueAssets();
      for (LumoraSoundCue each : kAllSoundCues) {
        auto effect = std::make_unique<QSoundEffect>();
        effect->setSource(QUrl(QStringLiteral("qrc:/lumora/") + soundCueAsset(each)));
        effects_[each] = std::move(effect);
      }
    }
    QSoundEffect* effect = effects_.at(cue).get();
    // A failed load refuses the cue; one that is still loading passes and counts as started.
    if (effect->status() == QSoundEffect::Error) {
      return false;
    }
    effect->setVolume(static_cast<float>(volume));
    effect->play();
    sounding_ = effect;
    return true;
  }

 private:
  std::map<LumoraSoundCue, std::unique_ptr<QSoundEffect>> effects_;
  // Borrowed from effects_, whose entries are not removed while the output lives.
  QSoundEffect* sounding_ = nullptr;
};

}  // namespace

void loadSoundCueAssets() {
  initSoundCueResources();
}

QString soundCueAsset(LumoraSoundCue cue) {
  return QString::fromLatin1(infoOf(cue).asset);
}

int soundCueMinGapMs(LumoraSoundCue cue) {
  return infoOf(cue).minGapMs;
}

QString soundCueName(LumoraSoundCue cue) {
  // Cuts the type's prefix: "LumoraSoundCue.action" becomes "action".
  return toString(cue).mid(QStringLiteral("LumoraSoundCue.").size());
}

std::optional<LumoraSoundCue> soundCueFromName(const QString& name) {
  for (LumoraSoundCue cue : kAllSoundCues) {
    if (soundCueName(cue) == name) {
      return cue;
    }
  }
  return std::nullopt;
}

std::unique_ptr<SoundCueOutput> makeSoundEffectOutput() {
  return std::make_unique<SoundEffectOutput>();
}

SoundCuePlayer::SoundCuePlayer(std::shared_ptr<Clock> clock, OutputFactory makeOutput,
                               std::shared_ptr<HapticFeedback> haptics)
    : clock_(std::move(clock)),
      makeOutput_(std::move(makeOutput)),
      haptics_(haptics ? std::move(haptics) : std::make_shared<HapticFeedback>()) {}

void SoundCuePlayer::setCueVolume(double volume) {
  // NaN is caught first because std::clamp would let it through.
  cueVolume_ = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
}

bool SoundCuePlayer::playSoundCue(LumoraSoundCue cue, bool force, double volumeScale) {
  if (!force) {
    if (!cuesEnabled_ || cuesSuppressed_) {
      return false;
    }
    const std::int64_t now = clock_->nowMillis();
    const auto last = lastPlayedAt_.find(cue);
    // With a gap of 35 ms, a cue played at 1000 is refused at 1034 and accepted at 1035. A cue
    // without an entry has not been played unforced yet and passes.
    if (last != lastPlayedAt_.end() && now - last->second < soundCueMinGapMs(cue)) {
      return false;
    }
    // Recorded before playing: a play that then fails still counts for the gap.
    lastPlayedAt_[cue] = now;
  }
  // Comes after the time is recorded, so a cue muted by volume 0 still uses up its gap. No output
  // is created for it either.
  if (!(cueVolume_ > 0.0)) {
    return false;
  }
  try {
    if (!output_) {
      output_ = makeOutput_();
      // output_ stays empty, so the next cue asks the factory again.
      if (!output_) {
        return false;
      }
      try {
        output_->applyAudioContext();
      } catch (...) {
        // The default context serves.
      }
    }
    output_->stop();
    // At the default volume of 0.75 the error cue's scale of 0.9 gives 0.675. The product is
    // clamped because volumeScale itself is not limited.
    const double scaled = cueVolume_ * volumeScale;
    return output_->play(cue, std::isnan(scaled) ? 0.0 : std::clamp(scaled, 0.0, 1.0));
  } catch (...) {
    return false;
  }
}

// The constructor replaces null haptics with the base class, whose methods do nothing, so the
// pointer needs no check here. The call through a member pointer is still virtual and reaches an
// override.
void SoundCuePlayer::requestHaptic(void (HapticFeedback::*request)()) {
  try {
    (haptics_.get()->*request)();
  } catch (...) {
    // A failed haptic request still plays the cue.
  }
}

bool SoundCuePlayer::playTapCue() {
  // The haptic is requested before the cue's checks, so it also happens when the sound is switched
  // off or inside its gap.
  requestHaptic(&HapticFeedback::selectionClick);
  return playSoundCue(LumoraSoundCue::action);
}

bool SoundCuePlayer::playTestSound() {
  requestHaptic(&HapticFeedback::lightImpact);
  return playSoundCue(LumoraSoundCue::success);
}

bool SoundCuePlayer::playErrorCue() {
  requestHaptic(&HapticFeedback::selectionClick);
  return playSoundCue(LumoraSoundCue::error, false, 0.9);
}

}  // namespace lumora
