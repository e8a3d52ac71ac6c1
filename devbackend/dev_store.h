#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace lumora::devbackend {

using Json = nlohmann::ordered_json;

// One row of a query: column values as JSON (integers, reals, texts, null).
using Row = std::vector<Json>;

struct DevUser {
  std::string id;
  std::string email;
  Json appMetadata = Json::object();
  Json userMetadata = Json::object();
  std::int64_t createdAt = 0;

  Json toJson() const;
};

// The server's SQLite file. Every statement binds its values; SQL texts are constants.
// One connection behind a mutex, since the server answers on several threads.
class DevStore {
 public:
  explicit DevStore(const std::string& path);
  ~DevStore();
  DevStore(const DevStore&) = delete;
  DevStore& operator=(const DevStore&) = delete;

  // Runs one statement with bound parameters; returns the rows it yields.
  std::vector<Row> query(const std::string& sql, const std::vector<Json>& params = {});
  // Runs one statement; returns the number of changed rows.
  std::int64_t execute(const std::string& sql, const std::vector<Json>& params = {});
  // Runs `work` in one transaction that holds the connection: its statements commit together,
  // or, when it throws, none of them does (the exception passes on).
  void transaction(const std::function<void()>& work);

  std::optional<DevUser> userById(const std::string& id);
  std::optional<DevUser> userByEmail(const std::string& email);
  // The user with this e-mail address, created when missing.
  DevUser ensureUser(const std::string& email, const std::string& provider,
                     const Json& userMetadata, std::int64_t now);

  void storeRefreshToken(const std::string& tokenHash, const std::string& userId,
                         const std::string& sessionId, std::int64_t now);
  struct RefreshGrant {
    std::string userId;
    std::string sessionId;
  };
  // Single use: marks the token used and returns its owner, or nothing when unknown or used.
  // A token used before is taken as stolen: its whole session ends.
  std::optional<RefreshGrant> consumeRefreshToken(const std::string& tokenHash, std::int64_t now);
  // Ends a session: its refresh tokens are used up and its access tokens refused.
  void revokeSession(const std::string& sessionId, std::int64_t now);
  bool isSessionEnded(const std::string& sessionId);

  void storeAuthCode(const std::string& codeHash, const std::string& userId,
                     const std::string& challenge, std::int64_t now);
  struct CodeGrant {
    std::string userId;
    std::string challenge;
    std::int64_t createdAt = 0;
  };
  // Single use, like refresh tokens.
  std::optional<CodeGrant> consumeAuthCode(const std::string& codeHash);

  void recordRecoverRequest(const std::string& email, const std::string& redirectTo,
                            std::int64_t now);

 private:
  std::vector<Row> queryLocked(const std::string& sql, const std::vector<Json>& params,
                               std::int64_t* changes);
  std::optional<DevUser> userWhere(const std::string& column, const std::string& value);

  std::recursive_mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace lumora::devbackend
