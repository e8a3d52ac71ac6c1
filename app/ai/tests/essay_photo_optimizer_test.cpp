// Photo preparation on generated photos: the size gate, EXIF orientation, scaling, white under
// transparency, when the JPEG replaces the picked file, and the pick size limit.

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/ai/essays/essay_composer_rules.h"
#include "app/ai/essays/essay_photo_optimizer.h"
#include "app/core/wait_for.h"

namespace lumora::essays {
namespace {

// The writer fills `out` through the buffer, which keeps a pointer to it. A failed write is
// recorded here and leaves the caller with incomplete bytes.
QByteArray encoded(const QImage& image, const char* format, int quality = 90) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
  return out;
}

// Builds a JPEG segment: 0xFF, the marker, and a big-endian length that counts its own two bytes
// but not the marker. A payload of 60,000 gives length 60,002 and 60,004 bytes in all. Two length
// bytes allow at most 65,533 bytes of payload.
QByteArray segment(unsigned char marker, const QByteArray& payload) {
  QByteArray s;
  s.append(char(0xFF));
  s.append(char(marker));
  const int length = int(payload.size()) + 2;
  s.append(char(length >> 8));
  s.append(char(length & 0xFF));
  return s + payload;
}

// The JPEG with an EXIF orientation and comment segments after its first segment, padded to
// `totalSize` bytes when that is given.
QByteArray withSegments(QByteArray jpeg, int orientation, qsizetype totalSize = 0) {
  QByteArray inserted;
  if (orientation) {
    // The letters MM mark big-endian order, so the orientation is the second byte of its two-byte
    // value. The last four zeros say that no further directory follows.
    const char tiff[] = {'M',  'M',  0, 42, 0, 0, 0, 8,  // header, first IFD at 8
                         0,    1,                        // one entry
                         0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, char(orientation), 0, 0,  // orientation
                         0,    0,    0, 0};
    // The explicit length 6 keeps the two zero bytes that belong to the Exif header.
    inserted += segment(0xE1, QByteArray("Exif\0\0", 6) + QByteArray(tiff, sizeof tiff));
  }
  // The length at offset 4 counts from that offset, so adding 4 gives the end of the first
  // segment. With a length of 16, the new segments go in at byte 20.
  const int app0 = (uchar(jpeg[4]) << 8 | uchar(jpeg[5])) + 4;  // SOI + APP0
  qsizetype missing = totalSize ? totalSize - jpeg.size() - inserted.size() : 0;
  // The bound of 60,008 makes sure that at least 5 bytes remain after a full comment of 60,004,
  // because the last segment needs 4 for its own header.
  while (missing > 60008) {
    inserted += segment(0xFE, QByteArray(60000, 'x'));
    missing -= 60004;
  }
  if (missing > 0) {
    // A gap of 1 to 3 bytes cannot be filled, since even an empty comment takes 4.
    EXPECT_GE(missing, 4);
    inserted += segment(0xFE, QByteArray(missing - 4, 'x'));
  }
  jpeg.insert(app0, inserted);
  return jpeg;
}

// Applies the EXIF orientation while reading, so size and pixels are compared as a viewer would
// see them. Unreadable bytes give a null image.
QImage decoded(const QByteArray& bytes) {
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  return reader.read();
}

// JPEG is lossy, so each channel may be off by up to 23.
bool near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 &&
         std::abs(qBlue(a) - qBlue(b)) < 24;
}

// Follows one large photo through turning, scaling, renaming and the size line. Turned upright it
// is 3000 x 4000, and scaling the longer side to 1600 gives 1200 x 1600.
TEST(EssayPhotoOptimizerTest, SidewaysPhotoComesOutUprightAtMost1600) {
  // A 3000 x 4000 portrait photo stored on its side: red on the left of the stored pixels,
  // which is the top once turned.
  QImage stored(4000, 3000, QImage::Format_RGB32);
  stored.fill(Qt::blue);
  for (int y = 0; y < stored.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(stored.scanLine(y));
    // Half of the 4000 stored pixels in each row are red.
    std::fill(line, line + 2000, qRgb(255, 0, 0));
  }
  // Orientation 6 asks for a quarter turn clockwise. The padding makes the file large without
  // changing the picture, so the new JPEG is sure to be smaller.
  const QByteArray picked = withSegments(encoded(stored, "jpeg"), 6, 4'000'000);
  ASSERT_EQ(picked.size(), 4'000'000);

  const PreparedEssayPhoto photo =
      waitForTask(optimizeEssayPhotoIfLarge(picked, QStringLiteral("IMG_0412.JPEG")));
  EXPECT_TRUE(photo.optimized);
  EXPECT_EQ(photo.fileName, QStringLiteral("IMG_0412.jpg"));
  EXPECT_EQ(photo.pickedSize, 4'000'000);
  EXPECT_TRUE(photo.bytes.startsWith("\xFF\xD8\xFF"));
  const QImage out = decoded(photo.bytes);
  ASSERT_EQ(out.size(), QSize(1200, 1600));
  // The colours meet at about y = 800, so both samples lie well inside their halves. Swapped
  // colours would mean a turn the wrong way.
  EXPECT_TRUE(near(out.pixel(600, 200), qRgb(255, 0, 0)));
  EXPECT_TRUE(near(out.pixel(600, 1400), qRgb(0, 0, 255)));
  // 4,000,000 / 1,048,576 = 3.81.
  EXPECT_EQ(essayPhotoSizeLine(photo.bytes.size(), photo.pickedSize),
            formatEssayPhotoSize(photo.bytes.size()) + QStringLiteral(" (optimized from 3.81 MB)"));
}

TEST(EssayPhotoOptimizerTest, SmallAndUnreadablePhotosPassUnchanged) {
  QImage small(40, 40, QImage::Format_RGB32);
  small.fill(Qt::green);
  QByteArray png = encoded(small, "png");
  // Zeros after the end of the PNG bring it to exactly 100,000 bytes, which is 97.66 KB and is
  // shown as 98 KB.
  png.append(QByteArray(100'000 - png.size(), '\0'));
  const PreparedEssayPhoto kept =
      waitForTask(optimizeEssayPhotoIfLarge(png, QStringLiteral("notes.png")));
  EXPECT_FALSE(kept.optimized);
  EXPECT_EQ(kept.bytes, png);
  EXPECT_EQ(kept.fileName, QStringLiteral("notes.png"));
  EXPECT_EQ(essayPhotoSizeLine(kept.bytes.size(), std::nullopt),
            QStringLiteral("98 KB / 5 MB limit"));

  // Large enough to be looked at but no image at all. It is passed on unchanged under its own
  // name, without an error.
  const QByteArray text(300'000, 'a');
  const PreparedEssayPhoto unread =
      waitForTask(optimizeEssayPhotoIfLarge(text, QStringLiteral("essay.png")));
  EXPECT_FALSE(unread.optimized);
  EXPECT_EQ(unread.bytes, text);

  const PreparedEssayPhoto empty = waitForTask(optimizeEssayPhotoIfLarge({}, QStringLiteral("e")));
  EXPECT_FALSE(empty.optimized);
  EXPECT_EQ(empty.pickedSize, 0);
}

// These bytes start like a JPEG and then turn to rubbish. Unlike the plain text above, this raises
// an error.
TEST(EssayPhotoOptimizerTest, BrokenJpegIsAnError) {
  QByteArray broken("\xFF\xD8\xFF\xE0", 4);
  broken.append(QByteArray(200'000, '\x13'));
  try {
    waitForTask(optimizeEssayPhotoIfLarge(broken, QStringLiteral("b.jpg")));
    FAIL() << "no error";
  } catch (const EssayPhotoError& e) {
    EXPECT_FALSE(e.message().isEmpty());
  }
}

// Checks that transparent parts turn white and not black, since JPEG has no alpha channel.
TEST(EssayPhotoOptimizerTest, TransparentPngBecomesJpegOnWhite) {
  QImage image(2000, 1000, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // A fixed seed gives the same file on each run. The 120 rows of opaque noise hold about 720,000
  // bytes that PNG can hardly compress, which makes the file large enough for a JPEG to win.
  QRandomGenerator random(51);
  for (int y = 0; y < 120; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
    }
  }
  const QByteArray png = encoded(image, "png");
  ASSERT_GT(png.size(), kEssayPhotoDecodeGate);
  const PreparedEssayPhoto photo = optimizeEssayPhoto({png, QStringLiteral("scan.png")});
  ASSERT_TRUE(photo.optimized);
  ASSERT_LT(photo.bytes.size(), png.size());
  EXPECT_EQ(photo.fileName, QStringLiteral("scan.jpg"));
  const QImage out = decoded(photo.bytes);
  ASSERT_EQ(out.size(), QSize(1600, 800));
  EXPECT_FALSE(out.hasAlphaChannel());
  // This point comes from row 750 of the source, far below the noise. Transparent pixels have
  // black colour values, so merely dropping the alpha would give black here.
  EXPECT_TRUE(near(out.pixel(800, 600), qRgb(255, 255, 255)));
}

TEST(EssayPhotoOptimizerTest, WhenTheJpegReplacesThePickedFile) {
  // A JPEG replaces the file when it is smaller, or when the picked file is above 5,242,880 bytes.
  // So 6,000,000 loses against 5,242,880 but wins against 5,242,881. An empty result does not
  // replace anything.
  const struct {
    std::int64_t jpeg, picked;
    bool replaces;
  } cases[] = {
      {299'999, 300'000, true},      {300'000, 300'000, false},    {6'500'000, 6'000'000, true},
      {6'000'000, 5'242'880, false}, {6'000'000, 5'242'881, true}, {0, 6'000'000, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keepsReencodedPhoto(c.jpeg, c.picked), c.replaces) << c.jpeg << " " << c.picked;
  }

  // A 6 MB photo is always replaced.
  QImage image(2000, 1500, QImage::Format_RGB32);
  image.fill(qRgb(30, 120, 200));
  // Orientation 0 adds no EXIF segment, just padding up to 6,000,000 bytes.
  const QByteArray picked = withSegments(encoded(image, "jpeg"), 0, 6'000'000);
  const PreparedEssayPhoto photo = optimizeEssayPhoto({picked, QStringLiteral("big.jpeg")});
  EXPECT_TRUE(photo.optimized);
  EXPECT_EQ(decoded(photo.bytes).size(), QSize(1600, 1200));
}

TEST(EssayPhotoOptimizerTest, PickedFilesAboveFiftyMegabytesAreNotRead) {
  QTemporaryDir dir;
  QFile huge(dir.filePath(QStringLiteral("huge.jpg")));
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  // Sets the length without writing 50 MB of data.
  ASSERT_TRUE(huge.resize(kEssayPhotoPickLimit + 1));  // sparse
  huge.close();
  try {
    readPickedEssayPhoto(huge.fileName());
    FAIL() << "read";
  } catch (const EssayPhotoError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("the file is larger than 50 MB."));
  }

  // A file under the limit comes back byte for byte, and a missing one raises the same exception
  // type as one that is too large.
  QFile small(dir.filePath(QStringLiteral("small.png")));
  ASSERT_TRUE(small.open(QIODevice::WriteOnly));
  small.write("\x89PNG\r\n\x1a\n");
  small.close();
  EXPECT_EQ(readPickedEssayPhoto(small.fileName()), QByteArray("\x89PNG\r\n\x1a\n"));
  EXPECT_THROW(readPickedEssayPhoto(dir.filePath(QStringLiteral("missing.png"))), EssayPhotoError);
}

}  // namespace
}  // namespace lumora::essays
