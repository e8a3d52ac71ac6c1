#pragma once

// The preparation of an answer photo: the picked file read within a size limit, and a photo
// above 120 KiB decoded on a worker thread, turned upright by its EXIF orientation, scaled to
// at most 1600 pixels on its longer side (area averaging), put on white where it is
// transparent and re-encoded as a baseline JPEG, kept only when that helps.
//
//   PreparedEssayPhoto photo = co_await optimizeEssayPhotoIfLarge(bytes, name);

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <cstdint>

#include "app/core/app_exception.h"

namespace lumora::essays {

inline constexpr std::int64_t kEssayPhotoDecodeGate = 120 * 1024;
inline constexpr std::int64_t kEssayPhotoSecondPassAbove = 1400 * 1024;
inline constexpr std::int64_t kEssayPhotoAlwaysReplaceAbove = 5 * 1024 * 1024;
// A picked file above this is refused before it is read.
inline constexpr std::int64_t kEssayPhotoPickLimit = 50LL * 1024 * 1024;
// The decoder's allocation limit, in megabytes.
inline constexpr int kEssayPhotoDecodeLimitMb = 256;

struct EssayPhotoRequest {
  QByteArray bytes;
  QString fileName;
  int longestSide = 1600;
  int quality = 82;
};

struct PreparedEssayPhoto {
  QByteArray bytes;
  QString fileName;
  std::int64_t pickedSize = 0;
  bool optimized = false;  // the bytes are the re-encoded JPEG
};

// A step of the preparation that failed: the reason as shown after the composer's prefix.
class EssayPhotoError : public AppException {
 public:
  using AppException::AppException;
  QString typeName() const override { return QStringLiteral("EssayPhotoError"); }
};

// Whether the re-encoded JPEG replaces the picked file.
bool keepsReencodedPhoto(std::int64_t jpegSize, std::int64_t pickedSize);

// Pure; throws EssayPhotoError when a decoder or the encoder fails. Bytes that no decoder
// recognises come back unchanged.
PreparedEssayPhoto optimizeEssayPhoto(const EssayPhotoRequest& request);

// Photos of at most 120 KiB (and empty ones) unchanged; larger ones through
// `optimizeEssayPhoto` on a worker thread.
QCoro::Task<PreparedEssayPhoto> optimizeEssayPhotoIfLarge(QByteArray bytes, QString fileName);

// The bytes of a picked file; throws EssayPhotoError when it is larger than 50 MB (nothing
// is read then) or cannot be read.
QByteArray readPickedEssayPhoto(const QString& path);

}  // namespace lumora::essays
