/*
 * Checks how subject icons are named, downloaded, kept and found again. A load looks in memory,
 * then for a row whose address matches, then for a file on disk, and downloads only after those;
 * if the download fails, a row with another address is still used. Most tests run the service with
 * a fake downloader that records its requests, over a temporary folder and database. The download
 * function itself is tested against small loopback servers with fixed answers.
 */
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/core/log.h"
#include "app/core/wait_for.h"
#include "app/data/encrypted_payload.h"
#include "app/data/subject_icon_cache.h"

namespace lumora {
namespace {

TEST(SubjectIconNamesTest, FormsRequestsKeysAndFileNames) {
  const std::pair<const char*, const char*> requests[] = {
      {" https://cdn.test/math.png ", "https://cdn.test/math.png?v=3"},
      {"https://cdn.test/math.png?sig=abc", "https://cdn.test/math.png?sig=abc&v=3"},
      {"http://cdn.test/a", "http://cdn.test/a?v=3"},
  };
  for (const auto& [url, expected] : requests) {
    EXPECT_EQ(versionedIconUrl(url, 3), QString::fromUtf8(expected)) << url;
  }
  for (const char* none : {"", "   ", "ftp://cdn.test/a.png", "HTTPS://cdn.test/a.png", "cdn/a"}) {
    EXPECT_EQ(versionedIconUrl(none, 3), std::nullopt) << none;
  }
  // Version 0 counts as version 1, here and in the keys and file names below.
  EXPECT_EQ(versionedIconUrl("https://x.test/a", 0), versionedIconUrl("https://x.test/a", 1));
  EXPECT_EQ(subjectIconVersionKey("Earth Science", 0), "earth_science:v1");
  EXPECT_EQ(subjectIconVersionKey("math", 1), "math:v1");
  // The extension is taken from the path without the query, lowered and unified, so ".JPEG?x=1"
  // gives "jpg". Without an extension it is "png", and the dots and slash of "../etc" do not reach
  // the file name.
  EXPECT_EQ(subjectIconFileName("Math", 0, "https://x.test/a.JPEG?x=1"), "math-v1.jpg");
  EXPECT_EQ(subjectIconFileName("../etc", 2, "https://x.test/a"), "etc-v2.png");
  // Query and fragment are cut off, so a token in the address does not end up in the log.
  EXPECT_EQ(iconUrlForLog("https://x.test/a.png?token=secret#frag"), "https://x.test/a.png");
}

class SubjectIconCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    folders = Folders::under(dir.path());
    db = std::make_shared<LocalDatabase>(folders);
    service = makeService();
    setLogSink([this](const QString& line) { logs << line; });
  }
  void TearDown() override {
    // The sink captures this, so it is cleared before the fixture goes away; a later log line
    // would otherwise use a dead object.
    setLogSink({});
    service->disposeSubjectIconCache();
  }

  std::shared_ptr<SubjectIconCacheService> makeService() {
    return SubjectIconCacheService::create(
        db,
        [this](QString url) -> QCoro::Task<std::optional<QByteArray>> {
          // Recorded before the offline check, so a failed attempt is counted as well.
          requests << url;
          if (offline) {
            throw AppException("no route to " + url);
          }
          // The bytes contain the requested address, which lets a test tell which version they
          // came from.
          co_return QByteArray("bytes of ") + url.toUtf8();
        },
        folders.applicationSupport);
  }
  QString iconFolder() const { return folders.applicationSupport + "/subject-icons"; }
  QStringList iconFiles() const { return QDir(iconFolder()).entryList(QDir::Files, QDir::Name); }
  std::vector<QuestionBankContentCacheTableData> iconRows() {
    return waitForTask(db->select(db->questionBankContentCacheTable(),
                                  SqlWhere().equals("content_type", kSubjectIconContentType),
                                  {{"content_id", false}}));
  }
  // The background file write has landed.
  void settleFiles() {
    // The folder appears with the first file write. Reading a row that does not exist serves as a
    // round trip through the database, repeated until the folder is there or 200 tries are used
    // up. One more read, the wait for the thread pool and the event processing then let the
    // remaining steps finish.
    for (int i = 0; i < 200 && !QDir(iconFolder()).exists(); ++i) {
      waitForTask(db->readContentCacheRow("x", "y"));
    }
    waitForTask(db->readContentCacheRow("x", "y"));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
  }

  QTemporaryDir dir;
  Folders folders;
  std::shared_ptr<LocalDatabase> db;
  std::shared_ptr<SubjectIconCacheService> service;
  QStringList requests;
  QStringList logs;
  bool offline = false;
};

TEST_F(SubjectIconCacheTest, DownloadsOnceAndServesFromMemory) {
  int notified = 0;
  service->addListener([&notified] { ++notified; });
  const QString url = "https://cdn.test/math.png?sig=1";
  // Both loads are started before either is awaited. The two spellings lead to the same key, so
  // the second joins the first download and both get the same shared bytes, with a single
  // notification.
  auto first = service->loadSubjectIcon(url, 2, "Math");
  auto second = service->loadSubjectIcon(url, 2, "math");
  const SubjectIconBytes a = waitForTask(std::move(first));
  const SubjectIconBytes b = waitForTask(std::move(second));
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(*a, "bytes of https://cdn.test/math.png?sig=1&v=2");
  EXPECT_EQ(requests, QStringList{"https://cdn.test/math.png?sig=1&v=2"});
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(service->lookupSubjectIcon("Math", 2), a);
  // Version 9 was not loaded, so the lookup falls back to the subject's latest entry.
  EXPECT_EQ(service->lookupSubjectIcon("math", 9), a);  // the latest key
  EXPECT_EQ(waitForTask(service->loadSubjectIcon(url, 2, "math")), a);
  EXPECT_EQ(requests.size(), 1);

  const auto rows = iconRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].contentId, "math:v2");
  // For icons the hash column is made from the versioned address and not from the bytes. That is
  // how a later load can tell that the address has changed under the same version.
  EXPECT_EQ(rows[0].contentHash, contentSha256Hex("https://cdn.test/math.png?sig=1&v=2"));
  // The ciphertext column holds the icon as Base64 text.
  EXPECT_EQ(QByteArray::fromBase64(rows[0].ciphertext.toLatin1()), *a);
  settleFiles();
  EXPECT_EQ(iconFiles(), QStringList{"math-v2.png"});

  // Another scheme is never downloaded: memory answers.
  EXPECT_EQ(waitForTask(service->loadSubjectIcon("ftp://cdn.test/m.png", 2, "math")), a);
  EXPECT_EQ(waitForTask(service->loadSubjectIcon("ftp://cdn.test/m.png", 1, "physics")), nullptr);
  EXPECT_EQ(requests.size(), 1);
}

TEST_F(SubjectIconCacheTest, KeysAndTheTrimmedUrlKey) {
  EXPECT_EQ(subjectIconVersionKey(" Arabic Language ", 0), "arabic_language:v1");
  EXPECT_EQ(subjectIconLatestKey(" Arabic Language "), "arabic_language:latest");
  // A name with no usable character falls back to "subject", so the key is not left empty before
  // the version.
  EXPECT_EQ(subjectIconVersionKey("%%", 1), "subject:v1");
  // An untrimmed URL key is stored as lookups see it.
  auto bytes = std::make_shared<const QByteArray>("icon");
  service->storeSubjectIcon("bio", 2, "  https://cdn.test/b.png  ", bytes);
  // Subject and version do not match what was stored; the address alone finds the icon, trimmed on
  // both sides.
  EXPECT_EQ(service->lookupSubjectIcon("chem", 1, QStringLiteral("https://cdn.test/b.png ")),
            bytes);
}

TEST_F(SubjectIconCacheTest, ANewVersionReplacesTheOldOnesOfThatSubjectOnly) {
  // Files of other subjects whose names begin with the same text stay.
  ASSERT_TRUE(QDir().mkpath(iconFolder()));
  // The first two names begin like files of math but belong to the subjects math-v2 and math_x, so
  // a check of the prefix alone would remove them. The third has an extension that is not used for
  // icons.
  for (const char* name : {"math-v2-v1.png", "math_x-v3.png", "math-v9.txt", "notes.png"}) {
    QFile file(QDir(iconFolder()).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("other");
  }
  const SubjectIconBytes old =
      waitForTask(service->loadSubjectIcon("https://cdn.test/m3.png", 3, "math"));
  waitForTask(service->loadSubjectIcon("https://cdn.test/m2.png", 1, "math-v2"));
  // Waits for the file of version 3 to exist, so that version 4 has something to remove.
  settleFiles();
  const SubjectIconBytes fresh =
      waitForTask(service->loadSubjectIcon("https://cdn.test/m4.webp", 4, "math"));
  settleFiles();
  EXPECT_EQ(service->lookupSubjectIcon("math", 3), fresh);  // falls to the latest key
  EXPECT_EQ(service->lookupSubjectIcon("math", 4), fresh);
  // The entry under the old address stays in memory, although the key for version 3 is gone.
  EXPECT_EQ(service->lookupSubjectIcon("math", 3, QStringLiteral("https://cdn.test/m3.png")), old);
  EXPECT_EQ(service->lookupSubjectIcon("math", 0, QStringLiteral("https://cdn.test/m4.webp")),
            fresh);
  std::vector<QString> ids;
  for (const auto& row : iconRows()) {
    ids.push_back(row.contentId);
  }
  // Ordered by content id: "-" sorts before ":", so math-v2 comes first.
  EXPECT_EQ(ids, (std::vector<QString>{"math-v2:v1", "math:v4"}));
  EXPECT_EQ(iconFiles(), (QStringList{"math-v2-v1.png", "math-v4.webp", "math-v9.txt",
                                      "math_x-v3.png", "notes.png"}));
}

TEST_F(SubjectIconCacheTest, OfflineUsesTheFileThenAStaleRow) {
  const SubjectIconBytes stored =
      waitForTask(service->loadSubjectIcon("https://cdn.test/bio.png", 1, "biology"));
  settleFiles();
  service->disposeSubjectIconCache();
  // A disposed service answers with nothing, even for an icon it has just held.
  EXPECT_EQ(waitForTask(service->loadSubjectIcon("https://cdn.test/bio.png", 1, "biology")),
            nullptr);

  // A fresh service: the row matches, no download.
  offline = true;
  service = makeService();
  EXPECT_EQ(*waitForTask(service->loadSubjectIcon("https://cdn.test/bio.png", 1, "biology")),
            *stored);
  EXPECT_EQ(requests.size(), 1);

  // The address changed under the same version: the row does not count, the file does.
  service = makeService();
  // The row's hash belongs to the former address and does not match. The file name is made of
  // subject, version and extension only, so biology-v1.png is found for the new address too.
  EXPECT_EQ(*waitForTask(service->loadSubjectIcon("https://cdn.test/bio2.png", 1, "biology")),
            *stored);
  EXPECT_EQ(requests.size(), 1);

  // Without the file, the download fails and the stale row is used.
  QFile::remove(QDir(iconFolder()).filePath("biology-v1.png"));
  service = makeService();
  // The download is attempted first, which makes the second request, and only its failure lets the
  // row with the old address count.
  EXPECT_EQ(*waitForTask(
                service->loadSubjectIcon("https://cdn.test/bio3.png?token=secret", 1, "Biology")),
            *stored);
  ASSERT_EQ(requests.size(), 2);
  ASSERT_EQ(logs.size(), 1);
  // The log line names the subject as the caller wrote it, not in its lowered form.
  EXPECT_TRUE(logs[0].startsWith("SubjectIconCacheService download failed for Biology: "))
      << logs[0].toStdString();
}

// A loopback server with one canned answer per connection.
class CannedServer {
 public:
  explicit CannedServer(QByteArray answer) : answer_(std::move(answer)) {
    // No port is given, so the system picks a free one, and url() reads it back. Servers can
    // therefore run side by side.
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      QTcpSocket* socket = server_.nextPendingConnection();
      // Using the socket as context ends the connection together with it. The request is read and
      // dropped, as the answer does not depend on it.
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        socket->readAll();
        socket->write(answer_);
        // Qt sends what is still waiting to be written before it closes. For an answer without a
        // Content-Length, this close marks the end of the body.
        socket->disconnectFromHost();
      });
    });
  }
  QString url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }

 private:
  QTcpServer server_;
  QByteArray answer_;
};

TEST(DownloadIconBytesTest, TakesOnlyANonEmpty200) {
  CannedServer ok("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nPNG");
  EXPECT_EQ(waitForTask(downloadIconBytes(ok.url("/a.png?v=1"))), QByteArray("PNG"));
  // Each of these is an answer from the server, so the result is empty without an exception. The
  // 404 has a body, which must not be taken for an icon.
  for (const char* answer :
       {"HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno",
        "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"}) {
    CannedServer server(answer);
    EXPECT_EQ(waitForTask(downloadIconBytes(server.url("/a.png"))), std::nullopt) << answer;
  }
  EXPECT_EQ(waitForTask(downloadIconBytes("not a url")), std::nullopt);
  // Nothing listens: a transport failure, told without the query.
  QTcpServer closed;
  closed.listen(QHostAddress::LocalHost);
  const quint16 port = closed.serverPort();
  closed.close();
  try {
    waitForTask(
        downloadIconBytes(QStringLiteral("http://127.0.0.1:%1/a.png?token=secret").arg(port)));
    FAIL() << "no failure";
  } catch (const AppException& error) {
    EXPECT_FALSE(error.toString().contains("secret")) << error.toString().toStdString();
  }
}

// Icons larger than 2 MiB are refused, announced or not, and nothing of them is kept.
TEST(DownloadIconBytesTest, RefusesAnIconLargerThan2MiB) {
  const QByteArray big(3 << 20, 'x');
  // Sent without a length, so the limit can only be applied while the bytes arrive.
  CannedServer streamed("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big);
  // Announces 3 MiB (3145728 bytes) but sends only four, so the refusal has to come from the
  // header; waiting for the body would end in a different error.
  CannedServer announced(
      "HTTP/1.1 200 OK\r\nContent-Length: 3145728\r\nConnection: close\r\n\r\nxxxx");
  // Exactly 2 MiB (2097152 bytes) is still accepted.
  CannedServer fits("HTTP/1.1 200 OK\r\nContent-Length: 2097152\r\nConnection: close\r\n\r\n" +
                    QByteArray(2 << 20, 'y'));
  EXPECT_EQ(waitForTask(downloadIconBytes(fits.url("/a.png")))->size(), 2 << 20);
  for (const CannedServer* server : {&streamed, &announced}) {
    try {
      waitForTask(downloadIconBytes(server->url("/a.png?token=secret")));
      FAIL() << "no failure";
    } catch (const AppException& error) {
      EXPECT_TRUE(error.toString().contains("larger than 2 MiB")) << error.toString().toStdString();
      EXPECT_FALSE(error.toString().contains("secret"));
    }
  }

  QTemporaryDir dir;
  auto db = std::make_shared<LocalDatabase>(Folders::under(dir.path()));
  // Uses the real download function here, to show that the service turns its refusal into a
  // missing icon and one log line.
  auto service = SubjectIconCacheService::create(db, downloadIconBytes, dir.path());
  QStringList logs;
  // Only the service's own lines: the download may also tell that the build's extra CA file
  // is not there yet (the local backend makes it on its first start).
  setLogSink([&](const QString& line) {
    if (!line.startsWith(QLatin1String("[icons]")))
      logs << line;
  });
  EXPECT_EQ(waitForTask(service->loadSubjectIcon(streamed.url("/big.png"), 1, "math")), nullptr);
  // The sink refers to the local list, so it must be cleared before the test returns.
  setLogSink({});
  service->disposeSubjectIconCache();
  ASSERT_EQ(logs.size(), 1) << logs.join('\n').toStdString();
  EXPECT_TRUE(logs[0].startsWith("SubjectIconCacheService download failed for math: "));
  EXPECT_TRUE(waitForTask(db->select(db->questionBankContentCacheTable())).empty());
  EXPECT_TRUE(QDir(dir.path() + "/subject-icons").entryList({"math-v*"}, QDir::Files).isEmpty());
  waitForTask(db->close());
}

}  // namespace
}  // namespace lumora
