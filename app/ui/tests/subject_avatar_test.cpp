#include <QApplication>
#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include "app/ui/subject_avatar.h"

namespace lumora {
namespace {

// A source with fixed bytes that counts its loads.
struct FakeSource : SubjectIconSource {
  // Null means that nothing is cached yet; the arguments of lookup are ignored, so one value
  // answers for every icon.
  std::shared_ptr<const QByteArray> bytes;
  int loads = 0;
  std::function<void()> listener;
  std::shared_ptr<const QByteArray> lookup(const QString&, int, const QString&) override {
    return bytes;
  }
  void load(const QString&, int, const QString&) override { ++loads; }
  std::uint64_t listen(std::function<void()> callback) override {
    listener = std::move(callback);
    // One callback is held at a time, so a fixed id is enough and unlisten need not look at it.
    return 1;
  }
  void unlisten(std::uint64_t) override { listener = nullptr; }
};

// Encodes a real 4 by 4 PNG in memory, because the avatar has to decode the bytes before it counts
// them as an icon.
QByteArray pngBytes() {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST(SubjectAvatarTest, BuiltInImagesAreBundled) {
  for (const char* name : {"biology", "chemistry", "deutsch", "english", "french", "geology",
                           "math", "mechanics", "physics"}) {
    const QImage image(subjectImageResource(
        QStringLiteral("assets/branding/subject_%1.png").arg(QLatin1String(name))));
    EXPECT_FALSE(image.isNull()) << name;
  }
}

TEST(SubjectAvatarTest, ChoosesBytesThenBuiltInThenTile) {
  SubjectAvatar::Inputs inputs;
  inputs.subjectSlug = "math";
  inputs.builtInImage = QStringLiteral("assets/branding/subject_math.png");
  inputs.iconUrl = QStringLiteral("https://cdn.test/m.png");
  SubjectAvatar avatar(inputs);
  auto source = std::make_shared<FakeSource>();
  avatar.setIconSource(source);
  // No bytes yet: the fallback while the cache loads.
  EXPECT_EQ(avatar.shown(), SubjectAvatar::Shown::builtInImage);
  // The lookup that found nothing must have asked for exactly one load.
  EXPECT_EQ(source->loads, 1);
  source->bytes = std::make_shared<const QByteArray>(pngBytes());
  source->listener();
  EXPECT_EQ(avatar.shown(), SubjectAvatar::Shown::iconBytes);

  // Bytes that do not decode: the fallback at once, and after a frame they are given up.
  source->bytes = std::make_shared<const QByteArray>("not an image");
  source->listener();
  EXPECT_EQ(avatar.shown(), SubjectAvatar::Shown::builtInImage);
  // Giving up on the bytes is deferred, so the flag can be read only after the event loop has run.
  QApplication::processEvents();
  EXPECT_TRUE(avatar.memoryImageFailed());
  inputs.iconVersion = 2;  // a new version clears that
  avatar.setInputs(inputs);
  EXPECT_FALSE(avatar.memoryImageFailed());

  // With neither bytes nor a built-in image left, the tile is the last choice; the slug now has a
  // capital, a space and a digit.
  inputs.subjectSlug = "Math 2";
  inputs.builtInImage.reset();
  source->bytes.reset();
  avatar.setInputs(inputs);
  EXPECT_EQ(avatar.shown(), SubjectAvatar::Shown::tile);
  avatar.grab();  // paints without failing
}

TEST(SubjectAvatarTest, AnotherSchemeWithoutACacheMakesNoRequest) {
  SubjectAvatar::Inputs inputs;
  inputs.subjectSlug = "physics";
  inputs.iconUrl = QStringLiteral("ftp://cdn.test/p.png");
  SubjectAvatar avatar(inputs);
  EXPECT_FALSE(avatar.startedNetworkLoad());
  EXPECT_EQ(avatar.shown(), SubjectAvatar::Shown::tile);
}

}  // namespace
}  // namespace lumora
