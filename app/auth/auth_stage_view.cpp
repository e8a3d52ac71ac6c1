/*
 * Builds the frame around the sign-in views: a header with a lockup and two switches, a scrolling
 * page with one card, and a side panel for wide windows. Positions are computed by hand, without
 * Qt layouts. relayout() picks the metrics from the width, places panel, header and scroll area,
 * and ends in layoutCard(), which sizes the card around the body. Resizes and switch changes enter
 * through relayout(); a new body, its size-hint changes and viewport resizes need only
 * layoutCard(). Rectangles are computed left to right, then mirrored for right-to-left.
 */
#include "app/auth/auth_stage_view.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

#include "app/auth/welcome_intro_card.h"
#include "app/ui/app_localizations.h"
#include "app/ui/brand_views.h"
#include "app/ui/illustrations/illustration_painters.h"
#include "app/ui/kit_paint.h"

namespace lumora {

namespace {

constexpr double kHeaderPaddingV = 14;
constexpr double kSwitchSide = 36;
constexpr double kSwitchGap = 8;
constexpr double kAccentStrip = 3;
constexpr double kShowcasePadH = 52;
constexpr double kShowcasePadV = 48;

TextStyle languageLabelStyle(QRgb color) {
  TextStyle s;
  s.families = {fonts::kCairo, fonts::kPlexSansArabic, fonts::kPlusJakarta};
  s.size = 13;
  s.weight = 600;
  s.height = 1.2;
  s.color = color;
  return s;
}

// The two header switches: a bordered square with an icon, or a row of the globe and a label.
class StageSwitchButton : public QAbstractButton {
 public:
  StageSwitchButton(bool withLabel, QWidget* parent) : QAbstractButton(parent), label_(withLabel) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint the button when the pointer enters or leaves; paintEvent() picks its fill
    // from underMouse().
    setAttribute(Qt::WA_Hover);
  }

  void setIcon(Icon icon) {
    icon_ = icon;
    update();
  }
  void setPaddingH(double padding) {
    paddingH_ = padding;
    // This only notifies a layout, and the frame uses none, so relayout() sets the padding first
    // and then reads sizeHint() itself.
    updateGeometry();
  }

  QSize sizeHint() const override {
    if (!label_) {
      return QSize(int(kSwitchSide), int(kSwitchSide));
    }
    // Padding, a 16-pixel globe, a gap of 6, the text, padding: with padding 12 and a text 50 wide
    // this gives 24 + 16 + 6 + 50 = 96. paintEvent() repeats these numbers, so change both
    // together.
    const double w =
        2 * paddingH_ + 16 + 6 + kit::textWidth(languageLabelStyle(0xFF000000), text());
    return QSize(int(std::ceil(w)), int(kSwitchSide));
  }

 protected:
  // The focus ring shows while the keyboard moves the focus, not for a pointer or the window.
  void focusInEvent(QFocusEvent* e) override {
    // hasFocus() alone cannot tell how the focus arrived, so the reason is remembered here for
    // paintEvent().
    keyboardFocus_ = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
                     e->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(e);
  }
  void focusOutEvent(QFocusEvent* e) override {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(e);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const AppPalette pal = appPaletteOf(this);
    const QRectF r(rect());
    const bool hot = underMouse() || isDown();
    kit::fillRounded(p, r, 6, kit::rgba(hot ? pal.surfaceHighlight : pal.surface),
                     kit::rgba(pal.border), 1);
    if (hasFocus() && keyboardFocus_) {
      kit::fillRounded(p, r.adjusted(-0.5, -0.5, 0.5, 0.5), 7, QColor(), kit::rgba(pal.focusRing),
                       2);
    }
    if (!label_) {
      kit::drawIcon(p, r, icon_, 17, kit::rgba(pal.textSecondary));
      return;
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const TextStyle style = languageLabelStyle(pal.textPrimary);
    const QRectF globe =
        kit::mirrored(QRectF(paddingH_, (r.height() - 16) / 2, 16, 16), r.width(), rtl);
    kit::drawIcon(p, globe, Icon::language, 16, kit::rgba(pal.accent));
    const double x = paddingH_ + 16 + 6;
    // Takes what is left after the globe, one pixel more than the measured text: at width 96 and
    // padding 12, x is 34 and the label gets 96 - 34 - 12 + 1 = 51 for a text of 50. The lower
    // bound of 0 keeps a squeezed button from producing a negative width.
    const QRectF label = kit::mirrored(
        QRectF(x, 0, std::max(0.0, r.width() - x - paddingH_ + 1), r.height()), r.width(), rtl);
    kit::drawText(p, label, style, text(), Qt::AlignCenter);
  }

 private:
  bool label_;
  bool keyboardFocus_ = false;
  Icon icon_ = Icon::language;
  double paddingH_ = 12;
};

// The header bar's bottom line.
class StageHeader : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const AppPalette pal = appPaletteOf(this);
    // The one pixel painted here is the final + 1 in the header height that relayout() computes.
    p.fillRect(QRectF(0, height() - 1, width(), 1),
               kit::withOpacity(pal.border, AuthStageView::kHeaderLineOpacity));
  }
};

// The showcase panel: the dotted backdrop, a line along its end edge.
class StageShowcase : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const AppTheme& theme = appThemeOf(this);
    const AppPalette pal = paletteOfTheme(theme);
    const bool dark = theme.isDark();
    p.fillRect(rect(), kit::rgba(pal.surfaceMuted));
    DotGridPainter grid;
    grid.dot = kit::withOpacity(pal.textPrimary, dark ? 0.08 : 0.06).rgba();
    grid.corner = kit::withOpacity(pal.accent, dark ? 0.34 : 0.26).rgba();
    grid.paint(p, QSizeF(size()));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The end edge is the one that touches the main column: right in left-to-right, left in
    // right-to-left.
    p.fillRect(rtl ? QRectF(0, 0, 1, height()) : QRectF(width() - 1, 0, 1, height()),
               kit::rgba(pal.border));
  }
};

// The card: surface, a border, a 3-pixel accent strip across its top.
class StageCard : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const AppPalette pal = appPaletteOf(this);
    const QRectF r(rect());
    QPainterPath shape;
    shape.addRoundedRect(r, 12, 12);
    // The clip bends the straight accent strip around the rounded top corners. It is lifted before
    // the border is drawn, and the border comes last so that neither fill covers it.
    p.setClipPath(shape);
    p.fillRect(r, kit::rgba(pal.surface));
    p.fillRect(QRectF(0, 0, r.width(), kAccentStrip), kit::rgba(pal.accent));
    p.setClipping(false);
    kit::fillRounded(p, r, 12, QColor(), kit::rgba(pal.border), 1);
  }
};

}  // namespace

// Works on its own copy of the theme and replaces only component styles. Colours come from the
// given theme's palette and text styles from its textTheme, which stays unchanged, so sizes and
// weights do not build up when the overrides are applied again.
AppTheme signInThemeOver(AppTheme theme) {
  const AppPalette p = paletteOfTheme(theme);
  const bool ar = theme.arabic;
  // Arabic letters join, and any letter spacing would disturb the joins, so only the other script
  // is tightened.
  const double tight = ar ? 0.0 : -0.1;
  ComponentThemes& c = theme.components;
  const TextStyle label = theme.textTheme.labelLarge;

  c.filled.background = p.accent;
  c.filled.foreground = p.onAccent;
  c.filled.disabledBackground = kit::withOpacity(p.accent, 0.45).rgba();
  c.filled.disabledForeground = kit::withOpacity(p.onAccent, 0.8).rgba();
  c.filled.side = {};
  c.filled.minHeight = 50;
  c.filled.fullWidth = true;
  c.filled.paddingH = 20;
  c.filled.paddingV = 14;
  c.filled.text = label.withWeight(700).withSize(15);
  c.filled.text.letterSpacing = tight;
  c.filled.radius = 8;

  c.outlined.background = p.surface;
  c.outlined.foreground = p.textPrimary;
  c.outlined.side = {p.borderStrong, 1};
  c.outlined.minHeight = 50;
  c.outlined.fullWidth = true;
  c.outlined.paddingH = 18;
  c.outlined.paddingV = 14;
  c.outlined.text = label.withWeight(600).withSize(14.5);
  c.outlined.text.letterSpacing = tight;
  c.outlined.radius = 8;

  c.text.foreground = accentText(p);
  c.text.paddingH = 10;
  c.text.paddingV = 8;
  c.text.text = label.withWeight(600).withSize(14);
  c.text.radius = 6;

  InputTheme& in = c.input;
  in.hint = theme.textTheme.bodyMedium.withColor(p.textSecondary).withSize(14.5).withWeight(400);
  in.errorMaxLines = 3;
  in.floatingLabelStart = true;
  in.dense = false;
  in.contentPadding = 14;
  in.contentPaddingV = 15;
  in.iconColor = p.textSecondary;
  in.fill = p.surfaceMuted;
  in.radius = 8;
  in.enabled = {p.border, 1};
  in.focused = {p.focusRing, 1.6};
  in.error = {p.danger, 1};
  in.focusedError = {p.danger, 1.6};
  return theme;
}

AppTheme buildSignInTheme(bool arabic, Brightness brightness) {
  const QLocale locale(arabic ? QStringLiteral("ar") : QStringLiteral("en"));
  return signInThemeOver(brightness == Brightness::dark ? buildDarkTheme(locale)
                                                        : buildLightTheme(locale));
}

QPixmap googleLogo(double devicePixelRatio) {
  // The side is in device pixels: 19 at ratio 2 gives 38, and 19 at 1.5 gives 28.5, rounded to 29.
  const int side = int(std::lround(kGoogleLogoSize * devicePixelRatio));
  QPixmap logo(QStringLiteral(":/assets/branding/google.png"));
  // A resource that cannot be loaded comes back as a null pixmap, so callers must be ready for
  // one.
  if (logo.isNull()) {
    return logo;
  }
  logo = logo.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // Tells Qt that the pixels are dense; without it the 38-pixel image would be drawn 38 logical
  // pixels wide instead of 19.
  logo.setDevicePixelRatio(devicePixelRatio);
  return logo;
}

AuthStageWidthClass AuthStageMetrics::classFor(double width) {
  if (width >= 960) {
    return AuthStageWidthClass::wide;
  }
  return width < 400 ? AuthStageWidthClass::narrow : AuthStageWidthClass::medium;
}

AuthStageMetrics AuthStageMetrics::of(AuthStageWidthClass c) {
  const bool narrow = c == AuthStageWidthClass::narrow;
  const bool wide = c == AuthStageWidthClass::wide;
  // The struct has no default values, so every field must be assigned below for each width class,
  // or the layout would read an indeterminate number.
  AuthStageMetrics m;
  m.widthClass = c;
  m.headerPaddingH = narrow ? 16 : 28;
  m.lockupHeight = narrow ? 32 : 36;
  m.languagePaddingH = narrow ? 10 : 12;
  m.areaTop = wide ? 32 : 20;
  m.areaBottom = 28;
  m.areaSide = narrow ? 14 : 28;
  if (wide) {
    m.cardLeft = 34, m.cardTop = 32, m.cardRight = 34, m.cardBottom = 30;
  } else if (narrow) {
    m.cardLeft = 18, m.cardTop = 22, m.cardRight = 18, m.cardBottom = 22;
  } else {
    m.cardLeft = 26, m.cardTop = 26, m.cardRight = 26, m.cardBottom = 24;
  }
  return m;
}

// The medium metrics only give the lockup a height to start with. The closing setSwitches({}) runs
// the first relayout(), so all child widgets must exist before it.
AuthStageView::AuthStageView(QWidget* parent)
    : QWidget(parent), metrics_(AuthStageMetrics::of(AuthStageWidthClass::medium)) {
  setObjectName(QStringLiteral("AuthStageView"));
  showcase_ = new StageShowcase(this);
  // Being a child of the showcase, the intro card is hidden and shown together with it.
  intro_ = new WelcomeIntroCard(false, showcase_);
  header_ = new StageHeader(this);
  lockup_ = new BrandLockup(metrics_.lockupHeight, true, LumoraLockupLayout::horizontal, header_);
  lockup_->setScaleDown(true);
  auto* theme = new StageSwitchButton(false, header_);
  theme->setObjectName(QStringLiteral("theme-switch"));
  // Both switch members are declared as QAbstractButton but must hold a StageSwitchButton, because
  // setSwitches() and relayout() cast them back with static_cast.
  themeSwitch_ = theme;
  auto* language = new StageSwitchButton(true, header_);
  language->setObjectName(QStringLiteral("language-switch"));
  languageSwitch_ = language;
  // The handler looks up switches_ at the moment of the click, so setSwitches() can swap the
  // callbacks without reconnecting. An unset callback makes the click do nothing.
  connect(themeSwitch_, &QAbstractButton::clicked, this, [this] {
    if (switches_.onTheme) {
      switches_.onTheme();
    }
  });
  connect(languageSwitch_, &QAbstractButton::clicked, this, [this] {
    if (switches_.onLanguage) {
      switches_.onLanguage();
    }
  });

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // layoutCard() sets the content's size itself; a resizable widget would have its size managed by
  // the scroll area instead.
  scroll_->setWidgetResizable(false);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setAutoFillBackground(false);
  content_ = new QWidget;
  content_->setAutoFillBackground(false);
  card_ = new StageCard(content_);
  card_->setObjectName(QStringLiteral("auth-card"));
  scroll_->setWidget(content_);
  // The viewport also changes width when the vertical scroll bar comes or goes, which no
  // resizeEvent() of the frame reports.
  scroll_->viewport()->installEventFilter(this);
  // A new size hint of the body arrives at its parent, the card, as a layout request.
  card_->installEventFilter(this);
  refreshTheme();
  setSwitches({});
}

void AuthStageView::setBody(QWidget* body) {
  // Without this check, passing the current body again would delete it and then use the dead
  // pointer.
  if (body_ == body) {
    return;
  }
  if (body_) {
    delete body_;
  }
  body_ = body;
  if (body_) {
    body_->setParent(card_);
    // setParent() leaves a widget hidden, so it has to be shown explicitly. A null body skips this
    // and leaves a card with only its strip and padding.
    body_->show();
  }
  layoutCard();
}

void AuthStageView::setSwitches(AuthStageSwitches switches) {
  // The argument is taken by value, so changeEvent() can pass switches_ itself: the member is
  // refilled from a copy.
  switches_ = std::move(switches);
  auto* theme = static_cast<StageSwitchButton*>(themeSwitch_);
  theme->setIcon(switches_.themeIcon);
  theme->setToolTip(switches_.themeLabel);
  theme->setAccessibleName(switches_.themeLabel);
  languageSwitch_->setText(switches_.languageLabel);
  const AppLocalizations* l10n = maybeAppLocalizationsOf(this);
  // Uses the localizations found around the frame, or picks Arabic or English by the widget's
  // locale when there are none, as may be the case before the frame has a parent.
  languageSwitch_->setAccessibleName(
      (l10n ? *l10n
            : (isArabicLocale(locale()) ? AppLocalizations::arabic() : AppLocalizations::english()))
          .changeLanguage());
  // The label's width decides where both switches and the lockup go.
  relayout();
}

void AuthStageView::scrollToTop() {
  scroll_->verticalScrollBar()->setValue(0);
}

void AuthStageView::refreshTheme() {
  // Palette or font changes raised while the overlay is being set come back through changeEvent();
  // the flag stops them from starting another refresh.
  if (refreshing_) {
    return;
  }
  refreshing_ = true;
  // The theme around the frame, read past the frame's own overlay.
  setAppThemeOverlay(this, signInThemeOver(appThemeOf(parentWidget())));
  refreshing_ = false;
  update();
  // The header, switches, showcase and card read their colours while painting, so a repaint is
  // enough to bring them up to date.
  for (QWidget* w : findChildren<QWidget*>()) {
    w->update();
  }
}

void AuthStageView::changeEvent(QEvent* e) {
  switch (e->type()) {
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::ParentChange:
      refreshTheme();
      break;
    case QEvent::LanguageChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::LocaleChange:
      // These events can change texts and direction as well as the theme, so the switches are set
      // again, which renews the accessible name and mirrors the layout.
      refreshTheme();
      setSwitches(switches_);
      break;
    default:
      break;
  }
  QWidget::changeEvent(e);
}

bool AuthStageView::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == card_ && event->type() == QEvent::LayoutRequest) ||
      (watched == scroll_->viewport() && event->type() == QEvent::Resize)) {
    layoutCard();
  }
  // The event is only observed; the base result lets the card and the viewport still handle it.
  return QWidget::eventFilter(watched, event);
}

void AuthStageView::resizeEvent(QResizeEvent*) {
  relayout();
}

void AuthStageView::relayout() {
  const double w = width();
  const double h = height();
  metrics_ = AuthStageMetrics::forWidth(w);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const bool wide = metrics_.widthClass == AuthStageWidthClass::wide;

  // The showcase takes 5 parts and the main column 6, the showcase first in reading order.
  const double showcaseW = wide ? std::round(w * 5 / 11) : 0;
  showcase_->setVisible(wide);
  if (wide) {
    // At width 1100 the showcase gets 500 and the column 600. The intro card is then min(428, 500
    // - 2 * 52) = 396 wide.
    showcase_->setGeometry(kit::mirrored(QRectF(0, 0, showcaseW, h), w, rtl).toRect());
    const double cardW =
        std::min(kShowcaseCardMaxWidth, std::max(0.0, showcaseW - 2 * kShowcasePadH));
    const double cardH = intro_->heightForWidth(int(cardW));
    // Centres the card but keeps at least 48 above it, so a card too tall for the window runs over
    // at the bottom and its top stays in view.
    const double top = std::max(kShowcasePadV, (h - cardH) / 2);
    intro_->setGeometry(QRectF((showcaseW - cardW) / 2, top, cardW, cardH).toRect());
  }
  const QRectF column = kit::mirrored(QRectF(showcaseW, 0, w - showcaseW, h), w, rtl);

  // Header bar: the lockup at the start, then 8, the theme switch, 8, the language switch.
  const double headerH =
      kHeaderPaddingV + std::max(kSwitchSide, metrics_.lockupHeight) + kHeaderPaddingV + 1;
  // The height is 14 + 36 + 14 + 1 = 65 in every width class: the narrow lockup is only 32 high,
  // but the switches keep the row at 36.
  header_->setGeometry(QRectF(column.left(), 0, column.width(), headerH).toRect());
  auto* language = static_cast<StageSwitchButton*>(languageSwitch_);
  language->setPaddingH(metrics_.languagePaddingH);
  const double rowW = column.width() - 2 * metrics_.headerPaddingH;
  const double langW = language->sizeHint().width();
  const double midY = kHeaderPaddingV + std::max(kSwitchSide, metrics_.lockupHeight) / 2;
  // Places from the end edge backwards. In a column 380 wide with padding 16 and a language switch
  // of 80, that switch starts at 284, the theme switch at 240, and the lockup has 240 - 8 - 16 =
  // 216 left.
  double x = metrics_.headerPaddingH + rowW - langW;
  // Coordinates are relative to the header, so the mirroring uses the column's width, not the
  // window's. Each widget is centred on midY.
  const auto place = [&](QWidget* widget, double left, double width, double height) {
    widget->setGeometry(
        kit::mirrored(QRectF(left, midY - height / 2, width, height), column.width(), rtl)
            .toRect());
  };
  place(languageSwitch_, x, langW, kSwitchSide);
  x -= kSwitchGap + kSwitchSide;
  place(themeSwitch_, x, kSwitchSide, kSwitchSide);
  if (lockup_->lockupHeight() != metrics_.lockupHeight) {
    // A new height keeps the entrance already played.
    const bool played = lockup_->entranceStarted();
    // A pointer obtained earlier from lockup() is invalid after this, so callers should fetch it
    // anew rather than keep it.
    delete lockup_;
    lockup_ =
        new BrandLockup(metrics_.lockupHeight, !played, LumoraLockupLayout::horizontal, header_);
    lockup_->setScaleDown(true);
    // A child created after its parent became visible stays hidden until it is shown.
    lockup_->show();
  }
  const double lockupRoom = std::max(0.0, x - kSwitchGap - metrics_.headerPaddingH);
  const double lockupW = std::min(lockup_->naturalWidth(), lockupRoom);
  place(lockup_, metrics_.headerPaddingH, std::ceil(lockupW), metrics_.lockupHeight);

  scroll_->setGeometry(
      QRectF(column.left(), headerH, column.width(), std::max(0.0, h - headerH)).toRect());
  // Needed even when the viewport keeps its size and sends no resize event, since new metrics or a
  // new direction still move the card.
  layoutCard();
  update();
}

void AuthStageView::layoutCard() {
  const QWidget* viewport = scroll_->viewport();
  const double vw = viewport->width();
  const double vh = viewport->height();
  const AuthStageMetrics& m = metrics_;
  // In a medium viewport of 600 by 700 the card is min(452, 600 - 56) = 452 wide and the body 400.
  // A body 300 high makes the card 353, the free height is 652, and the card's top lands at 20 +
  // 299 / 2 = 169.5.
  const double cardW = std::max(0.0, std::min(kCardMaxWidth, vw - 2 * m.areaSide));
  const double bodyW = std::max(0.0, cardW - m.cardLeft - m.cardRight);
  double bodyH = 0;
  if (body_) {
    bodyH =
        body_->hasHeightForWidth() ? body_->heightForWidth(int(bodyW)) : body_->sizeHint().height();
    // As a layout would: the hint within the body's own minimum and maximum.
    bodyH = std::max<double>(bodyH, body_->minimumSizeHint().height());
    // Runs after the minimum size hint is applied, so a maximum height set on the body wins over
    // that hint.
    bodyH = std::clamp<double>(bodyH, body_->minimumHeight(), body_->maximumHeight());
  }
  const double cardH = kAccentStrip + m.cardTop + bodyH + m.cardBottom;
  const double minH = std::max(0.0, vh - m.areaTop - m.areaBottom);
  // The content is at least as high as the viewport, which centres a short card. A taller card
  // stretches it and makes the page scroll, with the card's top staying at areaTop.
  const double contentH = m.areaTop + std::max(minH, cardH) + m.areaBottom;
  content_->resize(int(vw), int(std::ceil(contentH)));
  const double top = m.areaTop + std::max(0.0, (minH - cardH) / 2);
  card_->setGeometry(QRectF((vw - cardW) / 2, top, cardW, cardH).toRect());
  if (body_) {
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    body_->setGeometry(
        kit::mirrored(QRectF(m.cardLeft, kAccentStrip + m.cardTop, bodyW, bodyH), cardW, rtl)
            .toRect());
  }
}

void AuthStageView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kit::rgba(appPaletteOf(this).background));
}

}  // namespace lumora
