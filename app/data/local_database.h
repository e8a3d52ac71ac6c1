#pragma once

// The application's one local SQLite database, "lumora.db" in the documents folder.
//
// One connection lives on the database's own worker thread and is opened by the first
// statement; every statement runs there, one at a time, and its result comes back to the
// caller's event loop, so the UI thread never waits on SQLite:
//
//   LocalDatabase db(folders);
//   auto reading = db.readContentCacheRow(QStringLiteral("toc"), id);
//   std::optional<QuestionBankContentCacheTableData> row = co_await reading;
//
// Watched queries run again, and deliver their result again, after every write made through
// this database to a table they read.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/core/app_exception.h"
#include "app/core/async_value.h"
#include "app/core/background.h"
#include "app/core/folders.h"
#include "app/data/database_session.h"
#include "app/data/local_tables.h"
#include "app/data/sql_connection.h"

namespace lumora {

// The platform has no documents folder.
class MissingPlatformDirectoryException : public AppException {
 public:
  using AppException::AppException;
  QString typeName() const override { return QStringLiteral("MissingPlatformDirectoryException"); }
};

// A statement issued after close().
class LocalDatabaseClosedException : public AppException {
 public:
  LocalDatabaseClosedException() : AppException(QStringLiteral("The local database is closed")) {}
  QString typeName() const override { return QStringLiteral("LocalDatabaseClosedException"); }
};

// The set-up and migration steps, run on an open connection.
void configureDatabaseConnection(SqlConnection& connection);
void createAllTables(SqlConnection& connection);
void migrateLocalDatabase(SqlConnection& connection, int from, int to);
std::int64_t readUserVersion(SqlConnection& connection);
// Opens `path`, runs the set-up, checks the file and brings the schema to version 2.
std::unique_ptr<SqlConnection> openLocalDatabase(const QString& path);
// SQLITE_CORRUPT or SQLITE_NOTADB, extended codes included.
bool isCorruptDatabaseError(int code);
// Throws SqliteException with SQLITE_CORRUPT when SQLite's quick check finds damage.
void checkDatabaseIntegrity(SqlConnection& connection);
// Moves the closed database at `path` and its -wal and -shm aside (owner-only), for support;
// gives the new path of the database file.
QString setAsideCorruptDatabase(const QString& path);

namespace detail {

// Worker-side state; touched only on the worker thread.
struct DatabaseWorker {
  QString documentsFolder;
  std::unique_ptr<SqlConnection> connection;
  StatementTexts texts;
  std::exception_ptr failure;
  bool closed = false;
  bool used = false;  // a statement ran on the connection

  SqlConnection& open();
  // A damaged file met by the first statement: moves it aside, opens a new one and gives true;
  // false for any other failure.
  bool recoverFromFirstUse(const SqliteException& error);

 private:
  void replaceCorruptFile(const QString& path, const SqliteException& error);
};

struct WatcherBase {
  std::set<QString> tables;
  bool alive = true;
  bool running = false;
  bool dirty = false;
  virtual ~WatcherBase() = default;
  virtual void start() = 0;
};

// Shared by the database and its running statements.
class DatabaseCore {
 public:
  explicit DatabaseCore(QString documentsFolder);
  ~DatabaseCore();

  QThreadPool* pool() { return &pool_; }
  QObject* context() { return &context_; }
  const std::shared_ptr<DatabaseWorker>& worker() const { return worker_; }

  std::uint64_t addWatcher(std::shared_ptr<WatcherBase> watcher);
  void removeWatcher(std::uint64_t id);
  void notify(const std::set<QString>& tables);

  bool closing = false;

 private:
  QObject context_;  // delivers results on the owner's thread
  std::shared_ptr<DatabaseWorker> worker_;
  std::map<std::uint64_t, std::shared_ptr<WatcherBase>> watchers_;
  std::uint64_t nextWatcher_ = 0;
  QThreadPool pool_;  // one thread; destroyed first, so running jobs end before the rest
};

template <class R>
R performOnce(DatabaseWorker& worker, const std::function<R(DatabaseSession&)>& work,
              bool inTransaction, std::set<QString>& written) {
  SqlConnection& connection = worker.open();
  DatabaseSession session(connection, worker.texts);
  // A rolled-back transaction changed no table, so no watched query runs again for it.
  struct Collect {
    DatabaseSession& session;
    std::set<QString>& written;
    bool rolledBack = false;
    ~Collect() {
      if (rolledBack) {
        written.clear();
      } else {
        written = session.writtenTables();
      }
    }
  } collect{session, written};
  if (!inTransaction) {
    return work(session);
  }
  collect.rolledBack = true;
  if constexpr (std::is_void_v<R>) {
    session.transaction([&] { work(session); });
    collect.rolledBack = false;
  } else {
    std::optional<R> result;
    session.transaction([&] { result.emplace(work(session)); });
    collect.rolledBack = false;
    return std::move(*result);
  }
}

// Runs `work` on the open connection. A damaged file found by the first statement is
// replaced by a new one, and the statement runs again there.
template <class R>
R perform(DatabaseWorker& worker, const std::function<R(DatabaseSession&)>& work,
          bool inTransaction, std::set<QString>& written) {
  try {
    if constexpr (std::is_void_v<R>) {
      performOnce<R>(worker, work, inTransaction, written);
      worker.used = true;
      return;
    } else {
      R result = performOnce<R>(worker, work, inTransaction, written);
      worker.used = true;
      return result;
    }
  } catch (const SqliteException& e) {
    if (!worker.recoverFromFirstUse(e)) {
      throw;
    }
  }
  return performOnce<R>(worker, work, inTransaction, written);
}

template <class T>
struct Watcher : WatcherBase {
  std::weak_ptr<DatabaseCore> core;
  std::function<T(DatabaseSession&)> query;
  std::function<void(T)> onValue;
  std::function<void(QString)> onError;
  std::weak_ptr<Watcher> self;

  void start() override {
    auto strong = core.lock();
    if (!strong) {
      return;
    }
    running = true;
    std::shared_ptr<DatabaseWorker> worker = strong->worker();
    QObject* context = strong->context();
    std::weak_ptr<Watcher> weak = self;
    std::function<T(DatabaseSession&)> q = query;
    strong->pool()->start([worker, context, weak, q] {
      std::optional<T> value;
      QString error;
      try {
        std::set<QString> written;
        value.emplace(perform<T>(*worker, q, false, written));
      } catch (const AppException& e) {
        error = e.toString();
      } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
      }
      QMetaObject::invokeMethod(
          context,
          [weak, value = std::move(value), error]() mutable {
            auto w = weak.lock();
            if (!w || !w->alive) {
              return;
            }
            w->running = false;
            if (value) {
              w->onValue(std::move(*value));
            } else {
              w->onError(error);
            }
            if (w->alive && w->dirty) {
              w->dirty = false;
              w->start();
            }
          },
          Qt::QueuedConnection);
    });
  }
};

}  // namespace detail

class LocalDatabase {
 public:
  static constexpr const char* kFileName = "lumora.db";

  // Does no input or output; the file is opened by the first statement.
  explicit LocalDatabase(Folders folders);
  ~LocalDatabase();
  LocalDatabase(const LocalDatabase&) = delete;
  LocalDatabase& operator=(const LocalDatabase&) = delete;

  // The database path, or an empty text when there is no documents folder.
  QString path() const;

  const TableHandle<QuestionBankContentCacheTable>& questionBankContentCacheTable() const {
    return contentCache_;
  }
  const TableHandle<QuestionBankAttemptOutboxTable>& questionBankAttemptOutboxTable() const {
    return outbox_;
  }
  const TableHandle<QuestionBankPointClaimsTable>& questionBankPointClaimsTable() const {
    return pointClaims_;
  }
  const TableHandle<TocTestProgressTable>& tocTestProgressTable() const { return progress_; }
  const TableHandleBase& urtResultsTable() const { return urtResults_; }
  const TableHandle<TestbankFlagsTable>& testbankFlagsTable() const { return flags_; }
  const TableHandle<TestbankWrongAnswersTable>& testbankWrongAnswersTable() const {
    return wrongAnswers_;
  }
  const TableHandle<StudentStreakCalendarTable>& studentStreakCalendarTable() const {
    return streak_;
  }
  const TableHandleBase& diagnosticsOutboxTable() const { return diagnostics_; }
  const TableHandle<EssayAnswerDraftsTable>& essayAnswerDraftsTable() const { return drafts_; }
  // The ten handles in table order.
  std::vector<const TableHandleBase*> allTables() const;

  // Runs `work` on the worker with the open database; watched queries of the tables it
  // changed run again afterwards.
  template <class R>
  QCoro::Task<R> run(std::function<R(DatabaseSession&)> work) {
    return submit<R>(std::move(work), false);
  }
  // The same inside one transaction: all its writes land, or none (then no watched query is
  // told of them).
  template <class R>
  QCoro::Task<R> transaction(std::function<R(DatabaseSession&)> work) {
    return submit<R>(std::move(work), true);
  }

  template <class Table>
  QCoro::Task<std::optional<std::int64_t>> insert(TableHandle<Table> table,
                                                  typename Table::Companion row,
                                                  OnConflict mode = OnConflict::abort) {
    return run<std::optional<std::int64_t>>(
        [table, row, mode](DatabaseSession& s) { return s.insert(table, row, mode); });
  }
  template <class Table>
  QCoro::Task<std::vector<typename Table::Data>> select(TableHandle<Table> table,
                                                        SqlWhere where = {},
                                                        std::vector<SqlOrder> order = {}) {
    return run<std::vector<typename Table::Data>>(
        [table, where, order](DatabaseSession& s) { return s.select(table, where, order); });
  }
  template <class Table>
  QCoro::Task<std::int64_t> update(TableHandle<Table> table, typename Table::Companion row,
                                   SqlWhere where) {
    return run<std::int64_t>(
        [table, row, where](DatabaseSession& s) { return s.update(table, row, where); });
  }
  QCoro::Task<std::int64_t> remove(TableHandleBase table, SqlWhere where);

  // A watched query over `tables` (names of the fixed table list): delivers its result at
  // once and again after every write to one of them, until the subscription is dropped.
  template <class T>
  Stream<T> watch(std::vector<QString> tables, std::function<T(DatabaseSession&)> query) {
    std::weak_ptr<detail::DatabaseCore> weakCore = core_;
    std::set<QString> names(tables.begin(), tables.end());
    return Stream<T>([weakCore, names, query](std::function<void(T)> onValue,
                                              std::function<void(QString)> onError) {
      auto core = weakCore.lock();
      if (!core) {
        if (onError) {
          onError(LocalDatabaseClosedException().toString());
        }
        return typename Stream<T>::Subscription();
      }
      auto watcher = std::make_shared<detail::Watcher<T>>();
      watcher->tables = names;
      watcher->core = core;
      watcher->query = query;
      watcher->onValue = onValue ? std::move(onValue) : [](T) {};
      watcher->onError = onError ? std::move(onError) : [](QString) {};
      watcher->self = watcher;
      const std::uint64_t id = core->addWatcher(watcher);
      watcher->start();
      return typename Stream<T>::Subscription(nullptr, [weakCore, id](void*) {
        if (auto c = weakCore.lock()) {
          c->removeWatcher(id);
        }
      });
    });
  }

  // The cached entry of one content type and id, or nothing.
  QCoro::Task<std::optional<QuestionBankContentCacheTableData>> readContentCacheRow(
      QString contentType, QString contentId);
  // Saved questions (of one subject when given), newest first.
  Stream<std::vector<TestbankFlagsTableData>> watchSavedQuestions(
      std::optional<QString> subjectSlug);
  // Mistakes (of one subject when given), most recently updated first.
  Stream<std::vector<TestbankWrongAnswersTableData>> watchMistakes(
      std::optional<QString> subjectSlug);

  // Closes the connection after the statements already issued; later statements fail.
  QCoro::Task<void> close();
  bool isClosed() const { return core_->closing; }

 private:
  template <class R>
  QCoro::Task<R> submit(std::function<R(DatabaseSession&)> work, bool inTransaction) {
    std::shared_ptr<detail::DatabaseCore> core = core_;
    auto written = std::make_shared<std::set<QString>>();
    std::shared_ptr<detail::DatabaseWorker> worker = core->worker();
    auto job = [worker, work = std::move(work), inTransaction, written]() -> R {
      return detail::perform<R>(*worker, work, inTransaction, *written);
    };
    auto running = runInBackground(core->pool(), std::move(job));
    std::exception_ptr error;
    if constexpr (std::is_void_v<R>) {
      try {
        co_await running;
      } catch (...) {
        error = std::current_exception();
      }
      core->notify(*written);
      if (error) {
        std::rethrow_exception(error);
      }
    } else {
      std::optional<R> result;
      try {
        result.emplace(co_await running);
      } catch (...) {
        error = std::current_exception();
      }
      core->notify(*written);
      if (error) {
        std::rethrow_exception(error);
      }
      co_return std::move(*result);
    }
  }

  Folders folders_;
  std::shared_ptr<detail::DatabaseCore> core_;
  TableHandle<QuestionBankContentCacheTable> contentCache_;
  TableHandle<QuestionBankAttemptOutboxTable> outbox_;
  TableHandle<QuestionBankPointClaimsTable> pointClaims_;
  TableHandle<TocTestProgressTable> progress_;
  TableHandleBase urtResults_;
  TableHandle<TestbankFlagsTable> flags_;
  TableHandle<TestbankWrongAnswersTable> wrongAnswers_;
  TableHandle<StudentStreakCalendarTable> streak_;
  TableHandleBase diagnostics_;
  TableHandle<EssayAnswerDraftsTable> drafts_;
  std::map<std::optional<QString>, Stream<std::vector<TestbankFlagsTableData>>> savedStreams_;
  std::map<std::optional<QString>, Stream<std::vector<TestbankWrongAnswersTableData>>>
      mistakeStreams_;
};

}  // namespace lumora
