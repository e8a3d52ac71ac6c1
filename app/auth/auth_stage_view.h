#pragma once

// The page frame of every sign-in view: a header bar with the product lockup, the theme switch
// and the language switch; a centred card that scrolls; on wide windows a showcase panel with
// the welcome illustration. The frame lays its own theme over the sign-in views.

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "app/core/value.h"
#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"

class QAbstractButton;
class QScrollArea;

namespace lumora {

class BrandLockup;
class WelcomeIntroCard;

// The application theme of a brightness and language with the sign-in overrides: larger
// buttons and roomier text fields.
AppTheme buildSignInTheme(bool arabic, Brightness brightness);
// The same overrides laid over a given theme (the frame follows the theme around it, also the
// frames in between during a theme fade).
AppTheme signInThemeOver(AppTheme base);

// The Google "G" of the Google sign-in buttons, "assets/branding/google.png" at 19 by 19
// logical pixels.
inline constexpr double kGoogleLogoSize = 19;
QPixmap googleLogo(double devicePixelRatio = 1.0);

LUMORA_ENUM(AuthStageWidthClass, narrow, medium, wide)

// The frame's measures for a width class.
struct AuthStageMetrics {
  AuthStageWidthClass widthClass;
  double headerPaddingH;  // start and end of the header bar
  double lockupHeight;
  double languagePaddingH;  // inside the language switch
  double areaTop, areaBottom, areaSide;
  double cardLeft, cardTop, cardRight, cardBottom;  // the body's padding inside the card

  // Wide from 960, narrow below 400, medium between.
  static AuthStageWidthClass classFor(double width);
  static AuthStageMetrics of(AuthStageWidthClass widthClass);
  static AuthStageMetrics forWidth(double width) { return of(classFor(width)); }
};

// What the screen gives the two switches.
struct AuthStageSwitches {
  QString languageLabel;  // "English" while the language is Arabic, "العربية" otherwise
  std::function<void()> onLanguage;
  Icon themeIcon = Icon::brightnessAuto;
  QString themeLabel;  // "Theme: System", "Theme: Light" or "Theme: Dark"
  std::function<void()> onTheme;
};

class AuthStageView : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kCardMaxWidth = 452;
  static constexpr double kShowcaseCardMaxWidth = 428;
  static constexpr double kHeaderLineOpacity = 0.7;

  explicit AuthStageView(QWidget* parent = nullptr);

  // The view shown in the card; the frame owns it and deletes the one it replaces.
  void setBody(QWidget* body);
  QWidget* body() const { return body_; }
  void setSwitches(AuthStageSwitches switches);
  const AuthStageSwitches& switches() const { return switches_; }

  QScrollArea* scrollArea() const { return scroll_; }
  void scrollToTop();

  AuthStageMetrics metrics() const { return metrics_; }
  BrandLockup* lockup() const { return lockup_; }
  QAbstractButton* themeSwitch() const { return themeSwitch_; }
  QAbstractButton* languageSwitch() const { return languageSwitch_; }
  QWidget* showcase() const { return showcase_; }
  QWidget* header() const { return header_; }
  QWidget* card() const { return card_; }
  WelcomeIntroCard* introCard() const { return intro_; }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refreshTheme();
  void relayout();
  void layoutCard();

  AuthStageMetrics metrics_;
  AuthStageSwitches switches_;
  QWidget* showcase_;
  WelcomeIntroCard* intro_;
  QWidget* header_;
  BrandLockup* lockup_;
  QAbstractButton* themeSwitch_;
  QAbstractButton* languageSwitch_;
  QScrollArea* scroll_;
  QWidget* content_;
  QWidget* card_;
  QPointer<QWidget> body_;
  bool refreshing_ = false;
};

}  // namespace lumora
