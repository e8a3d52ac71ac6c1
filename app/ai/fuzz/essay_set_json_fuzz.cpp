// libFuzzer target: arbitrary bytes as an essay set answer, read as a set and written back as
// the essay cache stores it.
#include <QTimeZone>

#include "app/ai/essays/essay_records.h"
#include "app/core/fuzz/json_answer_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumora::essays;
  return lumora::fuzzJsonAnswer<EssayJson>(data, size, [](const auto& json) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    essaySetToJson(essaySetFromJson(json, now)).dump();
  });
}
