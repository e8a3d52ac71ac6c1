/*
 * Lays out text runs and keeps the results for painting. textFontSetFor finds or makes the set for
 * a group of families; the set then answers each run from its map or lays it out through Qt and
 * stores it. Runs are laid out at one fixed size and carry a scale to the drawn size. Glyphs of
 * math fonts go through a separate cache, which evicts the least recently used.
 */
#include "math/render/math_text_font_set.h"

#include <QFont>
#include <QTextLayout>
#include <QTextOption>
#include <functional>
#include <map>

#include "math/render/math_notices.h"
#include "math/render/qt_text_measurer.h"

namespace karvex {

namespace {

// The size text is laid out at, as the measurer does, so a drawn run keeps its measured
// width at any pixel size (QFont pixel sizes are integers).
constexpr double kLayoutSize = 100;

std::size_t hashDouble(double value) {
  return std::hash<double>()(value);
}

}  // namespace

std::size_t GlyphParagraphCache::KeyHash::operator()(const Key& key) const {
  std::size_t h = std::hash<const void*>()(key.face);
  h = hashCombine(h, key.codePoint);
  h = hashCombine(h, hashDouble(key.pixelSize));
  return hashCombine(h, key.argb);
}

std::shared_ptr<const GlyphParagraph> GlyphParagraphCache::find(const Key& key) {
  auto* found = map_.find(key);
  if (!found)
    return nullptr;
  map_.touch(key);
  return *found;
}

void GlyphParagraphCache::insert(const Key& key, std::shared_ptr<const GlyphParagraph> paragraph) {
  // Room is made before inserting, so the map does not grow past kCapacity.
  while (map_.size() >= kCapacity)
    map_.removeOldest();
  map_.insert(key, std::move(paragraph));
}

QRawFont GlyphParagraphCache::fontAt(const void* face, const QRawFont& font, double pixelSize) {
  const auto key = std::pair(face, pixelSize);
  if (const auto found = sizedFonts_.find(key); found != sizedFonts_.end())
    return found->second;
  // All sizes are dropped at once when 64 are held. Fonts already handed out stay usable, because
  // QRawFont shares its data by reference count.
  if (sizedFonts_.size() >= 64)
    sizedFonts_.clear();
  QRawFont sized = font;
  sized.setPixelSize(pixelSize);
  sizedFonts_.emplace(key, sized);
  return sized;
}

TextFontSet::TextFontSet(TextMeasurer& measurer) : measurer_(&measurer) {
  registerMathNotices();
}

std::size_t TextFontSet::RunKeyHash::operator()(const RunKey& key) const {
  std::size_t h = std::hash<std::u16string>()(key.text);
  h = hashCombine(h, std::hash<std::string>()(key.spec.text()));
  h = hashCombine(h, hashDouble(key.pixelSize));
  h = hashCombine(h, key.argb);
  // Unset, left to right and right to left hash as 0, 1 and 2, since an unset direction is a
  // different key from false.
  return hashCombine(h, key.direction ? (*key.direction ? 2 : 1) : 0);
}

const TextRunParagraph& TextFontSet::textRunParagraph(const std::u16string& text,
                                                      const TextFontSpec& spec, double pixelSize,
                                                      const QColor& color,
                                                      std::optional<bool> direction) {
  RunKey key{text, spec, pixelSize, color.rgba(), direction};
  const auto found = textRuns_.find(key);
  if (found != textRuns_.end())
    return found->second;
  TextRunParagraph paragraph =
      layoutTextRunParagraph(text, spec, measurer_->families(), pixelSize, direction);
  // The returned reference stays valid while other runs are added: an unordered_map does not move
  // its elements when it rehashes.
  return textRuns_.emplace(std::move(key), std::move(paragraph)).first->second;
}

TextRunParagraph layoutTextRunParagraph(const std::u16string& text, const TextFontSpec& spec,
                                        const MathTextFontFamilies& families, double pixelSize,
                                        std::optional<bool> direction) {
  const bool rightToLeft = direction ? *direction : detectRunDirection(text);
  QFont font(platformTextFamily(families.familyFor(spec)));
  font.setPixelSize(static_cast<int>(kLayoutSize));
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setWeight(spec.bold ? QFont::Bold : QFont::Normal);
  font.setItalic(spec.italic);
  font.setFamilies({font.family()});

  QTextLayout layout(QString::fromStdU16String(text), font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setFlags(QTextOption::IncludeTrailingSpaces);
  option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  TextRunParagraph paragraph;
  paragraph.scale = pixelSize / kLayoutSize;
  if (line.isValid()) {
    // One column more than the text has code units, so the whole run fits on the line and an empty
    // text still asks for one column.
    line.setNumColumns(static_cast<int>(text.size()) + 1);
    line.setPosition(QPointF(0, 0));
  }
  layout.endLayout();
  if (!line.isValid())
    return paragraph;
  paragraph.width = line.naturalTextWidth() * paragraph.scale;
  paragraph.baseline = line.ascent() * paragraph.scale;
  const double ascent = line.ascent();
  for (QGlyphRun run : line.glyphRuns()) {
    QList<QPointF> positions = run.positions();
    // Qt measures positions from the top of the line. Subtracting the ascent puts the baseline at
    // y = 0; it is the unscaled ascent, as the positions are still in layout units.
    for (QPointF& p : positions)
      p.ry() -= ascent;
    run.setPositions(positions);
    paragraph.glyphRuns.push_back(run);
  }
  return paragraph;
}

std::shared_ptr<TextFontSet> textFontSetFor(const MathTextFontFamilies& families) {
  struct Entry {
    MathTextFontFamilies families;
    std::shared_ptr<TextFontSet> set;
  };
  // Kept to the end of the process with the measurers they use.
  static auto* sets = new std::vector<Entry>;
  for (const Entry& entry : *sets) {
    if (entry.families == families)
      return entry.set;
  }
  // Must come before textMeasurerFor, whose measurer the new set keeps by pointer.
  installQtTextMeasurer();
  auto set = std::make_shared<TextFontSet>(textMeasurerFor(families));
  sets->push_back({families, set});
  return set;
}

}  // namespace karvex
