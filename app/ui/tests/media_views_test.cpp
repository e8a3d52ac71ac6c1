// Network pictures (a small HTTP server on loopback), the zoomable view, the motion effect and
// the draggable sheet.

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

#include "app/ui/draggable_sheet.h"
#include "app/ui/motion_effect.h"
#include "app/ui/network_image.h"
#include "app/ui/overlays.h"
#include "app/ui/tests/reduced_motion.h"
#include "app/ui/zoomable_image_view.h"

namespace lumora {
namespace {

// The PNG is written into memory through a QBuffer, which has to be open for writing before save()
// can use it. The result starts with the standard signature and header chunk, which the decode
// test below patches at fixed offsets.
QByteArray pngOf(QSize size, QColor colour) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Answers each GET with the body registered for its path (404 otherwise) and records the
// request heads.
class TinyHttpServer {
 public:
  // Listening without a port number lets the system pick a free one, which url() reads back. The
  // server lives on the test's own thread, so it answers while an event loop runs, as it does
  // inside spin().
  TinyHttpServer() {
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      // One signal can stand for several waiting connections, so the queue is drained until it
      // returns null.
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          // A request head may arrive in pieces. They are collected per socket, and nothing is
          // answered until the blank line that ends the head has come.
          buffers[socket] += socket->readAll();
          const QByteArray& head = buffers[socket];
          if (!head.contains("\r\n\r\n")) {
            return;
          }
          heads.push_back(head);
          // For "GET /a.png HTTP/1.1" the second word is "/a.png". value() gives an empty path
          // when there is no second word, which then gets the 404.
          const QByteArray path = head.split(' ').value(1);
          auto it = bodies.find(path);
          QByteArray reply;
          if (it == bodies.end()) {
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
          } else {
            reply =
                "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: max-age=600\r\n"
                "Content-Length: " +
                QByteArray::number(it->second.size()) + "\r\nConnection: close\r\n\r\n" +
                it->second;
          }
          socket->write(reply);
          // disconnectFromHost() lets the written reply drain before it closes, so the body is not
          // cut short.
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString url(const char* path) const {
    return QStringLiteral("http://127.0.0.1:%1%2")
        .arg(server.serverPort())
        .arg(QLatin1String(path));
  }
  QTcpServer server;
  std::map<QByteArray, QByteArray> bodies;
  std::map<QTcpSocket*, QByteArray> buffers;
  std::vector<QByteArray> heads;
};

// Polls while running the event loop, for about three seconds at most. The condition is evaluated
// once more at the end, so one that came true during the last wait still counts.
template <class Pred>
bool spin(Pred done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 3000) {
    QTest::qWait(5);
  }
  return done();
}

TEST(NetworkImageTest, LoadsOnceSharesDownloadsAndRefusesOtherSchemes) {
  QTemporaryDir cache;
  // The loader is shared by the whole process. A fresh cache directory and an empty memory cache
  // make sure that the first request really reaches the server.
  NetworkImageLoader& loader = NetworkImageLoader::shared();
  loader.setCacheDirectory(cache.path());
  loader.clearMemory();
  TinyHttpServer http;
  http.bodies["/a.png"] = pngOf(QSize(40, 20), Qt::red);

  NetworkImageView::Options options;
  options.maxHeight = 260;
  NetworkImageView first(options), second(options);
  // Both URLs are set before the event loop runs, so the second view asks while the first download
  // is still pending. The spaces around its URL must not make it a different picture.
  first.setUrl(http.url("/a.png"));
  second.setUrl(QStringLiteral("  ") + http.url("/a.png") + QStringLiteral(" "));
  EXPECT_EQ(first.status(), NetworkImageView::Status::loading);
  EXPECT_EQ(first.heightForWidth(300), 180 + 32) << "placeholder and its padding";
  ASSERT_TRUE(spin([&] { return second.status() == NetworkImageView::Status::loaded; }));
  EXPECT_EQ(first.status(), NetworkImageView::Status::loaded);
  ASSERT_EQ(http.heads.size(), 1u) << "one download for both views";
  const QByteArray head = http.heads[0].toLower();
  EXPECT_FALSE(head.contains("cookie:"));
  EXPECT_FALSE(head.contains("authorization:"));
  // The picture is 40 by 20, so a width of 30 gives 30 * 20 / 40 = 15. At 1000 it stays 40 wide
  // and 20 high.
  EXPECT_EQ(first.heightForWidth(30), 15) << "the picture's own height at the width";
  EXPECT_EQ(first.heightForWidth(1000), 20) << "never scaled up past its size";

  NetworkImageView third(options);
  third.setUrl(http.url("/a.png"));
  EXPECT_EQ(third.status(), NetworkImageView::Status::loaded) << "from memory at once";

  // None of these is an http address. Waiting with spin() accepts a refusal reported at once as
  // well as one reported from the event loop.
  for (const char* bad : {"file:///etc/passwd", "ftp://127.0.0.1/a.png", "data:image/png,x", ""}) {
    NetworkImageView view(options);
    view.setUrl(QString::fromLatin1(bad));
    ASSERT_TRUE(spin([&] { return view.status() == NetworkImageView::Status::failed; })) << bad;
  }
  NetworkImageView missing(options);
  missing.setUrl(http.url("/missing.png"));
  ASSERT_TRUE(spin([&] { return missing.status() == NetworkImageView::Status::failed; }));
  EXPECT_EQ(missing.heightForWidth(200), 28 + 32) << "the error view keeps a frame";
}

TEST(NetworkImageTest, DecodeRefusesOversizedBodiesAndPictures) {
  EXPECT_TRUE(NetworkImageLoader::decode(pngOf(QSize(8, 8), Qt::blue)).ok());
  EXPECT_FALSE(NetworkImageLoader::decode(QByteArray("not a picture")).ok());
  EXPECT_FALSE(
      NetworkImageLoader::decode(QByteArray(NetworkImageLoader::kMaxBodyBytes + 1, 'x')).ok());
  // A header that claims 20000 x 20000 pixels is refused before any pixel is allocated.
  QByteArray png = pngOf(QSize(4, 4), Qt::green);
  // Writes a big-endian 32-bit value, the byte order PNG uses: 20000 is 0x4E20 and becomes 00 00
  // 4E 20.
  auto put32 = [&png](int at, quint32 v) {
    for (int i = 0; i < 4; ++i) {
      png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    }
  };
  // In a PNG the signature takes bytes 0 to 7 and the header chunk's length 8 to 11. Its type is
  // at 12, the width at 16, the height at 20 and the CRC at 29, so the CRC covers bytes 12 to 28.
  put32(16, 20000);
  put32(20, 20000);
  // The header chunk's CRC over its type and data, so the reader trusts the size.
  quint32 crc = 0xFFFFFFFFu;
  for (int i = 12; i < 29; ++i) {
    crc ^= quint8(png[i]);
    for (int k = 0; k < 8; ++k) {
      // The mask in brackets is all ones when the low bit is set and zero otherwise, so the
      // polynomial is applied without a branch.
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
  }
  put32(29, ~crc);
  {
    // Proves that the patched header is still readable. Otherwise decode() could fail because of a
    // damaged chunk and the size limit would go untested.
    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    ASSERT_EQ(reader.size(), QSize(20000, 20000));
  }
  EXPECT_FALSE(NetworkImageLoader::decode(png).ok());
}

TEST(ZoomableImageViewTest, ScaleRunsFromFitToCoverFactorAndResetsOnANewPicture) {
  ZoomableImageView view(3.0);
  view.resize(400, 300);
  view.setImage(QImage(QSize(800, 200), QImage::Format_ARGB32));
  // The width ratio is 400/800 = 0.5 and the height ratio 300/200 = 1.5. The smaller one fits the
  // picture and the larger one covers the view.
  EXPECT_DOUBLE_EQ(view.fitScale(), 0.5);
  EXPECT_DOUBLE_EQ(view.maxScale(), 1.5 * 3.0) << "cover scale 300/200";
  // From 0.5 a factor of 100 would give 50, which is held at 4.5. The tiny factor after it is held
  // at 0.5 in the same way.
  view.zoomBy(100, QPointF(200, 150));
  EXPECT_DOUBLE_EQ(view.scale(), view.maxScale());
  view.zoomBy(0.0001, QPointF(10, 10));
  EXPECT_DOUBLE_EQ(view.scale(), view.fitScale());
  // Zooming in about an off-centre point first gives the new picture a scale, and possibly an
  // offset, to reset.
  view.zoomBy(4, QPointF(10, 10));
  EXPECT_GT(view.scale(), view.fitScale());
  view.setImage(QImage(QSize(100, 100), QImage::Format_ARGB32));
  EXPECT_DOUBLE_EQ(view.scale(), view.fitScale());
  EXPECT_TRUE(view.offset().isNull());
}

TEST(MotionEffectTest, MotionsRunAndStayOffUnderReducedMotion) {
  QWidget widget;
  widget.resize(200, 60);
  widget.show();
  {
    ReducedMotion reduced(true);
    motions::shake(&widget, 350, 4, 0.0873, curves::kEaseOutCubic);
    motions::entrance(&widget);
    auto* effect = MotionEffect::of(&widget);
    EXPECT_EQ(effect->animation(), nullptr);
    EXPECT_FALSE(effect->isEnabled());
  }
  ReducedMotion normal(false);
  motions::shake(&widget, 350, 4, 0.0873, curves::kEaseOutCubic);
  auto* effect = MotionEffect::of(&widget);
  ASSERT_NE(effect->animation(), nullptr);
  // Setting the time by hand tests a moment in the middle of the shake without depending on the
  // real clock.
  effect->animation()->setCurrentTime(60);
  EXPECT_GT(std::abs(effect->frame().rotation), 0.0);
  EXPECT_LE(std::abs(effect->frame().rotation), 0.0873);
  // Reaching the full 350 ms ends the animation. The effect may let go of it a little later, hence
  // the wait.
  effect->animation()->setCurrentTime(350);
  EXPECT_TRUE(spin([&] { return effect->animation() == nullptr; }));
  EXPECT_FALSE(effect->isEnabled()) << "off again at rest";

  motions::entrance(&widget);
  ASSERT_NE(effect->animation(), nullptr);
  EXPECT_DOUBLE_EQ(effect->frame().opacity, 0.0);
  // The entrance starts lower by 0.03 of the widget's height, here 1.8 pixels.
  EXPECT_DOUBLE_EQ(effect->frame().translation.y(), 0.03 * 60);
  EXPECT_EQ(effect->animation()->duration(), motions::kEntranceMs);
}

TEST(DraggableSheetTest, DragsBetweenItsBoundsAndClosesBelowTheMinimum) {
  QWidget host;
  host.resize(400, 1000);
  host.show();
  auto* content = new QWidget;
  auto* sheet = new DraggableSheet(content, {0.82, 0.45, 0.96});
  ModalOverlay* overlay = showDraggableSheet(&host, sheet);
  QPointer<ModalOverlay> alive(overlay);
  EXPECT_EQ(sheet->heightForWidth(400), 820);
  // Drags are in pixels of the 1000 high host, and a negative one enlarges the sheet: 0.82 + 0.5 =
  // 1.32 is held at 0.96. Moving 400 back gives 0.56, and 120 more gives 0.44, under the minimum
  // of 0.45.
  sheet->dragBy(-500);
  EXPECT_DOUBLE_EQ(sheet->extent(), 0.96);
  sheet->dragBy(400);
  EXPECT_NEAR(sheet->extent(), 0.56, 1e-9);
  EXPECT_FALSE(overlay->closing());
  sheet->dragBy(120);
  EXPECT_TRUE(overlay->closing()) << "below 0.45 closes";
  // The guarded pointer turns null when the overlay is destroyed, so this checks that closing ends
  // in deletion.
  EXPECT_TRUE(spin([&] { return alive.isNull(); }));
}

}  // namespace
}  // namespace lumora
