// The block views that hold rich text: list items, check and radio items, quotes and
// alerts.
#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

#include "app/content/markdown_node.h"
#include "app/content/view/build_context.h"
#include "app/content/view/containers.h"
#include "app/content/view/inline_span.h"
#include "app/content/view/markdown_render_config.h"

namespace velmark {

// A display-only checkbox or radio button drawn with the platform style; taps do nothing.
class IndicatorBox : public Box {
 public:
  enum class Kind { checkbox, radio };
  IndicatorBox(Kind kind, bool on, QPalette palette);
  Kind kind() const { return kind_; }
  bool on() const { return on_; }
  bool tap(QPointF) override { return true; }

 protected:
  QSizeF performLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double) override { return side(); }
  double computeMaxIntrinsicWidth(double) override { return side(); }
  void paintSelf(PaintContext& context) override;
  bool hitTestSelf(QPointF) const override { return true; }

 private:
  double side() const;
  Kind kind_;
  bool on_;
  QPalette palette_;
};

// A row of an indicator and the item's content, aligned on their baselines.
class CheckItemBox : public RowBox {
 public:
  CheckItemBox(IndicatorBox::Kind kind, bool on)
      : RowBox(CrossAlignment::baseline), kind_(kind), on_(on) {}
  IndicatorBox::Kind kind() const { return kind_; }
  bool on() const { return on_; }

 private:
  IndicatorBox::Kind kind_;
  bool on_;
};

View checkItemView(IndicatorBox::Kind kind, bool on, View child, bool topLevel);
View unorderedListItem(const BuildContext& context, const MarkdownRenderConfig& config, View child,
                       bool topLevel);
View orderedListItem(const BuildContext& context, const MarkdownRenderConfig& config,
                     const QString& marker, View child, bool topLevel);

// An icon glyph of the Material Icons fonts at a size.
class IconBox : public Box {
 public:
  IconBox(QFont font, char16_t icon, double size, QRgb color)
      : font_(std::move(font)), icon_(icon), size_(size), color_(color) {}
  char16_t icon() const { return icon_; }

 protected:
  QSizeF performLayout(const BoxConstraints& c) override { return c.constrain({size_, size_}); }
  double computeMinIntrinsicWidth(double) override { return size_; }
  double computeMaxIntrinsicWidth(double) override { return size_; }
  void paintSelf(PaintContext& context) override;

 private:
  QFont font_;
  char16_t icon_;
  double size_;
  QRgb color_;
};

// Paints a bar of a colour and width at the start of its child.
class QuoteBarBox : public SingleChildBox {
 public:
  QuoteBarBox(QRgb color, double width, BoxPtr child);
  QRgb color() const { return color_; }

 protected:
  void paintSelf(PaintContext& context) override;

 private:
  QRgb color_;
  double width_;
};

struct MarkdownAlertTheme {
  QRgb accentColor;
  QRgb backgroundColor;
  char16_t icon;
  bool roundIcon = false;  // from the rounded icon set, else the outlined one
  bool showIcon = true;
  QString title;
  double headerGap = 4.0;
  double barWidth = 3.0;
  double radius = 6.0;
};

QString alertTypeText(MarkdownAlertType type);
MarkdownAlertTheme alertThemeOf(const BuildContext& context, MarkdownAlertType type);
// The header's icon size for a base font size.
double alertIconSize(double fontSize);
QFont alertIconFont(const MarkdownAlertTheme& theme, double size);

using ContentBuilder = std::function<View(const MarkdownRenderConfig& config)>;
SpanPtr buildQuoteSpan(const BuildContext& context, const MarkdownRenderConfig& config,
                       const ContentBuilder& content);
SpanPtr buildAlertSpan(const BuildContext& context, const MarkdownRenderConfig& config,
                       const ContentBuilder& content, MarkdownAlertType type);

}  // namespace velmark
