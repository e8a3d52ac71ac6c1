// HTML elements the parsers left as HTML: tables, inline SVG drawings and other elements,
// block-level and inline. An <svg> element is written back as an SVG document and drawn.
#pragma once

#include <QRgb>
#include <QSizeF>
#include <QString>

#include <string>
#include <vector>

#include "app/content/markdown_node.h"
#include "app/content/view/build_context.h"
#include "app/content/view/containers.h"
#include "app/content/view/inline_span.h"
#include "app/content/view/markdown_render_config.h"

namespace velmark {

using HtmlAttributes = MdHtmlAttributes;

// A drawing's box: at most its intrinsic width, at its aspect ratio; the child fills it.
class SvgBox : public SingleChildBox {
 public:
  SvgBox(QSizeF intrinsic, BoxPtr child) : SingleChildBox(std::move(child)), size_(intrinsic) {}
  QSizeF intrinsicSize() const { return size_; }

 protected:
  QSizeF performLayout(const BoxConstraints& c) override;
  QSizeF computeDryLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double) override { return 0; }
  double computeMaxIntrinsicWidth(double) override { return size_.width(); }
  double computeMinIntrinsicHeight(double width) override;
  double computeMaxIntrinsicHeight(double width) override;
  std::optional<double> computeBaseline() const override { return std::nullopt; }

 private:
  QSizeF sizeFor(const BoxConstraints& c) const;
  QSizeF size_;
};

SpanList renderHtmlBlock(const BuildContext& context, const MdHtmlNode& node,
                         const MarkdownRenderConfig& config);
SpanPtr renderHtmlInline(const BuildContext& context, const MdHtmlNode& node,
                         const MarkdownRenderConfig& config);

// Longer inline sources show the error tile instead of being parsed.
inline constexpr qsizetype kMaxInlineSvgSource = 200000;

// The box of an <svg> element: its space reserved while the element is open, the error tile
// for an oversized source, else the drawing (aria-label as its label).
View inlineSvgBox(const HtmlAttributes& attributes, bool closed, QRgb currentColor, View errorView,
                  const QString& innerSource);
// "<svg", the SVG namespace unless given, the attributes in their order with their SVG
// spelling and escaped values, ">", the inner source and "</svg>".
QString svgDocumentText(const HtmlAttributes& attributes, const QString& innerSource);
QSizeF svgIntrinsicSize(const HtmlAttributes& attributes);
// The normaliser's text of an SVG text; the last 32 are kept.
QString normalizedSvgText(const QString& text);

}  // namespace velmark
