/*
 * Resolves the colours, fonts and measures that rendering uses. A theme carried by the build
 * context is returned as it stands; otherwise one is made from the app theme, its inline code part
 * by filling an empty record. resolveCodeTheme fills field by field, so its result depends only on
 * its two arguments.
 */
#include "app/content/view/markdown_theme.h"

#include <cmath>

#include "app/content/view/build_context.h"
#include "app/ui/app_theme.h"

namespace velmark {

namespace {

QRgb withOpacity(QRgb color, double opacity) {
  // The given opacity replaces the colour's own alpha: 0.14 gives 255 * 0.14 = 35.7, stored as 36.
  return qRgba(qRed(color), qGreen(color), qBlue(color),
               static_cast<int>(std::lround(255.0 * opacity)));
}

}  // namespace

QString MarkdownCodeTheme::familyPath() const {
  const QString family = fontFamily.value_or(QStringLiteral("JetBrainsMono"));
  if (package) {
    return QStringLiteral("packages/") + *package + u'/' + family;
  }
  return family;
}

const SpanStyle& MarkdownTheme::headingStyle(int level) const {
  // Levels outside 1 to 6 take the nearest heading: 0 gives index 0, 9 gives index 5.
  return headingStyles[static_cast<std::size_t>(std::clamp(level, 1, 6) - 1)];
}

MarkdownTheme defaultMarkdownTheme(const lumora::AppTheme& theme) {
  const lumora::TextTheme& t = theme.textTheme;
  MarkdownTheme m;
  m.headingStyles = {
      SpanStyle::fromAppStyle(t.headlineLarge), SpanStyle::fromAppStyle(t.headlineMedium),
      SpanStyle::fromAppStyle(t.headlineSmall), SpanStyle::fromAppStyle(t.titleLarge),
      SpanStyle::fromAppStyle(t.titleMedium),   SpanStyle::fromAppStyle(t.titleSmall)};
  m.ruleColor = theme.colorScheme.outline;
  m.codeTheme = resolveCodeTheme({}, theme.colorScheme);
  return m;
}

MarkdownTheme markdownThemeOf(const BuildContext& context) {
  if (context.markdownTheme()) {
    return *context.markdownTheme();
  }
  return defaultMarkdownTheme(context.theme());
}

MarkdownCodeTheme resolveCodeTheme(const MarkdownCodeTheme& given,
                                   const lumora::ColorScheme& scheme) {
  const bool dark = scheme.brightness == lumora::Brightness::dark;
  MarkdownCodeTheme t = given;
  // The default package belongs to the default family. A given family without a package keeps
  // none, so familyPath returns its bare name; with neither set the path is
  // packages/velmark/JetBrainsMono.
  if (!t.fontFamily) {
    t.fontFamily = QStringLiteral("JetBrainsMono");
    if (!t.package) {
      t.package = QStringLiteral("velmark");
    }
  }
  if (!t.fontSizeFactor) {
    t.fontSizeFactor = 0.94;
  }
  if (!t.textColor) {
    t.textColor = scheme.onSurface;
  }
  if (!t.backgroundColor) {
    t.backgroundColor = withOpacity(scheme.onSurface, dark ? 0.14 : 0.10);
  }
  if (!t.borderColor) {
    t.borderColor = withOpacity(scheme.onSurface, dark ? 0.34 : 0.28);
  }
  if (!t.borderWidth) {
    t.borderWidth = 1.0;
  }
  if (!t.radius) {
    t.radius = 4.0;
  }
  if (!t.padding) {
    t.padding = QMarginsF(0, 1, 0, 1);
  }
  if (!t.boxHeightStyle) {
    t.boxHeightStyle = BoxHeightStyle::tight;
  }
  return t;
}

}  // namespace velmark
