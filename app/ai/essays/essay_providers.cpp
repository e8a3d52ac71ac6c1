/*
 * Supplies the session token, read from the client anew on each call, and the base address that
 * the grading client is built with.
 */
#include "app/ai/essays/essay_providers.h"

#include "lumora/build_config.h"

namespace lumora::essays {

AccessTokenProvider readSessionAccessToken(std::weak_ptr<BackendClient> client) {
  return [client]() -> QCoro::Task<std::optional<QString>> {
    // The weak pointer keeps the returned function from extending the client's life.
    std::shared_ptr<BackendClient> c = client.lock();
    if (!c || !c->currentSession()) {
      co_return std::nullopt;
    }
    co_return c->currentSession()->accessToken;
  };
}

QString essayGraderBase(const std::optional<BackendConfig>& config) {
  // A blank setting counts as missing.
  if (config && !config->essayGraderBaseUrl.trimmed().isEmpty()) {
    return config->essayGraderBaseUrl;
  }
  return QString::fromUtf8(build::kEssayGraderUrl);
}

}  // namespace lumora::essays
