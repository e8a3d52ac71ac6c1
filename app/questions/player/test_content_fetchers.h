#pragma once

// The backend fetchers of one test or passage. Ids go out as integers when they are decimal
// integers, else as texts.

#include <QCoroTask>
#include <QString>

#include <memory>

#include "app/data/api_client.h"
#include "app/questions/player/practice_test.h"

namespace lumora {

// A TOC test from an accepted answer: a map with a "questions" list (the envelope), a list of
// questions, else an empty test with the given id, title and subject.
PracticeTest tocTestFromAnswer(const QuestionJson& answer, const QString& testId,
                               const QString& subject, const QString& title);
// A URT test from a map answer, else an empty "URT Reading" test.
PracticeTest urtTestFromAnswer(const QuestionJson& answer, const QString& passageId,
                               const QString& subject);

// "get_toc_questions_json" with "p_test_id"; on any failure, or an answer that is neither a
// list nor a map with a "questions" list, "get_toc_questions_json_v2" (its failure is not
// caught).
QCoro::Task<PracticeTest> fetchTocTestContent(std::shared_ptr<ApiClient> api, QString testId,
                                              QString subject, QString title);
// "get_urt_questions_json" with "p_urt_id"; on a failure only, "get_urt_questions_json_v2".
QCoro::Task<PracticeTest> fetchUrtTestContent(std::shared_ptr<ApiClient> api, QString passageId,
                                              QString subject);

}  // namespace lumora
