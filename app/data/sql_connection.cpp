#include "app/data/sql_connection.h"

#include <sqlite3.h>

namespace lumora {

namespace {

constexpr std::size_t kStatementCacheLimit = 256;

QString errorText(sqlite3* db, int code) {
  if (db != nullptr) {
    return QString::fromUtf8(sqlite3_errmsg(db));
  }
  return QString::fromUtf8(sqlite3_errstr(code));
}

}  // namespace

void SqlStatement::bind(int index, const SqlValue& value) {
  int rc;
  if (value.isNull()) {
    rc = sqlite3_bind_null(handle_, index);
  } else if (value.isInteger()) {
    rc = sqlite3_bind_int64(handle_, index, value.integer());
  } else if (value.isReal()) {
    rc = sqlite3_bind_double(handle_, index, value.real());
  } else {
    // The bytes stay alive in held_ until the statement is bound again or reset.
    held_.push_back(value.text().toUtf8());
    const QByteArray& text = held_.back();
    rc = sqlite3_bind_text(handle_, index, text.isNull() ? "" : text.constData(), int(text.size()),
                           SQLITE_STATIC);
  }
  if (rc != SQLITE_OK) {
    throw SqliteException(errorText(sqlite3_db_handle(handle_), rc), rc);
  }
}

void SqlStatement::bindAll(const std::vector<SqlValue>& values) {
  if (int(values.size()) != sqlite3_bind_parameter_count(handle_)) {
    throw SqliteException(QStringLiteral("Expected %1 bound values, got %2")
                              .arg(sqlite3_bind_parameter_count(handle_))
                              .arg(values.size()),
                          SQLITE_RANGE);
  }
  sqlite3_clear_bindings(handle_);
  held_.clear();
  held_.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    bind(int(i + 1), values[i]);
  }
}

bool SqlStatement::step() {
  const int rc = sqlite3_step(handle_);
  if (rc == SQLITE_ROW) {
    return true;
  }
  if (rc == SQLITE_DONE) {
    return false;
  }
  const QString message = errorText(sqlite3_db_handle(handle_), rc);
  sqlite3_reset(handle_);
  throw SqliteException(message, rc);
}

void SqlStatement::reset() {
  sqlite3_reset(handle_);
  sqlite3_clear_bindings(handle_);
  held_.clear();
}

int SqlStatement::columnCount() const {
  return sqlite3_column_count(handle_);
}

SqlValue SqlStatement::column(int index) const {
  switch (sqlite3_column_type(handle_, index)) {
    case SQLITE_INTEGER:
      return SqlValue(std::int64_t(sqlite3_column_int64(handle_, index)));
    case SQLITE_FLOAT:
      return SqlValue(sqlite3_column_double(handle_, index));
    case SQLITE_NULL:
      return SqlValue();
    default: {
      const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(handle_, index));
      const int bytes = sqlite3_column_bytes(handle_, index);
      return SqlValue(QString::fromUtf8(data, bytes));
    }
  }
}

std::shared_ptr<const std::vector<QString>> SqlStatement::labels() {
  if (!labels_) {
    auto names = std::make_shared<std::vector<QString>>();
    const int count = columnCount();
    names->reserve(count);
    for (int i = 0; i < count; ++i) {
      names->push_back(QString::fromUtf8(sqlite3_column_name(handle_, i)));
    }
    labels_ = std::move(names);
  }
  return labels_;
}

SqlConnection::SqlConnection(const QString& path) {
  const QByteArray file = path.toUtf8();
  const int rc =
      sqlite3_open_v2(file.constData(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const QString message = errorText(db_, rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw SqliteException(message, rc);
  }
  sqlite3_extended_result_codes(db_, 1);
}

SqlConnection::~SqlConnection() {
  for (auto& [sql, statement] : statements_) {
    sqlite3_finalize(statement->handle());
  }
  statements_.clear();
  sqlite3_close_v2(db_);
}

void SqlConnection::fail(int code) const {
  throw SqliteException(errorText(db_, code), code);
}

SqlStatement& SqlConnection::prepare(const QString& sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) {
    it->second->reset();
    return *it->second;
  }
  if (statements_.size() >= kStatementCacheLimit) {
    for (auto& [text, statement] : statements_) {
      sqlite3_finalize(statement->handle());
    }
    statements_.clear();
    ++generation_;
  }
  sqlite3_stmt* handle = nullptr;
  const QByteArray text = sql.toUtf8();
  const int rc = sqlite3_prepare_v3(db_, text.constData(), int(text.size()),
                                    SQLITE_PREPARE_PERSISTENT, &handle, nullptr);
  if (rc != SQLITE_OK) {
    fail(rc);
  }
  if (handle == nullptr) {
    throw SqliteException(QStringLiteral("Empty statement"), SQLITE_MISUSE);
  }
  auto inserted = statements_.emplace(sql, std::make_unique<SqlStatement>(handle));
  return *inserted.first->second;
}

void SqlConnection::exec(const QString& sql) {
  const QByteArray text = sql.toUtf8();
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, text.constData(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    const QString message =
        error != nullptr ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_free(error);
    throw SqliteException(message, rc);
  }
}

std::int64_t SqlConnection::execute(const QString& sql, const std::vector<SqlValue>& params) {
  SqlStatement& statement = prepare(sql);
  statement.bindAll(params);
  while (statement.step()) {
  }
  statement.reset();
  return changes();
}

std::vector<SqlRow> SqlConnection::query(const QString& sql, const std::vector<SqlValue>& params) {
  SqlStatement& statement = prepare(sql);
  statement.bindAll(params);
  std::vector<SqlRow> rows;
  const auto labels = statement.labels();
  const int count = statement.columnCount();
  while (statement.step()) {
    std::vector<SqlValue> values;
    values.reserve(count);
    for (int i = 0; i < count; ++i) {
      values.push_back(statement.column(i));
    }
    rows.emplace_back(labels, std::move(values));
  }
  statement.reset();
  return rows;
}

SqlValue SqlConnection::queryValue(const QString& sql, const std::vector<SqlValue>& params) {
  SqlStatement& statement = prepare(sql);
  statement.bindAll(params);
  SqlValue value;
  if (statement.step() && statement.columnCount() > 0) {
    value = statement.column(0);
  }
  statement.reset();
  return value;
}

std::int64_t SqlConnection::lastInsertRowId() const {
  return sqlite3_last_insert_rowid(db_);
}

std::int64_t SqlConnection::changes() const {
  return sqlite3_changes64(db_);
}

bool SqlConnection::inTransaction() const {
  return sqlite3_get_autocommit(db_) == 0;
}

void SqlConnection::transaction(const std::function<void()>& work) {
  exec(QStringLiteral("BEGIN IMMEDIATE;"));
  try {
    work();
    exec(QStringLiteral("COMMIT;"));
  } catch (...) {
    if (inTransaction()) {
      sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
    throw;
  }
}

}  // namespace lumora
