/*
 * Builds the home page: a top row, a progress header and a body with the exam tile, the continue
 * card, events and the subject grid. The top row and header are made once and kept; render()
 * discards the body and rebuilds it from the catalogue state when that state, the feature flags,
 * the layout direction or the width class changes. Loading starts in open(), once the page is
 * visible. The cards measure and paint with the same helpers, so the height promised to the layout
 * matches what is drawn. The destructor removes the listeners, since they hold a raw this.
 */
#include "app/dashboard/home/home_dashboard_screen.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/core/core_providers.h"
#include "app/core/navigator.h"
#include "app/core/page_builders.h"
#include "app/core/provider_scope.h"
#include "app/core/subject_slug.h"
#include "app/dashboard/dashboard_kit.h"
#include "app/dashboard/home/home_header.h"
#include "app/dashboard/home/student_card.h"
#include "app/dashboard/notifications/notification_views.h"
#include "app/dashboard/settings_controller.h"
#include "app/data/student_features_repository.h"
#include "app/data/subject_icon_cache.h"
#include "app/questions/catalogue/special_events_section.h"
#include "app/ui/brand_views.h"
#include "app/ui/kit_paint.h"
#include "app/ui/loading_tips_card.h"
#include "app/ui/pull_to_refresh.h"
#include "app/ui/subject_avatar.h"
#include "app/ui/subject_grid.h"

namespace lumora {
namespace {

constexpr Icon kNoteIcon = static_cast<Icon>(0xe745);  // edit_note
constexpr Icon kBookIcon = static_cast<Icon>(0xea19);  // menu_book

bool rightToLeft(const QWidget* w) {
  return w->layoutDirection() == Qt::RightToLeft;
}

// English texts keep their reading order right to left; only their side changes.
Qt::Alignment leadingSide(bool rtl) {
  // Qt swaps left and right alignment in right-to-left layouts; AlignAbsolute turns that off, so
  // the side picked here is final.
  return (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
}

// Breakpoints go by the top-level window, not by the widget, so a narrow card in a wide window
// still counts as wide.
double windowWidthOf(const QWidget* w) {
  const QWidget* top = w->window();
  return top ? top->width() : w->width();
}

std::optional<QString> signedInEmailOf(ProviderScope& scope) {
  const auto account = scope.read(settingsAccountProvider);
  const auto user = account ? account->signedInUser() : std::nullopt;
  return user ? std::optional<QString>(user->email) : std::nullopt;
}

// The card's button: a filled pill with its label and a forward arrow.
class ArrowPillButton : public QAbstractButton {
 public:
  ArrowPillButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
  }
  QSize sizeHint() const override {
    const double w = kit::textWidth(dashboardText(this, 14, 800, 0), text());
    // 20 px padding, the label, a 6 px gap, an 18 px arrow and 20 px padding: a 100 px label gives
    // 164 by 42.
    return QSize(int(std::ceil(w)) + 20 + 6 + 18 + 20, 42);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The rectangles are mirrored by hand below, so the painter stays left to right and does not
    // mirror texts a second time.
    p.setLayoutDirection(Qt::LeftToRight);
    const AppPalette pal = appPaletteOf(this);
    const bool rtl = rightToLeft(this);
    const QRectF box = QRectF(rect());
    QColor fill = kit::rgba(pal.accent);
    if (isDown()) {
      fill = kit::rgba(pal.accentStrong);
    } else if (underMouse()) {
      fill = fill.lighter(108);
    }
    kit::fillRounded(p, box, box.height() / 2, fill);
    const TextStyle label = dashboardText(this, 14, 800, pal.onAccent);
    // The 64 px are the padding, gap and arrow from sizeHint(), so a button squeezed narrower cuts
    // into the label and not into the arrow. In a 300 px box a 100 px label gives total 124 and x
    // = 88.
    const double textW = std::min(kit::textWidth(label, text()), box.width() - 64);
    const double total = textW + 6 + 18;
    const double x = (box.width() - total) / 2;
    const QRectF textRect = kit::mirrored(QRectF(x, 0, textW, box.height()), width(), rtl);
    const QRectF arrow = kit::mirrored(QRectF(x + textW + 6, 0, 18, box.height()), width(), rtl);
    kit::drawText(p, textRect, label, text(), Qt::AlignCenter);
    kit::drawIcon(p, arrow, lineDirectionIcon(Icon::arrowForward, rtl), 18,
                  kit::rgba(pal.onAccent));
  }
  // The hover colour is chosen in paintEvent, so entering and leaving must each ask for a repaint.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
};

// A round avatar with the account's initials (the home's top bar outside the shell).
class InitialsAvatarButton : public QAbstractButton {
 public:
  InitialsAvatarButton(const QString& initials, QWidget* parent) : QAbstractButton(parent) {
    setText(initials);
    setObjectName(QStringLiteral("topbar-avatar-button"));
    setAccessibleName(QStringLiteral("Settings"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(36, 36);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    p.setPen(Qt::NoPen);
    p.setBrush(kit::rgba(pal.accent));
    p.drawEllipse(QRectF(rect()));
    kit::drawText(p, QRectF(rect()), dashboardText(this, 13, 800, pal.onAccent), text(),
                  Qt::AlignCenter);
  }
};

constexpr double kTilePad = 16;
constexpr double kBadge = 44;

struct TileTexts {
  TextStyle overline, title, line;
};

TileTexts tileTexts(const QWidget* w) {
  const AppPalette pal = appPaletteOf(w);
  TextStyle overline = dashboardText(w, 11, 800, pal.accent);
  overline.letterSpacing = 0.8;
  return {overline, dashboardText(w, 16, 800, pal.textPrimary),
          dashboardText(w, 13, 500, pal.textSecondary)};
}

const QString kExamsOverline = QStringLiteral("EXAM DAY IS ACTIVE");
const QString kExamsTitle = QStringLiteral("Competition Timed Exams");
const QString kExamsLine =
    QStringLiteral("Enter inside the strict access window. Grades release after the exam.");

// What remains beside the fixed parts: 32 px padding, the 44 px badge, a 14 px gap, and 12 + 22 px
// for the arrow, 124 in all. A 360 px tile leaves 236 px for text; the floor of 40 keeps a usable
// wrapping width on tiny tiles.
double tileTextWidth(double width) {
  return std::max(40.0, width - 2 * kTilePad - kBadge - 14 - 12 - 22);
}

}  // namespace

// --- ExamsEntryTile ---

ExamsEntryTile::ExamsEntryTile(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("exams-entry-tile"));
  setAccessibleName(kExamsTitle);
  setCursor(Qt::PointingHandCursor);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) {
      navigator->go(kExamsLocation);
    }
  });
}

// Must add up the same lines and gaps as paintEvent, or the text would be cut off or float. Texts
// 60 px tall beat the 44 px badge and give 60 + 32 = 92.
int ExamsEntryTile::heightForWidth(int width) const {
  const TileTexts t = tileTexts(this);
  const double w = tileTextWidth(width);
  const double texts = kit::lineHeight(t.overline) + 2 + kit::lineHeight(t.title) + 4 +
                       kit::wrappedHeight(t.line, kExamsLine, w);
  return int(std::ceil(std::max(kBadge, texts) + 2 * kTilePad));
}

void ExamsEntryTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setLayoutDirection(Qt::LeftToRight);
  const AppPalette pal = appPaletteOf(this);
  const bool rtl = rightToLeft(this);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const bool hot = underMouse() || isDown();
  kit::fillRounded(p, box, 18, kit::rgba(pal.surface),
                   hot ? kit::withOpacity(pal.accent, 0.6) : kit::rgba(pal.border), 1);
  const TileTexts t = tileTexts(this);
  const double textW = tileTextWidth(width());
  const double texts = kit::lineHeight(t.overline) + 2 + kit::lineHeight(t.title) + 4 +
                       kit::wrappedHeight(t.line, kExamsLine, textW);
  const double inner = height() - 2 * kTilePad;
  const auto at = [&](double x, double y, double w, double h) {
    return kit::mirrored(QRectF(x, y, w, h), width(), rtl);
  };
  const QRectF badge = at(kTilePad, kTilePad + (inner - kBadge) / 2, kBadge, kBadge);
  p.setPen(Qt::NoPen);
  p.setBrush(kit::rgba(pal.accentSoft));
  p.drawEllipse(badge);
  kit::drawIcon(p, badge, dashboard_icons::kTimer, 22, kit::rgba(pal.accent));
  const double x = kTilePad + kBadge + 14;
  // Centres the text block; the 0 floor keeps the first line at the padding when the tile is
  // shorter than its text.
  double y = kTilePad + std::max(0.0, (inner - texts) / 2);
  const Qt::Alignment lead = leadingSide(rtl) | Qt::AlignVCenter;
  kit::drawText(p, at(x, y, textW, kit::lineHeight(t.overline)), t.overline, kExamsOverline, lead);
  y += kit::lineHeight(t.overline) + 2;
  kit::drawText(p, at(x, y, textW, kit::lineHeight(t.title)), t.title, kExamsTitle, lead);
  y += kit::lineHeight(t.title) + 4;
  kit::drawWrapped(p, at(x, y, textW, height()), t.line, kExamsLine, leadingSide(rtl));
  kit::drawIcon(p, at(width() - kTilePad - 22, 0, 22, height()),
                lineDirectionIcon(Icon::arrowForward, rtl), 20,
                kit::rgba(hot ? pal.accent : pal.textSecondary));
}

// --- ContinueLearningCard ---

namespace {

constexpr double kCardPad = 18;
constexpr double kIconBox = 48;
constexpr double kCloseSize = 28;
constexpr double kButtonHeight = 42;

struct CardTexts {
  TextStyle overline, title, chips, count;
};

CardTexts cardTexts(const QWidget* w) {
  const AppPalette pal = appPaletteOf(w);
  TextStyle overline = dashboardText(w, 11, 800, pal.accent);
  overline.letterSpacing = 0.8;
  TextStyle chips = dashboardText(w, 12, 700, pal.textSecondary);
  chips.letterSpacing = 0.3;
  return {overline, dashboardText(w, 17, 800, pal.textPrimary), chips,
          dashboardText(w, 12, 700, pal.textSecondary)};
}

QString progressText(std::int64_t done, std::int64_t total) {
  return QString::number(done) + u'/' + QString::number(total);
}

}  // namespace

// The callbacks are copied into the click handlers, and an empty one makes its button do nothing.
// The buttons are not in a layout; place() positions them on each resize.
ContinueLearningCard::ContinueLearningCard(ContinueCardChoice choice,
                                           std::function<void()> onDismiss,
                                           std::function<void()> onOpen, QWidget* parent)
    : QWidget(parent), choice_(std::move(choice)) {
  setObjectName(QStringLiteral("continue-learning-card"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  auto* open = new ArrowPillButton(choice_.buttonText(), this);
  open->setObjectName(QStringLiteral("continue-open"));
  open_ = open;
  auto* close = new RoundIconButton(Icon::close, QStringLiteral("Dismiss"), kCloseSize, this);
  close->setObjectName(QStringLiteral("continue-dismiss"));
  close_ = close;
  connect(open_, &QAbstractButton::clicked, this, [onOpen] {
    if (onOpen) {
      onOpen();
    }
  });
  connect(close_, &QAbstractButton::clicked, this, [onDismiss] {
    if (onDismiss) {
      onDismiss();
    }
  });
  setAccessibleName(QStringLiteral("Continue learning: ") + title());
}

// An essay set takes precedence over a test here, as in chipLine(), done() and total(); with
// neither, the title is empty.
QString ContinueLearningCard::title() const {
  return choice_.essaySet ? choice_.essaySet->title
                          : (choice_.test ? choice_.test->title : QString());
}

// Joins the parts that exist. An essay set with the subject Biology and the group Term 1 reads
// ESSAYS • Biology • Term 1; a group made of spaces alone is dropped after trimming.
QString ContinueLearningCard::chipLine() const {
  QStringList parts;
  if (choice_.essaySet) {
    parts << QStringLiteral("ESSAYS");
  }
  const QString label = choice_.subjectLabel.value_or(QString());
  if (!label.isEmpty()) {
    parts << label;
  }
  // The last branch creates an empty optional, so the reference may bind to a temporary; a const
  // reference keeps it alive to the end of the function.
  const std::optional<QString>& group =
      choice_.essaySet ? choice_.essaySet->groupName
                       : (choice_.test ? choice_.test->groupName : std::optional<QString>());
  const QString groupName = group.value_or(QString()).trimmed();
  if (!groupName.isEmpty()) {
    parts << groupName;
  }
  return parts.join(QStringLiteral(" • "));
}

std::int64_t ContinueLearningCard::done() const {
  return choice_.essaySet ? choice_.essaySet->solvedQuestions
                          : (choice_.test ? choice_.test->answeredCount : 0);
}

std::int64_t ContinueLearningCard::total() const {
  return choice_.essaySet ? choice_.essaySet->questionCount
                          : (choice_.test ? choice_.test->questionCount : 0);
}

bool ContinueLearningCard::stacked() const {
  return windowWidthOf(this) < kStackedBelow;
}

// Single source for both size and painting, in left-to-right coordinates that callers mirror.
// Texts start at x = 18 + 48 + 14 = 80. Side by side, an 800 px card with a 160 px button leaves
// 800 - 80 - 18 - 160 - 36 = 506 px for text; stacked, a 360 px card leaves 360 - 80 - 18 - 28 =
// 234, where the 28 keeps clear of the dismiss button.
ContinueLearningCard::Geometry ContinueLearningCard::geometryFor(double width) const {
  const CardTexts t = cardTexts(this);
  const bool stack = stacked();
  const double buttonW = open_->sizeHint().width();
  Geometry g;
  g.icon = QRectF(kCardPad, kCardPad, kIconBox, kIconBox);
  const double x = kCardPad + kIconBox + 14;
  const double textW = std::max(
      40.0, stack ? width - x - kCardPad - kCloseSize : width - x - kCardPad - buttonW - 16 - 20);
  double y = kCardPad;
  g.overline = QRectF(x, y, textW, kit::lineHeight(t.overline));
  y = g.overline.bottom() + 4;
  const double titleH = kit::clampedHeight(t.title, title(), textW, 2);
  g.title = QRectF(x, y, textW, titleH);
  y = g.title.bottom();
  const QString chips = chipLine();
  if (!chips.isEmpty()) {
    g.chips = QRectF(x, y + 6, textW, kit::lineHeight(t.chips));
    y = g.chips.bottom();
  }
  if (total() > 0) {
    const QString count = progressText(done(), total());
    const double countW = std::ceil(kit::textWidth(t.count, count)) + 2;
    const double rowH = kit::lineHeight(t.count);
    // The count sits at the trailing end and the bar takes the rest less a 10 px gap. The 6 px bar
    // is centred on the row: a 16 px row puts it 5 px down.
    g.count = QRectF(x + textW - countW, y + 10, countW, rowH);
    g.bar = QRectF(x, y + 10 + (rowH - 6) / 2, std::max(10.0, textW - countW - 10), 6);
    y = g.count.bottom();
  }
  // Does not end above the icon's lower edge, 18 + 48 = 66, so short texts do not pull the button
  // or the border into the icon.
  const double block = std::max(kCardPad + kIconBox, y);
  if (stack) {
    g.button = QRectF(kCardPad, block + 14, std::max(0.0, width - 2 * kCardPad), kButtonHeight);
    g.height = g.button.bottom() + kCardPad;
  } else {
    // The button is centred but starts no higher than 28. With block at 100 the height is 118 and
    // top is (118 - 42) / 2 = 38; the lower bound of 88 is what 28 + 42 + 18 needs.
    g.height = std::max(block + kCardPad, kCardPad + 10 + kButtonHeight + kCardPad);
    const double top = std::max(kCardPad + 10, (g.height - kButtonHeight) / 2);
    // The button ends 38 px from the card's edge and the dismiss button begins 36 px from it, so
    // the two do not overlap.
    g.button = QRectF(width - kCardPad - 20 - buttonW, top, buttonW, kButtonHeight);
  }
  return g;
}

int ContinueLearningCard::heightForWidth(int width) const {
  return int(std::ceil(geometryFor(width).height));
}

void ContinueLearningCard::resizeEvent(QResizeEvent*) {
  place();
}

// Uses the same geometry as paintEvent, so the real buttons land in the room the painting leaves
// for them.
void ContinueLearningCard::place() {
  const bool rtl = rightToLeft(this);
  const Geometry g = geometryFor(width());
  open_->setGeometry(kit::mirrored(g.button, width(), rtl).toRect());
  close_->setGeometry(
      kit::mirrored(QRectF(width() - 8 - kCloseSize, 8, kCloseSize, kCloseSize), width(), rtl)
          .toRect());
}

void ContinueLearningCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setLayoutDirection(Qt::LeftToRight);
  const AppPalette pal = appPaletteOf(this);
  const bool rtl = rightToLeft(this);
  const auto m = [&](const QRectF& r) { return kit::mirrored(r, width(), rtl); };
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient g(0, 0, width(), height());
  g.setColorAt(0, kit::rgba(pal.surface));
  g.setColorAt(1, kit::withOpacity(pal.accent, 0.07));
  p.setPen(QPen(kit::rgba(pal.border), 1));
  p.setBrush(g);
  p.drawRoundedRect(box, 20, 20);
  const Geometry geo = geometryFor(width());
  const CardTexts t = cardTexts(this);
  kit::fillRounded(p, m(geo.icon), 14, kit::rgba(pal.accentSoft));
  kit::drawIcon(p, m(geo.icon), aboutEssaySet() ? kNoteIcon : kBookIcon, 24, kit::rgba(pal.accent));
  const Qt::Alignment lead = leadingSide(rtl);
  kit::drawText(p, m(geo.overline), t.overline, QStringLiteral("CONTINUE LEARNING"),
                lead | Qt::AlignVCenter);
  kit::drawClamped(p, m(geo.title), t.title, title(), 2, lead);
  const QString chips = chipLine();
  if (!chips.isEmpty()) {
    kit::drawText(p, m(geo.chips), t.chips, chips, lead | Qt::AlignVCenter);
  }
  if (total() > 0) {
    const QRectF bar = m(geo.bar);
    kit::fillRounded(p, bar, 3, kit::withOpacity(pal.textPrimary, 0.10));
    // Reached just when total() is above zero, so the division is defined; the clamp covers a done
    // count above the total. 3 of 12 gives 0.25, or 50 px of a 200 px bar.
    const double fraction = std::clamp(double(done()) / double(total()), 0.0, 1.0);
    if (fraction > 0) {
      // 6 px is the bar's height, the least width that holds both 3 px rounded ends.
      const double w = std::max(6.0, bar.width() * fraction);
      // Progress grows from the reading side, so right to left it is anchored at the right end.
      const QRectF filled = rtl ? QRectF(bar.right() - w, bar.top(), w, bar.height())
                                : QRectF(bar.left(), bar.top(), w, bar.height());
      kit::fillRounded(p, filled, 3, kit::rgba(choice_.completed ? pal.success : pal.accent));
    }
    kit::drawText(p, m(geo.count), t.count, progressText(done(), total()),
                  (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute | Qt::AlignVCenter);
  }
}

// --- HomeDashboardScreen ---

HomeDashboardScreen::HomeDashboardScreen(ProviderScope* scope, bool insideShell, QWidget* parent)
    : QWidget(parent), scope_(scope), insideShell_(insideShell) {
  setObjectName(QStringLiteral("HomeDashboardScreen"));
  catalogue_ = scope_->read(subjectsCatalogControllerProvider);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  layout->addWidget(scroll_);
  pull_ = new PullToRefresh(scroll_);
  // Dropping the QCoro task does not cancel it; the refresh runs on to its end by itself.
  connect(pull_, &PullToRefresh::refreshRequested, this, [this] { auto running = refreshHome(); });

  auto* page = new QWidget(scroll_);
  page->setAutoFillBackground(false);
  auto* centre = new QHBoxLayout(page);
  centre->setContentsMargins(0, 0, 0, 0);
  column_ = new QWidget(page);
  column_->setMaximumWidth(1200);
  centre->addStretch(0);
  centre->addWidget(column_, 1);
  centre->addStretch(0);
  auto* col = new QVBoxLayout(column_);
  col->setSpacing(0);

  buildTopRow();
  HomeHeaderInputs inputs;
  inputs.progress = scope_->read(dailyProgressControllerProvider);
  inputs.settings = scope_->read(settingsControllerProvider);
  inputs.email = signedInEmailOf(*scope_).value_or(QString());
  const std::shared_ptr<Clock> clock = scope_->read(clockProvider);
  // The date is read when asked for, so a call made after midnight gives the new day.
  inputs.today = [clock] { return clock ? clock->now().date() : QDate::currentDate(); };
  header_ = new HomeHeader(std::move(inputs), column_);

  scroll_->setWidget(page);

  // Listeners are attached after the column, top row and header exist, because render() uses all
  // of them.
  listener_ = catalogue_->addListener([this] { render(); });
  featuresListen_ = scope_->listen(featureFlagsProvider, [this] { render(); });
  featuresListening_ = true;
  render();

  QPointer<HomeDashboardScreen> self(this);
  // Waits for the event loop, so that the page can be shown before open() tests its visibility.
  QTimer::singleShot(0, this, [self] {
    if (self) {
      self->open();
    }
  });
}

// The listeners capture a raw this and must go before the members do. Clearing the shared flag
// tells a refresh still in flight not to touch the pull indicator.
HomeDashboardScreen::~HomeDashboardScreen() {
  *alive_ = false;
  if (catalogue_ && listener_) {
    catalogue_->removeListener(listener_);
  }
  if (featuresListening_) {
    scope_->unlisten(featuresListen_);
  }
  if (progress_ && progressListener_) {
    progress_->removeListener(progressListener_);
  }
}

void HomeDashboardScreen::open() {
  // Once, after the first frame, and only while the page is shown.
  if (opened_ || !isVisible()) {
    return;
  }
  // Set before the calls below, so that a second queued open() cannot start the loading twice.
  opened_ = true;
  startHomeCatalogue(*scope_);
  auto progress = scope_->read(dailyProgressControllerProvider)->refreshDailyProgress(false);
  Q_UNUSED(progress);
}

void HomeDashboardScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // If the timer from the constructor fired while the page was hidden, open() did nothing; being
  // shown queues another try.
  if (!opened_) {
    QPointer<HomeDashboardScreen> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) {
        self->open();
      }
    });
  }
  syncBrandMark();
  if (layoutKey() != layoutKey_) {
    render();
  }
}

void HomeDashboardScreen::buildTopRow() {
  topRow_ = new QWidget(column_);
  topRow_->setObjectName(QStringLiteral("home-top-row"));
  auto* row = new QHBoxLayout(topRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  syncBrandMark();
  row->addStretch(1);
  bell_ = new NotificationBellButton(notificationsPanelServices(*scope_), topRow_);
  row->addWidget(bell_, 0, Qt::AlignVCenter);
  // Inside the shell the row ends with the bell; progress_ and its listener stay unset, which is
  // why the destructor tests them.
  if (insideShell_) {
    return;
  }
  progress_ = scope_->read(dailyProgressControllerProvider);
  const auto progress = progress_;
  QPointer<HomeDashboardScreen> self(this);
  points_ = new PointsChip(progress ? progress->state().points : 0, [self] {
    if (Navigator* navigator = self ? Navigator::of(self) : nullptr) {
      navigator->push(QStringLiteral("/statistics"));
    }
  });
  points_->setParent(topRow_);
  row->addWidget(points_, 0, Qt::AlignVCenter);
  if (progress) {
    progressListener_ =
        progress->addListener([this, progress] { points_->setPoints(progress->state().points); });
  }
  auto* avatar = new InitialsAvatarButton(
      initialsFromEmail(signedInEmailOf(*scope_).value_or(QString())), topRow_);
  connect(avatar, &QAbstractButton::clicked, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) {
      navigator->push(QStringLiteral("/settings"));
    }
  });
  row->addWidget(avatar, 0, Qt::AlignVCenter);
}

void HomeDashboardScreen::syncBrandMark() {
  // The mark's colours follow the theme in force.
  const bool dark = appThemeOf(this).isDark();
  // Palette and style events can arrive without a switch between dark and light, so a mark that
  // still fits is kept.
  if (brand_ && brandDark_ == dark) {
    return;
  }
  brandDark_ = dark;
  auto* row = static_cast<QHBoxLayout*>(topRow_->layout());
  if (brand_) {
    row->removeWidget(brand_);
    brand_->deleteLater();
  }
  brand_ = new BrandMark(TaviskoBrandKind::lumora,
                         dark ? TaviskoSurfaceMode::dark : TaviskoSurfaceMode::light, 30, topRow_);
  row->insertWidget(0, brand_, 0, Qt::AlignVCenter);
}

double HomeDashboardScreen::windowWidth() const {
  return windowWidthOf(this);
}

bool HomeDashboardScreen::topRowShown() const {
  return !insideShell_ || windowWidth() < kWideFrom;
}

// Packs the two width classes into one number: wide adds 1, stacked cards add 2. Resizing within a
// class leaves the key unchanged and so spares a rebuild.
int HomeDashboardScreen::layoutKey() const {
  const double w = windowWidth();
  return (w >= kWideFrom ? 1 : 0) + (w < ContinueLearningCard::kStackedBelow ? 2 : 0);
}

void HomeDashboardScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (layoutKey() != layoutKey_) {
    render();
  }
}

void HomeDashboardScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) {
    // The continue card positions its buttons on resize alone, so a new direction needs a rebuild
    // to move them.
    render();
  }
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
    syncBrandMark();
  }
}

void HomeDashboardScreen::render() {
  const SubjectsCatalogState& state = catalogue_->state();
  layoutKey_ = layoutKey();
  const int pad = windowWidth() >= kWideFrom ? 20 : 16;
  auto* col = static_cast<QVBoxLayout*>(column_->layout());
  col->setContentsMargins(pad, pad, pad, pad);
  const int scrollY = scroll_->verticalScrollBar()->value();
  if (body_) {
    // Hidden at once but deleted later, because a rebuild may start inside a click on one of the
    // body's own buttons, such as Dismiss.
    body_->hide();
    body_->deleteLater();
  }
  // Deleting a layout item leaves its widget alone, so the top row and header survive and are
  // added again below.
  while (col->count() > 0) {
    delete col->takeAt(0);
  }
  const bool top = topRowShown();
  topRow_->setVisible(top);
  if (top) {
    col->addWidget(topRow_);
    col->addSpacing(12);
  }
  col->addWidget(header_);
  col->addSpacing(18);

  body_ = new QWidget(column_);
  body_->setObjectName(QStringLiteral("home-body"));
  auto* box = new QVBoxLayout(body_);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  // These point into the old body, which is about to be deleted; a section not rebuilt below must
  // read as null.
  exams_ = nullptr;
  continue_ = nullptr;
  events_ = nullptr;
  grid_ = nullptr;
  loading_ = nullptr;

  if (examsTileShown(*scope_)) {
    exams_ = new ExamsEntryTile(body_);
    box->addWidget(exams_);
    box->addSpacing(18);
  }
  if (const auto choice = chooseContinueCard(state)) {
    QPointer<HomeDashboardScreen> self(this);
    const QString location = choice->location;
    continue_ = new ContinueLearningCard(
        *choice,
        [self] {
          if (self) {
            self->hideContinueCard();
          }
        },
        [self, location] {
          if (Navigator* navigator = self ? Navigator::of(self) : nullptr) {
            navigator->push(location);
          }
        },
        body_);
    box->addWidget(continue_);
    box->addSpacing(18);
  }
  if (!state.events.empty()) {
    events_ = buildHomeEventsSection(this, scope_, state.events, body_);
    if (!events_->isEmpty()) {
      box->addWidget(events_);
      box->addSpacing(18);
    }
  }
  // The loading card shows just while there is nothing to list. A refresh over existing subjects
  // keeps the grid, and a finished load without subjects gives an empty grid.
  if (state.loading && state.summaries.empty()) {
    auto* holder = new QWidget(body_);
    holder->setObjectName(QStringLiteral("home-loading"));
    auto* inner = new QVBoxLayout(holder);
    inner->setContentsMargins(0, 24, 0, 24);
    inner->addWidget(new LoadingTipsCard(QString(), false, true, 96, holder), 0, Qt::AlignHCenter);
    loading_ = holder;
    box->addWidget(holder);
  } else {
    ProviderScope* scope = scope_;
    grid_ = new SubjectGrid(
        state.summaries, [scope](const QString& slug) { selectHomeSubject(*scope, slug); }, true,
        true, subjectIconSourceOf(scope_->read(subjectIconCacheProvider)), body_);
    box->addWidget(grid_);
  }
  box->addSpacing(24);
  col->addWidget(body_);
  col->addStretch(1);
  body_->show();
  QPointer<QScrollArea> scroll(scroll_);
  // The new body gets its size from a later layout pass, and a scroll bar clamps to its current
  // range, so the saved position is put back from the event loop.
  QTimer::singleShot(0, scroll_, [scroll, scrollY] {
    if (scroll) {
      scroll->verticalScrollBar()->setValue(scrollY);
    }
  });
}

void HomeDashboardScreen::hideContinueCard() {
  hideHomeContinueCard(*scope_);
}

// Copies what it needs from the members first, because the screen can be destroyed while the
// coroutine waits. After the awaits the shared flag decides whether pull may still be used.
QCoro::Task<void> HomeDashboardScreen::refreshHome() {
  std::shared_ptr<bool> alive = alive_;
  ProviderScope* scope = scope_;
  PullToRefresh* pull = pull_;
  pull->setRefreshing(true);
  // Both start at once; each keeps its own failure in its state.
  auto catalogue = [](ProviderScope* sc) -> QCoro::Task<void> {
    try {
      co_await refreshHomeCatalogue(*sc);
    } catch (...) {
    }
  }(scope);
  // The user is read before the call: no temporaries inside the awaited expression.
  NotificationsPanelServices services = notificationsPanelServices(*scope);
  const std::optional<QString> email =
      services.signedInEmail ? services.signedInEmail() : std::nullopt;
  // The lambda captures nothing and takes its data as parameters: those are copied into the
  // coroutine's frame, while captures would die with the temporary lambda before a suspended
  // coroutine resumes.
  auto notifications = [](std::shared_ptr<NotificationsController> controller,
                          std::optional<QString> user) -> QCoro::Task<void> {
    try {
      if (controller && !controller->state().loading) {
        auto loading = controller->ensureNotificationsLoaded(user);
        co_await loading;
      }
    } catch (...) {
    }
  }(services.controller, email);
  // Both tasks are already running, so the total wait is that of the slower one, and neither
  // failure stops the other.
  co_await catalogue;
  co_await notifications;
  if (*alive) {
    pull->setRefreshing(false);
  }
}

void registerHomePages(PageBuilderTable& pages) {
  pages.add(RouteId::home, [](const RouteMatch&, ProviderScope& scope) -> QWidget* {
    // Created for the shell, so this route has no points chip or avatar in its top row.
    return new HomeDashboardScreen(&scope, true);
  });
}

}  // namespace lumora
