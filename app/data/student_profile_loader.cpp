/*
 * Loads the student's profile through the study content cache, which works on the raw JSON;
 * decoding into a StudentProfile happens afterwards. The notifier starts a load on build and on
 * refresh, and can also publish what a background refresh of the cache delivers. Each load carries
 * a generation number, so results overtaken by a newer load or a dispose are dropped.
 */
#include "app/data/student_profile_loader.h"

#include "app/data/backend_exceptions.h"

namespace lumora {
namespace {

ContentJson sameJson(const ContentJson& value) {
  return value;
}

// A stored value: an object as it is, anything else as {}.
ContentJson objectOrEmpty(const ContentJson& value) {
  return value.is_object() ? value : ContentJson::object();
}

}  // namespace

QCoro::Task<ContentJson> fetchStudentInfo(RpcCall rpc) {
  auto calling = rpc(QStringLiteral("get_student_info"));
  const BackendJson answer = co_await calling;
  // The emptiness test must come before front(), which is undefined on an empty list.
  if (answer.is_array() && !answer.empty() && answer.front().is_object()) {
    co_return answer.front();
  }
  if (answer.is_object() && !answer.empty()) {
    co_return answer;
  }
  co_return ContentJson::object();
}

std::optional<StudentProfile> profileFromInfo(const ContentJson& info) {
  if (!info.is_object() || info.empty()) {
    return std::nullopt;
  }
  return studentProfileFromJson(info);
}

// Runs the normal load with a fetch that throws, so a missing copy and an unreadable one both end
// as false.
QCoro::Task<bool> isProfileCachedFor(std::shared_ptr<StudyContentCache> cache, QString userId) {
  // A fetch that never reaches the backend: only a stored copy answers.
  RpcCall storedOnly = [](QString) -> QCoro::Task<BackendJson> {
    throw OfflineCacheMissException(QStringLiteral("the profile is not stored on this device"));
    // Not reached, but it makes the lambda a coroutine, so the exception arrives when the task is
    // awaited instead of at the call.
    co_return BackendJson();
  };
  std::optional<StudentProfile> profile;
  try {
    auto reading = loadStudentProfile(std::move(cache), storedOnly);
    profile = co_await reading;
  } catch (...) {
    co_return false;
  }
  // An empty `userId` or a profile without an id is no match.
  co_return profile && profile->id && !userId.isEmpty() && *profile->id == userId;
}

QCoro::Task<std::optional<StudentProfile>> loadStudentProfile(
    std::shared_ptr<StudyContentCache> cache, RpcCall rpc,
    std::function<void(ContentJson)> onRefreshed) {
  std::function<QCoro::Task<ContentJson>()> fetch = [rpc] { return fetchStudentInfo(rpc); };
  auto reading = cache->fetchStudyContent<ContentJson>(
      QStringLiteral("student_profile"), QStringLiteral("current"), fetch, sameJson, objectOrEmpty,
      false, std::move(onRefreshed));
  const ContentJson info = co_await reading;
  // Can throw JsonTypeError for a wrongly typed name; both callers here catch it.
  co_return profileFromInfo(info);
}

AsyncValue<std::optional<StudentProfile>> StudentProfileNotifier::build(ProviderRef& ref) {
  auto state = AsyncNotifier<std::optional<StudentProfile>>::build(ref);
  // Kept so that refresh() can load again without a ProviderRef.
  sources_ = sourcesOf_(ref);
  const std::uint64_t generation = ++generation_;
  auto loading = load(weak_from_this(), sources_, generation);  // not awaited
  return state;
}

void StudentProfileNotifier::dispose() {
  ++generation_;
  AsyncNotifier<std::optional<StudentProfile>>::dispose();
}

QCoro::Task<void> StudentProfileNotifier::refresh() {
  if (disposed()) {
    co_return;
  }
  // A new number keeps an older, slower load from overwriting this one's result.
  const std::uint64_t generation = ++generation_;
  auto loading = load(weak_from_this(), sources_, generation);
  co_await loading;
}

QCoro::Task<void> StudentProfileNotifier::load(std::weak_ptr<StudentProfileNotifier> weak,
                                               Sources sources, std::uint64_t generation) {
  auto onRefreshed = [weak, generation](ContentJson info) {
    std::optional<StudentProfile> profile;
    try {
      profile = profileFromInfo(info);
    } catch (...) {
      return;  // an unreadable refresh keeps the shown profile
    }
    auto self = weak.lock();
    // A refresh that brings no profile is ignored here, whereas a direct load that finds none
    // publishes that.
    if (self && !self->isStale(generation) && profile) {
      self->publishData(std::move(profile));
    }
  };
  // The outer optional tells whether the load succeeded, the inner one whether there is a profile;
  // "none" is thus distinct from a failure.
  std::optional<std::optional<StudentProfile>> loaded;
  try {
    auto reading = loadStudentProfile(sources.cache, sources.rpc, onRefreshed);
    loaded = co_await reading;
  } catch (...) {
    // Keeps the previous value below.
  }
  auto self = weak.lock();
  if (!self || self->isStale(generation)) {
    co_return;
  }
  if (loaded) {
    self->publishData(std::move(*loaded));
  } else {
    // After a failure the earlier value is published again, or none if there was no value yet, so
    // listeners get no error.
    const auto& previous = self->state().value;
    self->publishData(previous ? *previous : std::nullopt);
  }
}

}  // namespace lumora
