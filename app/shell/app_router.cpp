/*
 * Turns location texts into route matches, applies the redirects and keeps one page stack for each
 * tab. A move passes through resolve(), which repeats the sign-in and legacy redirects until the
 * location settles; then open() or pushWithExtra() updates the stack and current_ before emitting
 * changed(). Auth and settings notifications call refresh(), which checks the present location
 * again. The public moves stop when a page refuses to be left, while refresh() goes straight to
 * open().
 */
#include "app/shell/app_router.h"

#include "app/core/back_guard.h"
#include "app/data/app_settings_store.h"

namespace lumora {

// The index is the branch number: goBranch() opens entry n for branch n, so the order must agree
// with the branches that matchRoute() assigns.
const std::array<QString, kTabCount> kTabRootPaths = {
    QStringLiteral("/home"), QStringLiteral("/tolmi"), QStringLiteral("/essays"),
    QStringLiteral("/statistics"), QStringLiteral("/settings")};

namespace {

// The added slash keeps siblings apart: "/essays/3" is under "/essays", "/essayship" is not.
bool pathIsOrUnder(const QString& path, const QString& root) {
  return path == root || path.startsWith(root + u'/');
}

// A location's path from its text, without the query.
QString pathOfText(const QString& text) {
  return RouteLocation::parse(text).path;
}

}  // namespace

// With duplicate keys the first entry decides, and a missing key counts as off.
bool FeatureSnapshot::isFeatureEnabled(const QString& key) const {
  for (const auto& [k, enabled] : features) {
    if (k == key) {
      return enabled;
    }
  }
  return false;
}

bool isFeatureAvailable(const FeatureSnapshot& f, const QString& key) {
  if (f.loaded && !f.features.empty()) {
    return f.isFeatureEnabled(key);
  }
  return true;
}

// Stricter than isFeatureAvailable(): before loading, or with an empty list, that one says yes and
// this one says no.
bool examsAvailable(const FeatureSnapshot& f) {
  return f.loaded && f.isFeatureEnabled(QStringLiteral("mcqs.exams"));
}

bool isRouteAllowedByFeatures(const QString& pathOrLocation,
                              const std::function<bool(QString)>& available) {
  const QString path = pathOfText(pathOrLocation);
  if (pathIsOrUnder(path, QStringLiteral("/tolmi"))) {
    return available(QStringLiteral("mcqs"));
  }
  if (pathIsOrUnder(path, QStringLiteral("/essays"))) {
    return available(QStringLiteral("essays"));
  }
  if (pathIsOrUnder(path, QStringLiteral("/statistics"))) {
    return available(QStringLiteral("statistics"));
  }
  return true;
}

// Returns the next location, or nothing when this one may stay. The rules run in order, so later
// ones can rely on earlier ones having failed. `remembered` is both read and written.
std::optional<QString> authRedirect(const RouteLocation& location, const RedirectContext& c,
                                    std::optional<QString>& remembered) {
  const QString& path = location.path;
  const bool onAuth = pathIsOrUnder(path, QStringLiteral("/auth"));
  const QString home = QStringLiteral("/home");
  if (c.auth.signedIn()) {
    if (onAuth) {
      const QString target = remembered.value_or(home);
      // Cleared even if the target turns out to be switched off, so a remembered location is used
      // once.
      remembered.reset();
      return isRouteAllowedByFeatures(target, c.featureAvailable) ? target : home;
    }
    if (isRouteAllowedByFeatures(path, c.featureAvailable)) {
      return std::nullopt;
    }
    return home;
  }
  if (!onAuth) {
    // The trailing slashes limit this to pages below a root: "/tolmi/tests/7" is remembered with
    // its query, while "/tolmi" is not and leaves an earlier value in place.
    for (const char* prefix : {"/lumora/", "/tolmi/", "/essays/", "/home/"}) {
      if (path.startsWith(QLatin1String(prefix))) {
        remembered = location.text();
        break;
      }
    }
    return QStringLiteral("/auth");
  }
  if (c.auth.status == AuthGateStatus::profileRequired && path != QLatin1String("/auth/signup")) {
    return QStringLiteral("/auth/signup");
  }
  if (c.auth.status == AuthGateStatus::verificationRequired &&
      path != QLatin1String("/auth/check-email")) {
    return QStringLiteral("/auth/check-email");
  }
  // Until the settings are loaded, welcomeSeen says nothing, so the user stays on "/auth"; a later
  // refresh() can still move on to the welcome page.
  if (path == QLatin1String("/auth") && c.settingsPresent && c.settingsLoaded && !c.welcomeSeen &&
      c.auth.status == AuthGateStatus::unauthenticated && !c.auth.hasMessageCode) {
    return QStringLiteral("/auth/welcome");
  }
  return std::nullopt;
}

std::optional<QString> legacyRedirect(const RouteLocation& location) {
  const QStringList s = location.segments();
  auto carry = [&](QStringList segments, RouteLocation with) {
    return buildRoutePath(segments, with.query);
  };
  // "/tolmi/urt/7" becomes "/tolmi/tests/7" with isUrt=true, and "toc" gives isUrt=false.
  if (s.size() == 3 && s[0] == QLatin1String("tolmi") &&
      (s[1] == QLatin1String("toc") || s[1] == QLatin1String("urt"))) {
    const RouteLocation q = location.withQuery(
        QStringLiteral("isUrt"),
        s[1] == QLatin1String("urt") ? QStringLiteral("true") : QStringLiteral("false"));
    return carry({QStringLiteral("tolmi"), QStringLiteral("tests"), s[2]}, q);
  }
  if (s.isEmpty() || s[0] != QLatin1String("lumora")) {
    return std::nullopt;
  }
  if (s.size() == 1) {
    return QStringLiteral("/tolmi");
  }
  if (s.size() == 2 && (s[1] == QLatin1String("saved") || s[1] == QLatin1String("wrong-answers"))) {
    return carry({QStringLiteral("tolmi"), s[1]}, location);
  }
  if (s.size() == 3 && s[1] == QLatin1String("tests")) {
    return carry({QStringLiteral("tolmi"), QStringLiteral("tests"), s[2]}, location);
  }
  return std::nullopt;
}

void AppRouter::shellBack() {
  if (canPop() && !isBackRefused()) {
    pop();
  }
}

// For a leaf "/tolmi/tests/7" the candidates are "/tolmi" and "/tolmi/tests"; those that are no
// route of the leaf's branch are skipped. The result has at least the leaf, which open() counts on
// when it calls back().
std::vector<RouteMatch> routeChain(const RouteLocation& location) {
  const RouteMatch leaf = matchRoute(location);
  std::vector<RouteMatch> chain;
  if (leaf.branch < 0) {
    return {leaf};
  }
  // Parents are the shorter paths that are routes of the same branch, without the query.
  const QStringList s = location.segments();
  for (qsizetype len = 1; len < s.size(); ++len) {
    RouteLocation parent;
    parent.path = QStringLiteral("/") + s.mid(0, len).join(u'/');
    const RouteMatch pm = matchRoute(parent);
    if (pm.id != RouteId::notFound && pm.branch == leaf.branch) {
      chain.push_back(pm);
    }
  }
  chain.push_back(leaf);
  return chain;
}

// The whole text must be a number in int range: "12" gives 12, while "12a" and "99999999999" give
// 0, the same as a real "0".
int intParamOrZero(const QString& text) {
  bool ok = false;
  const int v = text.toInt(&ok);
  return ok ? v : 0;
}

AppRouter::AppRouter(AuthGateway& auth, FeatureSource features, AppSettingsStore* settings,
                     QObject* parent)
    : QObject(parent), auth_(auth), features_(std::move(features)), settings_(settings) {
  authListener_ = auth_.addListener([this] { refresh(); });
  if (settings_) {
    settingsListener_ = settings_->addListener([this] { refresh(); });
  }
  open(kStartLocation);
}

// Both objects are called here, so they must outlive the router.
AppRouter::~AppRouter() {
  auth_.removeListener(authListener_);
  if (settings_) {
    settings_->removeListener(settingsListener_);
  }
}

// The state is read once, so the turns of the loop judge by the same snapshot. Calling this can
// set or clear remembered_, even when the caller then stays where it is.
RouteLocation AppRouter::resolve(const QString& text) {
  RouteLocation loc = RouteLocation::parse(text);
  RedirectContext c;
  c.auth = auth_.snapshot();
  c.settingsPresent = settings_ != nullptr;
  c.settingsLoaded = settings_ && settings_->settingsLoaded();
  c.welcomeSeen = settings_ && settings_->welcomeSeen();
  const FeatureSnapshot f = features();
  c.featureAvailable = [f](QString key) { return isFeatureAvailable(f, key); };
  // A legacy result goes through the sign-in rules again: for a signed-in user "/lumora/tests/7"
  // becomes "/tolmi/tests/7", and the next turn sends that to "/home" if "mcqs" is off.
  for (int i = 0; i < kRedirectLimit; ++i) {
    std::optional<QString> next = authRedirect(loc, c, remembered_);
    if (!next) {
      next = legacyRedirect(loc);
    }
    if (!next || *next == loc.text()) {
      return loc;
    }
    loc = RouteLocation::parse(*next);
  }
  // A redirect loop: stop at the last location.
  return loc;
}

void AppRouter::go(const QString& text) {
  if (isLeaveRefused()) {
    return;  // a page that may not be left (a running exam)
  }
  open(text);
}

void AppRouter::open(const QString& text, std::any extra) {
  const RouteLocation loc = resolve(text);
  std::vector<RouteMatch> chain = routeChain(loc);
  RouteMatch& leaf = chain.back();
  leaf.extra = std::move(extra);
  // Compared before the stack is replaced: going from three pages to a chain of one in the same
  // branch counts as back, a change of branch does not.
  const bool back = leaf.branch >= 0 && leaf.branch == current_.branch &&
                    chain.size() < stacks_[leaf.branch].size();
  // A location outside the branches leaves the stacks and branch_ as they are, so inShell() goes
  // by current_ instead.
  if (leaf.branch >= 0) {
    stacks_[leaf.branch] = chain;
    branch_ = leaf.branch;
  }
  lastWasPop_ = back;
  current_ = leaf;
  emit changed();
}

void AppRouter::push(const QString& text) {
  pushWithExtra(text, std::any());
}

void AppRouter::pushWithExtra(const QString& text, std::any extra) {
  if (isLeaveRefused()) {
    return;
  }
  const RouteLocation loc = resolve(text);
  RouteMatch m = matchRoute(loc);
  // A redirect elsewhere leaves the object behind.
  const bool kept = loc.text() == RouteLocation::parse(text).text();
  if (kept) {
    m.extra = extra;
  }
  // Pushing does not look for duplicates: the same location pushed twice takes two pops to leave.
  if (m.branch >= 0 && m.branch == branch_ && inShell()) {
    stacks_[branch_].push_back(m);
    current_ = m;
    lastWasPop_ = false;
    emit changed();
    return;
  }
  // Another tab: its page is built on the change, so the object must be in place by then.
  open(loc.text(), kept ? std::move(extra) : std::any());
}

bool AppRouter::canPop() const {
  return inShell() && stacks_[branch_].size() > 1;
}

// The page below comes back as it was stored, extra object included, and without running the
// redirects.
void AppRouter::pop() {
  if (!canPop() || isLeaveRefused()) {
    return;
  }
  stacks_[branch_].pop_back();
  current_ = stacks_[branch_].back();
  lastWasPop_ = true;
  emit changed();
}

void AppRouter::goBranch(int branch, bool initialLocation) {
  if (branch < 0 || branch >= kTabCount || isLeaveRefused()) {
    return;
  }
  if (initialLocation || stacks_[branch].empty()) {
    open(kTabRootPaths[branch]);
    return;
  }
  // Reopens the top page by its text, so the redirects run again and the stack is rebuilt from
  // that location's parents.
  open(stacks_[branch].back().location.text());
}

// Emits nothing while the location still stands, so a notification that does not affect it leaves
// the page undisturbed.
void AppRouter::refresh() {
  const QString now = current_.location.text();
  const RouteLocation loc = resolve(now);
  if (loc.text() != now) {
    // A redirect (signing out) moves even a page that may not be left.
    open(loc.text());
  }
}

}  // namespace lumora
