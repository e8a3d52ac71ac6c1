/*
 * Runs the sign-in area: picks a view from the auth state and the route's mode, builds it from the
 * sign-in parts and passes clicks on to the services. Service changes, a new mode or a new
 * language call scheduleRebuild, which gathers them into one rebuild on a later event loop turn.
 * rebuild updates the switches and banners, and fillView replaces the content only when
 * viewSignature differs. Typed text lives outside the widgets, so new fields can start with it.
 * Coroutines that use the screen check a shared alive flag after waiting.
 */
#include "app/auth/sign_in_screen.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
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
#include "app/ui/indicators.h"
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
  // With a message code, a running operation or a teardown, the held token does not count as
  // waiting. The view then follows the status alone, so that, for example, a failed attempt shows
  // the form and its message instead of the loading view.
  return state->status == AuthStatus::unauthenticated && !state->messageCode &&
         !auth.hasRunningOperation() && !auth.isTearingDown() &&
         auth.currentAccessToken().has_value();
}

// The auth state outranks the route: a waiting session and the four statuses below replace its
// view whatever the mode is. With awaitingGoogle the mode "signup" shows "google-waiting"; with
// profileRequired, which has no case here, it stays "signup".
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
    // The height is both margins plus the line itself, so a margin of 18 gives 37.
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
  // Arabic letters join, and extra spacing would pull them apart, so it is zero there.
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
  // The prefill runs before the rebuild is scheduled, so the wizard's fields are built from the
  // Google name and address and not from the form as it was before.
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
  // Covers a state that was already profileRequired when the screen was made.
  googlePrefill();
  if (mode_ == QLatin1String("signup")) {
    // Nothing waits for the returned value. The wizard reads the progress and the outcome from the
    // controller, through catalogLoading, catalogLoaded and educationError.
    auto loading = services_.profile->loadEducationCatalog();
    Q_UNUSED(loading);
  }
  // Built directly instead of scheduled, so the screen has content and a size hint as soon as it
  // is constructed.
  rebuild();
}

// Clears the alive flag first, so a coroutine that resumes later knows not to use its screen
// pointer. The listeners must be taken back because their lambdas hold `this` while the services
// can live on.
SignInScreen::~SignInScreen() {
  *alive_ = false;
  services_.auth->removeListener(authListener_);
  services_.profile->removeListener(profileListener_);
  if (services_.settings) {
    services_.settings->removeListener(settingsListener_);
  }
}

// Joins the service's own activity with busy_, which the screen sets while it requests a reset
// link. The result is part of viewSignature, so when it changes the next rebuild makes the
// controls again, enabled or disabled to match.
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
  // The height depends on the width, because the content is asked how high it gets at that width;
  // the hint therefore gives the height that belongs to 360.
  return QSize(360, heightForWidth(360));
}

void SignInScreen::clearFocus() {
  // Focus outside this screen is left alone.
  if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
    focused->clearFocus();
  }
}

void SignInScreen::setMode(const QString& mode) {
  // Setting the present mode again must not go further, or it would wipe the typed password and
  // the error on a repeated route.
  if (mode == mode_) {
    return;
  }
  mode_ = mode;
  // Returning to "login" slides backwards; the other modes slide forwards.
  slideDirection_ = mode == QLatin1String("login") ? -1 : 1;
  // A reset request still under way carries the old number and drops its result when it returns,
  // so its notice or error cannot appear in the new mode.
  ++requestGeneration_;
  clearFocus();
  if (frame_) {
    frame_->scrollToTop();
  }
  errorCode_.reset();
  // The password and its visibility end with the mode, while email_ stays and is replaced only if
  // the service remembers an address.
  password_.clear();
  passwordVisible_ = false;
  // Must be cleared here, because a reset coroutine with an old generation returns without
  // clearing it. Otherwise the new view would stay disabled.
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
  // This runs on every auth change, so it stops once the form is marked as a Google one. Another
  // reset would overwrite what the user has typed since the first.
  if (state->status != AuthStatus::profileRequired || profile.state().googleProfile) {
    return;
  }
  QString name;
  QString email;
  if (state->user) {
    email = state->user->email;
    const BackendJson& json = state->user->json;
    // Each level is checked before it is read, as the metadata may be absent. The name then stays
    // empty, and the user fills it in.
    if (json.is_object() && json.contains("user_metadata") && json["user_metadata"].is_object()) {
      const BackendJson& meta = json["user_metadata"];
      if (meta.contains("full_name")) {
        const BackendJson& full = meta["full_name"];
        // Reading a value of another type as a string would throw, so such a value is taken as its
        // JSON text: the number 42 gives "42".
        name = QString::fromStdString(full.is_string() ? full.get<std::string>() : full.dump());
      }
    }
  }
  profile.resetSignUpForm(name, email);
  auto loading = profile.loadEducationCatalog();
  Q_UNUSED(loading);
}

// Several changes within one turn lead to a single rebuild, because the flag stays set until
// rebuild clears it. The delay also lets the click handler that caused the change finish before
// its button is replaced.
void SignInScreen::scheduleRebuild() {
  if (rebuildPending_) {
    return;
  }
  rebuildPending_ = true;
  // With `this` as context the timer is dropped when the screen is destroyed. The flag is checked
  // again because flush may have done the rebuild in the meantime.
  QTimer::singleShot(0, this, [this] {
    if (rebuildPending_) {
      rebuild();
    }
  });
}

// Does a waiting rebuild now, for a caller that needs the new content before the event loop runs
// again. Without a waiting rebuild it does nothing.
void SignInScreen::flush() {
  if (rebuildPending_) {
    rebuild();
  }
}

void SignInScreen::changeEvent(QEvent* e) {
  if (e->type() == QEvent::LanguageChange) {
    // The frame's switches change at once. The view follows with the scheduled rebuild, where the
    // new locale name makes the signature differ and so renews the texts.
    syncSwitches(currentCatalogue());
    scheduleRebuild();
  }
  QWidget::changeEvent(e);
}

void SignInScreen::navigate(const QString& path) {
  // Without a navigator the call has no effect and the mode stays as it is.
  if (Navigator* navigator = Navigator::of(this)) {
    navigator->go(path);
  }
}

// Leaves the present auth view for another route. The old message is removed from the auth state
// before the navigation, so that the next view does not open with a banner that belonged to this
// one.
void SignInScreen::goToAuthRoute(const QString& path) {
  clearFocus();
  errorCode_.reset();
  AuthService& auth = *services_.auth;
  // A disposed service is not published to; the navigation still takes place.
  if (!auth.isDisposed()) {
    const AuthStatePtr& state = auth.state();
    // Only verificationRequired is turned back into unauthenticated. For other statuses no new
    // status is passed, and just the message code is cleared.
    const std::optional<AuthStatus> status =
        state->status == AuthStatus::verificationRequired
            ? std::optional<AuthStatus>(AuthStatus::unauthenticated)
            : std::nullopt;
    auth.publish(copyAuthState(state, status, MessageCodeChange{false, std::nullopt}));
  }
  navigate(path);
  // If the route does not change, setMode returns early or is not called, yet the cleared error
  // still has to leave the screen.
  scheduleRebuild();
}

void SignInScreen::rebuild() {
  // Cleared before the work starts, so a change reported during the rebuild schedules another one
  // instead of being lost.
  rebuildPending_ = false;
  const AppLocalizations& l = currentCatalogue();
  const QString shown = shownModeFor(*services_.auth, mode_);
  // A form is identified by its view and, in the wizard, by its step; other views use -1. Going
  // from the first to the second step turns {signup, 0} into {signup, 1}. That raises formKey_,
  // which is part of the signature, and so forces new fields even if nothing else differs.
  const std::pair<QString, int> identity{
      shown, shown == QLatin1String("signup") ? services_.profile->step() : -1};
  if (formIdentity_ != identity) {
    formIdentity_ = identity;
    ++formKey_;
  }
  syncSwitches(l);
  rebuildBanners(l);
  // Another view gets a new host, which slides in. The same view keeps its host and only exchanges
  // the content, so nothing slides when, say, the busy state changes.
  if (shown != shownMode_ || !host_) {
    shownMode_ = shown;
    host_ = new Column;
    host_->setObjectName(QStringLiteral("view-") + shown);
    // A signature contains separators and is never empty, so the empty value makes sure that
    // fillView fills the new host.
    hostSignature_.clear();
    // Filled before it is handed to the step view, which thus receives the finished content.
    fillView(l);
    stepView_->setStep(shown, slideDirection_, host_);
  } else {
    fillView(l);
  }
  updateGeometry();
}

void SignInScreen::rebuildBanners(const AppLocalizations& l) {
  // Leaves a banner alone if its text is unchanged; otherwise removes it and inserts a new one
  // when there is text. The index puts it above the step view, which is the last item of the
  // column.
  const auto place = [this](StatusBanner*& banner, std::optional<QString> text, int index) {
    if (banner && text && banner->message() == *text) {
      return;
    }
    if (banner) {
      // The deletion waits for the event loop, so the old banner is hidden now to keep it from
      // showing beside its successor.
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
    // "education" is the screen's own code, set by signUpNext, and has its own text. Other codes,
    // such as "storage" or those from mapAuthError, go through the shared auth messages.
    own = *errorCode_ == QLatin1String("education") ? l.completeEducationChoices()
                                                    : authErrorMessage(l, *errorCode_);
  }
  std::optional<QString> message;
  if (const auto& code = services_.auth->state()->messageCode) {
    message = authErrorMessage(l, *code);
  }
  place(errorBanner_, own, 0);
  // The place depends on whether the first call left an error banner: the message goes to index 1
  // below it, or to 0 without it. The two calls must therefore stay in this order.
  place(messageBanner_, message, errorBanner_ ? 1 : 0);
  if (errorBanner_) {
    errorBanner_->setObjectName(QStringLiteral("error-banner"));
  }
  if (messageBanner_) {
    messageBanner_->setObjectName(QStringLiteral("message-banner"));
  }
}

const AppLocalizations& SignInScreen::currentCatalogue() const {
  // English stands in when the widget finds no catalogue, so the first view can be built before
  // the screen has been placed in a window.
  const AppLocalizations* catalogue = maybeAppLocalizationsOf(this);
  return catalogue ? *catalogue : AppLocalizations::english();
}

void SignInScreen::syncSwitches(const AppLocalizations& l) {
  if (!frame_) {
    return;
  }
  AuthStageSwitches s;
  // Names the language that the switch leads to, not the one being shown.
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
    // The frame keeps the callbacks, so they hold the settings weakly: they do not prolong the
    // life of the settings and do nothing once these are gone.
    std::weak_ptr<DisplaySettings> weak = services_.settings;
    s.onTheme = [weak] {
      if (auto settings = weak.lock()) {
        settings->updateThemeMode(nextThemeMode(settings->themeMode()));
      }
    };
    // The callback keeps the language shown when it was made, so the toggle starts from what the
    // user sees. It stays current because the language label changes along with the language, and
    // the comparison at the end then installs new callbacks.
    const QString shownLanguage = l.localeName();
    s.onLanguage = [this, weak, shownLanguage] {
      auto settings = weak.lock();
      if (!settings) {
        return;
      }
      const std::shared_ptr<bool> alive = alive_;
      // The lambda captures nothing and gets its values as parameters. A coroutine copies its
      // parameters into its own frame, whereas captures belong to the lambda object, which is gone
      // at the end of this statement while the coroutine may still be waiting. The other coroutine
      // lambdas of this class keep to the same rule.
      [](std::shared_ptr<DisplaySettings> settings, QString language, std::shared_ptr<bool> alive,
         SignInScreen* screen) -> QCoro::Task<void> {
        auto toggling = toggleLanguage(settings, language);
        const bool saved = co_await toggling;
        // Checked after the wait, since the screen can be destroyed while the setting is being
        // saved.
        if (!saved && *alive) {
          screen->errorCode_ = QStringLiteral("storage");
          screen->scheduleRebuild();
        }
      }(settings, shownLanguage, alive, this);
    };
  }
  const AuthStageSwitches& now = frame_->switches();
  // Callbacks cannot be compared, so the labels decide whether anything changed. A missing
  // language callback also counts as a change, which makes the first call install the switches.
  if (now.languageLabel != s.languageLabel || now.themeLabel != s.themeLabel || !now.onLanguage) {
    frame_->setSwitches(std::move(s));
  }
}

// Joins the values that decide how the content looks; an equal result means that the present
// widgets can stay. A builder that starts to read another value needs that value here too, or the
// view will not follow it. Typed text is left out, because a changed signature replaces the very
// field being typed in.
QString SignInScreen::viewSignature(const AppLocalizations& l) const {
  const AuthService& auth = *services_.auth;
  const ProfileFormController& p = *services_.profile;
  const ProfileFormState& s = p.state();
  const auto id = [](const CurriculumEntry& e) {
    // A missing entry gives "-", which cannot be mistaken for an id.
    return e ? QString::number(e->id) : QStringLiteral("-");
  };
  // Of the window width only the side of the 960 limit counts: 1200 and 1000 both give 0, while
  // 959 gives 1.
  QStringList parts{QString::number(formKey_),
                    l.localeName(),
                    QString::number(int(isSignInBusy())),
                    QString::number(int(resetLinkSent_)),
                    QString::number(int(auth.state()->status)),
                    auth.rememberedEmail().value_or(QString()),
                    QString::number(int(window() && window()->width() < 960))};
  // The wizard's values count only while it is shown, so a catalogue that finishes loading does
  // not replace the login form.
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
  // Leaves the widgets as they are, which keeps the focus, the cursor and the shown messages
  // through rebuilds that change nothing here.
  if (signature == hostSignature_) {
    return;
  }
  hostSignature_ = signature;
  // Widgets of the old content may be inside their own signal handlers: they go later.
  const QList<QWidget*> old = host_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  // Deletes the layout items, gaps included. This does not delete the widgets, which remain
  // children of the host and are handled by the loop below through the list taken beforehand.
  while (QLayoutItem* item = host_->layout()->takeAt(0)) {
    delete item;
  }
  for (QWidget* w : old) {
    // The kept switcher has lost its layout item above; buildWizard adds it to the layout again at
    // its new position.
    if (w == wizardSteps_ && shownMode_ == QLatin1String("signup")) {
      continue;  // the wizard's steps switch inside it
    }
    // Out of the view at once (lookups and painting see only the new content), deleted later
    // because the old content may be inside its own signal handler.
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
  }
  // Emptied before the builders add their fields, so validation does not reach old fields that are
  // still waiting to be deleted.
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
    // While the sign-in from the link is running, the view shows loading. If the route is still
    // the callback in another status that reaches this branch, the link is presented as invalid.
    if (status == AuthStatus::authenticating || status == AuthStatus::restoring) {
      buildLoading(l, l.gettingYourSpaceReady());
    } else {
      buildInvalidLink(l);
    }
  } else {
    // Takes "login" and also a mode that none of the branches above knows.
    buildLogin(l, busy);
  }
  host_->updateGeometry();
}

LabelledField* SignInScreen::addField(FieldSpec spec) {
  auto* field = host_->add(new LabelledField(std::move(spec)));
  // The visibility belongs to the screen, so a password field made by a rebuild keeps what the eye
  // button had chosen. Other fields ignore the call.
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
  // Each edit goes into email_, which outlives the field: a rebuilt field starts from it, and
  // signIn and sendResetLink send it.
  email.onChanged = [this](const QString& t) { email_ = t; };
  // Holds a reference to the catalogue, which must therefore live as long as the field.
  email.validator = [&l](const QString& t) { return validators::email(l, t); };
  email.icon = Icon::mail;
  email.leftToRight = true;
  return email;
}

// Applies one visibility to the whole form, so that a new password and its confirmation are shown
// or hidden together.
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
  // Adds to whatever host_ points at; the wizard's education step uses this to show the same
  // loading content inside its own body.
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
  // Enter signs in from this field, while in the e-mail field, which is not marked as done, it
  // moves the focus on.
  password.done = true;
  password.onSubmit = [this] { signIn(); };
  password.gapBelow = 6;
  addField(std::move(password));
  auto* forgot = textButton(
      l.forgotPassword(),
      [this] {
        // Stored before the route changes, because setMode takes the address back from the
        // service; the reset form can so start with what was typed here.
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
        // Drops what an earlier sign-up attempt left behind, so the wizard opens with a fresh
        // form.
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
  // On a narrow window the introduction goes into the form column. viewSignature tests the same
  // limit of 960, so both places must change together.
  if (window() && window()->width() < 960) {
    host_->add(new WelcomeIntroCard(true));
    host_->gap(24);
  }
  host_->add(primaryButton(
      l, l.getStarted(), [this] { welcomeDone(); }, busy));
  host_->gap(12);
  // Get started, sign in and skip do the same thing: they end the introduction and go to the login
  // route. Only the first is disabled while busy.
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
  // The explanation names the host taken from the reset URL itself, so the text follows when that
  // constant changes.
  const QString host = QUrl(AuthService::kPasswordResetUrl).host();
  host_->add(header(l.letsGetYouBackIn(), l.resetLinkExplanation() + host + QLatin1Char('.')));
  // Once the link is sent, the notice takes the place of the field and the button. The form
  // returns only after setMode has cleared the flag.
  if (resetLinkSent_) {
    auto* sent = host_->add(new StatusBanner(l.resetLinkSentNotice(), true));
    sent->setObjectName(QStringLiteral("reset-sent"));
    return;
  }
  FieldSpec email = emailField(l, QStringLiteral("reset-email"));
  // This is the only field of the view, so Enter sends the request instead of moving on.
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
  // Without a remembered address the box and its gap are left out, and the header stands alone.
  if (const auto& remembered = services_.auth->rememberedEmail()) {
    host_->add(new AddressBox(*remembered));
    host_->gap(22);
  }
  // goToAuthRoute also turns verificationRequired back into unauthenticated, so that state does
  // not follow the user to the login form.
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
  // Stays enabled while busy, so the user can give up a sign-in that never comes back from the
  // browser.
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
        // The outcome is not read here: it arrives as a new auth state, and the listener then
        // changes the view.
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
        // Trying again here means signing out, not signing in. The view stays for as long as the
        // status is securityBlocked.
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
  // The coroutine owns copies of the e-mail and password and shares the services, so it can finish
  // after the screen is gone or the fields have changed.
  [](SignInScreen* screen, std::shared_ptr<bool> alive, std::shared_ptr<AuthService> auth,
     std::shared_ptr<ProfileFormController> profile, QString email,
     QString password) -> QCoro::Task<void> {
    auto signingIn = auth->signInWithPassword(email, password);
    co_await signingIn;
    // The auth state tells whether the sign-in worked. After a failure the password stays, so the
    // user can correct it. After a success the sign-up form is reset even if the screen no longer
    // exists, and only the screen's own copy needs the alive check.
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
  // The request does not count as a sign-in operation of the screen's making, so the screen marks
  // itself busy. The rebuild is only scheduled, as this call may come from the button or field
  // that the rebuild replaces.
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
      // The failure is only stored here, so success and failure both go through the checks below
      // before they reach the screen.
      failure = mapAuthError(std::current_exception()).code();
    }
    // The alive flag has to be tested first, because the generation is read through the screen
    // pointer.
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
  // The call returns without a result for the screen; the view changes when the auth state becomes
  // awaitingGoogle.
  auto starting = services_.auth->startGoogleSignIn();
  Q_UNUSED(starting);
}

void SignInScreen::cancelSignIn() {
  [](SignInScreen* screen, std::shared_ptr<bool> alive, std::shared_ptr<AuthService> auth,
     std::shared_ptr<ProfileFormController> profile) -> QCoro::Task<void> {
    // A failed cancellation is ignored on purpose of the flow: the sign-up form is reset and the
    // user returns to the login route either way.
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
    // A failure to store the mark must not hold the user on the welcome view, so it is swallowed
    // and the navigation follows. The navigation waits for the attempt to end, whichever way it
    // goes.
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

// The sign-up wizard and its education step: the views of the sign-in screen in mode "signup".

namespace lumora {

using namespace signin;

namespace {

// Pads with a zero, so 3 gives "03" while 12 stays "12". In the step counter, index 0 of 4 steps
// reads "01 / 04".
QString twoDigits(int n) {
  return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

constexpr int kStepBarMs = 180;

// A step bar for assistive technology: a tab of the steps, selected for the current step.
class StepBarAccessible : public QAccessibleWidget {
 public:
  explicit StepBarAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::PageTab) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = true;
    // Read from the widget on each query, since the bar is a plain QWidget with no class of its
    // own to hold the state.
    s.selected = widget()->property(kCurrentStepProperty).toBool();
    return s;
  }
  static constexpr const char* kCurrentStepProperty = "lumoraCurrentStep";
};

QAccessibleInterface* stepBarAccessibleFactory(const QString& className, QObject* object) {
  // Qt asks the factory with the class names of a widget's hierarchy, so "QWidget" comes up for
  // other widgets too. The property singles out the step bars, and null leaves the rest to other
  // factories.
  if (className == QLatin1String("QWidget") && object->isWidgetType() &&
      object->property(StepBarAccessible::kCurrentStepProperty).isValid()) {
    return new StepBarAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

// One bar per step, 6 apart, 4 high: accent up to the current step, the border colour after.
// Coming from another step, the bars that change colour fade into it. Each bar is announced
// with its step's label, the current one as selected.
class StepBars : public QWidget {
 public:
  StepBars(QStringList labels, int current, int previous)
      : labels_(std::move(labels)),
        current_(current),
        previous_(previous),
        progress_(new AnimatedValue(previous == current ? 1.0 : 0.0, this)) {
    // The static is initialised once per process, so the factory is installed a single time
    // however often the bars are rebuilt.
    static const bool installed = [] {
      QAccessible::installFactory(stepBarAccessibleFactory);
      return true;
    }();
    (void)installed;
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("step-bars"));
    // value() gives an empty string for an index outside the list, where the index operator would
    // not be checked.
    setAccessibleName(labels_.value(current_));
    for (int i = 0; i < labels_.size(); ++i) {
      // These children exist for assistive technology and paint nothing themselves; the visible
      // bars are drawn in paintEvent.
      auto* bar = new QWidget(this);
      bar->setObjectName(QStringLiteral("step-bar-") + QString::number(i));
      // Before the name: naming a widget can make its accessible interface.
      bar->setProperty(StepBarAccessible::kCurrentStepProperty, i == current_);
      bar->setAccessibleName(labels_[i]);
      bars_.push_back(bar);
    }
    connect(progress_, &AnimatedValue::valueChanged, this, [this] { update(); });
    // When the step is unchanged, the progress already starts at 1 and the final colours show at
    // once. Otherwise it runs from 0 to 1, and each new value repaints the bars.
    if (previous != current) {
      progress_->animateTo(1.0, kStepBarMs * 1000, curves::kLinear);
    }
  }
  int current() const { return current_; }
  double progress() const { return progress_->value(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    const int n = int(labels_.size());
    // The bars share what n - 1 gaps of 6 leave: at width 360 with 4 bars, (360 - 18) / 4 = 85.5,
    // so they start at 0, 91.5, 183 and 274.5.
    const double w = (width() - 6.0 * (n - 1)) / n;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double t = progress_->value();
    for (int i = 0; i < n; ++i) {
      const QRectF r = kit::mirrored(QRectF(i * (w + 6), 0, w, 4), width(), rtl);
      // Each bar blends from its colour at the previous step to its colour at the current one.
      // Going from step 0 to step 1, bar 0 is accent in both and does not change, while bar 1 goes
      // from border to accent. Going back runs the same blend the other way.
      const QColor from = kit::rgba(i <= previous_ ? pal.accent : pal.border);
      const QColor to = kit::rgba(i <= current_ ? pal.accent : pal.border);
      const QColor shown = QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                                            from.greenF() + (to.greenF() - from.greenF()) * t,
                                            from.blueF() + (to.blueF() - from.blueF()) * t,
                                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
      kit::fillRounded(p, r, 2, shown);
    }
  }
  void resizeEvent(QResizeEvent*) override {
    // Uses the same arithmetic as paintEvent, so the accessible bars lie over the painted ones up
    // to rounding; a change to one must be made in the other.
    const int n = int(bars_.size());
    const double w = (width() - 6.0 * (n - 1)) / n;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < n; ++i) {
      bars_[i]->setGeometry(kit::mirrored(QRectF(i * (w + 6), 0, w, 4), width(), rtl).toRect());
    }
  }

 private:
  QStringList labels_;
  int current_;
  int previous_;
  AnimatedValue* progress_;
  std::vector<QWidget*> bars_;
};

// A box of review rows separated by rules.
class ReviewBox : public QWidget {
 public:
  ReviewBox() {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 6, 16, 6);
    layout_->setSpacing(0);
    setObjectName(QStringLiteral("review"));
  }
  void addRow(const QString& title, const QString& value, AppButton* edit) {
    // A rule goes before each row except the first. Its widget only reserves one pixel of height;
    // the box draws the line in paintEvent, where it has the current palette.
    if (layout_->count() > 0) {
      auto* rule = new QWidget;
      rule->setFixedHeight(1);
      rule->setAutoFillBackground(false);
      rule->setObjectName(QStringLiteral("rule"));
      layout_->addWidget(rule);
      rules_.push_back(rule);
    }
    auto* rowWidget = new QWidget;
    auto* rowLayout = new QHBoxLayout(rowWidget);
    rowLayout->setContentsMargins(0, 10, 0, 10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(new TextBlock(title, [](const AppTheme& t) {
      return monoCaptionStyle(t, 11.5, paletteOfTheme(t).textSecondary);
    }));
    auto* valueText = new TextBlock(value, [](const AppTheme& t) {
      TextStyle s = subtitleStyle(t);
      s.color = paletteOfTheme(t).textPrimary;
      return s;
    });
    valueText->setObjectName(QStringLiteral("review-value"));
    texts->addWidget(valueText);
    rowLayout->addLayout(texts, 1);
    // The layout places the button in the row, so the box owns it from here on.
    rowLayout->addWidget(edit, 0, Qt::AlignTop);
    layout_->addWidget(rowWidget);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    kit::fillRounded(p, QRectF(rect()), 8, kit::rgba(pal.surfaceMuted), kit::rgba(pal.border), 1);
    for (QWidget* rule : rules_) {
      p.fillRect(QRectF(rule->geometry()), kit::rgba(pal.border));
    }
  }

 private:
  QVBoxLayout* layout_;
  std::vector<QWidget*> rules_;
};

}  // namespace

void SignInScreen::goToSignUpStep(int index) {
  clearFocus();
  if (frame_) {
    frame_->scrollToTop();
  }
  // The step is kept in the controller, where rebuild reads it; the index is passed on without a
  // check of its range.
  services_.profile->setStep(index);
}

void SignInScreen::buildWizard(const AppLocalizations& l, bool busy) {
  ProfileFormController& p = *services_.profile;
  // A reference into the controller. The field callbacks below write straight through it, so typed
  // values outlive the widgets, and the state must stay at the same address for as long as the
  // fields exist.
  ProfileFormState& s = p.state();
  const int count = p.stepCount();
  // Keeps the index inside the list when the stored step is beyond the count: step 3 with 3 steps
  // gives 2.
  const int step = std::clamp(p.step(), 0, count - 1);
  const SignUpStep kind = p.stepAt(step);
  QStringList labels;
  for (int i = 0; i < count; ++i) {
    labels << ProfileFormController::stepLabel(l, p.stepAt(i));
  }

  // Counter, step label, Cancel.
  auto* counter = new AccentTag(
      twoDigits(step + 1) + QStringLiteral(" / ") + twoDigits(count),
      [](const AppTheme& t) { return monoNumberStyle(accentText(paletteOfTheme(t)), 11.5, 600); },
      {8, 3}, true);
  counter->setObjectName(QStringLiteral("step-counter"));
  auto* label = new TextBlock(labels[step], fieldLabelStyle);
  label->setObjectName(QStringLiteral("step-label"));
  auto* cancel = textButton(
      l.cancel(), [this] { cancelSignIn(); }, busy);
  cancel->setObjectName(QStringLiteral("wizard-cancel"));
  auto* top = new QWidget;
  auto* topLayout = new QHBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  topLayout->setSpacing(8);
  topLayout->addWidget(counter);
  topLayout->addWidget(label, 1, Qt::AlignVCenter);
  topLayout->addWidget(cancel);
  host_->add(top);
  host_->gap(10);
  // barsStep_ is the step that the last bars showed, and the new bars fade from it; a negative
  // value means there were none, so nothing fades. It is updated right after, so a rebuild of the
  // same step does not repeat the fade.
  host_->add(new StepBars(labels, step, barsStep_ < 0 ? step : barsStep_));
  barsStep_ = step;
  host_->gap(24);

  // The step's view slides in from the step's direction inside a switcher kept while the
  // wizard shows; a rebuild of the same step replaces its view at once.
  auto* body = new Column;
  body->setObjectName(QStringLiteral("step-") + QString::number(step));
  // The switcher can be reused only while it belongs to the present host. When the wizard opens in
  // a new host, it needs a new one.
  if (!wizardSteps_ || wizardSteps_->parentWidget() != host_) {
    wizardSteps_ = new AuthFormStepView;
    wizardSteps_->setObjectName(QStringLiteral("wizard-steps"));
  }
  host_->add(wizardSteps_.data());
  // Does for the step's body what addField does for host_, and fills in the catalogue that the eye
  // button needs.
  const auto add = [&](FieldSpec spec) {
    spec.catalogue = &l;
    auto* field = body->add(new LabelledField(std::move(spec)));
    field->setPasswordVisible(passwordVisible_);
    field->field()->setEnabled(!busy);
    if (field->eyeButton()) {
      connect(field->eyeButton(), &QAbstractButton::clicked, this,
              [this] { togglePasswordVisible(); });
    }
    form_.add(field);
  };

  switch (kind) {
    case SignUpStep::details: {
      body->add(header(l.letsGetAcquainted(), l.aFewDetails()));
      // With a Google profile the address is already confirmed, so the banner takes the place of
      // the Google button and the divider.
      if (s.googleProfile) {
        body->add(new StatusBanner(l.emailVerifiedWithGoogle(), true));
      } else {
        body->add(googleButton(
            l.signUpWithGoogle(), [this] { startGoogle(); }, busy));
        body->add(new EmailDivider);
      }
      const bool google = s.googleProfile;
      FieldSpec name;
      name.key = QStringLiteral("signup-name");
      name.label = l.fullName();
      name.text = s.fullName;
      name.onChanged = [&s](const QString& t) { s.fullName = t; };
      name.validator = [&l, google](const QString& t) {
        return validators::fullName(l, t, google);
      };
      name.icon = Icon::person;
      add(std::move(name));
      FieldSpec email;
      email.key = QStringLiteral("signup-email");
      email.label = l.emailAddress();
      email.text = s.email;
      email.onChanged = [&s](const QString& t) { s.email = t; };
      email.validator = [&l](const QString& t) { return validators::email(l, t); };
      email.icon = Icon::mail;
      email.leftToRight = true;
      email.verified = google;
      add(std::move(email));
      if (google) {
        // The verified Google address is not sent with the profile: it stays as Google gave it.
        form_.field(QStringLiteral("signup-email"))->field()->lineEdit()->setReadOnly(true);
      }
      FieldSpec phone;
      phone.key = QStringLiteral("signup-phone");
      phone.label = l.phoneNumber();
      phone.text = s.phone;
      phone.onChanged = [&s](const QString& t) { s.phone = t; };
      phone.validator = [&l](const QString& t) { return validators::phone(l, t); };
      phone.icon = Icon::phone;
      phone.leftToRight = true;
      add(std::move(phone));
      break;
    }
    case SignUpStep::education: {
      body->add(header(l.findYourLearningPath(), l.matchQuestionBank()));
      if (p.catalogLoading()) {
        // buildLoading adds to host_, so host_ points at the step's body during the call. It must
        // be put back before leaving the case, or the buttons below would end up inside the body.
        Column* keep = host_;
        host_ = body;
        buildLoading(l, l.loadingStudyOptions());
        host_ = keep;
        break;
      }
      const bool arabic = l.isArabic();
      // The error does not end the step: the choices below are still built from what the
      // controller has. signUpNext, however, refuses to go on while the error stands.
      if (const auto& error = p.educationError()) {
        body->add(new StatusBanner(authErrorMessage(l, *error), false))
            ->setObjectName(QStringLiteral("education-error"));
        auto* retry = textButton(
            l.tryAgain(),
            [this] {
              auto retrying = services_.profile->retryEducationLoad();
              Q_UNUSED(retrying);
            },
            false);
        retry->setObjectName(QStringLiteral("education-retry"));
        body->add(row({retry}, Qt::AlignLeading));
        body->gap(8);
      }
      const auto choice = [&](const QString& key, const QString& title, QStringList options,
                              int current, std::function<void(int)> onChosen) {
        auto* field = body->add(new ChoiceField(l, key, title, options, current, onChosen));
        // Without options there is nothing to open, so the drop-down is disabled and ChoiceField
        // shows its note instead.
        field->dropDown()->setEnabled(!busy && !options.isEmpty());
        form_.add(field);
      };
      const auto labelsOf = [arabic](const std::vector<CurriculumEntry>& entries) {
        QStringList out;
        for (const CurriculumEntry& e : entries) {
          out << schoolSystemLabel(*e, arabic);
        }
        return out;
      };
      const auto indexOf = [](const std::vector<CurriculumEntry>& entries,
                              const CurriculumEntry& chosen) {
        for (size_t i = 0; i < entries.size(); ++i) {
          if (entries[i] == chosen) {
            return int(i);
          }
        }
        // An entry that is not in the list gives -1, which ChoiceField takes as no choice.
        return -1;
      };
      // The callbacks share the controller and copy the list they were built with. An index
      // therefore fits the options that the user saw, even if the controller has loaded others in
      // the meantime.
      const std::shared_ptr<ProfileFormController> profile = services_.profile;
      QStringList stages;
      // The position in this list serves as the enum value in both directions, so the order here
      // must match the values of EducationTrack.
      for (EducationTrack t : {EducationTrack::primary, EducationTrack::elementary,
                               EducationTrack::secondary, EducationTrack::university}) {
        stages << educationStageLabel(l, t);
      }
      choice(QStringLiteral("track"), l.educationStage(), stages, s.stage ? int(*s.stage) : -1,
             [profile](int i) { profile->selectEducationStage(EducationTrack(i)); });
      // The choices open one after another: no stage means no further fields, a university opens
      // its colleges, and a system or college opens the grades.
      if (!s.stage) {
        break;
      }
      const bool university = *s.stage == EducationTrack::university;
      if (university) {
        const std::vector<CurriculumEntry> universities = p.universities();
        choice(QStringLiteral("university"), l.universityStudents(), labelsOf(universities),
               indexOf(universities, s.university), [profile, universities](int i) {
                 profile->selectUniversity(universities[size_t(i)]);
               });
        if (s.university) {
          const std::vector<CurriculumEntry> colleges = s.university->colleges;
          choice(QStringLiteral("college"), l.college(), labelsOf(colleges),
                 indexOf(colleges, s.college), [profile, colleges](int i) {
                   auto choosing = profile->selectSchoolSystemOrCollege(colleges[size_t(i)]);
                   Q_UNUSED(choosing);
                 });
        }
      } else {
        const std::vector<CurriculumEntry> systems = p.schoolSystemsForStage(*s.stage);
        choice(QStringLiteral("system"), l.schoolSystem(), labelsOf(systems),
               indexOf(systems, s.schoolSystem), [profile, systems](int i) {
                 auto choosing = profile->selectSchoolSystemOrCollege(systems[size_t(i)]);
                 Q_UNUSED(choosing);
               });
      }
      if (p.chosenSystemOrCollege()) {
        const std::vector<int> grades = p.gradeOptions();
        QStringList gradeLabels;
        int current = -1;
        for (size_t i = 0; i < grades.size(); ++i) {
          gradeLabels << gradeLabel(grades[i], university, arabic);
          // An empty grade equals none of the numbers, so `current` then stays at -1.
          if (s.grade == grades[i]) {
            current = int(i);
          }
        }
        // The drop-down reports a position, which is turned back into a grade: with grades 10, 11
        // and 12, position 1 selects 11.
        choice(QStringLiteral("grade"), university ? l.yearOfStudy() : l.grade(), gradeLabels,
               current, [profile, grades](int i) { profile->selectGrade(grades[size_t(i)]); });
      }
      // While the sections load, a placeholder bar stands where the choice may appear, and the
      // Continue button below gets no action.
      if (p.sectionsLoading()) {
        auto* bar = body->add(new SkeletonBlock(std::nullopt, 2.0, CornerRadii(1)));
        bar->setObjectName(QStringLiteral("sections-loading"));
        body->gap(18);
      } else if (p.isSectionRequired()) {
        const std::vector<CurriculumEntry> sections = p.sections();
        choice(QStringLiteral("section"), l.sectionDepartment(), labelsOf(sections),
               indexOf(sections, s.section),
               [profile, sections](int i) { profile->selectSection(sections[size_t(i)]); });
      }
      break;
    }
    case SignUpStep::password: {
      body->add(header(l.aSecureStart(), l.newPasswordAdvice()));
      FieldSpec password;
      password.key = QStringLiteral("signup-password");
      password.label = l.password();
      password.text = s.password;
      password.onChanged = [&s](const QString& t) { s.password = t; };
      password.validator = [&l](const QString& t) { return validators::newPassword(l, t); };
      password.icon = Icon::lock;
      password.password = true;
      add(std::move(password));
      FieldSpec confirm;
      confirm.key = QStringLiteral("signup-confirm");
      confirm.label = l.confirmPassword();
      confirm.text = s.confirmPassword;
      confirm.onChanged = [&s](const QString& t) { s.confirmPassword = t; };
      // Reads the first password from the state at the time of the check, so an edit made there
      // after the confirmation was typed is noticed.
      confirm.validator = [&l, &s](const QString& t) {
        return validators::passwordConfirmation(l, t, s.password);
      };
      confirm.icon = Icon::lockReset;
      confirm.password = true;
      confirm.done = true;
      confirm.onSubmit = [this] { signUpNext(); };
      add(std::move(confirm));
      break;
    }
    case SignUpStep::review: {
      body->add(header(l.everythingInPlace(), l.checkYourDetails()));
      auto* box = body->add(new ReviewBox);
      // The rows pass 0, 1 and 2 as step positions, so they depend on the order details,
      // education, password. signUpSubmit relies on the same order.
      const auto edit = [this, &l, busy](int index) {
        auto* b = textButton(
            l.edit(), [this, index] { goToSignUpStep(index); }, busy);
        b->setObjectName(QStringLiteral("edit-") + QString::number(index));
        return b;
      };
      const QChar nl(QChar::LineSeparator);
      box->addRow(l.details(), s.fullName + nl + s.email + nl + s.phone, edit(0));
      QStringList education;
      const bool arabic = l.isArabic();
      if (s.stage) {
        education << educationStageLabel(l, *s.stage);
      }
      if (s.university) {
        education << schoolSystemLabel(*s.university, arabic);
      }
      if (const CurriculumEntry chosen = p.chosenSystemOrCollege()) {
        education << schoolSystemLabel(*chosen, arabic);
      }
      if (s.grade) {
        education << gradeLabel(*s.grade, s.stage == EducationTrack::university, arabic);
      }
      if (p.isSectionRequired()) {
        education << (s.section ? schoolSystemLabel(*s.section, arabic) : QString());
      }
      box->addRow(l.education(), education.join(nl), edit(1));
      if (!s.googleProfile) {
        // A fixed run of eight dots, so the review does not reveal the password's length.
        box->addRow(l.password(), QString::fromUtf8("••••••••"), edit(2));
      }
      body->gap(12);
      break;
    }
  }

  // Without a current step the switcher is new and there is nothing to replace, so the body is set
  // as a step.
  if (wizardSteps_->currentStep() && wizardSteps_->currentKey() == QVariant(step)) {
    wizardSteps_->replaceStep(body);
  } else {
    wizardSteps_->setStep(step, p.stepDirection(), body);
  }

  host_->gap(10);
  const bool last = step == count - 1;
  // While options load, the action stays empty, and primaryButton turns that into a disabled
  // button.
  const bool loading = p.catalogLoading() || p.sectionsLoading();
  std::function<void()> action;
  if (!loading) {
    action = last ? std::function<void()>([this] { signUpSubmit(); })
                  : std::function<void()>([this] { signUpNext(); });
  }
  host_->add(primaryButton(l, last ? l.createAccount() : l.continueButton(), action, busy));
  if (step >= 1) {
    host_->gap(10);
    auto* back = textButton(
        l.back(),
        [this] {
          // The error belongs to the step being left and must not show above the previous one.
          errorCode_.reset();
          goToSignUpStep(services_.profile->step() - 1);
        },
        busy);
    back->setObjectName(QStringLiteral("wizard-back"));
    host_->add(row({back}, Qt::AlignHCenter));
  }
}

void SignInScreen::signUpNext() {
  ProfileFormController& p = *services_.profile;
  // form_ holds just the fields of the step on screen, so earlier steps are not checked again
  // here.
  if (!form_.validate()) {
    return;
  }
  // Filled-in choices are not enough for the education step: the controller must find it valid,
  // with no section load running and no load error. The code set here makes rebuildBanners ask the
  // user to complete the choices.
  if (p.stepAt(p.step()) == SignUpStep::education &&
      (!p.isEducationStepValid() || p.sectionsLoading() || p.educationError())) {
    errorCode_ = QStringLiteral("education");
    scheduleRebuild();
    return;
  }
  errorCode_.reset();
  goToSignUpStep(p.step() + 1);
}

void SignInScreen::signUpSubmit() {
  ProfileFormController& p = *services_.profile;
  // The review step has no fields to validate, so the whole form is checked through the
  // controller. The user is sent to the first part that fails: with valid details but incomplete
  // education that is 1, and 2 remains for the password.
  if (!p.isSignUpFormValid()) {
    goToSignUpStep(!p.isDetailsStepValid() ? 0 : (!p.isEducationStepValid() ? 1 : 2));
    return;
  }
  // This coroutine never touches the screen and so needs no alive flag; the shared pointers keep
  // both objects until it ends.
  [](std::shared_ptr<AuthService> auth,
     std::shared_ptr<ProfileFormController> profile) -> QCoro::Task<void> {
    const ProfileFormState& s = profile->state();
    // Built before the wait, so later edits to the form do not alter what is sent.
    const BackendJson payload = profile->buildProfilePayload();
    if (s.googleProfile) {
      auto completing = auth->completeGoogleProfile(payload);
      co_await completing;
    } else {
      auto signingUp = auth->signUpWithPassword(payload, s.email, s.password);
      co_await signingUp;
    }
    const AuthStatePtr& state = auth->state();
    // The form, with its password, is dropped once the user is signed in or has to verify the
    // address. In other states it stays, so the user can try again without typing everything anew.
    if (state->isSignedIn() || state->status == AuthStatus::verificationRequired) {
      profile->resetSignUpForm();
    }
  }(services_.auth, services_.profile);
}

}  // namespace lumora
