/*
 * Reduces whatever a sign-in step threw, or a server function answered, to one AuthError code with
 * a retry flag, and turns such a code into text for the user. Typed failures are passed on or
 * mapped by status and body; the rest are flattened to text by describe() and searched for known
 * words. The order of the checks decides the result, since one failure can match several of them.
 */
#include "app/auth/auth_error_mapping.h"

#include <QRegularExpression>

#include "app/auth/auth_timeout.h"
#include "app/auth/oauth_callback.h"
#include "app/core/app_exception.h"
#include "app/core/bounded_json.h"
#include "app/data/api_client.h"
#include "app/data/backend_exceptions.h"
#include "app/ui/app_localizations.h"

namespace lumora {
namespace {

AuthError fixed(const char* code, bool retryable = false) {
  return AuthError(QString::fromLatin1(code), retryable);
}

// A missing or empty code is written as the word "null", so the text keeps the form of code,
// space, message, and the searches in mapAuthError see both parts.
QString codeAndMessage(const std::optional<QString>& code, const QString& message) {
  return (code && !code->isEmpty() ? *code : QStringLiteral("null")) + QLatin1Char(' ') + message;
}

// The failure's text, and whether it is a time-out or a transport failure.
struct FailureText {
  QString text;
  bool network = false;
};

// The first matching handler wins, so a specific type has to stand ahead of any base class of it.
// The pointer must not be null, as rethrowing a null one is undefined. Something that is no
// std::exception gives an empty text, which mapAuthError ends as "server" without retry.
FailureText describe(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const BackendAuthError& e) {
    return {codeAndMessage(e.errorCode(), e.message())};
  } catch (const TolmiRpcException& e) {
    return {codeAndMessage(e.code(), e.message())};
  } catch (const BackendNetworkException& e) {
    return {e.toString(), true};
  } catch (const AppException& e) {
    return {e.toString()};
  } catch (const BackendTransportError& e) {
    return {e.toString(), true};
  } catch (const BackendClientError& e) {
    return {e.toString()};
  } catch (const RpcTimeoutError& e) {
    return {e.toString(), true};
  } catch (const AuthTimeoutError& e) {
    return {QString::fromUtf8(e.what()), true};
  } catch (const OAuthGuardException& e) {
    return {e.toString()};
  } catch (const std::exception& e) {
    return {QString::fromUtf8(e.what())};
  } catch (...) {
    return {};
  }
}

bool containsAny(const QString& text, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (text.contains(QLatin1String(word))) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Entries must be lower case, because mapAuthError looks for them in lower-cased text. "network",
// "rate_limit" and "server" are absent since separate checks assign them, with their retry flags.
const QStringList& knownAuthErrorCodes() {
  static const QStringList codes{
      QStringLiteral("invalid_email"),
      QStringLiteral("invalid_phone"),
      QStringLiteral("invalid_name"),
      QStringLiteral("academic_catalog_required"),
      QStringLiteral("academic_section_required"),
      QStringLiteral("academic_grade_out_of_range"),
      QStringLiteral("invalid_education_stage"),
      QStringLiteral("email_not_confirmed"),
      QStringLiteral("email_not_verified"),
      QStringLiteral("phone_already_registered"),
      QStringLiteral("email_already_registered"),
      QStringLiteral("weak_password"),
      QStringLiteral("invalid_credentials"),
      QStringLiteral("student_not_found"),
      QStringLiteral("configuration"),
      QStringLiteral("storage"),
      QStringLiteral("invalid_callback"),
      QStringLiteral("invalid_session"),
      QStringLiteral("startup"),
  };
  return codes;
}

// An AuthError comes back unchanged, retry flag included, and a FunctionError is judged by its
// status and details. Other types leave the try block and are judged by their text.
AuthError mapAuthError(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const AuthError& e) {
    return e;
  } catch (const FunctionError& e) {
    return mapAuthFunctionError(e.status(), e.details());
  } catch (...) {
  }
  const FailureText failureText = describe(failure);
  const QString text = failureText.text.toLower();
  if (text.contains(QLatin1String("23505")) && text.contains(QLatin1String("phone"))) {
    return fixed("phone_already_registered");
  }
  // This stands ahead of the known codes, so a text with both "connection" and "invalid_session"
  // becomes a "network" failure that can be retried, and AuthService then keeps the session.
  if (failureText.network || containsAny(text, {"network", "fetch", "connection"})) {
    return fixed("network", true);
  }
  if (containsAny(text, {"429", "rate_limit", "over_request"})) {
    return fixed("rate_limit", true);
  }
  for (const QString& code : knownAuthErrorCodes()) {
    if (text.contains(code)) {
      return AuthError(code, false);
    }
  }
  // The word boundaries let "status 503:" match but not "15030". The code is "server" either way;
  // a match only makes it retryable.
  static const QRegularExpression serverStatus(QStringLiteral("\\b(408|500|502|503|504)\\b"));
  if (serverStatus.match(text).hasMatch()) {
    return fixed("server", true);
  }
  return fixed("server");
}

// Codes in the body are looked at before most statuses: 429 with "weak_password" gives
// "weak_password" without retry, while 429 without a known code gives "rate_limit" with retry. A
// status of 0 without a known code ends as "server" without retry.
AuthError mapAuthFunctionError(int status, const BackendJson& details) {
  BackendJson body = details;
  if (details.is_string()) {
    body = parseBoundedJson<BackendJson>(details.get_ref<const std::string&>());
    // Text that does not parse counts as a body without a code, which leaves the decision to the
    // status.
    if (body.is_discarded()) {
      body = nullptr;
    }
  }
  std::optional<BackendJson> code;
  if (body.is_object()) {
    if (auto it = body.find("code"); it != body.end()) {
      code = *it;
    }
  }
  auto codeIs = [&](const char* name) { return code && code->is_string() && *code == name; };
  if (codeIs("auth_failed")) {
    return fixed("invalid_credentials");
  }
  if (codeIs("configuration_error")) {
    return fixed("configuration");
  }
  if (codeIs("env_missing") || status == 404) {
    return fixed("configuration");
  }
  if (code && code->is_string()) {
    const QString text = QString::fromStdString(code->get<std::string>());
    // A code outside the list is not passed on, so the app does not end up with one it has no rule
    // for; the status decides instead.
    if (knownAuthErrorCodes().contains(text)) {
      return AuthError(text, false);
    }
  }
  if (status == 429) {
    return fixed("rate_limit", true);
  }
  if (status == 408 || status >= 500) {
    return fixed("server", true);
  }
  return fixed("server");
}

// Several codes share one message. Codes without a branch, such as "server" and "invalid_session",
// get the general one.
QString authErrorMessage(const AppLocalizations& l, const QString& code) {
  if (code == QLatin1String("invalid_email"))
    return l.enterValidEmail();
  if (code == QLatin1String("invalid_phone"))
    return l.enterValidPhone();
  if (code == QLatin1String("invalid_name"))
    return l.enterFullName();
  if (code == QLatin1String("academic_catalog_required") ||
      code == QLatin1String("academic_section_required") ||
      code == QLatin1String("academic_grade_out_of_range") ||
      code == QLatin1String("invalid_education_stage")) {
    return l.completeEducationChoices();
  }
  if (code == QLatin1String("network"))
    return l.errorNetwork();
  if (code == QLatin1String("rate_limit"))
    return l.errorRateLimit();
  if (code == QLatin1String("invalid_credentials"))
    return l.errorInvalidCredentials();
  if (code == QLatin1String("email_not_confirmed") || code == QLatin1String("email_not_verified")) {
    return l.errorEmailNotConfirmed();
  }
  if (code == QLatin1String("phone_already_registered"))
    return l.errorPhoneRegistered();
  if (code == QLatin1String("email_already_registered"))
    return l.errorEmailRegistered();
  if (code == QLatin1String("weak_password"))
    return l.newPasswordRule();
  if (code == QLatin1String("configuration"))
    return l.errorConfiguration();
  if (code == QLatin1String("startup") || code == QLatin1String("storage")) {
    return l.errorSecureStorage();
  }
  if (code == QLatin1String("invalid_callback"))
    return l.errorInvalidCallback();
  if (code == QLatin1String("student_not_found"))
    return l.errorStudentNotFound();
  return l.errorGeneric();
}

}  // namespace lumora
