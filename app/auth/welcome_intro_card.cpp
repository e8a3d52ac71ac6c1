/*
 * Draws a welcome card with a sample question, two options and a chosen answer, framed in the full
 * form by a tag, title and closing line. One layout pass turns a width into rectangles and a total
 * height; the size hints and painting both go through it, so the reserved space and the drawn
 * content agree. The styles and the text catalogue are looked up afresh on each pass instead of
 * being cached. The first show starts an entrance value from 0 to 1, and its changes only repaint
 * the card without moving the layout.
 */
#include "app/auth/welcome_intro_card.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

#include "app/ui/app_fonts.h"
#include "app/ui/app_localizations.h"
#include "app/ui/app_theme.h"
#include "app/ui/illustrations/brand_mark_painters.h"
#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"

namespace lumora {

namespace {

// Offset of the back plate, right and down. The card is narrowed by the same amount so that the
// plate stays inside the widget's width.
constexpr double kBackShift = 7;
constexpr double kMarkSide = 18;
constexpr double kSmallGap = 8;
constexpr double kCheckSide = 18;

struct Styles {
  TextStyle tag, title, chip, counter, question, answer, closing;
};

// The family for the current script comes first and the other script's family follows as a
// fallback, so mixed text still finds its glyphs.
QStringList displayFamilies(bool arabic) {
  return arabic ? QStringList{fonts::kCairo, fonts::kBricolage}
                : QStringList{fonts::kBricolage, fonts::kCairo};
}

QStringList textFamilies(bool arabic) {
  return arabic ? QStringList{fonts::kPlexSansArabic, fonts::kPlusJakarta}
                : QStringList{fonts::kPlusJakarta, fonts::kPlexSansArabic};
}

// An empty spacing leaves the letter spacing unset, while 0 sets it explicitly.
TextStyle style(QStringList families, double size, int weight, double height,
                std::optional<double> spacing, QRgb color) {
  TextStyle s;
  s.families = std::move(families);
  s.size = size;
  s.weight = weight;
  s.height = height;
  s.letterSpacing = spacing;
  s.color = color;
  return s;
}

// Layout and painting must both use this with the same arguments: a text measured in one style and
// drawn in another would overflow or leave gaps in its rectangle.
Styles stylesFor(const AppPalette& pal, bool arabic, bool compact) {
  const QStringList mono{fonts::kPlexMono, fonts::kPlexSansArabic};
  // Arabic letters are never spaced apart: spacing breaks their joins.
  const auto spaced = [arabic](double latin) { return arabic ? 0.0 : latin; };
  Styles s;
  s.tag = style(mono, 11, 600, 1.3, spaced(1.2), pal.textSecondary);
  s.title = style(displayFamilies(arabic), 38, 700, 1.12, spaced(-1), pal.textPrimary);
  // The chip text is a fixed Latin string, so it keeps its spacing in Arabic too.
  s.chip = style(mono, 10, 600, 1.3, 0.8, accentText(pal));
  s.counter = style(mono, 11.5, 500, 1.3, std::nullopt, pal.textSecondary);
  s.question = style(displayFamilies(arabic), compact ? 16.5 : 18.5, 600, 1.45, 0, pal.textPrimary);
  s.answer = style(textFamilies(arabic), 14, 600, 1.35, 0, pal.success);
  s.closing = style(textFamilies(arabic), 13.5, 400, 1.55, 0, pal.textSecondary);
  return s;
}

// Prefers the catalogue found for the widget and otherwise picks one by the widget's locale, so a
// widget without a provided catalogue still has texts.
const AppLocalizations& catalogueOf(const QWidget* w) {
  if (const AppLocalizations* l = maybeAppLocalizationsOf(w)) {
    return *l;
  }
  return isArabicLocale(w->locale()) ? AppLocalizations::arabic() : AppLocalizations::english();
}

const QString kChip = QStringLiteral("ACTIVE RECALL");
const QString kCounter = QStringLiteral("01 / 01");

// Mirrors a rectangle inside a container for right-to-left layouts.
QRectF mirrorIn(const QRectF& r, const QRectF& container, bool rtl) {
  if (!rtl) {
    return r;
  }
  // The distance to the right edge becomes the distance to the left edge. In a container from 0 to
  // 400, a rectangle from 10 to 60 moves to 340 to 390; the vertical position and the size stay.
  return QRectF(container.left() + container.right() - r.right(), r.top(), r.width(), r.height());
}

}  // namespace

// A line height of 1 keeps the line box close to the letter, so centring works on the letter and
// not on extra leading.
void IntroOptionBubble::paint(QPainter& p, QPointF topLeft) const {
  const QRectF box(topLeft, QSizeF(kSide, kSide));
  kit::fillRounded(p, box, 6, kit::rgba(fill), kit::rgba(border), 1);
  TextStyle s;
  s.families = {fonts::kPlexMono};
  s.size = 11.5;
  s.weight = 700;
  s.height = 1;
  kit::drawText(p, box, s, letter, Qt::AlignCenter, kit::rgba(letterColor));
}

// The entrance value is a child of the widget and is deleted with it. It starts at 0, so the card
// part stays invisible until the first show.
WelcomeIntroCard::WelcomeIntroCard(bool compact, QWidget* parent)
    : QWidget(parent), compact_(compact), entrance_(new AnimatedValue(0.0, this)) {
  setObjectName(QStringLiteral("WelcomeIntroCard"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  connect(entrance_, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
  connect(&MotionWatch::instance(), &MotionWatch::changed, this, [this](bool reduced) {
    // Turning on reduced motion during the entrance ends it at once. Before the first show nothing
    // is done here, because the show event still has to start the run.
    if (reduced && entranceStarted_) {
      entrance_->jumpTo(1.0);
    }
  });
}

double WelcomeIntroCard::entrance() const {
  return entrance_->value();
}

bool WelcomeIntroCard::arabic() const {
  return catalogueOf(this).isArabic();
}

// The flag limits the entrance to the first show; hiding and showing the widget again leaves the
// card as it is.
void WelcomeIntroCard::showEvent(QShowEvent*) {
  if (entranceStarted_) {
    return;
  }
  entranceStarted_ = true;
  // Complete at once under reduced motion.
  entrance_->run(0.0, 1.0, std::int64_t(kEntranceMs) * 1000, curves::kEmphasized);
}

void WelcomeIntroCard::changeEvent(QEvent* e) {
  if (e->type() == QEvent::LanguageChange || e->type() == QEvent::LayoutDirectionChange ||
      e->type() == QEvent::FontChange) {
    // Text, font and direction feed the wrapped heights, so the parent layout has to ask for the
    // size again; a repaint alone would keep the old height.
    updateGeometry();
    update();
  }
  QWidget::changeEvent(e);
}

// Works from top to bottom with y for the widget and cy for the inside of the card. Rectangles are
// built left to right and mirrored afterwards, so the arithmetic needs no right-to-left branches.
// Language picks the fonts and texts, while the layout direction alone decides the mirroring.
WelcomeIntroCard::Layout WelcomeIntroCard::layoutFor(double width) const {
  const AppLocalizations& l10n = catalogueOf(this);
  const bool ar = l10n.isArabic();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const Styles s = stylesFor(appPaletteOf(this), ar, compact_);
  const QRectF whole(0, 0, width, 0);
  Layout out;
  double y = 0;
  if (!compact_) {
    const double tagH = 5 + kit::lineHeight(s.tag) + 5;
    // Padding 10, square 6, gap 6, text, padding 10: a text 100 wide gives a tag of 132. Painting
    // relies on the same split, with the text starting at 22 and taking the width less 32.
    const double tagW = 10 + 6 + 6 + kit::textWidth(s.tag, l10n.yourNextChapter()) + 10;
    out.tag = mirrorIn(QRectF(0, y, std::min(width, tagW), tagH), whole, rtl);
    y += tagH + 22;
    const double titleH = kit::wrappedHeight(s.title, l10n.oneQuestionCloser(), width);
    out.title = QRectF(0, y, width, titleH);
    y += titleH + 36;
  }
  const double pad = compact_ ? 20 : 26;
  // The height stays 0 here because it is known only after the last row. At width 360 in compact
  // form the front is 353 wide and leaves 313 inside the padding.
  const QRectF front(0, y, std::max(0.0, width - kBackShift), 0);
  const double inner = std::max(0.0, front.width() - 2 * pad);
  const double x0 = pad;
  double cy = y + pad;

  // Header: the mark and the chip on the start side, the counter on the end side; the counter
  // wraps to a second run when both do not fit.
  const double chipH = 3 + kit::lineHeight(s.chip) + 3;
  // The chip gives way before the mark does: with 313 inside, it gets at most 313 - 18 - 8 = 287,
  // and never a negative width.
  const double chipW =
      std::min(7 + kit::textWidth(s.chip, kChip) + 7, std::max(0.0, inner - kMarkSide - kSmallGap));
  const double counterW = kit::textWidth(s.counter, kCounter) + 1;
  const double counterH = kit::lineHeight(s.counter);
  const double startW = kMarkSide + kSmallGap + chipW;
  const double runH = std::max({kMarkSide, chipH});
  QRectF counter;
  double headerH;
  double runTop = cy;
  // On one line, the lower of the two runs is centred against the taller. Otherwise the counter
  // goes 6 below the mark and chip, at the start edge, and the header grows by that much.
  if (startW + kSmallGap + counterW <= inner) {
    headerH = std::max(runH, counterH);
    runTop = cy + (headerH - runH) / 2;
    counter = QRectF(x0 + inner - counterW, cy + (headerH - counterH) / 2, counterW, counterH);
  } else {
    headerH = runH + 6 + counterH;
    counter = QRectF(x0, cy + runH + 6, counterW, counterH);
  }
  out.brandMark = QRectF(x0, runTop + (runH - kMarkSide) / 2, kMarkSide, kMarkSide);
  out.chip = QRectF(x0 + kMarkSide + kSmallGap, runTop + (runH - chipH) / 2, chipW, chipH);
  out.counter = counter;
  out.header = QRectF(x0, cy, inner, headerH);
  cy += headerH + 16;
  out.rule = QRectF(x0, cy, inner, 1);
  cy += 1 + 16;
  const double questionH = kit::wrappedHeight(s.question, l10n.whatGrowsWithPractice(), inner);
  out.question = QRectF(x0, cy, inner, questionH);
  cy += questionH + 18;

  const double rowAH = 10 + IntroOptionBubble::kSide + 10;
  out.optionA = QRectF(x0, cy, inner, rowAH);
  out.bubbleA = QRectF(x0 + 12, cy + 10, IntroOptionBubble::kSide, IntroOptionBubble::kSide);
  const double restA = std::max(0.0, inner - 24 - IntroOptionBubble::kSide - 10);
  // The bar stands in for answer text and fills 62 percent of the room left after the bubble, its
  // gap and the side paddings.
  out.placeholder = QRectF(out.bubbleA.right() + 10, cy + (rowAH - 7) / 2, 0.62 * restA, 7);
  cy += rowAH + 10;

  // Takes off the side paddings, the bubble, both gaps and the check mark. The floor of 1 keeps
  // the width passed to text wrapping positive on very narrow cards.
  const double answerW = std::max(1.0, inner - 24 - IntroOptionBubble::kSide - 10 - 8 - kCheckSide);
  const double answerH = kit::wrappedHeight(s.answer, l10n.yourConfidence(), answerW);
  // The tallest of bubble, answer and check sets the row, and the others are centred in it. An
  // answer 40 high, if taller than the bubble, gives a row of 12 + 40 + 12 = 64.
  const double rowBInner = std::max({IntroOptionBubble::kSide, answerH, kCheckSide});
  const double rowBH = 12 + rowBInner + 12;
  out.optionB = QRectF(x0, cy, inner, rowBH);
  out.bubbleB = QRectF(x0 + 12, cy + 12 + (rowBInner - IntroOptionBubble::kSide) / 2,
                       IntroOptionBubble::kSide, IntroOptionBubble::kSide);
  out.answer =
      QRectF(out.bubbleB.right() + 10, cy + 12 + (rowBInner - answerH) / 2, answerW, answerH);
  out.check = QRectF(out.answer.right() + 8, cy + 12 + (rowBInner - kCheckSide) / 2, kCheckSide,
                     kCheckSide);
  cy += rowBH + pad;

  // Now that cy has passed the bottom padding, cy - y is the card's full height. The card and its
  // plate are not mirrored, so the plate shows at the right and bottom in both directions.
  out.card = QRectF(front.left(), front.top(), front.width(), cy - y);
  out.backPlate = out.card.translated(kBackShift, kBackShift);
  // Everything inside the plate reads from the start edge.
  for (QRectF* r : {&out.header, &out.brandMark, &out.chip, &out.counter, &out.rule, &out.question,
                    &out.optionA, &out.bubbleA, &out.placeholder, &out.optionB, &out.bubbleB,
                    &out.answer, &out.check}) {
    *r = mirrorIn(r->translated(out.card.left(), 0), out.card, rtl);
  }
  y = cy;
  if (compact_) {
    // The compact form ends with the plate, so its offset is added to the height. In the full form
    // the gap of 36 already covers it, leaving 29 visible below the plate.
    y += kBackShift;
  } else {
    y += 36;
    out.closingRule = QRectF(0, y, width, 1);
    y += 1 + 16;
    const double closingH =
        kit::wrappedHeight(s.closing, l10n.smallStepsMeaningfulProgress(), width);
    out.closing = QRectF(0, y, width, closingH);
    y += closingH;
  }
  out.height = y;
  return out;
}

int WelcomeIntroCard::heightForWidth(int width) const {
  // Rounded up, since cutting off the fraction could clip the last row of pixels.
  return int(std::ceil(layoutFor(width).height));
}

QSize WelcomeIntroCard::sizeHint() const {
  const int w = compact_ ? 360 : 428;
  return QSize(w, heightForWidth(w));
}

QSize WelcomeIntroCard::minimumSizeHint() const {
  // The height is measured at the minimum width, where texts wrap into more lines, so it can
  // exceed the height of the preferred size.
  return QSize(200, heightForWidth(200));
}

void WelcomeIntroCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setLayoutDirection(layoutDirection());  // texts start on the reading side
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  const AppTheme& theme = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(theme);
  const AppLocalizations& l10n = catalogueOf(this);
  const bool ar = l10n.isArabic();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const Styles s = stylesFor(pal, ar, compact_);
  const Layout l = layoutFor(width());
  // Wrapped texts start on the reading side.
  const Qt::Alignment lead =
      (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignTop;

  if (!compact_) {
    kit::fillRounded(p, l.tag, 6, kit::rgba(pal.surface), kit::rgba(pal.border), 1);
    // Mirrored within the tag, not the widget, because the tag itself was already placed by the
    // layout. In right-to-left the square ends 10 from the tag's right edge.
    const QRectF square =
        mirrorIn(QRectF(l.tag.left() + 10, l.tag.center().y() - 3, 6, 6), l.tag, rtl);
    kit::fillRounded(p, square, 1.5, kit::rgba(pal.accent));
    const QRectF tagText = mirrorIn(
        QRectF(l.tag.left() + 22, l.tag.top(), l.tag.width() - 32, l.tag.height()), l.tag, rtl);
    kit::drawText(p, tagText, s.tag, l10n.yourNextChapter(), Qt::AlignLeading | Qt::AlignVCenter);
    kit::drawWrapped(p, l.title, s.title, l10n.oneQuestionCloser(), lead);
  }

  // The card rises into place and fades in.
  const double t = entrance_->value();
  // The shift and opacity apply only up to the matching restore, so the tag, title and closing
  // text stand still. At 0 the card is 12 lower and transparent; at 0.5 it is 6 lower and half
  // opaque. The clamp keeps the opacity in range if the value leaves 0 to 1.
  p.save();
  p.translate(0, 12 * (1 - t));
  p.setOpacity(std::clamp(t, 0.0, 1.0));
  kit::fillRounded(p, l.backPlate, 12, kit::rgba(pal.surfaceRaised), kit::rgba(pal.border), 1);
  kit::fillRounded(p, l.card, 12, kit::rgba(pal.surface), kit::rgba(pal.borderStrong), 1);

  BrandMarkPainter mark;
  mark.kind = TaviskoBrandKind::lumora;
  mark.colors =
      BrandMarkColors::of(TaviskoBrandKind::lumora,
                          theme.isDark() ? TaviskoSurfaceMode::dark : TaviskoSurfaceMode::light);
  p.save();
  // The mark is painted from the origin with only a size, so the painter is moved to its corner
  // and restored after.
  p.translate(l.brandMark.topLeft());
  mark.paint(p, l.brandMark.size());
  p.restore();
  kit::fillRounded(p, l.chip, 6, kit::rgba(pal.accentSoft));
  {
    p.save();
    // The chip and counter are fixed Latin strings; left-to-right direction keeps their order and
    // alignment inside rectangles that are already mirrored.
    p.setLayoutDirection(Qt::LeftToRight);
    kit::drawText(p, l.chip.adjusted(7, 0, -7, 0), s.chip, kChip, Qt::AlignLeft | Qt::AlignVCenter);
    kit::drawText(p, l.counter, s.counter, kCounter, Qt::AlignCenter);
    p.restore();
  }
  p.fillRect(l.rule, kit::rgba(pal.border));
  kit::drawWrapped(p, l.question, s.question, l10n.whatGrowsWithPractice(), lead);

  kit::fillRounded(p, l.optionA, 8, kit::rgba(pal.surfaceMuted), kit::rgba(pal.border), 1);
  IntroOptionBubble{QStringLiteral("A"), pal.surface, pal.border, pal.textSecondary}.paint(
      p, l.bubbleA.topLeft());
  kit::fillRounded(p, l.placeholder, 3, kit::withOpacity(pal.borderStrong, 0.55));

  kit::fillRounded(p, l.optionB, 8, kit::rgba(pal.successSoft), kit::withOpacity(pal.success, 0.4),
                   1);
  IntroOptionBubble{QStringLiteral("B"), pal.success, pal.success,
                    theme.isDark() ? 0xFF0B1221 : 0xFFFFFFFF}
      .paint(p, l.bubbleB.topLeft());
  kit::drawWrapped(p, l.answer, s.answer, l10n.yourConfidence(), lead);
  // The check fades by t on top of the painter's own opacity, so it appears later than the rest of
  // the card: at 0.5 it shows at about a quarter.
  kit::drawIcon(p, l.check, Icon::checkCircle, kCheckSide, kit::withOpacity(pal.success, t));
  p.restore();

  if (!compact_) {
    p.fillRect(l.closingRule, kit::rgba(pal.border));
    kit::drawWrapped(p, l.closing, s.closing, l10n.smallStepsMeaningfulProgress(), lead);
  }
}

}  // namespace lumora
