/*
 * Derives the contexts that views are built with. The constructor settles the theme, takes the
 * body style out of it and notes the assistive state of that moment; of() adds the theme and pixel
 * ratio of a widget. The with methods change a copy, so a scope alters what its subtree sees and
 * leaves the caller's context as it was. The accessibility override and observer sit in
 * function-local statics shared by the whole process.
 */
#include "app/content/view/build_context.h"

#include <QAccessible>
#include <QLocale>
#include <QWidget>

#include "app/content/view/velmark_fonts.h"
#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"

namespace velmark {

namespace {

std::optional<bool>& accessibilityOverride() {
  static std::optional<bool> value;
  return value;
}

std::shared_ptr<const lumora::AppTheme> lightEnglishTheme() {
  static const auto theme =
      std::make_shared<const lumora::AppTheme>(lumora::buildLightTheme(QLocale(QLocale::English)));
  return theme;
}

}  // namespace

bool accessibilityActive() {
  if (accessibilityOverride()) {
    return *accessibilityOverride();
  }
  return QAccessible::isActive();
}

void setAccessibilityActiveOverride(std::optional<bool> active) {
  accessibilityOverride() = active;
}

namespace {

std::function<void(const QAccessibleEvent&)>& accessibilityObserver() {
  static std::function<void(const QAccessibleEvent&)> observer;
  return observer;
}

}  // namespace

void updateAccessibility(QAccessibleEvent& event) {
  if (accessibilityObserver()) {
    accessibilityObserver()(event);
  }
  QAccessible::updateAccessibility(&event);
}

void setAccessibilityObserver(std::function<void(const QAccessibleEvent&)> observer) {
  accessibilityObserver() = std::move(observer);
}

BuildContext::BuildContext() : BuildContext(lightEnglishTheme()) {}

// A null theme becomes the light English one. The body style is read from theme_, not from the
// moved-from parameter, so theme_ must stay declared before defaultTextStyle_. The namespace on
// accessibilityActive() matters: the bare name would find the member, which returns the field
// being set here.
BuildContext::BuildContext(std::shared_ptr<const lumora::AppTheme> theme, double textScale)
    : theme_(theme ? std::move(theme) : lightEnglishTheme()),
      defaultTextStyle_(SpanStyle::fromAppStyle(theme_->textTheme.bodyMedium)),
      textScale_(textScale),
      accessibilityActive_(velmark::accessibilityActive()) {
  lumora::registerAppFonts();
  registerVelmarkFonts();
}

BuildContext BuildContext::of(const QWidget* widget, double textScale) {
  return BuildContext(std::make_shared<const lumora::AppTheme>(lumora::appThemeOf(widget)),
                      textScale)
      .withDevicePixelRatio(widget != nullptr ? widget->devicePixelRatioF() : 1.0);
}

BuildContext BuildContext::withTextScale(double scale) const {
  BuildContext c = *this;
  c.textScale_ = scale;
  return c;
}

BuildContext BuildContext::withDefaultTextStyle(const SpanStyle& style) const {
  BuildContext c = *this;
  c.defaultTextStyle_ = style.resolvedOver(defaultTextStyle_);
  return c;
}

// Resets the default text style to the new theme's body style, so a style set earlier is lost:
// call withDefaultTextStyle() after this, not before.
BuildContext BuildContext::withTheme(std::shared_ptr<const lumora::AppTheme> theme) const {
  BuildContext c = *this;
  c.theme_ = theme ? std::move(theme) : lightEnglishTheme();
  c.defaultTextStyle_ = SpanStyle::fromAppStyle(c.theme_->textTheme.bodyMedium);
  return c;
}

BuildContext BuildContext::withAccessibilityActive(bool active) const {
  BuildContext c = *this;
  c.accessibilityActive_ = active;
  return c;
}

BuildContext BuildContext::withMarkdownTheme(std::shared_ptr<const MarkdownTheme> theme) const {
  BuildContext c = *this;
  c.markdownTheme_ = std::move(theme);
  return c;
}

BuildContext BuildContext::withSelectionColor(std::optional<QRgb> color) const {
  BuildContext c = *this;
  c.selectionColor_ = color;
  return c;
}

BuildContext BuildContext::withDevicePixelRatio(double ratio) const {
  BuildContext c = *this;
  // Zero, negative and NaN ratios all fail the test and become 1.
  c.devicePixelRatio_ = ratio > 0 ? ratio : 1.0;
  return c;
}

View withDefaultTextStyle(View view, SpanStyle style) {
  // Holds the view and style by value, so it can be run again for a rebuild; the style is resolved
  // against the context of each build.
  return [view = std::move(view), style = std::move(style)](const BuildContext& context) {
    return view(context.withDefaultTextStyle(style));
  };
}

}  // namespace velmark
