/*
 * Reads a picked photo and shrinks large ones before they are attached. Small photos pass straight
 * through optimizeEssayPhotoIfLarge; others are decoded, scaled and re-encoded on a worker thread,
 * and the smaller or otherwise needed version is returned. A failure on the worker travels back as
 * text and is thrown again in the waiting coroutine.
 */
#include "app/ai/essays/essay_photo_optimizer.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/ai/essays/essay_composer_rules.h"

namespace lumora::essays {
namespace {

PreparedEssayPhoto unchanged(const QByteArray& bytes, const QString& fileName) {
  return PreparedEssayPhoto{bytes, fileName, bytes.size(), false};
}

QByteArray encodeJpeg(const QImage& image, int quality) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(quality);
  writer.setOptimizedWrite(false);
  writer.setProgressiveScanWrite(false);
  if (!writer.write(image)) {
    throw EssayPhotoError(writer.errorString());
  }
  return out;
}

// The outcome of the worker: a photo or the reason it failed.
struct Outcome {
  // Unset means that the worker failed, and `error` then holds the reason.
  std::optional<PreparedEssayPhoto> photo;
  QString error;
};

}  // namespace

// A 300 KiB JPEG made from a 200 KiB pick is dropped. A pick above 5 MiB is replaced even by a
// larger JPEG, since checkEssayImage would refuse the original in any case.
bool keepsReencodedPhoto(std::int64_t jpegSize, std::int64_t pickedSize) {
  return jpegSize > 0 && (jpegSize < pickedSize || pickedSize > kEssayPhotoAlwaysReplaceAbove);
}

PreparedEssayPhoto optimizeEssayPhoto(const EssayPhotoRequest& request) {
  const std::int64_t picked = request.bytes.size();
  QByteArray input = request.bytes;
  QBuffer buffer(&input);
  buffer.open(QIODevice::ReadOnly);
  // This is a process-wide Qt setting, so it also applies to other image readers. An image that
  // needs more memory fails in read() below.
  QImageReader::setAllocationLimit(kEssayPhotoDecodeLimitMb);
  QImageReader reader(&buffer);
  // The rotation is applied by read(), so the width and height used below are those of the upright
  // picture.
  reader.setAutoTransform(true);
  // Bytes of an unknown format pass through, while a recognised but damaged image throws below.
  if (!reader.canRead()) {
    return unchanged(request.bytes, request.fileName);
  }
  QImage image = reader.read();
  if (image.isNull()) {
    throw EssayPhotoError(reader.errorString());
  }

  const int longer = std::max(image.width(), image.height());
  if (longer > request.longestSide) {
    // A 4000 x 3000 photo gets the factor 0.4 and becomes 1600 x 1200. The lower bound of 1
    // matters for very thin images: 10000 x 2 would round to a height of 0, and scaling to that
    // gives a null image.
    const double factor = double(request.longestSide) / longer;
    const int w = std::max(1, int(std::lround(image.width() * factor)));
    const int h = std::max(1, int(std::lround(image.height() * factor)));
    image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  // JPEG has no alpha channel, so transparent areas need a definite colour before encoding.
  if (image.hasAlphaChannel()) {
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    // The painter has to let go of the image before it is moved away.
    painter.end();
    image = std::move(flat);
  }

  QByteArray jpeg = encodeJpeg(image, request.quality);
  // The second pass starts again from the scaled pixels, not from the first JPEG, so the losses do
  // not add up.
  if (jpeg.size() > kEssayPhotoSecondPassAbove) {
    QByteArray second = encodeJpeg(image, 68);
    if (second.size() < jpeg.size()) {
      jpeg = std::move(second);
    }
  }
  if (keepsReencodedPhoto(jpeg.size(), picked)) {
    return PreparedEssayPhoto{jpeg, essayPhotoFileName(request.fileName), picked, true};
  }
  return unchanged(request.bytes, request.fileName);
}

namespace {

// Starts the optimiser on a worker; kept out of the coroutine so that no temporary of the
// call lives in its frame.
QFuture<Outcome> startOptimizing(const QByteArray& bytes, const QString& fileName) {
  EssayPhotoRequest request;
  request.bytes = bytes;
  request.fileName = fileName;
  // The lambda holds its own copy of the request, so the worker does not depend on the caller's
  // arguments. The longest side and the quality keep their defaults.
  return QtConcurrent::run([request]() -> Outcome {
    Outcome outcome;
    try {
      outcome.photo = optimizeEssayPhoto(request);
    } catch (const EssayPhotoError& e) {
      outcome.error = e.message();
    } catch (const std::exception& e) {
      outcome.error = QString::fromUtf8(e.what());
    }
    return outcome;
  });
}

}  // namespace

QCoro::Task<PreparedEssayPhoto> optimizeEssayPhotoIfLarge(QByteArray bytes, QString fileName) {
  // The gate is inclusive: a photo of exactly 122,880 bytes is not decoded.
  if (bytes.isEmpty() || bytes.size() <= kEssayPhotoDecodeGate) {
    co_return unchanged(bytes, fileName);
  }
  QFuture<Outcome> running = startOptimizing(bytes, fileName);
  Outcome outcome = co_await running;
  if (!outcome.photo) {
    throw EssayPhotoError(outcome.error);
  }
  co_return std::move(*outcome.photo);
}

QByteArray readPickedEssayPhoto(const QString& path) {
  const QFileInfo info(path);
  // A missing file is not refused here; opening it below fails and supplies the reason.
  if (info.exists() && info.size() > kEssayPhotoPickLimit) {
    throw EssayPhotoError(QStringLiteral("the file is larger than 50 MB."));
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw EssayPhotoError(file.errorString());
  }
  // Read at most one byte past the limit, in case the file grew after the check.
  QByteArray bytes = file.read(kEssayPhotoPickLimit + 1);
  if (bytes.size() > kEssayPhotoPickLimit) {
    throw EssayPhotoError(QStringLiteral("the file is larger than 50 MB."));
  }
  // A failed read returns short or empty data, so the error state must be checked before the bytes
  // count as the whole file.
  if (file.error() != QFileDevice::NoError) {
    throw EssayPhotoError(file.errorString());
  }
  return bytes;
}

}  // namespace lumora::essays
