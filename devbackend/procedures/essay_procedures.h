#pragma once

// The essays of the local backend: the seeded essay sets, the four essay procedures, and the
// stand-in of the AI essay-grading service that answers at the grader paths of this origin.

#include <cstdint>
#include <string>

#include "devbackend/procedure_registry.h"

namespace httplib {
struct Request;
}

namespace lumora::devbackend {

void registerEssayProcedures(ProcedureRegistry& procedures);

struct EssayServiceAnswer {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
};

// POST /api/essays/grade: a multipart form from the signed-in user (context.user).
EssayServiceAnswer answerEssayGrading(CallContext& context, const httplib::Request& request);
// GET /api/essays/submissions/<key>: a stored photo, to its owner only.
EssayServiceAnswer answerEssaySubmission(CallContext& context, const std::string& key);

inline constexpr std::int64_t kEssayDailyLimit = 50;
inline constexpr std::size_t kEssayImageMaxBytes = 5 * 1024 * 1024;

}  // namespace lumora::devbackend
