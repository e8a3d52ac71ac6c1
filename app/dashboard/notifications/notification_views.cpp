/*
 * Draws the notification feed and carries out what a tap in it asks for. The bell and the sidebar
 * entry each hold an UnreadCountWatch on the shared controller and open the panel when clicked.
 * The panel listens to the same controller and builds its body again from the state whenever it is
 * notified, with one card per item. Cards do not navigate themselves: they pass a target and a
 * flag to the panel's callback, and performNotificationAction opens the route or the external
 * address. Listeners capture their owner, so the owner removes them in its destructor.
 */
#include "app/dashboard/notifications/notification_views.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "app/content/view/rich_content_text.h"
#include "app/core/navigator.h"
#include "app/dashboard/dashboard_kit.h"
#include "app/dashboard/settings_controller.h"
#include "app/ui/app_button.h"
#include "app/ui/date_format.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"
#include "app/ui/network_image.h"
#include "app/ui/overlays.h"
#include "app/ui/pull_to_refresh.h"
#include "app/ui/shared_views.h"
#include "app/ui/zoomable_image_view.h"

namespace lumora {
namespace {

constexpr QRgb kUnreadRed = 0xFFEF4444;
// Compared with the width of the host window, not of the screen; exactly 768 still gives the
// dialog.
constexpr int kPanelBreakpoint = 768;

// Used by performNotificationAction when it gets no opener, or one without an open function. Its
// canOpen only tests that the address was parsed.
ExternalLinkOpener desktopLinks() {
  return ExternalLinkOpener{[](const QUrl& url) { return url.isValid(); },
                            [](const QUrl& url) { QDesktopServices::openUrl(url); }};
}

// Null only when the context is null, which the callers take as "nowhere to show an overlay".
QWidget* windowOf(QWidget* context) {
  QWidget* w = context ? context->window() : nullptr;
  return w ? w : context;
}

// The pen is centred on the outline, so the ring covers radii 4 to 5.5: the dot is 11 pixels
// across with its ring, 8 of them red.
void paintDot(QPainter& p, QPointF centre, QRgb ring) {
  p.setPen(QPen(kit::rgba(ring), 1.5));
  p.setBrush(kit::rgba(kUnreadRed));
  p.drawEllipse(centre, 4.75, 4.75);
}

// Runs the task that `make` returns without anyone awaiting it. A QCoro task starts at once and
// goes on after its Task object is dropped, so the caller returns at the first suspension.
// Exceptions end here, whether make itself or the awaited task throws them.
template <class F>
void startDetached(F make) {
  // The functor is a parameter, not a capture: parameters are kept in the coroutine's frame, while
  // this lambda object is gone before a suspended task resumes.
  auto task = [](F m) -> QCoro::Task<void> {
    try {
      auto running = m();
      co_await running;
    } catch (...) {
      // The panel opens all the same; the indicators keep their count.
    }
  }(std::move(make));
  Q_UNUSED(task);
}

}  // namespace

// The e-mail callback keeps a plain pointer to the scope, so the scope must outlive the result and
// its copies in the bell, the entry and the panel.
NotificationsPanelServices notificationsPanelServices(ProviderScope& scope) {
  NotificationsPanelServices s;
  s.controller = scope.read(notificationsControllerProvider);
  ProviderScope* sc = &scope;
  // Looks the account up at each call, so one services object follows a later sign-in or sign-out.
  // None both without an account object and without a signed-in user.
  s.signedInEmail = [sc]() -> std::optional<QString> {
    const auto account = sc->read(settingsAccountProvider);
    if (!account) {
      return std::nullopt;
    }
    const auto user = account->signedInUser();
    return user ? std::optional<QString>(user->email) : std::nullopt;
  };
  s.links = scope.read(externalLinkOpenerProvider);
  return s;
}

QString notificationsTooltip(int unread) {
  return unread <= 0 ? QStringLiteral("Notifications")
                     : QStringLiteral("Notifications (%1 unread)").arg(unread);
}

// Narrows the controller's notices down to changes of one number: going from 3 to 3 emits nothing,
// from 3 to 2 emits changed(2). Without a controller the count stays 0 and no listener is added.
UnreadCountWatch::UnreadCountWatch(std::shared_ptr<NotificationsController> controller,
                                   QObject* parent)
    : QObject(parent), controller_(std::move(controller)) {
  if (!controller_) {
    return;
  }
  count_ = controller_->unreadNotificationCount();
  listener_ = controller_->addListener([this] {
    const int next = controller_->unreadNotificationCount();
    if (next != count_) {
      // Stored before the signal, so a slot that calls count() already sees the new number.
      count_ = next;
      emit changed(next);
    }
  });
}

// The listener captures this and must go before the object does; the shared pointer has kept the
// controller alive until now.
UnreadCountWatch::~UnreadCountWatch() {
  if (controller_) {
    controller_->removeListener(listener_);
  }
}

// services_ is declared before watch_ and is therefore filled first. The watch must take the
// controller from the member, because the parameter has been moved from by then.
NotificationBellButton::NotificationBellButton(NotificationsPanelServices services, QWidget* parent)
    : QAbstractButton(parent),
      services_(std::move(services)),
      watch_(new UnreadCountWatch(services_.controller, this)) {
  setObjectName(QStringLiteral("notification-bell"));
  setFixedSize(38, 38);
  setCursor(Qt::PointingHandCursor);
  setToolTip(notificationsTooltip(watch_->count()));
  // The dot is painted by hand from the watch's count, so a new count has to ask for a repaint as
  // well as a new tooltip.
  connect(watch_, &UnreadCountWatch::changed, this, [this](int count) {
    setToolTip(notificationsTooltip(count));
    update();
  });
  connect(this, &QAbstractButton::clicked, this,
          [this] { openNotificationsPanel(this, services_); });
}

void NotificationBellButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  // Half a pixel in on each side, so the outline runs along pixel centres: from 0.5 to 37.5 in the
  // 38-pixel button.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  kit::fillRounded(p, box, 12, kit::rgba(pal.surface), kit::rgba(pal.border), 1);
  kit::drawIcon(p, box, Icon::notifications, 20, kit::rgba(pal.textPrimary), true);
  if (watch_->count() > 0) {
    // The centre is at (27, 11) in the 38-pixel button. The ring takes the surface colour, which
    // parts the dot from the icon beneath it.
    paintDot(p, QPointF(width() - 7 - 4, 7 + 4), pal.surface);
  }
}

SidebarNotificationsEntry::SidebarNotificationsEntry(NotificationsPanelServices services,
                                                     QWidget* parent)
    : QAbstractButton(parent),
      services_(std::move(services)),
      watch_(new UnreadCountWatch(services_.controller, this)) {
  setObjectName(QStringLiteral("sidebar-notifications"));
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(46);
  setToolTip(notificationsTooltip(watch_->count()));
  // The label is only painted and never set as the button's text, so assistive tools need the name
  // from here.
  setAccessibleName(QStringLiteral("Notifications"));
  connect(watch_, &UnreadCountWatch::changed, this, [this](int count) {
    setToolTip(notificationsTooltip(count));
    update();
  });
  connect(this, &QAbstractButton::clicked, this,
          [this] { openNotificationsPanel(this, services_); });
}

void SidebarNotificationsEntry::setCollapsed(bool collapsed) {
  if (collapsed_ != collapsed) {
    collapsed_ = collapsed;
    // sizeHint depends on the flag, 56 pixels wide collapsed and 232 expanded, so the surrounding
    // layout has to ask again.
    updateGeometry();
    update();
  }
}

void SidebarNotificationsEntry::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  if (underMouse()) {
    kit::fillRounded(p, QRectF(rect()), 12, kit::withOpacity(pal.textPrimary, 0.05));
  }
  const int unread = watch_->count();
  const double iconSize = 22;
  // Laid out for left-to-right and mirrored afterwards. Expanded, the icon starts at x 14;
  // collapsed at 56 pixels it is centred, (56 - 22) / 2 = 17.
  QRectF icon(collapsed_ ? (width() - iconSize) / 2 : 14, (height() - iconSize) / 2, iconSize,
              iconSize);
  icon = kit::mirrored(icon, width(), rtl);
  kit::drawIcon(p, icon, Icon::notifications, iconSize, kit::rgba(pal.textSecondary), true);
  if (unread > 0) {
    // Over the icon's top-right corner by 2 pixels.
    paintDot(p, QPointF(icon.right() - 2, icon.top() + 2), pal.surface);
  }
  // Collapsed, the dot alone tells of unread items; the pill and the label need the full width.
  if (collapsed_) {
    return;
  }
  const TextStyle label = dashboardText(this, 14, 600, pal.textPrimary);
  // The end of the space still free, moved left as the pill takes its part. At 232 pixels it
  // starts at 220; a 22-pixel pill covers 198 to 220 and leaves 190, so the label runs from 48 to
  // 190.
  double right = width() - 12;
  if (const auto pill = unreadPillText(unread)) {
    const TextStyle pillStyle = dashboardText(this, 11.5, 700, 0xFFFFFFFF);
    // 7 pixels on each side of the text, but at least 22 in all, so that a single digit does not
    // make the pill narrower than its height of 20.
    const double w = std::max(22.0, kit::textWidth(pillStyle, *pill) + 14);
    const QRectF pillRect =
        kit::mirrored(QRectF(right - w, (height() - 20) / 2, w, 20), width(), rtl);
    kit::fillRounded(p, pillRect, 10, kit::rgba(kUnreadRed));
    kit::drawText(p, pillRect, pillStyle, *pill, Qt::AlignCenter);
    right -= w + 8;
  }
  const double left = 14 + iconSize + 12;
  // The width is held at zero for a narrow entry: at the minimum of 46 pixels the end is at most
  // 34, before the start at 48.
  kit::drawText(p,
                kit::mirrored(QRectF(left, 0, std::max(0.0, right - left), height()), width(), rtl),
                label, QStringLiteral("Notifications"));
}

// ---- Card ----

namespace {

// The kind badge: a pill with the badge text in 11-pixel bold.
class KindBadge : public QWidget {
 public:
  KindBadge(const std::optional<QString>& kind, QWidget* parent)
      : QWidget(parent),
        text_(notificationKindLabel(kind)),
        colours_(notificationKindColors(kind)) {
    style_ = dashboardText(parent, 11, 700, colours_.text);
    // 10 pixels on each side of the text, rounded up so that its last pixel is not cut: 43.2 + 20
    // gives 64. The height of 22 is twice the corner radius, which makes the ends round.
    setFixedSize(int(std::ceil(kit::textWidth(style_, text_) + 20)), 22);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    kit::fillRounded(p, QRectF(rect()), 11, kit::rgba(colours_.background));
    kit::drawText(p, QRectF(rect()), style_, text_, Qt::AlignCenter);
  }

 private:
  QString text_;
  NotificationBadgeColors colours_;
  TextStyle style_;
};

}  // namespace

// The action is resolved once, from the notification as copied here, so changed data needs a new
// card. Image, body and button are created only when the notification provides them; their
// accessors return null otherwise.
NotificationCard::NotificationCard(const AppNotification& notification, bool dark, Action onAction,
                                   ImageTap onImageTap, QWidget* parent)
    : QWidget(parent),
      notification_(notification),
      dark_(dark),
      action_(resolveNotificationAction(notification)) {
  setObjectName(QStringLiteral("notification-card"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Tells the parent layout to ask heightForWidth, since wrapped text makes the card taller as it
  // gets narrower.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  const AppPalette pal = appPaletteOf(parent);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(16, 14, 16, 12);
  column_->setSpacing(10);

  auto* top = new QHBoxLayout;
  top->addWidget(new KindBadge(notification.sourceKind, this));
  top->addStretch(1);
  auto* time = new TextBlock(timeText(), [](const AppTheme& t) {
    TextStyle s = t.textTheme.bodySmall;
    s.size = 12;
    s.color = paletteOfTheme(t).textSecondary;
    return s;
  });
  time->setObjectName(QStringLiteral("notification-time"));
  time->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
  top->addWidget(time);
  column_->addLayout(top);

  auto* title = new TextBlock(notification.title, [](const AppTheme& t) {
    TextStyle s = t.textTheme.titleMedium;
    s.size = 16;
    s.weight = 800;
    s.color = paletteOfTheme(t).textPrimary;
    return s;
  });
  column_->addWidget(title);

  if (const auto url = notificationImageUrl(notification)) {
    NetworkImageView::Options o;
    o.minHeight = 0;
    o.maxHeight = 180;
    o.placeholderHeight = 140;
    o.padding = 0;
    o.radius = 12;
    o.cover = true;
    image_ = new NetworkImageView(o, this);
    image_->setObjectName(QStringLiteral("notification-image"));
    // A picture that fails to load is hidden, and a hidden widget takes no room in the layout, so
    // the card closes up instead of keeping a gap.
    connect(image_, &NetworkImageView::statusChanged, this, [this](NetworkImageView::Status s) {
      if (s == NetworkImageView::Status::failed) {
        image_->hide();
        updateGeometry();
      }
    });
    // Copies the address, because `url` ends with this block while the connection lives on.
    connect(image_, &NetworkImageView::tapped, this, [onImageTap, u = *url] {
      if (onImageTap) {
        onImageTap(u);
      }
    });
    // Set after both connections are made, so that a status reported during this very call is not
    // missed.
    image_->setUrl(*url);
    column_->addWidget(image_);
  }

  if (!notification.body.isEmpty()) {
    TextStyle bodyStyle = appThemeOf(parent).textTheme.bodyMedium;
    bodyStyle.height = 1.45;
    bodyStyle.color = pal.textSecondary;
    body_ = new RichContentText(notification.body, bodyStyle, this);
    body_->setObjectName(QStringLiteral("notification-body"));
    body_->setBaseDirection(Qt::LeftToRight);
    // A link in the text carries no internal flag, so false is passed. A target shaped like an app
    // route is still recognised later, in notificationTargetStep.
    body_->setOnLinkTap([onAction](const QString& url) {
      if (onAction) {
        onAction(url, false);
      }
    });
    RichContentImages images;
    // Pictures inside the text follow the same http and https rule as the card's own. An address
    // without a scheme, such as "img/a.png", is refused, as are file: and data:.
    images.accept = [](const QString& url) {
      const QString scheme = QUrl(url).scheme().toLower();
      return scheme == QLatin1String("http") || scheme == QLatin1String("https");
    };
    images.radius = 10;
    images.verticalMargin = 6;
    images.onTap = onImageTap;
    body_->setImages(images);
    column_->addWidget(body_);
  }

  if (action_) {
    actionButton_ = new AppButton(AppButton::Kind::text, action_->label, this);
    actionButton_->setObjectName(QStringLiteral("notification-action"));
    // The icon shows before the tap whether the target stays in the app or opens outside it.
    actionButton_->setLeadingIcon(action_->internal ? Icon::arrowForward
                                                    : dashboard_icons::kOpenInNew);
    connect(actionButton_, &QAbstractButton::clicked, this, [this, onAction] {
      if (onAction && action_) {
        onAction(action_->target, action_->internal);
      }
    });
    auto* row = new QHBoxLayout;
    row->addWidget(actionButton_);
    row->addStretch(1);
    column_->addLayout(row);
  }
}

// Converted to local time for display. A notification without a readable time carries the epoch
// and is shown with that moment.
QString NotificationCard::timeText() const {
  return formatDatePattern(notification_.publishAt.toLocalTime(), QStringLiteral("MMM d, h:mm a"));
}

// Leaves the sum to the column layout, which counts margins, spacing and wrapped text at this
// width.
int NotificationCard::heightForWidth(int width) const {
  return column_->totalHeightForWidth(width);
}

// 420 is a nominal width that gives the hint a matching height; the real height comes from
// heightForWidth.
QSize NotificationCard::sizeHint() const {
  return QSize(420, heightForWidth(420));
}

void NotificationCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  kit::fillRounded(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16,
                   kit::rgba(dark_ ? pal.surfaceRaised : pal.surface), kit::rgba(pal.border), 1);
}

// ---- Panel ----

NotificationsPanel::NotificationsPanel(NotificationsPanelServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("NotificationsPanel"));
  const AppPalette pal = appPaletteOf(parent);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(20, 14, 12, 12);
  header->setSpacing(10);
  header->addWidget(new IconMark(Icon::notifications, 22, pal.accent, false, this));
  auto* title = new TextBlock(QStringLiteral("Notifications"), [](const AppTheme& t) {
    TextStyle s = t.textTheme.titleLarge;
    s.weight = 800;
    s.color = paletteOfTheme(t).textPrimary;
    return s;
  });
  header->addWidget(title, 1);
  refresh_ = new RoundIconButton(Icon::refresh, QStringLiteral("Refresh notifications"), 36, this);
  refresh_->setObjectName(QStringLiteral("notifications-refresh"));
  close_ = new RoundIconButton(Icon::close, QStringLiteral("Close"), 36, this);
  close_->setObjectName(QStringLiteral("notifications-close"));
  header->addWidget(refresh_);
  header->addWidget(close_);
  column->addLayout(header);
  auto* line = new QWidget(this);
  line->setFixedHeight(1);
  // A plain child widget does not fill itself by default; with this flag it paints the Window
  // colour set below, which gives the one-pixel line.
  line->setAutoFillBackground(true);
  QPalette lp = line->palette();
  lp.setColor(QPalette::Window, kit::rgba(pal.border));
  line->setPalette(lp);
  column->addWidget(line);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's width, so cards wrap their text and no horizontal bar is
  // needed.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  makeTransparent(scroll_);
  column->addWidget(scroll_, 1);
  pull_ = new PullToRefresh(scroll_);

  connect(close_, &QAbstractButton::clicked, this, [this] { close(); });
  // Shared by the button and the pull gesture. Dropping the task does not stop it;
  // refreshNotificationsPanel guards itself against the panel going away meanwhile.
  auto refresh = [this] {
    auto running = refreshNotificationsPanel();
    Q_UNUSED(running);
  };
  connect(refresh_, &QAbstractButton::clicked, this, refresh);
  connect(pull_, &PullToRefresh::refreshRequested, this, refresh);
  if (services_.controller) {
    listener_ = services_.controller->addListener([this] { rebuild(); });
  }
  // Shows what the controller already holds. It has to come after the header and the scroll area
  // are built, because rebuild uses refresh_, pull_ and scroll_.
  rebuild();
}

NotificationsPanel::~NotificationsPanel() {
  *alive_ = false;
  // The flag cleared above stops a suspended refresh from touching the panel; removing the
  // listener does the same for later notices of the controller.
  if (services_.controller) {
    services_.controller->removeListener(listener_);
  }
}

// Loads the feed, then marks it opened. The panel may be destroyed during either wait, so the
// controller, the address and the alive flag are local copies, and no member is used after a wait
// until the flag is checked. If loading throws, marking is skipped.
QCoro::Task<void> NotificationsPanel::refreshNotificationsPanel() {
  const auto controller = services_.controller;
  if (!controller) {
    co_return;
  }
  // Read once before the first wait, so both steps act for the same user even if the account
  // changes in between.
  const std::optional<QString> email =
      services_.signedInEmail ? services_.signedInEmail() : std::nullopt;
  auto alive = alive_;
  try {
    auto loading = controller->ensureNotificationsLoaded(email);
    co_await loading;
    auto marking = controller->markNotificationsOpened(email);
    co_await marking;
  } catch (...) {
    // Each step keeps its own failure in the state.
  }
  if (*alive) {
    // Reached after a failure too, so the pull indicator does not keep turning.
    pull_->setRefreshing(false);
  }
}

// Hides QWidget::close, which would only close the panel widget and leave its overlay standing.
void NotificationsPanel::close() {
  closeEnclosingOverlay(this);
}

// Replaces the whole body according to the state. The order of the tests decides: a first load
// without items shows the ring, then an error without items its text, then an empty list the hint.
// Items win over all of these, so a failed refresh of a list of three still shows three cards.
void NotificationsPanel::rebuild() {
  const NotificationsState empty;
  const NotificationsState& s = services_.controller ? services_.controller->state() : empty;
  refresh_->setBusy(s.loading);
  // Only for a reload; the first load has the ring in the body.
  pull_->setRefreshing(s.loading && s.loaded);
  // These pointers belong to the old content and must not outlast it.
  cards_.clear();
  if (content_) {
    content_->hide();
    content_->deleteLater();
  }
  content_ = new QWidget;
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  const bool dark = appThemeOf(this).isDark();
  message_.clear();
  if (s.loading && !s.loaded && s.items.empty()) {
    body_ = Body::spinner;
    auto* ring = new ProgressRing(32, content_);
    ring->setValue(std::nullopt);
    column->addStretch(1);
    column->addWidget(ring, 0, Qt::AlignCenter);
    column->addStretch(1);
  } else if (s.errorText && s.items.empty()) {
    body_ = Body::error;
    message_ = *s.errorText;
    auto* text = new TextBlock(message_, [](const AppTheme& t) {
      TextStyle st = t.textTheme.bodyMedium;
      st.color = paletteOfTheme(t).textSecondary;
      return st;
    });
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addSpacing(48);
    column->addWidget(text);
    column->addStretch(1);
  } else if (s.items.empty()) {
    body_ = Body::empty;
    message_ = QStringLiteral(
        "You're all caught up.\nAnnouncements and new content updates will appear here.");
    column->addSpacing(48);
    column->addWidget(new IconMark(dashboard_icons::kNotificationsOff, 48,
                                   appPaletteOf(this).textSecondary, true, content_),
                      0, Qt::AlignHCenter);
    auto* text = new TextBlock(message_, [](const AppTheme& t) {
      TextStyle st = t.textTheme.bodyMedium;
      st.color = paletteOfTheme(t).textSecondary;
      return st;
    });
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(text);
    column->addStretch(1);
  } else {
    body_ = Body::items;
    const ExternalLinkOpener* links = services_.links.get();
    // Each card's callback takes a share of the opener, so it lives as long as the callback. It
    // may be null; performNotificationAction then uses the desktop's.
    auto holder = services_.links;
    for (const AppNotification& n : s.items) {
      auto* card = new NotificationCard(
          n, dark,
          [this, holder](const QString& target, bool internal) {
            performNotificationAction(this, target, internal, holder.get());
          },
          [this](const QString& url) { showNotificationImageViewer(this, url); }, content_);
      cards_.push_back(card);
      column->addWidget(card);
    }
    Q_UNUSED(links);
    // Takes up the spare height, so that a few cards stay at the top instead of spreading out.
    column->addStretch(1);
  }
  makeTransparent(content_);
  // Comes last because a scroll area expects the widget's layout to be in place; it also takes
  // ownership of the widget.
  scroll_->setWidget(content_);
}

void NotificationsPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  // Set by openNotificationsPanel for narrow windows. A sheet keeps two of its corners square; a
  // dialog rounds all four.
  const bool sheet = property("sheet").toBool();
  const CornerRadii radii = sheet ? CornerRadii(24, 24, 0, 0) : CornerRadii(24);
  p.fillPath(radii.path(QRectF(rect())), kit::rgba(pal.background));
}

// Returns null when there is no window to show the panel on. Marking starts before the panel is
// built, so whatever it changes in the state before its first wait is already in the panel's first
// body.
ModalOverlay* openNotificationsPanel(QWidget* context, const NotificationsPanelServices& services) {
  QWidget* host = windowOf(context);
  if (!host) {
    return nullptr;
  }
  const std::optional<QString> email =
      services.signedInEmail ? services.signedInEmail() : std::nullopt;
  if (auto controller = services.controller) {
    // Controller and address are captured by value, because the task can go on after this function
    // has returned.
    startDetached([controller, email] { return controller->markNotificationsOpened(email); });
  }
  auto* panel = new NotificationsPanel(services, host);
  // Remembered for performNotificationAction, which looks for the navigator from here.
  panel->setOpener(context);
  if (host->width() >= kPanelBreakpoint) {
    // Leaves at least 48 pixels free in each direction: a window of 1000 by 700 gives a panel of
    // 640 by 652.
    panel->setFixedSize(std::min(640, host->width() - 48), std::min(720, host->height() - 48));
    return new ModalOverlay(host, panel, ModalOverlay::Placement::centre, true);
  }
  panel->setProperty("sheet", true);
  // The full width up to 640 and 85 percent of the height, cut to whole pixels: 390 by 844 gives
  // 390 by 717.
  panel->setFixedSize(std::min(host->width(), 640), int(host->height() * 0.85));
  return new ModalOverlay(host, panel, ModalOverlay::Placement::bottomSheet, true);
}

// notificationTargetStep decides what the target is; this function only carries it out. An
// external address leaves the panel open, a route dismisses the overlay first.
void performNotificationAction(QWidget* context, const QString& target, bool internal,
                               const ExternalLinkOpener* links) {
  const NotificationTargetStep step = notificationTargetStep(target, internal);
  if (step.kind == NotificationTargetStep::Kind::none) {
    return;
  }
  if (step.kind == NotificationTargetStep::Kind::external) {
    const ExternalLinkOpener fallback = desktopLinks();
    // An opener without an open function counts as none. Both choices are named objects, so the
    // reference stays valid until the return.
    const ExternalLinkOpener& opener = links && links->open ? *links : fallback;
    const QUrl url(step.target, QUrl::StrictMode);
    // A missing canOpen counts as consent. Strict parsing makes a malformed address invalid, and
    // the desktop fallback then refuses it.
    if (!opener.canOpen || opener.canOpen(url)) {
      opener.open(url);
    }
    return;
  }
  ModalOverlay* overlay = nullptr;
  // The nearest overlay around the context is the one to dismiss; there may be none.
  for (QWidget* w = context; w; w = w->parentWidget()) {
    if (auto* o = qobject_cast<ModalOverlay*>(w)) {
      overlay = o;
      break;
    }
  }
  QWidget* host = overlay ? overlay->parentWidget() : context;
  Navigator* navigator = nullptr;
  // The panel sits on the window above the router, so its own parents do not lead to the
  // navigator; the opener does. The opener is a guarded pointer that turns null when that view is
  // destroyed, and the search then starts from the host.
  for (QWidget* w = context; w && !navigator; w = w->parentWidget()) {
    if (auto* panel = qobject_cast<NotificationsPanel*>(w); panel && panel->opener()) {
      navigator = Navigator::of(panel->opener());
    }
  }
  if (!navigator) {
    navigator = Navigator::of(host);
  }
  if (overlay) {
    // Only after the navigator is found, because the search walks up through the overlay that this
    // takes down.
    overlay->dismiss();
  }
  if (!navigator) {
    return;
  }
  try {
    // When this throws, whatever the reason, the same path is opened with go instead.
    navigator->goToTabByPath(step.target);
  } catch (...) {
    navigator->go(step.target);
  }
}

namespace {

// The viewer: black, the zoomable picture and a round close button 16 pixels from the corner.
class ImageViewer : public QWidget {
 public:
  ImageViewer(QWidget* host, const QString& url) : QWidget(host) {
    setObjectName(QStringLiteral("notification-image-viewer"));
    view_ = new ZoomableImageView(3.0, this);
    view_->setUrl(url);
    close_ = new RoundIconButton(Icon::close, QStringLiteral("Close"), 40, this);
    close_->setColours(0xFFFFFFFF, 0x8A000000);
    connect(close_, &QAbstractButton::clicked, this, [this] { closeEnclosingOverlay(this); });
    // Comes last, since resizeEvent places view_ and close_ and both must exist by then.
    resize(host->size());
  }
  ZoomableImageView* view() const { return view_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    view_->setGeometry(rect());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // 16 pixels from the trailing edge: x is 744 for the 40-pixel button in a window 800 wide, and
    // 16 in a right-to-left layout.
    close_->move(rtl ? 16 : width() - 16 - close_->width(), 16);
    // The picture fills the whole viewer, so the button has to stay above it to be seen and
    // clicked.
    close_->raise();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
  }

 private:
  ZoomableImageView* view_;
  RoundIconButton* close_;
};

}  // namespace

// Hosted by the window instead of the panel, so the picture covers everything, the panel included.
// Null when there is no window.
ModalOverlay* showNotificationImageViewer(QWidget* context, const QString& url) {
  QWidget* host = windowOf(context);
  if (!host) {
    return nullptr;
  }
  auto* viewer = new ImageViewer(host, url);
  ModalOverlay::Style style = ModalOverlay::styleFor(ModalOverlay::Placement::fill);
  style.barrier = 0xFF000000;
  // About 87 percent.
  style.barrierOpacity = 221.0 / 255.0;
  return new ModalOverlay(host, viewer, style, true);
}

}  // namespace lumora
