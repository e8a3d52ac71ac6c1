#pragma once

// The essay screens' page builders for the shell's table.

#include <functional>
#include <vector>

#include "app/core/student_subject.h"

namespace lumora {
class PageBuilderTable;
class ProviderScope;
}  // namespace lumora

namespace lumora::essays {

// What the screens read of other features, filled by the shell.
struct EssayPageServices {
  // The student's subjects as loaded; empty while loading or failed.
  std::function<std::vector<StudentSubject>(ProviderScope&)> studentSubjects;
};

void registerEssayPages(PageBuilderTable& pages, EssayPageServices services = {});

}  // namespace lumora::essays
