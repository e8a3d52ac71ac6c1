#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "devbackend/dev_store.h"
#include "devbackend/sign_in_limiter.h"

namespace lumora::devbackend {

// PBKDF2 iterations of new password hashes.
inline constexpr int kPasswordIterations = 100'000;

// Answers set in advance for the next call of a procedure or function, each used once (the
// client's tests bring on failures the server would not make by itself).
class NextAnswers {
 public:
  struct Answer {
    int status = 200;
    Json body = nullptr;
    int delayMs = 0;
  };
  void set(const std::string& target, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[target] = std::move(answer);
  }
  std::optional<Answer> take(const std::string& target) {
    std::lock_guard lock(mutex_);
    auto it = answers_.find(target);
    if (it == answers_.end()) {
      return std::nullopt;
    }
    Answer answer = std::move(it->second);
    answers_.erase(it);
    return answer;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
};

// What a procedure or function handler may use. The user comes from the session only.
struct CallContext {
  DevStore& store;
  std::optional<DevUser> user;
  std::int64_t nowSeconds = 0;
  // Waits up to `ms` milliseconds; returns false early when the server is stopping.
  std::function<bool(int ms)> sleepFor;
  // Issues a new session for a user (server functions that sign in).
  std::function<Json(const DevUser&)> issueSession = nullptr;
  // The caller's network address, and the limit on failed password sign-ins.
  std::string clientAddress = {};
  SignInLimiter* signInLimiter = nullptr;
  int passwordIterations = kPasswordIterations;
  // The server's own origin, for addresses of the pictures it serves.
  std::string origin = std::string();
  // The answers set for coming calls.
  NextAnswers* nextAnswers = nullptr;
  // The time in microseconds (0 where the caller did not set it).
  std::int64_t nowMicros = 0;
  // The origin the request was sent to, from its Host header (empty when unusable).
  std::string requestOrigin = std::string();
};

// A database-interface error answered as {"code", "message", "details", "hint"}.
struct RpcError {
  int status = 400;
  std::string code;
  std::string message;
  Json details = nullptr;
  Json hint = nullptr;
};

using ProcedureHandler = std::function<Json(CallContext&, const Json& params)>;

struct Procedure {
  ProcedureHandler handler;
  bool needsUser = true;
};

// Remote procedures by schema and name.
class ProcedureRegistry {
 public:
  void add(const std::string& schema, const std::string& name, ProcedureHandler handler,
           bool needsUser = true) {
    procedures_[{schema, name}] = Procedure{std::move(handler), needsUser};
  }
  const Procedure* find(const std::string& schema, const std::string& name) const {
    auto it = procedures_.find({schema, name});
    return it == procedures_.end() ? nullptr : &it->second;
  }
  bool hasSchema(const std::string& schema) const {
    for (const auto& [key, _] : procedures_) {
      if (key.first == schema)
        return true;
    }
    return schema == "public";
  }

 private:
  std::map<std::pair<std::string, std::string>, Procedure> procedures_;
};

struct FunctionAnswer {
  int status = 200;
  Json body = Json::object();
};

using FunctionHandler = std::function<FunctionAnswer(CallContext&, const Json& body)>;

struct ServerFunction {
  FunctionHandler handler;
  bool needsUser = false;
};

// Server functions by name.
class FunctionRegistry {
 public:
  void add(const std::string& name, FunctionHandler handler, bool needsUser = false) {
    functions_[name] = ServerFunction{std::move(handler), needsUser};
  }
  const ServerFunction* find(const std::string& name) const {
    auto it = functions_.find(name);
    return it == functions_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, ServerFunction> functions_;
};

// Every subsystem's procedures and functions; the test set only when asked for.
void registerAllProcedures(ProcedureRegistry& procedures, FunctionRegistry& functions,
                           bool withTestProcedures);

// Procedures that exist for the client's own tests (echo, delays, chosen errors).
void registerTestProcedures(ProcedureRegistry& procedures, FunctionRegistry& functions);

// Fills the demonstration data; safe to run on every start.
void seedDemoData(DevStore& store, std::int64_t nowSeconds);

}  // namespace lumora::devbackend
