/*
 * Checks the local rules for a picked image and the ids used as idempotency keys. Image bytes and
 * a file name go into checkEssayImage, and a table compares either the detected type or the
 * message shown to the user. The ids are drawn 200 times and checked for form and repetition.
 * Neither part shares state with the other.
 */
#include "app/ai/essays/essay_image_check.h"

#include <gtest/gtest.h>

#include <set>

namespace lumora::essays {
namespace {

// The signature padded with zeros to exactly `size` bytes, which allows tests right at the limit.
QByteArray png(qsizetype size = 64) {
  QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
  bytes.resize(size, '\0');
  return bytes;
}

TEST(EssayImageCheckTest, Rules) {
  struct Case {
    const char* name;
    QByteArray bytes;
    QString file;
    bool ok;
    QString result;  // the type when ok, else the message
  };
  const QString notValid =
      QStringLiteral("Selected file does not appear to be a valid JPEG, PNG, or WebP image.");
  const QString unsupported = QStringLiteral("Unsupported format. Upload JPEG, PNG, or WebP.");
  // The length is given because the four zero bytes would otherwise end the string after "RIFF".
  QByteArray webp("RIFF\0\0\0\0WEBPVP8 ", 16);
  // The bytes decide the type, so a PNG named photo.JPG is image/png. One byte over the limit is
  // refused, though it still prints as 5.00 MB.
  const std::vector<Case> cases = {
      {"empty", {}, "a.jpg", false, QStringLiteral("Selected image file is empty.")},
      {"at the limit", png(kMaxEssayImageBytes), "a.png", true, QStringLiteral("image/png")},
      {"over the limit", png(kMaxEssayImageBytes + 1), "a.png", false,
       QStringLiteral("Image is 5.00 MB — please upload an image under 5 MB.")},
      {"png named jpg", png(), "photo.JPG", true, QStringLiteral("image/png")},
      {"jpeg", QByteArray("\xFF\xD8\xFF\xE0", 4), "x", true, QStringLiteral("image/jpeg")},
      {"two jpeg bytes", QByteArray("\xFF\xD8", 2), "x.jpeg", false, notValid},
      {"webp", webp, "x.bin", true, QStringLiteral("image/webp")},
      {"text named png", QByteArray("hello"), "notes.png ", false, notValid},
      {"gif", QByteArray("GIF89a\x01\x00\x01\x00", 10), "anim.gif", false, unsupported},
      {"no dot", QByteArray("hello"), "png", false, notValid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EssayImageCheck check = checkEssayImage(c.bytes, c.file);
    EXPECT_EQ(check.ok, c.ok);
    // A missing message becomes an empty string and fails the comparison instead of dereferencing
    // nothing.
    EXPECT_EQ(c.ok ? check.mimeType : check.message.value_or(QString()), c.result);
  }
}

TEST(EssayImageCheckTest, UuidsAreVersionFour) {
  std::set<QString> seen;
  for (int i = 0; i < 200; ++i) {
    const QString id = newUuidV4();
    ASSERT_EQ(id.size(), 36);
    EXPECT_EQ(id[14], QLatin1Char('4'));
    // This digit carries the variant bits 10, which leaves 8, 9, a or b.
    EXPECT_TRUE(QStringLiteral("89ab").contains(id[19])) << id.toStdString();
    for (int dash : {8, 13, 18, 23}) {
      EXPECT_EQ(id[dash], QLatin1Char('-'));
    }
    EXPECT_EQ(id, id.toLower());
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace lumora::essays
