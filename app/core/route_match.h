#pragma once

#include <QString>

#include <utility>
#include <vector>

#include "app/core/route_location.h"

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

  QString param(const QString& name) const;
  bool isAuth() const { return id <= RouteId::authCallback; }
  // The page key: auth routes share the one key "auth".
  QString pageKey() const;
};

}  // namespace lumora
