#pragma once

// Loading of the signed-in student's profile through the study content cache
// ("student_profile" / "current"), fetched with the procedure "get_student_info".

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "app/core/async_value.h"
#include "app/data/api_client.h"
#include "app/data/student_features_repository.h"
#include "app/data/student_profile.h"
#include "app/data/study_content_cache.h"
#include "app/data/study_content_cache_provider.h"

namespace lumora {

// The first object of a non-empty list answer, a non-empty object answer, else {}.
QCoro::Task<ContentJson> fetchStudentInfo(RpcCall rpc);

// An empty object is no profile; any other object is read by studentProfileFromJson.
std::optional<StudentProfile> profileFromInfo(const ContentJson& info);

// Whether the cache holds the profile of the student `userId`, without asking the backend.
QCoro::Task<bool> isProfileCachedFor(std::shared_ptr<StudyContentCache> cache, QString userId);

// The profile through the cache; `onRefreshed` receives the raw object of a background refresh.
QCoro::Task<std::optional<StudentProfile>> loadStudentProfile(
    std::shared_ptr<StudyContentCache> cache, RpcCall rpc,
    std::function<void(ContentJson)> onRefreshed = {});

// The profile notifier: never fails; a failed load keeps the previous value (none at first).
class StudentProfileNotifier : public AsyncNotifier<std::optional<StudentProfile>>,
                               public std::enable_shared_from_this<StudentProfileNotifier> {
 public:
  struct Sources {
    std::shared_ptr<StudyContentCache> cache;
    RpcCall rpc;  // rpcCallOf(the ApiClient) in the app
  };
  using SourcesOf = std::function<Sources(ProviderRef&)>;
  explicit StudentProfileNotifier(SourcesOf sourcesOf) : sourcesOf_(std::move(sourcesOf)) {}

  AsyncValue<std::optional<StudentProfile>> build(ProviderRef& ref) override;
  void dispose() override;
  // Loads again, keeping the shown value until the result arrives.
  QCoro::Task<void> refresh();

 private:
  static QCoro::Task<void> load(std::weak_ptr<StudentProfileNotifier> weak, Sources sources,
                                std::uint64_t generation);

  SourcesOf sourcesOf_;
  Sources sources_;
};

// Rebuilt when the study cache is replaced (as at sign-out).
inline const NotifierProvider<StudentProfileNotifier> studentProfileProvider(
    "studentProfileProvider", [](ProviderRef&) {
      return std::make_shared<StudentProfileNotifier>([](ProviderRef& ref) {
        return StudentProfileNotifier::Sources{ref.watch(studyContentCacheProvider),
                                               rpcCallOf(ref.read(apiClientProvider))};
      });
    });

}  // namespace lumora
