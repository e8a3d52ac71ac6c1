#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>

#include "app/core/page_builders.h"
#include "app/core/route_match.h"

namespace lumora {

class DisplaySettings;
class AuthStageView;

// The page of the "/auth" routes: the sign-in page frame with its theme and language switches
// on the app's settings, around the view of the route. One page serves all six routes; a
// route change only tells it the new match. Until the sign-in screen stands, the view is a
// placeholder naming the screen and its mode.
class SignInPage : public QWidget, public RoutedPage {
  Q_OBJECT
 public:
  SignInPage(const RouteMatch& match, std::shared_ptr<DisplaySettings> settings,
             QWidget* parent = nullptr);
  ~SignInPage() override;

  void setRoute(const RouteMatch& match) override;
  const RouteMatch& route() const { return match_; }
  AuthStageView* stage() const { return stage_; }
  // The screen's mode for the route ("login", "welcome", "signup", ...).
  static QString modeOf(RouteId id);

 protected:
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  void syncSwitches();
  RouteMatch match_;
  std::shared_ptr<DisplaySettings> settings_;
  std::uint64_t listener_ = 0;
  AuthStageView* stage_;
};

}  // namespace lumora
