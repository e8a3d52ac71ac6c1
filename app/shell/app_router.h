#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/core/navigator.h"
#include "app/core/route_match.h"
#include "app/core/value.h"
#include "app/shell/auth_gateway.h"

namespace lumora {

class AppSettingsStore;

// The student's feature availability as the router and the shell read it.
struct FeatureSnapshot {
  bool hasValue = false;  // a value is present (loaded, or kept while reloading or failed)
  bool loaded = false;    // the current value is loaded data
  std::vector<std::pair<QString, bool>> features;  // key and enabled, in the order received

  bool isFeatureEnabled(const QString& key) const;
};
using FeatureSource = std::function<FeatureSnapshot()>;

// True unless the availability is loaded with a non-empty list that does not enable the key.
bool isFeatureAvailable(const FeatureSnapshot& features, const QString& key);
// The exam routes need the list loaded and "mcqs.exams" on.
bool examsAvailable(const FeatureSnapshot& features);
bool isRouteAllowedByFeatures(const QString& path, const std::function<bool(QString)>& available);

// The router-wide redirect. `remembered` is the router's remembered location.
struct RedirectContext {
  AuthSnapshot auth;
  bool settingsPresent = false;
  bool settingsLoaded = false;
  bool welcomeSeen = false;
  std::function<bool(QString)> featureAvailable;
};
std::optional<QString> authRedirect(const RouteLocation& location, const RedirectContext& context,
                                    std::optional<QString>& remembered);
// The legacy paths' redirects.
std::optional<QString> legacyRedirect(const RouteLocation& location);

// The parent chain lists the pages of a branch from its top route down to the match.
std::vector<RouteMatch> routeChain(const RouteLocation& location);

// Parses a path parameter as an integer, 0 when it does not parse.
int intParamOrZero(const QString& text);

inline constexpr int kTabCount = 5;
extern const std::array<QString, kTabCount> kTabRootPaths;

// The declarative router: one current location, redirects, and one page stack per tab branch.
class AppRouter : public QObject, public Navigator {
  Q_OBJECT
 public:
  static constexpr int kRedirectLimit = 5;
  static inline const QString kStartLocation = QStringLiteral("/home");

  AppRouter(AuthGateway& auth, FeatureSource features, AppSettingsStore* settings,
            QObject* parent = nullptr);
  ~AppRouter() override;

  const RouteMatch& current() const { return current_; }
  QString location() const { return current_.location.text(); }
  std::optional<QString> rememberedLocation() const { return remembered_; }
  int currentBranch() const { return branch_; }
  bool inShell() const { return current_.branch >= 0; }
  const std::vector<RouteMatch>& branchStack(int branch) const { return stacks_[branch]; }
  bool branchVisited(int branch) const { return !stacks_[branch].empty(); }
  // Whether the last change went back (a pop or a redirect out of a page).
  bool lastWasPop() const { return lastWasPop_; }

  // Opens a location (after redirects); inside a branch its page chain replaces the stack.
  // Every move but a redirect does nothing while a page refuses to be left.
  void go(const QString& location) override;
  // Puts a page on top of the current branch's stack.
  void push(const QString& location) override;
  // The extra object is kept with the pushed page.
  void pushWithExtra(const QString& location, std::any extra) override;
  bool canPop() const override;
  void pop() override;
  // Without a shell a tab path is an ordinary location, and back is a pop.
  void goToTabByPath(const QString& location) override { go(location); }
  void shellBack() override;
  // Switches to a branch: at its root, or where it was left.
  void goBranch(int branch, bool initialLocation);
  // Runs the redirects again for the current location.
  void refresh();
  const FeatureSnapshot features() const { return features_ ? features_() : FeatureSnapshot{}; }
  AuthGateway& auth() { return auth_; }

 signals:
  void changed();

 private:
  RouteLocation resolve(const QString& location);
  // go() without the leave guards; `extra` is with the leaf page before the change is told.
  void open(const QString& location, std::any extra = {});
  void show(const RouteMatch& match, bool pushed);
  AuthGateway& auth_;
  FeatureSource features_;
  AppSettingsStore* settings_;
  std::optional<QString> remembered_;
  RouteMatch current_;
  int branch_ = 0;
  std::array<std::vector<RouteMatch>, kTabCount> stacks_;
  bool lastWasPop_ = false;
  std::uint64_t authListener_ = 0;
  std::uint64_t settingsListener_ = 0;
};

}  // namespace lumora
