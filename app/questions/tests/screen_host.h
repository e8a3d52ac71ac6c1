#pragma once

// A themed window for the question bank's list screens, in one language, with a navigator
// that records every location and the object pushed with it; and a scope over the local
// backend signed in as the demonstration student.

#include <QTest>

#include <any>

#include <gtest/gtest.h>

#include "app/data/subject_icon_cache.h"
#include "app/data/tests/devbackend_fixture.h"
#include "app/questions/tests/player_test_support.h"
#include "app/questions/tests/question_bank_fixture.h"

namespace lumora::qbank_testing {

class ExtraRecordingNavigator : public RecordingNavigator {
 public:
  void pushWithExtra(const QString& location, std::any extra) override {
    visits.push_back(location);
    extras.push_back(std::move(extra));
  }
  std::vector<std::any> extras;
};

class ScreenHost : public screen_testing::ThemedWindow {
 public:
  ScreenHost(Brightness b, const char* lang = "en", QSize size = QSize(1100, 900))
      : ThemedWindow(b, lang, size, &navigator, screen_testing::AppFonts::registered) {}
  ~ScreenHost() override { delete page; }
  template <class W>
  W* place(W* screen) {
    page = screen;
    screen->setParent(this);
    screen->setGeometry(rect());
    screen->show();
    settle();
    return screen;
  }
  void settle() { settleEvents(); }
  void save(const QString& name) { saveScreenshot(this, name); }
  QWidget* page = nullptr;
  ExtraRecordingNavigator navigator;
};

using screen_testing::themeName;

// The question bank's scope over the local backend.
class DevBackendScopeFixture : public QuestionBankFixture {
 public:
  // With `urt`, the student is in grade 12 of the STEM track and sees reading passages.
  void start(bool urt) {
    LUMORA_START_DEVBACKEND(started);
    server = std::move(started);
    clock->set(QDateTime::currentMSecsSinceEpoch());
    client = server->makeClient(storage, clock);
    QString why;
    ASSERT_TRUE(testing::signInAsGoogleStudent(*client, *server, &why)) << why.toStdString();
    if (urt) {
      testing::completeDemoStudentProfile(client, clock);
    }
    openScope(
        {apiClientProvider.overrideWith(ApiClient::create(client, clock)),
         subjectIconCacheProvider.overrideWithCreate([](ProviderRef& ref) {
           return SubjectIconCacheService::create(
               ref.read(localDatabaseProvider),
               [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; },
               ref.read(foldersProvider)->applicationSupport);
         })});
  }

  std::unique_ptr<testing::DevBackendProcess> server;
  std::shared_ptr<BackendClient> client;
};

}  // namespace lumora::qbank_testing
