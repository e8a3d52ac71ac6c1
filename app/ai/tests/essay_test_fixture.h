#pragma once

// The local backend with a signed-in student, a real database in a temporary folder, the
// content cipher over in-memory secure storage and a fake clock: the essays store, the
// browser and the player run against them.

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/ai/essays/essay_grader_client.h"
#include "app/ai/essays/essays_store.h"
#include "app/core/secure_storage.h"
#include "app/core/wait_for.h"
#include "app/data/backend_client.h"
#include "app/data/tests/devbackend_fixture.h"

namespace lumora::essays::testing {

inline AccessTokenProvider tokenOf(std::optional<QString> token) {
  return [token]() -> QCoro::Task<std::optional<QString>> { co_return token; };
}

// Runs the event loop until `done` holds or five seconds passed.
template <class Pred>
bool spinUntil(Pred done) {
  for (int i = 0; i < 2500 && !done(); ++i) {
    QEventLoop loop;
    QTimer::singleShot(2, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

class EssayBackendFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMORA_START_DEVBACKEND(started);
    server = std::move(started);
    ASSERT_TRUE(dir.isValid());
    clock->set(QDateTime::currentMSecsSinceEpoch());
    client = server->makeClient(secure, clock);
    QString why;
    ASSERT_TRUE(lumora::testing::signInAsGoogleStudent(*client, *server, &why))
        << why.toStdString();
    api = ApiClient::create(client, clock);
    database = std::make_shared<LocalDatabase>(Folders::under(dir.path()));
    cipher = std::make_shared<ContentCipher>(secure);
    store = makeStore();
    grader = std::make_shared<EssayGraderClient>(server->origin(), token(),
                                                 EssayGraderClient::kLimits, server->caFile());
  }
  void TearDown() override {
    if (database) {
      store->disposeEssaysStore();
      waitForTask(database->close());
    }
  }

  std::shared_ptr<EssaysStore> makeStore() {
    EssaysStoreParts parts;
    parts.api = api;
    parts.database = database;
    parts.cipher = cipher;
    parts.clock = clock;
    return std::make_shared<EssaysStore>(std::move(parts));
  }
  AccessTokenProvider token() const { return tokenOf(client->currentSession()->accessToken); }

  // The next call of `procedure` answers `body` after `delayMs`.
  void answerNext(const char* procedure, BackendJson body, int delayMs = 0) {
    BackendJson params{{"p_target", procedure}, {"p_status", 200}, {"p_body", std::move(body)}};
    if (delayMs > 0) {
      params["p_delay_ms"] = delayMs;
    }
    waitForTask(api->callRpc(QStringLiteral("dev_answer_next"), params));
  }

  QTemporaryDir dir;
  std::unique_ptr<lumora::testing::DevBackendProcess> server;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<InMemorySecureStorage> secure = std::make_shared<InMemorySecureStorage>();
  std::shared_ptr<BackendClient> client;
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<LocalDatabase> database;
  std::shared_ptr<ContentCipher> cipher;
  std::shared_ptr<EssaysStore> store;
  std::shared_ptr<EssayGraderClient> grader;
};

}  // namespace lumora::essays::testing
