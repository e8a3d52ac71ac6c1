/*
 * Maps a location to a route id, a branch number and captured parameters by comparing its decoded
 * segments with fixed words, exactly and with regard to case. What fits no pattern becomes
 * notFound. The other functions read the resulting match.
 */
#include "app/core/route_match.h"

namespace lumora {

// An unknown name gives a null string, which also counts as empty, so callers cannot tell it from
// an empty value by isEmpty().
QString RouteMatch::param(const QString& name) const {
  for (const auto& [k, v] : params) {
    if (k == name) {
      return v;
    }
  }
  return QString();
}

TestPlayerRouteArgs testPlayerArgsOf(const RouteMatch& match) {
  const RouteLocation& l = match.location;
  TestPlayerRouteArgs a;
  a.testId = match.param(QStringLiteral("testId"));
  // The defaults stand in for absent keys only: "?title=" gives an empty title, not "Assessment".
  a.title = l.queryValue(QStringLiteral("title")).value_or(QStringLiteral("Assessment"));
  a.subject = l.queryValue(QStringLiteral("subject")).value_or(QStringLiteral("general"));
  // Either key is enough. The match is exact, so isUrt=1 does not count, and an absent key equals
  // neither text.
  a.split = l.queryValue(QStringLiteral("isUrt")) == QStringLiteral("true") ||
            l.queryValue(QStringLiteral("mode")) == QStringLiteral("split_passage");
  return a;
}

// Auth routes share one key, so moving between them does not change it. Elsewhere the query is
// part of the key, so a changed query value gives a different one.
QString RouteMatch::pageKey() const {
  return isAuth() ? QStringLiteral("auth") : location.text();
}

RouteMatch matchRoute(const RouteLocation& location) {
  RouteMatch m;
  m.location = location;
  const QStringList s = location.segments();
  const auto n = s.size();
  // The length test comes first, so asking for a segment beyond the end is false instead of an
  // invalid access.
  auto is = [&](qsizetype i, const char* text) { return n > i && s[i] == QLatin1String(text); };
  // Returns a copy of m, so parameters must be added before this is called.
  auto set = [&](RouteId id, int branch) {
    m.id = id;
    m.branch = branch;
    return m;
  };
  if (is(0, "auth")) {
    if (n == 1)
      return set(RouteId::auth, -1);
    if (n == 2 && is(1, "welcome"))
      return set(RouteId::authWelcome, -1);
    if (n == 2 && is(1, "signup"))
      return set(RouteId::authSignup, -1);
    if (n == 2 && is(1, "forgot-password"))
      return set(RouteId::authForgotPassword, -1);
    if (n == 2 && is(1, "check-email"))
      return set(RouteId::authCheckEmail, -1);
    if (n == 2 && is(1, "callback"))
      return set(RouteId::authCallback, -1);
  } else if (is(0, "home") && n == 1) {
    return set(RouteId::home, 0);
  } else if (is(0, "exams")) {
    if (n == 1)
      return set(RouteId::exams, 0);
    // n is at least 2 here, so s[1] exists. It is captured before the rest is checked:
    // /exams/7/results gives examResults with examId 7.
    m.params.push_back({QStringLiteral("examId"), s[1]});
    if (n == 2)
      return set(RouteId::examSession, 0);
    if (n == 3 && is(2, "results"))
      return set(RouteId::examResults, 0);
    // No exam route fitted, as with /exams/7/other, so the early capture is dropped and notFound
    // carries no parameters.
    m.params.clear();
  } else if (is(0, "tolmi")) {
    if (n == 1)
      return set(RouteId::mcqBrowser, 1);
    if (n == 2 && is(1, "saved"))
      return set(RouteId::savedQuestions, 1);
    if (n == 2 && is(1, "wrong-answers"))
      return set(RouteId::mistakes, 1);
    // /tolmi/tests/42 gives testId 42, while /tolmi/tests has too few segments and falls through
    // to notFound.
    if (n == 3 && is(1, "tests")) {
      m.params.push_back({QStringLiteral("testId"), s[2]});
      return set(RouteId::testPlayer, 1);
    }
  } else if (is(0, "essays")) {
    if (n == 1)
      return set(RouteId::essayBrowser, 2);
    if (n == 2 && is(1, "saved"))
      return set(RouteId::savedEssays, 2);
    if (n == 3 && is(1, "set")) {
      m.params.push_back({QStringLiteral("essayId"), s[2]});
      return set(RouteId::essaySet, 2);
    }
  } else if (is(0, "statistics") && n == 1) {
    return set(RouteId::statistics, 3);
  } else if (is(0, "settings") && n == 1) {
    return set(RouteId::settings, 4);
  }
  // Also reached from inside the branches above, for example by an unknown auth page or by
  // /home/x.
  return set(RouteId::notFound, -1);
}

}  // namespace lumora
