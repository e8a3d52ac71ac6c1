#include <algorithm>

#include "devbackend/procedure_registry.h"

namespace lumora::devbackend {
namespace {

std::string textParam(const Json& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end() || !it->is_string()) {
    throw RpcError{400, "22023", std::string("parameter ") + key + " must be a text"};
  }
  return it->get<std::string>();
}

int intParam(const Json& params, const char* key, int low, int high) {
  auto it = params.find(key);
  if (it == params.end() || !it->is_number_integer()) {
    throw RpcError{400, "22023", std::string("parameter ") + key + " must be an integer"};
  }
  return static_cast<int>(std::clamp<std::int64_t>(it->get<std::int64_t>(), low, high));
}

}  // namespace

void registerTestProcedures(ProcedureRegistry& procedures, FunctionRegistry& functions) {
  // The parameters as received.
  procedures.add(
      "public", "dev_echo", [](CallContext&, const Json& params) { return params; }, false);
  // The session's user, or null.
  procedures.add(
      "public", "dev_whoami",
      [](CallContext& context, const Json&) -> Json {
        return context.user ? Json(context.user->id) : Json(nullptr);
      },
      false);
  // Answers {"slept": ms} after waiting p_ms (at most 30 s).
  procedures.add(
      "public", "dev_sleep",
      [](CallContext& context, const Json& params) {
        const int ms = intParam(params, "p_ms", 0, 30000);
        context.sleepFor(ms);
        return Json{{"slept", ms}};
      },
      false);
  // Fails with the given status, code, message, details and hint.
  procedures.add(
      "public", "dev_raise",
      [](CallContext&, const Json& params) -> Json {
        RpcError error;
        error.status = intParam(params, "p_status", 400, 599);
        error.code = textParam(params, "p_code");
        error.message = textParam(params, "p_message");
        error.details = params.value("p_details", Json(nullptr));
        error.hint = params.value("p_hint", Json(nullptr));
        throw error;
      },
      false);
  // The next call of p_target (a procedure or function name) answers p_status with p_body,
  // after p_delay_ms when given, once.
  procedures.add(
      "public", "dev_answer_next",
      [](CallContext& context, const Json& params) -> Json {
        NextAnswers::Answer answer;
        const std::string target = textParam(params, "p_target");
        answer.status = intParam(params, "p_status", 100, 599);
        answer.body = params.value("p_body", Json(nullptr));
        if (auto it = params.find("p_delay_ms"); it != params.end() && !it->is_null()) {
          answer.delayMs = intParam(params, "p_delay_ms", 0, 30000);
        }
        context.nextAnswers->set(target, std::move(answer));
        return Json{{"target", target}};
      },
      false);
  // Needs a session; answers the session's user id.
  procedures.add("public", "dev_requires_user", [](CallContext& context, const Json&) {
    return Json{{"user_id", context.user->id}};
  });
  // A procedure outside the default schema.
  procedures.add(
      "api", "dev_schema", [](CallContext&, const Json&) { return Json("api"); }, false);

  // Answers with the status and body asked for.
  functions.add("dev_status", [](CallContext&, const Json& body) {
    FunctionAnswer answer;
    answer.status = intParam(body, "status", 200, 599);
    answer.body = body.value("body", Json::object());
    return answer;
  });
  functions.add("dev_echo", [](CallContext& context, const Json& body) {
    FunctionAnswer answer;
    answer.body = {{"body", body},
                   {"user_id", context.user ? Json(context.user->id) : Json(nullptr)}};
    return answer;
  });
}

}  // namespace lumora::devbackend
