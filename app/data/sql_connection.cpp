/*
 * Wraps one SQLite connection and the statements prepared on it. execute(), query() and
 * queryValue() look their SQL up in the cache, bind the values, step and reset, so the next call
 * with the same text skips compilation. Bound text mostly sits in a buffer owned by the statement,
 * which SQLite reads without copying, so that buffer may be released only after the bindings are
 * cleared. SQLite error codes become SqliteException, with the message read before a further call
 * on the connection can replace it.
 */
#include "app/data/sql_connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace lumora {

// columnType() passes SQLite's number through unconverted, so the header's enum must carry the
// same values.
static_assert(SqlStatement::integerColumn == SQLITE_INTEGER &&
              SqlStatement::realColumn == SQLITE_FLOAT && SqlStatement::textColumn == SQLITE_TEXT &&
              SqlStatement::blobColumn == SQLITE_BLOB && SqlStatement::nullColumn == SQLITE_NULL);

namespace {

constexpr std::size_t kStatementCacheLimit = 256;
// A statement keeps at most this much room for bound text once it is reset.
constexpr std::size_t kKeptTextBytes = 64 * 1024;
// Result texts up to this length are shared between rows that repeat them.
constexpr int kSharedTextBytes = 128;

QString errorText(sqlite3* db, int code) {
  if (db != nullptr) {
    return QString::fromUtf8(sqlite3_errmsg(db));
  }
  return QString::fromUtf8(sqlite3_errstr(code));
}

}  // namespace

void SqlStatement::fail(int rc) const {
  throw SqliteException(errorText(sqlite3_db_handle(handle_), rc), rc);
}

void SqlStatement::bind(int index, const SqlValue& value) {
  if (value.isNull()) {
    bindNull(index);
  } else if (value.isInteger()) {
    bindInteger(index, value.integer());
  } else if (value.isReal()) {
    bindReal(index, value.real());
  } else {
    bindText(index, value.text());
  }
}

void SqlStatement::bindAll(const std::vector<SqlValue>& values) {
  if (int(values.size()) != sqlite3_bind_parameter_count(handle_)) {
    throw SqliteException(QStringLiteral("Expected %1 bound values, got %2")
                              .arg(sqlite3_bind_parameter_count(handle_))
                              .arg(values.size()),
                          SQLITE_RANGE);
  }
  // Every parameter is bound again below, so no earlier binding survives.
  std::size_t units = 0;
  for (const SqlValue& value : values) {
    if (value.isText()) {
      units += std::size_t(value.text().size());
    }
  }
  beginBinding(units);
  for (std::size_t i = 0; i < values.size(); ++i) {
    bind(int(i + 1), values[i]);
  }
}

void SqlStatement::beginBinding(std::size_t textUnits) {
  // One UTF-16 unit takes at most three UTF-8 bytes, and a surrogate pair four for its two units.
  // Ten units need 30 bytes, which the 256-byte minimum covers; 200 units need 600, so a 256-byte
  // buffer grows to 600 rather than 512.
  const std::size_t needed = textUnits * 3;
  if (needed > textCapacity_) {
    // Earlier bindings point into the old buffer.
    sqlite3_clear_bindings(handle_);
    const std::size_t capacity = std::max({needed, textCapacity_ * 2, std::size_t(256)});
    text_ = std::make_unique_for_overwrite<char[]>(capacity);
    textCapacity_ = capacity;
  }
  // The next texts overwrite the old ones, so every text parameter has to be bound again before
  // the next step.
  textUsed_ = 0;
}

void SqlStatement::bindNull(int index) {
  const int rc = sqlite3_bind_null(handle_, index);
  if (rc != SQLITE_OK) {
    fail(rc);
  }
}

void SqlStatement::bindInteger(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(handle_, index, value);
  if (rc != SQLITE_OK) {
    fail(rc);
  }
}

void SqlStatement::bindReal(int index, double value) {
  const int rc = sqlite3_bind_double(handle_, index, value);
  if (rc != SQLITE_OK) {
    fail(rc);
  }
}

void SqlStatement::bindText(int index, QStringView text) {
  int rc;
  const std::size_t room = std::size_t(text.size()) * 3;
  // The literal keeps this an empty text: a null pointer would bind NULL instead.
  if (text.isEmpty()) {
    rc = sqlite3_bind_text(handle_, index, "", 0, SQLITE_STATIC);
  } else if (room <= textCapacity_ - textUsed_) {
    // The bytes stay in text_ until the next binding round.
    char* begin = text_.get() + textUsed_;
    char* end = appendUtf8(text, begin);
    textUsed_ += std::size_t(end - begin);
    rc = sqlite3_bind_text(handle_, index, begin, int(end - begin), SQLITE_STATIC);
  } else {
    // Bound outside a round that made room for it: SQLite keeps its own copy.
    const QByteArray bytes = text.toUtf8();
    rc = sqlite3_bind_text(handle_, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) {
    fail(rc);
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

void SqlStatement::run() {
  while (step()) {
  }
  // Bindings and buffer stay in place here, unlike in reset(), so a new round can reuse the room.
  sqlite3_reset(handle_);
}

void SqlStatement::reset() {
  sqlite3_reset(handle_);
  // Cleared before the buffer may be freed below, since bindings can point into it.
  sqlite3_clear_bindings(handle_);
  textUsed_ = 0;
  recent_.clear();
  if (textCapacity_ > kKeptTextBytes) {
    text_.reset();
    textCapacity_ = 0;
  }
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
    // Blobs also land here and are read as UTF-8 text.
    default:
      return SqlValue(columnText(index));
  }
}

int SqlStatement::columnType(int index) const {
  return sqlite3_column_type(handle_, index);
}

std::int64_t SqlStatement::columnInteger(int index) const {
  return sqlite3_column_int64(handle_, index);
}

double SqlStatement::columnReal(int index) const {
  return sqlite3_column_double(handle_, index);
}

QString SqlStatement::columnText(int index) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(handle_, index));
  // The length is asked for after the text, because the text call may convert the value and the
  // count must describe the UTF-8 form.
  const int bytes = sqlite3_column_bytes(handle_, index);
  if (bytes == 0 || bytes > kSharedTextBytes || index < 0) {
    return QString::fromUtf8(data, bytes);
  }
  if (recent_.size() <= std::size_t(index)) {
    recent_.resize(std::size_t(index) + 1);
  }
  RecentText& recent = recent_[std::size_t(index)];
  // Comparing raw bytes avoids decoding a repeat: if a column yields "open", "open", "done", the
  // second row shares the first QString and the third replaces it.
  if (recent.bytes.size() != std::size_t(bytes) ||
      std::memcmp(recent.bytes.data(), data, std::size_t(bytes)) != 0) {
    recent.bytes.assign(data, std::size_t(bytes));
    recent.text = QString::fromUtf8(data, bytes);
  }
  return recent.text;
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
  // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use it at
  // once.
  const int rc =
      sqlite3_open_v2(file.constData(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const QString message = errorText(db_, rc);
    // SQLite may hand back a handle even when opening fails. The destructor does not run for a
    // constructor that throws, so the handle is closed here.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw SqliteException(message, rc);
  }
  // Later failures carry detailed codes, such as SQLITE_BUSY_SNAPSHOT instead of SQLITE_BUSY;
  // comparing with a primary code needs the low byte.
  sqlite3_extended_result_codes(db_, 1);
  // Another connection to the file (one still closing and checkpointing, say) holds its lock
  // for moments: wait for it instead of failing the statement as "database is locked".
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

SqlConnection::~SqlConnection() {
  // Statements go first: sqlite3_close_v2() would otherwise keep the connection open until the
  // last one was finalized.
  for (auto& [sql, statement] : statements_) {
    sqlite3_finalize(statement->handle());
  }
  statements_.clear();
  sqlite3_close_v2(db_);
}

void SqlConnection::fail(int code) const {
  throw SqliteException(errorText(db_, code), code);
}

// The cache holds one statement per SQL text, so preparing the same text again while its rows are
// still being read resets that reading.
SqlStatement& SqlConnection::prepare(const QString& sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) {
    it->second->reset();
    return *it->second;
  }
  // A full cache is emptied as a whole: the 257th distinct text finalizes all 256 statements. The
  // raised generation tells holders that their references are dead.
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
  // Text holding only spaces or comments compiles without an error but yields no statement.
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
  statement.run();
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
  // At most one row was stepped, so the statement may still be mid-read; the reset ends that once
  // the value has been taken.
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
  // IMMEDIATE takes the write lock at the start, so the wait for another writer happens here and
  // not halfway through the work. It stands outside the try: when BEGIN fails because a
  // transaction is already open, that outer one is not rolled back.
  exec(QStringLiteral("BEGIN IMMEDIATE;"));
  try {
    work();
    exec(QStringLiteral("COMMIT;"));
  } catch (...) {
    // Some errors make SQLite roll back by itself, and a second ROLLBACK would fail. The raw call
    // ignores its result, so the first exception is the one rethrown.
    if (inTransaction()) {
      sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
    throw;
  }
}

}  // namespace lumora
