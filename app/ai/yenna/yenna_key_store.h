#pragma once

// The study companion's secure-storage entries: the student's Google AI Studio key, the key of
// an earlier provider (only ever deleted), and the two switches. Every operation may throw
// SecureStorageException; with no keychain a write fails and nothing is kept in the clear.

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

#include "app/core/secure_storage.h"

namespace lumora {

inline const QString kYennaGeminiKeyEntry = QStringLiteral("lumora_yenna_gemini_api_key_v1");
inline const QString kYennaGroqKeyEntry = QStringLiteral("lumora_yenna_groq_api_key_v1");
inline const QString kYennaEnabledEntry = QStringLiteral("lumora_yenna_enabled_v1");
inline const QString kYennaProactiveEntry = QStringLiteral("lumora_yenna_proactive_v1");

class YennaKeyStore {
 public:
  explicit YennaKeyStore(std::shared_ptr<SecureStorage> storage);

  QCoro::Task<std::optional<QString>> readYennaKey();
  QCoro::Task<void> writeYennaKey(QString key);
  QCoro::Task<void> deleteYennaKey();
  QCoro::Task<void> deleteLegacyGroqKey();
  // On unless the entry is exactly "false".
  QCoro::Task<bool> readYennaEnabledFlag();
  // On only when the entry is exactly "true".
  QCoro::Task<bool> readYennaProactiveFlag();
  QCoro::Task<void> saveYennaEnabledFlag(bool on);
  QCoro::Task<void> saveYennaProactiveFlag(bool on);

 private:
  std::shared_ptr<SecureStorage> storage_;
};

}  // namespace lumora
