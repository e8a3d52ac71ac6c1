/*
 * Follows images from their source string to the box that is drawn, for data URIs, HTTP addresses
 * and SVG text. Network tests register replies on a small server on the local host, create a box
 * and run the event loop until the expected picture or tile appears in the tree. Server and client
 * share one thread, so nothing is answered unless a wait runs events. The image loader and the
 * caches are shared by the whole process, so the fixture resets them before each of its tests.
 */
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/content/view/image_placeholders.h"
#include "app/content/view/images.h"
#include "app/content/view/markdown_view.h"
#include "app/content/view/svg_normalizer.h"
#include "app/content/view/tests/view_test_support.h"
#include "app/ui/app_theme.h"
#include "app/ui/network_image.h"

namespace velmark {
namespace {

// Gives a complete PNG of one colour. Tests wrap it in a data URI, serve it, or cut it short to
// get a picture with a readable header and missing data.
QByteArray pngBytes(QSize size, QColor colour) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The written 30 by 20 is the size the data URI test expects of the laid-out box.
const QByteArray kSvgBody =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\"><rect width=\"30\" "
    "height=\"20\" fill=\"currentColor\"/></svg>";

// Answers each GET with the reply registered for its path, and records the requested paths.
class LoopbackServer {
 public:
  LoopbackServer() {
    // No port is given, so the system picks a free one, and url() has to ask the server for it.
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      // One signal can stand for several waiting connections, so the queue is emptied each time.
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          // A request may arrive in pieces. They are collected for each socket until the blank
          // line that ends the header.
          buffers[socket] += socket->readAll();
          if (!buffers[socket].contains("\r\n\r\n")) {
            return;
          }
          // A request line such as "GET /a.png HTTP/1.1" split at the spaces has the path at index
          // 1. A line without a space gives an empty path, which normally ends in the 404 reply.
          const QByteArray path = buffers[socket].split(' ').value(1);
          requested.push_back(path);
          const auto it = replies.find(path);
          socket->write(it == replies.end()
                            ? QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                                         "Connection: close\r\n\r\n")
                            : it->second);
          // For a held path the connection stays open and the client goes on waiting for the rest.
          // Otherwise the socket closes once the written bytes are out.
          if (held.count(path) == 0) {
            socket->disconnectFromHost();
          }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  // The length is taken from the body, so the reply is consistent whatever the status. Each line
  // in extra must end with its own line break, because the blank line that closes the header
  // follows directly.
  void answer(const char* path, int status, const QByteArray& body, const QByteArray& extra = {}) {
    replies[path] = "HTTP/1.1 " + QByteArray::number(status) +
                    " Status\r\nContent-Length: " + QByteArray::number(body.size()) +
                    "\r\nConnection: close\r\n" + extra + "\r\n" + body;
  }
  // Takes a whole reply as it stands, for cases such as a redirect or a length that does not match
  // the body.
  void raw(const char* path, const QByteArray& reply) { replies[path] = reply; }
  // Sends the first bytes of a body and keeps the rest back: the download stays open.
  void hold(const char* path, const QByteArray& body, qsizetype sent) {
    // The header announces the full body, but only the first sent bytes follow. With 0 the client
    // gets the header and no picture data at all.
    held.insert(path);
    replies[path] = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                    "\r\n\r\n" + body.left(sent);
  }
  // The path must start with a slash, as nothing is put between it and the port.
  QString url(const char* path) const {
    return QStringLiteral("http://127.0.0.1:%1%2")
        .arg(server.serverPort())
        .arg(QLatin1String(path));
  }
  // Counts requests answered with 404 too, since a path is recorded before its reply is looked up.
  int count(const char* path) const {
    return static_cast<int>(std::count(requested.begin(), requested.end(), QByteArray(path)));
  }
  QTcpServer server;
  // Read when a request arrives, so a reply has to be registered before events run for the box
  // that asks for it.
  std::map<QByteArray, QByteArray> replies;
  std::set<QByteArray> held;
  std::map<QTcpSocket*, QByteArray> buffers;
  std::vector<QByteArray> requested;
};

// Polls a condition while qWait runs the event loop, which lets sockets, timers and decoded
// pictures make progress. The condition is evaluated once more at the end, so one that turns true
// in the last round still counts.
template <class Pred>
bool waitUntil(Pred done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 5000) {
    QTest::qWait(5);
  }
  return done();
}

// Looks at the direct child alone and gives null when there is none or when it has another type,
// which makes it usable as a wait condition.
template <class T>
T* childAs(SingleChildBox& box) {
  return dynamic_cast<T*>(box.child());
}

// Gives each test an empty cache directory and empty shared caches. Ports can come up again, so
// without this an entry left by an earlier test could answer for the same address.
struct ImagesTest : ::testing::Test {
  QTemporaryDir cache;
  void SetUp() override {
    lumora::NetworkImageLoader::shared().setCacheDirectory(cache.path());
    lumora::NetworkImageLoader::shared().clearMemory();
    NetworkSvgCache::shared().clear();
    DataUriCache::shared().clear();
  }
  BuildContext context;
};

TEST(ImageSourcesTest, SvgSourcesAndDataUris) {
  // For ordinary addresses the end of the path decides, in either case and without the query or
  // fragment, so b.svg in a query does not count. For data URIs the media type decides, so a PNG
  // type wins over a body that reads a.svg.
  const std::pair<const char*, bool> svg[] = {
      {"https://example.com/Pics/CHART.SVG?v=2#top", true},
      {"https://example.com/a.svg", true},
      {"https://example.com/a.svg.png", false},
      {"https://example.com/a.png?name=b.svg", false},
      {"https://example.com/a.png#b.svg", false},
      {"data:image/svg+xml;base64,AAAA", true},
      {"DATA:IMAGE/SVG+XML,<svg/>", true},
      {"data:image/png;base64,a.svg", false},
  };
  for (const auto& [source, expected] : svg) {
    EXPECT_EQ(isSvgSource(QString::fromLatin1(source)), expected) << source;
  }
  // The scheme alone is not enough: something must follow it, and it must stand at the very start.
  // Its case does not matter.
  EXPECT_FALSE(isDataUri(QStringLiteral("data:")));
  EXPECT_TRUE(isDataUri(QStringLiteral("Data:x")));
  EXPECT_FALSE(isDataUri(QStringLiteral("https://data:x")));
  // The tag is searched for near the start only: 100 blanks before it are accepted, 2048 are not.
  EXPECT_TRUE(isSvgData(QByteArray(100, ' ') + "<SVG>"));
  EXPECT_FALSE(isSvgData(QByteArray(2048, ' ') + "<svg>"));
}

TEST_F(ImagesTest, DataUrisOfSvgRasterAndTextTypes) {
  const QByteArray png = pngBytes(QSize(6, 4), Qt::red);
  EXPECT_EQ(dataUriBytes(QStringLiteral("data:image/svg+xml;base64,") +
                         QString::fromLatin1(kSvgBody.toBase64())),
            kSvgBody);
  EXPECT_EQ(
      dataUriBytes(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64())),
      png);
  // Without the base64 mark the body is percent-decoded, so %3C and %2F become a less-than sign
  // and a slash.
  EXPECT_EQ(dataUriBytes(QStringLiteral("data:image/svg+xml,%3Csvg%2F%3E")), QByteArray("<svg/>"));
  // Each kind of failure gives an empty array: a type that is not an image, broken base64, and a
  // URI with no comma before its data.
  EXPECT_TRUE(dataUriBytes(QStringLiteral("data:text/plain;base64,aGVsbG8=")).isEmpty());
  EXPECT_TRUE(dataUriBytes(QStringLiteral("data:image/png;base64,@@@")).isEmpty());
  EXPECT_TRUE(dataUriBytes(QStringLiteral("data:image/png")).isEmpty());
  EXPECT_TRUE(DataUriCache::shared().contains(QStringLiteral("data:image/png")))
      << "failures are cached too";

  // Drawn from memory: an SVG picture, a raster picture, the error tile.
  auto build = [&](const QString& source) {
    MarkdownRenderConfig config;
    const SpanPtr span = buildImageSpan(context, config, source, std::nullopt, std::nullopt);
    BoxPtr box = static_cast<const EmbeddedSpan&>(*span).child(context);
    box->layout(BoxConstraints::looseWidth(400));
    return box;
  };
  BoxPtr svg = build(QStringLiteral("data:image/svg+xml;base64,") +
                     QString::fromLatin1(kSvgBody.toBase64()));
  // The drawing is there right after the build, with no events run in between.
  EXPECT_EQ(test::boxesOf<SvgPictureBox>(svg.get()).size(), 1u);
  EXPECT_EQ(svg->size(), QSizeF(30, 20));
  BoxPtr raster =
      build(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
  // The raster picture appears only after events have run. The first layout measured the box
  // before that, so it is laid out again before its size is checked.
  ASSERT_TRUE(waitUntil([&] { return !test::boxesOf<RasterPictureBox>(raster.get()).empty(); }));
  raster->layout(BoxConstraints::looseWidth(400));
  EXPECT_EQ(raster->size(), QSizeF(6, 4));
  BoxPtr text = build(QStringLiteral("data:text/plain;base64,aGVsbG8="));
  EXPECT_EQ(test::boxesOf<ImageErrorPlaceholderBox>(text.get()).size(), 1u);
  // The media type is accepted as SVG here, but the decoded body is no drawing, so the box still
  // ends on the error tile.
  BoxPtr textSvg = build(QStringLiteral("data:image/svg+xml,hello"));
  EXPECT_EQ(test::boxesOf<ImageErrorPlaceholderBox>(textSvg.get()).size(), 1u);
}

TEST_F(ImagesTest, DataUriCacheEvictsByTotalSizeAndRefusesHugeImages) {
  // Each URI carries 12 MiB of payload plus its leading digit, which makes the three keys and
  // their data distinct.
  const QString mib12(12 * 1024 * 1024, u'A');
  const QString first = QStringLiteral("data:image/png,1") + mib12;
  const QString second = QStringLiteral("data:image/png,2") + mib12;
  const QString third = QStringLiteral("data:image/png,3") + mib12;
  DataUriCache& cache = DataUriCache::shared();
  EXPECT_EQ(cache.bytes(first).size(), mib12.size() + 1);
  cache.bytes(second);
  // Two entries make about 24 MiB and both stay. The third brings the total to about 36 MiB, the
  // first is dropped, and the remaining 24 MiB fit again. Asking with contains just before does
  // not keep the first entry alive.
  EXPECT_TRUE(cache.contains(first));
  cache.bytes(third);
  EXPECT_FALSE(cache.contains(first)) << "36 MiB is above the total";
  EXPECT_TRUE(cache.contains(second));
  EXPECT_TRUE(cache.contains(third));
  EXPECT_EQ(cache.size(), 2);

  // At 17 MiB this is smaller than the 24 MiB the cache has just held, so it is refused by a limit
  // on the single image and not by the total.
  const QString huge = QStringLiteral("data:image/png,") + QString(17 * 1024 * 1024, u'A');
  EXPECT_TRUE(cache.bytes(huge).isEmpty());
  MarkdownRenderConfig config;
  // The written size of 10 by 10 does not help: refused bytes lead to the error tile as any other
  // failure does.
  const SpanPtr span = buildImageSpan(context, config, huge, 10.0, 10.0);
  BoxPtr box = static_cast<const EmbeddedSpan&>(*span).child(context);
  EXPECT_EQ(test::boxesOf<ImageErrorPlaceholderBox>(box.get()).size(), 1u);
}

TEST_F(ImagesTest, TheImageBuilderAloneDecides) {
  LoopbackServer http;
  struct Call {
    QString url;
    std::optional<double> width, height;
  };
  std::vector<Call> calls;
  MarkdownRenderConfig config;
  // The callbacks object must exist before the builder is assigned through the pointer. The
  // builder captures calls by reference, so the list is declared ahead of it.
  config.callbacks = std::make_shared<MarkdownCallbacks>();
  config.callbacks->imageBuilder = [&](const BuildContext&, const QString& url,
                                       std::optional<double> w, std::optional<double> h) -> BoxPtr {
    calls.push_back({url, w, h});
    return std::make_unique<test::FixedBox>(7, 9);
  };
  // One source for each route an image could take without a builder: network raster, network SVG,
  // SVG data URI and raster data URI.
  const QString sources[] = {http.url("/a.png"), http.url("/b.svg"),
                             QStringLiteral("data:image/svg+xml,%3Csvg%2F%3E"),
                             QStringLiteral("data:image/png;base64,AAAA")};
  for (const QString& source : sources) {
    const SpanPtr span = buildImageSpan(context, config, source, 40.0, std::nullopt);
    BoxPtr box = static_cast<const EmbeddedSpan&>(*span).child(context);
    box->layout(BoxConstraints::looseWidth(400));
    // A width of 40 is passed on to the builder, but its box keeps its own 7 by 9.
    EXPECT_EQ(box->size(), QSizeF(7, 9)) << "no sizing of the renderer's own";
    EXPECT_TRUE(dynamic_cast<test::FixedBox*>(box.get()));
  }
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2].url, sources[2]);
  EXPECT_EQ(calls[0].width, 40.0);
  EXPECT_FALSE(calls[0].height);
  // A stray request would reach the server only while events run. Without this wait the list would
  // be empty in any case and the check would prove nothing.
  QTest::qWait(20);
  EXPECT_TRUE(http.requested.empty());
}

TEST_F(ImagesTest, AnImageInALinkLabelIsTappable) {
  MarkdownView view;
  std::vector<QString> tapped;
  view.setOnLinkTap(
      [&](const QString& url, const std::optional<QString>&) { tapped.push_back(url); });
  const QByteArray png = pngBytes(QSize(20, 10), Qt::blue);
  view.setText(QStringLiteral("[![pic](data:image/png;base64,%1)](https://example.com/x)")
                   .arg(QString::fromLatin1(png.toBase64())));
  view.resize(300, 100);
  view.refresh();
  // Nothing waits for the picture to be decoded, so the link has to work from the first layout on.
  const std::vector<TapBox*> taps = test::boxesOf<TapBox>(view.root());
  ASSERT_EQ(taps.size(), 1u);
  // The point 1, 1 lies well inside the 20 by 10 picture.
  EXPECT_EQ(taps[0]->cursorAt({1, 1}), Qt::PointingHandCursor);
  EXPECT_TRUE(taps[0]->tap({1, 1}));
  EXPECT_EQ(tapped, std::vector<QString>{QStringLiteral("https://example.com/x")});
}

TEST_F(ImagesTest, NetworkFailuresShowTheErrorTileAndAreNotFetchedAgain) {
  LoopbackServer http;
  // The body is a valid drawing, so the error tile shows that the status decides.
  http.answer("/fail.svg", 500, kSvgBody);
  // Status 200, but the 2100 blanks push the tag further back than isSvgData looks, as its check
  // with 2048 blanks shows.
  http.answer("/text.svg", 200, QByteArray(2100, ' ') + kSvgBody);
  struct Case {
    const char* path;
    bool svg;
  };
  for (const Case c :
       {Case{"/missing.png", false}, Case{"/fail.svg", true}, Case{"/text.svg", true}}) {
    // The first box is destroyed before the second one is made, so what spares a second request
    // must be kept outside the boxes.
    for (int view = 0; view < 2; ++view) {
      std::unique_ptr<SingleChildBox> box;
      if (c.svg) {
        box = std::make_unique<NetworkSvgImageBox>(context, http.url(c.path), std::nullopt,
                                                   std::nullopt, imageLoadingPlaceholder(1),
                                                   imageErrorPlaceholder());
      } else {
        box =
            std::make_unique<RasterImageBox>(context, http.url(c.path), std::nullopt, std::nullopt);
      }
      ASSERT_TRUE(waitUntil([&] { return childAs<ImageErrorPlaceholderBox>(*box) != nullptr; }))
          << c.path;
    }
    // Only the SVG failures are remembered: two boxes lead to one request. A failed raster address
    // is asked for again by each new box, which gives 2.
    EXPECT_EQ(http.count(c.path), c.svg ? 1 : 2) << c.path;
  }
  EXPECT_FALSE(NetworkSvgCache::shared().contains(http.url("/missing.png")))
      << "a status failure is not tried as SVG";
}

TEST_F(ImagesTest, ARasterAddressAnsweringSvgIsDrawnAsSvg) {
  LoopbackServer http;
  // The content type claims PNG while the body is SVG, so the drawing can appear only if the body
  // itself is examined.
  http.answer("/chart.png", 200, kSvgBody, "Content-Type: image/png\r\n");
  http.answer("/photo.png", 200, pngBytes(QSize(12, 8), Qt::green));
  RasterImageBox svg(context, http.url("/chart.png"), std::nullopt, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !test::boxesOf<SvgPictureBox>(&svg).empty(); }));
  EXPECT_EQ(http.count("/chart.png"), 1) << "drawn from the body already downloaded";
  RasterImageBox photo(context, http.url("/photo.png"), 24.0, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !test::boxesOf<RasterPictureBox>(&photo).empty(); }));
  photo.layout(BoxConstraints::looseWidth(400));
  // Only the width of 24 is given, and the height follows from the 12 by 8 picture: 24 * 8 / 12 =
  // 16.
  EXPECT_EQ(photo.size(), QSizeF(24, 16));
}

TEST_F(ImagesTest, RedirectsOutOfHttpOversizedBodiesAndFilesEndOnTheErrorTile) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("secret.png"));
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  // The file holds a real picture, so the error tile means that the address was refused and not
  // that the file was unreadable.
  out.write(pngBytes(QSize(4, 4), Qt::red));
  out.close();
  const QString fileUrl = QUrl::fromLocalFile(file).toString();
  LoopbackServer http;
  http.raw("/to-file.png", "HTTP/1.1 302 Found\r\nLocation: " + fileUrl.toUtf8() +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // The header announces 30000000 bytes while three are sent, so the test needs no large body. The
  // SVG reply below does the same with 12000000.
  http.raw("/huge.png",
           "HTTP/1.1 200 OK\r\nContent-Length: 30000000\r\nConnection: close\r\n\r\nabc");
  http.raw("/huge.svg",
           "HTTP/1.1 200 OK\r\nContent-Length: 12000000\r\nConnection: close\r\n\r\n<svg");
  // The file is tried in two ways, through a redirect from HTTP and as the source itself.
  for (const QString& url : {http.url("/to-file.png"), http.url("/huge.png"), fileUrl}) {
    RasterImageBox box(context, url, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return childAs<ImageErrorPlaceholderBox>(box) != nullptr; }))
        << url.toStdString();
  }
  for (const QString& url :
       {http.url("/huge.svg"),
        QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.svg"))).toString()}) {
    NetworkSvgImageBox box(context, url, std::nullopt, std::nullopt, imageLoadingPlaceholder(1),
                           imageErrorPlaceholder());
    ASSERT_TRUE(waitUntil([&] { return childAs<ImageErrorPlaceholderBox>(box) != nullptr; }))
        << url.toStdString();
  }
}

TEST(SvgForDrawingTest, ReferencesOutsideTheDrawingAreDropped) {
  // Mixes references that would need a fetch with ones that do not: a fragment inside the drawing,
  // an embedded data URI and a plain link. Both spellings, href and xlink:href, occur among the
  // dropped ones.
  const QByteArray svg =
      "<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><image href=\"file:///etc/x.png\"/>"
      "<image xlink:href=\"https://example.com/y.png\"/><use href=\"#a\"/>"
      "<use xlink:href=\"other.svg#b\"/><image href=\"data:image/png;base64,AA\"/>"
      "<a href=\"https://example.com\">link</a></svg>";
  const std::optional<QByteArray> drawn = svgForDrawing(svg, 0xFF112233);
  ASSERT_TRUE(drawn);
  const QString text = QString::fromUtf8(*drawn);
  EXPECT_FALSE(text.contains(QStringLiteral("file:")));
  EXPECT_FALSE(text.contains(QStringLiteral("y.png")));
  EXPECT_FALSE(text.contains(QStringLiteral("other.svg")));
  EXPECT_TRUE(text.contains(QStringLiteral("href=\"#a\"")));
  EXPECT_TRUE(text.contains(QStringLiteral("data:image/png;base64,AA")));
  EXPECT_TRUE(text.contains(QStringLiteral("href=\"https://example.com\""))) << "not fetched";
  // The colour argument has its alpha in the top byte, so 0xFF112233 is written as #112233. Shapes
  // filled with currentColor inherit it from there.
  EXPECT_TRUE(text.contains(QStringLiteral("color=\"#112233\"")));
  // A colour on the root element takes precedence, and the passed one is not written at all.
  const std::optional<QByteArray> own =
      svgForDrawing("<svg color=\"red\"><rect/></svg>", 0xFF112233);
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->contains("color=\"red\""));
  EXPECT_FALSE(own->contains("#112233"));
  // A drawing that is not well formed gives no value instead of a partly rewritten text.
  EXPECT_FALSE(svgForDrawing("<svg><rect></svg>", 0xFF000000));
}

TEST_F(ImagesTest, TilesTakeTheDefaultSideTheWrittenSizeOrThePicturesAspect) {
  LoopbackServer http;
  const QByteArray png = pngBytes(QSize(300, 150), Qt::darkCyan);
  // With no body bytes sent, the size of the picture stays unknown for as long as the connection
  // is open.
  http.hold("/loading.png", png, 0);
  // A PNG starts with its dimensions, so the first half is enough to learn the size while the
  // download stays unfinished.
  http.hold("/header.png", png, png.size() / 2);
  // Cut short: the picture fails after its header gave its size.
  const QByteArray broken = png.left(png.size() / 2);
  http.answer("/broken.png", 200, broken);
  const QString brokenData =
      QStringLiteral("data:image/png;base64,") + QString::fromLatin1(broken.toBase64());
  const auto boxFor = [&](const QString& source, std::optional<double> w, std::optional<double> h) {
    const SpanPtr span = buildImageSpan(context, MarkdownRenderConfig{}, source, w, h);
    return static_cast<const EmbeddedSpan&>(*span).child(context);
  };
  // Gives null once no placeholder is left in the tree. The dynamic_casts below pass such a null
  // through, so they can be used in waits.
  const auto tileOf = [](Box& box) {
    const std::vector<ImagePlaceholderBox*> tiles = test::boxesOf<ImagePlaceholderBox>(&box);
    return tiles.empty() ? nullptr : tiles.front();
  };
  struct Case {
    QString source;
    std::optional<double> width, height;
    bool error;
    QSizeF size;
  };
  // A written size wins over everything: the broken 300 by 150 picture gets 120 by 90 when asked,
  // although that changes its aspect. Next comes the size from a readable header, and with neither
  // the tile is a square of 80.
  const Case cases[] = {
      {http.url("/loading.png"), std::nullopt, std::nullopt, false, {80, 80}},
      {http.url("/loading.png"), 120.0, 60.0, false, {120, 60}},
      {http.url("/missing.png"), std::nullopt, std::nullopt, true, {80, 80}},
      {http.url("/missing.png"), 120.0, 60.0, true, {120, 60}},
      {QStringLiteral("data:image/png;base64,AAAA"), std::nullopt, std::nullopt, true, {80, 80}},
      {http.url("/missing.svg"), std::nullopt, std::nullopt, true, {80, 80}},
      {http.url("/broken.png"), std::nullopt, std::nullopt, true, {300, 150}},
      {brokenData, std::nullopt, std::nullopt, true, {300, 150}},
      {brokenData, 120.0, 90.0, true, {120, 90}},
  };
  for (const Case& c : cases) {
    BoxPtr box = boxFor(c.source, c.width, c.height);
    if (c.error) {
      ASSERT_TRUE(waitUntil([&] { return dynamic_cast<ImageErrorPlaceholderBox*>(tileOf(*box)); }))
          << c.source.toStdString();
    } else {
      // Leaves time for the reply to arrive, so the tile is checked while the download is held
      // open and not merely before it began.
      QTest::qWait(50);
      ASSERT_TRUE(dynamic_cast<ImageLoadingPlaceholderBox*>(tileOf(*box)));
    }
    box->layout(BoxConstraints::looseWidth(700));
    EXPECT_EQ(box->size(), c.size) << c.source.toStdString();
    // The tile fills the box, so both must have the same size.
    EXPECT_EQ(tileOf(*box)->size(), c.size) << c.source.toStdString();
  }
  // The header of a picture still downloading gives the tile the picture's size and aspect.
  BoxPtr box = boxFor(http.url("/header.png"), std::nullopt, std::nullopt);
  // The first half of the condition guards the second, since there may be no tile to ask.
  ASSERT_TRUE(waitUntil([&] { return tileOf(*box) && tileOf(*box)->knownPictureSize(); }));
  ASSERT_TRUE(dynamic_cast<ImageLoadingPlaceholderBox*>(tileOf(*box)));
  box->layout(BoxConstraints::looseWidth(700));
  EXPECT_EQ(box->size(), QSizeF(300, 150));
  // The same box is laid out again at a narrower width: 300 shrinks to 200, so the height becomes
  // 150 * 200 / 300 = 100.
  box->layout(BoxConstraints::looseWidth(200));
  EXPECT_EQ(box->size(), QSizeF(200, 100));
  // A data URI's header is read before its picture is decoded.
  BoxPtr data =
      boxFor(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()),
             std::nullopt, std::nullopt);
  // No events run between building and layout, so the size has to be known at once. The width
  // limit of 200 again gives a height of 100.
  data->layout(BoxConstraints::looseWidth(200));
  EXPECT_EQ(data->size(), QSizeF(200, 100));
}

TEST(ImagePlaceholdersTest, SizeGlyphAndProgressBar) {
  const BuildContext context;
  struct Case {
    BoxConstraints constraints;
    QSizeF size;
    double glyph;
  };
  // With both sides limited, the tile takes the shorter limit, even above the default: 300 by 120
  // gives 120. With a side left open it is at most 80, so a width of 700 gives 80 and a width of
  // 50 gives 50. The glyph is 35 and shrinks only when the tile is smaller, as at 20.
  const Case cases[] = {
      {BoxConstraints{}, {80, 80}, 35},
      {BoxConstraints::loose({20, 20}), {20, 20}, 20},
      {BoxConstraints::loose({300, 120}), {120, 120}, 35},
      {BoxConstraints::looseWidth(50), {50, 50}, 35},
      {BoxConstraints::looseWidth(700), {80, 80}, 35},
      {BoxConstraints{0, kInfinity, 0, 40}, {40, 40}, 35},
  };
  for (const Case& c : cases) {
    ImageErrorPlaceholderBox box(context);
    box.layout(c.constraints);
    EXPECT_EQ(box.size(), c.size);
    EXPECT_EQ(box.glyphSize(), c.glyph);
    EXPECT_EQ(box.glyph(), 0xF116);
  }
  const lumora::ColorScheme& scheme = context.theme().colorScheme;
  // The two ends of the range show whether the bar is drawn at all and whether it reaches across.
  for (const double progress : {0.0, 1.0}) {
    ImageLoadingPlaceholderBox box(context, progress);
    EXPECT_EQ(box.glyph(), 0xE3F4);
    box.layout(BoxConstraints{});
    const QImage image = test::paintBox(box);
    // This point near the top lies outside the bar, so it has the background colour at both
    // values. The alpha bits are added because the painted pixels are opaque.
    EXPECT_EQ(image.pixel(40, 2), scheme.surfaceContainerHighest | 0xFF000000u);
    // In the tile of 80 by 80 this point is three quarters across and in the third row from the
    // bottom. The bar covers it at 1.0 and must not at 0.0, so the comparison has to agree with
    // the progress.
    const QRgb bottom = image.pixel(60, 77);
    EXPECT_EQ(bottom == (scheme.onSurfaceVariant | 0xFF000000u), progress == 1.0) << progress;
  }
}

}  // namespace
}  // namespace velmark
