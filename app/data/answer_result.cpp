/*
 * Turns the outcome of a checked answer into JSON and back, and into one line of text. Reading is
 * lenient: a missing or wrongly typed field leaves the struct's default, and no problem is
 * reported.
 */
#include "app/data/answer_result.h"

namespace lumora {

nlohmann::ordered_json AnswerResult::toJson() const {
  // An absent choice is written as null, which fromJson's is_string test reads back as an empty
  // optional.
  return {
      {"right", right},
      {"points_awarded", pointsAwarded},
      {"total_points", totalPoints},
      {"correct_option_id", correctChoiceId ? nlohmann::ordered_json(correctChoiceId->toStdString())
                                            : nlohmann::ordered_json(nullptr)}};
}

AnswerResult AnswerResult::fromJson(const nlohmann::ordered_json& json) {
  AnswerResult result;
  if (!json.is_object()) {
    return result;
  }
  const auto right = json.find("right");
  // The type is tested before get, which throws on a mismatch; a stored 1 therefore reads as
  // false.
  result.right = right != json.end() && right->is_boolean() && right->get<bool>();
  const auto points = json.find("points_awarded");
  // A value such as 5.0 is a float to the JSON library, so it is skipped and the points stay 0.
  if (points != json.end() && points->is_number_integer()) {
    result.pointsAwarded = points->get<std::int64_t>();
  }
  const auto total = json.find("total_points");
  if (total != json.end() && total->is_number_integer()) {
    result.totalPoints = total->get<std::int64_t>();
  }
  const auto correct = json.find("correct_option_id");
  if (correct != json.end() && correct->is_string()) {
    result.correctChoiceId = QString::fromStdString(correct->get<std::string>());
  }
  return result;
}

QString AnswerResult::toString() const {
  return QStringLiteral(
             "AnswerResult(right: %1, pointsAwarded: %2, totalPoints: %3, "
             "correctChoiceId: %4)")
      .arg(right ? QStringLiteral("true") : QStringLiteral("false"))
      .arg(pointsAwarded)
      .arg(totalPoints)
      .arg(correctChoiceId.value_or(QStringLiteral("null")));
}

}  // namespace lumora
