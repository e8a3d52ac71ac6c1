/*
 * Builds one widget that serves the auth routes and registers it for them in the page table. The
 * page turns the route id into a mode string and gives it to the screen held by its stage; a later
 * route change only swaps that mode.
 */
#include "app/auth/sign_in_page.h"

#include "app/auth/auth_pages.h"
#include "app/auth/auth_providers.h"
#include "app/auth/auth_stage_view.h"
#include "app/auth/profile_form_controller.h"

namespace lumora {

QString SignInPage::modeOf(RouteId id) {
  switch (id) {
    case RouteId::authWelcome:
      return QStringLiteral("welcome");
    case RouteId::authSignup:
      return QStringLiteral("signup");
    case RouteId::authForgotPassword:
      return QStringLiteral("forgot-password");
    case RouteId::authCheckEmail:
      return QStringLiteral("check-email");
    case RouteId::authCallback:
      return QStringLiteral("callback");
    // RouteId::auth has no case of its own, so it and an id outside this list end as "login".
    default:
      break;
  }
  return QStringLiteral("login");
}

SignInPage::SignInPage(const RouteMatch& match, SignInScreen::Services services, QWidget* parent)
    : QWidget(parent), match_(match), stage_(new AuthStageView(this)) {
  setObjectName(QStringLiteral("SignInPage"));
  screen_ = new SignInScreen(std::move(services), stage_, modeOf(match.id));
  stage_->setBody(screen_);
}

void SignInPage::setRoute(const RouteMatch& match) {
  match_ = match;
  screen_->setMode(modeOf(match.id));
}

void SignInPage::resizeEvent(QResizeEvent*) {
  // No layout manages the stage, so it takes the page's size here.
  stage_->setGeometry(rect());
}

void registerAuthPages(PageBuilderTable& pages, AuthPageServices services) {
  for (const RouteId id :
       {RouteId::auth, RouteId::authWelcome, RouteId::authSignup, RouteId::authForgotPassword,
        RouteId::authCheckEmail, RouteId::authCallback}) {
    // The builder copies `services` because it can run after this function has returned.
    pages.add(id, [services](const RouteMatch& match, ProviderScope& scope) -> QWidget* {
      SignInScreen::Services s;
      s.auth = scope.read(authServiceProvider);
      s.profile = scope.read(profileFormControllerProvider);
      s.settings = services.settings ? services.settings(scope) : nullptr;
      return new SignInPage(match, std::move(s));
    });
  }
}

}  // namespace lumora
