#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/auth/sign_in_parts.h"
#include "app/core/app_notifier.h"

namespace lumora {

class AppLocalizations;
class AuthFormStepView;
class AuthService;
class AuthStageView;
class DisplaySettings;
class ProfileFormController;
class StatusBanner;

// The one screen behind every "/auth" route: it shows the view that the sign-in state and the
// route's mode call for, starts the sign-in operations and shows their progress and messages.
// A route change only sets the mode; the typed texts and the wizard stay.
class SignInScreen : public QWidget {
  Q_OBJECT
 public:
  struct Services {
    std::shared_ptr<AuthService> auth;
    std::shared_ptr<ProfileFormController> profile;
    std::shared_ptr<DisplaySettings> settings;
  };

  SignInScreen(Services services, AuthStageView* frame, const QString& mode,
               QWidget* parent = nullptr);
  ~SignInScreen() override;

  void setMode(const QString& mode);
  const QString& mode() const { return mode_; }
  // The view on screen: "login", "restoring", "google-waiting", "signup", ...
  const QString& shownMode() const { return shownMode_; }
  int formKey() const { return formKey_; }
  int slideDirection() const { return slideDirection_; }
  bool isSignInBusy() const;
  const std::optional<QString>& errorCode() const { return errorCode_; }
  const QString& email() const { return email_; }
  const QString& password() const { return password_; }
  bool passwordVisible() const { return passwordVisible_; }
  bool resetLinkSent() const { return resetLinkSent_; }

  // The banners above the view (null when not shown) and the view's fields.
  StatusBanner* errorBanner() const { return errorBanner_; }
  StatusBanner* messageBanner() const { return messageBanner_; }
  AuthFormStepView* stepView() const { return stepView_; }
  QWidget* view() const { return host_; }
  signin::FormFields& form() { return form_; }
  ProfileFormController& profile() const { return *services_.profile; }

  // Leaves for another "/auth" route: clears the messages (and a pending verification).
  void goToAuthRoute(const QString& path);
  // Applies every change now instead of on the next turn of the event loop.
  void flush();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void changeEvent(QEvent*) override;

 private:
  void scheduleRebuild();
  void rebuild();
  void rebuildBanners(const AppLocalizations& l);
  void fillView(const AppLocalizations& l);
  QString viewSignature(const AppLocalizations& l) const;
  const AppLocalizations& currentCatalogue() const;
  void syncSwitches(const AppLocalizations& l);
  void navigate(const QString& path);
  void googlePrefill();
  void clearFocus();

  // The views.
  void buildLoading(const AppLocalizations& l, const QString& message);
  void buildLogin(const AppLocalizations& l, bool busy);
  void buildWelcome(const AppLocalizations& l, bool busy);
  void buildReset(const AppLocalizations& l, bool busy);
  void buildCheckEmail(const AppLocalizations& l);
  void buildInvalidLink(const AppLocalizations& l);
  void buildGoogleWaiting(const AppLocalizations& l, bool busy);
  void buildAdmissionRetry(const AppLocalizations& l, bool busy);
  void buildBlocked(const AppLocalizations& l, bool busy);
  void buildWizard(const AppLocalizations& l, bool busy);

  // The actions.
  void signIn();
  void sendResetLink();
  void startGoogle();
  void cancelSignIn();
  void welcomeDone();
  void togglePasswordVisible();
  void signUpNext();
  void signUpSubmit();
  void goToSignUpStep(int index);

  signin::LabelledField* addField(signin::FieldSpec spec);
  // The screen's e-mail field: writes `email_`, checked as an address, left to right.
  signin::FieldSpec emailField(const AppLocalizations& l, const QString& key);

  Services services_;
  QPointer<AuthStageView> frame_;
  QString mode_;
  QString shownMode_;
  std::optional<std::pair<QString, int>> formIdentity_;
  int formKey_ = 0;
  int slideDirection_ = 1;
  std::uint64_t requestGeneration_ = 0;
  QString email_;
  QString password_;
  bool passwordVisible_ = false;
  bool busy_ = false;
  bool resetLinkSent_ = false;
  std::optional<QString> errorCode_;

  signin::Column* column_;
  StatusBanner* errorBanner_ = nullptr;
  StatusBanner* messageBanner_ = nullptr;
  AuthFormStepView* stepView_;
  QPointer<signin::Column> host_;
  QString hostSignature_;
  signin::FormFields form_;
  bool rebuildPending_ = false;
  int barsStep_ = -1;                       // the wizard step the step bars last showed
  QPointer<AuthFormStepView> wizardSteps_;  // kept while the wizard shows, so steps slide
  ListenerId authListener_ = 0;
  ListenerId profileListener_ = 0;
  ListenerId settingsListener_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumora
