// libFuzzer target: arbitrary bytes through the SVG normaliser, as an image's bytes reach it
// before drawing. It needs no display: only the XML reader and writer of Qt Core. A crash, a
// sanitizer report, an exception or a hang is a finding.
#include <cstddef>
#include <cstdint>

#include "app/content/view/svg_normalizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  velmark::normalizeSvgBytes(bytes);
  return 0;
}
