#include "app/auth/sign_in_page.h"

#include <QEvent>
#include <QPainter>

#include "app/auth/auth_pages.h"
#include "app/auth/auth_stage_view.h"
#include "app/core/display_settings.h"
#include "app/ui/kit_paint.h"

namespace lumora {

namespace {

// Stands in for the sign-in screen's views: the screen's name, its mode and the location.
class SignInPlaceholder : public QWidget {
 public:
  explicit SignInPlaceholder(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("SignInScreen"));
    setAccessibleName(QStringLiteral("SignInScreen"));
  }

  void setRoute(const RouteMatch& match) {
    details_ = QStringLiteral("mode: ") + SignInPage::modeOf(match.id) +
               QChar(QChar::LineSeparator) + match.location.text();
    updateGeometry();
    update();
  }
  const QString& details() const { return details_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const AppTheme& t = appThemeOf(this);
    return int(std::ceil(kit::lineHeight(t.textTheme.headlineMedium) + 12 +
                         kit::wrappedHeight(details(t), details_, width)));
  }
  QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setLayoutDirection(layoutDirection());
    const AppTheme& t = appThemeOf(this);
    const TextStyle title = t.textTheme.headlineMedium;
    kit::drawText(p, QRectF(0, 0, width(), kit::lineHeight(title)), title,
                  QStringLiteral("SignInScreen"), Qt::AlignLeading | Qt::AlignVCenter);
    p.setLayoutDirection(Qt::LeftToRight);
    kit::drawWrapped(p, QRectF(0, kit::lineHeight(title) + 12, width(), height()), details(t),
                     details_, Qt::AlignLeft | Qt::AlignTop);
  }

 private:
  static TextStyle details(const AppTheme& t) {
    return monoNumberStyle(paletteOfTheme(t).textSecondary, 13);
  }
  QString details_;
};

}  // namespace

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
    default:
      break;
  }
  return QStringLiteral("login");
}

SignInPage::SignInPage(const RouteMatch& match, std::shared_ptr<DisplaySettings> settings,
                       QWidget* parent)
    : QWidget(parent), settings_(std::move(settings)), stage_(new AuthStageView(this)) {
  setObjectName(QStringLiteral("SignInPage"));
  stage_->setBody(new SignInPlaceholder);
  setRoute(match);
  if (settings_) {
    listener_ = settings_->addListener([this] { syncSwitches(); });
  }
  syncSwitches();
}

SignInPage::~SignInPage() {
  if (settings_ && listener_) {
    settings_->removeListener(listener_);
  }
}

void SignInPage::setRoute(const RouteMatch& match) {
  match_ = match;
  static_cast<SignInPlaceholder*>(stage_->body())->setRoute(match);
  stage_->scrollToTop();
}

void SignInPage::syncSwitches() {
  const bool arabic = settings_ ? isArabicLocaleName(settings_->locale()) : false;
  const AppThemeMode mode = settings_ ? settings_->themeMode() : AppThemeMode::light;
  AuthStageSwitches s;
  s.languageLabel = arabic ? QStringLiteral("English") : QString::fromUtf8("العربية");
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
  std::weak_ptr<DisplaySettings> weak = settings_;
  s.onTheme = [weak] {
    if (auto settings = weak.lock()) {
      settings->updateThemeMode(nextThemeMode(settings->themeMode()));
    }
  };
  s.onLanguage = [weak, arabic] {
    if (auto settings = weak.lock()) {
      auto switching =
          toggleLanguage(settings, arabic ? QStringLiteral("ar") : QStringLiteral("en"));
      Q_UNUSED(switching);
    }
  };
  stage_->setSwitches(std::move(s));
}

void SignInPage::resizeEvent(QResizeEvent*) {
  stage_->setGeometry(rect());
}

void SignInPage::changeEvent(QEvent* e) {
  if (e->type() == QEvent::LanguageChange) {
    syncSwitches();
  }
  QWidget::changeEvent(e);
}

void registerAuthPages(PageBuilderTable& pages, AuthPageServices services) {
  for (const RouteId id :
       {RouteId::auth, RouteId::authWelcome, RouteId::authSignup, RouteId::authForgotPassword,
        RouteId::authCheckEmail, RouteId::authCallback}) {
    pages.add(id, [services](const RouteMatch& match, ProviderScope& scope) -> QWidget* {
      return new SignInPage(match, services.settings ? services.settings(scope) : nullptr);
    });
  }
}

}  // namespace lumora
