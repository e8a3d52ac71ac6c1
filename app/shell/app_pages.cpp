#include "app/shell/app_pages.h"

#include "app/auth/auth_pages.h"
#include "app/core/provider_scope.h"
#include "app/dashboard/settings_controller.h"
#include "app/questions/question_pages.h"

namespace lumora {

PageBuilderTable appPageBuilders() {
  PageBuilderTable pages;
  // Feature screens register here, e.g. registerQuestionPages(pages), as they land.
  AuthPageServices auth;
  auth.settings = [](ProviderScope& scope) {
    return makeDisplaySettings(scope.read(settingsControllerProvider));
  };
  registerAuthPages(pages, std::move(auth));
  registerQuestionPages(pages);
  return pages;
}

}  // namespace lumora
