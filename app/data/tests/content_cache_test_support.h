/*
 * Lets cache tests use a real LocalDatabase and ContentCipher while the backend, the secure
 * storage and the clock are in-memory doubles. A test shapes the shared FakeBackend, hands
 * fetcher() to the code under test, and then compares the call counters with the rows read back
 * from the database. The fixture blocks on its own tasks with waitForTask, so its helpers can be
 * called like plain functions. The monitor counts as online until goOffline() runs a probe against
 * a closed port.
 */
#pragma once

// Fixture pieces of the content cache tests: a scripted backend fetch, a database in a
// temporary folder, and a monitor that can be switched offline.

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "app/core/clock.h"
#include "app/core/wait_for.h"
#include "app/data/api_client.h"
#include "app/data/backend_exceptions.h"
#include "app/data/connectivity_monitor.h"
#include "app/data/content_cache.h"
#include "app/data/content_cache_shared_result.h"
#include "app/data/content_cipher.h"
#include "app/data/local_database.h"

namespace lumora::testing_support {

// Runs the event loop until `done` holds or two seconds passed.
template <class Pred>
bool spinUntil(Pred done) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done() && elapsed.elapsed() < 2000) {
    QEventLoop loop;
    QTimer::singleShot(2, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // Asked once more, so a condition that came true in the last round still counts after the time
  // is up.
  return done();
}

inline void spinFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// What the fake backend answers; `gate`, when set, holds every fetch until it completes.
struct FakeBackend {
  ContentJson value = ContentJson::array();
  std::function<void()> fail;  // throws, when set
  std::shared_ptr<SharedResult<void>> gate;
  int calls = 0;
  int finished = 0;
};

inline QCoro::Task<ContentJson> fakeFetch(std::shared_ptr<FakeBackend> backend) {
  // Counted before the gate, while finished is counted after it: calls 1 with finished 0 means one
  // fetch is being held. A fetch that then fails counts as finished too.
  ++backend->calls;
  if (backend->gate) {
    // The local copy keeps the gate alive while this coroutine waits, even if the test resets
    // backend->gate meanwhile.
    std::shared_ptr<SharedResult<void>> gate = backend->gate;
    auto waiting = gate->wait();
    co_await waiting;
  }
  ++backend->finished;
  if (backend->fail) {
    backend->fail();
  }
  // Read after the gate, so a test can still change the answer while the fetch is held.
  const ContentJson value = backend->value;
  co_return value;
}

// Scripted procedure answers; a missing name fails as an unreachable backend.
struct FakeRpc {
  std::map<QString, std::function<BackendJson()>> answers;
  std::map<QString, int> calls;
};

inline QCoro::Task<BackendJson> fakeRpcCall(std::shared_ptr<FakeRpc> rpc, QString name) {
  ++rpc->calls[name];
  // Forces a real suspension, so the answer or the error arrives in a later turn of the event
  // loop, as it would from a network.
  co_await QCoro::sleepFor(std::chrono::milliseconds(1));
  auto it = rpc->answers.find(name);
  if (it == rpc->answers.end()) {
    throw BackendNetworkException(QStringLiteral("Network error during RPC \"") + name + "\"");
  }
  const BackendJson answer = it->second();
  co_return answer;
}

inline ContentJson identityJson(const ContentJson& j) {
  return j;
}

class ContentCacheFixture : public ::testing::Test {
 public:
  // The folders are derived from root, so root has to be declared before them.
  ContentCacheFixture() : folders(Folders::under(root.path())) {
    QDir().mkpath(folders.documents);
    database = std::make_shared<LocalDatabase>(folders);
    // Listening first yields a port number that was free; after the close below, nothing answers
    // there.
    refused.listen(QHostAddress::LocalHost, 0);
    ConnectivityMonitorOptions options;
    options.probeAddress = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(refused.serverPort()));
    refused.close();  // connections are refused from now on
    monitor = std::make_shared<ConnectivityMonitor>(options, clock);
  }
  // The destructor body runs before the members are destroyed, so the database is closed before
  // its temporary folder is removed.
  ~ContentCacheFixture() override { waitForTask(database->close()); }

  void goOffline() { ASSERT_FALSE(waitForTask(monitor->checkConnectivity())); }

  std::function<QCoro::Task<ContentJson>()> fetcher() {
    // The closure shares ownership of the backend, so a fetch may outlive the fixture's own
    // pointer.
    auto b = backend;
    return [b] { return fakeFetch(b); };
  }

  std::optional<QuestionBankContentCacheTableData> row(const QString& type, const QString& id) {
    return waitForTask(database->readContentCacheRow(type, id));
  }
  std::size_t rowCount() {
    return waitForTask(database->select(database->questionBankContentCacheTable())).size();
  }
  ContentJson storedJson(const QString& type, const QString& id) {
    const auto r = row(type, id);
    // A missing row gives JSON null, which a test can tell from a stored empty array or object.
    if (!r) {
      return ContentJson();
    }
    return ContentJson::parse(
        waitForTask(cipher->decryptContentPayload(r->ciphertext)).toStdString());
  }

  QTemporaryDir root;
  Folders folders;
  std::shared_ptr<LocalDatabase> database;
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  std::shared_ptr<ContentCipher> cipher = std::make_shared<ContentCipher>(storage);
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  QTcpServer refused;
  std::shared_ptr<ConnectivityMonitor> monitor;
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
};

// The text of the exception that `task` ends with, "<type>: <message>".
template <class T>
QString failureOf(QCoro::Task<T> task) {
  // OfflineCacheMissException is not an AppException and needs its own handler. The std::exception
  // handler has to stay last, or it would take the backend errors before their toString() is used.
  try {
    waitForTask(std::move(task));
  } catch (const OfflineCacheMissException& e) {
    return e.toString();
  } catch (const CacheStateError& e) {
    return e.toString();
  } catch (const AppException& e) {
    return e.toString();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return QStringLiteral("<no failure>");
}

}  // namespace lumora::testing_support
