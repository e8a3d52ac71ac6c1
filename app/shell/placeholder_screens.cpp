#include "app/shell/placeholder_screens.h"

#include "app/core/page_builders.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "app/questions/exams/exams_list_screen.h"
#include "app/questions/passages/urt_unavailable_view.h"
#include "app/ui/app_button.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"

namespace lumora {

// The switch has no default label, so a compiler with switch warnings can point out a new RouteId
// that lacks a name. notFound leaves the switch and takes the final return.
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
    // The arguments appear as parsed by testPlayerArgsOf, below the raw parameters, so a parsing
    // mistake shows up by comparison.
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
    // Without a kind in the query the line reads "kind: flagged".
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
  // The title strip runs from 18 to 50 pixels below the top of the box whatever its height: with h
  // = 180 the bottom edge moves up by 130, which leaves it at 50. The details start at 60, just
  // below it.
  kit::drawText(p, box.adjusted(20, 18, -20, 0).adjusted(0, 0, 0, -(h - 50)),
                t.textTheme.titleLarge, name_, Qt::AlignLeading | Qt::AlignVCenter);
  // Addresses read left to right, on the reading side of the card.
  p.setLayoutDirection(Qt::LeftToRight);
  kit::drawWrapped(p, box.adjusted(20, 60, -20, -12), monoNumberStyle(pal.textSecondary, 13),
                   details(), (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
}

RouteGate routeGateOf(const RouteMatch& match, const FeatureSnapshot& features,
                      const std::function<std::optional<bool>()>& urtEligible) {
  // The exam check comes first and needs no profile. The profile is asked for only when a test
  // player is opened with a split passage, so other routes do not wait for it.
  const bool examRoute = match.id == RouteId::exams || match.id == RouteId::examSession ||
                         match.id == RouteId::examResults;
  if (examRoute && !examsAvailable(features)) {
    return RouteGate::examsUnavailable;
  }
  if (match.id == RouteId::testPlayer && testPlayerArgsOf(match).split) {
    // A missing eligibility function counts as not eligible and gives urtUnavailable. A function
    // that returns nothing means the answer is still to come and gives profileLoading, so the two
    // cases must stay apart.
    const std::optional<bool> eligible = urtEligible ? urtEligible() : std::optional<bool>(false);
    if (!eligible.has_value()) {
      return RouteGate::profileLoading;
    }
    if (!*eligible) {
      return RouteGate::urtUnavailable;
    }
  }
  return RouteGate::screen;
}

QWidget* buildRoutePage(const RouteMatch& match, const FeatureSnapshot& features,
                        std::function<void()> home, std::function<void()> backToMcqs,
                        std::function<std::optional<bool>()> urtEligible,
                        const PageBuilderTable* pages, ProviderScope* scope,
                        FeatureSource currentFeatures, RouteGateWatch watch) {
  // Captures by value because a GatedRoutePage keeps this lambda after the call has returned. The
  // table and the scope are plain pointers and must live as long as such a page.
  auto build = [match, home, backToMcqs, pages, scope](RouteGate gate) -> QWidget* {
    switch (gate) {
      case RouteGate::examsUnavailable:
        return new ExamsUnavailableView(home);
      case RouteGate::profileLoading: {
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        layout->addWidget(new ProgressRing(36, page), 0, Qt::AlignCenter);
        return page;
      }
      case RouteGate::urtUnavailable:
        return new UrtUnavailableView(backToMcqs);
      case RouteGate::screen:
        break;
    }
    return pageOrPlaceholder(match, pages, scope);
  };
  const RouteGate gate = routeGateOf(match, features, urtEligible);
  // A route that is open at once, or one that cannot be followed, gets its page without the
  // wrapper.
  if (gate == RouteGate::screen || !currentFeatures || !watch) {
    return build(gate);
  }
  // Reads the features anew on each call; the snapshot passed to buildRoutePage would give the
  // same answer for ever.
  auto decide = [match, currentFeatures, urtEligible] {
    return routeGateOf(match, currentFeatures(), urtEligible);
  };
  return new GatedRoutePage(std::move(decide), std::move(build), watch);
}

GatedRoutePage::GatedRoutePage(Decide decide, Build build, const RouteGateWatch& watch,
                               QWidget* parent)
    : QWidget(parent), decide_(std::move(decide)), build_(std::move(build)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The gate is decided again here, so it can already be screen although the caller saw it closed.
  // No watch is started then.
  showGate(decide_());
  if (gate_ != RouteGate::screen) {
    QPointer<GatedRoutePage> self(this);
    unwatch_ = watch([self] {
      // Asked again after the notification, once per turn of the event loop.
      if (!self || self->queued_) {
        return;
      }
      self->queued_ = true;
      // The page is the timer's context object, so a pending call is dropped when the page is
      // destroyed. Several notifications before the timer fires lead to one reconsider.
      QTimer::singleShot(0, self.data(), [self] {
        if (self) {
          self->queued_ = false;
          self->reconsider();
        }
      });
    });
  }
}

GatedRoutePage::~GatedRoutePage() {
  unwatch();
}

void GatedRoutePage::unwatch() {
  // The member is emptied before the action runs, so the destructor does nothing more when
  // reconsider has already ended the watch.
  if (auto end = std::exchange(unwatch_, {})) {
    end();
  }
}

void GatedRoutePage::reconsider() {
  if (gate_ == RouteGate::screen) {
    return;
  }
  const RouteGate next = decide_();
  // An unchanged gate keeps its widget, so a notification that alters nothing does not rebuild the
  // spinner or the unavailable view.
  if (next != gate_) {
    showGate(next);
  }
  if (gate_ == RouteGate::screen) {
    unwatch();  // the screen stays, whatever the data does later
  }
}

void GatedRoutePage::showGate(RouteGate gate) {
  if (content_) {
    layout()->removeWidget(content_);
    // The old view is hidden at once but deleted later, from the event loop, so code of that view
    // still on the call stack can finish first.
    content_->hide();
    content_->deleteLater();
  }
  gate_ = gate;
  content_ = build_(gate);
  // The build function returns a widget without a parent; from here on this page owns it.
  content_->setParent(this);
  layout()->addWidget(content_);
  content_->show();
}

QWidget* pageOrPlaceholder(const RouteMatch& match, const PageBuilderTable* pages,
                           ProviderScope* scope) {
  if (pages && scope) {
    // A null result from the table means it has no page for the route, and the placeholder takes
    // over. The returned widget has no parent given here, so the caller must adopt it.
    if (QWidget* page = pages->build(match, *scope)) {
      return page;
    }
  }
  return new PlaceholderScreen(screenNameOf(match.id), match);
}

}  // namespace lumora
