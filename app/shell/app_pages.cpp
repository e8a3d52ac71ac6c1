/*
 * Builds the table of page builders by passing one table through the registration functions of
 * each feature area. Where a feature needs something from another, this code supplies it as a
 * lambda, and those lambdas read providers from the scope they are handed.
 */
#include "app/shell/app_pages.h"

#include "app/ai/essays/essay_pages.h"
#include "app/ai/yenna/yenna_settings_card.h"
#include "app/auth/auth_pages.h"
#include "app/auth/whats_new_popup.h"
#include "app/core/provider_scope.h"
#include "app/dashboard/home/home_dashboard_screen.h"
#include "app/dashboard/settings/settings_screen.h"
#include "app/dashboard/settings_controller.h"
#include "app/dashboard/statistics/statistics_pages.h"
#include "app/questions/lists/practice_test_lists.h"
#include "app/questions/question_pages.h"

namespace lumora {

PageBuilderTable appPageBuilders() {
  PageBuilderTable pages;
  // Feature screens register here, e.g. registerQuestionPages(pages), as they land.
  AuthPageServices auth;
  // The settings are read when the lambda runs, not while the table is built.
  auth.settings = [](ProviderScope& scope) {
    return makeDisplaySettings(scope.read(settingsControllerProvider));
  };
  registerAuthPages(pages, std::move(auth));
  registerQuestionPages(pages);
  registerHomePages(pages);
  essays::EssayPageServices essayServices;
  essayServices.studentSubjects = [](ProviderScope& scope) {
    // Without a value in the provider, the essay pages get an empty subject list.
    return scope.read(studentSubjectsProvider).value.value_or(std::vector<StudentSubject>{});
  };
  essays::registerEssayPages(pages, std::move(essayServices));
  registerStatisticsPages(pages);
  SettingsScreenHooks settingsHooks;
  settingsHooks.showWhatsNew = [](QWidget* context, std::function<void()> explore) {
    // The hook returns void, so the popup call's result is held only until the lambda ends.
    auto showing = showWhatsNewPopup(context, std::move(explore));
    Q_UNUSED(showing);
  };
  registerSettingsPages(pages, std::move(settingsHooks),
                        [](ProviderScope& scope, QWidget* parent) -> QWidget* {
                          return yenna::makeYennaSettingsCard(scope, parent);
                        });
  return pages;
}

}  // namespace lumora
