/*
 * Paints the cards of the practice-test browser by hand, with no child widgets for their text, and
 * lays them out in a responsive grid. A tile reduces its item to clamped numbers once, on
 * construction; sizing and painting both work from those. The grid asks each card for its height
 * at the column width, then sets its geometry. Each heightForWidth repeats the vertical steps of
 * its paintEvent, so a change to one needs the same change in the other. Rectangles are computed
 * left to right and mirrored last for right-to-left layouts.
 */
#include "app/questions/views/test_cards.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/ui/app_palette.h"
#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"
#include "app/ui/rings.h"
#include "app/ui/styled_views.h"

namespace lumora {
namespace {

constexpr double kPad = 20;
constexpr double kRadius = 16;
// Used at 14% opacity behind finished badges in both themes; text and bars switch to a lighter
// green on dark.
constexpr QRgb kGreen = 0xFF057A55;
constexpr Icon kFolderIcon = static_cast<Icon>(0xe2c7);

const AppPalette& paletteFor(bool dark) {
  return dark ? AppPalette::dark : AppPalette::light;
}

TextStyle titleStyle(const QWidget* w, bool dark) {
  return bodyTextStyle(w, 16, 800, paletteFor(dark).textPrimary);
}

TextStyle badgeStyle(const QWidget* w, QRgb colour) {
  TextStyle s = bodyTextStyle(w, 11, 800, colour);
  s.letterSpacing = 0.3;
  return s;
}

// What one pill shows. The text and icon flag alone decide its width, so a Badge built just for
// measuring can leave the colours empty.
struct Badge {
  QString text;
  bool icon = false;
  QRgb colour;
  QColor fill;
};

constexpr double kBadgeHeight = 22;

// Must match the offsets in paintBadge: 8 at each end, plus 13 for the icon and 4 after it. A text
// 30 wide gives 46 without the icon and 63 with it.
double badgeWidth(const QWidget* w, const Badge& b) {
  return 8 + (b.icon ? 13 + 4 : 0) + kit::textWidth(badgeStyle(w, b.colour), b.text) + 8;
}

// Draws the badge at the leading x of `box` (mirrored by the caller's rectangle).
void paintBadge(QPainter& p, const QWidget* w, const QRectF& box, const Badge& b, bool rtl) {
  kit::fillRounded(p, box, box.height() / 2, b.fill);
  double x = 8;
  if (b.icon) {
    // Positions are relative to the box. Mirroring works from x = 0, so the rectangle is moved to
    // the origin, flipped within the box's width and moved back.
    const QRectF icon(box.left() + x, box.top() + (box.height() - 13) / 2, 13, 13);
    kit::drawIcon(
        p,
        kit::mirrored(icon.translated(-box.left(), 0), box.width(), rtl).translated(box.left(), 0),
        Icon::checkCircle, 13, kit::rgba(b.colour));
    x += 17;
  }
  // What remains is exactly the measured text width when the box came from badgeWidth.
  QRectF text(box.left() + x, box.top(), box.width() - x - 8, box.height());
  text = kit::mirrored(text.translated(-box.left(), 0), box.width(), rtl).translated(box.left(), 0);
  kit::drawText(p, text, badgeStyle(w, b.colour), b.text, Qt::AlignCenter);
}

// Progress is clamped to 0..1, and zero leaves just the track.
void paintBar(QPainter& p, const QRectF& bar, double progress, QRgb fill, QRgb track, bool rtl) {
  kit::fillRounded(p, bar, bar.height() / 2, kit::rgba(track));
  const double w = bar.width() * std::clamp(progress, 0.0, 1.0);
  if (w <= 0) {
    return;
  }
  // The filled part is never shorter than the bar is high, so its round ends keep their shape: 1%
  // of a 280 by 6 bar would be 2.8 wide and is drawn 6 wide.
  QRectF done(bar.left(), bar.top(), std::max(w, bar.height()), bar.height());
  if (rtl) {
    // In right-to-left layouts the bar fills from the right edge.
    done.moveRight(bar.right());
  }
  kit::fillRounded(p, done, bar.height() / 2, kit::rgba(fill));
}

// The start or end of a box in the reading direction; the English texts themselves keep
// their left-to-right order.
Qt::Alignment startOf(bool rtl) {
  // AlignAbsolute stops Qt from swapping left and right a second time, as the side has already
  // been chosen here.
  return (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
}
Qt::Alignment endOf(bool rtl) {
  return (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute | Qt::AlignVCenter;
}

// A start text and an end text on one line of `row`.
void paintRow(QPainter& p, const QRectF& row, const TextStyle& start, const QString& startText,
              const TextStyle& end, const QString& endText, bool rtl) {
  // Both texts get the whole row as their rectangle; alignment alone sets them apart.
  kit::drawText(p, row, start, startText, startOf(rtl));
  if (!endText.isEmpty()) {
    kit::drawText(p, row, end, endText, endOf(rtl));
  }
}

// The one source of a test's badges and their order, URT before DONE. Measuring, painting and the
// badges() list all call it, so they agree.
std::vector<Badge> testBadges(const TestListItem& item, const TestCardNumbers& n, bool dark) {
  std::vector<Badge> out;
  const AppPalette& pal = paletteFor(dark);
  if (item.splitKey == QLatin1String("urt")) {
    out.push_back({QStringLiteral("URT"), false, pal.info, QColor::fromRgba(pal.infoSoft)});
  }
  if (n.done) {
    const QRgb green = dark ? 0xFF34D399 : kGreen;
    out.push_back({QStringLiteral("DONE"), true, green, kit::withOpacity(kGreen, 0.14)});
  }
  return out;
}

}  // namespace

// Turns raw counts into values that are safe to draw. With 10 questions and 12 answered, solved is
// 10, left is 0 and the test counts as done.
TestCardNumbers testCardNumbers(const TestListItem& item) {
  TestCardNumbers n;
  n.total = std::max<std::int64_t>(item.questionCount, 0);
  n.solved = std::clamp<std::int64_t>(item.answeredCount, 0, n.total);
  n.left = std::clamp<std::int64_t>(n.total - n.solved, 0, n.total);
  // An empty test has progress 0 rather than a division by zero.
  n.progress = n.total >= 1 ? std::clamp(double(n.solved) / double(n.total), 0.0, 1.0) : 0.0;
  // The item's own flag is enough, even with questions left. Counts finish a test only when it has
  // at least one question, otherwise 0 of 0 would be done.
  n.done = item.isCompleted || (n.total >= 1 && n.solved >= n.total);
  n.ringShown = n.solved >= 1 || n.done;
  // Halves away from zero; the bound keeps a wild value from overflowing the rounding.
  auto round = [](double v) { return int(std::lround(std::clamp(v, -1e9, 1e9))); };
  // A positive stored score wins. Otherwise the percentage is of the solved questions, not the
  // total: 2 correct of 3 solved gives 66.67, rounded to 67, however many remain. With neither,
  // percent stays 0.
  if (item.scorePercent > 0) {
    n.percent = round(item.scorePercent);
  } else if (n.solved >= 1) {
    n.percent =
        round(double(std::max<std::int64_t>(item.correctCount, 0)) / double(n.solved) * 100.0);
  }
  return n;
}

QString questionsLeftText(std::int64_t left) {
  return QString::number(left) + QStringLiteral(" question") +
         (left == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" left");
}

int cardGridColumns(double width) {
  if (width >= 960) {
    return 3;
  }
  return width >= 560 ? 2 : 1;
}

// At 1000 pixels and 3 columns, two gaps take 32 and each card gets 322.67. The early return also
// keeps a column count of 0 out of the division.
double cardGridCardWidth(double width, int columns) {
  if (columns <= 1) {
    return width;
  }
  return (width - (columns - 1) * double(CardGrid::kGap)) / columns;
}

CardGrid::CardGrid(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Marks the height as depending on the width, in step with the hasHeightForWidth override.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Replaces the whole set. Every old card is scheduled for deletion, so the new list must not
// contain one of them.
void CardGrid::setCards(const std::vector<QWidget*>& cards) {
  for (QWidget* old : cards_) {
    // Deferred deletion lets a card whose own click led here finish its handler first.
    old->deleteLater();
  }
  cards_ = cards;
  for (QWidget* card : cards_) {
    card->setParent(this);
    // setParent hides a widget, so each card has to be shown again.
    card->show();
  }
  // The grid's size may stay the same, in which case no resize event would place the new cards.
  // updateGeometry then lets a parent layout ask for the new height.
  place(width(), true);
  updateGeometry();
}

// Measures the rows and, when move is set, also positions the cards, so the reported height and
// the real layout come from the same arithmetic. At 700 pixels, cards 200, 220 and 210 high form
// two columns of 342: the first row takes 220, the second starts at 236 and the result is 446. No
// cards gives 0.
int CardGrid::place(int width, bool move) const {
  const int columns = cardGridColumns(width);
  const double cardWidth = cardGridCardWidth(width, columns);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  double y = 0;
  std::size_t i = 0;
  while (i < cards_.size()) {
    int rowHeight = 0;
    const std::size_t rowStart = i;
    for (int c = 0; c < columns && i < cards_.size(); ++c, ++i) {
      // Rounding down measures the card no wider than its cell, so text does not wrap later here
      // than in the fractional width.
      rowHeight = std::max(rowHeight, cards_[i]->heightForWidth(int(std::floor(cardWidth))));
    }
    if (move) {
      for (std::size_t k = rowStart; k < i; ++k) {
        const int column = int(k - rowStart);
        const double x = column * (cardWidth + kGap);
        // Each card keeps its own height; a shorter one is not stretched to its row.
        QRectF cell(x, y, cardWidth, cards_[k]->heightForWidth(int(std::floor(cardWidth))));
        // The first card of a row moves to the right edge in right-to-left layouts.
        cell = kit::mirrored(cell, width, rtl);
        cards_[k]->setGeometry(cell.toRect());
      }
    }
    // The gap goes between rows only, not after the last.
    y += rowHeight + (i < cards_.size() ? kGap : 0);
  }
  return int(std::ceil(y));
}

int CardGrid::heightForWidth(int width) const {
  return place(width, false);
}

QSize CardGrid::sizeHint() const {
  // Before a layout has given a real width, 320 stands in so that the height is not computed for a
  // sliver.
  const int w = std::max(width(), 320);
  return QSize(w, heightForWidth(w));
}

void CardGrid::resizeEvent(QResizeEvent*) {
  place(width(), true);
}

void CardGrid::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) {
    // A direction change does not alter the size, so no resize event would mirror the cards.
    place(width(), true);
  }
}

TestCardBase::TestCardBase(bool dark, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), dark_(dark) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setCursor(Qt::PointingHandCursor);
  // The card owns the callback. An empty one is allowed and makes a tap do nothing; calling it
  // unchecked would throw.
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) {
      onTap();
    }
  });
}

QSize TestCardBase::sizeHint() const {
  // heightForWidth is virtual, so the height comes from the concrete tile.
  return QSize(320, heightForWidth(320));
}

void TestCardBase::paintCard(QPainter& p) const {
  const AppPalette& pal = paletteFor(dark_);
  // The half-pixel inset puts the 1-pixel border on pixel centres. The extra 2 at the bottom leave
  // room for the shadow, whose lowest layer is shifted by 2.
  const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -2.5);
  // A soft shadow: two faint layers below the card.
  const QColor shadow(0, 0, 0, dark_ ? 60 : 14);
  kit::fillRounded(p, card.translated(0, 2), kRadius, shadow);
  kit::fillRounded(p, card.translated(0, 1), kRadius, shadow);
  const QRgb border = hovered_ ? pal.borderStrong : pal.border;
  kit::fillRounded(p, card, kRadius, kit::rgba(pal.surface), kit::rgba(border), 1);
}

void TestCardBase::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void TestCardBase::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// Keeps its own copy of the item. The numbers are derived once, so showing changed data takes a
// new tile.
TestBrowserTile::TestBrowserTile(const TestListItem& item, bool dark, std::function<void()> onTap,
                                 QWidget* parent)
    : TestCardBase(dark, std::move(onTap), parent), item_(item), numbers_(testCardNumbers(item)) {
  setObjectName(QStringLiteral("test-tile"));
  setAccessibleName(item.title);
}

QStringList TestBrowserTile::badges() const {
  QStringList out;
  for (const Badge& b : testBadges(item_, numbers_, dark_)) {
    out.append(b.text);
  }
  return out;
}

QString TestBrowserTile::solvedText() const {
  return QString::number(numbers_.solved) + u'/' + QString::number(numbers_.total);
}

// Badge widths plus 6 between neighbours; 0 means no badges, which callers use to drop the gap
// beside the title.
double TestBrowserTile::badgesWidth() const {
  const std::vector<Badge> list = testBadges(item_, numbers_, dark_);
  double w = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    w += badgeWidth(this, list[i]) + (i > 0 ? 6 : 0);
  }
  return w;
}

int TestBrowserTile::heightForWidth(int width) const {
  const double badges = badgesWidth();
  // The title wraps in what the badges leave: 320 wide with 60 of badges gives 320 - 40 - 70 =
  // 210. The minimum of 40 keeps the wrap width positive on narrow tiles.
  const double titleWidth = std::max(40.0, width - 2 * kPad - (badges > 0 ? badges + 10 : 0));
  const double title =
      std::max(kit::wrappedHeight(titleStyle(this, dark_), item_.title, titleWidth),
               badges > 0 ? kBadgeHeight : 0.0);
  // In order: padding, title, gap, the solved row with its gap (28), the bar with its gap (16),
  // the ring, padding, and 3 for the strip the shadow needs. The ring's space is reserved even
  // when no ring is drawn, so starting a test does not change the height.
  return int(std::ceil(kPad + title + 14 + 20 + 8 + 6 + 10 + ScoreRing::kSize + kPad + 3));
}

void TestBrowserTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintCard(p);
  const AppPalette& pal = paletteFor(dark_);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const double inner = width() - 2 * kPad;
  const double badges = badgesWidth();
  // Has to be the same width as in heightForWidth, or the title could wrap into more lines than
  // the tile has room for.
  const double titleWidth = std::max(40.0, inner - (badges > 0 ? badges + 10 : 0));
  const TextStyle title = titleStyle(this, dark_);
  const double titleHeight = kit::wrappedHeight(title, item_.title, titleWidth);
  kit::drawWrapped(p, kit::mirrored(QRectF(kPad, kPad, titleWidth, titleHeight), width(), rtl),
                   title, item_.title, (startOf(rtl) & ~Qt::AlignVCenter) | Qt::AlignTop);
  // The group ends at the trailing padding. Each badge is mirrored on its own, so in right-to-left
  // layouts the order flips as well.
  double x = width() - kPad - badges;
  for (const Badge& b : testBadges(item_, numbers_, dark_)) {
    const double w = badgeWidth(this, b);
    paintBadge(p, this, kit::mirrored(QRectF(x, kPad, w, kBadgeHeight), width(), rtl), b, rtl);
    x += w + 6;
  }
  double y = kPad + std::max(titleHeight, badges > 0 ? kBadgeHeight : 0.0) + 14;
  const TextStyle muted = bodyTextStyle(this, 13, 600, pal.textSecondary);
  paintRow(p, QRectF(kPad, y, inner, 20), muted, QStringLiteral("Solved"),
           monoNumberStyle(pal.textPrimary, 13, 700), solvedText(), rtl);
  y += 28;
  const QRgb fill = numbers_.done ? (dark_ ? 0xFF34D399 : kGreen) : pal.accent;
  paintBar(p, QRectF(kPad, y, inner, 6), numbers_.progress, fill, pal.border, rtl);
  y += 16;
  const QRectF foot(kPad, y, inner, ScoreRing::kSize);
  kit::drawText(p, foot, bodyTextStyle(this, 13, 500, pal.textSecondary), leftText(), startOf(rtl));
  if (numbers_.ringShown) {
    const QRectF ring(width() - kPad - ScoreRing::kSize, y, ScoreRing::kSize, ScoreRing::kSize);
    ScoreRing::paint(p, kit::mirrored(ring, width(), rtl), numbers_.percent, dark_);
  }
}

TestFolderTile::TestFolderTile(const TestFolder& folder, bool dark, std::function<void()> onTap,
                               QWidget* parent)
    : TestCardBase(dark, std::move(onTap), parent), folder_(folder) {
  setObjectName(QStringLiteral("folder-tile"));
  setAccessibleName(folder.name);
}

QString TestFolderTile::badgeText() const {
  if (folder_.allCompleted()) {
    return QStringLiteral("Done");
  }
  return QString::number(folder_.total()) +
         (folder_.total() == 1 ? QStringLiteral(" test") : QStringLiteral(" tests"));
}

QString TestFolderTile::completedText() const {
  return QString::number(folder_.completed()) + u'/' + QString::number(folder_.total());
}

QString TestFolderTile::footText() const {
  if (folder_.allCompleted()) {
    return QStringLiteral("All tests completed");
  }
  const int n = folder_.remaining();
  return QString::number(n) + (n == 1 ? QStringLiteral(" test") : QStringLiteral(" tests")) +
         QStringLiteral(" left");
}

int TestFolderTile::heightForWidth(int width) const {
  // Built for its width only, hence the zero colour and empty fill.
  const Badge b{badgeText(), folder_.allCompleted(), 0, {}};
  // Takes off the 34 icon square, the 12 after it, the badge and 10 before it. At 320 with a badge
  // of 60 the name gets 164.
  const double nameWidth = std::max(40.0, width - 2 * kPad - 34 - 12 - badgeWidth(this, b) - 10);
  const double head =
      std::max(34.0, kit::wrappedHeight(titleStyle(this, dark_), folder_.name, nameWidth));
  // Everything but the head adds up to 125, so a name that fits beside the icon square gives a
  // tile 159 high.
  return int(std::ceil(kPad + head + 14 + 20 + 8 + 6 + 12 + 22 + kPad + 3));
}

void TestFolderTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintCard(p);
  const AppPalette& pal = paletteFor(dark_);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const double inner = width() - 2 * kPad;
  const QRectF square(kPad, kPad, 34, 34);
  kit::fillRounded(p, kit::mirrored(square, width(), rtl), 10, kit::rgba(pal.accentSoft));
  kit::drawIcon(p, kit::mirrored(square, width(), rtl), kFolderIcon, 20, kit::rgba(pal.accent));
  const bool done = folder_.allCompleted();
  const QRgb green = dark_ ? 0xFF34D399 : kGreen;
  const Badge badge = done ? Badge{badgeText(), true, green, kit::withOpacity(kGreen, 0.14)}
                           : Badge{badgeText(), false, pal.textSecondary,
                                   kit::rgba(dark_ ? pal.surfaceMuted : pal.background)};
  const double bw = badgeWidth(this, badge);
  const double nameWidth = std::max(40.0, inner - 34 - 12 - bw - 10);
  const TextStyle title = titleStyle(this, dark_);
  const double nameHeight = kit::wrappedHeight(title, folder_.name, nameWidth);
  const double head = std::max(34.0, nameHeight);
  // A short name is centred on the icon square: 20 high starts 7 lower. A name taller than 34
  // starts at the padding and pushes the rest down through head. The 46 is the square plus its
  // gap.
  kit::drawWrapped(p,
                   kit::mirrored(QRectF(kPad + 46, kPad + std::max(0.0, (34 - nameHeight) / 2),
                                        nameWidth, nameHeight),
                                 width(), rtl),
                   title, folder_.name, (startOf(rtl) & ~Qt::AlignVCenter) | Qt::AlignTop);
  paintBadge(
      p, this,
      kit::mirrored(QRectF(width() - kPad - bw, kPad + (34 - kBadgeHeight) / 2, bw, kBadgeHeight),
                    width(), rtl),
      badge, rtl);
  double y = kPad + head + 14;
  paintRow(p, QRectF(kPad, y, inner, 20), bodyTextStyle(this, 13, 600, pal.textSecondary),
           QStringLiteral("Tests Completed"), monoNumberStyle(pal.textPrimary, 13, 700),
           completedText(), rtl);
  y += 28;
  paintBar(p, QRectF(kPad, y, inner, 6), folder_.progress(), done ? green : pal.accent, pal.border,
           rtl);
  y += 18;
  const QRectF foot(kPad, y, inner, 22);
  kit::drawText(p, foot, bodyTextStyle(this, 13, 500, done ? green : pal.textSecondary), footText(),
                startOf(rtl));
  const QRectF chevron(width() - kPad - 22, y, 22, 22);
  // Mirroring moves the rectangle but does not flip the glyph, so the icon is chosen by direction
  // too.
  kit::drawIcon(p, kit::mirrored(chevron, width(), rtl),
                rtl ? Icon::chevronLeft : Icon::chevronRight, 22, kit::rgba(pal.textSecondary));
}

TestListHeader::TestListHeader(const QString& label, bool dark, std::function<void()> onTap,
                               QWidget* parent)
    : QAbstractButton(parent), dark_(dark) {
  setText(label);
  setObjectName(QStringLiteral("test-list-header"));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) {
      onTap();
    }
  });
}

QSize TestListHeader::sizeHint() const {
  // Only the metrics matter here, so the colour is 0.
  const TextStyle s = bodyTextStyle(this, 13, 700, 0);
  // The 14 + 16 + 6 before the text equals the 36 at which paintEvent starts the label; the two
  // must change together.
  return QSize(int(std::ceil(14 + 16 + 6 + kit::textWidth(s, text()) + 14)),
               int(std::ceil(7 + std::max(16.0, kit::lineHeight(s)) + 7)));
}

void TestListHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& pal = paletteFor(dark_);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  kit::fillRounded(p, pill, pill.height() / 2,
                   kit::rgba(underMouse() ? pal.surfaceHighlight : pal.surface),
                   kit::rgba(pal.border), 1);
  const QRectF arrow(14, (height() - 16) / 2.0, 16, 16);
  kit::drawIcon(p, kit::mirrored(arrow, width(), rtl), lineDirectionIcon(Icon::arrowBack, rtl), 16,
                kit::rgba(pal.textPrimary));
  const QRectF label(36, 0, width() - 36 - 14, height());
  kit::drawText(p, kit::mirrored(label, width(), rtl),
                bodyTextStyle(this, 13, 700, pal.textPrimary), text(),
                Qt::AlignLeading | Qt::AlignVCenter);
}

}  // namespace lumora
