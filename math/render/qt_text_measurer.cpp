/*
 * Measures runs of text with Qt's layout engine and reports width, ascent and descent as fractions
 * of the font size, for use by math layout. A font family name is first mapped to the name Qt
 * registered for the bundled face; the first such lookup loads the fonts, and later ones share the
 * same map. The run is then laid out on one line, its advance giving the width and its glyph
 * outlines the height and depth. Qt needs a QGuiApplication before fonts are used, so one must
 * exist before the first measurement.
 */
#include "math/render/qt_text_measurer.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <map>
#include <memory>

// Q_INIT_RESOURCE declares an outside function, so it has to be used outside any namespace; within
// karvex the name would not resolve when linking.
static void initTextFontResources() {
  Q_INIT_RESOURCE(text_fonts);
}

namespace karvex {

namespace {

struct TextFontAsset {
  const char16_t* assetFamily;
  const char* resource;
};

// Every face of a family is registered under its family, the regular face first: a run's
// weight and style then choose the real bold and italic faces, never synthesised ones.
constexpr TextFontAsset kTextFonts[] = {
    {u"packages/karvex_view/LatinModernRoman", ":/karvex/fonts/lmroman10-regular.otf"},
    {u"packages/karvex_view/LatinModernRoman", ":/karvex/fonts/lmroman10-bold.otf"},
    {u"packages/karvex_view/LatinModernRoman", ":/karvex/fonts/lmroman10-italic.otf"},
    {u"packages/karvex_view/LatinModernRoman", ":/karvex/fonts/lmroman10-bolditalic.otf"},
    {u"packages/karvex_view/LatinModernSans", ":/karvex/fonts/lmsans10-regular.otf"},
    {u"packages/karvex_view/LatinModernSans", ":/karvex/fonts/lmsans10-bold.otf"},
    {u"packages/karvex_view/LatinModernSans", ":/karvex/fonts/lmsans10-oblique.otf"},
    {u"packages/karvex_view/LatinModernMono", ":/karvex/fonts/lmmono10-regular.otf"},
    {u"packages/karvex_view/LatinModernMono", ":/karvex/fonts/lmmono10-italic.otf"},
    {u"packages/karvex_view/LatinModernRomanCaps", ":/karvex/fonts/lmromancaps10-regular.otf"},
};

// Asset family name to the family the platform registered.
const std::map<std::u16string, QString>& registeredFamilies() {
  // A function-local static is built once, even with several threads calling, so the fonts are
  // registered a single time and the returned reference stays valid.
  static const std::map<std::u16string, QString> families = [] {
    initTextFontResources();
    std::map<std::u16string, QString> out;
    for (const TextFontAsset& asset : kTextFonts) {
      QFile file(QString::fromLatin1(asset.resource));
      if (!file.open(QIODevice::ReadOnly))
        continue;
      // On failure the id is -1 and its family list is empty, so the face is skipped just like a
      // file that does not open.
      const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
      const QStringList names = QFontDatabase::applicationFontFamilies(id);
      // emplace keeps an existing entry, so the first face that loads names the family and later
      // faces only register themselves with Qt.
      if (!names.isEmpty())
        out.emplace(asset.assetFamily, names.front());
    }
    return out;
  }();
  return families;
}

}  // namespace

// A family that was not registered passes through unchanged, leaving Qt to match the name against
// the fonts it knows.
QString platformTextFamily(const std::u16string& assetFamily) {
  const auto& families = registeredFamilies();
  const auto it = families.find(assetFamily);
  if (it != families.end())
    return it->second;
  return QString::fromStdU16String(assetFamily);
}

// True means right to left. The first character in one of the listed ranges decides; digits,
// spaces and punctuation such as "+" are passed over, and text with none of those characters runs
// left to right.
bool detectRunDirection(const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Joins a surrogate pair: D83A DD00 gives 0x10000 + (0x3A << 10) + 0x100 = 0x1E900, which is
    // right to left. A lone surrogate fits no range and is skipped.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
        (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
        (c >= 0x1E800 && c <= 0x1EFFF)) {
      return true;
    }
    if ((c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) || (c >= 0xC0 && c <= 0x24F) ||
        (c >= 0x370 && c <= 0x58F) || (c >= 0x900 && c <= 0x1FFF) || (c >= 0x3040 && c <= 0x9FFF) ||
        (c >= 0xAC00 && c <= 0xD7AF)) {
      return false;
    }
  }
  return false;
}

TextMetrics QtTextMeasureBackend::measureText(const std::u16string& text, const TextFontSpec& spec,
                                              const MathTextFontFamilies& families) {
  constexpr double kSize = 100;
  constexpr double kInkScale = 10;
  QFont font(platformTextFamily(families.familyFor(spec)));
  font.setPixelSize(static_cast<int>(kSize));
  // Hinting would snap the glyphs to the pixel grid at this size, and the results must scale to
  // any size.
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setWeight(spec.bold ? QFont::Bold : QFont::Normal);
  font.setItalic(spec.italic);

  QTextLayout layout(QString::fromStdU16String(text), font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  // Without this flag the natural width would leave out spaces at the end of the run.
  option.setFlags(QTextOption::IncludeTrailingSpaces);
  option.setTextDirection(detectRunDirection(text) ? Qt::RightToLeft : Qt::LeftToRight);
  layout.setTextOption(option);
  layout.setCacheEnabled(false);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  TextMetrics metrics;
  if (line.isValid()) {
    // One column more than the text has UTF-16 units, so the whole run fits on this line.
    line.setNumColumns(static_cast<int>(text.size()) + 1);
    metrics.width = line.naturalTextWidth() / kSize;
    // Height and depth are the glyphs' ink, as a box of text has in math: the line's ascent
    // and descent hold the font's tallest accents and deepest tails, and would lift a
    // superscript on "m/s" a full em.
    double top = 0;
    // Both extremes start on the baseline, so ascent and descent cannot go negative: a mark wholly
    // above the baseline has depth 0.
    double bottom = 0;
    for (const QGlyphRun& run : line.glyphRuns()) {
      // Glyph boxes come whole pixels wide: read them ten times larger.
      QRawFont raw = run.rawFont();
      raw.setPixelSize(raw.pixelSize() * kInkScale);
      const QList<quint32> glyphs = run.glyphIndexes();
      const QList<QPointF> positions = run.positions();
      for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
        const QRectF box = raw.boundingRect(glyphs[i]);
        // Scales the box back down and moves it from the glyph's origin to its place in the line.
        const QRectF ink(box.topLeft() / kInkScale + positions[i], box.size() / kInkScale);
        if (ink.isEmpty()) {
          continue;
        }
        // Positions count downwards from the top of the line, so taking off its ascent makes them
        // relative to the baseline. With an ascent of 80, ink starting at 12 gives -68, reported
        // as 0.68.
        top = std::min(top, ink.top() - line.ascent());
        bottom = std::max(bottom, ink.bottom() - line.ascent());
      }
    }
    metrics.ascent = -top / kSize;
    metrics.descent = bottom / kSize;
  }
  layout.endLayout();
  // With no line there are no glyphs to measure, so the font's general ascent and descent stand
  // in.
  if (!line.isValid()) {
    const QFontMetricsF fm(font);
    metrics.ascent = fm.ascent() / kSize;
    metrics.descent = fm.descent() / kSize;
  }
  return metrics;
}

// Repeated calls do nothing, so a backend installed after the first call is not replaced by a
// later one.
void installQtTextMeasurer() {
  static const bool installed = [] {
    installTextMeasureBackend(std::make_shared<QtTextMeasureBackend>());
    return true;
  }();
  (void)installed;
}

}  // namespace karvex
