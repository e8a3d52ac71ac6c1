// libFuzzer target: arbitrary bytes as the answer of "get_my_student_feature_availability",
// read as the feature list (the repository takes objects only) and written back.
#include "app/core/fuzz/json_answer_fuzz.h"
#include "app/data/feature_flags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return lumora::fuzzJsonAnswer<lumora::ProfileJson>(data, size, [](const auto& json) {
    if (json.is_object()) {
      lumora::featureFlagsToJson(lumora::featureFlagsFromJson(json)).dump();
    }
  });
}
