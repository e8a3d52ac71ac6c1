#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/data/sql_value.h"
#include "app/shell/core/app_exception.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lumora {

// An error reported by SQLite; the message is SQLite's own text.
class SqliteException : public AppException {
 public:
  SqliteException(QString message, int code) : AppException(std::move(message)), code_(code) {}
  QString typeName() const override { return QStringLiteral("SqliteException"); }
  int code() const { return code_; }

 private:
  int code_;
};

// One prepared statement owned by a connection's cache. Bind, then step; reset() makes it
// ready again. Only the connection that made it may use it, on that connection's thread.
class SqlStatement {
 public:
  explicit SqlStatement(sqlite3_stmt* handle) : handle_(handle) {}
  sqlite3_stmt* handle() const { return handle_; }

  void bind(int index, const SqlValue& value);  // 1-based
  void bindAll(const std::vector<SqlValue>& values);
  // Steps once: true when a row is ready, false when done.
  bool step();
  void reset();
  int columnCount() const;
  SqlValue column(int index) const;  // 0-based
  std::shared_ptr<const std::vector<QString>> labels();

 private:
  sqlite3_stmt* handle_;
  std::shared_ptr<const std::vector<QString>> labels_;
  std::vector<QByteArray> held_;  // text bound to the statement
};

// A single SQLite connection with a cache of prepared statements keyed by their SQL text.
// Values always travel as bound parameters, never inside the SQL text.
class SqlConnection {
 public:
  // Opens (and creates when missing) the file; throws SqliteException.
  explicit SqlConnection(const QString& path);
  ~SqlConnection();
  SqlConnection(const SqlConnection&) = delete;
  SqlConnection& operator=(const SqlConnection&) = delete;

  // Runs one statement without parameters and discards any rows (set-up, transactions).
  void exec(const QString& sql);
  // Runs a statement with bound values; returns the number of changed rows.
  std::int64_t execute(const QString& sql, const std::vector<SqlValue>& params = {});
  std::vector<SqlRow> query(const QString& sql, const std::vector<SqlValue>& params = {});
  // The first column of the first row, or NULL when there is none.
  SqlValue queryValue(const QString& sql, const std::vector<SqlValue>& params = {});

  // The cached prepared statement for `sql`, reset and with its bindings cleared.
  SqlStatement& prepare(const QString& sql);

  // Changes whenever cached statements are finalized; a statement reference taken from
  // prepare() stays valid while this stays the same.
  std::uint64_t cacheGeneration() const { return generation_; }

  std::int64_t lastInsertRowId() const;
  std::int64_t changes() const;

  // Runs `work` between BEGIN and COMMIT; rolls back and rethrows when it throws.
  void transaction(const std::function<void()>& work);
  bool inTransaction() const;

  sqlite3* handle() const { return db_; }
  [[noreturn]] void fail(int code) const;

 private:
  sqlite3* db_ = nullptr;
  std::uint64_t generation_ = 0;
  struct TextHash {
    std::size_t operator()(const QString& s) const noexcept { return qHash(s); }
  };
  std::unordered_map<QString, std::unique_ptr<SqlStatement>, TextHash> statements_;
};

}  // namespace lumora
