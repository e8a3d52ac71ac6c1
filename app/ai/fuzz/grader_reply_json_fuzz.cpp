// libFuzzer target: arbitrary bytes as a 2xx reply of the essay grader, read as a grading (the
// client takes objects only) and its attempt written back.
#include <QTimeZone>

#include "app/ai/essays/essay_grader_client.h"
#include "app/core/fuzz/json_answer_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumora::essays;
  return lumora::fuzzJsonAnswer<EssayJson>(data, size, [](const auto& json) {
    if (json.is_object()) {
      const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
      essayAttemptToJson(parseGradingResponse(json, now).attempt).dump();
    }
  });
}
