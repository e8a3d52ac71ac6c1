/*
 * Builds the tabbed frame of the app and keeps it in step with the router. A router change leads
 * to MainShell::sync(), which builds the page for the top route, hands it to that branch's
 * BranchView to animate, and updates the sidebar and bottom bar from the visible tabs. Taps go the
 * other way: the bars call openTab(), which passes the leave guard and moves the router, and the
 * router's signal brings control back to sync(). Geometry is set by hand in the relayout()
 * methods, which also run on each step of the sidebar's width animation.
 */
#include "app/shell/main_shell.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

#include "app/core/back_guard.h"
#include "app/core/subject_slug.h"
#include "app/shell/placeholder_screens.h"
#include "app/ui/app_localizations.h"
#include "app/ui/brand_views.h"
#include "app/ui/fading_tab_stack.h"
#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"
#include "app/ui/motion_effect.h"
#include "app/ui/navigation_bar.h"

namespace lumora {

// The position here is the tab index used across this file: it is also the branch number and the
// index into kTabIcons, and the code tests 1 and 2 directly for the two browsers. Reordering means
// changing those places too. An empty third field marks a tab that feature filtering never hides.
const std::array<ShellTab, kTabCount> kShellTabs = {{
    {QStringLiteral("/home"), QStringLiteral("Home"), QString()},
    {QStringLiteral("/tolmi"), QStringLiteral("MCQs"), QStringLiteral("mcqs")},
    {QStringLiteral("/essays"), QStringLiteral("Essays"), QStringLiteral("essays")},
    {QStringLiteral("/statistics"), QStringLiteral("Statistics"), QStringLiteral("statistics")},
    {QStringLiteral("/settings"), QStringLiteral("Settings"), QString()},
}};

namespace {

// Parallel to kShellTabs, so both must keep the same order.
constexpr Icon kTabIcons[kTabCount] = {Icon::home, Icon::book, Icon::editNote, Icon::barChart,
                                       Icon::settings};

// The closing slash matters: "/exams/7" counts as a player path and hides the bottom bar, while
// "/exams" itself does not.
bool isPlayerPath(const QString& path) {
  return path.startsWith(QLatin1String("/tolmi/tests/")) ||
         path.startsWith(QLatin1String("/essays/set/")) ||
         path.startsWith(QLatin1String("/exams/"));
}

// Control points at one and two thirds make the curve a straight line. The animation thus yields
// raw progress, and place() applies the easing, which would otherwise be applied twice.
constexpr CubicCurve kLinear{1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3};

}  // namespace

// Until a non-empty feature set has arrived, nothing is filtered and all five tabs show. With
// "mcqs" and "statistics" disabled and "essays" enabled the result is {0, 2, 4}, so a position in
// this list is not a tab index.
QVector<int> visibleTabIndices(const FeatureSnapshot& f) {
  QVector<int> out;
  const bool filter = f.hasValue && !f.features.empty();
  for (int i = 0; i < kTabCount; ++i) {
    if (!filter || kShellTabs[i].featureKey.isEmpty() ||
        f.isFeatureEnabled(kShellTabs[i].featureKey)) {
      out.append(i);
    }
  }
  return out;
}

// A path below a browser's root selects that browser's tab even when another branch shows it:
// "/tolmi/tests/5" gives 1 on any branch. The bare "/tolmi" has no closing slash and falls through
// to currentBranch.
int tabIndexForLocation(const QString& path, int currentBranch) {
  if (path.startsWith(QLatin1String("/tolmi/"))) {
    return 1;
  }
  if (path.startsWith(QLatin1String("/essays/"))) {
    return 2;
  }
  return currentBranch;
}

BranchView::BranchView(QWidget* parent) : QWidget(parent), t_(new AnimatedValue(1.0, this)) {
  connect(t_, &AnimatedValue::valueChanged, this, [this] { place(); });
  // deleteLater() leaves the old page in existence until control returns to the event loop, so
  // place() runs once more to hide it and settle the new one.
  connect(t_, &AnimatedValue::finished, this, [this] {
    if (leaving_) {
      leaving_->deleteLater();
    }
    place();
  });
}

bool BranchView::transitioning() const {
  return t_->running();
}

// Takes ownership of page. If the same key is already showing, the new widget is deleted and the
// old one stays with its state, so the caller must not use page afterwards.
void BranchView::showPage(const QString& key, QWidget* page, bool reverse) {
  if (key == key_ && page_) {
    delete page;
    return;
  }
  // A transition may still be running; its leaving page goes at once, so no more than two pages
  // exist here.
  if (leaving_) {
    delete leaving_;
  }
  leaving_ = page_;
  if (leaving_) {
    // The page on its way out must not take clicks while it is still visible.
    leaving_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  key_ = key;
  page_ = page;
  page->setParent(this);
  page->setGeometry(rect());
  page->show();
  reverse_ = reverse;
  if (reverse && leaving_) {
    leaving_->raise();  // the closing page fades out on top
  } else {
    page->raise();
  }
  // The first page has nothing to replace, so it appears at rest without an animation.
  if (!leaving_) {
    t_->jumpTo(1.0);
    place();
    return;
  }
  // A pop runs progress backwards, because place() then moves the leaving page: its opacity falls
  // as the value goes from 1 to 0.
  if (reverse) {
    t_->run(1.0, 0.0, durations::kPageOut * 1000, kLinear);
  } else {
    t_->run(0.0, 1.0, durations::kPageIn * 1000, kLinear);
  }
  place();
}

// Forward, the new page slides in over the old one; in reverse, the old page slides away from the
// new one. The other page stays full size and opaque beneath.
void BranchView::place() {
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const double raw = t_->value();
  const bool running = t_->running();
  // Forward or at rest: the entering curve; in reverse: the exit curve.
  const double t =
      reverse_ ? curves::kEmphasizedExit.transform(raw) : curves::kEmphasized.transform(raw);
  QWidget* moving = reverse_ ? leaving_.data() : page_.data();
  QWidget* still = reverse_ ? page_.data() : leaving_.data();
  if (still) {
    still->setGeometry(rect());
    setWidgetOpacity(still, 1.0);
  }
  if (moving) {
    // The offset shrinks from 12 pixels to 0 as t grows: t = 0.5 gives 6 to the right, or 6 to the
    // left in a right-to-left layout.
    const double shift = (1 - t) * 12 * (rtl ? -1 : 1);
    moving->setGeometry(rect().translated(qRound(shift), 0));
    setWidgetOpacity(moving, running || reverse_ ? t : 1.0);
  }
  if (!running && leaving_) {
    leaving_->hide();
  }
}

void BranchView::resizeEvent(QResizeEvent*) {
  place();
}

Sidebar::Sidebar(MainShell* shell)
    : QWidget(shell), shell_(shell), t_(new AnimatedValue(1.0, this)) {
  auto* toggle = new SidebarItem(Icon::menuOpen, QString(), false, this);
  toggle->setObjectName(QStringLiteral("sidebar-toggle"));
  toggle->setMirroredRightToLeft(true);
  toggle_ = toggle;
  toggle_->setFixedSize(48, 48);
  connect(toggle_, &QAbstractButton::clicked, this, [this] { setCollapsed(!collapsed_); });
  lockup_ = new CompactBrandLockup(34, this);
  lockup_->setTapAction([this] { shell_->openTab(0); });
  // The sidebar does not resize itself. It emits widthChanged(), and the shell answers by giving
  // it the new currentWidth().
  connect(t_, &AnimatedValue::valueChanged, this, [this] {
    relayout();
    emit widthChanged();
  });
  toggle_->setToolTip(toggleTooltip());
  setAccountEmail(QString());
}

void Sidebar::setAccountEmail(const QString& email) {
  initials_ = initialsFromEmail(email);
  name_ = displayNameFromEmail(email);
  update();
}

double Sidebar::expansion() const {
  return t_->value();
}

// Runs from 80 pixels collapsed to 256 expanded; halfway, at 0.5, it is 168.
int Sidebar::currentWidth() const {
  return static_cast<int>(std::round(80 + 176 * t_->value()));
}

// Collapsing turns compact at once through the flag, while expanding stays compact until the width
// reaches 240, at a value just above 0.9. Labels therefore never have to fit a narrow bar.
bool Sidebar::compact() const {
  return collapsed_ || currentWidth() < 240;
}

int Sidebar::animationDurationMs() const {
  return t_->currentDurationMs();
}

QString Sidebar::toggleTooltip() const {
  const AppLocalizations* l = maybeAppLocalizationsOf(this);
  if (collapsed_) {
    return l ? l->expandSidebar() : QStringLiteral("Expand sidebar");
  }
  return l ? l->collapseSidebar() : QStringLiteral("Collapse sidebar");
}

void Sidebar::setCollapsed(bool collapsed) {
  if (collapsed_ == collapsed) {
    return;
  }
  collapsed_ = collapsed;
  const double target = collapsed ? 0.0 : 1.0;
  // Reversing midway has less ground to cover: collapsing again at 0.4 passes 0.4 instead of the
  // full 1.0 to the duration scaling.
  const double distance = std::abs(target - t_->value());
  if (collapsed) {
    t_->animateTo(target, scaledDurationMicros(durations::kSidebarCollapse, distance),
                  curves::kEmphasizedExit);
  } else {
    t_->animateTo(target, scaledDurationMicros(durations::kSidebarExpand, distance),
                  curves::kEmphasized);
  }
  toggle_->setToolTip(toggleTooltip());
  // compact() has already changed with the flag when collapsing, so the layout is redone here
  // without waiting for the first animation step.
  relayout();
  emit widthChanged();
}

void Sidebar::setItems(const QVector<int>& tabs, int selectedTab) {
  // sync() calls this on each route change, so the buttons are rebuilt just when the set of tabs
  // differs; otherwise the selection alone moves.
  if (tabs != tabs_) {
    qDeleteAll(items_);
    items_.clear();
    tabs_ = tabs;
    for (int tab : tabs) {
      auto* item = new SidebarItem(kTabIcons[tab], kShellTabs[tab].label, tab == 2, this);
      item->setObjectName(QStringLiteral("sidebar-item-") + QString::number(tab));
      connect(item, &QAbstractButton::clicked, this, [this, tab] { shell_->openTab(tab); });
      item->show();
      items_.append(item);
    }
  }
  for (int i = 0; i < items_.size(); ++i) {
    items_[i]->setSelected(tabs_[i] == selectedTab);
  }
  relayout();
}

// Either widget may be null. The callback is kept and run by relayout() for each present slot with
// the current compact state.
void Sidebar::setSlots(QWidget* notifications, QWidget* studentCard,
                       std::function<void(QWidget*, bool)> collapsed) {
  notifications_ = notifications;
  studentCard_ = studentCard;
  slotCollapsed_ = std::move(collapsed);
  for (QWidget* w : {notifications_, studentCard_}) {
    if (w) {
      w->show();
    }
  }
  relayout();
}

// Works from the actual width, which the shell sets, and from the animation value for fading.
// Positions are computed left to right and mirrored afterwards.
void Sidebar::relayout() {
  const double t = t_->value();
  const int w = width();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // Centred when compact, else 12 pixels from the outer edge: x is 16 at width 80 and 196 at width
  // 256.
  const int toggleX = compact() ? (w - 48) / 2 : w - 12 - 48;
  toggle_->setGeometry(kit::mirrored(QRectF(toggleX, 20, 48, 48), w, rtl).toRect());
  static_cast<SidebarItem*>(toggle_)->setExpansion(0);
  // The lockup fades with the expansion; it reads left to right in either direction.
  lockup_->setVisible(!compact());
  lockup_->setOpacity(t);
  // The 72 pixels are the toggle's 48 plus 12 on each side. At width 256 the lockup may take 168,
  // ending at 184, 12 short of the toggle.
  const double lockupW = std::min(lockup_->naturalWidth(), std::max(0.0, w - 16.0 - 72.0));
  lockup_->setGeometry(kit::mirrored(QRectF(16, 27, std::ceil(lockupW), 34), w, rtl).toRect());
  // Items start at 92 and step by 54: 92, 146, 200 and so on. The notifications slot takes the
  // next position after the last one.
  int y = 20 + 48 + 24;
  for (SidebarItem* item : items_) {
    item->setGeometry(12, y, w - 24, 48);
    item->setExpansion(compact() ? 0.0 : t);
    y += 48 + 6;
  }
  // The slots learn of the compact state before the student card's size hint is read below, as its
  // height may depend on it.
  for (QWidget* slot : {notifications_, studentCard_}) {
    if (slot && slotCollapsed_) {
      slotCollapsed_(slot, compact());
    }
  }
  if (notifications_) {
    notifications_->setGeometry(12, y, w - 24, 46);
  }
  if (studentCard_) {
    const int h = studentCard_->sizeHint().height();
    studentCard_->setGeometry(12, height() - 20 - h, w - 24, h);
  }
  update();
}

void Sidebar::resizeEvent(QResizeEvent*) {
  relayout();
}

void Sidebar::changeEvent(QEvent* e) {
  if (e->type() == QEvent::LayoutDirectionChange || e->type() == QEvent::LanguageChange) {
    toggle_->setToolTip(toggleTooltip());
    relayout();
  }
  QWidget::changeEvent(e);
}

void Sidebar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setLayoutDirection(layoutDirection());
  const AppTheme& theme = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(theme);
  p.fillRect(rect(), kit::rgba(pal.surface));
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // The one-pixel border lies on the edge that faces the content, which is the left one in a
  // right-to-left layout.
  p.fillRect(rtl ? QRectF(0, 0, 1, height()) : QRectF(width() - 1, 0, 1, height()),
             kit::rgba(pal.border));
  // The student card widget sits where the painted profile card would go, so that card is skipped.
  if (studentCard_) {
    return;
  }
  // Profile card without the dashboard: the account's initials and name.
  const double cardH = compact() ? 48 : 64;
  const QRectF card(12, height() - 20 - cardH, width() - 24, cardH);
  kit::fillRounded(p, card, 12, kit::rgba(pal.surfaceMuted), kit::rgba(pal.border), 1);
  const QRectF avatar =
      kit::mirrored(QRectF(compact() ? card.left() + (card.width() - 36) / 2 : card.left() + 12,
                           card.top() + (cardH - 36) / 2, 36, 36),
                    width(), rtl);
  kit::fillRounded(p, avatar, 18, kit::rgba(pal.accentSoft));
  kit::drawText(p, avatar, theme.textTheme.labelLarge.withColor(accentText(pal)), initials_,
                Qt::AlignCenter);
  if (!compact()) {
    // The name starts 58 pixels into the card, 10 past the avatar, which ends at 48. Taking 70 off
    // the width leaves 12 at the far side.
    const QRectF name = kit::mirrored(
        QRectF(card.left() + 58, card.top() + 12, card.width() - 70, 20), width(), rtl);
    kit::drawText(p, name, theme.textTheme.labelLarge, name_);
    kit::drawText(p, name.translated(0, 20), theme.textTheme.labelMedium,
                  QStringLiteral("Secondary Curriculum"));
  }
}

// The order matters: sync() and relayout() use the branches, the stack and both bars, so these are
// made before the signals are connected and the first sync() comes last. The service factories
// receive a shell that is still being built.
MainShell::MainShell(AppRouter& router, ShellServices services, QWidget* parent)
    : QWidget(parent),
      router_(router),
      services_(std::move(services)),
      sidebar_(new Sidebar(this)),
      bottomBar_(new NavigationBar(this)) {
  setObjectName(QStringLiteral("MainShell"));
  setFocusPolicy(Qt::StrongFocus);
  QVector<QWidget*> views;
  for (int i = 0; i < kTabCount; ++i) {
    auto* b = new BranchView;
    b->setObjectName(QStringLiteral("branch-") + QString::number(i));
    branches_.append(b);
    views.append(b);
  }
  stack_ = new FadingTabStack(router_.currentBranch(), views, this);
  connect(&router_, &AppRouter::changed, this, [this] { sync(); });
  connect(sidebar_, &Sidebar::widthChanged, this, [this] { relayout(); });
  // The bar reports a position among the visible tabs, which must be turned into a tab index: with
  // {0, 2, 4} visible, position 1 opens tab 2.
  connect(bottomBar_, &NavigationBar::destinationSelected, this, [this](int position) {
    const QVector<int> visible = visibleTabs();
    if (position >= 0 && position < visible.size()) {
      openTab(visible[position]);
    }
  });
  lifecycle_ = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                       [this](Qt::ApplicationState s) { onAppLifecycleChanged(s); });
  sidebar_->setSlots(
      services_.sidebarNotifications ? services_.sidebarNotifications(*this, sidebar_) : nullptr,
      services_.sidebarStudentCard ? services_.sidebarStudentCard(*this, sidebar_) : nullptr,
      services_.sidebarSlotCollapsed);
  if (services_.updateBanner) {
    banner_ = services_.updateBanner(*this, this);
    if (banner_) {
      banner_->show();
    }
  }
  if (services_.companionOverlay) {
    companion_ = services_.companionOverlay(*this, this);
  }
  // Above the tabs, made once: a layer opened later (a dialog, the companion's panel) stays
  // above both.
  stack_->lower();
  if (services_.watchFeatures) {
    // The tabs follow the availability; rebuilt once per turn of the event loop.
    QPointer<MainShell> self(this);
    unwatchFeatures_ = services_.watchFeatures([self] {
      if (!self || self->syncQueued_) {
        return;
      }
      // Further notices are dropped while a sync is queued. The flag is cleared before sync()
      // runs, so a change that arrives during it queues another.
      self->syncQueued_ = true;
      self->afterFrame([self] {
        self->syncQueued_ = false;
        self->sync();
      });
    });
  }
  sync();
}

void MainShell::setAccountEmail(const QString& email) {
  sidebar_->setAccountEmail(email);
}

// alive_ goes false first: a QPointer to the shell is still set while this body runs, so
// afterFrame() needs the flag to skip queued work. Ending the feature watch stops further calls
// from it.
MainShell::~MainShell() {
  alive_ = false;
  disconnect(lifecycle_);
  if (unwatchFeatures_) {
    unwatchFeatures_();
  }
}

// The search starts at the widget itself, so a shell finds itself; null or a widget outside a
// shell gives nullptr.
MainShell* MainShell::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* shell = qobject_cast<MainShell*>(const_cast<QWidget*>(w))) {
      return shell;
    }
  }
  return nullptr;
}

QVector<int> MainShell::visibleTabs() const {
  return visibleTabIndices(router_.features());
}

int MainShell::currentTab() const {
  return tabIndexForLocation(router_.current().location.path, router_.currentBranch());
}

bool MainShell::bottomBarShown() const {
  return !wide() && !isPlayerPath(router_.current().location.path);
}

// Defers work to a later turn of the event loop with a zero timer; it does not wait for a paint.
// Work is dropped if the shell is gone by then, so callers may capture this.
void MainShell::afterFrame(std::function<void()> work) {
  QPointer<MainShell> self(this);
  QTimer::singleShot(0, this, [self, work = std::move(work)] {
    if (self && self->alive_) {
      work();
    }
  });
}

// Brings the widgets in line with the router and can be repeated freely: a page is built only when
// the top route's key differs from the one shown. Outside the shell's routes it leaves everything
// as it was.
void MainShell::sync() {
  if (!router_.inShell()) {
    return;
  }
  const int branch = router_.currentBranch();
  const auto& stack = router_.branchStack(branch);
  if (!stack.empty()) {
    const RouteMatch& top = stack.back();
    BranchView* view = branches_[branch];
    if (view->pageKey() != top.pageKey()) {
      QPointer<MainShell> self(this);
      // The page's callbacks hold a QPointer rather than this, so they do nothing once the shell
      // is gone.
      QWidget* page = buildRoutePage(
          top, router_.features(),
          [self] {
            if (self)
              self->goToTabByPath(QStringLiteral("/home"));
          },
          [self] {
            if (self)
              self->goToTabByPath(QStringLiteral("/tolmi"));
          },
          services_.urtEligible, services_.pages.get(), services_.scope,
          [self] { return self ? self->router_.features() : FeatureSnapshot{}; }, gateWatch());
      view->showPage(top.pageKey(), page, router_.lastWasPop());
    }
  }
  stack_->setSelectedIndex(branch);
  const QVector<int> visible = visibleTabs();
  const int current = currentTab();
  const int position = visible.indexOf(current);
  // A current tab that is hidden has position -1; the bottom bar then marks the first entry, while
  // the sidebar marks none.
  bottomBar_->setSelectedIndex(position < 0 ? 0 : position);
  QVector<NavigationDestination> destinations;
  for (int tab : visible) {
    destinations.append({kTabIcons[tab], kShellTabs[tab].label});
  }
  bottomBar_->setDestinations(destinations);
  sidebar_->setItems(visible, current);
  // The current tab has just been switched off, so the user is moved to Home. This waits a turn
  // because selectTab() moves the router, which would call sync() again from inside itself, and it
  // checks again because the route or features may have changed meanwhile.
  if (router_.features().hasValue && position < 0) {
    afterFrame([this, current] {
      if (currentTab() == current && !visibleTabs().contains(current)) {
        selectTab(0);
      }
    });
  }
  relayout();
}

// Joins the feature and profile watches into one: the returned function registers a callback with
// each watch present and gives back a function that ends both. It captures copies of the services,
// not the shell, and is empty when neither watch exists.
std::function<std::function<void()>(std::function<void()>)> MainShell::gateWatch() const {
  if (!services_.watchFeatures && !services_.watchProfile) {
    return {};
  }
  return [features = services_.watchFeatures,
          profile = services_.watchProfile](std::function<void()> changed) {
    std::vector<std::function<void()>> ends;
    for (const auto& watch : {features, profile}) {
      if (watch) {
        ends.push_back(watch(changed));
      }
    }
    return std::function<void()>([ends] {
      for (const auto& end : ends) {
        if (end) {
          end();
        }
      }
    });
  };
}

// Carves the content area out of the full rectangle: sidebar first, then bottom bar, then banner,
// and the stack gets the rest. A 1280-pixel shell with an open sidebar leaves 1024 for the
// content.
void MainShell::relayout() {
  const bool isWide = wide();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  sidebar_->setVisible(isWide);
  const bool bar = bottomBarShown();
  bottomBar_->setVisible(bar);
  QRect content = rect();
  if (isWide) {
    const int sw = sidebar_->currentWidth();
    sidebar_->setGeometry(rtl ? width() - sw : 0, 0, sw, height());
    content = rtl ? QRect(0, 0, width() - sw, height()) : QRect(sw, 0, width() - sw, height());
  }
  if (bar) {
    bottomBar_->setGeometry(0, height() - NavigationBar::kHeight, width(), NavigationBar::kHeight);
    // QRect's bottom is inclusive, hence the extra 1: the content's last row is the one just above
    // the bar.
    content.setBottom(height() - NavigationBar::kHeight - 1);
  }
  if (banner_) {
    // The banner may take at most half of the content: a hint of 400 in a height of 600 is cut to
    // 300.
    const int h = std::clamp(banner_->sizeHint().height(), 0, content.height() / 2);
    banner_->setGeometry(content.left(), content.top(), content.width(), h);
    content.setTop(content.top() + h);
  }
  stack_->setGeometry(content);
  if (companion_) {
    const QString& path = router_.current().location.path;
    // Unlike isPlayerPath(), this includes "/exams" itself, so the companion is hidden there as
    // well.
    const bool exams = path == QLatin1String("/exams") || path.startsWith(QLatin1String("/exams/"));
    companion_->setGeometry(content);
    companion_->setVisible(!exams);
  }
}

bool MainShell::event(QEvent* event) {
  // A child without a layout above it (the update banner) asks for room this way.
  if (event->type() == QEvent::LayoutRequest && banner_) {
    relayout();
  }
  return QWidget::event(event);
}

void MainShell::resizeEvent(QResizeEvent*) {
  relayout();
}

void MainShell::changeEvent(QEvent* e) {
  if (e->type() == QEvent::LayoutDirectionChange) {
    relayout();
  }
  QWidget::changeEvent(e);
}

void MainShell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kit::rgba(appPaletteOf(this).background));
}

void MainShell::showEvent(QShowEvent*) {
  // Showing the shell again after it was hidden must not repeat the first-frame work.
  if (!firstFrameDone_) {
    firstFrameDone_ = true;
    afterFrame([this] {
      if (services_.firstFrame) {
        try {
          services_.firstFrame(*this);
        } catch (...) {
          // The first-frame work never shows an error of the shell.
        }
      }
    });
  }
}

// Handles Back, Alt+Left and Escape when the focused child has left the key unhandled.
void MainShell::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Back || (e->key() == Qt::Key_Left && e->modifiers() & Qt::AltModifier) ||
      e->key() == Qt::Key_Escape) {
    handleShellBack();
    return;
  }
  QWidget::keyPressEvent(e);
}

void MainShell::selectTab(int index) {
  if (index < 0 || index >= kTabCount || isLeaveRefused()) {
    return;
  }
  const int branch = router_.currentBranch();
  // Choosing the tab already at its root resets its browser, if it has one, and leaves route and
  // history alone. From a deeper page of the same tab the code goes on to goBranch().
  if (index == branch && router_.current().location.path == kShellTabs[index].rootPath) {
    if (index == 1 && services_.resetMcqBrowser) {
      services_.resetMcqBrowser();
    } else if (index == 2 && services_.resetEssayBrowser) {
      services_.resetEssayBrowser();
    }
    return;
  }
  // Only a real change of branch is recorded. Home, Essays, Settings leaves {0, 2}, which
  // handleShellBack() takes from the end: first 2, then 0.
  if (index != branch) {
    history_.append(branch);
  }
  router_.goBranch(index, true);
  afterFrame([this, index] { refreshTabContent(index); });
}

// Used by the bars: it resets the target's browser even when coming from another tab, then selects
// it. The guard comes first so that a refused leave does not lose the browser's state.
void MainShell::openTab(int index) {
  if (isLeaveRefused()) {
    return;
  }
  try {
    if (index == 1 && services_.resetMcqBrowser) {
      services_.resetMcqBrowser();
    } else if (index == 2 && services_.resetEssayBrowser) {
      services_.resetEssayBrowser();
    }
  } catch (...) {
    // Errors of a browser reset are ignored.
  }
  selectTab(index);
}

// A bare tab root goes through selectTab() and so gets the leave guard, history and refresh. A
// deeper path or one with a query, such as "/essays?a=1", goes straight to the router.
void MainShell::goToTabByPath(const QString& location) {
  const RouteLocation loc = RouteLocation::parse(location);
  if (loc.query.isEmpty()) {
    for (int i = 0; i < kTabCount; ++i) {
      if (loc.path == kShellTabs[i].rootPath) {
        selectTab(i);
        return;
      }
    }
  }
  router_.go(location);
}

// Tries the nearest step first: the back guard, a pop within the branch, the browser's own back,
// the last tab in history, then Home. On Home with none of these left, it does nothing.
void MainShell::handleShellBack() {
  if (isBackRefused()) {
    return;
  }
  if (router_.canPop()) {
    router_.pop();
    return;
  }
  const int tab = currentTab();
  try {
    if (tab == 1 && services_.mcqBrowserBack && services_.mcqBrowserBack()) {
      return;
    }
    if (tab == 2 && services_.essayBrowserBack && services_.essayBrowserBack()) {
      return;
    }
  } catch (...) {
    // A browser that fails to answer: go on with the tab history.
  }
  if (!history_.isEmpty()) {
    const int previous = history_.takeLast();
    // Goes to the router directly, since selectTab() would record the tab being left and Back
    // would swing between two tabs.
    router_.goBranch(previous, false);
    return;
  }
  if (tab != 0) {
    router_.goBranch(0, false);
  }
}

void MainShell::refreshTabContent(int index) {
  if (services_.refreshTab) {
    try {
      services_.refreshTab(index);
    } catch (...) {
      // Refresh failures stay with the tab's controllers.
    }
  }
}

// Any state other than active, so inactive as well as hidden or suspended, stops the polling.
// Becoming active restarts it, checks at once and refreshes the tab in view.
void MainShell::onAppLifecycleChanged(Qt::ApplicationState state) {
  if (state == Qt::ApplicationActive) {
    if (services_.startConnectivityPolling) {
      services_.startConnectivityPolling();
    }
    if (services_.checkConnectivity) {
      services_.checkConnectivity();
    }
    refreshTabContent(currentTab());
  } else if (services_.stopConnectivityPolling) {
    services_.stopConnectivityPolling();
  }
}

// Prefers the navigator found from the widget, so that its tab handling applies; without one the
// router is moved directly.
void goToTabPath(QWidget* context, AppRouter& router, const QString& location) {
  if (Navigator* navigator = Navigator::of(context)) {
    navigator->goToTabByPath(location);
    return;
  }
  router.go(location);
}

}  // namespace lumora
