#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "app/shell/app_router.h"

namespace lumora {

class PageBuilderTable;
class ProviderScope;

// Stands in for a screen of a later subsystem: its name, the route and its arguments.
class PlaceholderScreen : public QWidget {
  Q_OBJECT
 public:
  PlaceholderScreen(const QString& screenName, const RouteMatch& match, QWidget* parent = nullptr);
  const QString& screenName() const { return name_; }
  QString details() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString name_;
  RouteMatch match_;
};

// The name of the screen a route shows.
QString screenNameOf(RouteId id);

// Calls the given action whenever the data a route's gate waits on changes (the feature
// availability, the student's profile); gives the action that ends the watch.
using RouteGateWatch = std::function<std::function<void()>(std::function<void()>)>;

// What a route shows before its own screen: nothing in the way, the exams-unavailable view,
// a spinner while the profile loads, or the reading-passage gate.
enum class RouteGate { screen, examsUnavailable, profileLoading, urtUnavailable };
RouteGate routeGateOf(const RouteMatch& match, const FeatureSnapshot& features,
                      const std::function<std::optional<bool>()>& urtEligible);

// Builds the page of a route. Exam routes show the exams-unavailable view unless the exams
// are available; `home` is the action of its button. A split-passage player waits for the
// profile, then shows the player or the gate (`backToMcqs` is its back action).
// Every other route shows the page its builder makes, else its placeholder.
// With `currentFeatures` and `watch`, a page shown in place of its screen asks again on every
// change and turns into the screen once the data lets it.
QWidget* buildRoutePage(const RouteMatch& match, const FeatureSnapshot& features,
                        std::function<void()> home, std::function<void()> backToMcqs,
                        std::function<std::optional<bool>()> urtEligible,
                        const PageBuilderTable* pages = nullptr, ProviderScope* scope = nullptr,
                        FeatureSource currentFeatures = {}, RouteGateWatch watch = {});

// A route's page that stands in for its screen while the feature availability or the profile
// keep it out, and follows them until the screen may be shown; then it holds the screen.
class GatedRoutePage : public QWidget {
  Q_OBJECT
 public:
  using Decide = std::function<RouteGate()>;
  using Build = std::function<QWidget*(RouteGate)>;
  GatedRoutePage(Decide decide, Build build, const RouteGateWatch& watch,
                 QWidget* parent = nullptr);
  ~GatedRoutePage() override;
  RouteGate gate() const { return gate_; }
  QWidget* content() const { return content_; }

 private:
  void reconsider();
  void showGate(RouteGate gate);
  void unwatch();
  Decide decide_;
  Build build_;
  std::function<void()> unwatch_;
  RouteGate gate_ = RouteGate::screen;
  QWidget* content_ = nullptr;
  bool queued_ = false;
};

// A route's page from the table, else its placeholder.
QWidget* pageOrPlaceholder(const RouteMatch& match, const PageBuilderTable* pages,
                           ProviderScope* scope);

}  // namespace lumora
