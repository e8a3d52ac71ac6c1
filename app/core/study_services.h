#pragma once

// Services of other features that the question bank uses when they are present: the sound
// cues and the daily progress (dashboard), the study companion and the essay catalogue (AI
// features). Each provider
// gives none until the composition root overrides it with the feature's own object.

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/provider_scope.h"
#include "app/core/yenna_study_context.h"

namespace lumora {

class StudySoundCues {
 public:
  virtual ~StudySoundCues() = default;
  // A short haptic request, then the success cue.
  virtual void playTestSound() = 0;
  // A short haptic request, then the error cue at volume scale 0.9.
  virtual void playErrorCue() = 0;
};

class StudyProgressRecorder {
 public:
  virtual ~StudyProgressRecorder() = default;
  // Adds the points, ten times the points as experience and one solved question, and reports
  // the goal progress to the backend.
  virtual QCoro::Task<void> recordSolvedQuestion(std::int64_t pointsAwarded,
                                                 int passagesCompleted) = 0;
};

class StudyCompanion {
 public:
  virtual ~StudyCompanion() = default;
  // Makes `context` the companion's active question, owned by `owner` (a screen).
  virtual void setYennaStudyContext(const YennaStudyContext& context, const void* owner) = 0;
  virtual void reportAnswerToYenna(bool right) = 0;
  // Clears the active question when `owner` set it.
  virtual void clearYennaStudyContext(const void* owner) = 0;
};

// One essay set of the student's essay catalogue, as far as the question bank reads it.
struct EssayCatalogEntry {
  QString id;
  QString unitId;
  QString title;
  std::int64_t questionCount = 0;
  std::optional<QString> groupName;
  QString lastStatus;  // "completed", "in_progress" or another text
  std::int64_t solvedQuestions = 0;
};

struct EssayCatalog {
  bool enrolled = false;
  std::vector<EssayCatalogEntry> mappings;
};

class StudyEssayCatalogue {
 public:
  virtual ~StudyEssayCatalogue() = default;
  // The catalogue through the essays' content cache; a later background refresh goes to
  // `onRefreshed`.
  virtual QCoro::Task<std::optional<EssayCatalog>> loadEssayCatalog(
      bool force, std::function<void(EssayCatalog)> onRefreshed) = 0;
};

inline const Provider<StudySoundCues> studySoundCuesProvider(
    "studySoundCuesProvider", [](ProviderRef&) { return std::shared_ptr<StudySoundCues>(); });

inline const Provider<StudyProgressRecorder> studyProgressRecorderProvider(
    "studyProgressRecorderProvider",
    [](ProviderRef&) { return std::shared_ptr<StudyProgressRecorder>(); });

inline const Provider<StudyEssayCatalogue> studyEssayCatalogueProvider(
    "studyEssayCatalogueProvider",
    [](ProviderRef&) { return std::shared_ptr<StudyEssayCatalogue>(); });

inline const Provider<StudyCompanion> studyCompanionProvider(
    "studyCompanionProvider", [](ProviderRef&) { return std::shared_ptr<StudyCompanion>(); });

}  // namespace lumora
