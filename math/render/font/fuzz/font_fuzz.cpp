// libFuzzer target: loads arbitrary bytes as a font and reads every table the engine uses and
// every glyph outline. Only FontFormatException and the charstring range error may escape
// the readers; anything else (a crash, a sanitizer report, another exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "math/render/font/gsub_table.h"
#include "math/render/font/math_font_face.h"
#include "math/render/font/open_type_font.h"

using namespace karvex;

namespace {

template <typename F>
bool tolerate(F&& f) {
  try {
    f();
    return true;
  } catch (const FontFormatException&) {
  } catch (const std::out_of_range&) {
  }
  return false;
}

// A failed lazy value is read again at its next use, so a per-glyph loop over a broken
// table repeats the failing read; like a layout, give up on a kind of request after a few
// failures.
struct FailureBudget {
  int left = 8;
  template <typename F>
  void run(F&& f) {
    if (left > 0 && !tolerate(f)) {
      --left;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::shared_ptr<OpenTypeFont> font;
  tolerate([&] { font = loadOpenTypeFont(std::span<const std::uint8_t>(data, size)); });
  if (!font) {
    return 0;
  }
  int glyphs = 0;
  tolerate([&] { glyphs = font->numGlyphs(); });
  tolerate([&] { font->fontUnitsPerEm(); });
  tolerate([&] { font->readNameString(1); });
  tolerate([&] { font->readNameString(5); });
  tolerate([&] { font->fontCmap(); });
  tolerate([&] { font->fontXHeight(); });
  FailureBudget advance, bearing, outline;
  for (int g = 0; g <= glyphs; ++g) {
    advance.run([&] { font->fontGlyphAdvance(g); });
    bearing.run([&] { font->hmtxLeftSideBearing(g); });
    outline.run([&] { outlineBounds(font->cachedGlyphOutline(g)); });
  }
  tolerate([&] {
    if (auto gsub = gsubTable(*font)) {
      gsub->alternatesFor("ssty");
    }
  });
  tolerate([&] {
    auto face = mathFaceFromFont(font);
    MathTableInfo& math = face->mathTable();
    for (const auto& name : mathConstantNames()) {
      face->rawMathConstant(name);
    }
    face->faceMinConnectorOverlap();
    tolerate([&] { math.mathKernInfoOffsets(); });
    FailureBudget metrics, vertical, horizontal;
    for (int g = 0; g <= glyphs; ++g) {
      metrics.run([&] { face->cachedGlyphMetrics(g); });
      vertical.run([&] { face->verticalConstruction(g); });
      horizontal.run([&] { face->horizontalConstruction(g); });
    }
  });
  return 0;
}
