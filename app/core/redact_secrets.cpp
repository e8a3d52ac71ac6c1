/*
 * Applies a fixed list of pattern replacements to a text, each working on the result of the one
 * before, so their order matters.
 */
#include "app/core/redact_secrets.h"

#include <QRegularExpression>

#include <array>

namespace lumora {
namespace {

struct Rule {
  QRegularExpression pattern;
  QString replacement;
};

// The patterns are built on the first call and shared afterwards. `\1` puts the captured word
// back, so `"token": "abc"` becomes `"token":"[REDACTED]"`. A web token after "Bearer" is replaced
// by the first rule; the second then finds "[" where it needs a token character and leaves that
// text alone.
const std::array<Rule, 7>& rules() {
  using RE = QRegularExpression;
  static const std::array<Rule, 7> kRules = {{
      {RE(QStringLiteral(R"re(ey[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+)re")),
       QStringLiteral("[REDACTED_JWT]")},
      {RE(QStringLiteral(R"re((Bearer|Basic)\s+[A-Za-z0-9._~+/-]+=*)re"),
          RE::CaseInsensitiveOption),
       QStringLiteral("\\1 [REDACTED]")},
      {RE(QStringLiteral(R"re(postgres(?:ql)?://[^\s"'`]+)re"), RE::CaseInsensitiveOption),
       QStringLiteral("postgres://[REDACTED]")},
      {RE(QStringLiteral(R"re(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)re")),
       QStringLiteral("[REDACTED_AWS_KEY]")},
      {RE(QStringLiteral(R"re(\b(?:AIza|AQ\.)[A-Za-z0-9_-]{20,}\b)re")),
       QStringLiteral("[REDACTED_GOOGLE_API_KEY]")},
      {RE(QStringLiteral(R"re((x-goog-api-key)\s*[:=]\s*[^\s,;"]+)re"), RE::CaseInsensitiveOption),
       QStringLiteral("\\1: [REDACTED]")},
      {RE(QStringLiteral(
              R"re("(password|secret|token|service_role|anon_key|apiKey)":\s*"[^"]+")re"),
          RE::CaseInsensitiveOption),
       QStringLiteral(R"re("\1":"[REDACTED]")re")},
  }};
  return kRules;
}

}  // namespace

QString redactSecrets(const QString& text) {
  if (text.isEmpty()) {
    return text;
  }
  QString result = text;
  for (const Rule& rule : rules()) {
    result.replace(rule.pattern, rule.replacement);
  }
  return result;
}

}  // namespace lumora
