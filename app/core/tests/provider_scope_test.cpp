#include "app/core/provider_scope.h"

#include <gtest/gtest.h>

#include "app/core/app_notifier.h"
#include "app/core/async_value.h"

namespace lumora {
namespace {

struct Service {
  explicit Service(int v) : value(v) {}
  int value;
};

int created = 0;
std::vector<std::string> disposed;

const Provider<Service> baseProvider("base", [](ProviderRef& ref) {
  ++created;
  ref.onDispose([] { disposed.push_back("base"); });
  return std::make_shared<Service>(1);
});

const Provider<Service> derivedProvider("derived", [](ProviderRef& ref) {
  auto base = ref.watch(baseProvider);
  ref.onDispose([] { disposed.push_back("derived"); });
  return std::make_shared<Service>(base->value * 10);
});

class ProviderScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    created = 0;
    disposed.clear();
  }
};

TEST_F(ProviderScopeTest, EntriesAreLazyAndCreatedOnce) {
  ProviderScope scope;
  EXPECT_FALSE(scope.exists(baseProvider));
  EXPECT_EQ(created, 0);
  auto a = scope.read(baseProvider);
  auto b = scope.read(baseProvider);
  EXPECT_EQ(a, b);
  EXPECT_EQ(created, 1);
}

TEST_F(ProviderScopeTest, OverrideReplacesTheCreator) {
  ProviderScope scope({baseProvider.overrideWith(std::make_shared<Service>(7))});
  EXPECT_EQ(scope.read(derivedProvider)->value, 70);
  EXPECT_EQ(created, 0);
}

TEST_F(ProviderScopeTest, InvalidationDisposesAtOnceAndRebuildsDependents) {
  ProviderScope scope;
  auto first = scope.read(derivedProvider);
  int told = 0;
  scope.listen(derivedProvider, [&] { ++told; });
  scope.invalidate(baseProvider);
  EXPECT_EQ(disposed, (std::vector<std::string>{"base", "derived"}));
  EXPECT_FALSE(scope.exists(derivedProvider));
  EXPECT_EQ(told, 1);
  auto second = scope.read(derivedProvider);
  EXPECT_NE(first, second);
  EXPECT_EQ(created, 2);
}

TEST_F(ProviderScopeTest, ScopeEndDisposesDependentsFirst) {
  {
    ProviderScope scope;
    scope.read(derivedProvider);
  }
  EXPECT_EQ(disposed, (std::vector<std::string>{"derived", "base"}));
}

extern const Provider<Service> selfWatching;
const Provider<Service> selfWatching("self",
                                     [](ProviderRef& ref) { return ref.watch(selfWatching); });

TEST_F(ProviderScopeTest, CycleIsReported) {
  ProviderScope scope;
  EXPECT_THROW(scope.read(selfWatching), std::logic_error);
  EXPECT_FALSE(scope.exists(selfWatching));
}

class Counter : public AppNotifier<int> {
 public:
  Counter() : AppNotifier<int>(0) {}
  void increment() { publishState(state() + 1); }
};

const NotifierProvider<Counter> counterNotifierProvider("counter", [](ProviderRef&) {
  return std::make_shared<Counter>();
});
const ControllerProvider<Counter> counterControllerProvider("counterController",
                                                            counterNotifierProvider);

TEST_F(ProviderScopeTest, NotifierEntryPublishesToWatchersAndResetsOnInvalidation) {
  ProviderScope scope;
  auto controller = scope.read(counterControllerProvider);
  int told = 0;
  scope.listen(counterNotifierProvider, [&] { ++told; });
  controller->increment();
  controller->increment();
  EXPECT_EQ(scope.read(counterNotifierProvider), 2);
  EXPECT_EQ(told, 2);
  EXPECT_FALSE(scope.exists(counterControllerProvider));  // watchers rebuilt on change
  EXPECT_EQ(scope.read(counterControllerProvider), controller);

  scope.invalidate(counterNotifierProvider);
  EXPECT_TRUE(controller->disposed());
  controller->increment();  // a disposed notifier ignores publishes
  EXPECT_EQ(controller->state(), 0);
  auto fresh = scope.read(counterControllerProvider);
  EXPECT_NE(fresh, controller);
  EXPECT_EQ(fresh->state(), 0);
}

struct Key {
  QString subject;
  bool split = false;
  LUMORA_VALUE(Key, subject, split)
};

TEST_F(ProviderScopeTest, FamilyGivesOneEntryPerArgumentValue) {
  ProviderFamily<Provider<Service>, Key> family([](const Key& key) {
    return std::make_unique<Provider<Service>>(
        "family", [key](ProviderRef&) { return std::make_shared<Service>(key.split ? 2 : 1); });
  });
  ProviderScope scope;
  Key a{.subject = QStringLiteral("math"), .split = true};
  Key b{.subject = QStringLiteral("math"), .split = true};
  EXPECT_EQ(&family(a), &family(b));
  EXPECT_EQ(scope.read(family(a)), scope.read(family(b)));
  EXPECT_NE(&family(a), &family(Key{.subject = QStringLiteral("math"), .split = false}));
}

TEST_F(ProviderScopeTest, StreamEntryHoldsTheLatestValue) {
  std::function<void(int)> push;
  const StreamProvider<int> numbers("numbers", [&](ProviderRef&) {
    return Stream<int>([&](std::function<void(int)> onValue, std::function<void(QString)>) {
      push = onValue;
      return std::make_shared<int>(0);
    });
  });
  ProviderScope scope;
  EXPECT_TRUE(scope.read(numbers).isLoading());
  push(5);
  EXPECT_EQ(scope.read(numbers).value, 5);
}

}  // namespace
}  // namespace lumora
