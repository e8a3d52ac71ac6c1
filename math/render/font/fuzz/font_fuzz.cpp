// libFuzzer target: loads arbitrary bytes as a font and reads every table the engine uses and
// every glyph outline (CFF, CFF2 or glyf), also at variation instances (fvar, avar, gvar, HVAR).
// Only FontFormatException and the charstring range error may escape the readers; anything else (a
// crash, a sanitizer report, another exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "math/render/font/font_variations.h"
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

// Every outline and advance of a font.
void readGlyphs(OpenTypeFont& font, int glyphs) {
  FailureBudget advance, bearing, outline;
  for (int g = 0; g <= glyphs; ++g) {
    advance.run([&] { font.fontGlyphAdvance(g); });
    bearing.run([&] { font.hmtxLeftSideBearing(g); });
    outline.run([&] { outlineBounds(font.cachedGlyphOutline(g)); });
  }
}

// The font at a few instances: each axis at its extremes through the fvar and avar data, and,
// for gvar data without axes, at fixed coordinates.
void readInstances(const std::shared_ptr<OpenTypeFont>& font, int glyphs) {
  std::vector<FontAxis> axes;
  tolerate([&] { axes = fontAxes(*font); });
  std::vector<std::shared_ptr<OpenTypeFont>> instances;
  if (!axes.empty()) {
    VariationSettings high, low;
    for (const FontAxis& axis : axes) {
      high[axis.tag] = axis.maximum;
      low[axis.tag] = axis.minimum;
    }
    for (const VariationSettings* settings : {&high, &low}) {
      tolerate([&] { instances.push_back(fontInstance(*font, *settings)); });
    }
    tolerate([&] { currentAxisValues(*instances.at(0)); });
  } else if (font->hasFontTable("gvar")) {
    instances.push_back(std::make_shared<OpenTypeFont>(
        font->sharedReader(), font->tableMap(), font.get(), std::vector<double>{0.5, -0.75, 1.0}));
  }
  for (const auto& instance : instances) {
    if (instance != font) {
      readGlyphs(*instance, glyphs);
    }
  }
}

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
  readGlyphs(*font, glyphs);
  readInstances(font, glyphs);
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
