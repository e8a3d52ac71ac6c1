// The math view: the unit a content view makes for every formula. MathView holds the
// source and the presentation settings; MathViewState parses through the process-wide parse
// cache, resolves the surroundings it depends on and keeps the laid-out formula; building
// gives a MathRenderLeaf (or the error builder's result), from which the render box is made
// and kept current.
//
// Everything here runs on the UI thread; the caches are plain maps without locks.
#pragma once

#include <QColor>
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "math/layout/layout_types.h"
#include "math/layout/text_measurer.h"
#include "math/layout/typeset_cache.h"
#include "math/parser/math_parser.h"
#include "math/render/math_text_font_set.h"
#include "math/render/output/speech_vocabulary.h"

namespace karvex {

class MathRenderBox;
class MathSelectionRegistrar;

enum class MathOverflow { visible };

// What a selection copies: the encoder turns the selected TeX (and whether it is the whole
// source) into the clipboard text.
struct MathCopyFormat {
  std::u16string name;
  std::function<std::u16string(const std::u16string& tex, bool wholeSource)> encode;

  // "MathCopyFormat.latex"
  std::u16string text() const { return u"MathCopyFormat." + name; }
  friend bool operator==(const MathCopyFormat& a, const MathCopyFormat& b) {
    return a.name == b.name;
  }
};
// The only format: the TeX unchanged.
const MathCopyFormat& latexCopyFormat();

// What an enclosing scope may give every view below it. No scope is ever installed, so every
// view sees the default value.
struct MathScopeSettings {
  std::map<std::u16string, MathColor> classColors;
  std::map<std::u16string, std::optional<MathColor>> classStyles;  // the style's colour
  std::vector<MathFontFace*> fallbackFaces;
  std::optional<double> fontScale;
  std::optional<MathColor> errorColor;
  std::optional<TextRunDirection> textRunDirection;
  std::optional<MathParserOptions> parserOptions;
  bool scaleClasses = false;

  friend bool operator==(const MathScopeSettings&, const MathScopeSettings&) = default;
};
std::size_t hashValue(const MathScopeSettings& settings);

// The part of a text style a formula takes: its font size and colour.
struct MathTextStyle {
  std::optional<double> fontSize;
  std::optional<QColor> color;

  // This style over a default one: set fields win.
  MathTextStyle mergedOver(const MathTextStyle& base) const;
};

// Platform accessibility settings the building step reads.
class MathPlatformSettings {
 public:
  virtual ~MathPlatformSettings() = default;
  // Windows asks for high contrast; false where the platform has no such setting.
  virtual bool highContrast() const = 0;
  // A bold-text accessibility setting; false where the platform reports none.
  virtual bool boldText() const = 0;
};
// The settings of the running platform.
const MathPlatformSettings& systemMathPlatformSettings();

// The surroundings a view is built in.
struct MathBuildContext {
  MathTextStyle defaultTextStyle;
  double textScale = 1;
  // Unset: no ambient writing direction.
  std::optional<Qt::LayoutDirection> direction;
  double devicePixelRatio = 0;  // 0: none (no pixel snapping)
  std::optional<QColor> selectionColor;
  MathSelectionRegistrar* registrar = nullptr;
  const MathPlatformSettings* platform = nullptr;  // null: the running platform's

  const MathPlatformSettings& platformSettings() const {
    return platform ? *platform : systemMathPlatformSettings();
  }
};

using MathErrorBuilder =
    std::function<std::any(const MathBuildContext& context, const MathParseResult& result)>;

// The parser options every view of this program uses: strict mode ignore, the rest default.
const MathParserOptions& mathViewParserOptions();

struct MathView {
  std::u16string source;
  bool displayMode = true;
  MathOverflow overflow = MathOverflow::visible;
  MathTextStyle textStyle;
  MathParserOptions parserOptions = mathViewParserOptions();
  MathTextFontFamilies families;
  MathErrorBuilder errorBuilder;
  SpeechLanguage speechLanguage = SpeechLanguage::english;
  SpeechVerbosity speechVerbosity = SpeechVerbosity::normal;
  MathCopyFormat copyFormat = latexCopyFormat();
};

// ---- The parse cache ----

struct MathParseKey {
  std::u16string source;
  MathParserOptions options;
  friend bool operator==(const MathParseKey&, const MathParseKey&) = default;
};
struct MathParseKeyHash {
  std::size_t operator()(const MathParseKey& key) const;
};
using MathParseCache =
    InsertionOrderedMap<MathParseKey, std::shared_ptr<const MathParseResult>, MathParseKeyHash>;

// The process-wide parse cache (256 sources, least recently used first out).
MathParseCache& mathParseCache();
std::shared_ptr<const MathParseResult> parseMathCached(const std::u16string& source,
                                                       const MathParserOptions& options);

// ---- The leaf ----

struct MathRenderLeaf {
  TypesetResult typesetResult;
  double fontSize = 14;
  QColor color = Qt::black;
  std::shared_ptr<TextFontSet> textFontSet;
  std::shared_ptr<const MathParseResult> parseResult;
  std::optional<SourceSpan> focusedSpan;
  SpeechLanguage speechLanguage = SpeechLanguage::english;
  SpeechVerbosity speechVerbosity = SpeechVerbosity::normal;
  MathCopyFormat copyFormat = latexCopyFormat();
  std::map<std::u16string, MathColor> classColors;
  bool boldText = false;

  // A new render box for these values in the surroundings.
  std::unique_ptr<MathRenderBox> createRenderBox(const MathBuildContext& context) const;
  // Sets every property of the box from the leaf (each setter compares first).
  void updateRenderBox(MathRenderBox& box, const MathBuildContext& context) const;
};

// What a view shows: the formula, or what its error builder gave.
using MathViewBuild = std::variant<MathRenderLeaf, std::any>;

// ---- The state ----

class MathViewState {
 public:
  MathViewState() = default;

  // The state joins the tree: parse, then the dependency step.
  void insert(const MathView& view, const MathBuildContext& context);
  // An ambient dependency changed (scope or writing direction).
  void dependenciesChanged(const MathBuildContext& context);
  // The view was rebuilt with a new configuration.
  void update(const MathView& oldView, const MathView& newView);
  // The formula or the error view.
  MathViewBuild build(const MathView& view, const MathBuildContext& context);

  const std::shared_ptr<const MathParseResult>& parseResult() const { return parseResult_; }
  const std::optional<TypesetResult>& cachedTypesetResult() const { return typesetResult_; }
  // The view's formula within a width in ems: a one-line formula wider than that broken
  // into lines (see typesetEntryResultWithin).
  TypesetResult typesetResultWithin(const MathView& view, double width);
  TextRunDirection textRunDirection() const { return direction_; }
  const MathScopeSettings& scopeSettings() const { return scope_; }
  bool resolved() const { return resolved_; }
  const std::vector<int>& focusPath() const { return focusPath_; }

 private:
  void reparse(const MathView& view);
  void forgetTypesetResult();
  const TypesetResult& typesetResultOfView(const MathView& view);
  TypesetCacheEntry& typesetEntryOfView(const MathView& view);

  std::vector<int> focusPath_;
  std::shared_ptr<const MathParseResult> parseResult_;
  std::optional<TypesetResult> typesetResult_;
  std::shared_ptr<const void> companion_;  // the layout core's derived value, kept alongside
  MathScopeSettings scope_;
  TextRunDirection direction_ = TextRunDirection::auto_;
  bool resolved_ = false;
};

// ---- The typesetting step ----

// Display mode on, the state's text run direction in place of auto.
MathLayoutOptions optionsFromView(const MathViewState& state);
// The render leaf of a laid-out formula: size, colour and surroundings from the step.
MathRenderLeaf buildMathRenderLeaf(const TypesetResult& result, const MathViewState& state,
                                   const MathView& view, double fontSize, const QColor& color,
                                   const MathBuildContext& context);

// The colour of a selection when the surroundings give none.
inline constexpr QRgb kDefaultMathSelectionColor = 0x6633B5E5;

}  // namespace karvex
