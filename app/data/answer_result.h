#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

#include "app/core/value.h"

namespace lumora {

// The local grading of one checked answer.
struct AnswerResult {
  bool right = false;
  // The question's points when the answer is right and its point key was claimed now; else 0.
  std::int64_t pointsAwarded = 0;
  std::int64_t totalPoints = 0;
  std::optional<QString> correctChoiceId;

  // {"right", "points_awarded", "total_points", "correct_option_id"}
  nlohmann::ordered_json toJson() const;
  static AnswerResult fromJson(const nlohmann::ordered_json& json);
  QString toString() const;

  LUMORA_VALUE(AnswerResult, right, pointsAwarded, totalPoints, correctChoiceId)
};

}  // namespace lumora
