/*
 * Checks how a location string becomes a page: it is parsed, rewritten if it is a legacy path,
 * tested against the sign-in state and feature flags, matched to a route and put on a tab's page
 * stack. The earlier tests call those steps as free functions on plain snapshots, using tables
 * where there are many cases. The later ones drive a real AppRouter through a ManualAuthGateway
 * and read the result straight after each call, so navigation and auth changes must take effect
 * synchronously. The last test builds an actual widget page, which needs a running QApplication.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "app/questions/lists/test_locations.h"
#include "app/questions/passages/urt_unavailable_view.h"
#include "app/shell/app_router.h"
#include "app/shell/main_shell.h"
#include "app/shell/placeholder_screens.h"
#include "app/ui/app_button.h"

namespace lumora {
namespace {

// The third member is the message flag, the one outWithMessage turns on in the redirect table; it
// stays false here so that only the signed-in status decides the outcome.
AuthSnapshot signedIn() {
  return {AuthGateStatus::authenticated, true, false, QStringLiteral("sara@example.com")};
}

// Sets both leading booleans, so flags({}) is a feature list that has arrived but is empty,
// distinct from the default FeatureSnapshot that FeatureGates uses as its loading state.
FeatureSnapshot flags(std::vector<std::pair<QString, bool>> f) {
  return {true, true, std::move(f)};
}

// Rows are filled by position, so the member order is part of the table. An empty `expected` means
// the location stands and no redirect happens. The three defaulted members come last so that
// ordinary rows can leave them out; a row that needs `features` must spell out both booleans
// before it.
struct RedirectCase {
  const char* name;
  AuthSnapshot auth;
  std::optional<QString> rememberedBefore;
  QString location;
  std::optional<QString> expected;
  std::optional<QString> rememberedAfter;
  bool settingsLoaded = true;
  bool welcomeSeen = true;
  FeatureSnapshot features = {};
};

// Each row checks two results of one call: the returned redirect and what authRedirect leaves in
// the remembered location. For example, a signed-out visit to the player returns /auth and stores
// the full path with its query, while a signed-in visit to /auth returns that stored path and
// empties the memory.
TEST(AuthRedirectTest, Table) {
  const AuthSnapshot out{};
  const AuthSnapshot outWithMessage{AuthGateStatus::unauthenticated, false, true, {}};
  const AuthSnapshot profile{AuthGateStatus::profileRequired, true, false, {}};
  const AuthSnapshot verify{AuthGateStatus::verificationRequired, false, false, {}};
  const AuthSnapshot restoring{AuthGateStatus::restoring, false, false, {}};
  const QString player = QStringLiteral("/tolmi/tests/7?title=Cells&subject=biology");
  const FeatureSnapshot noEssays = flags({{"mcqs", true}, {"essays", false}, {"statistics", true}});
  // Closes the remembered player location, which lies under /tolmi. That row therefore ends at
  // /home, and the memory must still be emptied so the refused location is not tried again.
  const FeatureSnapshot noMcqs = flags({{"mcqs", false}});
  const RedirectCase cases[] = {
      {"signed out to /auth, deep player location remembered",
       out,
       {},
       player,
       QStringLiteral("/auth"),
       player},
      {"statistics not remembered", out, {}, "/statistics", QStringLiteral("/auth"), {}},
      {"exam location not remembered", out, {}, "/exams/3", QStringLiteral("/auth"), {}},
      {"signed in on /auth returns to the remembered location", signedIn(), player, "/auth", player,
       std::nullopt},
      {"remembered location refused by features goes home", signedIn(), player, "/auth/welcome",
       QStringLiteral("/home"), std::nullopt, true, true, noMcqs},
      {"signed in on /auth without memory goes home",
       signedIn(),
       {},
       "/auth",
       QStringLiteral("/home"),
       {}},
      {"signed in stays on an allowed path", signedIn(), {}, "/essays/set/4", std::nullopt, {}},
      {"essays switched off closes essays",
       signedIn(),
       {},
       "/essays",
       QStringLiteral("/home"),
       {},
       true,
       true,
       noEssays},
      {"under essays too",
       signedIn(),
       {},
       "/essays/saved?kind=flagged",
       QStringLiteral("/home"),
       {},
       true,
       true,
       noEssays},
      {"home stays with essays off",
       signedIn(),
       {},
       "/home",
       std::nullopt,
       {},
       true,
       true,
       noEssays},
      {"profile required to sign-up", profile, {}, "/auth", QStringLiteral("/auth/signup"), {}},
      {"profile required stays on sign-up", profile, {}, "/auth/signup", std::nullopt, {}},
      {"verification to check-email", verify, {}, "/auth", QStringLiteral("/auth/check-email"), {}},
      {"first start shows the welcome",
       out,
       {},
       "/auth",
       QStringLiteral("/auth/welcome"),
       {},
       true,
       false},
      {"a message code keeps /auth", outWithMessage, {}, "/auth", std::nullopt, {}, true, false},
      {"settings not loaded keeps /auth", out, {}, "/auth", std::nullopt, {}, false, false},
      {"restoring keeps the auth path",
       restoring,
       {},
       "/auth/callback",
       std::nullopt,
       {},
       true,
       false},
      {"restoring sends others to /auth",
       restoring,
       {},
       "/home/x",
       QStringLiteral("/auth"),
       QStringLiteral("/home/x")},
  };
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(c.name);
    RedirectContext ctx;
    ctx.auth = c.auth;
    ctx.settingsPresent = true;
    ctx.settingsLoaded = c.settingsLoaded;
    ctx.welcomeSeen = c.welcomeSeen;
    const FeatureSnapshot f = c.features;
    ctx.featureAvailable = [f](QString key) { return isFeatureAvailable(f, key); };
    // A mutable copy, because authRedirect both reads and changes it; the row keeps its starting
    // value.
    std::optional<QString> remembered = c.rememberedBefore;
    EXPECT_EQ(authRedirect(RouteLocation::parse(c.location), ctx, remembered), c.expected);
    EXPECT_EQ(remembered, c.rememberedAfter);
  }
}

// An empty `to` means the path is current and needs no rewrite. The urt and toc forms turn into
// the isUrt value: urt appends isUrt=true after the existing query, and toc replaces even an
// explicit isUrt=true with false. Bare /lumora drops its query, whereas /lumora/saved keeps it.
TEST(RouterTest, LegacyPathsRedirectWithTheirQuery) {
  struct Case {
    const char* from;
    std::optional<QString> to;
  };
  const Case cases[] = {
      {"/tolmi/urt/12?subject=physics",
       QStringLiteral("/tolmi/tests/12?subject=physics&isUrt=true")},
      {"/tolmi/toc/5?isUrt=true", QStringLiteral("/tolmi/tests/5?isUrt=false")},
      {"/lumora?x=1", QStringLiteral("/tolmi")},
      {"/lumora/saved?subject=math", QStringLiteral("/tolmi/saved?subject=math")},
      {"/lumora/wrong-answers", QStringLiteral("/tolmi/wrong-answers")},
      {"/lumora/tests/9", QStringLiteral("/tolmi/tests/9")},
      {"/tolmi/tests/9", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(legacyRedirect(RouteLocation::parse(QString::fromUtf8(c.from))), c.to) << c.from;
  }
}

// With no entries, loading or loaded, the three main features count as on and only exams are off.
// Once the list has entries, a key missing from it is off: noStats never mentions essays, so tab 2
// disappears along with tab 3 for statistics, leaving 0, 1 and 4.
TEST(RouterTest, FeatureGates) {
  const FeatureSnapshot loading{};
  const FeatureSnapshot empty = flags({});
  const FeatureSnapshot exams = flags({{"mcqs.exams", true}});
  const FeatureSnapshot noStats = flags({{"mcqs", true}, {"statistics", false}});
  for (const FeatureSnapshot* f : {&loading, &empty}) {
    for (const char* key : {"mcqs", "essays", "statistics"}) {
      EXPECT_TRUE(isFeatureAvailable(*f, QString::fromLatin1(key)));
    }
    EXPECT_FALSE(examsAvailable(*f));
    EXPECT_EQ(visibleTabIndices(*f), (QVector<int>{0, 1, 2, 3, 4}));
  }
  EXPECT_TRUE(examsAvailable(exams));
  EXPECT_FALSE(isFeatureAvailable(noStats, QStringLiteral("essays")));  // absent: off
  EXPECT_EQ(visibleTabIndices(noStats), (QVector<int>{0, 1, 4}));
  auto avail = [&](QString k) { return isFeatureAvailable(noStats, k); };
  EXPECT_FALSE(isRouteAllowedByFeatures(QStringLiteral("/statistics"), avail));
  // The gate compares whole path segments, so a path that merely begins with the same letters is
  // not closed with /statistics.
  EXPECT_TRUE(isRouteAllowedByFeatures(QStringLiteral("/statisticsx"), avail));
  EXPECT_TRUE(isRouteAllowedByFeatures(QStringLiteral("/exams/1"), avail));
}

TEST(RouterTest, MatchesRoutesParametersAndPlayerArguments) {
  const RouteMatch exam = matchRoute(RouteLocation::parse(QStringLiteral("/exams/abc/results")));
  EXPECT_EQ(exam.id, RouteId::examResults);
  EXPECT_EQ(exam.branch, 0);
  // A parameter that is not a number reads as 0 instead of failing the match; the route is still
  // examResults.
  EXPECT_EQ(intParamOrZero(exam.param(QStringLiteral("examId"))), 0);
  const RouteMatch player =
      matchRoute(RouteLocation::parse(QStringLiteral("/tolmi/tests/t%2F1?mode=split_passage")));
  const TestPlayerRouteArgs args = testPlayerArgsOf(player);
  // The encoded slash is decoded only after the path is split, so t%2F1 stays one segment and does
  // not become two.
  EXPECT_EQ(args.testId, QStringLiteral("t/1"));
  // The title and subject are missing from the query, so these are the fallback values. The split
  // below comes from mode=split_passage alone, without isUrt.
  EXPECT_EQ(args.title, QStringLiteral("Assessment"));
  EXPECT_EQ(args.subject, QStringLiteral("general"));
  EXPECT_TRUE(args.split);
  // Sign-up shares its page key with the rest of the auth area, so the key does not follow the
  // full path.
  EXPECT_EQ(matchRoute(RouteLocation::parse(QStringLiteral("/auth/signup"))).pageKey(),
            QStringLiteral("auth"));
  EXPECT_EQ(routeChain(RouteLocation::parse(QStringLiteral("/exams/3/results"))).size(), 3u);
  // Built paths encode each segment and value.
  EXPECT_EQ(
      buildRoutePath({QStringLiteral("essays"), QStringLiteral("set"), QStringLiteral("a b/c")},
                     {{QStringLiteral("questionId"), QStringLiteral("1&2")}}),
      QStringLiteral("/essays/set/a%20b%2Fc?questionId=1%262"));
}

// A round trip: the location built for a list item is parsed and matched, and must give back the
// same id, title and subject. In the last row a raw slash, question mark or hash would end the id
// early, and the plus in the title must not come back as a space.
TEST(RouterTest, TestCardLocationsReachThePlayerDecoded) {
  struct Case {
    QString id, title, subject, split;
  };
  const Case cases[] = {
      {"42", "Vectors & Forces", "physics", "toc"},
      {"901", QStringLiteral("\u0642\u0631\u0627\u0621\u0629 \u0627\u0644\u0646\u0635"), "arabic",
       "urt"},
      // An id that would be another route, a query key or a fragment unencoded.
      {"5/../../exams/1?title=x&isUrt=true#y", "a+b=c?", "s p", "toc"},
  };
  for (const Case& c : cases) {
    TestListItem item;
    item.id = c.id;
    item.title = c.title;
    item.subject = c.subject;
    item.splitKey = c.split;
    const RouteMatch match = matchRoute(RouteLocation::parse(practiceTestLocation(item)));
    EXPECT_EQ(match.id, RouteId::testPlayer) << c.id.toStdString();
    const TestPlayerRouteArgs args = testPlayerArgsOf(match);
    EXPECT_EQ(args.testId, c.id);
    EXPECT_EQ(args.title, c.title);
    EXPECT_EQ(args.subject, c.subject);
    // Only the split key "urt" opens the split layout; "toc" gives false.
    EXPECT_EQ(args.split, c.split == QLatin1String("urt"));
  }
  const RouteMatch set = matchRoute(RouteLocation::parse(
      practiceSetLocation(QStringLiteral("saved_all_1"), QStringLiteral("Saved Questions"),
                          QStringLiteral("general"))));
  // A practice set states isUrt=false in its location instead of leaving the key out.
  EXPECT_EQ(set.location.queryValue(QStringLiteral("isUrt")), QStringLiteral("false"));
  EXPECT_FALSE(testPlayerArgsOf(set).split);
}

TEST(RouterTest, SignedOutDeepLinkReturnsAfterSignIn) {
  // Declared before the router so that it is destroyed after it, since later set() calls reach the
  // router.
  ManualAuthGateway auth;
  AppRouter router(auth, {}, nullptr);
  EXPECT_EQ(router.location(), QStringLiteral("/auth"));
  router.go(QStringLiteral("/lumora/tests/5?title=Waves"));
  EXPECT_EQ(router.location(), QStringLiteral("/auth"));
  // The location is remembered as it was requested, with its legacy path. The rewrite to /tolmi
  // happens when it is opened after sign-in, as the next location check shows.
  EXPECT_EQ(router.rememberedLocation(), QStringLiteral("/lumora/tests/5?title=Waves"));
  auth.set(signedIn());
  EXPECT_EQ(router.location(), QStringLiteral("/tolmi/tests/5?title=Waves"));
  EXPECT_EQ(router.currentBranch(), 1);
  // Opening a deep link also puts its parent page underneath, so going back leads to /tolmi
  // although the user never visited it.
  EXPECT_TRUE(router.canPop());
  router.pop();
  EXPECT_EQ(router.location(), QStringLiteral("/tolmi"));
  // A default snapshot means signed out, which sends the router back to /auth.
  auth.set({});
  EXPECT_EQ(router.location(), QStringLiteral("/auth"));
}

TEST(RouterTest, PushKeepsTheExtraObjectWithItsPageOnly) {
  ManualAuthGateway auth;
  auth.set(signedIn());
  AppRouter router(auth, {}, nullptr);
  router.go(QStringLiteral("/tolmi"));
  router.pushWithExtra(QStringLiteral("/tolmi/tests/random_event_1?title=Mix"),
                       std::make_any<int>(7));
  // These two checks are fatal because any_cast throws when the object is missing or of another
  // type.
  ASSERT_EQ(router.current().id, RouteId::testPlayer);
  ASSERT_TRUE(router.current().extra.has_value());
  EXPECT_EQ(std::any_cast<int>(router.current().extra), 7);
  EXPECT_EQ(std::any_cast<int>(router.branchStack(1).back().extra), 7);
  EXPECT_EQ(router.location(), QStringLiteral("/tolmi/tests/random_event_1?title=Mix"));
  EXPECT_EQ(router.rememberedLocation(), std::nullopt);
  // The object belongs to the pushed entry alone; the /tolmi page beneath it has none.
  EXPECT_FALSE(router.branchStack(1).front().extra.has_value());
  router.push(QStringLiteral("/tolmi/tests/2"));
  EXPECT_FALSE(router.current().extra.has_value());
  router.pop();
  EXPECT_EQ(std::any_cast<int>(router.current().extra), 7) << "kept while its page is on the stack";
}

// From another tab (random practice from Home) the object must be with the page when the
// change is told, because the shell builds the page then.
TEST(RouterTest, AnExtraPushedFromAnotherTabIsThereWhenTheChangeIsTold) {
  ManualAuthGateway auth;
  auth.set(signedIn());
  AppRouter router(auth, {}, nullptr);
  router.go(QStringLiteral("/home"));
  // Collects one number per change signal, with 0 standing for a top page without an object. The
  // expected {7} thus proves two things: the signal came exactly once, and the object was already
  // attached. Attaching it afterwards would record 0.
  std::vector<int> seen;
  QObject::connect(&router, &AppRouter::changed, [&] {
    const auto& stack = router.branchStack(router.currentBranch());
    seen.push_back(stack.back().extra.has_value() ? std::any_cast<int>(stack.back().extra) : 0);
  });
  router.pushWithExtra(QStringLiteral("/tolmi/tests/random_event_1?title=Mix"),
                       std::make_any<int>(7));
  EXPECT_EQ(seen, std::vector<int>{7});
  EXPECT_EQ(router.currentBranch(), 1);
  ASSERT_EQ(router.branchStack(1).size(), 2u);
  EXPECT_EQ(std::any_cast<int>(router.current().extra), 7);
  EXPECT_FALSE(router.branchStack(1).front().extra.has_value());
}

// The eligibility callback answers false, so a location with isUrt=true must build the gate in
// place of the player. The click then has to reach the back callback exactly once.
TEST(RouterTest, PassageRouteShowsTheGateToAnIneligibleStudent) {
  const RouteMatch match =
      matchRoute(RouteLocation::parse(QStringLiteral("/tolmi/tests/55?isUrt=true")));
  int backs = 0;
  // Built without a parent, so the unique_ptr owns the page and deletes it before the counter its
  // callback refers to goes away.
  std::unique_ptr<QWidget> page(buildRoutePage(
      match, FeatureSnapshot{}, [] {}, [&backs] { ++backs; },
      [] { return std::optional<bool>(false); }, nullptr, nullptr));
  auto* gate = qobject_cast<UrtUnavailableView*>(page.get());
  ASSERT_NE(gate, nullptr);
  QTest::mouseClick(gate->backToMcqsButton(), Qt::LeftButton);
  EXPECT_EQ(backs, 1);
}

}  // namespace
}  // namespace lumora
