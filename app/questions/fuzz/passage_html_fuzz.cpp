// libFuzzer target: arbitrary UTF-8 as a passage text through the passage cleaner and the
// direction rule. A crash, a sanitizer report, an exception or a hang is a finding.
#include <QString>

#include <cstddef>
#include <cstdint>

#include "app/questions/passages/passage_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString raw =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString cleaned = lumora::cleanPassageHtml(raw);
  lumora::detectPassageDirection(cleaned);
  return 0;
}
