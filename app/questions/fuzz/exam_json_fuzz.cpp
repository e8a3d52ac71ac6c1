// libFuzzer target: arbitrary bytes as each exam answer: the list, a session, a submission
// and a result.
#include "app/core/fuzz/json_answer_fuzz.h"
#include "app/questions/exams/exam_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumora;
  const UtcTime now = UtcTime::fromMicros(1'800'000'000'000'000);
  fuzzJsonAnswer<ExamJson>(data, size, [&](const auto& json) { parseExamListResponse(json, now); });
  fuzzJsonAnswer<ExamJson>(data, size, [&](const auto& json) { parseTimedExamSession(json, now); });
  fuzzJsonAnswer<ExamJson>(data, size, [](const auto& json) { parseExamSubmitResult(json); });
  return fuzzJsonAnswer<ExamJson>(data, size, [](const auto& json) { parseExamResult(json); });
}
