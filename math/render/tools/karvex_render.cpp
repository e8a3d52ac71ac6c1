// karvex-render: lays a formula out as the math view does and paints its render box into a
// PNG or SVG file, printing the box's width, height and baseline; or lists the selectable
// atoms, or prints what a selection between two edges copies. A theme paints the formula in
// its text colour on its window colour (else black on a transparent picture).
//
//   karvex-render [--face default|fallback] [--size PX] [--dpr R] [--bold] [--outlines]
//                 [--theme light|dark] FORMULA OUT
//   karvex-render --atoms FORMULA
//   karvex-render --copy LO HI FORMULA
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "math/front/plain_numbers.h"
#include "math/layout/typeset_cache.h"
#include "math/render/font/embedded_math_fonts.h"
#include "math/render/math_font_registration.h"
#include "math/render/math_render_box.h"
#include "math/render/math_selection.h"
#include "math/render/math_view.h"

namespace {

using namespace karvex;

// Appended to the message when the argument count, an index or an option name is wrong; a bad
// option value gets its own short message without it.
constexpr const char* kUsage =
    "usage: karvex-render [--face default|fallback] [--size PX] [--dpr R] [--bold] [--outlines] "
    "[--theme light|dark] FORMULA OUT\n"
    "       karvex-render --atoms FORMULA\n"
    "       karvex-render --copy LO HI FORMULA\n";

// Returns 1 so that a caller can write "return fail(...)" and have the message's failure become
// the exit status.
int fail(const std::string& message) {
  std::cerr << "karvex-render: " << message << "\n";
  return 1;
}

// Writes value only on success, so a failed read leaves the caller's default in place.
bool parseNumber(const char* text, double& value) {
  const std::optional<double> read = readPlainDecimal(std::string_view(text));
  if (read)
    value = *read;
  return read.has_value();
}

// Accepts a whole decimal integer from -1000000 to 1000000. An empty string stops at end == text,
// "12x" at the leftover 'x'. The range is tested on the long, before the cast, so a number that
// strtol clamps to the end of its range is refused rather than narrowed.
bool parseIndex(const char* text, int& value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (!end || *end != '\0' || end == text || parsed < -1000000 || parsed > 1000000)
    return false;
  value = static_cast<int>(parsed);
  return true;
}

// A tiny negative such as -0.0004 would round to "-0.000"; the sign is dropped so that zero has
// one spelling in the output.
std::string fixed3(double v) {
  const std::string text = fixedDecimals(v, 3);
  return text == "-0.000" ? "0.000" : text;
}

// The parse travels with its layout because makeBox and listAtoms need both, and they must come
// from the same formula.
struct Laid {
  std::shared_ptr<const MathParseResult> parse;
  TypesetResult result;
};

// Parses and lays out as the view does; the fallback face can stand in as the default one.
Laid layOut(const std::string& formula, bool fallbackFace) {
  Laid laid;
  laid.parse =
      parseMathCached(QString::fromStdString(formula).toStdU16String(), mathViewParserOptions());
  // Throws for the first diagnostic of error severity, skipping milder ones before it; main
  // catches the exception and turns it into a message and status 1.
  if (parseHasErrors(*laid.parse)) {
    for (const MathDiagnostic& d : laid.parse->diagnostics) {
      if (d.severity == Severity::error)
        throw std::runtime_error(
            "the formula has an error: " + QString::fromStdU16String(d.code).toStdString() + ": " +
            QString::fromStdU16String(d.message).toStdString());
    }
  }
  const MathTextFontFamilies families;
  textFontSetFor(families);
  MathViewState state;
  MathBuildContext context;
  state.dependenciesChanged(context);
  const MathLayoutOptions options = optionsFromView(state);
  if (!fallbackFace) {
    const TypesetKey key{laid.parse, options, families, 0};
    TypesetCacheEntry& entry =
        typesetCacheLookup(key, [&] { return createTypesetCacheEntry(key); });
    // The entry's result is copied into laid, so the caller doesn't depend on the cache entry
    // afterwards.
    laid.result = typesetEntryResult(entry);
  } else {
    // The fallback face is handed straight to a typesetter, and this branch neither reads nor
    // fills the cache.
    MathTypesetter typesetter(laid.parse, options, fallbackMathFontFace(),
                              textMeasurerFor(families));
    laid.result = layoutFormula(typesetter);
  }
  return laid;
}

// The defaults are what render uses without --theme. The window's alpha of 0 also tells the SVG
// branch to draw no background.
struct Theme {
  QColor window = Qt::transparent;
  QColor text = Qt::black;
};

// The box constructor takes ratio before size, the reverse of the order here. Both are doubles, so
// a swap would compile without complaint.
MathRenderBox makeBox(const Laid& laid, double size, double ratio, bool bold,
                      const QColor& color = Qt::black) {
  return MathRenderBox({}, bold, color, laid.result, textFontSetFor({}), ratio, size, nullptr,
                       laid.parse, QColor::fromRgba(kDefaultMathSelectionColor));
}

// Adds to the given set, so repeated calls gather the faces of several boxes without duplicates.
// Pointers go in unchecked; waitForFaces drops the null ones.
void collectFaces(const MathBox& box, std::set<MathFontFace*>& faces) {
  for (const ItemPtr& item : box.itemList()) {
    if (item->kind() == ItemKind::glyph) {
      faces.insert(static_cast<const GlyphItem&>(*item).face);
    } else if (item->kind() == ItemKind::path) {
      const auto& path = static_cast<const PathItem&>(*item);
      if (path.outline)
        faces.insert(path.outline->face);
    }
  }
}

// Runs the event loop until every face the formula draws from has ended its load.
void waitForFaces(const TypesetResult& result, MathFontFace& runFace) {
  // Seeding the set with runFace means it is waited for even when no glyph in the formula uses it.
  std::set<MathFontFace*> faces{&runFace};
  collectFaces(result.box, faces);
  // Tags carry boxes of their own, outside result.box, so their faces have to be gathered
  // separately.
  if (result.tags)
    for (const PlacedTag& tag : *result.tags)
      collectFaces(tag.box, faces);
  std::vector<std::shared_ptr<MathFontRegistration>> registrations;
  for (MathFontFace* face : faces)
    if (face)
      registrations.push_back(mathFontRegistrationOf(*face));
  // One timer covers all the faces: if the first takes 50 s, the rest share the remaining 10 s.
  // When the time is up the function returns without an error and the caller paints anyway.
  QElapsedTimer timer;
  timer.start();
  for (const auto& registration : registrations) {
    while (!registration->loadDone.isFinished() && timer.elapsed() < 60000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

int render(const std::string& formula, const std::string& out, bool fallback, double size,
           double ratio, bool bold, bool outlines, const Theme& theme) {
  // The length test demands a name before the extension: "a.png" passes, ".png" alone doesn't. The
  // comparison is case-sensitive, so "a.PNG" is refused, and this happens before any layout work.
  const bool png = out.size() > 4 && out.compare(out.size() - 4, 4, ".png") == 0;
  const bool svg = out.size() > 4 && out.compare(out.size() - 4, 4, ".svg") == 0;
  if (!png && !svg)
    return fail("OUT must end in .png or .svg: " + out);
  const Laid laid = layOut(formula, fallback);
  if (!outlines)
    waitForFaces(laid.result, fallback ? fallbackMathFontFace() : defaultMathFontFace());
  MathRenderBox box = makeBox(laid, size, ratio, bold, theme.text);
  // The size and baseline read below are results of this layout, so it has to come first.
  box.layout(MathConstraints{});
  const QSizeF logical = box.size();
  if (png) {
    // Rounding up keeps a partly covered last pixel: 30.2 logical pixels at ratio 2 give 60.4, so
    // 61. The minimum of 1 matters for a box of zero width or height, because a QImage without
    // pixels is null and can't be saved.
    const int w = std::max(1, static_cast<int>(std::ceil(logical.width() * ratio)));
    const int h = std::max(1, static_cast<int>(std::ceil(logical.height() * ratio)));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // Lets the painter work in logical coordinates while the image holds ratio times as many
    // pixels each way.
    image.setDevicePixelRatio(ratio);
    image.fill(theme.window);
    {
      // The inner block destroys the painter, which ends painting on the image before it is saved.
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      box.paint(painter, QPointF(0, 0));
    }
    if (!image.save(QString::fromStdString(out), "PNG"))
      return fail("cannot write " + out);
  } else {
    QSvgGenerator generator;
    generator.setFileName(QString::fromStdString(out));
    // The document size must be whole pixels, while the view box keeps the exact size: a width of
    // 30.2 gives a size of 31 and a view box of 30.2.
    generator.setSize(QSize(static_cast<int>(std::ceil(logical.width())),
                            static_cast<int>(std::ceil(logical.height()))));
    generator.setViewBox(QRectF(QPointF(0, 0), logical));
    QPainter painter;
    if (!painter.begin(&generator))
      return fail("cannot write " + out);
    painter.setRenderHint(QPainter::Antialiasing);
    if (theme.window.alpha() > 0)
      painter.fillRect(QRectF(QPointF(0, 0), logical), theme.window);
    box.paint(painter, QPointF(0, 0));
    painter.end();
  }
  // These are logical units; the values aren't multiplied by the --dpr ratio, unlike the PNG's
  // pixel size.
  std::cout << fixed3(logical.width()) << " " << fixed3(logical.height()) << " "
            << fixed3(box.baseline()) << "\n";
  return 0;
}

int listAtoms(const std::string& formula) {
  const Laid laid = layOut(formula, false);
  const std::vector<MathNodeBox> atoms = collectSelectableAtoms(*laid.parse, laid.result);
  // Runs parallel to atoms: lines[i] is the line of atoms[i].
  const std::vector<int> lines = atomLineNumbers(atoms, laid.result.rightToLeft);
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const MathNode& node = *atoms[i].node;
    std::cout << i << " "
              << QString::fromStdU16String(std::u16string(node.kindName())).toStdString() << " "
              << node.span.start << " " << node.span.end << " " << lines[i] << "\n";
  }
  return 0;
}

// Uses the same size 40 and ratio 1 that run has as defaults. The edges are passed on as given,
// without sorting, and when the box has no selected content nothing is printed and the status is
// still 0.
int copy(int lo, int hi, const std::string& formula) {
  const Laid laid = layOut(formula, false);
  MathRenderBox box = makeBox(laid, 40, 1, false);
  box.layout(MathConstraints{});
  box.setSelectionIndexes(lo, hi);
  if (const auto text = box.selectedContent())
    std::cout << QString::fromStdU16String(*text).toStdString() << "\n";
  return 0;
}

// --atoms and --copy count as modes only in first place; anywhere else they go through the option
// loop like other words.
int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--atoms") {
    if (args.size() != 2)
      return fail(std::string("expected one formula\n") + kUsage);
    return listAtoms(args[1]);
  }
  if (!args.empty() && args[0] == "--copy") {
    int lo = 0, hi = 0;
    if (args.size() != 4 || !parseIndex(args[1].c_str(), lo) || !parseIndex(args[2].c_str(), hi))
      return fail(std::string("expected LO HI FORMULA\n") + kUsage);
    return copy(lo, hi, args[3]);
  }
  bool fallback = false, bold = false, outlines = false;
  double size = 40, ratio = 1;
  Theme theme;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that needs a value but comes last matches none of the value branches, so "--size"
    // on its own ends as an unknown option.
    const bool hasValue = i + 1 < args.size();
    if (a == "--face" && hasValue) {
      const std::string& face = args[++i];
      if (face != "default" && face != "fallback")
        return fail("unknown face " + face + " (default or fallback)");
      fallback = face == "fallback";
    } else if (a == "--size" && hasValue) {
      if (!parseNumber(args[++i].c_str(), size) || size <= 0 || size > 2000)
        return fail("--size takes pixels per em in (0, 2000]");
    } else if (a == "--dpr" && hasValue) {
      if (!parseNumber(args[++i].c_str(), ratio) || ratio <= 0 || ratio > 16)
        return fail("--dpr takes a ratio in (0, 16]");
    } else if (a == "--theme" && hasValue) {
      const std::string& name = args[++i];
      if (name == "light")
        theme = {QColor(0xFAFAFA), QColor(0x1C1B1F)};
      else if (name == "dark")
        theme = {QColor(0x121212), QColor(0xE6E1E5)};
      else
        return fail("unknown theme " + name + " (light or dark)");
    } else if (a == "--bold") {
      bold = true;
    } else if (a == "--outlines") {
      outlines = true;
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0 && positional.empty()) {
      // Unknown "--" words are refused only before the first positional argument. After FORMULA,
      // such a word is taken as a positional, and a bare "--" is one in any place.
      return fail("unknown option " + a + "\n" + kUsage);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2)
    return fail(std::string("expected FORMULA OUT\n") + kUsage);
  return render(positional[0], positional[1], fallback, size, ratio, bold, outlines, theme);
}

}  // namespace

int main(int argc, char** argv) {
  // Must be set before the application object is built, since Qt picks its platform plugin then;
  // offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt sees just the program name, so it can't consume any of the tool's arguments. It keeps
  // references to both variables, so they are declared before app and outlive it.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QGuiApplication app(qtArgc, qtArgv);
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
