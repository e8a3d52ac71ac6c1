// Links, inline code and citation badges as spans.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "app/content/view/box.h"
#include "app/content/view/build_context.h"
#include "app/content/view/inline_span.h"
#include "app/content/view/markdown_render_config.h"

class QVariantAnimation;

namespace velmark {

// Builds a link label's spans under the link config (scope linkLabel, the label style).
using LabelBuilder = std::function<SpanList(const MarkdownRenderConfig& config)>;

std::shared_ptr<LinkSpan> buildLinkSpan(const BuildContext& context,
                                        const MarkdownRenderConfig& config, const QString& label,
                                        const QString& url,
                                        const LabelBuilder& labelBuilder = nullptr);
// The config a link's label is built under: scope linkLabel and the link's label style.
MarkdownRenderConfig linkLabelConfig(const BuildContext& context,
                                     const MarkdownRenderConfig& config);
// A link span over label spans already built under linkLabelConfig.
std::shared_ptr<LinkSpan> linkSpanOf(const BuildContext& context,
                                     const MarkdownRenderConfig& config, const QString& label,
                                     const QString& url, SpanList children);
std::shared_ptr<CodeSpan> buildCodeSpan(const BuildContext& context, const QString& code,
                                        const MarkdownRenderConfig& config);
// The code style over a base style: the theme's family (with its package path), size times
// the factor when the base has a size, the theme's text colour.
SpanStyle codeSpanStyle(const MarkdownCodeTheme& theme, const std::optional<SpanStyle>& base);
SpanPtr buildCitationSpan(const BuildContext& context, const QString& label,
                          const MarkdownRenderConfig& config,
                          const std::optional<QString>& target = std::nullopt);

// A numbered source marker: a filled badge with its label scaled down to fit.
class CitationBadgeBox : public Box {
 public:
  CitationBadgeBox(const BuildContext& context, QString label, QRgb fill, double side,
                   BadgeShape shape, std::function<void()> onTap);
  ~CitationBadgeBox() override;

  const QString& label() const { return label_; }
  QRgb fill() const { return fill_; }
  bool tappable() const { return static_cast<bool>(onTap_); }
  // The label's scale: at most 1, less when it would not fit.
  double labelScale() const;
  // Changes the shape over 200 ms.
  void setShape(BadgeShape shape);
  double cornerFraction() const { return corner_; }

  bool tap(QPointF) override;
  std::optional<Qt::CursorShape> cursorAt(QPointF) const override;
  QString accessibleText() const override { return label_; }
  QString selectionText() const override { return label_; }
  std::vector<PaintedLabel> paintedLabels() const override;

 protected:
  QSizeF performLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double) override { return side_; }
  double computeMaxIntrinsicWidth(double) override { return side_; }
  void paintSelf(PaintContext& context) override;
  bool hitTestSelf(QPointF) const override { return tappable(); }

 private:
  QString label_;
  QRgb fill_;
  double side_;
  QFont font_;
  QRgb textColor_;
  std::function<void()> onTap_;
  // 1 for a circle, 0 for square corners.
  double corner_;
  std::unique_ptr<QVariantAnimation> animation_;
};

}  // namespace velmark
