/*
 * Decides from a photo's leading bytes whether it may be attached or sent, and makes random UUIDs
 * for grading requests. The player controller runs the check when a photo is attached, and the
 * grader client runs it again before sending.
 */
#include "app/ai/essays/essay_image_check.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace lumora::essays {

std::optional<QString> sniffImageType(const QByteArray& bytes) {
  // Plain char may be signed, in which case a 0xFF byte would read as -1 and never match.
  const auto at = [&bytes](int i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 3 && at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF) {
    return QStringLiteral("image/jpeg");
  }
  static const QByteArray png("\x89PNG\r\n\x1a\n", 8);
  if (bytes.size() >= 8 && bytes.startsWith(png)) {
    return QStringLiteral("image/png");
  }
  // RIFF also wraps other formats, so the form name at bytes 8 to 11 decides. Bytes 4 to 7 hold a
  // length and are skipped.
  if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") {
    return QStringLiteral("image/webp");
  }
  return std::nullopt;
}

EssayImageCheck checkEssayImage(const QByteArray& bytes, const QString& fileName) {
  EssayImageCheck check;
  if (bytes.isEmpty()) {
    check.message = QStringLiteral("Selected image file is empty.");
    return check;
  }
  // Exactly 5,242,880 bytes still pass. A file of 6,291,456 bytes is refused as "6.00 MB".
  if (bytes.size() > kMaxEssayImageBytes) {
    const double megabytes = double(bytes.size()) / (1024.0 * 1024.0);
    check.message = QStringLiteral("Image is ") + QString::number(megabytes, 'f', 2) +
                    QStringLiteral(" MB — please upload an image under 5 MB.");
    return check;
  }
  if (std::optional<QString> type = sniffImageType(bytes)) {
    check.ok = true;
    check.mimeType = *type;
    return check;
  }
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  // "photo.PNG" gives "png", and a name without a dot is taken whole. The extension only chooses
  // between the two refusal messages.
  const QString extension = (dot < 0 ? fileName : fileName.mid(dot + 1)).toLower().trimmed();
  const bool known = extension == QLatin1String("jpg") || extension == QLatin1String("jpeg") ||
                     extension == QLatin1String("png") || extension == QLatin1String("webp");
  check.message = known ? QStringLiteral(
                              "Selected file does not appear to be a valid JPEG, PNG, or WebP "
                              "image.")
                        : QStringLiteral("Unsupported format. Upload JPEG, PNG, or WebP.");
  return check;
}

QString newUuidV4() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), int(b.size())) != 1) {
    throw std::runtime_error("the secure random source failed");
  }
  // The high half of byte 6 becomes the version, so 0xAB turns into 0x4B. The top two bits of byte
  // 8 become the variant 10, so 0xFF turns into 0xBF. The other 122 bits stay random.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  const QString hex =
      QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(b.data()), 16).toHex());
  return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) +
         QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

}  // namespace lumora::essays
