#pragma once

#include <QCoroTask>
#include <QString>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/core/secure_storage.h"
#include "app/core/serial_steps.h"
#include "app/data/backend_client.h"

namespace lumora {

// A failure of the program's own state, such as a session that could not be stored
// (message "storage").
class StateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The backend client's session in secure storage. Writes and deletions run one after another
// in the order asked for; `cleared` drops the client's writes after a sign-out.
class SessionStore : public BackendSessionStorage {
 public:
  static inline const QString kKey = QStringLiteral("tolmi_auth_session_v1");

  explicit SessionStore(std::shared_ptr<SecureStorage> storage);
  ~SessionStore() override;

  QCoro::Task<bool> hasStoredSession() override;
  QCoro::Task<std::optional<QString>> readSession() override;
  QCoro::Task<void> writeSession(QString text) override;
  QCoro::Task<void> deleteSession() override;

  // Sets `cleared` and queues the deletion of the stored session.
  QCoro::Task<void> clearPersistedSession();
  // Lets the client's writes through again.
  void resumeWrites() { cleared_ = false; }
  bool isCleared() const { return cleared_; }
  // Waits for the queued operations; fails with StateError "storage" when the last one failed.
  QCoro::Task<void> settleSessionWrites();

 private:
  QCoro::Task<void> enqueueSessionStoreOp(bool remove, QString text);

  std::shared_ptr<SecureStorage> storage_;
  SerialSteps steps_;  // the queued writes and removals, one after another
  std::exception_ptr lastWriteError_;
  bool cleared_ = false;
};

}  // namespace lumora
