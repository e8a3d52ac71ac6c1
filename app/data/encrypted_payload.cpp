/*
 * Turns text into an encrypted base64 string and back, with OpenSSL for hashing, randomness and
 * AES-256-GCM and zlib for gzip. Sealing hashes the text, compresses it when long, encrypts it
 * under a new random nonce and joins flag, nonce, ciphertext and tag before encoding. Opening runs
 * these steps backwards and neither unpacks nor decodes the text until the tag has been verified.
 * The one thing kept between calls is a deflate stream per thread.
 */
#include "app/data/encrypted_payload.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <array>
#include <memory>
#include <stdexcept>

#include "app/data/backend_exceptions.h"

namespace lumora {
namespace {

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// The latest OpenSSL error of this thread, or `fallback` when there is none.
QString openSslError(const char* fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) {
    return QString::fromLatin1(fallback);
  }
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return QString::fromLatin1(text.data());
}

// Gives the 6-bit value of a character, 0 to 63, or -1 outside the standard alphabet. '=' also
// gives -1, so the decoder handles padding before calling this.
int base64Value(char16_t c) {
  if (c >= u'A' && c <= u'Z') {
    return c - u'A';
  }
  if (c >= u'a' && c <= u'z') {
    return c - u'a' + 26;
  }
  if (c >= u'0' && c <= u'9') {
    return c - u'0' + 52;
  }
  if (c == u'+') {
    return 62;
  }
  if (c == u'/') {
    return 63;
  }
  return -1;
}

constexpr std::size_t kGzipChunk = 64 * 1024;

}  // namespace

// what_ is built through toString(), which reads message_, so message_ has to stay declared before
// what_ in the class.
PayloadFormatException::PayloadFormatException(QString message)
    : message_(std::move(message)), what_(toString().toStdString()) {}

QString contentSha256Hex(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.constData(), static_cast<std::size_t>(bytes.size()), digest.data(), &length,
                 EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  // Two digits per byte, high half first: 0x2F becomes "2f". The buffer starts uninitialized, so
  // the loop has to fill all of it.
  QString hex(static_cast<qsizetype>(length) * 2, Qt::Uninitialized);
  QChar* out = hex.data();
  for (unsigned int i = 0; i < length; ++i) {
    *out++ = QLatin1Char(kHex[digest[i] >> 4]);
    *out++ = QLatin1Char(kHex[digest[i] & 0x0F]);
  }
  return hex;
}

QString encodeBase64(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toBase64());
}

// Packs four characters into 24 bits and emits three bytes, less one for each '='. For "TQ==" the
// values 19 and 16 give 0x4D0000, of which only the byte 0x4D is kept. Empty text gives an empty
// array.
QByteArray decodeBase64Strict(QStringView text) {
  const qsizetype n = text.size();
  if (n % 4 != 0) {
    throw PayloadFormatException(QStringLiteral("Invalid length, must be multiple of four"));
  }
  QByteArray out;
  out.reserve(n / 4 * 3);
  for (qsizetype i = 0; i < n; i += 4) {
    int values[4];
    int padding = 0;
    for (int j = 0; j < 4; ++j) {
      const char16_t c = text[i + j].unicode();
      if (c == u'=') {
        // Padding: only in the last two places of the last group.
        if (i + 4 != n || j < 2) {
          throw PayloadFormatException(
              QStringLiteral("Invalid padding character (at character %1)").arg(i + j));
        }
        values[j] = 0;
        ++padding;
        continue;
      }
      // A normal character after '=' in the same group is refused at the position of that '=':
      // "AB=C" fails at character 2.
      if (padding > 0) {
        throw PayloadFormatException(
            QStringLiteral("Invalid padding character (at character %1)").arg(i + j - 1));
      }
      values[j] = base64Value(c);
      if (values[j] < 0) {
        throw PayloadFormatException(
            QStringLiteral("Invalid character (at character %1)").arg(i + j));
      }
    }
    const std::uint32_t group = (std::uint32_t(values[0]) << 18) |
                                (std::uint32_t(values[1]) << 12) | (std::uint32_t(values[2]) << 6) |
                                std::uint32_t(values[3]);
    out.append(char(group >> 16));
    if (padding < 2) {
      out.append(char((group >> 8) & 0xFF));
    }
    if (padding < 1) {
      out.append(char(group & 0xFF));
    }
  }
  return out;
}

// Validates by hand and leaves the conversion to Qt once every sequence has passed. For E2 82 AC
// the lead byte gives 2 and the two extension bytes add six bits each, ending in U+20AC.
QString decodeUtf8Strict(const QByteArray& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  qsizetype i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    int length = 0;
    std::uint32_t cp = 0;
    // The smallest value that needs this sequence length. C0 80 decodes to 0, which is below 0x80,
    // and is rejected as overlong.
    std::uint32_t minimum = 0;
    if ((b & 0xE0) == 0xC0) {
      length = 2;
      cp = b & 0x1F;
      minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      length = 3;
      cp = b & 0x0F;
      minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      length = 4;
      cp = b & 0x07;
      minimum = 0x10000;
    } else {
      throw PayloadFormatException(
          QStringLiteral("Unexpected extension byte (at offset %1)").arg(i));
    }
    // Checked before the extension bytes are read, so the loop below stays inside the buffer.
    if (i + length > n) {
      throw PayloadFormatException(
          QStringLiteral("Unfinished UTF-8 octet sequence (at offset %1)").arg(i));
    }
    for (int k = 1; k < length; ++k) {
      const unsigned char c = p[i + k];
      if ((c & 0xC0) != 0x80) {
        throw PayloadFormatException(
            QStringLiteral("Missing extension byte (at offset %1)").arg(i + k));
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < minimum) {
      throw PayloadFormatException(QStringLiteral("Overlong encoding (at offset %1)").arg(i));
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      throw PayloadFormatException(
          QStringLiteral("Invalid Unicode scalar value (at offset %1)").arg(i));
    }
    i += length;
  }
  return QString::fromUtf8(bytes);
}

QByteArray secureRandomBytes(int count) {
  QByteArray out(count, Qt::Uninitialized);
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1) {
    throw std::runtime_error(openSslError("secure random source failed").toStdString());
  }
  return out;
}

// One deflate state per thread, reset for each use: its 256 KiB of tables are not allocated
// and released again on every call.
struct ThreadDeflater {
  z_stream stream{};
  // Set only once deflateInit2 has succeeded, so the destructor never ends a stream that was not
  // set up and the next call tries a failed setup again.
  bool ready = false;
  ~ThreadDeflater() {
    if (ready) {
      deflateEnd(&stream);
    }
  }
};

QByteArray gzipCompress(const QByteArray& bytes) {
  thread_local ThreadDeflater deflater;
  z_stream& stream = deflater.stream;
  if (!deflater.ready) {
    // 15 window bits plus 16 selects the gzip container.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2 failed");
    }
    deflater.ready = true;
  } else if (deflateReset(&stream) != Z_OK) {
    throw std::runtime_error("deflateReset failed");
  }
  QByteArray out;
  // deflateBound gives the worst-case size for this input, so one deflate call with Z_FINISH can
  // do the whole job and a result other than Z_STREAM_END is an error. It needs the stream set up
  // above.
  out.resize(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(bytes.size()))));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  const uLong written = stream.total_out;
  if (result != Z_STREAM_END) {
    throw std::runtime_error("gzip compression failed");
  }
  out.resize(static_cast<qsizetype>(written));
  return out;
}

// Grows the output chunk by chunk, since the unpacked size is not known beforehand. The input has
// to be exactly one gzip stream; empty input fails as an unexpected end.
QByteArray gzipDecompress(const QByteArray& bytes) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) {
    throw std::runtime_error("inflateInit2 failed");
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  QByteArray out;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    const qsizetype used = out.size();
    out.resize(used + static_cast<qsizetype>(kGzipChunk));
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    stream.avail_out = static_cast<uInt>(kGzipChunk);
    result = inflate(&stream, Z_NO_FLUSH);
    out.resize(used + static_cast<qsizetype>(kGzipChunk - stream.avail_out));
    if (result == Z_STREAM_END) {
      break;
    }
    // Z_OK with no input left is an error only if the chunk was not filled. A full chunk may mean
    // zlib holds more output, so the loop goes on; if nothing follows, the next inflate returns
    // Z_BUF_ERROR, reported as the same unexpected end.
    if (result != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) {
      // An error, or input that ended before the stream did.
      const std::string message = result == Z_OK || result == Z_BUF_ERROR
                                      ? std::string("unexpected end of gzip data")
                                      : std::string(stream.msg ? stream.msg : "invalid gzip data");
      inflateEnd(&stream);
      throw std::runtime_error(message);
    }
  }
  const bool trailing = stream.avail_in != 0;
  inflateEnd(&stream);
  if (trailing) {
    throw std::runtime_error("unexpected data after the gzip stream");
  }
  return out;
}

// Key and nonce go to OpenSSL as bare pointers, so the caller must supply 32 and 12 bytes. A nonce
// must not be used twice with one key, or GCM loses its protection.
QByteArray aes256GcmSeal(const QByteArray& key, const QByteArray& nonce, const QByteArray& plain) {
  CipherContext ctx(EVP_CIPHER_CTX_new());
  QByteArray out(plain.size() + kContentTagBytes, Qt::Uninitialized);
  auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
  int written = 0;
  int finalWritten = 0;
  // The order matters: cipher first, then the nonce length, then key and nonce. The tag exists
  // only after the final step and goes right behind the ciphertext, which is as long as the plain
  // text.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kContentNonceBytes, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr,
                         reinterpret_cast<const unsigned char*>(key.constData()),
                         reinterpret_cast<const unsigned char*>(nonce.constData())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), outBytes, &written,
                        reinterpret_cast<const unsigned char*>(plain.constData()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), outBytes + written, &finalWritten) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kContentTagBytes,
                          outBytes + written + finalWritten) != 1) {
    throw std::runtime_error(openSslError("AES-256-GCM encryption failed").toStdString());
  }
  return out;
}

EncryptedPayload sealContentPayload(const QByteArray& key, const QString& plainText) {
  if (key.size() != kContentKeyBytes) {
    throw std::invalid_argument("the content key must be 32 bytes");
  }
  EncryptedPayload payload;
  // Hashed before compression and encryption, so equal texts share a hash although their wire
  // texts differ by nonce.
  payload.contentHash = contentSha256Hex(plainText);
  QByteArray plain = plainText.toUtf8();
  char flag = 0;
  // Counted in UTF-8 bytes, not characters: 512 bytes stay as they are, 513 are compressed.
  if (plain.size() > kContentCompressAbove) {
    plain = gzipCompress(plain);
    flag = 1;
  }
  const QByteArray nonce = secureRandomBytes(kContentNonceBytes);
  const QByteArray sealed = aes256GcmSeal(key, nonce, plain);
  QByteArray wire;
  wire.reserve(1 + nonce.size() + sealed.size());
  wire.append(flag);
  wire.append(nonce);
  wire.append(sealed);
  payload.wireText = encodeBase64(wire);
  return payload;
}

QString openContentPayload(const QByteArray& key, const QString& wireText) {
  QByteArray wire;
  try {
    wire = decodeBase64Strict(wireText);
  } catch (const PayloadFormatException& error) {
    throw CryptoTamperException(QStringLiteral("Invalid Base64 payload"), error.toString());
  }
  if (wire.size() < kContentMinWireBytes) {
    throw CryptoTamperException(QStringLiteral("Payload is shorter than minimum wire length"));
  }
  const char flag = wire[0];
  const auto* bytes = reinterpret_cast<const unsigned char*>(wire.constData());
  const unsigned char* nonce = bytes + 1;
  const unsigned char* cipherText = bytes + 1 + kContentNonceBytes;
  // The minimum of 29 bytes covers flag, nonce and tag; the rest is ciphertext. A 100-byte wire
  // has 71 bytes of it at 13 to 83 and its tag at 84 to 99, and a 29-byte wire has none.
  const int cipherLength = static_cast<int>(wire.size()) - kContentMinWireBytes;
  const unsigned char* tag = bytes + wire.size() - kContentTagBytes;

  const QString failed = QStringLiteral("Decryption failed: corrupted ciphertext or key mismatch");
  CipherContext ctx(EVP_CIPHER_CTX_new());
  QByteArray plain(cipherLength, Qt::Uninitialized);
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  int written = 0;
  // A key of the wrong size ends in the same exception as a library failure. The bytes
  // EVP_DecryptUpdate writes are not yet authenticated, and the expected tag has to be set before
  // the final step compares it.
  if (!ctx || key.size() != kContentKeyBytes ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kContentNonceBytes, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                         reinterpret_cast<const unsigned char*>(key.constData()), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &written, cipherText, cipherLength) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kContentTagBytes,
                          const_cast<unsigned char*>(tag)) != 1) {
    throw CryptoTamperException(failed, openSslError("AES-256-GCM decryption failed"));
  }
  int finalWritten = 0;
  // The tag is compared here. A 32-byte key that is not the one used for sealing also fails here,
  // because the steps above cannot tell.
  if (EVP_DecryptFinal_ex(ctx.get(), out + written, &finalWritten) != 1) {
    throw CryptoTamperException(
        QStringLiteral("Authentication tag mismatch: payload was tampered with"),
        openSslError("GCM tag verification failed"));
  }
  plain.resize(written + finalWritten);
  if (flag == 1) {
    try {
      plain = gzipDecompress(plain);
    } catch (const std::exception& error) {
      throw CryptoTamperException(
          QStringLiteral("Gzip decompression failed on authenticated payload"),
          QString::fromUtf8(error.what()));
    }
  }
  return decodeUtf8Strict(plain);
}

}  // namespace lumora
