/*
 * Lays out subject cards in one to three columns and runs each card's drawing, press feedback and
 * tap. A tile computes its whole layout in geometryFor() from the width alone; height hints, child
 * placement and painting all use that result, so they agree. The grid picks columns and the
 * compact form from the window's width, not its own, and therefore watches the window for resizes.
 * syncCompact() must run before place(), because it may replace the tiles that place() positions.
 * A tap first reports the slug through onSelect_ and then, if asked to, switches tabs.
 */
#include "app/ui/subject_grid.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "app/core/navigator.h"
#include "app/core/subject_slug.h"
#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"
#include "app/ui/motion_effect.h"
#include "app/ui/rings.h"
#include "app/ui/styled_views.h"
#include "app/ui/subject_avatar.h"

namespace lumora {
namespace {

constexpr double kCountGap = 6;

}  // namespace

// For example "3/10 tests" for 3 completed out of 10.
QString subjectCountText(const SubjectCardSummary& summary) {
  return QString::number(summary.completedCount) + u'/' + QString::number(summary.itemCount) +
         QStringLiteral(" tests");
}

SubjectShortcutTile::SubjectShortcutTile(const SubjectCardSummary& summary, QColor accentColor,
                                         Icon fallbackIcon, bool compact,
                                         std::function<void()> onTap, QWidget* parent)
    : QWidget(parent),
      summary_(summary),
      accent_(accentColor),
      compact_(compact),
      onTap_(std::move(onTap)),
      scale_(new AnimatedValue(1.0, this)) {
  setObjectName(QStringLiteral("subject-tile"));
  setAccessibleName(summary.subject.name);
  setCursor(Qt::PointingHandCursor);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The name may wrap to a second line, so the height depends on the width and layouts must ask
  // heightForWidth().
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  SubjectAvatar::Inputs in;
  in.subjectSlug = summary.subject.slug;
  in.builtInImage = builtInSubjectImageAsset(summary.subject.slug);
  in.iconUrl = summary.subject.iconUrl;
  in.iconVersion = summary.subject.iconVersion;
  in.size = compact ? 68 : 76;
  in.fallbackIconSize = compact ? 32 : 36;
  in.accent = accentColor;
  in.fallbackIcon = fallbackIcon;
  in.dark = appThemeOf(parent).isDark();
  avatar_ = new SubjectAvatar(in, this);
  // Presses on the picture must reach the tile, which handles the tap for its whole area.
  avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // No ring before the first completed test or without tests. geometryFor() reserves room for it
  // only if it exists.
  if (summary.completedCount >= 1 && summary.itemCount > 0) {
    ring_ = new SubjectProgressRing(summary.completedCount, summary.itemCount, this);
  }
  connect(scale_, &AnimatedValue::valueChanged, this, [this](double s) {
    MotionEffect::Frame f;
    f.scale = s;
    MotionEffect::of(this)->setFrame(f);
  });
}

void SubjectShortcutTile::setIconSource(std::shared_ptr<SubjectIconSource> source) {
  avatar_->setIconSource(std::move(source));
}

double SubjectShortcutTile::scale() const {
  return scale_->value();
}

QString SubjectShortcutTile::countText() const {
  return summary_.itemCount > 0 ? subjectCountText(summary_) : QString();
}

// Breaks the name into at most two lines. The first is whatever fits the width; the second takes
// all the remaining text, shortened with an ellipsis. Breaking anywhere is allowed, so a single
// word wider than the tile still wraps.
QStringList SubjectShortcutTile::nameLines(double width) const {
  // The colour is 0 because the style only serves for measuring here.
  const TextStyle style = bodyTextStyle(this, 15, 800, 0);
  const QFont font = style.font();
  QTextLayout layout(summary_.subject.name, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (lines.size() == 1) {
      // Takes everything from this line's start, not just what the line holds, so that the
      // ellipsis shows when text is left over.
      const QString rest = summary_.subject.name.mid(line.textStart()).trimmed();
      lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
      break;
    }
    lines.append(summary_.subject.name.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return lines;
}

// Gives left-to-right coordinates; resizeEvent() and paintEvent() mirror them. The ring's
// rectangle is filled in even without a ring, so its users check ring_ or ignore it.
SubjectShortcutTile::Geometry SubjectShortcutTile::geometryFor(double width) const {
  Geometry g;
  const TextStyle name = bodyTextStyle(this, 15, 800, 0);
  const TextStyle count = monoNumberStyle(0, 12.5, 600);
  const double lineH = kit::lineHeight(name);
  const double ringW = ring_ ? SubjectProgressRing::kSize + 8 : 0;
  if (!compact_) {
    const double pad = 18;
    g.avatar = QRectF((width - 76) / 2, pad, 76, 76);
    // The lower bound of 40 keeps the text width positive in very narrow tiles.
    const double nameMax = std::max(40.0, width - 2 * pad - ringW);
    const QStringList lines = nameLines(nameMax);
    double nameW = 0;
    for (const QString& l : lines) {
      nameW = std::max(nameW, kit::textWidth(name, l));
    }
    // paintEvent() breaks the name again at this width, so it must not be narrower than the widest
    // line or the breaks could move. A widest line of 100.2 gives 102, unless nameMax is smaller.
    nameW = std::min(nameMax, std::ceil(nameW) + 1);
    // Keeps the height of one line even if there are no lines.
    const double nameH = std::max<double>(1, lines.size()) * lineH;
    const double rowW = nameW + ringW;
    const double rowTop = g.avatar.bottom() + 12;
    const double rowH = std::max(nameH, ring_ ? double(SubjectProgressRing::kSize) : 0.0);
    g.name = QRectF((width - rowW) / 2, rowTop + (rowH - nameH) / 2, nameW, nameH);
    g.ring = QRectF(g.name.right() + 8, rowTop + (rowH - SubjectProgressRing::kSize) / 2,
                    SubjectProgressRing::kSize, SubjectProgressRing::kSize);
    double bottom = rowTop + rowH;
    if (summary_.itemCount > 0) {
      g.count = QRectF(pad, bottom + kCountGap, width - 2 * pad, kit::lineHeight(count));
      bottom = g.count.bottom();
    }
    g.height = std::max(184.0, bottom + pad);
    // Centre the column in a taller card.
    const double shift = (g.height - (bottom + pad)) / 2;
    g.avatar.translate(0, shift);
    g.name.translate(0, shift);
    g.ring.translate(0, shift);
    g.count.translate(0, shift);
    return g;
  }
  const double pad = 16;
  g.avatar = QRectF(pad, 0, 68, 68);
  const double textX = g.avatar.right() + 14;
  // At a width of 320 the text starts at 16 + 68 + 14 = 98 and, without a ring, gets 320 - 98 - 16
  // = 206.
  const double textW = std::max(40.0, width - textX - pad - ringW);
  const QStringList lines = nameLines(textW);
  const double nameH = std::max<double>(1, lines.size()) * lineH;
  const double countH = summary_.itemCount > 0 ? kCountGap + kit::lineHeight(count) : 0;
  // The taller of picture and text decides. A 62 pixel text column loses to the 68 pixel avatar,
  // 68 + 32 = 100 is raised to 104, and the text then starts at 21.
  g.height = std::max(104.0, std::max(68.0, nameH + countH) + 2 * pad);
  const double colTop = (g.height - (nameH + countH)) / 2;
  g.avatar.moveTop((g.height - 68) / 2);
  g.name = QRectF(textX, colTop, textW, nameH);
  if (summary_.itemCount > 0) {
    g.count = QRectF(textX, g.name.bottom() + kCountGap, textW, kit::lineHeight(count));
  }
  g.ring =
      QRectF(width - pad - SubjectProgressRing::kSize, (g.height - SubjectProgressRing::kSize) / 2,
             SubjectProgressRing::kSize, SubjectProgressRing::kSize);
  return g;
}

int SubjectShortcutTile::heightForWidth(int width) const {
  // Rounded up so that a fractional line height does not cut off the bottom.
  return int(std::ceil(geometryFor(width).height));
}

QSize SubjectShortcutTile::sizeHint() const {
  return QSize(240, heightForWidth(240));
}

// Places only the child widgets; name and count are painted by the tile itself from the same
// geometry.
void SubjectShortcutTile::resizeEvent(QResizeEvent*) {
  const Geometry g = geometryFor(width());
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  avatar_->setGeometry(kit::mirrored(g.avatar, width(), rtl).toRect());
  if (ring_) {
    ring_->setGeometry(kit::mirrored(g.ring, width(), rtl).toRect());
  }
}

void SubjectShortcutTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  const bool dark = appThemeOf(this).isDark();
  // The extra 2 pixels at the bottom make room for the shadow, which is the same shape moved down
  // by 2.
  const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -2.5);
  const QColor shadow(0, 0, 0, dark ? 60 : 12);
  kit::fillRounded(p, card.translated(0, 2), 18, shadow);
  kit::fillRounded(p, card, 18, kit::rgba(pal.surface),
                   underMouse() ? withAlpha(accent_.rgba(), 0.55) : kit::rgba(pal.border), 1);
  const Geometry g = geometryFor(width());
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const TextStyle name = bodyTextStyle(this, 15, 800, pal.textPrimary);
  const QStringList lines = nameLines(g.name.width());
  double y = g.name.top();
  // The rectangles are already mirrored, so the side is named outright and AlignAbsolute stops Qt
  // from swapping it a second time.
  const Qt::Alignment align =
      compact_ ? ((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter)
               : Qt::AlignCenter;
  for (const QString& line : lines) {
    kit::drawText(p,
                  kit::mirrored(QRectF(g.name.left(), y, g.name.width(), kit::lineHeight(name)),
                                width(), rtl),
                  name, line, align);
    y += kit::lineHeight(name);
  }
  if (summary_.itemCount > 0) {
    kit::drawText(p, kit::mirrored(g.count, width(), rtl),
                  monoNumberStyle(pal.textSecondary, 12.5, 600), countText(), align);
  }
}

void SubjectShortcutTile::setPressed(bool pressed) {
  scale_->animateTo(pressed ? kPressedScale : 1.0, durations::kPress * 1000, curves::kLinear);
}

// The base handler, which would ignore the event, is not called. The tile thus accepts the press
// and receives the matching release, even outside its bounds.
void SubjectShortcutTile::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    setPressed(true);
  }
}

void SubjectShortcutTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    return;
  }
  setPressed(false);
  // Releasing outside the tile cancels the tap. The callback comes last, after the scale has been
  // told to return, and nothing here touches the tile after it.
  if (rect().contains(event->position().toPoint()) && onTap_) {
    onTap_();
  }
}

bool SubjectShortcutTile::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
      // The border colour depends on underMouse(), so entering and leaving need a repaint.
      update();
      break;
    case QEvent::TouchCancel:
    case QEvent::UngrabMouse:
    case QEvent::Hide:
      // In these cases the release may never arrive, and without this the tile would stay shrunk.
      setPressed(false);
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

SubjectGrid::SubjectGrid(const std::vector<SubjectCardSummary>& summaries, Select onSelect,
                         bool header, bool navigate, std::shared_ptr<SubjectIconSource> icons,
                         QWidget* parent)
    : QWidget(parent),
      summaries_(summaries),
      onSelect_(std::move(onSelect)),
      navigate_(navigate),
      icons_(std::move(icons)) {
  setObjectName(QStringLiteral("subject-grid"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  if (header) {
    const AppPalette pal = appPaletteOf(parent);
    header_ = new QWidget(this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(styledLabel(QStringLiteral("My Subjects"),
                               bodyTextStyle(parent, 18, 800, pal.textPrimary), header_));
    row->addStretch(1);
    auto* all = new FlatButton(QStringLiteral("View all"), Icon::arrowForward, header_);
    all->setObjectName(QStringLiteral("subjects-view-all"));
    all->setLook(bodyTextStyle(parent, 13, 700, accentText(pal)), kit::rgba(pal.accent), 16);
    connect(all, &QAbstractButton::clicked, this, [this] {
      // Looked up at the click, not at construction, so the grid may be placed under a navigator
      // later; without one the click does nothing.
      if (Navigator* n = Navigator::of(this)) {
        n->goToTabByPath(QStringLiteral("/tolmi"));
      }
    });
    row->addWidget(all);
  }
  compact_ = windowWidth() < 560;
  syncCompact();
}

// 1024 and wider gives 3 columns, 800 gives 2 and 559 gives 1. The 560 limit is also where
// syncCompact() switches form, so single-column tiles are the compact ones.
int SubjectGrid::columnsFor(double windowWidth) {
  if (windowWidth >= 1024) {
    return 3;
  }
  return windowWidth >= 560 ? 2 : 1;
}

// Falls back to the grid's own width when it is itself the top-level window.
double SubjectGrid::windowWidth() const {
  const QWidget* w = window();
  return w && w != this ? w->width() : width();
}

int SubjectGrid::columns() const {
  return columnsFor(windowWidth());
}

void SubjectGrid::syncCompact() {
  const bool compact = windowWidth() < 560;
  // An empty list always gets through, which is how the constructor builds the first tiles
  // although compact_ already matches.
  if (!tiles_.empty() && compact == compact_) {
    return;
  }
  compact_ = compact;
  for (SubjectShortcutTile* tile : tiles_) {
    // Tiles take their form at construction, so a switch replaces them. Deferred deletion lets a
    // tile that is still handling an event finish it first.
    tile->deleteLater();
  }
  tiles_.clear();
  for (const SubjectCardSummary& summary : summaries_) {
    // Copied because the tap callback captures it and runs long after this loop has ended.
    const QString slug = summary.subject.slug;
    auto* tile = new SubjectShortcutTile(
        summary, QColor::fromRgba(subjectAccentColor(slug)), subjectIcon(slug), compact_,
        [this, slug] {
          if (onSelect_) {
            onSelect_(slug);
          }
          if (navigate_) {
            if (Navigator* n = Navigator::of(this)) {
              n->goToTabByPath(QStringLiteral("/tolmi"));
            }
          }
        },
        this);
    if (icons_) {
      tile->setIconSource(icons_);
    }
    // Children added to a parent that is already visible stay hidden until shown explicitly.
    tile->show();
    tiles_.push_back(tile);
  }
  place(width(), true);
  updateGeometry();
}

// Measures and, if move is set, also positions, so that the reported height and the real layout
// come from one calculation. Seven tiles in three columns form rows of 3, 3 and 1, and the last
// tile keeps the width of one column.
int SubjectGrid::place(int width, bool move) const {
  double y = 0;
  if (header_) {
    const int h = header_->sizeHint().height();
    if (move) {
      header_->setGeometry(0, 0, width, h);
    }
    y = h + 12;
  }
  const int columns = this->columns();
  const double tileW =
      columns <= 1 ? width : (width - (columns - 1) * double(kGap)) / double(columns);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  std::size_t i = 0;
  while (i < tiles_.size()) {
    int rowH = 0;
    const std::size_t start = i;
    for (int c = 0; c < columns && i < tiles_.size(); ++c, ++i) {
      // The tallest tile sets the row's height, and every tile in that row is given it.
      rowH = std::max(rowH, tiles_[i]->heightForWidth(int(tileW)));
    }
    if (move) {
      for (std::size_t k = start; k < i; ++k) {
        QRectF cell(int(k - start) * (tileW + kGap), y, tileW, rowH);
        tiles_[k]->setGeometry(kit::mirrored(cell, width, rtl).toRect());
      }
    }
    // The gap is added only when another row follows, so there is no empty strip at the end.
    y += rowH + (i < tiles_.size() ? kGap : 0);
  }
  return int(std::ceil(y));
}

int SubjectGrid::heightForWidth(int width) const {
  return place(width, false);
}

QSize SubjectGrid::sizeHint() const {
  const int w = std::max(width(), 320);
  return QSize(w, heightForWidth(w));
}

void SubjectGrid::resizeEvent(QResizeEvent*) {
  syncCompact();
  // Needed even after syncCompact(), which returns without placing anything when the form has not
  // changed.
  place(width(), true);
}

void SubjectGrid::showEvent(QShowEvent*) {
  QWidget* w = window();
  // The grid may have moved to another window since it was last shown, so the filter moves along.
  // If the grid is its own window, resizeEvent() already covers it.
  if (w != watchedWindow_) {
    if (watchedWindow_) {
      watchedWindow_->removeEventFilter(this);
    }
    watchedWindow_ = w != this ? w : nullptr;
    if (watchedWindow_) {
      watchedWindow_->installEventFilter(this);
    }
  }
  syncCompact();
  place(width(), true);
  updateGeometry();
}

bool SubjectGrid::eventFilter(QObject* watched, QEvent* event) {
  // A window can change width while the grid keeps its own, and then no resizeEvent() comes
  // although the column count may differ.
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) {
    syncCompact();
    place(width(), true);
    updateGeometry();
  }
  // Passes the event on, so the window still handles its own resize.
  return QWidget::eventFilter(watched, event);
}

}  // namespace lumora
