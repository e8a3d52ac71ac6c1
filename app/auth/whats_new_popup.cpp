#include "app/auth/whats_new_popup.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <QCoroSignal>

#include <algorithm>
#include <cmath>

#include "app/core/clock.h"
#include "app/ui/animated_views.h"
#include "app/ui/app_button.h"
#include "app/ui/app_theme.h"
#include "app/ui/illustrations/blurred_shadow.h"
#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"
#include "app/ui/motion_controller.h"
#include "app/ui/overlays.h"
#include "app/ui/shared_views.h"

namespace lumora {

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kSky = 0xFF38BDF8;
constexpr QRgb kInk = 0xFF0F172A;
constexpr QRgb kSea = 0xFF0369A1;
const QString kCloseLabel = QStringLiteral("Close What's New popup");

QColor tint(QRgb rgb, double opacity) {
  return kit::withOpacity(rgb, opacity);
}

TextStyle headingStyle(const QWidget* w) {
  return appThemeOf(w).textTheme.headlineSmall;
}

TextStyle bodyStyle(const QWidget* w) {
  return appThemeOf(w).textTheme.bodyMedium;
}

TextStyle slideTitleStyle(const QWidget* w) {
  TextStyle s = headingStyle(w).withSize(14.5).withWeight(800).withColor(kWhite);
  s.height = 1.25;
  return s;
}

TextStyle slideSubtitleStyle(const QWidget* w) {
  TextStyle s = bodyStyle(w).withSize(12).withWeight(600).withColor(tint(0xFFE0E7FF, 0.84).rgba());
  s.height = 1.35;
  return s;
}

std::shared_ptr<Clock> clockOrSystem(std::shared_ptr<Clock> clock) {
  return clock ? std::move(clock) : std::make_shared<SystemClock>();
}

}  // namespace

// ---- The slides' parts ----

class WhatsNewSlideCanvas : public QWidget {
 public:
  explicit WhatsNewSlideCanvas(WhatsNewSlides* slides) : QWidget(slides), slides_(slides) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    slides_->painter().paint(p, QSizeF(size()));
  }

 private:
  WhatsNewSlides* slides_;
};

// The current slide's title and subtitle; a change cross-fades them, the new text rising from
// 14 % of its height below.
class WhatsNewSlideCaption : public QWidget {
 public:
  explicit WhatsNewSlideCaption(QWidget* parent)
      : QWidget(parent), fade_(new MotionController(WhatsNewSlides::kCaptionMs, this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(fade_, &MotionController::valueChanged, this, qOverload<>(&QWidget::update));
    fade_->stopAt(1);
  }

  void setSlide(const WhatsNewSlide& slide, bool animate) {
    previous_ = current_;
    current_ = slide;
    setAccessibleName(slide.title + QStringLiteral(". ") + slide.subtitle);
    if (animate && previous_ && !MotionWatch::reduced()) {
      fade_->forward(0);
    } else {
      fade_->stopAt(1);
    }
    update();
  }

  static double textHeight(const QWidget* w, const WhatsNewSlide& slide, double width) {
    return kit::clampedHeight(slideTitleStyle(w), slide.title, width, 2) + 3 +
           kit::clampedHeight(slideSubtitleStyle(w), slide.subtitle, width, 4);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setLayoutDirection(layoutDirection());
    const double t = fade_->value();
    if (previous_ && t < 1) {
      const double out = curves::kEaseInCubic.transform(1 - t);
      paintText(p, *previous_, out);
    }
    if (current_) {
      paintText(p, *current_, t >= 1 ? 1 : curves::kEaseOutCubic.transform(t));
    }
  }

 private:
  void paintText(QPainter& p, const WhatsNewSlide& slide, double shown) {
    if (shown <= 0) {
      return;
    }
    const double h = textHeight(this, slide, width());
    p.save();
    p.setOpacity(shown);
    p.translate(0, 0.14 * h * (1 - shown));
    const TextStyle title = slideTitleStyle(this);
    const double used = kit::drawClamped(p, QRectF(0, 0, width(), h), title, slide.title, 2,
                                         Qt::AlignLeading | Qt::AlignTop);
    kit::drawClamped(p, QRectF(0, used + 3, width(), h), slideSubtitleStyle(this), slide.subtitle,
                     4, Qt::AlignLeading | Qt::AlignTop);
    p.restore();
  }

  MotionController* fade_;
  std::optional<WhatsNewSlide> current_;
  std::optional<WhatsNewSlide> previous_;
};

// One dot of the row: 26 by 8 while current (filled by the slide timer's progress), else 8 by 8.
class WhatsNewSlideDot : public QAbstractButton {
 public:
  WhatsNewSlideDot(WhatsNewSlides* slides, int index)
      : QAbstractButton(slides), slides_(slides), width_(new AnimatedValue(8, this)) {
    setObjectName(QStringLiteral("whats_new_dot_%1").arg(index));
    setAccessibleName(slides->slides()[std::size_t(index)].label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    connect(width_, &AnimatedValue::valueChanged, slides, [slides] { slides->update(); });
  }

  void setCurrent(bool current, bool animate) {
    current_ = current;
    const double target = current ? 26 : 8;
    if (animate) {
      width_->animateTo(target, std::int64_t(WhatsNewSlides::kDotMs) * 1000, curves::kEaseOutCubic);
    } else {
      width_->jumpTo(target);
    }
    update();
  }
  double dotWidth() const { return width_->value(); }
  bool current() const { return current_; }
  AnimatedValue* widthAnimation() const { return width_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF dot(3, 6, dotWidth(), 8);
    if (!current_) {
      kit::fillRounded(p, dot, 4, tint(kWhite, 0.34));
      return;
    }
    kit::fillRounded(p, dot, 4, tint(kWhite, 0.24));
    const double fill = std::clamp(slides_->slideProgress(), 0.0, 1.0) * dot.width();
    if (fill > 0) {
      p.save();
      QPainterPath clip;
      clip.addRoundedRect(dot, 4, 4);
      p.setClipPath(clip);
      p.fillRect(QRectF(dot.left(), dot.top(), fill, dot.height()), kit::rgba(kSky));
      p.restore();
    }
  }

 private:
  WhatsNewSlides* slides_;
  AnimatedValue* width_;
  bool current_ = false;
};

// ---- WhatsNewSlides ----

WhatsNewSlides::WhatsNewSlides(std::vector<WhatsNewSlide> slides, bool compact,
                               std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent),
      slides_(std::move(slides)),
      compact_(compact),
      clock_(clockOrSystem(std::move(clock))),
      changedAt_(clock_->nowMillis()),
      timer_(new MotionController(kSlideMs, this)),
      ambient_(new MotionController(kAmbientMs, this)),
      canvas_(new WhatsNewSlideCanvas(this)),
      caption_(new WhatsNewSlideCaption(this)) {
  if (slides_.empty()) {
    slides_ = WhatsNewAnnouncement::current().slides;
  }
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setMouseTracking(false);
  for (int i = 0; i < int(slides_.size()); ++i) {
    auto* dot = new WhatsNewSlideDot(this, i);
    connect(dot, &QAbstractButton::clicked, this, [this, i] { showWhatsNewSlide(i); });
    dot->setCurrent(i == 0, false);
    dots_.push_back(dot);
  }
  caption_->setSlide(slides_.front(), false);
  canvas_->setObjectName(QStringLiteral("whats-new-canvas-") +
                         toString(slides_.front().kind).section(u'.', 1));
  connect(ambient_, &MotionController::valueChanged, canvas_, qOverload<>(&QWidget::update));
  connect(timer_, &MotionController::valueChanged, this, [this] {
    if (index_ < int(dots_.size())) {
      dots_[std::size_t(index_)]->update();
    }
  });
  connect(timer_, &MotionController::completed, this, [this] { onTimerDone(); });
  connect(&MotionWatch::instance(), &MotionWatch::changed, this, [this] { syncMotion(); });
  syncMotion();
}

WhatsNewSlides::~WhatsNewSlides() = default;

QWidget* WhatsNewSlides::canvas() const {
  return canvas_;
}

void WhatsNewSlides::setCorners(CornerRadii corners) {
  corners_ = corners;
  update();
}

void WhatsNewSlides::syncMotion() {
  if (MotionWatch::reduced()) {
    ambient_->stopAt(kReducedAmbient);
    timer_->stopAt(timer_->value());
  } else {
    ambient_->repeat(false);
    if (!paused_ && !timer_->running()) {
      timer_->forward(timer_->value() >= 1 ? 0 : timer_->value());
    }
  }
  canvas_->update();
  update();
}

void WhatsNewSlides::onTimerDone() {
  if (MotionWatch::reduced() || paused_) {
    return;
  }
  showWhatsNewSlide(index_ + 1);
}

void WhatsNewSlides::showWhatsNewSlide(int index) {
  const int count = int(slides_.size());
  const int next = ((index % count) + count) % count;
  if (next != index_) {
    previous_ = slides_[std::size_t(index_)].kind;
    index_ = next;
    changedAt_ = clock_->nowMillis();
    const WhatsNewSlide& slide = slides_[std::size_t(next)];
    canvas_->setObjectName(QStringLiteral("whats-new-canvas-") +
                           toString(slide.kind).section(u'.', 1));
    caption_->setSlide(slide, true);
    for (int i = 0; i < count; ++i) {
      dots_[std::size_t(i)]->setCurrent(i == next, true);
    }
  }
  if (!MotionWatch::reduced()) {
    timer_->stopAt(0);
    if (!paused_) {
      timer_->forward(0);
    }
  }
  canvas_->update();
  update();
}

WhatsNewSlidePainter WhatsNewSlides::painter() const {
  WhatsNewSlidePainter p;
  p.kind = slides_[std::size_t(index_)].kind;
  p.previous = previous_;
  if (MotionWatch::reduced()) {
    p.transition = 1;
    p.entrance = 1;
    p.phase = WhatsNewSlidePainter::kStillPhase;
    return p;
  }
  const double since = double(clock_->nowMillis() - changedAt_);
  p.transition = std::clamp(since / WhatsNewSlidePainter::kTransitionMs, 0.0, 1.0);
  p.entrance = std::clamp(since / WhatsNewSlidePainter::kEntranceMs, 0.0, 1.0);
  p.phase = 12 * ambient_->value();
  return p;
}

double WhatsNewSlides::slideProgress() const {
  return MotionWatch::reduced() ? 1.0 : timer_->value();
}

double WhatsNewSlides::captionHeight(double width) const {
  double h = 0;
  for (const WhatsNewSlide& slide : slides_) {
    h = std::max(h, WhatsNewSlideCaption::textHeight(this, slide, width));
  }
  return std::ceil(h);
}

int WhatsNewSlides::heightForWidth(int width) const {
  const QMargins pad = compact_ ? QMargins(14, 14, 14, 12) : QMargins(18, 20, 18, 18);
  const double inner = std::max(1, width - pad.left() - pad.right());
  const double h = pad.top() + (compact_ ? 142 : 210) + (compact_ ? 8 : 12) + captionHeight(inner) +
                   12 + 20 + pad.bottom();
  return int(std::ceil(h));
}

QSize WhatsNewSlides::sizeHint() const {
  const int w = compact_ ? 420 : 270;
  return QSize(w, heightForWidth(w));
}

void WhatsNewSlides::place() {
  const QMargins pad = compact_ ? QMargins(14, 14, 14, 12) : QMargins(18, 20, 18, 18);
  const int inner = std::max(1, width() - pad.left() - pad.right());
  const int canvasH = compact_ ? 142 : 210;
  canvas_->setGeometry(pad.left(), pad.top(), inner, canvasH);
  const int captionTop = pad.top() + canvasH + (compact_ ? 8 : 12);
  const int captionH = int(captionHeight(inner));
  caption_->setGeometry(pad.left(), captionTop, inner, captionH);
  const int dotsTop = captionTop + captionH + 12;
  double total = 0;
  for (const WhatsNewSlideDot* dot : dots_) {
    total += dot->dotWidth() + 6;
  }
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  double x = (width() - total) / 2;
  for (std::size_t i = 0; i < dots_.size(); ++i) {
    WhatsNewSlideDot* dot = dots_[rtl ? dots_.size() - 1 - i : i];
    const int w = int(std::ceil(dot->dotWidth() + 6));
    dot->setGeometry(int(std::round(x)), dotsTop, w, 20);
    x += dot->dotWidth() + 6;
  }
}

void WhatsNewSlides::resizeEvent(QResizeEvent*) {
  place();
}

void WhatsNewSlides::paintEvent(QPaintEvent*) {
  // The dots' widths animate: keep them in place.
  place();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(rect());
  const double shortest = std::min(r.width(), r.height());
  QRadialGradient backdrop(QPointF(r.width() / 2, r.height() / 2 * (1 - 0.55)), 1.15 * shortest);
  backdrop.setColorAt(0, kit::rgba(0xFF312E81));
  backdrop.setColorAt(0.5, kit::rgba(0xFF1E1B4B));
  backdrop.setColorAt(1, kit::rgba(kInk));
  p.fillPath(corners_.path(r), backdrop);
}

void WhatsNewSlides::enterEvent(QEnterEvent* e) {
  paused_ = true;
  timer_->stopAt(timer_->value());
  QWidget::enterEvent(e);
}

void WhatsNewSlides::leaveEvent(QEvent* e) {
  paused_ = false;
  if (!MotionWatch::reduced()) {
    timer_->forward(0);
  }
  QWidget::leaveEvent(e);
}

void WhatsNewSlides::mousePressEvent(QMouseEvent* e) {
  drag_.clear();
  if (e->button() == Qt::LeftButton) {
    drag_.push_back({e->timestamp(), e->position().x()});
  }
}

void WhatsNewSlides::mouseMoveEvent(QMouseEvent* e) {
  if (!drag_.empty()) {
    drag_.push_back({e->timestamp(), e->position().x()});
  }
}

void WhatsNewSlides::mouseReleaseEvent(QMouseEvent* e) {
  if (drag_.empty() || e->button() != Qt::LeftButton) {
    return;
  }
  drag_.push_back({e->timestamp(), e->position().x()});
  // The speed over the last 100 ms of the drag.
  const Sample end = drag_.back();
  Sample start = drag_.front();
  for (const Sample& s : drag_) {
    if (end.at - s.at <= 100 && s.at < end.at) {
      start = s;
      break;
    }
  }
  drag_.clear();
  if (end.at <= start.at) {
    return;
  }
  const double speed = (end.x - start.x) * 1000.0 / double(end.at - start.at);
  if (std::abs(speed) >= kSwipeSpeed) {
    showWhatsNewSlide(speed > 0 ? index_ - 1 : index_ + 1);
  }
}

// ---- WhatsNewFeatureRow ----

namespace {

TextStyle featureTitleStyle(const QWidget* w) {
  return bodyStyle(w).withSize(14).withWeight(800).withColor(appPaletteOf(w).textPrimary);
}

TextStyle featureBodyStyle(const QWidget* w) {
  TextStyle s = bodyStyle(w).withSize(12.5).withColor(appPaletteOf(w).textSecondary);
  s.height = 1.4;
  return s;
}

struct FeatureIcon {
  Icon icon;
  QRgb color;
  QColor tile;
};

FeatureIcon featureIcon(WhatsNewIconKind kind, bool dark) {
  switch (kind) {
    case WhatsNewIconKind::camera:
      return {Icon::photoCamera, kSea, tint(kSea, 0.14)};
    case WhatsNewIconKind::rubric:
      return {Icon::factCheck, 0xFF057A55, tint(0xFF057A55, 0.15)};
    case WhatsNewIconKind::bookmark:
      return {Icon::bookmarkAdded, dark ? 0xFFFBBF24 : 0xFFD97706, tint(0xFFF59E0B, 0.16)};
  }
  return {Icon::info, kSea, tint(kSea, 0.14)};
}

constexpr int kTile = 38;

}  // namespace

WhatsNewFeatureRow::WhatsNewFeatureRow(WhatsNewFeature feature, QWidget* parent)
    : QWidget(parent), feature_(std::move(feature)) {
  setObjectName(QStringLiteral("whats_new_feature_") + feature_.id);
  setAccessibleName(feature_.title + QStringLiteral(". ") + feature_.body);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int WhatsNewFeatureRow::heightForWidth(int width) const {
  const double text = std::max(1, width - 28 - kTile - 12);
  const double column = kit::wrappedHeight(featureTitleStyle(this), feature_.title, text) + 4 +
                        kit::wrappedHeight(featureBodyStyle(this), feature_.body, text);
  return int(std::ceil(std::max<double>(kTile, column) + 24));
}

QSize WhatsNewFeatureRow::sizeHint() const {
  return QSize(360, heightForWidth(360));
}

void WhatsNewFeatureRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setLayoutDirection(layoutDirection());
  const AppPalette pal = appPaletteOf(this);
  const QRectF r(rect());
  kit::fillRounded(p, r, 16, kit::rgba(pal.surfaceMuted), kit::rgba(pal.border), 1);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const FeatureIcon icon = featureIcon(feature_.icon, appThemeOf(this).isDark());
  const QRectF tile = kit::mirrored(QRectF(14, 12, kTile, kTile), r.width(), rtl);
  kit::fillRounded(p, tile, 11, icon.tile);
  kit::drawIcon(p, tile, icon.icon, 20, kit::rgba(icon.color));
  const double textW = std::max(1.0, r.width() - 28 - kTile - 12);
  const QRectF column =
      kit::mirrored(QRectF(14 + kTile + 12, 12, textW, r.height() - 24), r.width(), rtl);
  const double used = kit::drawWrapped(p, column, featureTitleStyle(this), feature_.title,
                                       Qt::AlignLeading | Qt::AlignTop);
  kit::drawWrapped(p, column.adjusted(0, used + 4, 0, 0), featureBodyStyle(this), feature_.body,
                   Qt::AlignLeading | Qt::AlignTop);
}

// ---- WhatsNewCard ----

namespace {

// "WHAT'S NEW" with a sparkle in a sea-blue pill.
class WhatsNewPill : public QWidget {
 public:
  explicit WhatsNewPill(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("WHAT'S NEW"));
  }
  static TextStyle style(const QWidget* w) {
    TextStyle s = bodyStyle(w).withSize(11).withWeight(800).withColor(kSea);
    s.letterSpacing = 0.5;
    s.height = 1.3;
    return s;
  }
  QSize sizeHint() const override {
    const double w = 10 + 13 + 5 + kit::textWidth(style(this), accessibleName()) + 10;
    const double h = 4 + std::max(13.0, kit::lineHeight(style(this))) + 4;
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setLayoutDirection(layoutDirection());
    const QRectF r(rect());
    kit::fillRounded(p, r, r.height() / 2, tint(kSea, 0.14));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF icon = kit::mirrored(QRectF(10, (r.height() - 13) / 2, 13, 13), r.width(), rtl);
    kit::drawIcon(p, icon, Icon::autoAwesome, 13, kit::rgba(kSea));
    const QRectF text = kit::mirrored(QRectF(28, 0, r.width() - 38, r.height()), r.width(), rtl);
    kit::drawText(p, text, style(this), accessibleName(), Qt::AlignLeading | Qt::AlignVCenter);
  }
};

// "Got it": outlined, radius 13, at least 88 by 44.
class GotItButton : public QAbstractButton {
 public:
  explicit GotItButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("whats_new_dismiss_btn"));
    setText(QStringLiteral("Got it"));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
  }
  static TextStyle style(const QWidget* w) {
    return bodyStyle(w).withSize(14).withWeight(700).withColor(appPaletteOf(w).textPrimary);
  }
  QSize sizeHint() const override {
    return QSize(std::max(88, int(std::ceil(kit::textWidth(style(this), text()) + 36))), 44);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    const QColor fill = isDown()                     ? tint(pal.textPrimary, 0.10)
                        : underMouse() || hasFocus() ? tint(pal.textPrimary, 0.05)
                                                     : QColor(Qt::transparent);
    kit::fillRounded(p, QRectF(rect()), 13, fill, kit::rgba(pal.border), 1);
    p.setLayoutDirection(layoutDirection());
    kit::drawText(p, QRectF(rect()).adjusted(18, 0, -18, 0), style(this), text(), Qt::AlignCenter);
  }
};

// The card's column, laid out for its width.
class CardContent : public QWidget {
 public:
  CardContent(const WhatsNewAnnouncement& a, bool compact, std::function<void()> close,
              std::function<void()> explore, const WhatsNewCtaFactory& cta)
      : compact_(compact) {
    pill_ = new WhatsNewPill(this);
    title_ = new TextBlock(a.title, [compact, this](const AppTheme& t) {
      TextStyle s = t.textTheme.headlineSmall.withSize(compact ? 20 : 23)
                        .withWeight(800)
                        .withColor(appPaletteOf(this).textPrimary);
      s.height = 1.2;
      return s;
    });
    title_->setParent(this);
    title_->setObjectName(QStringLiteral("whats_new_title"));
    body_ = new TextBlock(a.body, [this](const AppTheme& t) {
      TextStyle s =
          t.textTheme.bodyMedium.withSize(13.5).withColor(appPaletteOf(this).textSecondary);
      s.height = 1.45;
      return s;
    });
    body_->setParent(this);
    for (const WhatsNewFeature& f : a.features) {
      rows_.push_back(new WhatsNewFeatureRow(f, this));
    }
    gotIt_ = new GotItButton(this);
    QObject::connect(gotIt_, &QAbstractButton::clicked, this, [close] { close(); });
    if (cta) {
      cta_ = cta(a.actionLabel, explore);
    }
    if (!cta_) {
      auto* button = new AppButton(AppButton::Kind::filled, a.actionLabel);
      button->setObjectName(QStringLiteral("whats_new_cta_btn"));
      QObject::connect(button, &QAbstractButton::clicked, button, [explore] { explore(); });
      cta_ = button;
    }
    cta_->setParent(this);
  }

  QMargins padding() const {
    return compact_ ? QMargins(16, 16, 16, 16) : QMargins(26, 24, 26, 22);
  }

  // Places the children for `width`; returns the height used.
  int arrange(int width, bool apply) {
    const QMargins pad = padding();
    const int inner = std::max(1, width - pad.left() - pad.right());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const auto put = [&](QWidget* w, int x, int y, int ww, int hh) {
      if (apply) {
        const QRect r(x, y, ww, hh);
        w->setGeometry(rtl ? QRect(width - r.right() - 1, r.top(), r.width(), r.height()) : r);
      }
    };
    int y = pad.top();
    const QSize pill = pill_->sizeHint();
    const int pillRoom = compact_ ? inner : std::max(1, inner - 40);
    put(pill_, pad.left(), y, std::min(pill.width(), pillRoom), pill.height());
    y += pill.height() + 10;
    const int titleH = title_->heightForWidth(inner);
    put(title_, pad.left(), y, inner, titleH);
    y += titleH + 6;
    const int bodyH = body_->heightForWidth(inner);
    put(body_, pad.left(), y, inner, bodyH);
    y += bodyH + 16;
    for (WhatsNewFeatureRow* row : rows_) {
      const int h = row->heightForWidth(inner);
      put(row, pad.left(), y, inner, h);
      y += h + 10;
    }
    y += 8;
    const int ctaH = std::max(cta_->sizeHint().height(), 44);
    if (compact_) {
      put(cta_, pad.left(), y, inner, ctaH);
      y += ctaH + 8;
      put(gotIt_, pad.left(), y, inner, 44);
      y += 44;
    } else {
      const int ctaW = cta_->sizeHint().width();
      const int gotW = gotIt_->sizeHint().width();
      const int rowH = std::max(ctaH, 44);
      const int end = pad.left() + inner;
      put(cta_, end - ctaW, y + (rowH - ctaH) / 2, ctaW, ctaH);
      put(gotIt_, end - ctaW - 10 - gotW, y + (rowH - 44) / 2, gotW, 44);
      y += rowH;
    }
    return y + pad.bottom();
  }

 private:
  bool compact_;
  WhatsNewPill* pill_;
  TextBlock* title_;
  TextBlock* body_;
  std::vector<WhatsNewFeatureRow*> rows_;
  QAbstractButton* gotIt_;
  QWidget* cta_ = nullptr;
};

}  // namespace

WhatsNewCard::WhatsNewCard(const WhatsNewAnnouncement& announcement, bool compact,
                           std::function<void()> close, std::function<void()> explore,
                           const WhatsNewCtaFactory& cta, QWidget* parent)
    : QWidget(parent), compact_(compact), scroll_(new QScrollArea(this)) {
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(false);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setAutoFillBackground(false);
  scroll_->setStyleSheet(QStringLiteral(
      "QScrollArea { background: transparent; }"
      "QScrollBar:vertical { width: 6px; background: transparent; margin: 4px 2px 4px 0; }"
      "QScrollBar::handle:vertical { background: rgba(100, 116, 139, 0.45); border-radius: 2px;"
      " min-height: 24px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
  content_ = new CardContent(announcement, compact, std::move(close), std::move(explore), cta);
  scroll_->setWidget(content_);
  // The popup's surface shows through.
  content_->setAutoFillBackground(false);
}

int WhatsNewCard::contentHeight(int width) const {
  return static_cast<CardContent*>(content_)->arrange(width, false);
}

void WhatsNewCard::resizeEvent(QResizeEvent*) {
  scroll_->setGeometry(rect());
  auto* content = static_cast<CardContent*>(content_);
  int w = width();
  int h = content->arrange(w, false);
  if (h > height()) {
    w = std::max(1, width() - scroll_->verticalScrollBar()->sizeHint().width());
    h = content->arrange(w, false);
  }
  content->setLayoutDirection(layoutDirection());
  content->resize(w, h);
  content->arrange(w, true);
}

// ---- WhatsNewPopup ----

namespace {

// The box's 1-pixel outline, drawn above the box's contents.
class BoxOutline : public QWidget {
 public:
  BoxOutline(QWidget* parent, double radius) : QWidget(parent), radius_(radius) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setRadius(double r) {
    radius_ = r;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    kit::fillRounded(p, QRectF(rect()), radius_, QColor(), kit::rgba(appPaletteOf(this).border), 1);
  }

 private:
  double radius_;
};

// The round close button at the box's top corner.
class CloseButton : public QAbstractButton {
 public:
  CloseButton(QWidget* parent, bool overSlides) : QAbstractButton(parent), overSlides_(overSlides) {
    setObjectName(QStringLiteral("whats_new_close_btn"));
    setToolTip(QStringLiteral("Close"));
    setAccessibleName(kCloseLabel);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(36, 36);
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = overSlides_ ? tint(kInk, 0.55) : kit::rgba(pal.surfaceMuted);
    if (isDown() || underMouse()) {
      fill = fill.lighter(isDown() ? 125 : 112);
    }
    const QColor outline = overSlides_ ? tint(kWhite, 0.24) : kit::rgba(pal.border);
    kit::fillRounded(p, r, 18, fill, outline, 1);
    kit::drawIcon(p, QRectF(rect()), Icon::close, 18,
                  overSlides_ ? QColor(Qt::white) : kit::rgba(pal.textSecondary));
  }

 private:
  bool overSlides_;
};

}  // namespace

WhatsNewPopup::WhatsNewPopup(const WhatsNewAnnouncement& announcement, std::function<void()> close,
                             std::function<void()> explore, WhatsNewPopupOptions options,
                             QWidget* parent)
    : QWidget(parent),
      announcement_(announcement),
      close_(std::move(close)),
      explore_(std::move(explore)),
      options_(std::move(options)) {
  setObjectName(QStringLiteral("whats_new_popup"));
  options_.clock = clockOrSystem(options_.clock);
}

void WhatsNewPopup::rebuild() {
  delete slides_;
  delete card_;
  delete closeButton_;
  delete outline_;
  const bool compact = !wide_;
  slides_ = new WhatsNewSlides(announcement_.slides, compact, options_.clock, this);
  card_ = new WhatsNewCard(announcement_, compact, close_, explore_, options_.cta, this);
  outline_ = new BoxOutline(this, wide_ ? 28 : 22);
  closeButton_ = new CloseButton(this, compact);
  connect(closeButton_, &QAbstractButton::clicked, this, [this] { close_(); });
  slides_->show();
  card_->show();
  outline_->show();
  closeButton_->show();
  built_ = true;
}

void WhatsNewPopup::place() {
  const int W = width(), H = height();
  const bool wide = W >= kWideFrom;
  if (!built_ || wide != wide_) {
    wide_ = wide;
    rebuild();
  }
  const int margin = wide_ ? 24 : 12;
  const int h = std::clamp(H - (wide_ ? 48 : 24), 360, wide_ ? 580 : 720);
  const int boxW = std::max(1, std::min(wide_ ? 790 : 480, W - 2 * margin));
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  int boxH = h;
  int slidesH = 0;
  if (!wide_) {
    slidesH = slides_->heightForWidth(boxW);
    boxH = std::min(h, slidesH + card_->contentHeight(boxW));
  }
  box_ = QRect((W - boxW) / 2, (H - boxH) / 2, boxW, boxH);
  const double radius = wide_ ? 28 : 22;
  if (wide_) {
    const int rowH = std::clamp(h, 420, 600);
    const QRect slides(rtl ? box_.right() - 270 + 1 : box_.left(), box_.top(), 270,
                       std::min(rowH, boxH));
    slides_->setGeometry(slides);
    slides_->setCorners(rtl ? CornerRadii(0, radius, radius, 0)
                            : CornerRadii(radius, 0, 0, radius));
    const QRect card(rtl ? box_.left() : slides.right() + 1, box_.top(), boxW - 270, boxH);
    card_->setGeometry(card);
  } else {
    slides_->setGeometry(box_.left(), box_.top(), boxW, slidesH);
    slides_->setCorners(CornerRadii(radius, radius, 0, 0));
    card_->setGeometry(box_.left(), box_.top() + slidesH, boxW, std::max(0, boxH - slidesH));
  }
  const int inset = wide_ ? 14 : 10;
  closeButton_->move(rtl ? box_.left() + inset : box_.right() + 1 - inset - 36, box_.top() + inset);
  outline_->setGeometry(box_);
  static_cast<BoxOutline*>(outline_)->setRadius(radius);
  outline_->raise();
  closeButton_->raise();
  update();
}

void WhatsNewPopup::resizeEvent(QResizeEvent*) {
  place();
}

void WhatsNewPopup::changeEvent(QEvent* e) {
  if (e->type() == QEvent::LayoutDirectionChange && built_) {
    place();
  }
  QWidget::changeEvent(e);
}

void WhatsNewPopup::paintEvent(QPaintEvent*) {
  if (box_.isEmpty()) {
    return;
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double radius = wide_ ? 28 : 22;
  const QRectF box(box_);
  illustration::drawBlurredRoundedRect(p, box.translated(0, 20), radius, 48 * 0.57735 + 0.5,
                                       tint(kInk, 0.40));
  kit::fillRounded(p, box, radius, kit::rgba(appPaletteOf(this).surface));
}

void WhatsNewPopup::mousePressEvent(QMouseEvent* e) {
  // The barrier: a tap outside the box closes the popup.
  if (!box_.contains(e->position().toPoint())) {
    close_();
  }
}

// ---- Opening ----

namespace {

// Tells a waiting coroutine that the popup is gone; it outlives the popup and its host.
class ClosedRelay : public QObject {
  Q_OBJECT
 signals:
  void closed();
};

}  // namespace

ModalOverlay* openWhatsNewOverlay(const QWidget* context) {
  if (!context) {
    return nullptr;
  }
  for (ModalOverlay* overlay : context->window()->findChildren<ModalOverlay*>()) {
    if (qobject_cast<WhatsNewPopup*>(overlay->content()) && !overlay->closing()) {
      return overlay;
    }
  }
  return nullptr;
}

QCoro::Task<void> showWhatsNewPopup(QWidget* context, std::function<void()> explore,
                                    WhatsNewPopupOptions options) {
  if (!context) {
    co_return;
  }
  QWidget* host = context->window();
  auto overlay = std::make_shared<QPointer<ModalOverlay>>();
  const auto close = [overlay] {
    if (*overlay && !(*overlay)->closing()) {
      (*overlay)->dismiss();
    }
  };
  const auto exploreThenRun = [overlay, explore = std::move(explore)] {
    if (!*overlay || (*overlay)->closing()) {
      return;
    }
    (*overlay)->dismiss();
    if (explore) {
      explore();
    }
  };
  auto* popup =
      new WhatsNewPopup(WhatsNewAnnouncement::current(), close, exploreThenRun, std::move(options));
  ModalOverlay::Style style;
  style.placement = ModalOverlay::Placement::fill;
  style.barrier = kInk;
  style.barrierOpacity = 0.6;
  style.barrierLabel = kCloseLabel;
  style.enterMs = motions::kWhatsNewPopupMs;
  style.exitMs = motions::kWhatsNewPopupMs;
  style.enterCurve = curves::kLinear;
  style.exitCurve = curves::kLinear;
  style.contentFrame = motions::whatsNewPopupFrame;
  *overlay = new ModalOverlay(host, popup, std::move(style), true);

  // Completes when the overlay is gone, also when its host goes first.
  ClosedRelay relay;
  QObject::connect(overlay->data(), &QObject::destroyed, &relay, [&relay] { emit relay.closed(); });
  co_await qCoro(&relay, &ClosedRelay::closed);
}

}  // namespace lumora

#include "whats_new_popup.moc"
