/*
 * Opens, checks, repairs and migrates the application's SQLite file and runs statements on it from
 * a single thread. A statement goes from LocalDatabase to the pool of DatabaseCore, whose one
 * thread calls DatabaseWorker::open; the first such call opens the file through openLocalDatabase,
 * and later ones reuse the connection. A damaged file is moved aside and replaced, either during
 * that opening or when the first statement meets the damage. The names of written tables come back
 * to notify, which starts the watchers that read them. Closing is a job queued behind the earlier
 * statements.
 */
#include "app/data/local_database.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include "app/core/log.h"
#include "app/core/private_files.h"
#include "app/data/attempt_outbox.h"

namespace lumora {

// WAL mode is stored in the file, but the other four settings belong to the connection and are
// lost with it, so this must run at each opening. A negative cache_size counts KiB: -8000 allows
// about 8 MB.
void configureDatabaseConnection(SqlConnection& connection) {
  connection.exec(QStringLiteral("PRAGMA journal_mode = WAL;"));
  connection.exec(QStringLiteral("PRAGMA synchronous = NORMAL;"));
  connection.exec(QStringLiteral("PRAGMA temp_store = MEMORY;"));
  connection.exec(QStringLiteral("PRAGMA cache_size = -8000;"));
  connection.exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
}

void createAllTables(SqlConnection& connection) {
  for (const TableSchema* schema : allTableSchemas()) {
    connection.exec(schema->createStatement());
  }
}

namespace {

// Calls queued before every call carried an idempotency key get theirs now, once, so that a
// repeat after a lost answer is known as one.
void keyQueuedCalls(SqlConnection& connection) {
  const QString table = quoteIdentifier(questionBankAttemptOutboxSchema().name);
  const std::vector<SqlRow> rows = connection.query(
      QStringLiteral("SELECT \"id\", \"payload_json\", \"created_at\" FROM ") + table);
  for (const SqlRow& row : rows) {
    if (!row.at(0).isInteger() || !row.at(1).isText()) {
      continue;
    }
    auto payload = nlohmann::ordered_json::parse(row.at(1).text().toStdString(), nullptr, false);
    if (!payload.is_object() || payload.contains("p_idempotency_key")) {
      continue;  // an unreadable payload is dropped by the next flush
    }
    const std::int64_t queuedAt = row.at(2).isInteger() ? row.at(2).integer() : 0;
    // Row 7 gets its key from the text "queued:7" and its created_at times 1000, or 0 when
    // created_at is not an integer. Rows that already have a key were skipped above, so a second
    // run leaves them alone.
    payload["p_idempotency_key"] =
        makeIdempotencyKey(QStringLiteral("queued:") + QString::number(row.at(0).integer()),
                           queuedAt * 1000)
            .toStdString();
    connection.execute(QStringLiteral("UPDATE ") + table +
                           QStringLiteral(" SET \"payload_json\" = ? WHERE \"id\" = ?"),
                       {QString::fromStdString(payload.dump()), row.at(0).integer()});
  }
}

}  // namespace

void migrateLocalDatabase(SqlConnection& connection, int from, int to) {
  if (from > to) {
    logLine(QStringLiteral("[LocalDatabase] stored schema version %1 is newer than %2; "
                           "no migration step runs")
                .arg(from)
                .arg(to));
    return;
  }
  // Each test stands alone, so an old file passes through the later steps in order: version 1 runs
  // both, version 2 only the second. A new file arrives as version 0 after createAllTables, so the
  // steps must also work on finished tables.
  if (from < 2) {
    connection.exec(essayAnswerDraftsSchema().createStatement());
  }
  if (from < 3) {
    keyQueuedCalls(connection);
  }
}

std::int64_t readUserVersion(SqlConnection& connection) {
  return connection.queryValue(QStringLiteral("PRAGMA user_version;")).integer();
}

bool isCorruptDatabaseError(int code) {
  // SQLite keeps the primary code in the low eight bits: SQLITE_CORRUPT_VTAB is 267, and 267 &
  // 0xff gives 11, SQLITE_CORRUPT.
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

void checkDatabaseIntegrity(SqlConnection& connection) {
  const std::vector<SqlRow> rows = connection.query(QStringLiteral("PRAGMA quick_check;"));
  // A sound file gives exactly one row with the text "ok"; otherwise the first row's text is
  // reported. The SQLITE_CORRUPT code thrown below is what makes DatabaseWorker::open replace the
  // file.
  if (rows.size() == 1 && rows.front().size() == 1 && rows.front().at(0).isText() &&
      rows.front().at(0).text() == QLatin1String("ok")) {
    return;
  }
  QString first = rows.empty() || rows.front().size() == 0 ? QString() : rows.front().at(0).text();
  throw SqliteException(QStringLiteral("integrity check failed: ") + first, SQLITE_CORRUPT);
}

QString setAsideCorruptDatabase(const QString& path) {
  // The copy's -wal and -shm keep SQLite's names beside it, so it opens as it was.
  QString base;
  // The stamp goes up by one until the name is free, so earlier copies are not overwritten: if
  // .corrupt-1000 is taken, .corrupt-1001 is tried.
  for (qint64 stamp = QDateTime::currentMSecsSinceEpoch();; ++stamp) {
    base = path + QStringLiteral(".corrupt-") + QString::number(stamp);
    if (!QFile::exists(base) && !QFile::exists(base + QStringLiteral("-wal")) &&
        !QFile::exists(base + QStringLiteral("-shm"))) {
      break;
    }
  }
  for (const QString& suffix :
       {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
    const QString from = path + suffix;
    if (!QFile::exists(from)) {
      continue;
    }
    const QString to = base + suffix;
    // A file that cannot be moved is deleted, since a -wal or -journal left at the old path could
    // be taken by SQLite as part of the new database. Only when both fail does this give up, with
    // a code that does not count as damage.
    if (QFile::rename(from, to)) {
      QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } else if (!QFile::remove(from)) {
      throw SqliteException(QStringLiteral("cannot move the damaged database aside"),
                            SQLITE_CANTOPEN);
    }
  }
  return base;
}

std::unique_ptr<SqlConnection> openLocalDatabase(const QString& path) {
  // SQLite gives the -wal, -shm and -journal files the mode of the database file.
  preparePrivateFile(path);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    tightenPrivateFile(path + QLatin1String(suffix));
  }
  auto connection = std::make_unique<SqlConnection>(path);
  configureDatabaseConnection(*connection);
  checkDatabaseIntegrity(*connection);
  const std::int64_t stored = readUserVersion(*connection);
  if (stored == kLocalSchemaVersion) {
    return connection;
  }
  if (stored == 0) {
    createAllTables(*connection);
  }
  const int from = stored > INT32_MAX ? INT32_MAX : stored < INT32_MIN ? INT32_MIN : int(stored);
  // The new version is written only after the steps succeed; if one throws, the file keeps its old
  // number and the next opening runs them again.
  migrateLocalDatabase(*connection, from, kLocalSchemaVersion);
  // The version is our own constant; PRAGMA values cannot be bound.
  connection->exec(QStringLiteral("PRAGMA user_version = %1;").arg(kLocalSchemaVersion));
  return connection;
}

namespace detail {

namespace {

QString databasePath(const QString& documents) {
  if (documents.isEmpty()) {
    return {};
  }
  return QDir::toNativeSeparators(
      QDir(documents).filePath(QString::fromLatin1(LocalDatabase::kFileName)));
}

}  // namespace

// Gives the open connection, opening it when there is none yet. A failed opening is remembered and
// rethrown to later statements without another try, even after closing, since it is tested first.
SqlConnection& DatabaseWorker::open() {
  if (failure) {
    std::rethrow_exception(failure);
  }
  if (closed) {
    throw LocalDatabaseClosedException();
  }
  if (connection) {
    return *connection;
  }
  try {
    if (documentsFolder.isEmpty() || !makePrivateFolder(documentsFolder, false)) {
      throw MissingPlatformDirectoryException(
          QStringLiteral("Unable to get application documents directory"));
    }
    const QString path = databasePath(documentsFolder);
    try {
      connection = openLocalDatabase(path);
    } catch (const SqliteException& e) {
      if (!isCorruptDatabaseError(e.code())) {
        throw;
      }
      connection.reset();
      replaceCorruptFile(path, e);
      connection = openLocalDatabase(path);
    }
  } catch (...) {
    failure = std::current_exception();
    throw;
  }
  return *connection;
}

void DatabaseWorker::replaceCorruptFile(const QString& path, const SqliteException& error) {
  texts = StatementTexts{};  // its statements belonged to the old connection
  const QString kept = setAsideCorruptDatabase(path);
  logLine(QStringLiteral("[LocalDatabase] the database was damaged (") + error.message() +
          QStringLiteral("); it was moved to ") + QDir::toNativeSeparators(kept) +
          QStringLiteral(" and a new one was created"));
}

bool DatabaseWorker::recoverFromFirstUse(const SqliteException& error) {
  // The flag is set before the tests, so the first failure of any kind uses up the one chance to
  // recover. A failed opening leaves no connection and gives false here, so its error goes on to
  // the caller.
  const bool first = !used;
  used = true;
  if (!first || !connection || !isCorruptDatabaseError(error.code())) {
    return false;
  }
  connection.reset();
  const QString path = databasePath(documentsFolder);
  try {
    replaceCorruptFile(path, error);
    connection = openLocalDatabase(path);
  } catch (...) {
    failure = std::current_exception();
    throw;
  }
  return true;
}

DatabaseCore::DatabaseCore(QString documentsFolder) : worker_(std::make_shared<DatabaseWorker>()) {
  worker_->documentsFolder = std::move(documentsFolder);
  // One thread makes the pool a queue: statements run singly, and the worker state needs no lock.
  // Without expiry the thread stays, so the connection remains on the thread that opened it.
  pool_.setMaxThreadCount(1);
  pool_.setExpiryTimeout(-1);
}

DatabaseCore::~DatabaseCore() {
  // Watchers marked dead ignore results that arrive late. The job below closes the connection on
  // the worker thread, and waiting for it also lets queued statements finish; after an earlier
  // close it changes nothing.
  for (auto& [id, watcher] : watchers_) {
    watcher->alive = false;
  }
  std::shared_ptr<DatabaseWorker> worker = worker_;
  pool_.start([worker] {
    worker->connection.reset();
    worker->closed = true;
  });
  pool_.waitForDone();
}

std::uint64_t DatabaseCore::addWatcher(std::shared_ptr<WatcherBase> watcher) {
  const std::uint64_t id = ++nextWatcher_;
  watchers_.emplace(id, std::move(watcher));
  return id;
}

void DatabaseCore::removeWatcher(std::uint64_t id) {
  auto it = watchers_.find(id);
  if (it != watchers_.end()) {
    // A queued delivery may still reach this watcher after it is erased, so the flag is what stops
    // it.
    it->second->alive = false;
    watchers_.erase(it);
  }
}

void DatabaseCore::notify(const std::set<QString>& tables) {
  if (tables.empty()) {
    return;
  }
  std::vector<std::shared_ptr<WatcherBase>> due;
  for (auto& [id, watcher] : watchers_) {
    for (const QString& table : tables) {
      if (watcher->tables.contains(table)) {
        due.push_back(watcher);
        break;
      }
    }
  }
  for (const auto& watcher : due) {
    if (!watcher->alive) {
      continue;
    }
    // A running query may have read the old rows, so it is marked to run again after delivering.
    // Three writes during one run cause one repeat, not three.
    if (watcher->running) {
      watcher->dirty = true;
    } else {
      watcher->start();
    }
  }
}

}  // namespace detail

LocalDatabase::LocalDatabase(Folders folders)
    : folders_(std::move(folders)),
      core_(std::make_shared<detail::DatabaseCore>(folders_.documents)),
      contentCache_(this),
      outbox_(this),
      pointClaims_(this),
      progress_(this),
      urtResults_(urtResultsSchema(), this),
      flags_(this),
      wrongAnswers_(this),
      streak_(this),
      diagnostics_(diagnosticsOutboxSchema(), this),
      drafts_(this) {}

LocalDatabase::~LocalDatabase() {
  if (!core_->closing) {
    core_->closing = true;
    std::shared_ptr<detail::DatabaseWorker> worker = core_->worker();
    core_->pool()->start([worker] {
      worker->connection.reset();
      worker->closed = true;
    });
  }
}

QString LocalDatabase::path() const {
  return detail::databasePath(folders_.documents);
}

std::vector<const TableHandleBase*> LocalDatabase::allTables() const {
  return {&contentCache_, &outbox_,       &pointClaims_, &progress_,    &urtResults_,
          &flags_,        &wrongAnswers_, &streak_,      &diagnostics_, &drafts_};
}

QCoro::Task<std::int64_t> LocalDatabase::remove(TableHandleBase table, SqlWhere where) {
  return run<std::int64_t>([table, where](DatabaseSession& s) { return s.remove(table, where); });
}

QCoro::Task<std::optional<QuestionBankContentCacheTableData>> LocalDatabase::readContentCacheRow(
    QString contentType, QString contentId) {
  TableHandle<QuestionBankContentCacheTable> table = contentCache_;
  return run<std::optional<QuestionBankContentCacheTableData>>(
      [table, contentType, contentId](DatabaseSession& s) {
        return s.selectOne(table, SqlWhere()
                                      .equals(QStringLiteral("content_type"), contentType)
                                      .equals(QStringLiteral("content_id"), contentId));
      });
}

Stream<std::vector<TestbankFlagsTableData>> LocalDatabase::watchSavedQuestions(
    std::optional<QString> subjectSlug) {
  // Streams are kept per subject, and "no subject" is a key of its own, distinct from an empty
  // text; for it the query adds no condition and reads all subjects.
  auto it = savedStreams_.find(subjectSlug);
  if (it == savedStreams_.end()) {
    TableHandle<TestbankFlagsTable> table = flags_;
    auto stream = watch<std::vector<TestbankFlagsTableData>>(
        {table.name()}, [table, subjectSlug](DatabaseSession& s) {
          SqlWhere where;
          if (subjectSlug) {
            where.equals(QStringLiteral("subject_slug"), *subjectSlug);
          }
          return s.select(table, where, {{QStringLiteral("created_at"), true}});
        });
    it = savedStreams_.emplace(subjectSlug, std::move(stream)).first;
  }
  return it->second;
}

Stream<std::vector<TestbankWrongAnswersTableData>> LocalDatabase::watchMistakes(
    std::optional<QString> subjectSlug) {
  auto it = mistakeStreams_.find(subjectSlug);
  if (it == mistakeStreams_.end()) {
    TableHandle<TestbankWrongAnswersTable> table = wrongAnswers_;
    auto stream = watch<std::vector<TestbankWrongAnswersTableData>>(
        {table.name()}, [table, subjectSlug](DatabaseSession& s) {
          SqlWhere where;
          if (subjectSlug) {
            where.equals(QStringLiteral("subject_slug"), *subjectSlug);
          }
          return s.select(table, where, {{QStringLiteral("updated_at"), true}});
        });
    it = mistakeStreams_.emplace(subjectSlug, std::move(stream)).first;
  }
  return it->second;
}

QCoro::Task<void> LocalDatabase::close() {
  std::shared_ptr<detail::DatabaseCore> core = core_;
  if (core->closing) {
    co_return;
  }
  // Set before the wait, so a second close returns at once, possibly before the first has
  // finished, and the destructor does not queue the job again.
  core->closing = true;
  std::shared_ptr<detail::DatabaseWorker> worker = core->worker();
  auto closing = runInBackground(core->pool(), [worker] {
    worker->connection.reset();
    worker->closed = true;
  });
  co_await closing;
}

}  // namespace lumora
