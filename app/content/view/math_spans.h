// Formulas in rich text: every inline and display formula is shown by the math engine's
// view, built with one fixed set of settings; the font size carries the text scale once.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/content/view/box.h"
#include "app/content/view/build_context.h"
#include "app/content/view/inline_span.h"
#include "app/content/view/markdown_render_config.h"
#include "math/render/math_render_box.h"
#include "math/render/math_semantics.h"
#include "math/render/math_view.h"

namespace velmark {

// The ambient text scale applied to a font size.
double scaledFontSize(const BuildContext& context, double fontSize);

// The parser options and text families every formula of the renderer gets.
const karvex::MathParserOptions& contentMathParserOptions();
const karvex::MathTextFontFamilies& contentMathTextFamilies();

// The math view of a formula in the base style (bold weights give \boldsymbol), inside a
// scope without text scaling; a rejected formula shows its source in the base style,
// built under `context`. breakLines: the formula breaks into lines when it is wider than
// its box may be (an inline formula wider than a line).
View buildLatexSpan(const BuildContext& context, const MarkdownRenderConfig& config,
                    const SpanStyle& base, const QString& tex, bool breakLines = false);
// A view that builds the math view when it is built: an inline formula always without
// text scaling, a display formula so unless it is a top-level block.
View buildLazyMathView(const MarkdownRenderConfig& config, bool inlineFormula, const QString& tex);
// An inline formula: what `wrap` makes of its lazy view.
SpanPtr buildInlineMathSpan(const MarkdownRenderConfig& config,
                            const std::function<SpanPtr(View)>& wrap, const QString& tex);

// The box of one formula: the math view's render box on the text's baseline, or the error
// view as its child. It is the render box's selection registrar, so the host's selection
// runs through the formula by atoms and copies TeX.
class MathViewBox final : public Box,
                          public SelectableText,
                          public karvex::MathRenderHost,
                          public karvex::MathSelectionRegistrar {
 public:
  // devicePixelRatio: of the screen the view is shown on; breakLines: a formula wider than
  // the maximum width is laid out in lines by the math row line breaker.
  MathViewBox(karvex::MathView view, QString source, std::function<BoxPtr()> errorView,
              double devicePixelRatio = 1.0, bool breakLines = false);
  ~MathViewBox() override;

  // The formula as written (without a bold wrapping) and the TeX the view typesets.
  const QString& source() const { return source_; }
  QString tex() const { return QString::fromStdU16String(view_.source); }
  // The pixel size the view typesets at.
  double fontSize() const { return view_.textStyle.fontSize.value_or(14); }
  const karvex::MathView& view() const { return view_; }
  karvex::MathRenderBox* renderBox() const { return renderBox_.get(); }
  // The error view, when the formula was rejected.
  Box* errorBox() const { return error_.get(); }
  // The formula's own accessibility node with its sub-formula nodes (box coordinates), or
  // null when it has none.
  const karvex::MathSemanticsNode* semanticsNode() { return semantics_.node(renderBox_.get()); }

  // Box
  int childCount() const override { return error_ ? 1 : 0; }
  Box* childAt(int) const override { return error_.get(); }
  QString accessibleText() const override;
  SelectableText* selectable() override { return renderBox_ ? this : nullptr; }
  QString selectionText() const override { return source_; }

  // SelectableText: positions are the edges between atoms; a point finds its line first.
  int selectableLength() const override;
  int selectionPositionAt(QPointF local) override;
  void setSelectionRange(int from, int to) override;
  QString selectedText(int from, int to) const override;

  // MathRenderHost
  void mathBoxNeedsLayout() override {
    semantics_.invalidate();
    if (!fitting_) {
      markNeedsLayout();
    }
  }
  void mathBoxSemanticsChanged() override { semantics_.invalidate(); }
  void mathBoxNeedsPaint() override { markNeedsPaint(); }
  // MathSelectionRegistrar
  void addSelectable(karvex::MathRenderBox& box) override { registered_ = &box; }
  void removeSelectable(karvex::MathRenderBox& box) override;
  bool registered() const { return registered_ != nullptr; }

 protected:
  QSizeF performLayout(const BoxConstraints& constraints) override;
  QSizeF computeDryLayout(const BoxConstraints& constraints) override;
  double computeMinIntrinsicWidth(double height) override;
  double computeMaxIntrinsicWidth(double height) override;
  double computeMinIntrinsicHeight(double width) override;
  double computeMaxIntrinsicHeight(double width) override;
  std::optional<double> computeBaseline() const override;
  void paintSelf(PaintContext& context) override;
  bool hitTestSelf(QPointF) const override { return renderBox_ != nullptr; }

 private:
  karvex::MathView view_;
  QString source_;
  karvex::MathViewState state_;
  std::unique_ptr<karvex::MathRenderBox> renderBox_;
  // The typeset result for a maximum width: the formula's own, or its lines when it breaks.
  const karvex::TypesetResult& resultWithin(double maxWidth);
  // The font size at which `result` fits `maxWidth`: below the formula's own only when a piece
  // no line break splits is still wider than the line.
  double fontSizeWithin(const karvex::TypesetResult& result, double maxWidth) const;
  // Gives the render box the result and the font size for the constraints.
  void fitTo(const BoxConstraints& constraints);

  karvex::MathRenderBox* registered_ = nullptr;
  bool breakLines_ = false;
  double baseFontSize_ = 0;
  bool fitting_ = false;
  bool showingLines_ = false;
  std::optional<karvex::TypesetResult> natural_;
  std::optional<std::pair<double, karvex::TypesetResult>> broken_;
  BoxPtr error_;
  karvex::MathSemanticsHolder semantics_;
};

}  // namespace velmark
