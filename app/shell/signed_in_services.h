#pragma once

// The application's wiring of the signed-in services into the root: the outbox's backend side,
// the full local wipe that sign-out runs, connectivity polling, the profile warm-up and the
// feature availability the router reads.

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "app/core/provider_scope.h"
#include "app/shell/app_root.h"

namespace lumora {

// The signed-in student's id: the sign-in state's user id when not empty, else the cached
// profile's id, else none.
std::optional<QString> currentStudentId(ProviderScope& scope);

// The outbox's backend calls, user id and after-flush hook from the sign-in service.
ProviderOverride attemptOutboxBackendOverride();

// The main shell's check when the window returns to the foreground: probes now and, when the
// device is online, flushes the run's outbox.
QCoro::Task<void> checkConnectivityAndFlush(ProviderScope* scope);

// The dashboard behind the seams that sign-in and the question bank read: the settings
// screen's account, the study sound cues and the recorder of solved questions.
std::vector<ProviderOverride> dashboardServiceOverrides();

// The essays behind the question bank's catalogue seam.
std::vector<ProviderOverride> essayServiceOverrides();

// The study companion behind the players' companion seam (the controller of the moment, so a
// sign-out's new controller takes over) and its cues through the sound-cue player.
std::vector<ProviderOverride> companionServiceOverrides();

// Tells the essays browser of each change of the signed-in user (`currentUser`: none when
// signed out). A browser made since the previous call first learns the user it was made under.
std::function<void()> essayUserFollower(ProviderScope& scope,
                                        std::function<std::optional<QString>()> currentUser);

// The root's services over `scope`, which must outlive the root.
RootServices rootServicesFor(ProviderScope& scope);

}  // namespace lumora
