#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/app_exception.h"
#include "app/data/sql_value.h"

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
  // Storage classes of result values, as SQLite numbers them.
  enum ColumnKind : int {
    integerColumn = 1,
    realColumn = 2,
    textColumn = 3,
    blobColumn = 4,
    nullColumn = 5
  };

  explicit SqlStatement(sqlite3_stmt* handle) : handle_(handle) {}
  sqlite3_stmt* handle() const { return handle_; }

  void bind(int index, const SqlValue& value);  // 1-based
  void bindAll(const std::vector<SqlValue>& values);
  // Binding every parameter in one round: beginBinding() with the UTF-16 length of all the
  // text to come makes room for its UTF-8 once; the text then stays in the statement until the
  // next round.
  void beginBinding(std::size_t textUnits);
  void bindNull(int index);
  void bindInteger(int index, std::int64_t value);
  void bindReal(int index, double value);
  void bindText(int index, QStringView text);
  // Steps once: true when a row is ready, false when done.
  bool step();
  // Runs a statement without rows to its end and makes it ready for the next binding round.
  void run();
  void reset();
  int columnCount() const;
  SqlValue column(int index) const;  // 0-based
  // The storage class of a column of the current row.
  int columnType(int index) const;
  std::int64_t columnInteger(int index) const;
  double columnReal(int index) const;
  // The column as text (its UTF-8 read into a QString). A short value equal to the one the
  // column held in the previous row shares that row's text instead of a new copy.
  QString columnText(int index) const;
  std::shared_ptr<const std::vector<QString>> labels();
  // The number of rows the statement gave the last time it was read to its end, so that a
  // reader can make room for its result at once.
  std::size_t lastRowCount() const { return lastRowCount_; }
  void setLastRowCount(std::size_t rows) { lastRowCount_ = rows; }

 private:
  [[noreturn]] void fail(int rc) const;

  sqlite3_stmt* handle_;
  std::shared_ptr<const std::vector<QString>> labels_;
  // UTF-8 of the bound text of the current round.
  std::unique_ptr<char[]> text_;
  std::size_t textCapacity_ = 0;
  std::size_t textUsed_ = 0;
  std::size_t lastRowCount_ = 0;
  // The last short text read from each column, until reset().
  struct RecentText {
    std::string bytes;
    QString text;
  };
  mutable std::vector<RecentText> recent_;
};

// A single SQLite connection with a cache of prepared statements keyed by their SQL text.
// Values always travel as bound parameters, never inside the SQL text.
class SqlConnection {
 public:
  static constexpr int kBusyTimeoutMs = 5000;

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
