// What a build hands down the tree: the app theme in force, the default text style, the
// text scale and whether an assistive technology is active. Scopes replace one of these for
// a subtree.
#pragma once

#include <QRgb>

#include <functional>
#include <memory>
#include <optional>

#include "app/content/view/box.h"
#include "app/content/view/span_style.h"

class QAccessibleEvent;
class QWidget;

namespace lumora {
struct AppTheme;
}

namespace velmark {

struct MarkdownTheme;

class BuildContext {
 public:
  // The light English theme at scale 1.
  BuildContext();
  explicit BuildContext(std::shared_ptr<const lumora::AppTheme> theme, double textScale = 1.0);
  // The theme in force at the widget, its body style, the platform's assistive state and the
  // pixel ratio of the widget's screen.
  static BuildContext of(const QWidget* widget, double textScale = 1.0);

  const lumora::AppTheme& theme() const { return *theme_; }
  const std::shared_ptr<const lumora::AppTheme>& sharedTheme() const { return theme_; }
  const SpanStyle& defaultTextStyle() const { return defaultTextStyle_; }
  double textScale() const { return textScale_; }
  bool accessibilityActive() const { return accessibilityActive_; }
  // The platform asks for bold text.
  bool boldText() const { return boldText_; }
  std::optional<QRgb> selectionColor() const { return selectionColor_; }
  // The device pixel ratio of the screen the widget is on (1 without a widget).
  double devicePixelRatio() const { return devicePixelRatio_; }
  // A renderer theme carried with the app theme (tests); none gives the defaults.
  const std::shared_ptr<const MarkdownTheme>& markdownTheme() const { return markdownTheme_; }

  BuildContext withTextScale(double scale) const;
  BuildContext withDefaultTextStyle(const SpanStyle& style) const;
  BuildContext withTheme(std::shared_ptr<const lumora::AppTheme> theme) const;
  BuildContext withAccessibilityActive(bool active) const;
  BuildContext withMarkdownTheme(std::shared_ptr<const MarkdownTheme> theme) const;
  BuildContext withSelectionColor(std::optional<QRgb> color) const;
  BuildContext withDevicePixelRatio(double ratio) const;

 private:
  std::shared_ptr<const lumora::AppTheme> theme_;
  SpanStyle defaultTextStyle_;
  double textScale_ = 1.0;
  bool accessibilityActive_ = false;
  bool boldText_ = false;
  std::optional<QRgb> selectionColor_;
  double devicePixelRatio_ = 1.0;
  std::shared_ptr<const MarkdownTheme> markdownTheme_;
};

// Whether an assistive technology is active (QAccessible::isActive()); tests may override.
bool accessibilityActive();
void setAccessibilityActiveOverride(std::optional<bool> active);
// Tells assistive technology of an event; an observer (tests) sees every event told.
void updateAccessibility(QAccessibleEvent& event);
void setAccessibilityObserver(std::function<void(const QAccessibleEvent&)> observer);

// A view: builds its box under a context.
using View = std::function<BoxPtr(const BuildContext&)>;

// A view that builds `view` with the default text style replaced.
View withDefaultTextStyle(View view, SpanStyle style);

}  // namespace velmark
