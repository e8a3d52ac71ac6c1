/*
 * Shows a loader with an optional lockup and message above a box of study tips that change on a
 * timer. The loader and the lockup are child widgets; the message, the box and the tips are
 * painted here. layoutFor() is the one source of positions for sizing, placing the children and
 * painting. After the first show the timer calls advance(), which swaps the tip indexes and runs
 * switch_ from 0 to 1, and its value drives the cross-fade in paintEvent().
 */
#include "app/ui/loading_tips_card.h"

#include <QPainter>

#include "app/ui/brand_views.h"
#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"

namespace lumora {

namespace {

// The rows must match kStudyTipCount: a surplus row doesn't compile, while a short list leaves
// empty tips in the rotation. Values go by position, English before its Arabic counterpart.
const StudyTip kTips[kStudyTipCount] = {
    {"Study Tip", "نصيحة مذاكرة", "Error Log", "سجل الأخطاء",
     "A missed practice question is worth five lucky guesses. Spend 60 seconds logging why the "
     "decoy tempted you.",
     "سؤال تخطئ فيه أثناء التدريب يساوي خمس إجابات بالحظ — خصص دقيقة لفهم سبب اختيار المشتّت."},
    {"Interesting Fact", "حقيقة علمية", "Neuroscience", "علم الأعصاب",
     "Recalling an idea from memory strengthens its neural pathways, making it about three times "
     "more durable than re-reading your notes.",
     "استرجاع المعلومة من الذاكرة يقوّي مساراتها العصبية ويجعلها أثبت بنحو ثلاث مرات من إعادة "
     "قراءة الملاحظات."},
    {"Exam Hack", "حيلة اختبار", "Elimination Logic", "منطق الاستبعاد",
     "When two multiple-choice options are exact logical opposites, slow down—one of them is "
     "usually the intended target.",
     "عندما يكون خياران متضادين منطقياً تماماً، تمهّل؛ فغالباً أحدهما هو الإجابة المقصودة."},
    {"Interesting Fact", "معلومة ممتعة", "Memory Trace", "أثر الذاكرة",
     "Deliberate practice leaves a physical trace: the connections between the neurons you use "
     "grow stronger every time you practise.",
     "التدريب المتعمّد يترك أثراً مادياً في الدماغ: تقوى الروابط بين الخلايا العصبية التي "
     "تستخدمها في كل مرة تتدرّب."},
    {"STEM Humor", "دعابة علمية", "Distractor Craft", "صياغة الخيارات",
     "Shuffling Olympiad distractors… placing Option C right where you will dramatically "
     "second-guess it for 45 seconds.",
     "جارٍ خلط خيارات الاختبار… ووضع الخيار (ج) في المكان الذي ستتردد عنده ٤٥ ثانية."},
    {"Study Tip", "نصيحة مذاكرة", "Forgetting Curve", "منحنى النسيان",
     "Calibrating spaced repetition intervals… reviewing a concept right before you forget it "
     "flattens the forgetting curve.",
     "مراجعة المعلومة قبل نسيانها بقليل تسطّح منحنى النسيان وتنقلها إلى الذاكرة طويلة المدى."},
};

TextStyle headerStyle(const AppTheme& t, int weight) {
  TextStyle s = t.textTheme.labelMedium;
  s.size = 11;
  s.weight = weight;
  return s;
}

// Used both by tipHeight() and by paintTip(); a line height changed in just one of them would make
// the text outgrow its box.
TextStyle tipBodyStyle(const AppTheme& t) {
  TextStyle s = t.textTheme.bodySmall;
  s.height = 1.55;
  return s;
}

}  // namespace

// The array is static, so the pointer stays valid and must not be freed. It carries no length:
// indexes run from 0 to kStudyTipCount - 1.
const StudyTip* studyTips() {
  return kTips;
}

// A compact card uses a loader of 64 and ignores loaderSize. switch_ starts at 1.0, the settled
// state, so the first tip appears without a fade.
LoadingTipsCard::LoadingTipsCard(const QString& message, bool compact, bool showLockup,
                                 double loaderSize, QWidget* parent)
    : QWidget(parent),
      message_(message),
      compact_(compact),
      showLockup_(showLockup),
      loaderSize_(compact ? 64 : loaderSize),
      switch_(new AnimatedValue(1.0, this)),
      loader_(new LoadingSplash(compact ? 64 : loaderSize, std::nullopt, this)) {
  if (showLockup_) {
    lockup_ = new BrandLockup(compact ? 32 : 38, true, LumoraLockupLayout::horizontal, this);
    lockup_->setScaleDown(true);
  }
  timer_.setInterval(durations::kTipPeriod);
  connect(&timer_, &QTimer::timeout, this, [this] { advance(); });
  connect(switch_, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

bool LoadingTipsCard::arabic() const {
  // The language follows the widget's locale, while mirroring in paintTip() follows its layout
  // direction; the two are set separately.
  return isArabicLocale(locale());
}

QStringList LoadingTipsCard::shownTip() const {
  const StudyTip& tip = kTips[tipIndex_];
  const bool ar = arabic();
  return {QString::fromUtf8(ar ? tip.kindAr : tip.kindEn),
          QString::fromUtf8(ar ? tip.categoryAr : tip.categoryEn),
          QString::fromUtf8(ar ? tip.bodyAr : tip.bodyEn)};
}

void LoadingTipsCard::showEvent(QShowEvent*) {
  // The rotation begins with the first show. Later shows neither restart the timer nor change the
  // tip.
  if (!started_) {
    started_ = true;
    timer_.start();
  }
}

void LoadingTipsCard::advance() {
  // Taken before the index moves on, since the old tip is still painted while it fades. After the
  // last tip the index wraps to 0.
  previousTip_ = tipIndex_;
  tipIndex_ = (tipIndex_ + 1) % kStudyTipCount;
  if (MotionWatch::reduced()) {
    switch_->jumpTo(1.0);
  } else {
    // The run is linear because paintTip() applies its own curves, a different one for each
    // direction.
    switch_->run(0.0, 1.0, durations::kTipIn * 1000, curves::kLinear);
  }
  // Tips differ in length, so the preferred height may have changed. The update() after it
  // repaints even if the value was already 1.0 and stays there.
  updateGeometry();
  update();
}

double LoadingTipsCard::tipHeight(int index, double width) const {
  const AppTheme& t = appThemeOf(this);
  const bool ar = arabic();
  const StudyTip& tip = kTips[index];
  // `width` is that of the whole box. The side padding and the gap of 6 under the header must
  // equal those in paintTip(), or the measured height won't fit what is drawn: a box of 420 wraps
  // its text at 388, or 396 when compact.
  const double inner = width - 2 * (compact_ ? 12 : 16);
  const double header = kit::lineHeight(headerStyle(t, 600));
  return header + 6 +
         kit::wrappedHeight(tipBodyStyle(t), QString::fromUtf8(ar ? tip.bodyAr : tip.bodyEn),
                            inner);
}

LoadingTipsCard::Layout LoadingTipsCard::layoutFor(double width) const {
  const AppTheme& t = appThemeOf(this);
  const double pad = compact_ ? 12 : 24;
  // The column is capped at 420 and centred: a width of 600 gives x = 90, a width of 400 gives a
  // column of 352 at x = 24.
  const double colW = std::min(420.0, width - 2 * pad);
  const double x = (width - colW) / 2;
  Layout l;
  double y = pad;
  if (showLockup_) {
    const double h = compact_ ? 32 : 38;
    l.lockup = QRectF(x, y, colW, h);
    y += h + (compact_ ? 10 : 14);
  }
  l.loader = QRectF((width - loaderSize_) / 2, y, loaderSize_, loaderSize_);
  y += loaderSize_;
  if (!message_.isEmpty()) {
    y += 12;
    TextStyle ms = t.textTheme.bodyMedium.withColor(paletteOfTheme(t).textPrimary).withWeight(600);
    const double h = kit::wrappedHeight(ms, message_, colW);
    l.message = QRectF(x, y, colW, h);
    y += h;
  }
  y += compact_ ? 12 : 16;
  const double boxPadV = compact_ ? 10 : 12;
  // The box fits the current tip, not the longest one, so the card's height varies with the tip.
  // As it comes last in the stack, nothing above it moves.
  const double tipH = tipHeight(tipIndex_, colW);
  l.box = QRectF(x, y, colW, tipH + 2 * boxPadV);
  return l;
}

int LoadingTipsCard::heightForWidth(int width) const {
  const Layout l = layoutFor(width);
  // Adds the same padding below the box that layoutFor() leaves at the top.
  return int(std::ceil(l.box.bottom() + (compact_ ? 12 : 24)));
}

QSize LoadingTipsCard::sizeHint() const {
  // The narrowest width at which the column reaches its full 420: 468, or 444 when compact.
  const int w = 420 + 2 * (compact_ ? 12 : 24);
  return QSize(w, heightForWidth(w));
}

void LoadingTipsCard::resizeEvent(QResizeEvent*) {
  // Placing the children on resize is enough for tip changes, because they sit above the box and
  // their positions don't depend on the tip.
  const Layout l = layoutFor(width());
  loader_->setGeometry(l.loader.toRect());
  if (lockup_) {
    // Centred in its row, as wide as it needs up to the column's width.
    const double w = std::min(l.lockup.width(), std::ceil(lockup_->naturalWidth()));
    lockup_->setGeometry(
        QRectF(l.lockup.center().x() - w / 2, l.lockup.top(), w, l.lockup.height()).toRect());
  }
}

void LoadingTipsCard::paintTip(QPainter& p, const QRectF& box, int index, double t,
                               bool entering) const {
  const AppTheme& theme = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(theme);
  const bool ar = arabic();
  const StudyTip& tip = kTips[index];
  const double padH = compact_ ? 12 : 16;
  const double padV = compact_ ? 10 : 12;
  // For the leaving tip t runs from 1 down to 0, so 1 - t is how far the exit has come and the
  // opacity falls as t does.
  const double shown = entering ? curves::kEmphasized.transform(t)
                                : 1.0 - curves::kEmphasizedExit.transform(1.0 - t);
  p.save();
  p.setOpacity(std::clamp(shown, 0.0, 1.0));
  // The entering tip starts 14% of the box height lower and rises into place: 14 for a box of 100.
  // dy is added to both top and bottom below, which moves the area without resizing it.
  const double dy = entering ? (1 - shown) * 0.14 * box.height() : 0;
  const QRectF inner = box.adjusted(padH, padV + dy, -padH, -padV + dy);
  const QString kind = QString::fromUtf8(ar ? tip.kindAr : tip.kindEn);
  const QString category = QString::fromUtf8(ar ? tip.categoryAr : tip.categoryEn);
  const TextStyle ks = headerStyle(theme, 600).withColor(accentText(pal));
  const TextStyle cs = headerStyle(theme, 400).withColor(pal.textSecondary);
  const QString dot = QStringLiteral("·");
  const double kw = kit::textWidth(ks, kind), dw = kit::textWidth(cs, dot),
               cw = kit::textWidth(cs, category);
  const double total = kw + 6 + dw + 6 + cw;
  const double headerH = kit::lineHeight(ks);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  double x = inner.left() + std::max(0.0, (inner.width() - total) / 2);
  // Each call moves x on, so the calls must follow reading order: kind, dot, category. The extra 1
  // in width guards against eliding. mirrored() expects positions counted from 0, hence the shift
  // out and back. With the area at 40, 300 wide, a piece at 114 that is 51 wide lands at 215 in
  // right to left.
  auto place = [&](double w) {
    const QRectF r(x, inner.top(), w + 1, headerH);
    x += w + 6;
    return kit::mirrored(r.translated(-inner.left(), 0), inner.width(), rtl)
        .translated(inner.left(), 0);
  };
  kit::drawText(p, place(kw), ks, kind, Qt::AlignCenter);
  kit::drawText(p, place(dw), cs, dot, Qt::AlignCenter);
  kit::drawText(p, place(cw), cs, category, Qt::AlignCenter);
  kit::drawWrapped(p,
                   QRectF(inner.left(), inner.top() + headerH + 6, inner.width(), inner.height()),
                   tipBodyStyle(theme), QString::fromUtf8(ar ? tip.bodyAr : tip.bodyEn),
                   Qt::AlignHCenter | Qt::AlignTop);
  p.restore();
}

void LoadingTipsCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& t = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(t);
  const Layout l = layoutFor(width());
  if (!message_.isEmpty()) {
    // Must stay the same style as in layoutFor(), where the message's height is measured.
    TextStyle ms = t.textTheme.bodyMedium.withColor(pal.textPrimary).withWeight(600);
    kit::drawWrapped(p, l.message, ms, message_, Qt::AlignHCenter | Qt::AlignTop);
  }
  kit::fillRounded(p, l.box, 12, kit::rgba(pal.surface), kit::rgba(pal.border), 1);
  p.save();
  // Keeps a sliding tip off the border, and cuts a leaving tip that is taller than the box, which
  // is already sized for the new one.
  p.setClipRect(l.box.adjusted(1, 1, -1, -1));
  const double v = switch_->value();
  // A negative previousTip_ means there is no tip to fade out. The exit runs 1.5 times as fast as
  // the entry: at v = 0.4 it is 0.6 done, so t is 0.4, and from v = 2/3 on the old tip is fully
  // transparent.
  if (v < 1.0 && previousTip_ >= 0) {
    paintTip(p, l.box, previousTip_, 1.0 - std::min(1.0, v * 360.0 / 240.0), false);
  }
  paintTip(p, l.box, tipIndex_, v, true);
  p.restore();
}

}  // namespace lumora
