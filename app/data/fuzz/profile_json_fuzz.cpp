// libFuzzer target: arbitrary bytes as the answer of "get_student_info", read as a profile
// (the loader takes objects only) and written back.
#include "app/core/fuzz/json_answer_fuzz.h"
#include "app/data/student_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return lumora::fuzzJsonAnswer<lumora::ProfileJson>(data, size, [](const auto& json) {
    if (json.is_object()) {
      lumora::studentProfileToJson(lumora::studentProfileFromJson(json)).dump();
    }
  });
}
