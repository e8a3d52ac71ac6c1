// Shared pieces of the layout tests: a fake text backend, node builders and a run helper.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "math/layout/math_typesetter.h"
#include "math/layout/text_measurer.h"
#include "math/parser/math_parser.h"
#include "math/render/font/embedded_math_fonts.h"

namespace karvex::testing {

// Every UTF-16 unit 0.5 em wide, ascent 0.7, descent 0.2; counts the measurements.
class FakeTextBackend : public TextMeasureBackend {
 public:
  int calls = 0;
  bool fail = false;
  TextMetrics measureText(const std::u16string& text, const TextFontSpec&,
                          const MathTextFontFamilies&) override {
    ++calls;
    if (fail)
      throw std::runtime_error("measure failed");
    return TextMetrics{0.5 * static_cast<double>(text.size()), 0.7, 0.2};
  }
};

inline MathParserOptions viewParserOptions() {
  MathParserOptions options;
  options.strict = Strict::ignore;
  return options;
}

template <typename T>
std::shared_ptr<T> node(SourceSpan span = {}) {
  auto n = std::make_shared<T>();
  n->span = span;
  return n;
}

inline std::shared_ptr<SymbolNode> sym(const std::u16string& text, AtomType atom = AtomType::ord,
                                       int start = 0) {
  auto n = node<SymbolNode>({start, start + static_cast<int>(text.size())});
  n->text = text;
  n->atom = atom;
  return n;
}

inline std::shared_ptr<RowNode> row(std::vector<NodePtr> items, bool braced = false) {
  auto n = node<RowNode>();
  n->items = std::move(items);
  n->braced = braced;
  return n;
}

// The items of one kind; shared, so they outlive the run that made them.
template <typename T>
std::vector<std::shared_ptr<const T>> itemsOf(const MathBox& box, ItemKind kind) {
  std::vector<std::shared_ptr<const T>> out;
  for (const ItemPtr& item : box.itemList()) {
    if (item->kind() == kind)
      out.push_back(std::static_pointer_cast<const T>(item));
  }
  return out;
}

// The horizontal extent of an item: text runs by their advance, glyphs by theirs.
inline std::pair<double, double> itemAcross(const DisplayItem& item) {
  switch (item.kind()) {
    case ItemKind::textRun: {
      const auto& t = static_cast<const TextRunItem&>(item);
      return {t.x, t.x + t.width};
    }
    case ItemKind::glyph: {
      const auto& g = static_cast<const GlyphItem&>(item);
      return {g.x, g.x + glyphItemAdvance(g)};
    }
    case ItemKind::rect: {
      const auto& r = static_cast<const RectItem&>(item);
      return {r.x, r.x + r.width};
    }
    case ItemKind::line: {
      const auto& l = static_cast<const LineItem&>(item);
      return {std::min(l.x1, l.x2), std::max(l.x1, l.x2)};
    }
    default:
      return {0, 0};
  }
}

// A typesetter over a parse result with the default face and the fake text backend.
struct LayoutRun {
  std::shared_ptr<FakeTextBackend> backend = std::make_shared<FakeTextBackend>();
  TextMeasurer measurer{MathTextFontFamilies{}, backend};
  std::shared_ptr<const MathParseResult> result;
  std::unique_ptr<MathTypesetter> typesetter;

  explicit LayoutRun(MathParseResult parsed, bool display = true) {
    result = std::make_shared<const MathParseResult>(std::move(parsed));
    MathLayoutOptions options;
    options.displayMode = display;
    typesetter = std::make_unique<MathTypesetter>(result, options, defaultMathFontFace(), measurer);
  }
  explicit LayoutRun(const std::u16string& source, bool display = true)
      : LayoutRun(parseMath(source, viewParserOptions()), display) {}
  // A parse result whose root holds the nodes.
  static MathParseResult tree(std::vector<NodePtr> items) {
    MathParseResult parsed;
    parsed.root = row(std::move(items));
    return parsed;
  }

  MathTypesetter& ts() { return *typesetter; }
  const TypesetResult& layout() { return layoutFormula(*typesetter); }
  const MathBox& box() { return layout().box; }
};

// Latin Modern Math, its constants and glyph ids.
inline MathFontFace& lm() {
  return defaultMathFontFace();
}
inline double constant(const char* name) {
  return lm().rawMathConstant(name);
}
inline std::uint32_t gid(char32_t c) {
  return lm().font().fontGlyphId(c);
}

}  // namespace karvex::testing
