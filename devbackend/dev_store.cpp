/*
 * Keeps accounts, refresh tokens, sign-in codes, ended sessions and recovery requests in SQLite,
 * with rows passed around as JSON values. Statements go through queryLocked, which expects the
 * mutex to be held; query and execute take it for a single statement. Operations that read and
 * then write take the same recursive mutex first and hold it across their inner calls, so no other
 * thread can act between the two steps. Opening the store also creates the tables, so the other
 * methods can count on them.
 */
#include "devbackend/dev_store.h"

#include <sqlite3.h>

#include <stdexcept>

#include "devbackend/dev_crypto.h"

namespace lumora::devbackend {
namespace {

// Run at each open. IF NOT EXISTS leaves a table that is already there untouched, so editing a
// column here does not change an existing database file.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, "
    "provider TEXT NOT NULL, app_metadata TEXT NOT NULL, user_metadata TEXT NOT NULL, "
    "created_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS refresh_tokens (token_hash TEXT PRIMARY KEY, user_id TEXT NOT "
    "NULL, session_id TEXT NOT NULL, used INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT "
    "NULL)",
    "CREATE TABLE IF NOT EXISTS auth_codes (code_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
    "challenge TEXT NOT NULL, used INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS ended_sessions (session_id TEXT PRIMARY KEY, ended_at INTEGER "
    "NOT NULL)",
    "CREATE INDEX IF NOT EXISTS refresh_tokens_session ON refresh_tokens (session_id)",
    "CREATE TABLE IF NOT EXISTS recover_requests (id INTEGER PRIMARY KEY AUTOINCREMENT, email "
    "TEXT NOT NULL, redirect_to TEXT NOT NULL, created_at INTEGER NOT NULL)",
};

// Turns a text column back into a JSON object. A null column, malformed text or JSON of another
// kind, such as "[1]", gives an empty object, because the parser is told not to throw.
Json parseObject(const Json& text) {
  if (!text.is_string()) {
    return Json::object();
  }
  auto value = Json::parse(text.get<std::string>(), nullptr, false);
  return value.is_object() ? value : Json::object();
}

// Formats 16 random bytes (32 hex digits) as a version 4 UUID. Digits 12 and 16 are skipped, and
// the fixed "4" (version) and "a" (variant) stand in their places, which keeps the 8-4-4-4-12
// grouping.
std::string newUuid() {
  const std::string hex = toHex(randomBytes(16));
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-4" + hex.substr(13, 3) + "-a" +
         hex.substr(17, 3) + "-" + hex.substr(20, 12);
}

}  // namespace

// The creation time also serves as the confirmation time, so an account counts as confirmed from
// the start.
Json DevUser::toJson() const {
  return Json{{"id", id},
              {"aud", "authenticated"},
              {"role", "authenticated"},
              {"email", email},
              {"email_confirmed_at", createdAt},
              {"app_metadata", appMetadata},
              {"user_metadata", userMetadata}};
}

DevStore::DevStore(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // SQLite can hand back a handle even when opening fails, and the destructor does not run for a
    // constructor that throws, so it is closed here, after its message was copied.
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open " + path + ": " + message);
  }
  // Wait up to five seconds for a lock held by another connection before a statement fails as
  // busy.
  sqlite3_busy_timeout(db_, 5000);
  execute("PRAGMA journal_mode=WAL");
  for (const char* statement : kSchema) {
    execute(statement);
  }
}

DevStore::~DevStore() {
  sqlite3_close(db_);
}

std::vector<Row> DevStore::query(const std::string& sql, const std::vector<Json>& params) {
  std::lock_guard lock(mutex_);
  return queryLocked(sql, params, nullptr);
}

std::int64_t DevStore::execute(const std::string& sql, const std::vector<Json>& params) {
  std::lock_guard lock(mutex_);
  std::int64_t changes = 0;
  queryLocked(sql, params, &changes);
  return changes;
}

// The recursive mutex lets `work` call the store's other methods on this thread while other
// threads wait. Calls cannot nest: SQLite refuses a BEGIN inside a transaction, and that
// exception, unless `work` catches it, rolls back the outer one.
void DevStore::transaction(const std::function<void()>& work) {
  std::lock_guard lock(mutex_);
  // IMMEDIATE takes the write lock up front, so a `work` that reads first cannot fail later while
  // upgrading to a writer.
  queryLocked("BEGIN IMMEDIATE", {}, nullptr);
  try {
    work();
  } catch (...) {
    try {
      queryLocked("ROLLBACK", {}, nullptr);
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  queryLocked("COMMIT", {}, nullptr);
}

// The caller must hold mutex_. Only the first statement in `sql` is run. More params than
// placeholders fail at bind; placeholders without a param stay NULL.
std::vector<Row> DevStore::queryLocked(const std::string& sql, const std::vector<Json>& params,
                                       std::int64_t* changes) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) !=
      SQLITE_OK) {
    throw std::runtime_error(std::string("sql prepare failed: ") + sqlite3_errmsg(db_));
  }
  // Releases the statement on each way out, including the throws below.
  struct Finalizer {
    sqlite3_stmt* s;
    ~Finalizer() { sqlite3_finalize(s); }
  } finalizer{statement};
  for (std::size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1, so params[0] binds to index 1.
    const int index = static_cast<int>(i) + 1;
    const Json& p = params[i];
    int rc = SQLITE_OK;
    if (p.is_null()) {
      rc = sqlite3_bind_null(statement, index);
    } else if (p.is_boolean()) {
      // SQLite has no boolean type, so true is stored as 1 and read back as an integer.
      rc = sqlite3_bind_int64(statement, index, p.get<bool>() ? 1 : 0);
    } else if (p.is_number_integer()) {
      // Tested before is_number, which is also true for integers and would bind them as doubles.
      rc = sqlite3_bind_int64(statement, index, p.get<std::int64_t>());
    } else if (p.is_number()) {
      rc = sqlite3_bind_double(statement, index, p.get<double>());
    } else if (p.is_string()) {
      const auto& text = p.get_ref<const std::string&>();
      rc = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT);
    } else {
      const std::string text = p.dump();
      // SQLITE_TRANSIENT makes SQLite copy the bytes; `text` is gone before the statement is
      // stepped.
      rc = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) {
      throw std::runtime_error(std::string("sql bind failed: ") + sqlite3_errmsg(db_));
    }
  }
  std::vector<Row> rows;
  for (;;) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) {
      break;
    }
    if (rc != SQLITE_ROW) {
      throw std::runtime_error(std::string("sql step failed: ") + sqlite3_errmsg(db_));
    }
    Row row;
    const int columns = sqlite3_column_count(statement);
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(statement, c)) {
        case SQLITE_INTEGER:
          row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(statement, c)));
          break;
        case SQLITE_FLOAT:
          row.emplace_back(sqlite3_column_double(statement, c));
          break;
        case SQLITE_NULL:
          row.emplace_back(nullptr);
          break;
        default: {
          // The text is fetched before its byte count, since fetching may convert the value. The
          // explicit length keeps embedded zero bytes.
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
          row.emplace_back(std::string(
              text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, c))));
        }
      }
    }
    rows.push_back(std::move(row));
  }
  // The count belongs to the connection, so it must be read while the mutex is still held.
  if (changes) {
    *changes = sqlite3_changes(db_);
  }
  return rows;
}

std::optional<DevUser> DevStore::userWhere(const std::string& column, const std::string& value) {
  const std::string sql =
      column == "id"
          ? "SELECT id, email, app_metadata, user_metadata, created_at FROM users WHERE id = ?"
          : "SELECT id, email, app_metadata, user_metadata, created_at FROM users WHERE "
            "email = ? COLLATE NOCASE";
  const auto rows = query(sql, {value});
  if (rows.empty()) {
    return std::nullopt;
  }
  const Row& r = rows.front();
  DevUser user;
  user.id = r[0].get<std::string>();
  user.email = r[1].get<std::string>();
  user.appMetadata = parseObject(r[2]);
  user.userMetadata = parseObject(r[3]);
  user.createdAt = r[4].is_number_integer() ? r[4].get<std::int64_t>() : 0;
  return user;
}

std::optional<DevUser> DevStore::userById(const std::string& id) {
  return userWhere("id", id);
}

std::optional<DevUser> DevStore::userByEmail(const std::string& email) {
  return userWhere("email", email);
}

DevUser DevStore::ensureUser(const std::string& email, const std::string& provider,
                             const Json& userMetadata, std::int64_t now) {
  // Held from lookup to insert, so two threads asking for the same new address cannot both insert
  // it.
  std::lock_guard lock(mutex_);
  if (auto existing = userByEmail(email)) {
    // An existing account is returned as stored; the provider and metadata passed in are ignored.
    return *existing;
  }
  // For provider "email" this gives {"provider":"email","providers":["email"]}.
  const Json appMetadata = {{"provider", provider}, {"providers", Json::array({provider})}};
  execute(
      "INSERT INTO users (id, email, provider, app_metadata, user_metadata, created_at) VALUES "
      "(?, ?, ?, ?, ?, ?)",
      {newUuid(), email, provider, appMetadata.dump(), userMetadata.dump(), now});
  return *userByEmail(email);
}

// `used` takes its default of 0. A hash that is already stored breaks the primary key and throws.
void DevStore::storeRefreshToken(const std::string& tokenHash, const std::string& userId,
                                 const std::string& sessionId, std::int64_t now) {
  execute(
      "INSERT INTO refresh_tokens (token_hash, user_id, session_id, created_at) VALUES (?, ?, ?, "
      "?)",
      {tokenHash, userId, sessionId, now});
}

std::optional<DevStore::RefreshGrant> DevStore::consumeRefreshToken(const std::string& tokenHash,
                                                                    std::int64_t now) {
  // Keeps check and mark together: of two threads presenting one token, the first gets the grant
  // and the second finds it used.
  std::lock_guard lock(mutex_);
  const auto rows = query(
      "SELECT user_id, session_id, used FROM refresh_tokens WHERE token_hash = ?", {tokenHash});
  if (rows.empty()) {
    return std::nullopt;
  }
  const std::string sessionId = rows[0][1].get<std::string>();
  // Suppose tokens A and B share a session and A was already exchanged. Presenting A again marks B
  // used as well, so B is refused next.
  if (rows[0][2] != Json(0)) {
    revokeSession(sessionId, now);
    return std::nullopt;
  }
  execute("UPDATE refresh_tokens SET used = 1 WHERE token_hash = ?", {tokenHash});
  return RefreshGrant{rows[0][0].get<std::string>(), sessionId};
}

// Marking the tokens stops refreshes, while the ended_sessions row is what isSessionEnded looks
// up. OR IGNORE lets a session be ended repeatedly and keeps the first end time.
void DevStore::revokeSession(const std::string& sessionId, std::int64_t now) {
  std::lock_guard lock(mutex_);
  execute("UPDATE refresh_tokens SET used = 1 WHERE session_id = ?", {sessionId});
  execute("INSERT OR IGNORE INTO ended_sessions (session_id, ended_at) VALUES (?, ?)",
          {sessionId, now});
}

bool DevStore::isSessionEnded(const std::string& sessionId) {
  return !query("SELECT 1 FROM ended_sessions WHERE session_id = ?", {sessionId}).empty();
}

void DevStore::storeAuthCode(const std::string& codeHash, const std::string& userId,
                             const std::string& challenge, std::int64_t now) {
  execute("INSERT INTO auth_codes (code_hash, user_id, challenge, created_at) VALUES (?, ?, ?, ?)",
          {codeHash, userId, challenge, now});
}

// Used and unknown codes look the same to the caller, and reuse ends no session, unlike with
// refresh tokens. The code is spent before the caller sees the challenge and creation time,
// neither of which is checked here.
std::optional<DevStore::CodeGrant> DevStore::consumeAuthCode(const std::string& codeHash) {
  std::lock_guard lock(mutex_);
  const auto rows = query(
      "SELECT user_id, challenge, created_at FROM auth_codes WHERE code_hash = ? AND used = 0",
      {codeHash});
  if (rows.empty()) {
    return std::nullopt;
  }
  execute("UPDATE auth_codes SET used = 1 WHERE code_hash = ?", {codeHash});
  return CodeGrant{rows[0][0].get<std::string>(), rows[0][1].get<std::string>(),
                   rows[0][2].get<std::int64_t>()};
}

// Each call adds a row, so repeated requests for one address are all kept.
void DevStore::recordRecoverRequest(const std::string& email, const std::string& redirectTo,
                                    std::int64_t now) {
  execute("INSERT INTO recover_requests (email, redirect_to, created_at) VALUES (?, ?, ?)",
          {email, redirectTo, now});
}

}  // namespace lumora::devbackend
