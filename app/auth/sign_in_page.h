#pragma once

#include <QWidget>

#include "app/auth/sign_in_screen.h"
#include "app/core/page_builders.h"
#include "app/core/route_match.h"

namespace lumora {

class AuthStageView;

// The page of the "/auth" routes: the sign-in page frame around the sign-in screen. One page
// serves all six routes; a route change only tells the screen its new mode.
class SignInPage : public QWidget, public RoutedPage {
  Q_OBJECT
 public:
  SignInPage(const RouteMatch& match, SignInScreen::Services services, QWidget* parent = nullptr);

  void setRoute(const RouteMatch& match) override;
  const RouteMatch& route() const { return match_; }
  AuthStageView* stage() const { return stage_; }
  SignInScreen* screen() const { return screen_; }
  // The screen's mode for the route ("login", "welcome", "signup", ...).
  static QString modeOf(RouteId id);

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  RouteMatch match_;
  AuthStageView* stage_;
  SignInScreen* screen_;
};

}  // namespace lumora
