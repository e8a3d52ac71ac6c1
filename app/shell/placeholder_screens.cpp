#include "app/shell/placeholder_screens.h"

#include "app/core/page_builders.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/questions/exams/exams_list_screen.h"
#include "app/questions/passages/urt_unavailable_view.h"
#include "app/ui/app_button.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"

namespace lumora {

QString screenNameOf(RouteId id) {
  switch (id) {
    case RouteId::auth:
    case RouteId::authWelcome:
    case RouteId::authSignup:
    case RouteId::authForgotPassword:
    case RouteId::authCheckEmail:
    case RouteId::authCallback:
      return QStringLiteral("SignInScreen");
    case RouteId::home:
      return QStringLiteral("HomeDashboardScreen");
    case RouteId::exams:
      return QStringLiteral("ExamListScreen");
    case RouteId::examSession:
      return QStringLiteral("ExamSessionScreen");
    case RouteId::examResults:
      return QStringLiteral("ExamResultsScreen");
    case RouteId::mcqBrowser:
      return QStringLiteral("McqBrowserScreen");
    case RouteId::savedQuestions:
      return QStringLiteral("SavedQuestionsScreen");
    case RouteId::mistakes:
      return QStringLiteral("MistakesScreen");
    case RouteId::testPlayer:
      return QStringLiteral("TestPlayerScreen");
    case RouteId::essayBrowser:
      return QStringLiteral("EssayBrowserScreen");
    case RouteId::savedEssays:
      return QStringLiteral("SavedEssaysScreen");
    case RouteId::essaySet:
      return QStringLiteral("EssaySetScreen");
    case RouteId::statistics:
      return QStringLiteral("StatisticsScreen");
    case RouteId::settings:
      return QStringLiteral("SettingsScreen");
    case RouteId::notFound:
      break;
  }
  return QStringLiteral("Page not found");
}

PlaceholderScreen::PlaceholderScreen(const QString& screenName, const RouteMatch& match,
                                     QWidget* parent)
    : QWidget(parent), name_(screenName), match_(match) {
  setObjectName(screenName);
  setAccessibleName(screenName);
}

QString PlaceholderScreen::details() const {
  QStringList lines{match_.location.text()};
  for (const auto& [k, v] : match_.params) {
    lines.append(k + QStringLiteral(": ") + v);
  }
  for (const auto& [k, v] : match_.location.query) {
    lines.append(QStringLiteral("?") + k + QStringLiteral(" = ") + v);
  }
  if (match_.id == RouteId::testPlayer) {
    const TestPlayerRouteArgs a = testPlayerArgsOf(match_);
    lines.append(QStringLiteral("title: ") + a.title + QStringLiteral(", subject: ") + a.subject +
                 (a.split ? QStringLiteral(", split") : QString()));
  }
  if (match_.id == RouteId::examSession || match_.id == RouteId::examResults) {
    lines.append(QStringLiteral("exam id: ") +
                 QString::number(intParamOrZero(match_.param(QStringLiteral("examId")))));
  }
  if (match_.id == RouteId::essaySet) {
    lines.append(QStringLiteral("essay id: ") +
                 QString::number(intParamOrZero(match_.param(QStringLiteral("essayId")))));
  }
  if (match_.id == RouteId::savedEssays) {
    lines.append(
        QStringLiteral("kind: ") +
        match_.location.queryValue(QStringLiteral("kind")).value_or(QStringLiteral("flagged")));
  }
  return lines.join(u'\n');
}

void PlaceholderScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setLayoutDirection(layoutDirection());
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const AppTheme& t = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(t);
  p.fillRect(rect(), kit::rgba(pal.background));
  const QRectF card = QRectF(rect()).adjusted(24, 24, -24, -24);
  const double h = std::min(card.height(), 180.0);
  const QRectF box(card.left(), card.top(), card.width(), h);
  kit::fillRounded(p, box, 12, kit::rgba(pal.surface), kit::rgba(pal.border), 1);
  kit::drawText(p, box.adjusted(20, 18, -20, 0).adjusted(0, 0, 0, -(h - 50)),
                t.textTheme.titleLarge, name_, Qt::AlignLeading | Qt::AlignVCenter);
  // Addresses read left to right, on the reading side of the card.
  p.setLayoutDirection(Qt::LeftToRight);
  kit::drawWrapped(p, box.adjusted(20, 60, -20, -12), monoNumberStyle(pal.textSecondary, 13),
                   details(), (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
}

QWidget* buildRoutePage(const RouteMatch& match, const FeatureSnapshot& features,
                        std::function<void()> home, std::function<void()> backToMcqs,
                        std::function<std::optional<bool>()> urtEligible,
                        const PageBuilderTable* pages, ProviderScope* scope) {
  const bool examRoute = match.id == RouteId::exams || match.id == RouteId::examSession ||
                         match.id == RouteId::examResults;
  if (examRoute && !examsAvailable(features)) {
    return new ExamsUnavailableView(std::move(home));
  }
  if (match.id == RouteId::testPlayer && testPlayerArgsOf(match).split) {
    const std::optional<bool> eligible = urtEligible ? urtEligible() : std::optional<bool>(false);
    if (!eligible.has_value()) {
      auto* page = new QWidget;
      auto* layout = new QVBoxLayout(page);
      layout->addWidget(new ProgressRing(36, page), 0, Qt::AlignCenter);
      return page;
    }
    if (!*eligible) {
      return new UrtUnavailableView(std::move(backToMcqs));
    }
  }
  return pageOrPlaceholder(match, pages, scope);
}

QWidget* pageOrPlaceholder(const RouteMatch& match, const PageBuilderTable* pages,
                           ProviderScope* scope) {
  if (pages && scope) {
    if (QWidget* page = pages->build(match, *scope)) {
      return page;
    }
  }
  return new PlaceholderScreen(screenNameOf(match.id), match);
}

}  // namespace lumora
