#pragma once

#include <QWidget>

#include <functional>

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

// Builds the page of a route. Exam routes show the exams-unavailable view unless the exams
// are available; `home` is the action of its button.
// Every other route shows the page its builder makes, else its placeholder.
QWidget* buildRoutePage(const RouteMatch& match, const FeatureSnapshot& features,
                        std::function<void()> home, std::function<void()> backToMcqs,
                        std::function<std::optional<bool>()> urtEligible,
                        const PageBuilderTable* pages = nullptr, ProviderScope* scope = nullptr);
// A route's page from the table, else its placeholder.
QWidget* pageOrPlaceholder(const RouteMatch& match, const PageBuilderTable* pages,
                           ProviderScope* scope);

}  // namespace lumora
