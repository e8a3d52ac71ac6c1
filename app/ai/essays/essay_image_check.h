#pragma once

// The check of an essay photo before it is attached or sent, and the idempotency keys of
// grading requests.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace lumora::essays {

inline constexpr std::int64_t kMaxEssayImageBytes = 5 * 1024 * 1024;

struct EssayImageCheck {
  bool ok = false;
  std::optional<QString> message;  // set when not ok
  QString mimeType;                // set when ok
};

// Accepts a JPEG, PNG or WebP file of at most 5 MB by its content, never by its name.
EssayImageCheck checkEssayImage(const QByteArray& bytes, const QString& fileName);
// The type from the file's signature.
std::optional<QString> sniffImageType(const QByteArray& bytes);
// A version-4 UUID from the secure random source, lower-case hex.
QString newUuidV4();

}  // namespace lumora::essays
