#include "app/shell/app_pages.h"

#include "app/auth/auth_pages.h"

namespace lumora {

PageBuilderTable appPageBuilders() {
  PageBuilderTable pages;
  // Feature screens register here, e.g. registerQuestionPages(pages), as they land.
  registerAuthPages(pages);
  return pages;
}

}  // namespace lumora
