/*
 * Turns TeX into a box that measures, paints and selects one formula. Building a view resolves
 * weight, colour and size against the build context and hands them to a MathViewBox, along with a
 * closure for the error view. The box's constructor typesets the formula and keeps either a render
 * box or an error box, and the layout overrides branch on which one exists. Real and dry layout
 * share the same width fitting, so line breaks and shrinking are decided alike in both.
 */
#include "app/content/view/math_spans.h"

#include <QPainter>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/content/view/rich_text_builder.h"
#include "app/ui/app_theme.h"
#include "math/render/math_selection.h"

namespace velmark {

namespace {

// Weights from this value up typeset the formula in bold.
constexpr int kBoldWeight = 600;
constexpr double kMathSizeFactor = 1.2;

karvex::MathConstraints mathConstraintsOf(const BoxConstraints& c) {
  return {c.minWidth, c.maxWidth, c.minHeight, c.maxHeight};
}

// Marks a failed build. It carries no data, because the MathViewBox constructor takes the error
// path for anything that is not a MathRenderLeaf.
struct RejectedFormula {};

}  // namespace

double scaledFontSize(const BuildContext& context, double fontSize) {
  return fontSize * context.textScale();
}

// The lambda runs on the first call only; later calls return the same object.
const karvex::MathParserOptions& contentMathParserOptions() {
  static const karvex::MathParserOptions options = [] {
    karvex::MathParserOptions o;
    o.strict = karvex::Strict::ignore;
    o.macros.clear();
    o.maxExpand = 1000;
    o.maxTokens = 500000;
    o.maxNesting = 128;
    o.maxNodes = 100000;
    o.allowIncomplete = true;
    o.extensions = {karvex::LatexExtension::mhchem, karvex::LatexExtension::siunitx};
    return o;
  }();
  return options;
}

const karvex::MathTextFontFamilies& contentMathTextFamilies() {
  static const karvex::MathTextFontFamilies families = [] {
    karvex::MathTextFontFamilies f;
    f.roman = u"packages/karvex_view/LatinModernRoman";
    f.sans = u"packages/karvex_view/LatinModernSans";
    f.mono = u"packages/karvex_view/LatinModernMono";
    f.romanCaps = u"packages/karvex_view/LatinModernRomanCaps";
    f.fallback.clear();
    return f;
  }();
  return families;
}

View buildLatexSpan(const BuildContext& context, const MarkdownRenderConfig&, const SpanStyle& base,
                    const QString& tex, bool breakLines) {
  // A missing weight counts as 400, so it is not bold; exactly 600 is.
  const bool bold = base.fontWeight.value_or(400) >= kBoldWeight;
  // Only the typeset string is wrapped: x^2 becomes \boldsymbol{x^2}, while `tex` stays as written
  // for source() and the error view.
  const QString typeset = bold ? QStringLiteral("\\boldsymbol{") + tex + u'}' : tex;
  const QRgb color = base.color.value_or(context.theme().colorScheme.onSurface);
  double size = 14;
  if (base.fontSize) {
    size = *base.fontSize;
  } else if (context.theme().textTheme.bodyMedium.size > 0) {
    size = context.theme().textTheme.bodyMedium.size;
  }
  // The text scale must go in here, since the view is built without text scaling and the box
  // passes a scale of 1 to the math engine.
  const double fontSize = scaledFontSize(context, size) * kMathSizeFactor;

  karvex::MathView view;
  view.source = typeset.toStdU16String();
  view.textStyle.fontSize = fontSize;
  view.textStyle.color = QColor::fromRgba(color);
  view.parserOptions = contentMathParserOptions();
  view.families = contentMathTextFamilies();
  view.overflow = karvex::MathOverflow::visible;
  view.speechLanguage = karvex::SpeechLanguage::english;
  view.speechVerbosity = karvex::SpeechVerbosity::normal;
  view.copyFormat = karvex::latexCopyFormat();
  view.errorBuilder = [](const karvex::MathBuildContext&, const karvex::MathParseResult&) {
    return std::any(RejectedFormula{});
  };
  // The error view: the source as written, in the base style, under the builder's context
  // (a top-level display formula keeps the ambient text scale).
  std::function<BoxPtr()> errorView = [context, base, tex] {
    return buildRichTextView(context, makeTextSpan(tex, base), true);
  };
  // The closures can run after this function has returned, so they capture by value. The inner
  // context supplies only the device pixel ratio; the error view keeps the outer one.
  return withoutTextScaling([view, tex, errorView, breakLines](const BuildContext& c) -> BoxPtr {
    return std::make_unique<MathViewBox>(view, tex, errorView, c.devicePixelRatio(), breakLines);
  });
}

// Size and colour are resolved when the view is built, not here, so they follow the context of
// that moment. `inlineFormula` also serves as breakLines, so display formulas never break into
// lines.
View buildLazyMathView(const MarkdownRenderConfig& config, bool inlineFormula, const QString& tex) {
  View builder = [config, tex, inlineFormula](const BuildContext& context) -> BoxPtr {
    const SpanStyle base = config.style.value_or(SpanStyle{});
    return buildLatexSpan(context, config, base, tex, inlineFormula)(context);
  };
  return scaleScopeFor(std::move(builder), !inlineFormula && config.topLevelBlock);
}

SpanPtr buildInlineMathSpan(const MarkdownRenderConfig& config,
                            const std::function<SpanPtr(View)>& wrap, const QString& tex) {
  return wrap(buildLazyMathView(config, true, tex));
}

// ---- MathViewBox ----

MathViewBox::MathViewBox(karvex::MathView view, QString source, std::function<BoxPtr()> errorView,
                         double devicePixelRatio, bool breakLines)
    : view_(std::move(view)), source_(std::move(source)), breakLines_(breakLines) {
  karvex::MathBuildContext context;
  context.textScale = 1;
  context.direction = Qt::LeftToRight;
  context.devicePixelRatio = devicePixelRatio;
  context.registrar = this;
  karvex::MathViewBuild built;
  try {
    // state_ outlives the constructor because resultWithin asks it again for line-broken results.
    // An exception from either call ends in the error view instead of leaving the constructor.
    state_.insert(view_, context);
    built = state_.build(view_, context);
  } catch (const std::exception& e) {
    qWarning().noquote() << "formula cannot be laid out:" << e.what();
    built = std::any(RejectedFormula{});
  }
  if (const auto* leaf = std::get_if<karvex::MathRenderLeaf>(&built)) {
    renderBox_ = leaf->createRenderBox(context);
    renderBox_->attach(*this);
    // Taken before any fitTo replaces the result and font size in the render box. Later fits start
    // from these two values, so shrinking for one width does not add to shrinking for another.
    natural_ = renderBox_->typesetResult();
    baseFontSize_ = renderBox_->fontSize();
    return;
  }
  // Both the closure and its result may be null; the box then has no child and takes the smallest
  // size its constraints allow.
  if (errorView) {
    error_ = errorView();
  }
  if (error_) {
    adopt(*error_);
  }
}

MathViewBox::~MathViewBox() {
  // Done in the destructor body, while the members of this host and registrar still exist for
  // calls coming back from the render box.
  if (renderBox_) {
    renderBox_->dispose();
  }
}

void MathViewBox::removeSelectable(karvex::MathRenderBox& box) {
  if (registered_ == &box) {
    registered_ = nullptr;
  }
}

QString MathViewBox::accessibleText() const {
  if (renderBox_) {
    return renderBox_->accessibleText();
  }
  return error_ ? error_->accessibleText() : QString();
}

// Needs a render box. Box widths are in units of the font size: a width of 20 at 16 pixels is 320
// pixels, so a maximum of 200 asks for lines of 200 / 16 = 12.5 units. The returned reference may
// point into broken_, which a call with another width replaces.
const karvex::TypesetResult& MathViewBox::resultWithin(double maxWidth) {
  const double fontSize = baseFontSize_;
  if (!breakLines_ || !std::isfinite(maxWidth) || maxWidth <= 0 || fontSize <= 0 ||
      renderBox_->tagColumnWidth() > 0 || natural_->box.width * fontSize <= maxWidth) {
    return *natural_;
  }
  if (!broken_ || broken_->first != maxWidth) {
    try {
      broken_.emplace(maxWidth, state_.typesetResultWithin(view_, maxWidth / fontSize));
    } catch (const std::exception& e) {
      qWarning().noquote() << "formula cannot be broken into lines:" << e.what();
      // Keeping a copy of the natural result stops the same width from being tried, and logged,
      // again.
      broken_.emplace(maxWidth, *natural_);
    }
  }
  return broken_->second;
}

// Scales by the ratio of the widths: a result 400 pixels wide at 16 pixels, with 200 available,
// gets 16 * 200 / 400 = 8.
double MathViewBox::fontSizeWithin(const karvex::TypesetResult& result, double maxWidth) const {
  const double width = result.box.width * baseFontSize_;
  if (!breakLines_ || !std::isfinite(maxWidth) || maxWidth <= 0 || width <= maxWidth ||
      renderBox_->tagColumnWidth() > 0) {
    return baseFontSize_;
  }
  return baseFontSize_ * maxWidth / width;
}

void MathViewBox::fitTo(const BoxConstraints& constraints) {
  const karvex::TypesetResult& result = resultWithin(constraints.maxWidth);
  // The setters can report back through mathBoxNeedsLayout; the flag keeps this box from marking
  // itself for layout while it is being laid out.
  fitting_ = true;
  renderBox_->setTypesetResult(result);
  renderBox_->setFontSize(fontSizeWithin(result, constraints.maxWidth));
  fitting_ = false;
  // Compares addresses, not contents: a result held in broken_ counts as lines even when it is the
  // copy kept after a failure.
  showingLines_ = &result != &*natural_;
}

QSizeF MathViewBox::performLayout(const BoxConstraints& constraints) {
  if (renderBox_) {
    fitTo(constraints);
    renderBox_->layout(mathConstraintsOf(constraints));
    return renderBox_->size();
  }
  if (error_) {
    error_->layout(constraints);
    return error_->size();
  }
  return constraints.constrain({0, 0});
}

QSizeF MathViewBox::computeDryLayout(const BoxConstraints& constraints) {
  if (renderBox_) {
    const karvex::TypesetResult& result = resultWithin(constraints.maxWidth);
    const double fontSize = fontSizeWithin(result, constraints.maxWidth);
    // The render box still holds what the last fitTo gave it, so it can answer only if that was
    // the natural result at this font size. Otherwise the size is computed without changing the
    // render box.
    if (&result == &*natural_ && !showingLines_ && fontSize == renderBox_->fontSize()) {
      return renderBox_->dryLayout(mathConstraintsOf(constraints));
    }
    // Only formulas without tags break or shrink, so the box alone gives the size.
    return constraints.constrain(
        {result.box.width * fontSize, (result.box.height + result.box.depth) * fontSize});
  }
  return error_ ? error_->dryLayout(constraints) : constraints.constrain({0, 0});
}

// Asks the render box for the same value as the maximum, so a formula that may break reports no
// narrower minimum.
double MathViewBox::computeMinIntrinsicWidth(double height) {
  if (renderBox_) {
    return renderBox_->intrinsicWidth();
  }
  return error_ ? error_->minIntrinsicWidth(height) : 0;
}

double MathViewBox::computeMaxIntrinsicWidth(double height) {
  if (renderBox_) {
    return renderBox_->intrinsicWidth();
  }
  return error_ ? error_->maxIntrinsicWidth(height) : 0;
}

double MathViewBox::computeMinIntrinsicHeight(double width) {
  // With line breaking the height depends on the width, so it is measured by a dry layout at that
  // width.
  if (renderBox_ && breakLines_) {
    return dryLayout(BoxConstraints::looseWidth(width)).height();
  }
  if (renderBox_) {
    return renderBox_->intrinsicHeight();
  }
  return error_ ? error_->minIntrinsicHeight(width) : 0;
}

double MathViewBox::computeMaxIntrinsicHeight(double width) {
  if (renderBox_ && breakLines_) {
    return dryLayout(BoxConstraints::looseWidth(width)).height();
  }
  if (renderBox_) {
    return renderBox_->intrinsicHeight();
  }
  return error_ ? error_->maxIntrinsicHeight(width) : 0;
}

std::optional<double> MathViewBox::computeBaseline() const {
  if (renderBox_) {
    return renderBox_->baseline();
  }
  return error_ ? error_->baseline() : std::nullopt;
}

void MathViewBox::paintSelf(PaintContext& context) {
  if (renderBox_) {
    // Uses this box's constraints, with the result and font size the render box already holds.
    if (!renderBox_->hasSize()) {
      renderBox_->layout(mathConstraintsOf(constraints()));
    }
    QPainter& painter = *context.painter;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    renderBox_->paint(painter, QPointF(0, 0));
    painter.restore();
    return;
  }
  Box::paintSelf(context);
}

int MathViewBox::selectableLength() const {
  return renderBox_ ? static_cast<int>(renderBox_->selectableAtoms().size()) : 0;
}

int MathViewBox::selectionPositionAt(QPointF local) {
  if (!renderBox_) {
    return 0;
  }
  return renderBox_->selectionEdgeAt(local).first;
}

// The ends may come in either order: 5 to 2 selects 2 to 5. Equal ends clear the selection.
void MathViewBox::setSelectionRange(int from, int to) {
  if (!renderBox_) {
    return;
  }
  if (from == to) {
    renderBox_->clearSelection();
  } else {
    renderBox_->setSelectionIndexes(std::min(from, to), std::max(from, to));
  }
  markNeedsPaint();
}

// The render box reads out only its current selection, so the range is set for a moment and the
// earlier selection is put back afterwards, or cleared if there was none.
QString MathViewBox::selectedText(int from, int to) const {
  if (!renderBox_ || from == to) {
    return {};
  }
  const std::optional<int> start = renderBox_->selectionStart();
  const std::optional<int> end = renderBox_->selectionEnd();
  renderBox_->setSelectionIndexes(std::min(from, to), std::max(from, to));
  const std::optional<std::u16string> content = renderBox_->selectedContent();
  if (start && end) {
    renderBox_->setSelectionIndexes(*start, *end);
  } else {
    renderBox_->clearSelection();
  }
  return content ? QString::fromStdU16String(*content) : QString();
}

}  // namespace velmark
