#pragma once

// The dashboard's sound cues and daily progress behind the question bank's small interfaces.

#include <functional>
#include <memory>

#include "app/core/study_services.h"
#include "app/dashboard/daily_progress_controller.h"
#include "app/dashboard/sound_cue_player.h"

namespace lumora {

std::shared_ptr<StudySoundCues> makeStudySoundCues(std::shared_ptr<SoundCuePlayer> player);

// Each answer goes to the controller `current` gives at that moment (sign-out makes a new
// one); none drops it.
std::shared_ptr<StudyProgressRecorder> makeStudyProgressRecorder(
    std::function<std::shared_ptr<DailyProgressController>()> current);

}  // namespace lumora
