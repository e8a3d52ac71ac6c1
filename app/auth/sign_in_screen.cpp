#include "app/auth/sign_in_screen.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/auth/auth_error_mapping.h"
#include "app/auth/auth_service.h"
#include "app/auth/auth_stage_view.h"
#include "app/auth/form_validators.h"
#include "app/auth/profile_form_controller.h"
#include "app/auth/welcome_intro_card.h"
#include "app/core/display_settings.h"
#include "app/core/navigator.h"
#include "app/ui/app_button.h"
#include "app/ui/app_drop_down.h"
#include "app/ui/app_localizations.h"
#include "app/ui/app_text_field.h"
#include "app/ui/auth_form_step_view.h"
#include "app/ui/brand_views.h"
#include "app/ui/kit_paint.h"
#include "app/ui/loading_tips_card.h"
#include "app/ui/motion.h"
#include "app/ui/shared_views.h"

namespace lumora {

using namespace signin;

namespace {

// A stored session that the launch has yet to restore: the client holds it while the state is
// still the signed-out one it starts in.
bool storedSessionWaits(const AuthService& auth) {
  const AuthStatePtr& state = auth.state();
  return state->status == AuthStatus::unauthenticated && !state->messageCode &&
         !auth.hasRunningOperation() && !auth.isTearingDown() &&
         auth.currentAccessToken().has_value();
}

QString shownModeFor(const AuthService& auth, const QString& mode) {
  if (storedSessionWaits(auth)) {
    return QStringLiteral("restoring");
  }
  switch (auth.state()->status) {
    case AuthStatus::restoring:
      return QStringLiteral("restoring");
    case AuthStatus::awaitingGoogle:
      return QStringLiteral("google-waiting");
    case AuthStatus::admissionRetry:
      return QStringLiteral("admission-retry");
    case AuthStatus::securityBlocked:
      return QStringLiteral("blocked");
    default:
      break;
  }
  return mode;
}

// A one-pixel rule in the border colour with `margin` above and below.
class Rule : public QWidget {
 public:
  explicit Rule(int margin) : margin_(margin) {
    setFixedHeight(2 * margin + 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(0, margin_, width(), 1), kit::rgba(appPaletteOf(this).border));
  }

 private:
  int margin_;
};

// The remembered e-mail in a muted box, left to right.
class AddressBox : public QWidget {
 public:
  explicit AddressBox(const QString& address) : text_(new TextBlock(address, style)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->addWidget(text_);
    setLayoutDirection(Qt::LeftToRight);
    setObjectName(QStringLiteral("remembered-email"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    kit::fillRounded(p, QRectF(rect()), 8, kit::rgba(pal.surfaceMuted), kit::rgba(pal.border), 1);
  }

 private:
  static TextStyle style(const AppTheme& t) {
    return monoNumberStyle(paletteOfTheme(t).textPrimary, 14, 500);
  }
  TextBlock* text_;
};

// The welcome tag: mono capitals, accent on accent-soft.
TextStyle welcomeTagStyle(const AppTheme& t) {
  TextStyle s = monoNumberStyle(accentText(paletteOfTheme(t)), 11, 600, t.arabic ? 0.0 : 1.2);
  if (t.arabic) {
    s.families = {fonts::kPlexSansArabic, fonts::kCairo};
  }
  return s;
}

}  // namespace

SignInScreen::SignInScreen(Services services, AuthStageView* frame, const QString& mode,
                           QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      frame_(frame),
      mode_(mode),
      column_(new Column(this)),
      stepView_(new AuthFormStepView) {
  setObjectName(QStringLiteral("SignInScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(column_);
  column_->add(stepView_);
  if (const auto& remembered = services_.auth->rememberedEmail()) {
    email_ = *remembered;
  }
  authListener_ = services_.auth->addListener([this] {
    googlePrefill();
    scheduleRebuild();
  });
  profileListener_ = services_.profile->addListener([this] { scheduleRebuild(); });
  if (services_.settings) {
    // The frame's switches follow at once; the view on the next turn.
    settingsListener_ = services_.settings->addListener([this] {
      syncSwitches(currentCatalogue());
      scheduleRebuild();
    });
  }
  googlePrefill();
  if (mode_ == QLatin1String("signup")) {
    auto loading = services_.profile->loadEducationCatalog();
    Q_UNUSED(loading);
  }
  rebuild();
}

SignInScreen::~SignInScreen() {
  *alive_ = false;
  services_.auth->removeListener(authListener_);
  services_.profile->removeListener(profileListener_);
  if (services_.settings) {
    services_.settings->removeListener(settingsListener_);
  }
}

bool SignInScreen::isSignInBusy() const {
  const AuthService& auth = *services_.auth;
  const AuthStatus status = auth.state()->status;
  return auth.hasRunningOperation() || auth.isTearingDown() ||
         status == AuthStatus::authenticating || status == AuthStatus::restoring || busy_;
}

int SignInScreen::heightForWidth(int width) const {
  return column_->heightForWidth(width);
}

QSize SignInScreen::sizeHint() const {
  return QSize(360, heightForWidth(360));
}

void SignInScreen::clearFocus() {
  if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
    focused->clearFocus();
  }
}

void SignInScreen::setMode(const QString& mode) {
  if (mode == mode_) {
    return;
  }
  mode_ = mode;
  slideDirection_ = mode == QLatin1String("login") ? -1 : 1;
  ++requestGeneration_;
  clearFocus();
  if (frame_) {
    frame_->scrollToTop();
  }
  errorCode_.reset();
  password_.clear();
  passwordVisible_ = false;
  busy_ = false;
  resetLinkSent_ = false;
  if (const auto& remembered = services_.auth->rememberedEmail()) {
    email_ = *remembered;
  }
  if (mode == QLatin1String("signup")) {
    auto loading = services_.profile->loadEducationCatalog();
    Q_UNUSED(loading);
  }
  // A route change comes from inside a button's click: the old view goes on the next turn.
  scheduleRebuild();
}

void SignInScreen::googlePrefill() {
  const AuthStatePtr& state = services_.auth->state();
  ProfileFormController& profile = *services_.profile;
  if (state->status != AuthStatus::profileRequired || profile.state().googleProfile) {
    return;
  }
  QString name;
  QString email;
  if (state->user) {
    email = state->user->email;
    const BackendJson& json = state->user->json;
    if (json.is_object() && json.contains("user_metadata") && json["user_metadata"].is_object()) {
      const BackendJson& meta = json["user_metadata"];
      if (meta.contains("full_name")) {
        const BackendJson& full = meta["full_name"];
        name = QString::fromStdString(full.is_string() ? full.get<std::string>() : full.dump());
      }
    }
  }
  profile.resetSignUpForm(name, email);
  auto loading = profile.loadEducationCatalog();
  Q_UNUSED(loading);
}

void SignInScreen::scheduleRebuild() {
  if (rebuildPending_) {
    return;
  }
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    if (rebuildPending_) {
      rebuild();
    }
  });
}

void SignInScreen::flush() {
  if (rebuildPending_) {
    rebuild();
  }
}

void SignInScreen::changeEvent(QEvent* e) {
  if (e->type() == QEvent::LanguageChange) {
    syncSwitches(currentCatalogue());
    scheduleRebuild();
  }
  QWidget::changeEvent(e);
}

void SignInScreen::navigate(const QString& path) {
  if (Navigator* navigator = Navigator::of(this)) {
    navigator->go(path);
  }
}

void SignInScreen::goToAuthRoute(const QString& path) {
  clearFocus();
  errorCode_.reset();
  AuthService& auth = *services_.auth;
  if (!auth.isDisposed()) {
    const AuthStatePtr& state = auth.state();
    const std::optional<AuthStatus> status =
        state->status == AuthStatus::verificationRequired
            ? std::optional<AuthStatus>(AuthStatus::unauthenticated)
            : std::nullopt;
    auth.publish(copyAuthState(state, status, MessageCodeChange{false, std::nullopt}));
  }
  navigate(path);
  scheduleRebuild();
}

void SignInScreen::rebuild() {
  rebuildPending_ = false;
  const AppLocalizations& l = currentCatalogue();
  const QString shown = shownModeFor(*services_.auth, mode_);
  const std::pair<QString, int> identity{
      shown, shown == QLatin1String("signup") ? services_.profile->step() : -1};
  if (formIdentity_ != identity) {
    formIdentity_ = identity;
    ++formKey_;
  }
  syncSwitches(l);
  rebuildBanners(l);
  if (shown != shownMode_ || !host_) {
    shownMode_ = shown;
    host_ = new Column;
    host_->setObjectName(QStringLiteral("view-") + shown);
    hostSignature_.clear();
    fillView(l);
    stepView_->setStep(shown, slideDirection_, host_);
  } else {
    fillView(l);
  }
  updateGeometry();
}

void SignInScreen::rebuildBanners(const AppLocalizations& l) {
  const auto place = [this](StatusBanner*& banner, std::optional<QString> text, int index) {
    if (banner && text && banner->message() == *text) {
      return;
    }
    if (banner) {
      banner->hide();
      banner->deleteLater();
      banner = nullptr;
    }
    if (text) {
      banner = new StatusBanner(*text, false);
      auto* layout = static_cast<QVBoxLayout*>(column_->layout());
      layout->insertWidget(index, banner);
    }
  };
  std::optional<QString> own;
  if (errorCode_) {
    own = *errorCode_ == QLatin1String("education") ? l.completeEducationChoices()
                                                    : authErrorMessage(l, *errorCode_);
  }
  std::optional<QString> message;
  if (const auto& code = services_.auth->state()->messageCode) {
    message = authErrorMessage(l, *code);
  }
  place(errorBanner_, own, 0);
  place(messageBanner_, message, errorBanner_ ? 1 : 0);
  if (errorBanner_) {
    errorBanner_->setObjectName(QStringLiteral("error-banner"));
  }
  if (messageBanner_) {
    messageBanner_->setObjectName(QStringLiteral("message-banner"));
  }
}

const AppLocalizations& SignInScreen::currentCatalogue() const {
  const AppLocalizations* catalogue = maybeAppLocalizationsOf(this);
  return catalogue ? *catalogue : AppLocalizations::english();
}

void SignInScreen::syncSwitches(const AppLocalizations& l) {
  if (!frame_) {
    return;
  }
  AuthStageSwitches s;
  s.languageLabel = l.isArabic() ? QStringLiteral("English") : QString::fromUtf8("العربية");
  const AppThemeMode mode =
      services_.settings ? services_.settings->themeMode() : AppThemeMode::light;
  switch (mode) {
    case AppThemeMode::system:
      s.themeIcon = Icon::brightnessAuto;
      s.themeLabel = QStringLiteral("Theme: System");
      break;
    case AppThemeMode::light:
      s.themeIcon = Icon::lightMode;
      s.themeLabel = QStringLiteral("Theme: Light");
      break;
    case AppThemeMode::dark:
      s.themeIcon = Icon::darkMode;
      s.themeLabel = QStringLiteral("Theme: Dark");
      break;
  }
  if (services_.settings) {
    std::weak_ptr<DisplaySettings> weak = services_.settings;
    s.onTheme = [weak] {
      if (auto settings = weak.lock()) {
        settings->updateThemeMode(nextThemeMode(settings->themeMode()));
      }
    };
    const QString shownLanguage = l.localeName();
    s.onLanguage = [this, weak, shownLanguage] {
      auto settings = weak.lock();
      if (!settings) {
        return;
      }
      const std::shared_ptr<bool> alive = alive_;
      [](std::shared_ptr<DisplaySettings> settings, QString language, std::shared_ptr<bool> alive,
         SignInScreen* screen) -> QCoro::Task<void> {
        auto toggling = toggleLanguage(settings, language);
        const bool saved = co_await toggling;
        if (!saved && *alive) {
          screen->errorCode_ = QStringLiteral("storage");
          screen->scheduleRebuild();
        }
      }(settings, shownLanguage, alive, this);
    };
  }
  const AuthStageSwitches& now = frame_->switches();
  if (now.languageLabel != s.languageLabel || now.themeLabel != s.themeLabel || !now.onLanguage) {
    frame_->setSwitches(std::move(s));
  }
}

QString SignInScreen::viewSignature(const AppLocalizations& l) const {
  const AuthService& auth = *services_.auth;
  const ProfileFormController& p = *services_.profile;
  const ProfileFormState& s = p.state();
  const auto id = [](const CurriculumEntry& e) {
    return e ? QString::number(e->id) : QStringLiteral("-");
  };
  QStringList parts{QString::number(formKey_),
                    l.localeName(),
                    QString::number(int(isSignInBusy())),
                    QString::number(int(resetLinkSent_)),
                    QString::number(int(auth.state()->status)),
                    auth.rememberedEmail().value_or(QString()),
                    QString::number(int(window() && window()->width() < 960))};
  if (shownMode_ == QLatin1String("signup")) {
    parts << QString::number(p.step()) << QString::number(int(s.googleProfile))
          << QString::number(int(p.catalogLoading())) << QString::number(int(p.sectionsLoading()))
          << p.educationError().value_or(QString()) << QString::number(int(p.catalogLoaded()))
          << QString::number(s.stage ? int(*s.stage) : -1) << id(s.schoolSystem) << id(s.university)
          << id(s.college) << id(s.section) << QString::number(s.grade.value_or(-1))
          << QString::number(p.sections().size()) << QString::number(p.universities().size());
  }
  return parts.join(QLatin1Char('|'));
}

void SignInScreen::fillView(const AppLocalizations& l) {
  const QString signature = viewSignature(l);
  if (signature == hostSignature_) {
    return;
  }
  hostSignature_ = signature;
  // Widgets of the old content may be inside their own signal handlers: they go later.
  const QList<QWidget*> old = host_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  while (QLayoutItem* item = host_->layout()->takeAt(0)) {
    delete item;
  }
  for (QWidget* w : old) {
    if (w == wizardSteps_ && shownMode_ == QLatin1String("signup")) {
      continue;  // the wizard's steps switch inside it
    }
    // Out of the view at once (lookups and painting see only the new content), deleted later
    // because the old content may be inside its own signal handler.
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
  }
  form_ = FormFields{};
  const bool busy = isSignInBusy();
  const QString& shown = shownMode_;
  const AuthStatus status = services_.auth->state()->status;
  if (shown == QLatin1String("restoring")) {
    buildLoading(l, l.gettingYourSpaceReady());
  } else if (shown == QLatin1String("blocked")) {
    buildBlocked(l, busy);
  } else if (shown == QLatin1String("google-waiting")) {
    buildGoogleWaiting(l, busy);
  } else if (shown == QLatin1String("admission-retry")) {
    buildAdmissionRetry(l, busy);
  } else if (shown == QLatin1String("welcome")) {
    buildWelcome(l, busy);
  } else if (shown == QLatin1String("signup")) {
    buildWizard(l, busy);
  } else if (shown == QLatin1String("forgot-password")) {
    buildReset(l, busy);
  } else if (shown == QLatin1String("check-email")) {
    buildCheckEmail(l);
  } else if (shown == QLatin1String("callback")) {
    if (status == AuthStatus::authenticating || status == AuthStatus::restoring) {
      buildLoading(l, l.gettingYourSpaceReady());
    } else {
      buildInvalidLink(l);
    }
  } else {
    buildLogin(l, busy);
  }
  host_->updateGeometry();
}

LabelledField* SignInScreen::addField(FieldSpec spec) {
  auto* field = host_->add(new LabelledField(std::move(spec)));
  field->setPasswordVisible(passwordVisible_);
  field->field()->setEnabled(!isSignInBusy());
  if (field->eyeButton()) {
    connect(field->eyeButton(), &QAbstractButton::clicked, this,
            [this] { togglePasswordVisible(); });
  }
  form_.add(field);
  return field;
}

FieldSpec SignInScreen::emailField(const AppLocalizations& l, const QString& key) {
  FieldSpec email;
  email.catalogue = &l;
  email.key = key;
  email.label = l.emailAddress();
  email.text = email_;
  email.onChanged = [this](const QString& t) { email_ = t; };
  email.validator = [&l](const QString& t) { return validators::email(l, t); };
  email.icon = Icon::mail;
  email.leftToRight = true;
  return email;
}

void SignInScreen::togglePasswordVisible() {
  passwordVisible_ = !passwordVisible_;
  for (const auto& field : form_.fields()) {
    if (field) {
      field->setPasswordVisible(passwordVisible_);
    }
  }
}

// Views

void SignInScreen::buildLoading(const AppLocalizations& l, const QString& message) {
  host_->gap(20);
  host_->add(new BrandLockup(38, false), Qt::AlignHCenter);
  host_->gap(12);
  host_->add(new LoadingTipsCard(message, true, false, 72));
  host_->gap(20);
  Q_UNUSED(l);
}

void SignInScreen::buildLogin(const AppLocalizations& l, bool busy) {
  host_->add(header(l.goodToHaveYouBack(), l.yourNextStepStartsHere()));
  host_->add(googleButton(
      l.continueWithGoogle(), [this] { startGoogle(); }, busy));
  host_->add(new EmailDivider);
  addField(emailField(l, QStringLiteral("login-email")));
  FieldSpec password;
  password.catalogue = &l;
  password.key = QStringLiteral("login-password");
  password.label = l.password();
  password.text = password_;
  password.onChanged = [this](const QString& t) { password_ = t; };
  password.validator = [&l](const QString& t) { return validators::requiredText(l, t); };
  password.icon = Icon::lock;
  password.password = true;
  password.done = true;
  password.onSubmit = [this] { signIn(); };
  password.gapBelow = 6;
  addField(std::move(password));
  auto* forgot = textButton(
      l.forgotPassword(),
      [this] {
        services_.auth->setRememberedEmail(email_);
        goToAuthRoute(QStringLiteral("/auth/forgot-password"));
      },
      busy);
  forgot->setObjectName(QStringLiteral("forgot-password"));
  host_->add(row({forgot}, Qt::AlignTrailing));
  host_->gap(12);
  host_->add(primaryButton(
      l, l.signIn(), [this] { signIn(); }, busy));
  host_->add(new Rule(18));
  auto* create = textButton(
      l.createAccount(),
      [this] {
        services_.profile->resetSignUpForm();
        goToAuthRoute(QStringLiteral("/auth/signup"));
      },
      busy);
  create->setObjectName(QStringLiteral("create-account"));
  auto* question = new TextBlock(l.newToLumora(), subtitleStyle);
  host_->add(row({question, create}, Qt::AlignHCenter));
}

void SignInScreen::buildWelcome(const AppLocalizations& l, bool busy) {
  auto* tag = host_->add(new AccentTag(l.welcomeTag(), welcomeTagStyle, {10, 5}), Qt::AlignLeading);
  tag->setObjectName(QStringLiteral("welcome-tag"));
  host_->gap(14);
  host_->add(header(l.welcomeTitle(), l.welcomeSubtitle()));
  if (window() && window()->width() < 960) {
    host_->add(new WelcomeIntroCard(true));
    host_->gap(24);
  }
  host_->add(primaryButton(
      l, l.getStarted(), [this] { welcomeDone(); }, busy));
  host_->gap(12);
  auto* signIn = textButton(
      l.signIn(), [this] { welcomeDone(); }, false);
  signIn->setObjectName(QStringLiteral("welcome-sign-in"));
  auto* skip = textButton(
      l.skipIntroduction(), [this] { welcomeDone(); }, false);
  skip->setObjectName(QStringLiteral("skip-introduction"));
  host_->add(row({signIn, skip}, Qt::AlignHCenter, 12));
}

void SignInScreen::buildReset(const AppLocalizations& l, bool busy) {
  auto* back = textButton(
      l.backToSignIn(), [this] { goToAuthRoute(QStringLiteral("/auth")); }, busy);
  back->setLeadingIcon(Icon::arrowBack);
  back->setObjectName(QStringLiteral("back-to-sign-in"));
  host_->add(row({back}, Qt::AlignLeading));
  host_->gap(12);
  host_->add(new IconBadge(Icon::key), Qt::AlignLeading);
  host_->gap(18);
  const QString host = QUrl(AuthService::kPasswordResetUrl).host();
  host_->add(header(l.letsGetYouBackIn(), l.resetLinkExplanation() + host + QLatin1Char('.')));
  if (resetLinkSent_) {
    auto* sent = host_->add(new StatusBanner(l.resetLinkSentNotice(), true));
    sent->setObjectName(QStringLiteral("reset-sent"));
    return;
  }
  FieldSpec email = emailField(l, QStringLiteral("reset-email"));
  email.done = true;
  email.onSubmit = [this] { sendResetLink(); };
  addField(std::move(email));
  host_->add(primaryButton(
      l, l.sendResetLink(), [this] { sendResetLink(); }, busy));
}

void SignInScreen::buildCheckEmail(const AppLocalizations& l) {
  host_->add(new IconBadge(Icon::markEmailRead, IconBadge::Tone::success), Qt::AlignLeading);
  host_->gap(18);
  host_->add(header(l.checkYourInbox(), l.openVerificationLink()));
  if (const auto& remembered = services_.auth->rememberedEmail()) {
    host_->add(new AddressBox(*remembered));
    host_->gap(22);
  }
  host_->add(primaryButton(
      l, l.backToSignIn(), [this] { goToAuthRoute(QStringLiteral("/auth")); }, false));
}

void SignInScreen::buildInvalidLink(const AppLocalizations& l) {
  host_->add(new IconBadge(Icon::linkOff), Qt::AlignLeading);
  host_->gap(18);
  host_->add(header(l.goodToHaveYouBack(), l.errorInvalidCallback()));
  host_->add(primaryButton(
      l, l.backToSignIn(), [this] { goToAuthRoute(QStringLiteral("/auth")); }, false));
}

void SignInScreen::buildGoogleWaiting(const AppLocalizations& l, bool busy) {
  host_->add(new IconBadge(Icon::openInBrowser, IconBadge::Tone::info), Qt::AlignLeading);
  host_->gap(18);
  host_->add(header(l.continueInYourBrowser(), l.chooseGoogleAccountInBrowser()));
  host_->add(primaryButton(
      l, l.openGoogleAgain(), [this] { startGoogle(); }, busy));
  host_->gap(10);
  auto* cancel = textButton(
      l.cancel(), [this] { cancelSignIn(); }, false);
  cancel->setObjectName(QStringLiteral("cancel"));
  host_->add(row({cancel}, Qt::AlignHCenter));
}

void SignInScreen::buildAdmissionRetry(const AppLocalizations& l, bool busy) {
  host_->add(new IconBadge(Icon::refresh), Qt::AlignLeading);
  host_->gap(18);
  host_->add(header(l.goodToHaveYouBack(), l.yourNextStepStartsHere()));
  host_->add(primaryButton(
      l, l.tryAgain(),
      [this] {
        auto restoring = services_.auth->restoreSession();
        Q_UNUSED(restoring);
      },
      busy));
  host_->gap(10);
  auto* back = textButton(
      l.returnToSignIn(), [this] { cancelSignIn(); }, busy);
  back->setObjectName(QStringLiteral("return-to-sign-in"));
  host_->add(row({back}, Qt::AlignHCenter));
}

void SignInScreen::buildBlocked(const AppLocalizations& l, bool busy) {
  host_->add(new IconBadge(Icon::warning, IconBadge::Tone::danger), Qt::AlignLeading);
  host_->gap(18);
  host_->add(header(l.storageProblemTitle(), l.storageProblemSubtitle()));
  host_->add(primaryButton(
      l, l.tryAgain(),
      [this] {
        auto signingOut = services_.auth->signOut();
        Q_UNUSED(signingOut);
      },
      busy));
}

// Actions

void SignInScreen::signIn() {
  if (!form_.validate()) {
    return;
  }
  [](SignInScreen* screen, std::shared_ptr<bool> alive, std::shared_ptr<AuthService> auth,
     std::shared_ptr<ProfileFormController> profile, QString email,
     QString password) -> QCoro::Task<void> {
    auto signingIn = auth->signInWithPassword(email, password);
    co_await signingIn;
    if (auth->state()->isSignedIn()) {
      if (*alive) {
        screen->password_.clear();
      }
      profile->resetSignUpForm();
    }
  }(this, alive_, services_.auth, services_.profile, email_, password_);
}

void SignInScreen::sendResetLink() {
  if (!form_.validate()) {
    return;
  }
  busy_ = true;
  errorCode_.reset();
  scheduleRebuild();
  [](SignInScreen* screen, std::shared_ptr<bool> alive, std::shared_ptr<AuthService> auth,
     QString email, std::uint64_t generation) -> QCoro::Task<void> {
    std::optional<QString> failure;
    try {
      auto requesting = auth->requestPasswordReset(email);
      co_await requesting;
    } catch (...) {
      failure = mapAuthError(std::current_exception()).code();
    }
    if (!*alive || screen->requestGeneration_ != generation) {
      co_return;
    }
    if (failure) {
      screen->errorCode_ = failure;
    } else {
      screen->resetLinkSent_ = true;
    }
    screen->busy_ = false;
    screen->scheduleRebuild();
  }(this, alive_, services_.auth, email_, requestGeneration_);
}

void SignInScreen::startGoogle() {
  auto starting = services_.auth->startGoogleSignIn();
  Q_UNUSED(starting);
}

void SignInScreen::cancelSignIn() {
  [](SignInScreen* screen, std::shared_ptr<bool> alive, std::shared_ptr<AuthService> auth,
     std::shared_ptr<ProfileFormController> profile) -> QCoro::Task<void> {
    try {
      auto cancelling = auth->cancelSignIn();
      co_await cancelling;
    } catch (...) {
    }
    profile->resetSignUpForm();
    if (*alive) {
      screen->navigate(QStringLiteral("/auth"));
    }
  }(this, alive_, services_.auth, services_.profile);
}

void SignInScreen::welcomeDone() {
  if (!services_.settings) {
    navigate(QStringLiteral("/auth"));
    return;
  }
  [](SignInScreen* screen, std::shared_ptr<bool> alive,
     std::shared_ptr<DisplaySettings> settings) -> QCoro::Task<void> {
    try {
      auto marking = settings->markWelcomeSeen();
      co_await marking;
    } catch (...) {
    }
    if (*alive) {
      screen->navigate(QStringLiteral("/auth"));
    }
  }(this, alive_, services_.settings);
}

}  // namespace lumora
