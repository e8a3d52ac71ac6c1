/*
 * Finds the picture of a subject by trying memory, the database row, a file, the network and at
 * last a row saved for another address. loadSubjectIcon answers from memory or joins the one
 * running load of that slug and version; loadFromStores then walks the slower sources and stops at
 * the first usable picture. Whatever it finds goes through storeSubjectIcon, which updates the
 * memory and notifies listeners, while slower stores are filled from the faster or newer source.
 * After disposal, loads still running no longer change memory, rows or listeners.
 */
#include "app/data/subject_icon_cache.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <QCoroNetworkReply>

#include <exception>

#include "app/core/app_exception.h"
#include "app/core/background.h"
#include "app/core/log.h"
#include "app/core/private_files.h"
#include "app/core/redact_secrets.h"
#include "app/core/subject_slug.h"
#include "app/data/encrypted_payload.h"
#include "app/data/reply_finished.h"
#include "app/data/tls_trust.h"
#include "lumora/build_config.h"

namespace lumora {
namespace {

constexpr int kConnectTimeoutMs = 10'000;
constexpr int kDownloadTimeoutMs = 15'000;   // the whole download, body included
// 2 << 20 is 2,097,152 bytes, the 2 MiB named in the error texts.
constexpr qint64 kMaxIconBytes = 2LL << 20;  // larger pictures are refused

// Versions below 1 count as 1, so 0 and -3 lead to the same key, address and file name as 1. The
// helpers that build those names apply it themselves.
int effectiveVersion(int version) {
  return version < 1 ? 1 : version;
}

// Rethrows the stored exception to learn its type. The pointer must not be null, as
// std::rethrow_exception requires.
QString errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const AppException& e) {
    return e.toString();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// Whether `name` (lower-cased) is "<slug>-v<digits>.<type>" of this slug, for one version when
// `version` is set.
bool isIconFileOf(const QString& name, const QString& slug, std::optional<int> version) {
  const QString prefix = slug + QStringLiteral("-v");
  if (!name.startsWith(prefix)) {
    return false;
  }
  // For slug "math" the prefix "math-v" has 6 characters. In "math-v3.png" the dot is at 7, which
  // leaves the digit "3"; in "math-v.png" it is at 6, so there is no version and the name is
  // refused.
  const qsizetype dot = name.indexOf(QLatin1Char('.'), prefix.size());
  if (dot <= prefix.size()) {
    return false;
  }
  const QString digits = name.mid(prefix.size(), dot - prefix.size());
  for (const QChar c : digits) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
      return false;
    }
  }
  static const QStringList kTypes{QStringLiteral("png"), QStringLiteral("jpg"),
                                  QStringLiteral("webp"), QStringLiteral("gif"),
                                  QStringLiteral("svg")};
  // Everything after the first dot must be a known type, so "math-v3.png.tmp" yields "png.tmp" and
  // does not match.
  if (!kTypes.contains(name.mid(dot + 1))) {
    return false;
  }
  // Compared as text: "03" is not version 3. Without a version, any run of digits is accepted.
  return !version || digits == QString::number(*version);
}

// Returns null for text that is not valid Base64 and for an empty result, so that the caller moves
// on to its next source instead of showing a broken picture.
SubjectIconBytes decodeBase64(const QString& text) {
  auto decoded =
      QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty()) {
    return nullptr;
  }
  return std::make_shared<const QByteArray>(std::move(decoded.decoded));
}

}  // namespace

// Also the content_id of the database row. A normalized slug "math" gives "math:v3" for version 3
// and "math:v1" for version 0.
QString subjectIconVersionKey(const QString& slug, int version) {
  return normalizeSubjectSlug(slug) + QStringLiteral(":v") +
         QString::number(effectiveVersion(version));
}

// "math:latest" does not begin with "math:v", so the clean-up of old versions in storeSubjectIcon
// leaves this key alone.
QString subjectIconLatestKey(const QString& slug) {
  return normalizeSubjectSlug(slug) + QStringLiteral(":latest");
}

// Adds the version to the query, so a new version is a new address and also a new hash for the
// database row. With version 3, an address without a query gets "?v=3" and one ending in
// "?size=64" gets "&v=3". Empty text or another scheme gives nullopt, which means there is nothing
// to download.
std::optional<QString> versionedIconUrl(const QString& iconUrl, int version) {
  const QString url = iconUrl.trimmed();
  if (url.isEmpty() ||
      !(url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://")))) {
    return std::nullopt;
  }
  return url + (url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) +
         QStringLiteral("v=") + QString::number(effectiveVersion(version));
}

// The pattern must stay the one isIconFileOf takes apart, otherwise written files are neither
// found again nor cleaned up.
QString subjectIconFileName(const QString& slug, int version, const QString& iconUrl) {
  return normalizeSubjectSlug(slug) + QStringLiteral("-v") +
         QString::number(effectiveVersion(version)) + QLatin1Char('.') + imageExtensionOf(iconUrl);
}

// Cuts at whichever of "?" and "#" comes first, so query values stay out of the log:
// "icon.png?v=3#top" becomes "icon.png".
QString iconUrlForLog(const QString& url) {
  qsizetype end = url.size();
  for (const QChar mark : {QLatin1Char('?'), QLatin1Char('#')}) {
    const qsizetype at = url.indexOf(mark);
    if (at >= 0 && at < end) {
      end = at;
    }
  }
  return url.left(end);
}

// Returns nullopt for an unusable address, a status other than 200 and an empty body; throws on a
// timeout, an oversized picture and a request that got no HTTP status. loadFromStores logs only
// the throws, and both outcomes lead it to the stale row.
QCoro::Task<std::optional<QByteArray>> downloadIconBytes(QString requestUrl) {
  const QUrl url(requestUrl, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() ||
      (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
    co_return std::nullopt;
  }
  // Declared before the reply, so it is destroyed after it.
  auto network = std::make_unique<QNetworkAccessManager>();
  QNetworkRequest request(url);
  request.setSslConfiguration(
      trustedSslConfiguration(QString::fromUtf8(build::kExtraCaFile), QStringLiteral("icons")));
  std::unique_ptr<QNetworkReply> reply(network->get(request));
  limitReplySize(reply.get(), kMaxIconBytes);
  // One limit for the connection (it ends when the answer's head arrives), one for the whole
  // download.
  bool timedOut = false;
  bool downloadTimedOut = false;
  QTimer connecting;
  connecting.setSingleShot(true);
  QObject::connect(&connecting, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
    timedOut = true;
    r->abort();
  });
  QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &connecting, &QTimer::stop);
  QTimer downloading;
  downloading.setSingleShot(true);
  QObject::connect(&downloading, &QTimer::timeout, reply.get(),
                   [&downloadTimedOut, r = reply.get()] {
                     downloadTimedOut = true;
                     r->abort();
                   });
  connecting.start(kConnectTimeoutMs);
  downloading.start(kDownloadTimeoutMs);
  // abort() finishes the reply as well, so this wait also ends when one of the timers fires.
  auto finishing = qCoro(reply.get()).waitForFinished();
  co_await finishing;
  connecting.stop();
  downloading.stop();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // The flags are checked before the status, because an aborted reply may already carry a status
  // or only a general cancel error.
  if (timedOut) {
    throw AppException(
        QStringLiteral("connection to %1 timed out after 10s").arg(iconUrlForLog(requestUrl)));
  }
  if (downloadTimedOut) {
    throw AppException(
        QStringLiteral("download of %1 timed out after 15s").arg(iconUrlForLog(requestUrl)));
  }
  if (replyTooLarge(reply.get())) {
    throw AppException(
        QStringLiteral("the icon at %1 is larger than 2 MiB").arg(iconUrlForLog(requestUrl)));
  }
  if (!status.isValid()) {
    QString why = reply->errorString();
    // Qt's error text can contain the address, either as it was given or as QUrl spells it, so
    // both forms are shortened before the text is thrown.
    why.replace(requestUrl, iconUrlForLog(requestUrl));
    why.replace(url.toString(), iconUrlForLog(requestUrl));
    throw AppException(redactSecrets(why));
  }
  if (status.toInt() != 200) {
    co_return std::nullopt;
  }
  // One byte more than allowed is requested, so a body over the limit shows up as too large
  // instead of being cut to a damaged picture.
  QByteArray body = reply->read(kMaxIconBytes + 1);
  if (body.size() > kMaxIconBytes) {
    throw AppException(
        QStringLiteral("the icon at %1 is larger than 2 MiB").arg(iconUrlForLog(requestUrl)));
  }
  if (body.isEmpty()) {
    co_return std::nullopt;
  }
  co_return body;
}

// The load coroutines call shared_from_this, so the service must belong to a shared_ptr from the
// start.
std::shared_ptr<SubjectIconCacheService> SubjectIconCacheService::create(
    std::shared_ptr<LocalDatabase> database, Downloader downloader, QString applicationSupport) {
  return std::shared_ptr<SubjectIconCacheService>(new SubjectIconCacheService(
      std::move(database), std::move(downloader), std::move(applicationSupport)));
}

SubjectIconCacheService::SubjectIconCacheService(std::shared_ptr<LocalDatabase> database,
                                                 Downloader downloader, QString applicationSupport)
    : database_(std::move(database)),
      downloader_(std::move(downloader)),
      applicationSupport_(std::move(applicationSupport)) {}

// Looks in memory only and starts no load. The exact version wins, then the address without its
// version, then the latest picture of the subject: when version 4 is asked for and only version 3
// is held, version 3 is shown until the new one arrives.
SubjectIconBytes SubjectIconCacheService::lookupSubjectIcon(
    const QString& slug, int version, const std::optional<QString>& iconUrl) const {
  const QString normalized = normalizeSubjectSlug(slug);
  std::vector<QString> keys{subjectIconVersionKey(normalized, version)};
  if (iconUrl && !iconUrl->trimmed().isEmpty()) {
    keys.push_back(iconUrl->trimmed());
  }
  keys.push_back(subjectIconLatestKey(normalized));
  for (const QString& key : keys) {
    const auto it = memory_.find(key);
    if (it != memory_.end()) {
      return it->second;
    }
  }
  return nullptr;
}

// Gives null when no source has a picture; errors of the load do not reach the caller. Only the
// exact version in memory ends the search early, because an older picture under the other keys
// must not prevent loading the new one.
QCoro::Task<SubjectIconBytes> SubjectIconCacheService::loadSubjectIcon(QString iconUrl, int version,
                                                                       QString slug) {
  if (disposed_) {
    co_return SubjectIconBytes();
  }
  auto self = shared_from_this();
  const std::optional<QString> requestUrl = versionedIconUrl(iconUrl, version);
  // Without a usable address no store is opened; whatever the memory holds for the subject has to
  // do.
  if (!requestUrl) {
    co_return lookupSubjectIcon(slug, version);
  }
  const int v = effectiveVersion(version);
  const QString normalized = normalizeSubjectSlug(slug);
  const QString versionKey = subjectIconVersionKey(normalized, v);
  // This is the hash of the versioned address, not of the picture. It tells later whether a row
  // was saved for the same address.
  const QString hash = contentSha256Hex(*requestUrl);
  if (const auto it = memory_.find(versionKey); it != memory_.end()) {
    SubjectIconBytes bytes = it->second;
    co_return bytes;
  }
  SubjectIconBytes result;
  try {
    auto start = [this, normalized, slug, v, versionKey, urlKey = iconUrl.trimmed(),
                  request = *requestUrl, hash] {
      return loadFromStores(normalized, slug, v, versionKey, urlKey, request, hash);
    };
    // Callers asking for the same slug and version at once share one run, and so one download.
    auto joining = joinSharedTask<SubjectIconBytes>(&inFlight_, versionKey, std::move(start));
    result = co_await joining;
  } catch (...) {
    result = nullptr;
  }
  co_return result;
}

QCoro::Task<std::optional<QuestionBankContentCacheTableData>> SubjectIconCacheService::readRow(
    QString versionKey) {
  auto reading = database_->readContentCacheRow(kSubjectIconContentType, versionKey);
  co_return co_await reading;
}

// Each source that fails or has nothing falls through to the next. slugAsGiven serves only the log
// line; the names and keys use the normalized slug.
QCoro::Task<SubjectIconBytes> SubjectIconCacheService::loadFromStores(
    QString slug, QString slugAsGiven, int version, QString versionKey, QString urlKey,
    QString requestUrl, QString hash) {
  auto self = shared_from_this();
  // 1. The database row, when it belongs to this very address.
  try {
    auto reading = readRow(versionKey);
    const auto row = co_await reading;
    // A row whose hash belongs to another address is passed over here and comes back only in step
    // 4.
    if (row && !row->ciphertext.isEmpty() && row->contentHash == hash) {
      if (SubjectIconBytes bytes = decodeBase64(row->ciphertext)) {
        storeSubjectIcon(slug, version, urlKey, bytes);
        co_return bytes;
      }
    }
  } catch (...) {
  }
  // 2. The file.
  {
    auto reading = readSubjectIconFile(slug, version);
    SubjectIconBytes bytes = co_await reading;
    if (bytes && !bytes->isEmpty()) {
      storeSubjectIcon(slug, version, urlKey, bytes);
      // Copies the file's picture into the database, so the next load that misses memory can end
      // at step 1. The caller does not wait for it, and a failure is logged inside.
      auto storing = storeSubjectIconRow(slug, versionKey, bytes, hash);
      Q_UNUSED(storing);
      co_return bytes;
    }
  }
  // 3. The network.
  {
    std::optional<QByteArray> downloaded;
    std::exception_ptr failure;
    try {
      // Without a downloader both results stay empty, so the search goes on to step 4 with nothing
      // logged.
      if (downloader_) {
        auto downloading = downloader_(requestUrl);
        downloaded = co_await downloading;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      logLine(QStringLiteral("SubjectIconCacheService download failed for ") + slugAsGiven +
              QStringLiteral(": ") + redactSecrets(errorText(failure)));
    } else if (downloaded && !downloaded->isEmpty()) {
      auto bytes = std::make_shared<const QByteArray>(std::move(*downloaded));
      storeSubjectIcon(slug, version, urlKey, bytes);
      auto storing = storeSubjectIconRow(slug, versionKey, bytes, hash);
      // The row is awaited before the picture is returned, while the file is written without
      // waiting.
      co_await storing;
      auto writing = writeSubjectIconFile(slug, version, urlKey, bytes);
      Q_UNUSED(writing);
      co_return bytes;
    }
  }
  // 4. A stale row of an earlier address.
  try {
    auto reading = readRow(versionKey);
    const auto row = co_await reading;
    // The hash is deliberately not compared: an older picture under the same version key is
    // preferred to none.
    if (row && !row->ciphertext.isEmpty()) {
      if (SubjectIconBytes bytes = decodeBase64(row->ciphertext)) {
        storeSubjectIcon(slug, version, urlKey, bytes);
        co_return bytes;
      }
    }
  } catch (...) {
  }
  co_return SubjectIconBytes();
}

QCoro::Task<void> SubjectIconCacheService::prefetchSubjectIcons(
    std::vector<SubjectIconEntry> entries) {
  auto self = shared_from_this();
  std::vector<QCoro::Task<SubjectIconBytes>> loads;
  for (const SubjectIconEntry& entry : entries) {
    if (versionedIconUrl(entry.iconUrl, entry.iconVersion)) {
      // A QCoro task starts running when it is created, so the loads overlap here and the second
      // loop only waits for them. Entries without an http or https address are skipped.
      loads.push_back(loadSubjectIcon(entry.iconUrl, entry.iconVersion, entry.subjectSlug));
    }
  }
  for (auto& load : loads) {
    co_await load;
  }
}

// Keeps one version per subject in memory. Storing "math:v3" removes "math:v2", then sets
// "math:v3", "math:latest" and the address key to the same shared bytes. Null bytes and calls
// after disposal change nothing.
void SubjectIconCacheService::storeSubjectIcon(const QString& slug, int version,
                                               const QString& urlKey, SubjectIconBytes bytes) {
  if (disposed_ || !bytes) {
    return;
  }
  const QString normalized = normalizeSubjectSlug(slug);
  const QString versionKey = subjectIconVersionKey(normalized, version);
  const QString prefix = normalized + QStringLiteral(":v");
  for (auto it = memory_.begin(); it != memory_.end();) {
    if (it->first.startsWith(prefix) && it->first != versionKey) {
      // erase returns the next position, so the iterator is advanced only in the other branch.
      it = memory_.erase(it);
    } else {
      ++it;
    }
  }
  memory_[versionKey] = bytes;
  memory_[subjectIconLatestKey(normalized)] = bytes;
  // Stored trimmed, as lookups trim it.
  if (const QString url = urlKey.trimmed(); !url.isEmpty()) {
    memory_[url] = bytes;
  }
  // Comes last, so that a listener looking up the icon already finds the new picture.
  notifyListeners();
}

// Removes the rows of the subject's other versions. The ":v" after the slug keeps subjects with
// longer names out: "math:v" does not match "math-2:v1". The row of versionKey stays, since the
// following insert replaces it.
QCoro::Task<void> SubjectIconCacheService::deleteOldSubjectIconRows(QString slug,
                                                                    QString versionKey) {
  const auto table = database_->questionBankContentCacheTable();
  auto deleting =
      database_->remove(table, SqlWhere()
                                   .equals("content_type", kSubjectIconContentType)
                                   .beginsWith("content_id", slug + QStringLiteral(":v"))
                                   .notEquals("content_id", versionKey));
  co_await deleting;
}

// A failure here is logged and not passed on, because the picture is already in memory and the
// caller can still be served.
QCoro::Task<void> SubjectIconCacheService::storeSubjectIconRow(QString slug, QString versionKey,
                                                               SubjectIconBytes bytes,
                                                               QString hash) {
  if (disposed_ || !bytes) {
    co_return;
  }
  auto self = shared_from_this();
  std::exception_ptr failure;
  try {
    auto deleting = deleteOldSubjectIconRows(normalizeSubjectSlug(slug), versionKey);
    co_await deleting;
    QuestionBankContentCacheTableCompanion row;
    row.contentType = kSubjectIconContentType;
    row.contentId = versionKey;
    // The column holds the picture as Base64 text, which decodeBase64 turns back into bytes when
    // the row is read.
    row.ciphertext = QString::fromLatin1(bytes->toBase64());
    row.contentHash = hash;
    row.fetchedAt = QDateTime::currentMSecsSinceEpoch();
    auto inserting =
        database_->insert(database_->questionBankContentCacheTable(), row, OnConflict::replace);
    co_await inserting;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logLine(QStringLiteral("SubjectIconCacheService _writeToSqlite error: ") +
            redactSecrets(errorText(failure)));
  }
}

// Creates the folders when needed, the parent first. nullopt, for an empty base path or a folder
// that cannot be prepared, turns both reading and writing of files into a step without effect.
std::optional<QString> SubjectIconCacheService::subjectIconDirectory() const {
  if (applicationSupport_.isEmpty()) {
    return std::nullopt;
  }
  const QString folder = QDir(applicationSupport_).filePath(QString::fromLatin1(kFolderName));
  if (!makePrivateFolder(applicationSupport_, true) || !makePrivateFolder(folder, true)) {
    return std::nullopt;
  }
  return folder;
}

QCoro::Task<void> SubjectIconCacheService::writeSubjectIconFile(QString slug, int version,
                                                                QString iconUrl,
                                                                SubjectIconBytes bytes) {
  if (disposed_ || !bytes) {
    co_return;
  }
  auto self = shared_from_this();
  const std::optional<QString> folder = subjectIconDirectory();
  if (!folder || disposed_) {
    co_return;
  }
  const QString normalized = normalizeSubjectSlug(slug);
  const QString name = subjectIconFileName(normalized, version, iconUrl);
  // The work gets copies and shared bytes and does not use the service itself, so it shares no
  // changing state with the event loop.
  auto writing = runInBackground(nullptr, [dir = *folder, name, normalized, bytes] {
    // Old files go only after the new one is written; if writing fails they stay.
    if (!writePrivateFile(QDir(dir).filePath(name), *bytes, nullptr)) {
      return;
    }
    // Older versions and other image types of this subject only.
    const QStringList names = QDir(dir).entryList(QDir::Files);
    for (const QString& other : names) {
      // After "math-v3.png" is written, "math-v2.png" and "math-v3.svg" are removed, while
      // "physics-v1.png" stays.
      if (other != name && isIconFileOf(other.toLower(), normalized, std::nullopt)) {
        QFile::remove(QDir(dir).filePath(other));
      }
    }
  });
  // A failed write is dropped silently: the picture is already in memory, and a later load can
  // fetch it again.
  try {
    co_await writing;
  } catch (...) {
  }
}

// The image type is not known here, so the folder is searched for the version under any known
// type, and the first match is used. Null means no folder, no match or an unreadable file.
QCoro::Task<SubjectIconBytes> SubjectIconCacheService::readSubjectIconFile(QString slug,
                                                                           int version) {
  const std::optional<QString> folder = subjectIconDirectory();
  if (!folder) {
    co_return SubjectIconBytes();
  }
  const QString normalized = normalizeSubjectSlug(slug);
  const int v = effectiveVersion(version);
  auto reading = runInBackground(nullptr, [dir = *folder, normalized, v]() -> SubjectIconBytes {
    const QStringList names = QDir(dir).entryList(QDir::Files);
    for (const QString& name : names) {
      if (isIconFileOf(name.toLower(), normalized, v)) {
        QFile file(QDir(dir).filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
          return nullptr;
        }
        // An empty file gives empty bytes rather than null; loadFromStores checks for that and
        // goes on to the network.
        return std::make_shared<const QByteArray>(file.readAll());
      }
    }
    return nullptr;
  });
  try {
    SubjectIconBytes bytes = co_await reading;
    co_return bytes;
  } catch (...) {
  }
  co_return SubjectIconBytes();
}

// Later calls do nothing. Loads still running keep the service alive through self, but the
// disposed_ checks stop them from storing their result or telling listeners.
void SubjectIconCacheService::disposeSubjectIconCache() {
  if (disposed_) {
    return;
  }
  disposed_ = true;
  memory_.clear();
  inFlight_.clear();
  listeners_.clear();
}

ListenerId SubjectIconCacheService::addListener(std::function<void()> callback) {
  return listeners_.add(std::move(callback));
}

void SubjectIconCacheService::removeListener(ListenerId id) {
  listeners_.remove(id);
}

void SubjectIconCacheService::notifyListeners() {
  listeners_.notify();
}

// Gives null without a scope and when the provider throws, so callers must be ready to do without
// the cache.
std::shared_ptr<SubjectIconCacheService> subjectIconCacheOf(ProviderScope* scope) {
  if (!scope) {
    return nullptr;
  }
  try {
    return scope->read(subjectIconCacheProvider);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace lumora
