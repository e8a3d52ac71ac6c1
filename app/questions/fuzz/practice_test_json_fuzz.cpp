// libFuzzer target: arbitrary bytes as a practice test answer, read as a test (an object) and
// as an envelope of questions, and written back as the content cache stores it.
#include "app/core/fuzz/json_answer_fuzz.h"
#include "app/questions/player/practice_test.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumora;
  fuzzJsonAnswer<QuestionJson>(data, size, [](const auto& json) {
    if (json.is_object()) {
      practiceTestToJson(practiceTestFromJson(json)).dump();
    }
  });
  return fuzzJsonAnswer<QuestionJson>(data, size, [](const auto& json) {
    practiceTestToJson(buildTocTestFromEnvelope(json, QStringLiteral("math"),
                                                QStringLiteral("Test"), QStringLiteral("1")))
        .dump();
  });
}
