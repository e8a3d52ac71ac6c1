/*
 * Lays out and paints the three-button bar of the player. The owner passes a NavBarInputs to
 * setInputs; apply() derives enabled states, labels, icons and the spinner from it, then place()
 * sets the geometry. Clicks go back through the callbacks stored in the same inputs. Each button
 * animates its own enabled state, and the filled one also fades between its label and a progress
 * ring.
 */
#include "app/questions/player/test_player_nav_bar.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "app/ui/app_localizations.h"
#include "app/ui/app_theme.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"
#include "app/ui/motion_effect.h"
#include "app/ui/shared_views.h"
#include "app/ui/styled_views.h"

namespace lumora {
namespace {

constexpr int kChangeMs = 180;

}  // namespace

// enabled_ starts at 1 because a new widget is enabled. Only the filled kind creates label_,
// spinner_ and busy_; for the others they stay null, which the remaining methods test for.
NavBarButton::NavBarButton(Kind kind, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), enabled_(new AnimatedValue(1.0, this)) {
  setCursor(Qt::PointingHandCursor);
  connect(enabled_, &AnimatedValue::valueChanged, this, [this] { update(); });
  if (kind_ == Kind::filled) {
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("check-label"));
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    // Lets clicks on the label reach the button beneath it; the ring gets the same setting.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_ = new ProgressRing(22, this);
    spinner_->setObjectName(QStringLiteral("recording"));
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_->hide();
    busy_ = new AnimatedValue(0.0, this);
    // Cross-fades the two children: at t = 0.25 the label has opacity 0.75 and the ring 0.25. At
    // either end the invisible one is also hidden.
    connect(busy_, &AnimatedValue::valueChanged, this, [this](double t) {
      MotionEffect::Frame labelFrame;
      labelFrame.opacity = 1 - t;
      MotionEffect::of(label_)->setFrame(labelFrame);
      MotionEffect::Frame ringFrame;
      ringFrame.opacity = t;
      MotionEffect::of(spinner_)->setFrame(ringFrame);
      label_->setVisible(t < 1);
      spinner_->setVisible(t > 0);
    });
  }
}

void NavBarButton::setContent(const QString& label, std::optional<Icon> icon, bool mirroredInRtl) {
  setText(label);
  setAccessibleName(label);
  icon_ = icon;
  mirrored_ = mirroredInRtl;
  // A button with an icon does not paint its text, so the label is offered as a tool tip instead.
  setToolTip(icon ? label : QString());
  if (label_) {
    label_->setText(label);
  }
  update();
}

void NavBarButton::setChecking(bool checking) {
  if (!busy_) {
    return;
  }
  const double target = checking ? 1.0 : 0.0;
  // apply() calls this on every resize and input change; comparing targets keeps a running fade
  // from being restarted.
  if (busy_->target() != target) {
    busy_->animateTo(target, std::int64_t(kChangeMs) * 1000, curves::kLinear);
  }
}

void NavBarButton::changeEvent(QEvent* event) {
  // Follows the real enabled state, so the colours fade however the button was enabled or
  // disabled.
  if (event->type() == QEvent::EnabledChange) {
    enabled_->animateTo(isEnabled() ? 1.0 : 0.0, std::int64_t(kChangeMs) * 1000, curves::kLinear);
  }
  QAbstractButton::changeEvent(event);
}

void NavBarButton::resizeEvent(QResizeEvent*) {
  if (label_) {
    // The ring is created together with the label, so one null check covers both. 11 is half of
    // its 22-pixel side, which centres it.
    label_->setGeometry(rect().adjusted(8, 2, -8, -2));
    spinner_->setGeometry(width() / 2 - 11, height() / 2 - 11, 22, 22);
  }
}

void NavBarButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& t = appThemeOf(this);
  const ColorScheme& cs = t.colorScheme;
  // Runs from 0 (disabled colours) to 1 (enabled colours); values between them blend the two
  // during the fade.
  const double e = enabled_->value();
  const QColor disabledFill = withAlpha(cs.onSurface, 0.12);
  const QColor disabledText = withAlpha(cs.onSurface, 0.38);
  QColor fill, text, border;
  switch (kind_) {
    case Kind::filled:
      fill = mixColours(disabledFill, kit::rgba(cs.primary), e);
      text = mixColours(disabledText, kit::rgba(cs.onPrimary), e);
      break;
    case Kind::tonal:
      fill = mixColours(disabledFill, kit::rgba(cs.secondaryContainer), e);
      text = mixColours(disabledText, kit::rgba(cs.onSurface), e);
      break;
    case Kind::outlined:
      fill = QColor(Qt::transparent);
      border = mixColours(withAlpha(cs.onSurface, 0.12), kit::rgba(cs.outline), e);
      text = mixColours(disabledText, kit::rgba(cs.primary), e);
      break;
  }
  // Hover tints the fill by 0.08 and a press by 0.12. The outlined kind has a transparent fill
  // with nothing to blend into, so it takes the translucent tint itself.
  if (isEnabled() && (underMouse() || isDown())) {
    const QColor overlay = withAlpha(text.rgba(), isDown() ? 0.12 : 0.08);
    fill = fill.alpha() == 0 ? overlay : mixColours(fill, text, isDown() ? 0.12 : 0.08);
  }
  const double radius = height() / 2.0;
  // border is set only for the outlined kind; elsewhere it stays an invalid colour and the line
  // width is 0.
  kit::fillRounded(p, QRectF(rect()), radius, fill, border, border.isValid() ? 1 : 0);
  if (label_) {
    // The comparison ends the cycle: without it each paint would queue another palette change, and
    // with it another repaint.
    if (label_->palette().color(QPalette::WindowText) != text) {
      // Set after this paint: the label repaints with the new colour.
      QPointer<QLabel> label(label_);
      QMetaObject::invokeMethod(
          this,
          [label, text, font = t.textTheme.labelLarge.font()] {
            if (label) {
              QPalette pal = label->palette();
              pal.setColor(QPalette::WindowText, text);
              label->setPalette(pal);
              label->setFont(font);
            }
          },
          Qt::QueuedConnection);
    }
    return;
  }
  if (icon_) {
    // Maps x to width - x, so a point at 10 in a 56-pixel button is drawn at 46 and a directional
    // arrow points the other way.
    if (mirrored_ && layoutDirection() == Qt::RightToLeft) {
      p.translate(width(), 0);
      p.scale(-1, 1);
    }
    kit::drawIcon(p, QRectF(rect()), *icon_, 22, text);
    return;
  }
  kit::drawText(p, QRectF(rect()).adjusted(8, 0, -8, 0), t.textTheme.labelLarge, this->text(),
                Qt::AlignCenter, text);
}

TestPlayerNavBar::TestPlayerNavBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("test-player-nav-bar"));
  previous_ = new NavBarButton(NavBarButton::Kind::outlined);
  previous_->setObjectName(QStringLiteral("test-previous"));
  check_ = new NavBarButton(NavBarButton::Kind::filled);
  check_->setObjectName(QStringLiteral("test-check"));
  next_ = new NavBarButton(NavBarButton::Kind::tonal);
  next_->setObjectName(QStringLiteral("test-next"));
  previousPress_ = new PressScale(previous_, this);
  checkPress_ = new PressScale(check_, this);
  nextPress_ = new PressScale(next_, this);
  // The callbacks are looked up in inputs_ at click time, so new inputs need no reconnecting, and
  // an empty one is skipped.
  connect(previous_, &QAbstractButton::clicked, this, [this] {
    if (inputs_.onPrevious) {
      inputs_.onPrevious();
    }
  });
  connect(check_, &QAbstractButton::clicked, this, [this] {
    if (inputs_.onCheck) {
      inputs_.onCheck();
    }
  });
  connect(next_, &QAbstractButton::clicked, this, [this] {
    if (inputs_.onNext) {
      inputs_.onNext();
    }
  });
  apply();
}

// Both limits are strict: a width of exactly 620 is not compact, nor is a scale of 1.5 (16 * 1.5 =
// 24), while 1.6 gives 25.6 and is.
bool TestPlayerNavBar::isCompact(double width, double textScale) {
  return width < kCompactWidth || 16 * textScale > 24;
}

// Two lines of 20 scaled pixels plus 16 of padding, at least 52: scale 1 gives 56, scale 0.8 would
// give 48 and is raised to 52.
double TestPlayerNavBar::rowHeight(double textScale) {
  return std::max(52.0, 2 * 20 * textScale + 16);
}

void TestPlayerNavBar::setInputs(NavBarInputs inputs) {
  inputs_ = std::move(inputs);
  apply();
}

void TestPlayerNavBar::setTextScale(double scale) {
  textScale_ = scale;
  // The size hint depends on the text scale, so the parent layout has to ask for it again.
  updateGeometry();
  apply();
}

// Safe to repeat: it rebuilds the whole state from inputs_, the width and the text scale. While
// checking is set, all three buttons are disabled, so no second check or move can be clicked.
void TestPlayerNavBar::apply() {
  const AppLocalizations& texts = textsOrEnglishOf(this);
  const bool small = compact();
  previous_->setEnabled(inputs_.hasPrevious && !inputs_.checking);
  check_->setEnabled(inputs_.canCheck && !inputs_.checking);
  next_->setEnabled(!inputs_.checking);
  previous_->setContent(texts.previous(),
                        small ? std::optional<Icon>(Icon::arrowBack) : std::nullopt, true);
  check_->setContent(texts.checkAnswer(), std::nullopt, false);
  check_->spinner()->setAccessibleName(texts.savingAnswer());
  check_->setChecking(inputs_.checking);
  const QString nextLabel = inputs_.hasNext ? texts.next() : texts.finishTest();
  std::optional<Icon> nextIcon;
  if (small) {
    nextIcon = inputs_.hasNext ? Icon::arrowForward : Icon::doneAll;
  }
  // The forward arrow flips in right-to-left layouts; the finish icon has no direction and does
  // not.
  next_->setContent(nextLabel, nextIcon, inputs_.hasNext);
  place();
}

QSize TestPlayerNavBar::sizeHint() const {
  // The extra 16 is the 8 pixels above and below the row: 72 in all at scale 1.
  return QSize(640, int(std::ceil(rowHeight(textScale_) + 16)));
}

// Takes off 12 pixels at each side and two gaps of 8. Compact at width 400: 376 inside, two boxes
// of 56 and 248 for the check button. Otherwise the split is 1:2:1, so width 640 gives 150, 300
// and 150.
void TestPlayerNavBar::place() {
  const double rowH = rowHeight(textScale_);
  const double inner = std::max(0.0, width() - 24.0);
  const double gaps = 16;
  double prevW, checkW, nextW;
  if (compact()) {
    prevW = nextW = 56;
    checkW = std::max(0.0, inner - gaps - 112);
  } else {
    const double unit = std::max(0.0, inner - gaps) / 4;
    prevW = nextW = unit;
    checkW = 2 * unit;
  }
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  double x = 12;
  // Positions advance from the left and each box is mirrored on its own, so in right-to-left
  // layouts the previous button ends up on the right. The PressScale wrappers are moved, not the
  // buttons.
  auto put = [&](QWidget* w, double width) {
    const QRectF r = kit::mirrored(QRectF(x, 8, width, rowH), this->width(), rtl);
    w->setGeometry(r.toRect());
    x += width + 8;
  };
  put(previousPress_, prevW);
  put(checkPress_, checkW);
  put(nextPress_, nextW);
}

void TestPlayerNavBar::resizeEvent(QResizeEvent*) {
  // A new width can cross the compact limit, which changes icons and labels as well as positions.
  apply();
}

void TestPlayerNavBar::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange) {
    apply();
  }
  QWidget::changeEvent(event);
}

void TestPlayerNavBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const AppTheme& t = appThemeOf(this);
  p.fillRect(rect(), kit::rgba(t.colorScheme.surface));
  // Elevation 2: a soft shadow along the top edge.
  QLinearGradient shadow(0, 0, 0, 4);
  shadow.setColorAt(0, QColor(0, 0, 0, t.isDark() ? 90 : 34));
  shadow.setColorAt(1, QColor(0, 0, 0, 0));
  p.fillRect(QRectF(0, 0, width(), 4), shadow);
}

}  // namespace lumora
