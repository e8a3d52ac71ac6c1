/*
 * Turns a view's source into the leaf that a render box is made or updated from. The state parses
 * through a shared cache, typesets through a second one, and holds on to both results until the
 * source, parser options, scope or direction change. build then resolves size and color and fills
 * the leaf, or hands a parse with errors to the error builder. Size and color are applied after
 * typesetting, so changing them needs no new layout.
 */
#include "math/render/math_view.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "math/render/font/embedded_math_fonts.h"
#include "math/render/math_font_registration.h"
#include "math/render/math_render_box.h"

namespace karvex {

namespace {

class SystemPlatformSettings final : public MathPlatformSettings {
 public:
  // Asks the system on each call, so a switched setting shows at the next build. Elsewhere than
  // Windows, or when the query fails, the answer is false.
  bool highContrast() const override {
#ifdef Q_OS_WIN
    HIGHCONTRASTW info{};
    // Windows requires the structure's size to be filled in before the call.
    info.cbSize = sizeof info;
    if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, info.cbSize, &info, 0))
      return (info.dwFlags & HCF_HIGHCONTRASTON) != 0;
#endif
    return false;
  }
  bool boldText() const override {
    return false;
  }
};

std::size_t hashColor(const MathColor& color) {
  return std::hash<std::uint32_t>()(color.argb);
}

}  // namespace

const MathCopyFormat& latexCopyFormat() {
  static const MathCopyFormat format{u"latex", [](const std::u16string& tex, bool) { return tex; }};
  return format;
}

// Unset optional values mix in a fixed number, such as 2 for the font scale, so that every field
// takes part in the hash. Equal settings must hash equal, so add no field here that the comparison
// ignores.
std::size_t hashValue(const MathScopeSettings& s) {
  std::size_t h = 0;
  for (const auto& [name, color] : s.classColors)
    h = hashCombine(hashCombine(h, std::hash<std::u16string>()(name)), hashColor(color));
  for (const auto& [name, color] : s.classStyles)
    h = hashCombine(hashCombine(h, std::hash<std::u16string>()(name)),
                    color ? hashColor(*color) : 1);
  for (const MathFontFace* face : s.fallbackFaces)
    h = hashCombine(h, std::hash<const void*>()(face));
  h = hashCombine(h, s.fontScale ? std::hash<double>()(*s.fontScale) : 2);
  h = hashCombine(h, s.errorColor ? hashColor(*s.errorColor) : 3);
  h = hashCombine(h, s.textRunDirection ? static_cast<std::size_t>(*s.textRunDirection) + 7 : 4);
  h = hashCombine(h, s.parserOptions ? hashValue(*s.parserOptions) : 5);
  return hashCombine(h, s.scaleClasses ? 6 : 0);
}

// Set fields win over the base. A style with just size 20 over size 14 in red gives size 20 in
// red.
MathTextStyle MathTextStyle::mergedOver(const MathTextStyle& base) const {
  MathTextStyle merged = base;
  if (fontSize)
    merged.fontSize = fontSize;
  if (color)
    merged.color = color;
  return merged;
}

const MathPlatformSettings& systemMathPlatformSettings() {
  static const SystemPlatformSettings settings;
  return settings;
}

const MathParserOptions& mathViewParserOptions() {
  static const MathParserOptions options = [] {
    MathParserOptions o;
    o.strict = Strict::ignore;
    return o;
  }();
  return options;
}

// ---- The parse cache ----

std::size_t MathParseKeyHash::operator()(const MathParseKey& key) const {
  return hashCombine(std::hash<std::u16string>()(key.source), hashValue(key.options));
}

MathParseCache& mathParseCache() {
  static auto* cache = new MathParseCache;  // kept to the end of the process
  return *cache;
}

// Views with equal source and options share one result, which is const because no view may change
// it for the others. The parser runs on a miss.
std::shared_ptr<const MathParseResult> parseMathCached(const std::u16string& source,
                                                       const MathParserOptions& options) {
  return cacheGetOrCreate(mathParseCache(), MathParseKey{source, options}, [&] {
    return std::make_shared<const MathParseResult>(parseMath(source, options));
  });
}

// ---- The leaf ----

std::unique_ptr<MathRenderBox> MathRenderLeaf::createRenderBox(
    const MathBuildContext& context) const {
  auto box = std::make_unique<MathRenderBox>(
      classColors, boldText, color, typesetResult, textFontSet, context.devicePixelRatio, fontSize,
      context.registrar, parseResult,
      context.selectionColor.value_or(QColor::fromRgba(kDefaultMathSelectionColor)));
  box->setFocusedSpan(focusedSpan);
  box->setCopyFormat(copyFormat);
  return box;
}

// Passes on each value that createRenderBox passes. A value added there is needed here too, or a
// reused box would keep its old one.
void MathRenderLeaf::updateRenderBox(MathRenderBox& box, const MathBuildContext& context) const {
  box.setTypesetResult(typesetResult);
  box.setFontSize(fontSize);
  box.setColor(color);
  box.setTextFontSet(textFontSet);
  box.setParseResult(parseResult);
  box.setFocusedSpan(focusedSpan);
  box.setClassColors(classColors);
  box.setBoldText(boldText);
  box.setDevicePixelRatio(context.devicePixelRatio);
  box.setCopyFormat(copyFormat);
  box.setSelectionColor(
      context.selectionColor.value_or(QColor::fromRgba(kDefaultMathSelectionColor)));
  box.setSelectionRegistrar(context.registrar);
}

// ---- The state ----

void MathViewState::reparse(const MathView& view) {
  // The typeset result was made from the former parse, so it has to go with it.
  parseResult_ = parseMathCached(view.source, view.parserOptions);
  forgetTypesetResult();
}

void MathViewState::forgetTypesetResult() {
  typesetResult_.reset();
  companion_.reset();
}

void MathViewState::insert(const MathView& view, const MathBuildContext& context) {
  reparse(view);
  dependenciesChanged(context);
}

void MathViewState::dependenciesChanged(const MathBuildContext& context) {
  // No scope is ever installed: the default settings.
  const MathScopeSettings settings;
  // Started on the first request; nothing waits for it.
  mathFontRegistrationOf(defaultMathFontFace());
  TextRunDirection direction = TextRunDirection::auto_;
  if (context.direction)
    direction =
        *context.direction == Qt::RightToLeft ? TextRunDirection::rtl : TextRunDirection::ltr;
  // Keeps the typeset result when neither settings nor direction changed. The resolved_ test lets
  // the first call through even if the fields already match.
  if (resolved_ && settings == scope_ && direction == direction_)
    return;
  scope_ = settings;
  direction_ = direction;
  forgetTypesetResult();
  resolved_ = true;
}

// Only a new source or new parser options need a parse. A new text style is picked up by build,
// which reads it from the view each time.
void MathViewState::update(const MathView& oldView, const MathView& newView) {
  if (oldView.source == newView.source && oldView.parserOptions == newView.parserOptions)
    return;
  reparse(newView);
}

MathLayoutOptions optionsFromView(const MathViewState& state) {
  MathLayoutOptions options;
  options.displayMode = true;
  // The state's direction fills in for auto, so the key tells left-to-right and right-to-left
  // layouts apart.
  if (options.textRunDirection == TextRunDirection::auto_)
    options.textRunDirection = state.textRunDirection();
  return options;
}

// Needs parseResult_ to be set. The key holds no font size or color, so views that differ in just
// these can share an entry. Fallback faces are hashed in order, so the same faces in another order
// give another hash.
TypesetCacheEntry& MathViewState::typesetEntryOfView(const MathView& view) {
  std::size_t fallbackHash = 0;
  for (const MathFontFace* face : scope_.fallbackFaces)
    fallbackHash = hashCombine(fallbackHash, std::hash<const void*>()(face));
  textFontSetFor(view.families);  // installs the measurer the layout uses
  const TypesetKey key{parseResult_, optionsFromView(*this), view.families, fallbackHash};
  return typesetCacheLookup(key, [&] { return createTypesetCacheEntry(key); });
}

// The reference points into the state and holds until forgetTypesetResult. Unlike
// typesetResultWithin, this does not parse first, so a parse must already be there.
const TypesetResult& MathViewState::typesetResultOfView(const MathView& view) {
  if (typesetResult_)
    return *typesetResult_;
  companion_.reset();
  typesetResult_ = typesetEntryResult(typesetEntryOfView(view));
  return *typesetResult_;
}

// Returns the result for this width by value and leaves typesetResult_ alone, so trying out a
// width does not affect what build shows.
TypesetResult MathViewState::typesetResultWithin(const MathView& view, double width) {
  if (!parseResult_)
    reparse(view);
  return typesetEntryResultWithin(typesetEntryOfView(view), width);
}

MathViewBuild MathViewState::build(const MathView& view, const MathBuildContext& context) {
  if (!parseResult_)
    reparse(view);
  // Errors return before any typesetting. Without an error builder the caller receives an empty
  // std::any and must test for it.
  if (parseHasErrors(*parseResult_)) {
    if (view.errorBuilder)
      return view.errorBuilder(context, *parseResult_);
    return std::any();
  }
  const MathTextStyle style = view.textStyle.mergedOver(context.defaultTextStyle);
  // With no size set anywhere, 14 is used: a text scale of 1.5 then gives 21.
  const double fontSize = style.fontSize.value_or(14) * context.textScale;
  QColor color = style.color.value_or(QColor(Qt::black));
  // High contrast makes a translucent color fully opaque; the hue stays.
  if (context.platformSettings().highContrast())
    color.setAlpha(255);
  const TypesetResult& result = typesetResultOfView(view);
  return buildMathRenderLeaf(result, *this, view, fontSize, color, context);
}

MathRenderLeaf buildMathRenderLeaf(const TypesetResult& result, const MathViewState& state,
                                   const MathView& view, double fontSize, const QColor& color,
                                   const MathBuildContext& context) {
  MathRenderLeaf leaf;
  leaf.typesetResult = result;
  leaf.fontSize = fontSize;
  leaf.color = color;
  // The same families as in typesetting, so text is painted with the set whose measurer laid it
  // out.
  leaf.textFontSet = textFontSetFor(view.families);
  leaf.parseResult = state.parseResult();
  // The focus path is always empty here: nothing is focused.
  leaf.focusedSpan = std::nullopt;
  leaf.speechLanguage = view.speechLanguage;
  leaf.speechVerbosity = view.speechVerbosity;
  leaf.copyFormat = view.copyFormat;
  for (const auto& [name, c] : state.scopeSettings().classColors)
    leaf.classColors[name] = c;
  // Runs after classColors so that a style's color wins: a class that is red there and blue here
  // ends up blue.
  for (const auto& [name, c] : state.scopeSettings().classStyles) {
    if (c) {
      leaf.classColors[name] = *c;
    } else if (const auto it = state.scopeSettings().classColors.find(name);
               it == state.scopeSettings().classColors.end()) {
      leaf.classColors.erase(name);
    }
  }
  leaf.boldText = context.platformSettings().boldText();
  return leaf;
}

}  // namespace karvex
