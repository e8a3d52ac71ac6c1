/*
 * Checks how a student profile travels from the get_student_info answer through the content cache
 * to the notifier that publishes it. The fixture scripts the answer, counts the calls and moves a
 * fake clock, so a test can choose between a fresh value, a stale one with a background refresh,
 * and a miss. Caches made here share one database and cipher but start with empty memory, so a new
 * cache stands for an app restart.
 */
#include "app/data/student_profile_loader.h"

#include "app/data/tests/content_cache_test_support.h"

namespace lumora {
namespace {

using namespace testing_support;

class ProfileLoadingTest : public ContentCacheFixture {
 public:
  // The text is copied and parsed anew at each call, so a test can change the answer between a
  // first load and its refresh.
  void answer(const char* json) {
    fakeRpc->answers[QStringLiteral("get_student_info")] = [text = std::string(json)] {
      return BackendJson::parse(text);
    };
  }
  int calls() { return fakeRpc->calls[QStringLiteral("get_student_info")]; }
  std::optional<StudentProfile> load(std::shared_ptr<StudyContentCache> c) {
    return waitForTask(loadStudentProfile(c, rpc));
  }
  // The first call makes the scope; later ones invalidate the provider, so a new load starts over
  // the same cache and its memory.
  AsyncValue<std::optional<StudentProfile>> build() {
    if (!scope) {
      scope = std::make_unique<ProviderScope>();
    } else {
      scope->invalidate(provider);
    }
    spinUntil([&] { return scope->read(provider).hasValue(); });
    return scope->read(provider);
  }

  std::shared_ptr<FakeRpc> fakeRpc = std::make_shared<FakeRpc>();
  RpcCall rpc = [r = fakeRpc](QString name) { return fakeRpcCall(r, std::move(name)); };
  std::shared_ptr<StudyContentCache> cache =
      std::make_shared<StudyContentCache>(database, cipher, monitor, clock);
  // Both lambdas capture this, so cache is looked up when the sources are asked for. A test can
  // therefore assign another cache and invalidate the provider to have the next notifier use it.
  NotifierProvider<StudentProfileNotifier> provider{
      "testStudentProfile", [this](ProviderRef&) {
        return std::make_shared<StudentProfileNotifier>([this](ProviderRef&) {
          return StudentProfileNotifier::Sources{cache, rpc};
        });
      }};
  std::unique_ptr<ProviderScope> scope;
};

TEST_F(ProfileLoadingTest, AnswerShapes) {
  struct Case {
    const char* answer;
    std::optional<QString> name;
  };
  const std::vector<Case> cases = {
      {"[]", std::nullopt},
      {R"([{"first_name":"Mona","last_name":"Adel"},{"name":"other"}])",
       QStringLiteral("Mona Adel")},
      {R"({"name":" Sara "})", QStringLiteral("Sara")},
      {"{}", std::nullopt},
      {R"(["text"])", std::nullopt},
      {"null", std::nullopt},
  };
  int i = 0;
  for (const Case& c : cases) {
    answer(c.answer);
    auto fresh = std::make_shared<StudyContentCache>(database, cipher, monitor, clock);
    clock->advance(301'000);
    // Without this, the fresh cache could read the row stored by the case before it, and the call
    // count below would not rise.
    waitForTask(database->remove(database->questionBankContentCacheTable(), {}));
    const std::optional<StudentProfile> profile = load(fresh);
    EXPECT_EQ(profile.has_value(), c.name.has_value()) << c.answer;
    if (profile && c.name) {
      EXPECT_EQ(profile->name, c.name) << c.answer;
    }
    EXPECT_EQ(calls(), ++i);
  }
}

TEST_F(ProfileLoadingTest, OpensOfflineOnceLoadedAndRefreshesInTheBackground) {
  answer(R"({"id":"u1","name":"Old"})");
  EXPECT_EQ(build().value->value().name, QStringLiteral("Old"));

  // A stale copy is shown, then replaced by the refreshed profile.
  clock->advance(400'000);
  // Scripted before build(), because the stale read inside it is what starts the refresh.
  answer(R"({"id":"u1","name":"New"})");
  const auto shown = build();
  EXPECT_EQ(shown.value->value().name, QStringLiteral("Old"));
  ASSERT_TRUE(spinUntil(
      [&] { return scope->read(provider).value->value().name == QStringLiteral("New"); }));

  // Offline, a new cache reads the stored copy.
  goOffline();
  auto restarted = std::make_shared<StudyContentCache>(database, cipher, monitor, clock);
  const std::optional<StudentProfile> stored = load(restarted);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->name, QStringLiteral("New"));
}

TEST_F(ProfileLoadingTest, ARefreshWithoutAProfileKeepsTheShownOne) {
  answer(R"({"id":"u1","name":"Shown"})");
  build();
  clock->advance(400'000);
  answer("[]");
  build();
  ASSERT_TRUE(spinUntil([&] { return calls() == 2; }));
  // Once the refresh has stored the empty answer, a new cache reads no profile from it.
  bool storedEmpty = false;
  // The call count rises before the answer is stored, so the table is polled: at most 200 waits of
  // 25 ms, about five seconds. Each try needs a new cache, since a used one would answer from
  // memory.
  for (int i = 0; i < 200 && !storedEmpty; ++i) {
    spinFor(25);
    auto restarted = std::make_shared<StudyContentCache>(database, cipher, monitor, clock);
    storedEmpty = !load(restarted).has_value();
  }
  EXPECT_TRUE(storedEmpty);
  EXPECT_EQ(scope->read(provider).value->value().name, QStringLiteral("Shown"));
}

TEST_F(ProfileLoadingTest, AFailedLoadYieldsNone) {
  goOffline();  // nothing scripted, nothing cached: the read fails as a miss
  const auto state = build();
  EXPECT_FALSE(state.hasError());
  // The loaded result is itself an optional: the state does have a value, and that value is "no
  // profile".
  EXPECT_FALSE(state.value->has_value());
}

TEST_F(ProfileLoadingTest, ATypeErrorInTheAnswerKeepsThePreviousValue) {
  answer(R"({"name":"Kept"})");
  build();
  auto notifier = scope->notifier(provider);
  clock->advance(400'000);
  answer(R"({"first_name":5})");
  waitForTask(notifier->refresh());  // the stale copy is returned; its refresh is unreadable
  ASSERT_TRUE(spinUntil([&] { return calls() == 2; }));
  // Leaves time for an unwanted state change to arrive after the second call, before the value is
  // checked.
  spinFor(30);
  EXPECT_EQ(notifier->state().value->value().name, QStringLiteral("Kept"));
  // Read straight from a new cache, the unreadable answer fails the load: the value stays.
  waitForTask(database->remove(database->questionBankContentCacheTable(), {}));
  cache = std::make_shared<StudyContentCache>(database, cipher, monitor, clock);
  scope->invalidate(provider);
  auto rebuilt = scope->notifier(provider);
  ASSERT_TRUE(spinUntil([&] { return rebuilt->state().hasValue(); }));
  EXPECT_FALSE(rebuilt->state().value->has_value()) << "a new notifier has no previous value";
}

}  // namespace
}  // namespace lumora
