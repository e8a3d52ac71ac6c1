#pragma once

#include <QGuiApplication>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/core/navigator.h"
#include "app/shell/app_router.h"

class QAbstractButton;

namespace lumora {

class AnimatedValue;
class PageBuilderTable;
class ProviderScope;
class FadingTabStack;
class NavigationBar;
class CompactBrandLockup;
class SidebarItem;
class Sidebar;
class MainShell;

// What the shell asks of the feature subsystems; every hook may be empty.
struct ShellServices {
  // Reloads the data of a tab (refreshTabContent's table belongs to the tabs' subsystems).
  std::function<void(int index)> refreshTab;
  // Reset of the MCQ or essay browser (open subject, then filters).
  std::function<void()> resetMcqBrowser;
  std::function<void()> resetEssayBrowser;
  // One back step inside the browser; true when it acted.
  std::function<bool()> mcqBrowserBack;
  std::function<bool()> essayBrowserBack;
  std::function<void()> startConnectivityPolling;
  std::function<void()> stopConnectivityPolling;
  std::function<void()> checkConnectivity;
  // The first-frame work (update check, notifications user, the announcement).
  std::function<void(MainShell& shell)> firstFrame;
  // The split-passage eligibility: nothing while the profile loads.
  std::function<std::optional<bool>()> urtEligible;
  // Calls the given action whenever the feature availability changes; gives the action that
  // ends the watch.
  std::function<std::function<void()>(std::function<void()>)> watchFeatures;
  // The same for the student's profile (the split-passage eligibility follows it).
  std::function<std::function<void()>(std::function<void()>)> watchProfile;
  // The sidebar's notifications entry (below the tab items) and student card (at the foot),
  // made once with the sidebar as parent; `sidebarSlotCollapsed` tells one the sidebar's state.
  std::function<QWidget*(MainShell& shell, QWidget* parent)> sidebarNotifications;
  std::function<QWidget*(MainShell& shell, QWidget* parent)> sidebarStudentCard;
  std::function<void(QWidget* slot, bool collapsed)> sidebarSlotCollapsed;
  // The update banner above the content, made once; it reads and sets the shell's
  // minimised flag. It asks for a new layout when its height changes (updateGeometry).
  std::function<QWidget*(MainShell& shell, QWidget* parent)> updateBanner;
  // The companion overlay over the content stack; left out on "/exams" and below it.
  std::function<QWidget*(MainShell& shell, QWidget* parent)> companionOverlay;
  // The pages of the routes, and the scope their builders read; without them every route
  // shows its placeholder.
  std::shared_ptr<const PageBuilderTable> pages;
  ProviderScope* scope = nullptr;
};

struct ShellTab {
  QString rootPath;
  QString label;
  QString featureKey;
};
extern const std::array<ShellTab, kTabCount> kShellTabs;

// The tabs shown for a feature availability value.
QVector<int> visibleTabIndices(const FeatureSnapshot& features);
// The tab of a location: 1 under "/tolmi/", 2 under "/essays/", else the branch.
int tabIndexForLocation(const QString& path, int currentBranch);

// One branch's page: shows the top page of its stack with the page transition.
class BranchView : public QWidget {
  Q_OBJECT
 public:
  explicit BranchView(QWidget* parent = nullptr);
  void showPage(const QString& key, QWidget* page, bool reverse);
  QWidget* page() const { return page_; }
  const QString& pageKey() const { return key_; }
  bool transitioning() const;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void place();
  QString key_;
  QPointer<QWidget> page_;
  QPointer<QWidget> leaving_;
  AnimatedValue* t_;
  bool reverse_ = false;
};

// The frame of the signed-in area: sidebar (768 pixels and wider) or bottom bar, the five tab
// branches, the tab history and the back action.
class MainShell : public QWidget, public Navigator {
  Q_OBJECT
 public:
  static constexpr int kWideBreakpoint = 768;

  MainShell(AppRouter& router, ShellServices services, QWidget* parent = nullptr);
  ~MainShell() override;

  // The shell above a widget, or nullptr (the shell scope).
  static MainShell* of(const QWidget* widget);

  void selectTab(int index);
  void openTab(int index);
  // A tab root selects its tab; any other location is opened by the router as given.
  void goToTabByPath(const QString& location) override;
  void handleShellBack();

  // Navigator: the router's moves, the shell's tabs and back action.
  void go(const QString& location) override { router_.go(location); }
  void push(const QString& location) override { router_.push(location); }
  void pushWithExtra(const QString& location, std::any extra) override {
    router_.pushWithExtra(location, std::move(extra));
  }
  bool canPop() const override { return router_.canPop(); }
  void pop() override { router_.pop(); }
  void shellBack() override { handleShellBack(); }
  bool isTabShell() const override { return true; }
  void refreshTabContent(int index);
  void onAppLifecycleChanged(Qt::ApplicationState state);

  AppRouter& router() const { return router_; }
  const QVector<int>& tabHistory() const { return history_; }
  bool wide() const { return width() >= kWideBreakpoint; }
  bool bottomBarShown() const;
  // The signed-in user's address, shown by the sidebar's profile card.
  void setAccountEmail(const QString& email);
  // The update banner's minimised flag: false at first; while set the banner hides its
  // downloading form.
  bool updateBannerMinimised() const { return bannerMinimised_; }
  void setUpdateBannerMinimised(bool minimised) { bannerMinimised_ = minimised; }
  QWidget* updateBannerSlot() const { return banner_; }
  Sidebar* sidebar() const { return sidebar_; }
  NavigationBar* bottomBar() const { return bottomBar_; }
  FadingTabStack* tabStack() const { return stack_; }
  BranchView* branchView(int index) const { return branches_.value(index); }
  QWidget* companionOverlay() const { return companion_; }
  int currentTab() const;
  QVector<int> visibleTabs() const;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void showEvent(QShowEvent*) override;
  void changeEvent(QEvent*) override;
  bool event(QEvent* event) override;

 private:
  void sync();
  void relayout();
  // What a page held back by its gate watches to ask again.
  std::function<std::function<void()>(std::function<void()>)> gateWatch() const;
  void afterFrame(std::function<void()> work);

  AppRouter& router_;
  ShellServices services_;
  QVector<int> history_;
  Sidebar* sidebar_;
  NavigationBar* bottomBar_;
  FadingTabStack* stack_;
  QVector<BranchView*> branches_;
  QPointer<QWidget> companion_;
  bool firstFrameDone_ = false;
  bool alive_ = true;
  bool syncQueued_ = false;
  QMetaObject::Connection lifecycle_;
  std::function<void()> unwatchFeatures_;
  QWidget* banner_ = nullptr;
  bool bannerMinimised_ = false;
};

// goToTabPath: through the navigator above the widget (the shell, or the root's router), or
// the router directly.
void goToTabPath(QWidget* context, AppRouter& router, const QString& location);

// The desktop sidebar: 80 + 176 t pixels wide, t animating with the collapsed flag.
class Sidebar : public QWidget {
  Q_OBJECT
 public:
  explicit Sidebar(MainShell* shell);
  void setItems(const QVector<int>& tabs, int selectedTab);
  void setCollapsed(bool collapsed);
  bool collapsed() const { return collapsed_; }
  double expansion() const;
  bool compact() const;
  int currentWidth() const;
  QString toggleTooltip() const;
  QAbstractButton* toggleButton() const { return toggle_; }
  CompactBrandLockup* lockup() const { return lockup_; }
  int animationDurationMs() const;
  // The profile card's initials and name, from the signed-in e-mail address.
  void setAccountEmail(const QString& email);
  const QString& profileInitials() const { return initials_; }
  const QString& profileName() const { return name_; }
  // The feature slots; the painted profile card gives way to a student card.
  void setSlots(QWidget* notifications, QWidget* studentCard,
                std::function<void(QWidget*, bool)> collapsed);
  QWidget* notificationsSlot() const { return notifications_; }
  QWidget* studentCardSlot() const { return studentCard_; }

 signals:
  void widthChanged();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  void relayout();
  MainShell* shell_;
  bool collapsed_ = false;
  AnimatedValue* t_;
  QAbstractButton* toggle_;
  CompactBrandLockup* lockup_;
  QVector<SidebarItem*> items_;
  QVector<int> tabs_;
  QString initials_;
  QString name_;
  QWidget* notifications_ = nullptr;
  QWidget* studentCard_ = nullptr;
  std::function<void(QWidget*, bool)> slotCollapsed_;
};

}  // namespace lumora
