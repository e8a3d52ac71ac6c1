// karvex-font: inspects an OpenType font (or the embedded "default" and "fallback" faces).
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "math/render/font/embedded_math_fonts.h"
#include "math/render/font/font_rebuild.h"
#include "math/render/font/math_font_face.h"
#include "math/render/font/open_type_font.h"

namespace {

using namespace karvex;

constexpr const char* kUsage =
    "usage: karvex-font FILE|default|fallback tables|info|glyph U+XXXX|bounds GID|"
    "metrics GID|math NAME|rebuild OUT";

std::string unitsText(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, ec == std::errc() ? end : buf);
}

std::string emsText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  std::string text = buf;
  if (text == "-0.000000") {
    text = "0.000000";
  }
  return text;
}

long long parseInteger(const std::string& text, int base, const char* what) {
  long long value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) {
    throw std::invalid_argument(std::string("invalid ") + what + " '" + text + "'");
  }
  return value;
}

struct LoadedFace {
  std::shared_ptr<std::vector<std::uint8_t>> bytes;
  std::shared_ptr<OpenTypeFont> font;
  MathFontFace* face = nullptr;
  std::shared_ptr<MathFontFace> ownedFace;
};

LoadedFace load(const std::string& file) {
  LoadedFace loaded;
  if (file == "default" || file == "fallback") {
    loaded.face = file == "default" ? &defaultMathFontFace() : &fallbackMathFontFace();
    loaded.font = loaded.face->sharedFont();
    return loaded;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot open '" + file + "'");
  }
  loaded.bytes = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
  loaded.font = loadOpenTypeFont(*loaded.bytes, loaded.bytes);
  return loaded;
}

MathFontFace& faceOf(LoadedFace& loaded) {
  if (!loaded.face) {
    loaded.ownedFace = mathFaceFromFont(loaded.font);
    loaded.face = loaded.ownedFace.get();
  }
  return *loaded.face;
}

int run(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << kUsage << "\n";
    return 2;
  }
  const std::string command = argv[2];
  LoadedFace loaded = load(argv[1]);
  OpenTypeFont& font = *loaded.font;
  if (command == "tables") {
    std::string line;
    for (const std::string& tag : font.fontTableTags()) {
      line += (line.empty() ? "" : " ") + tag;
    }
    std::cout << line << "\n";
  } else if (command == "info") {
    std::cout << "unitsPerEm " << font.fontUnitsPerEm() << "\n";
    std::cout << "numGlyphs " << font.numGlyphs() << "\n";
    for (int id : {1, 5}) {
      if (auto name = font.readNameString(id)) {
        std::cout << "name " << id << " \"" << utf16ToUtf8(*name) << "\"\n";
      }
    }
  } else if (command == "glyph" && argc >= 4) {
    std::string code = argv[3];
    if (code.size() > 2 && (code.compare(0, 2, "U+") == 0 || code.compare(0, 2, "u+") == 0)) {
      code = code.substr(2);
    }
    const long long cp = parseInteger(code, 16, "code point");
    std::cout << "gid " << (cp < 0 || cp > 0xFFFFFFFFll ? 0 : font.fontGlyphId(cp)) << "\n";
  } else if (command == "bounds" && argc >= 4) {
    const GlyphBounds& b =
        outlineBounds(font.cachedGlyphOutline(parseInteger(argv[3], 10, "glyph id")));
    std::cout << unitsText(b.xMin) << " " << unitsText(b.yMin) << " " << unitsText(b.xMax) << " "
              << unitsText(b.yMax) << "\n";
  } else if (command == "metrics" && argc >= 4) {
    const GlyphMetrics& m =
        faceOf(loaded).cachedGlyphMetrics(parseInteger(argv[3], 10, "glyph id"));
    std::cout << emsText(m.advance) << " " << emsText(m.height) << " " << emsText(m.depth) << " "
              << emsText(m.left) << " " << emsText(m.right) << " " << emsText(m.italicCorrection)
              << " " << emsText(m.topAccentAttachment) << "\n";
  } else if (command == "math" && argc >= 4) {
    std::cout << emsText(faceOf(loaded).rawMathConstant(argv[3])) << "\n";
  } else if (command == "rebuild" && argc >= 4) {
    const std::optional<FontRebuildRequest> request = buildFontRebuildRequest(font);
    if (!request) {
      throw std::runtime_error("the font has no maxp table");
    }
    const std::vector<std::uint8_t> file = rebuildMathFontFile(*request);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    if (!out.flush()) {
      throw std::runtime_error(std::string("cannot write '") + argv[3] + "'");
    }
  } else {
    std::cerr << kUsage << "\n";
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
