// The renderer's theme records, resolved from the app theme at every build and never stored.
#pragma once

#include <QMarginsF>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

#include "app/content/view/span_style.h"

namespace lumora {
struct AppTheme;
struct ColorScheme;
}  // namespace lumora

namespace velmark {

class BuildContext;

// How the boxes of a stretch of text are measured: by the glyphs' extents or the line.
enum class BoxHeightStyle : std::uint8_t { tight, max };

// Inline code. Unset fields take the defaults when resolved (resolveCodeTheme).
struct MarkdownCodeTheme {
  std::optional<QString> fontFamily;
  std::optional<QString> package;
  std::optional<QStringList> fontFamilyFallback;
  std::optional<double> fontSizeFactor;
  std::optional<QRgb> textColor;
  std::optional<QRgb> backgroundColor;
  std::optional<QRgb> borderColor;
  std::optional<double> borderWidth;
  std::optional<double> radius;
  std::optional<QMarginsF> padding;
  std::optional<BoxHeightStyle> boxHeightStyle;

  // The family as content names it: "packages/<package>/<family>" with a package.
  QString familyPath() const;
  friend bool operator==(const MarkdownCodeTheme&, const MarkdownCodeTheme&) = default;
};

struct MarkdownTheme {
  std::array<SpanStyle, 6> headingStyles;  // h1Style ... h6Style
  double ruleThickness = 1.0;
  std::optional<QRgb> ruleColor;
  QMarginsF rulePadding;
  QRgb linkColor = 0xFF2196F3;
  QRgb linkHoverColor = 0xFFF44336;
  MarkdownCodeTheme codeTheme;

  const SpanStyle& headingStyle(int level) const;
};

struct MarkdownLinkTheme {
  QRgb color = 0xFF2196F3;
  QRgb hoverColor = 0xFFF44336;
  TextDecoration decoration = TextDecoration::underline;
  friend bool operator==(const MarkdownLinkTheme&, const MarkdownLinkTheme&) = default;
};

enum class BadgeShape : std::uint8_t { circle, rectangle };

struct MarkdownCitationTheme {
  QRgb color;
  double size = 20.0;
  BadgeShape shape = BadgeShape::circle;
  QMarginsF padding{2, 2, 2, 2};
};

// The theme the build context carries, else the defaults of its app theme.
MarkdownTheme markdownThemeOf(const BuildContext& context);
MarkdownTheme defaultMarkdownTheme(const lumora::AppTheme& theme);
// Every field the given theme has keeps its value; the missing ones get the defaults.
MarkdownCodeTheme resolveCodeTheme(const MarkdownCodeTheme& theme,
                                   const lumora::ColorScheme& scheme);

}  // namespace velmark
