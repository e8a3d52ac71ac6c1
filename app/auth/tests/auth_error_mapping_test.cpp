/*
 * Checks the two steps between a failure and the text a user reads: an exception or function
 * answer becomes an AuthError with a code and a retry flag, and that code becomes an English or
 * Arabic sentence. The exception table runs through mapAuthError, which hands a FunctionError on
 * to the mapping that the status and body table calls directly. The last test starts from bare
 * codes, so it covers the texts apart from the mapping. The tests share no state and can run in
 * any order.
 */
#include "app/auth/auth_error_mapping.h"

#include <gtest/gtest.h>

#include "app/auth/auth_timeout.h"
#include "app/auth/oauth_callback.h"
#include "app/data/backend_exceptions.h"
#include "app/data/session_store.h"
#include "app/ui/app_localizations.h"

namespace lumora {
namespace {

// Takes the error by value with its concrete type deduced, because make_exception_ptr stores the
// static type of its argument. Passing a base class here would slice the error and test a
// different mapping rule.
template <class E>
AuthError mapped(E error) {
  return mapAuthError(std::make_exception_ptr(std::move(error)));
}

TEST(MapAuthErrorTest, TypesAndTexts) {
  struct Case {
    const char* name;
    // An exception_ptr lets errors of unrelated classes sit in one table, in the same form that a
    // catch block gets from current_exception.
    std::exception_ptr failure;
    const char* code;
    bool retryable;
  };
  auto rpc = [](const char* code, const char* message) {
    return std::make_exception_ptr(
        TolmiRpcException(message, std::nullopt, QString(code), std::nullopt, std::nullopt));
  };
  // Carries nothing but text, so rows built with it exercise the matching on words rather than on
  // the exception type.
  auto app = [](const char* message) {
    return std::make_exception_ptr(AppException(QString::fromUtf8(message)));
  };
  // Several rows could match two rules and so pin which one wins. "Connection reset by peer;
  // storage" gives network, so connection words come before storage words. "weak_password,
  // invalid_email" gives invalid_email although it stands second, so the order of the known codes
  // decides, not the position in the text. 503 counts only as a whole word: 5030 falls through to
  // a server error without retry.
  const Case cases[] = {
      {"auth error as it is", std::make_exception_ptr(AuthError("invalid_session", false)),
       "invalid_session", false},
      {"phone unique violation", rpc("23505", "duplicate key value on students_phone_key"),
       "phone_already_registered", false},
      {"network exception", std::make_exception_ptr(BackendNetworkException("boom")), "network",
       true},
      {"transport failure", std::make_exception_ptr(BackendTransportError("refused")), "network",
       true},
      {"time-out", std::make_exception_ptr(AuthTimeoutError(15)), "network", true},
      {"connection text", app("Connection reset by peer; storage"), "network", true},
      {"rate limit text", app("over_request_rate_limit"), "rate_limit", true},
      {"429 text", app("status 429"), "rate_limit", true},
      {"known-code order", app("email_not_verified and email_not_confirmed"), "email_not_confirmed",
       false},
      {"known-code order 2", app("weak_password, invalid_email"), "invalid_email", false},
      {"storage text", std::make_exception_ptr(StateError("storage")), "storage", false},
      {"verifier missing",
       std::make_exception_ptr(
           BackendAuthError("Code verifier could not be found in local storage.")),
       "storage", false},
      {"auth error code and message",
       std::make_exception_ptr(BackendAuthError("Invalid token", 400, "weak_password")),
       "weak_password", false},
      {"503 as a word", app("upstream answered 503 today"), "server", true},
      {"5030 is no status", app("upstream answered 5030"), "server", false},
      {"anything else", app("something odd"), "server", false},
      {"oauth guard", std::make_exception_ptr(OAuthGuardException("Invalid URI route")), "server",
       false},
      {"rpc code in text", rpc("P0001", "student_not_found"), "student_not_found", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AuthError e = mapAuthError(c.failure);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.retryable(), c.retryable);
  }
  // A server function error goes through the function mapping.
  EXPECT_EQ(mapped(FunctionError(429, BackendJson::object())), AuthError("rate_limit", true));
  // The same kind of words in an AppException would give network. For a function error with status
  // 0 the body text is not searched for them, so the result is a server error without retry.
  EXPECT_EQ(mapped(FunctionError(0, BackendJson("connection refused"))),
            AuthError("server", false));
}

TEST(MapAuthFunctionErrorTest, StatusesAndBodyCodes) {
  struct Case {
    int status;
    // Held as JSON so that a row can give an object, an array, null, or a string that itself may
    // contain JSON.
    BackendJson details;
    const char* code;
    bool retryable;
  };
  // The rows fix the precedence. Status 404 wins over the body: weak_password there still gives
  // configuration. Otherwise a known body code wins over the status, so 500 with
  // configuration_error is not retryable while 500 with no body is. A string body is parsed first,
  // and a code that is a number, such as 400, is not accepted as a code.
  const Case cases[] = {
      {404, {{"code", "weak_password"}}, "configuration", false},
      {400, {{"code", "weak_password"}}, "weak_password", false},
      {200, {{"ok", false}, {"code", "auth_failed"}}, "invalid_credentials", false},
      {401, {{"code", "auth_failed"}}, "invalid_credentials", false},
      {500, {{"code", "configuration_error"}}, "configuration", false},
      {503, {{"code", "env_missing"}}, "configuration", false},
      {400, BackendJson(R"({"code":"email_already_registered"})"), "email_already_registered",
       false},
      {400, BackendJson("not json {"), "server", false},
      {400, {{"code", "unknown_thing"}}, "server", false},
      {400, {{"code", 400}}, "server", false},
      {429, BackendJson::object(), "rate_limit", true},
      {408, nullptr, "server", true},
      {500, nullptr, "server", true},
      {502, BackendJson("Bad gateway"), "server", true},
      {0, BackendJson("connection refused"), "server", false},
      {403, BackendJson::array(), "server", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Several rows share status 400, so the status alone would not tell which row failed.
    SCOPED_TRACE(c.details.dump());
    const AuthError e = mapAuthFunctionError(c.status, c.details);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.retryable(), c.retryable);
  }
}

// A function's answer text nested too deeply reads as no body.
TEST(MapAuthFunctionErrorTest, DeeplyNestedTextIsNoBody) {
  for (const std::size_t depth : {1'000u, 100'000u, 1'000'000u}) {
    // The brackets balance, so the text is well-formed JSON and only its depth is unusual: depth
    // 1'000 gives 2'000 characters. A parser that recursed once per bracket could exhaust the
    // stack at the larger depths.
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(mapAuthFunctionError(400, BackendJson(deep)).code(), "server") << depth;
  }
}

TEST(AuthErrorMessageTest, BothLanguages) {
  const auto& en = AppLocalizations::english();
  const auto& ar = AppLocalizations::arabic();
  struct Case {
    const char* code;
    const char* english;
    const char* arabic;
  };
  const Case cases[] = {
      {"network", "We couldn\u2019t connect. Check your connection and try again.",
       "تعذّر الاتصال. تحقّق من اتصالك ثم حاول مجددًا."},
      {"invalid_phone", "Enter a valid phone number (7\u201320 characters).",
       "أدخل رقم هاتف صحيحًا (٧–٢٠ حرفًا)."},
      {"academic_grade_out_of_range",
       "Complete your education choices, including the required section.",
       "أكمل بيانات دراستك، بما فيها الشعبة المطلوبة."},
      {"email_not_verified", "Confirm your email using the link in your inbox before signing in.",
       "أكّد بريدك الإلكتروني باستخدام الرابط المرسل إليك قبل تسجيل الدخول."},
      {"configuration", "Sign-in isn\u2019t configured for this build. Please contact support.",
       "تسجيل الدخول غير مهيّأ في هذا الإصدار. يُرجى التواصل مع الدعم."},
      {"storage",
       "Secure sign-in could not start. Reopen the app and check that secure storage is "
       "available. If this continues, contact support.",
       "تعذّر بدء تسجيل الدخول الآمن. أعد فتح التطبيق وتحقّق من توفّر التخزين الآمن. إذا استمرت "
       "المشكلة، تواصل مع الدعم."},
      {"weak_password", "Use at least 8 characters, including a non-space character.",
       "استخدم ٨ أحرف على الأقل، ولا تستخدم مسافات فقط."},
      {"server",
       "We couldn\u2019t finish this request. Please try again. If you just created an account, "
       "try signing in first.",
       "تعذّر إكمال الطلب. حاول مجددًا. إذا أنشأت حسابًا للتو، فجرّب تسجيل الدخول أولًا."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Both columns are narrow literals holding UTF-8, including the escaped quotes and dashes, so
    // they must be decoded before the comparison.
    EXPECT_EQ(authErrorMessage(en, c.code), QString::fromUtf8(c.english));
    EXPECT_EQ(authErrorMessage(ar, c.code), QString::fromUtf8(c.arabic));
  }
  // A code with no text of its own falls back to the server text, in either language, while
  // startup shares the storage text. A new code therefore shows the general message until it gets
  // its own entry.
  EXPECT_EQ(authErrorMessage(en, "invalid_session"), authErrorMessage(en, "server"));
  EXPECT_EQ(authErrorMessage(en, "startup"), authErrorMessage(en, "storage"));
  EXPECT_EQ(authErrorMessage(ar, "something_new"), authErrorMessage(ar, "server"));
}

}  // namespace
}  // namespace lumora
