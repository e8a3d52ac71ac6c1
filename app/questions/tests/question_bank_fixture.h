/*
 * Lets a test drive the question bank in one process and restart it with its data kept. A test
 * scripts named answers on the shared `rpc` object, opens a scope, works through the controllers,
 * then looks at the recorded calls or the stored rows. The default API client and the default
 * outbox backend both reach that same object, so their calls land in one list. A scope must be
 * open before the session, database or row helpers are used, and it should be closed before the
 * next one is opened.
 */
#pragma once

// A provider scope for the question bank over a real SQLite file in a temporary folder, a
// fake clock, in-memory secure storage and a scripted backend behind the call wrapper's
// runner seam. The folder and the storage outlive a scope, so a second scope is a restart.

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/core/clock.h"
#include "app/core/core_providers.h"
#include "app/core/log.h"
#include "app/core/provider_scope.h"
#include "app/core/secure_storage.h"
#include "app/core/wait_for.h"
#include "app/data/api_client.h"
#include "app/data/api_client_provider.h"
#include "app/data/attempt_outbox.h"
#include "app/data/backend_exceptions.h"
#include "app/data/connectivity_monitor.h"
#include "app/data/content_cache_shared_result.h"
#include "app/data/local_database_provider.h"
#include "app/questions/lists/study_repository.h"
#include "app/questions/player/test_session_controller.h"

namespace lumora::qbank_testing {

// Runs the event loop until `done` holds or two seconds passed.
template <class Pred>
bool spinUntil(Pred done) {
  QElapsedTimer elapsed;
  elapsed.start();
  // The condition is asked before any event runs, so one that already holds returns at once.
  while (!done() && elapsed.elapsed() < 2000) {
    QEventLoop loop;
    // The timer ends this short loop after about 2 ms, so the condition is asked again even when
    // no other event arrives.
    QTimer::singleShot(2, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // Asked once more after the time limit, so a condition met in the last turn still counts.
  return done();
}

// Procedure answers by name; a missing name fails as an unreachable backend. `gate`, when
// set, holds every call until it completes.
struct ScriptedRpc {
  std::map<QString, std::function<BackendJson(const BackendJson&)>> answers;
  std::vector<std::pair<QString, BackendJson>> calls;
  std::shared_ptr<SharedResult<void>> gate;

  int count(const QString& name) const {
    int n = 0;
    for (const auto& [called, _] : calls) {
      n += called == name ? 1 : 0;
    }
    return n;
  }
  void answer(const QString& name, BackendJson value) {
    answers[name] = [value](const BackendJson&) { return value; };
  }
};

// The parameters are taken by value because the coroutine suspends and references to the caller's
// arguments could dangle.
inline QCoro::Task<BackendJson> runScriptedRpc(std::shared_ptr<ScriptedRpc> rpc, QString name,
                                               BackendJson params) {
  // Recorded before the wait, so a test can count a call that is still held or that fails later.
  rpc->calls.emplace_back(name, params);
  if (rpc->gate) {
    // A local copy keeps the gate alive if the test resets `rpc->gate` while this call is waiting.
    std::shared_ptr<SharedResult<void>> gate = rpc->gate;
    auto waiting = gate->wait();
    co_await waiting;
  } else {
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
  }
  // Looked up after the wait, so an answer scripted while the call is held is the one it gets.
  auto it = rpc->answers.find(name);
  if (it == rpc->answers.end()) {
    throw BackendNetworkException(QStringLiteral("Network error during RPC \"") + name + "\"");
  }
  co_return it->second(params);
}

// Collects log lines while alive.
class LogCapture {
 public:
  LogCapture() {
    setLogSink([this](const QString& line) { lines.push_back(line); });
  }
  // The sink holds this object's address, so it is taken off before `lines` is destroyed.
  ~LogCapture() { setLogSink({}); }
  bool has(const QString& prefix) const {
    for (const QString& line : lines) {
      if (line.startsWith(prefix)) {
        return true;
      }
    }
    return false;
  }
  std::vector<QString> lines;
};

// A question map as the first content procedure writes it: choices "<id>a".."<id>d", the
// right one `right`.
inline BackendJson questionJson(const QString& id, char right = 'a', int points = 1) {
  BackendJson options = BackendJson::array();
  for (char c : {'a', 'b', 'c', 'd'}) {
    // For id "7" and right 'c' the choices are 7a to 7d, with 7c correct. A letter outside a to d
    // leaves no correct choice.
    options.push_back({{"id", (id + QChar(c)).toStdString()},
                       {"option_text", std::string("Choice ") + c},
                       {"is_correct", c == right}});
  }
  return BackendJson{{"question_id", id.toStdString()},
                     {"question_text", ("Question " + id).toStdString()},
                     {"points", points},
                     {"options", options}};
}

// Every question gets 'a' as its right choice and 2 points, in the order of the ids.
inline BackendJson tocEnvelope(const QString& testId, const std::vector<QString>& questionIds) {
  BackendJson questions = BackendJson::array();
  for (const QString& q : questionIds) {
    questions.push_back(questionJson(q, 'a', 2));
  }
  return BackendJson{
      {"test", {{"id", testId.toStdString()}, {"title", "Mechanics"}, {"subject", "physics"}}},
      {"questions", questions}};
}

class QuestionBankFixture : public ::testing::Test {
 public:
  QuestionBankFixture() : folders(Folders::under(root.path())) {
    QDir().mkpath(folders.documents);
    QDir().mkpath(folders.applicationSupport);
    // Default answers for the writing procedures; a test must script each other name it needs or
    // that call fails.
    rpc->answer(QStringLiteral("check_user_test_attempt"), BackendJson{{"recorded", true}});
    rpc->answer(QStringLiteral("submit_urt_attempts"), BackendJson{{"recorded", 1}});
    rpc->answer(QStringLiteral("submit_question_report"), BackendJson{{"recorded", true}});
  }
  // Closes the scope in the destructor body, while the folder and the other members still exist.
  ~QuestionBankFixture() override { closeScope(); }

  std::shared_ptr<ApiClient> scriptedApi() {
    // The runner captures the shared pointer and not the fixture, so a late call does not depend
    // on the fixture's lifetime.
    std::shared_ptr<ScriptedRpc> r = rpc;
    return std::make_shared<ApiClient>(
        [r](QString name, BackendJson params) { return runScriptedRpc(r, name, params); }, clock);
  }

  // A scope over the fixture's folder; `extra` overrides come first.
  void openScope(std::vector<ProviderOverride> extra = {}) {
    std::vector<ProviderOverride> overrides = std::move(extra);
    // Providers are compared by address, and the list is held by reference, so overrides appended
    // further down are seen too.
    auto has = [&overrides](const ProviderBase& p) {
      for (const ProviderOverride& o : overrides) {
        if (o.provider == &p) {
          return true;
        }
      }
      return false;
    };
    // These three are appended whatever `extra` holds; the client, monitor and outbox backend
    // below give way to a caller's override.
    overrides.push_back(foldersProvider.overrideWith(std::make_shared<Folders>(folders)));
    overrides.push_back(clockProvider.overrideWith(clock));
    overrides.push_back(secureStorageProvider.overrideWith(storage));
    if (!has(apiClientProvider)) {
      overrides.push_back(apiClientProvider.overrideWith(scriptedApi()));
    }
    if (!has(connectivityMonitorProvider)) {
      overrides.push_back(
          connectivityMonitorProvider.overrideWith(std::shared_ptr<ConnectivityMonitor>()));
    }
    if (!has(attemptOutboxBackendProvider)) {
      auto backend = std::make_shared<AttemptOutboxBackend>();
      backend->api = scriptedApi();
      // Reads `userId` at each call, so a test can change or clear the user while the scope is
      // open.
      backend->currentUserId = [this] { return userId; };
      backend->onFlushed = [] {};
      overrides.push_back(attemptOutboxBackendProvider.overrideWith(backend));
    }
    scope = std::make_unique<ProviderScope>(std::move(overrides));
  }

  // Ends the scope after its database has closed (a restart).
  void closeScope() {
    // Makes a second close harmless, as when a test closes the scope and the destructor follows.
    if (!scope) {
      return;
    }
    // Asking `exists` first avoids creating an outbox just to dispose it. Its flush is awaited
    // before the database closes below, since both belong to the same scope.
    if (scope->exists(attemptOutboxProvider)) {
      auto outbox = scope->read(attemptOutboxProvider);
      outbox->disposeAttemptOutbox();
      waitForTask(outbox->waitForFlush());
    }
    if (scope->exists(localDatabaseProvider)) {
      waitForTask(scope->read(localDatabaseProvider)->close());
    }
    scope.reset();
  }

  std::shared_ptr<LocalDatabase> database() { return scope->read(localDatabaseProvider); }

  std::shared_ptr<TestSessionController> session(const TestPlayerArgs& args) {
    return scope->notifier(testSessionControllerProvider(args));
  }

  // The player's session over a set handed over with the page, as the player's page opens it.
  std::shared_ptr<TestSessionController> openPracticeSet(std::shared_ptr<const PracticeTest> set) {
    TestPlayerArgs args;
    args.testId = set->id;
    args.title = set->title;
    args.subject = set->subject;
    args.initialTest.ptr = set;
    auto controller = session(args);
    waitForTask(controller->openTestSession(args, std::nullopt));
    return controller;
  }

  std::shared_ptr<TestSessionController> openToc(const QString& testId,
                                                 std::optional<QString> start = std::nullopt) {
    // No `initialTest` is given here, unlike `openPracticeSet`, so the test has to script the
    // content for this id.
    TestPlayerArgs args;
    args.testId = testId;
    args.subject = QStringLiteral("physics");
    auto controller = session(args);
    waitForTask(controller->openTestSession(args, start));
    return controller;
  }

  std::int64_t countRows(const TableHandleBase& table) {
    // The pointer stays valid inside the closure because this function waits for the task before
    // it returns.
    const TableHandleBase* t = &table;
    return waitForTask(
        database()->run<std::int64_t>([t](DatabaseSession& s) { return s.count(*t); }));
  }

  template <class Table>
  std::vector<typename Table::Data> rows(const TableHandle<Table>& table) {
    return waitForTask(database()->select(table));
  }

  // Declared before `folders`, which is built from its path; members are initialized in
  // declaration order.
  QTemporaryDir root;
  Folders folders;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  std::shared_ptr<ScriptedRpc> rpc = std::make_shared<ScriptedRpc>();
  std::optional<QString> userId = QStringLiteral("user-1");
  std::unique_ptr<ProviderScope> scope;
};

}  // namespace lumora::qbank_testing
