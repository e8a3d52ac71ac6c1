/*
 * Preferences live in one in-memory JSON object that is mirrored to a file. Loading replaces the
 * object with the file's content, the getters answer from memory alone, and a change edits memory
 * first and then awaits a rewrite of the whole object. Reads and writes of the file go through a
 * single-thread pool, so disk work keeps the order in which it was queued. Loading has to finish
 * before the first change, because it overwrites whatever is in memory when it resumes.
 */
#include "app/core/preferences_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/core/background.h"
#include "app/core/bounded_json.h"
#include "app/core/log.h"
#include "app/core/private_files.h"

namespace lumora {
namespace {

// Keeps three outcomes apart: no file leaves both members at their defaults, a file that would not
// open sets readFailed, and an opened one fills bytes, possibly with an empty array.
struct LoadResult {
  std::optional<QByteArray> bytes;  // none: no file
  bool readFailed = false;
};

LoadResult readFile(const QString& path) {
  QFile file(path);
  if (!file.exists()) {
    return {};
  }
  tightenPrivateFile(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {std::nullopt, true};
  }
  return {file.readAll(), false};
}

// The folder is made on each write, so the first save works in a new profile. Its result is
// ignored because a missing folder makes the write itself fail, and that fills `error`.
bool writeFile(const QString& path, const QByteArray& bytes, QString* error) {
  makePrivateFolder(QFileInfo(path).absolutePath(), true);
  return writePrivateFile(path, bytes, error);
}

}  // namespace

PreferencesStore::PreferencesStore(QString filePath) : filePath_(std::move(filePath)) {
  // With more threads an older snapshot could be renamed into place after a newer one and undo it.
  writer_.setMaxThreadCount(1);
}

PreferencesStore::~PreferencesStore() {
  // Blocks until queued writes have run, so a change made just before shutdown still reaches the
  // file.
  writer_.waitForDone();
}

QCoro::Task<void> PreferencesStore::load() {
  const QString path = filePath_;
  auto reading = runInBackground(&writer_, [path] { return readFile(path); });
  const LoadResult result = co_await reading;
  // Reset before looking at the result, so a missing or unreadable file also clears what an
  // earlier load left.
  values_ = nlohmann::ordered_json::object();
  if (result.readFailed) {
    logLine(QStringLiteral("[PreferencesStore] Could not read ") + path +
            QStringLiteral("; starting empty."));
  } else if (result.bytes) {
    auto parsed = parseBoundedJson<nlohmann::ordered_json>(
        std::string_view(result.bytes->constData(), result.bytes->size()));
    // Valid JSON that is not an object, such as `[1]`, is treated like a parse failure, since the
    // lookups need keys.
    if (!parsed.is_discarded() && parsed.is_object()) {
      values_ = std::move(parsed);
    } else {
      // The next save would replace the bad file, so it is moved first; the millisecond stamp
      // keeps earlier copies from clashing.
      const QString aside =
          path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentMSecsSinceEpoch());
      QFile::rename(path, aside);
      logLine(QStringLiteral("[PreferencesStore] Unreadable preferences kept aside as ") + aside +
              QStringLiteral("; starting empty."));
    }
  }
  // Set after each outcome: true means loading finished, not that a file was found or usable.
  loaded_ = true;
}

// The pointer leads into values_, where adding or erasing a key can move elements, so it must be
// used before any change.
const nlohmann::ordered_json* PreferencesStore::find(const QString& key) const {
  const auto it = values_.find(key.toStdString());
  return it == values_.end() ? nullptr : &*it;
}

bool PreferencesStore::contains(const QString& key) const {
  return find(key) != nullptr;
}

// A value of another type reads as absent: a stored 1 or "true" gives none, not true.
std::optional<bool> PreferencesStore::getBool(const QString& key) const {
  const auto* v = find(key);
  return v && v->is_boolean() ? std::optional<bool>(v->get<bool>()) : std::nullopt;
}

std::optional<qint64> PreferencesStore::getInt(const QString& key) const {
  const auto* v = find(key);
  return v && v->is_number_integer() ? std::optional<qint64>(v->get<qint64>()) : std::nullopt;
}

std::optional<QString> PreferencesStore::getString(const QString& key) const {
  const auto* v = find(key);
  return v && v->is_string() ? std::optional<QString>(QString::fromStdString(v->get<std::string>()))
                             : std::nullopt;
}

// One element that is not a string voids the whole list: ["a", 1] gives none, while [] gives an
// empty list.
std::optional<QStringList> PreferencesStore::getStringList(const QString& key) const {
  const auto* v = find(key);
  if (!v || !v->is_array()) {
    return std::nullopt;
  }
  QStringList list;
  for (const auto& e : *v) {
    if (!e.is_string()) {
      return std::nullopt;
    }
    list.append(QString::fromStdString(e.get<std::string>()));
  }
  return list;
}

// Memory changes before the write, so readers see the new value even if saving then throws;
// nothing is rolled back. `key` is a reference, so it is used before the suspension and not after
// it.
QCoro::Task<void> PreferencesStore::set(const QString& key, nlohmann::ordered_json value) {
  values_[key.toStdString()] = std::move(value);
  co_await persist();
}

QCoro::Task<void> PreferencesStore::setBool(const QString& key, bool value) {
  co_await set(key, value);
}

QCoro::Task<void> PreferencesStore::setInt(const QString& key, qint64 value) {
  co_await set(key, value);
}

QCoro::Task<void> PreferencesStore::setString(const QString& key, const QString& value) {
  co_await set(key, value.toStdString());
}

QCoro::Task<void> PreferencesStore::setStringList(const QString& key, const QStringList& value) {
  auto array = nlohmann::ordered_json::array();
  for (const QString& s : value) {
    array.push_back(s.toStdString());
  }
  co_await set(key, std::move(array));
}

// Absent keys are skipped, and the whole batch costs one write.
QCoro::Task<void> PreferencesStore::remove(const QStringList& keys) {
  for (const QString& key : keys) {
    values_.erase(key.toStdString());
  }
  co_await persist();
}

QCoro::Task<void> PreferencesStore::persist() {
  // The text is made here, not on the pool thread, so later changes to values_ cannot race with
  // the write.
  const QByteArray bytes = QByteArray::fromStdString(values_.dump(2));
  const QString path = filePath_;
  auto writing = runInBackground(&writer_, [path, bytes] {
    QString e;
    return writeFile(path, bytes, &e) ? QString() : (e.isEmpty() ? QStringLiteral("write") : e);
  });
  const QString error = co_await writing;
  if (!error.isEmpty()) {
    throw PreferencesException(QStringLiteral("could not save preferences"), error);
  }
}

}  // namespace lumora
