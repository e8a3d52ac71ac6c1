#pragma once

// The question bank's pages for the shell's table: the MCQ browser, the saved questions and
// mistakes, the practice-test player and the timed exams' list, player and results.

namespace lumora {

class PageBuilderTable;

void registerQuestionPages(PageBuilderTable& pages);

}  // namespace lumora
