// karvex-font: inspects an OpenType font (or the embedded "default" and "fallback" faces),
// optionally at a variation instance (--variation TAG=VALUE[,TAG=VALUE...]).
#include <algorithm>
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
#include "math/render/font/font_variations.h"
#include "math/render/font/math_font_face.h"
#include "math/render/font/open_type_font.h"

namespace {

using namespace karvex;

// Printed when fewer than two arguments remain, when the command is unknown, or when a command
// lacks its operand.
constexpr const char* kUsage =
    "usage: karvex-font [--variation TAG=VALUE[,TAG=VALUE...]] FILE|default|fallback "
    "tables|info|axes|glyph U+XXXX|bounds GID|metrics GID|math NAME|rebuild OUT";

std::string unitsText(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, ec == std::errc() ? end : buf);
}

std::string emsText(double v) {
  // Locale-free, as the C locale's "%.6f".
  char buf[400];
  // The buffer has room for the largest double in fixed notation: a sign, 309 integer digits, the
  // point and 6 decimals make 317 characters.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  std::string text(buf, ec == std::errc() ? end : buf);
  // A tiny negative value such as -0.0000001 rounds to minus zero; dropping the sign keeps
  // equal-looking results textually equal.
  if (text == "-0.000000") {
    text = "0.000000";
  }
  return text;
}

// Accepts the text only if the number uses up all of it. In base 16, "0x41" stops after the 0 and
// throws; overflow, a leading plus and blanks throw as well, while a leading minus is accepted.
long long parseInteger(const std::string& text, int base, const char* what) {
  long long value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) {
    throw std::invalid_argument(std::string("invalid ") + what + " '" + text + "'");
  }
  return value;
}

// For an embedded face, face is borrowed and bytes stays null. For a file, bytes and font are set
// and face stays null until variedFaceOf builds ownedFace, which face then points into.
struct LoadedFace {
  std::shared_ptr<std::vector<std::uint8_t>> bytes;
  std::shared_ptr<OpenTypeFont> font;
  MathFontFace* face = nullptr;
  std::shared_ptr<MathFontFace> ownedFace;
};

LoadedFace load(const std::string& file) {
  LoadedFace loaded;
  // These two words take precedence over the file system, so a file named "default" has to be
  // given with a path, as in "./default".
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

// "wght=700,wdth=80"
VariationSettings parseVariationSettings(const std::string& text) {
  VariationSettings settings;
  std::size_t start = 0;
  // The test includes start == size so that an empty last item is still checked: "wght=700,"
  // reaches an empty item and throws, as does an empty text. For "wght=700,wdth=80" the commas
  // fall at 8 and 16, so start goes 0, 9, 17 and the loop ends.
  while (start <= text.size()) {
    // Without another comma, find returns npos; min turns that into the end of the text, which
    // also keeps comma + 1 from wrapping to 0.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    const std::size_t equals = item.find('=');
    // The equals sign must be at index 4, so the tag has exactly four characters; a missing sign
    // gives npos and fails here too.
    if (equals != 4) {
      throw std::invalid_argument("invalid variation setting '" + item + "'");
    }
    const std::string value = item.substr(equals + 1);
    double number = 0;
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The number must fill the rest of the item, so "wght=700px" is rejected.
    if (value.empty() || ec != std::errc() || ptr != value.data() + value.size()) {
      throw std::invalid_argument("invalid variation setting '" + item + "'");
    }
    settings[item.substr(0, 4)] = number;
    start = comma + 1;
  }
  return settings;
}

// Wraps the font as it was loaded, before any settings, and applies the settings to that face. The
// wrapping happens once per LoadedFace, which owns the new face.
MathFontFace& variedFaceOf(LoadedFace& loaded, const VariationSettings& settings) {
  if (!loaded.face) {
    loaded.ownedFace = mathFaceFromFont(loaded.font);
    loaded.face = loaded.ownedFace.get();
  }
  return withVariationSettings(*loaded.face, settings);
}

int run(int argc, char** argv) {
  VariationSettings settings;
  // The option is recognised only in first place. Skipping two entries puts the file at argv[1]
  // and the command at argv[2]: "--variation wght=700 default info" goes from argc 5 to 3.
  if (argc >= 3 && std::string(argv[1]) == "--variation") {
    settings = parseVariationSettings(argv[2]);
    argc -= 2;
    argv += 2;
  }
  if (argc < 3) {
    std::cerr << kUsage << "\n";
    return 2;
  }
  const std::string command = argv[2];
  LoadedFace loaded = load(argv[1]);
  // Table, outline and rebuild commands read this instance, whereas metrics and math go through
  // faceOf, which applies the same settings to the face.
  const std::shared_ptr<OpenTypeFont> instance = fontInstance(*loaded.font, settings);
  OpenTypeFont& font = *instance;
  auto faceOf = [&](LoadedFace& face) -> MathFontFace& { return variedFaceOf(face, settings); };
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
  } else if (command == "axes") {
    for (const FontAxis& axis : fontAxes(font)) {
      std::cout << axis.text() << "\n";
    }
    if (const FontVariationInfo* info = fontVariationInfo(font)) {
      for (const NamedInstance& named : info->namedInstances) {
        std::cout << named.text() << "\n";
      }
    }
  } else if (command == "glyph" && argc >= 4) {
    std::string code = argv[3];
    // The prefix is optional. A bare "U+" is left whole and then fails as a hexadecimal number.
    if (code.size() > 2 && (code.compare(0, 2, "U+") == 0 || code.compare(0, 2, "u+") == 0)) {
      code = code.substr(2);
    }
    const long long cp = parseInteger(code, 16, "code point");
    // Values outside 32 bits print glyph 0 without a lookup.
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
    // The rebuild finishes before the output is opened, so an exception here leaves an existing
    // file untouched instead of truncated.
    const std::vector<std::uint8_t> file = rebuildMathFontFile(*request);
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    // The stream keeps its failure state, so this one check after flushing covers opening, writing
    // and flushing.
    if (!out.flush()) {
      throw std::runtime_error(std::string("cannot write '") + argv[3] + "'");
    }
  } else {
    // The font has already been loaded at this point, so an unreadable file is reported ahead of a
    // wrong command.
    std::cerr << kUsage << "\n";
    return 2;
  }
  return 0;
}

}  // namespace

// Exit codes are 0 for success, 1 for an exception, whose message goes to stderr, and 2 for wrong
// usage.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
