#pragma once

#include <QString>

#include <any>

#include <utility>
#include <vector>

#include "app/core/route_location.h"
#include "app/core/value.h"

namespace lumora {

// The application's routes; the router matches a location to one of them.
enum class RouteId {
  auth,
  authWelcome,
  authSignup,
  authForgotPassword,
  authCheckEmail,
  authCallback,
  home,
  exams,
  examSession,
  examResults,
  mcqBrowser,
  savedQuestions,
  mistakes,
  testPlayer,
  essayBrowser,
  savedEssays,
  essaySet,
  statistics,
  settings,
  notFound,
};

struct RouteMatch {
  RouteId id = RouteId::notFound;
  RouteLocation location;
  std::vector<std::pair<QString, QString>> params;
  int branch = -1;  // 0..4 inside the tab shell, -1 outside it
  // The object pushed with this page (a practice set built in memory); never part of the
  // location.
  std::any extra;

  QString param(const QString& name) const;
  bool isAuth() const { return id <= RouteId::authCallback; }
  // The page key: auth routes share the one key "auth".
  QString pageKey() const;
};

// The player route's arguments: the path's test id and the query's title ("Assessment"),
// subject ("general") and split flag ("isUrt" is "true" or "mode" is "split_passage").
struct TestPlayerRouteArgs {
  QString testId;
  QString title;
  QString subject;
  bool split = false;
  LUMORA_VALUE(TestPlayerRouteArgs, testId, title, subject, split)
};
TestPlayerRouteArgs testPlayerArgsOf(const RouteMatch& match);

// Matches a location against the route table; notFound when no route has it.
RouteMatch matchRoute(const RouteLocation& location);

}  // namespace lumora
