#pragma once

// The encrypted form of cached content and the pure steps that make and open it.
//
// Wire bytes, base64 (standard alphabet, padded) on the outside:
//   [0]       flag: 1 when the UTF-8 text was longer than 512 bytes and gzip-compressed
//   [1, 13)   12-byte nonce
//   [13, n)   AES-256-GCM ciphertext under the 32-byte root key, no associated data
//   last 16   GCM tag
// These functions hold no state and may run on any thread.

#include <QByteArray>
#include <QString>

#include <exception>
#include <string>

#include "app/core/value.h"

namespace lumora {

struct EncryptedPayload {
  QString wireText;
  QString contentHash;  // SHA-256 of the UTF-8 plain text, 64 lower-case hex digits
  LUMORA_VALUE(EncryptedPayload, wireText, contentHash)
};

// Malformed base64 or UTF-8 input (rejected, never replaced).
class PayloadFormatException : public std::exception {
 public:
  explicit PayloadFormatException(QString message);
  const QString& message() const { return message_; }
  QString toString() const { return QStringLiteral("FormatException: ") + message_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString message_;
  std::string what_;
};

inline constexpr int kContentKeyBytes = 32;
inline constexpr int kContentNonceBytes = 12;
inline constexpr int kContentTagBytes = 16;
inline constexpr int kContentMinWireBytes = 1 + kContentNonceBytes + kContentTagBytes;
inline constexpr int kContentCompressAbove = 512;

// Lower-case hex SHA-256 of the UTF-8 bytes of `text`.
QString contentSha256Hex(const QString& text);

// Standard alphabet with "=" padding.
QString encodeBase64(const QByteArray& bytes);
// Strict: standard alphabet only, length a multiple of four, padding only at the end.
// Throws PayloadFormatException.
QByteArray decodeBase64Strict(QStringView text);
// Strict UTF-8 (no overlong forms, surrogates or values above U+10FFFF). Throws
// PayloadFormatException.
QString decodeUtf8Strict(const QByteArray& bytes);

// `count` bytes from the cryptographically secure random source.
QByteArray secureRandomBytes(int count);

// gzip container, compression level 6.
QByteArray gzipCompress(const QByteArray& bytes);
// Throws std::runtime_error with zlib's message.
QByteArray gzipDecompress(const QByteArray& bytes);

// Bare AES-256-GCM without associated data: returns ciphertext followed by the 16-byte tag.
QByteArray aes256GcmSeal(const QByteArray& key, const QByteArray& nonce, const QByteArray& plain);

// The whole encryption: hash, optional compression, fresh nonce, cipher, base64.
EncryptedPayload sealContentPayload(const QByteArray& key, const QString& plainText);
// The whole decryption; throws CryptoTamperException, or PayloadFormatException for bytes that
// pass authentication but are not UTF-8.
QString openContentPayload(const QByteArray& key, const QString& wireText);

}  // namespace lumora
