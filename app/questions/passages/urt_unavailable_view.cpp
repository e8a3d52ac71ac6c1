/*
 * Shows a fixed notice under an app bar, with a bar arrow and a card button that both run the same
 * callback. layoutFor() works out the card geometry from the view size, the theme and the measured
 * texts. Painting, button placement and cardRect() all read from it, so the drawn card and the
 * real button widget agree. The constructor and resizes call place(), which moves the two buttons;
 * paintEvent() draws the rest.
 */
#include "app/questions/passages/urt_unavailable_view.h"

#include <QPainter>
#include <QToolButton>

#include <algorithm>

#include "app/ui/app_button.h"
#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"

namespace lumora {
namespace {

const QString kTitle = QStringLiteral("URT Reading Passages");
const QString kTag = QStringLiteral("GRADE 12 STEM ONLY");
const QString kHeading = QStringLiteral("URT exams are unavailable for your curriculum");
const QString kExplanation = QStringLiteral(
    "University Readiness Test (URT) reading passages are only active for Grade 12 STEM school "
    "students.");
const QString kBackLabel = QStringLiteral("Back to MCQs");

constexpr double kCardPadding = 24;
constexpr double kIconBox = 48;

TextStyle tagStyle(const AppPalette& pal) {
  TextStyle style = monoNumberStyle(accentText(pal), 10.5, 600);
  style.letterSpacing = 0.8;
  return style;
}

TextStyle headingStyle(const AppTheme& t) {
  return t.textTheme.titleMedium.withWeight(700);
}

// Used both for measuring in layoutFor() and for drawing in paintEvent(). A style changed in only
// one of those places would make the text outgrow or underfill its rectangle.
TextStyle explanationStyle(const AppTheme& t, const AppPalette& pal) {
  TextStyle style = t.textTheme.bodyMedium.withColor(pal.textSecondary);
  style.height = 1.5;
  return style;
}

// The app bar's back arrow.
class AppBarBackButton : public QToolButton {
 public:
  explicit AppBarBackButton(QWidget* parent) : QToolButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Back"));
    setFixedSize(40, 40);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& t = appThemeOf(this);
    if (underMouse()) {
      p.setPen(Qt::NoPen);
      p.setBrush(kit::withOpacity(t.components.appBar.foreground, 0.08));
      p.drawEllipse(rect());
    }
    // The arrow points the way back: to the right in a right-to-left layout.
    if (layoutDirection() == Qt::RightToLeft) {
      // The two calls together map x to width - x: at width 40, 10 lands on 30. Scaling alone
      // would put the arrow left of the widget, out of sight.
      p.translate(width(), 0);
      p.scale(-1, 1);
    }
    kit::drawIcon(p, rect(), Icon::arrowBack, 24, kit::rgba(t.components.appBar.foreground));
  }
};

}  // namespace

UrtUnavailableView::UrtUnavailableView(std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), onBack_(std::move(onBack)) {
  // The title doubles as the object name, so rewording it also changes the name that lookups such
  // as findChild() would need.
  setObjectName(kTitle);
  auto run = [this] {
    // An empty std::function throws when called, so a view built without a callback simply ignores
    // both buttons.
    if (onBack_) {
      onBack_();
    }
  };
  appBarBack_ = new AppBarBackButton(this);
  connect(appBarBack_, &QAbstractButton::clicked, this, run);
  backButton_ = new AppButton(AppButton::Kind::filled, kBackLabel, this);
  backButton_->setLeadingIcon(Icon::arrowBack);
  connect(backButton_, &QAbstractButton::clicked, this, run);
  place();
}

UrtUnavailableView::Layout UrtUnavailableView::layoutFor(double width, double height) const {
  const AppTheme& t = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(t);
  Layout l;
  // Both widths stop at 0, so a very narrow view does not produce negative rectangles.
  const double cardWidth = std::min(kCardMaxWidth, std::max(0.0, width - 2 * kPadding));
  const double inner = std::max(0.0, cardWidth - 2 * kCardPadding);
  const double tagH = kit::lineHeight(tagStyle(pal));
  const double titleH = kit::wrappedHeight(headingStyle(t), kHeading, inner);
  const double textH = kit::wrappedHeight(explanationStyle(t, pal), kExplanation, inner);
  // Reads the real button, so backButton_ must exist before the first place() call.
  const QSize buttonSize = backButton_->sizeHint();
  // The fixed parts add up to 150. With texts of 14, 44 and 63 and a button of 40 the card is 311
  // high. The gaps here must match the steps of cy below, or the bottom padding comes out wrong.
  const double cardHeight = kCardPadding + kIconBox + 16 + tagH + 8 + titleH + 10 + textH + 20 +
                            buttonSize.height() + kCardPadding;
  const double bodyTop = kAppBarHeight;
  const double bodyHeight = std::max(0.0, height - bodyTop);
  const double x = (width - cardWidth) / 2;
  // Centres the card below the app bar: 511 free pixels and a card of 311 leave 100 above it. When
  // the card does not fit, the offset stays at kPadding, so it runs off the bottom instead of
  // sliding under the bar.
  const double y = bodyTop + std::max(kPadding, (bodyHeight - cardHeight) / 2);
  l.card = QRectF(x, y, cardWidth, cardHeight);
  double cy = y + kCardPadding;
  l.icon = QRectF(x + (cardWidth - kIconBox) / 2, cy, kIconBox, kIconBox);
  cy += kIconBox + 16;
  l.tag = QRectF(x + kCardPadding, cy, inner, tagH);
  cy += tagH + 8;
  l.title = QRectF(x + kCardPadding, cy, inner, titleH);
  cy += titleH + 10;
  l.text = QRectF(x + kCardPadding, cy, inner, textH);
  cy += textH + 20;
  l.button =
      QRectF(x + (cardWidth - buttonSize.width()) / 2, cy, buttonSize.width(), buttonSize.height());
  return l;
}

QRectF UrtUnavailableView::cardRect() const {
  return layoutFor(width(), height()).card;
}

void UrtUnavailableView::place() {
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // The arrow sits 8 pixels from the leading edge and is centred in the bar's height.
  appBarBack_->move(rtl ? width() - 8 - appBarBack_->width() : 8,
                    int((kAppBarHeight - appBarBack_->height()) / 2));
  backButton_->setGeometry(layoutFor(width(), height()).button.toRect());
}

void UrtUnavailableView::resizeEvent(QResizeEvent*) {
  place();
}

void UrtUnavailableView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Lets the leading alignment of the bar title follow the view's direction; the card texts
  // override it further down.
  p.setLayoutDirection(layoutDirection());
  const AppTheme& t = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(t);
  p.fillRect(rect(), kit::rgba(pal.background));
  // App bar.
  const QRectF bar(0, 0, width(), kAppBarHeight);
  p.fillRect(bar, kit::rgba(t.components.appBar.background));
  // The bottom line is drawn inside the bar's height, so it takes no room from the body.
  if (t.components.appBar.bottom.width > 0) {
    p.fillRect(QRectF(0, kAppBarHeight - t.components.appBar.bottom.width, width(),
                      t.components.appBar.bottom.width),
               kit::rgba(t.components.appBar.bottom.color));
  }
  // The back arrow ends 48 pixels from its edge, so an inset of 60 clears it; insetting both sides
  // serves either direction.
  kit::drawText(p, bar.adjusted(60, 0, -60, 0), t.components.appBar.title, kTitle,
                Qt::AlignLeading | Qt::AlignVCenter, kit::rgba(t.components.appBar.foreground));
  // Card.
  const Layout l = layoutFor(width(), height());
  kit::fillRounded(p, l.card, t.components.card.radius, kit::rgba(pal.surface),
                   kit::rgba(pal.border), 1);
  kit::fillRounded(p, l.icon, 12, kit::withOpacity(pal.accent, 0.14));
  kit::drawIcon(p, l.icon, Icon::lock, 24, kit::rgba(pal.accent));
  // The texts are English in both interface languages: they read left to right.
  p.setLayoutDirection(Qt::LeftToRight);
  kit::drawText(p, l.tag, tagStyle(pal), kTag, Qt::AlignCenter);
  kit::drawWrapped(p, l.title, headingStyle(t), kHeading, Qt::AlignHCenter | Qt::AlignTop);
  kit::drawWrapped(p, l.text, explanationStyle(t, pal), kExplanation,
                   Qt::AlignHCenter | Qt::AlignTop);
}

}  // namespace lumora
