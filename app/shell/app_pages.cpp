#include "app/shell/app_pages.h"

namespace lumora {

PageBuilderTable appPageBuilders() {
  PageBuilderTable pages;
  // Feature screens register here, e.g. registerQuestionPages(pages), as they land.
  return pages;
}

}  // namespace lumora
