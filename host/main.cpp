// The Linux host: registers the URL scheme, hands a link to the running instance or becomes
// the instance, and runs the application module.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "host/linux/single_instance.h"
#include "host/linux/url_scheme.h"
#include "host/module_channels.h"
#include "host/module_loader.h"
#include "host/text_utf.h"

namespace {

void say(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumora::host;
  std::vector<std::string> arguments;
  std::optional<std::string> link;
  // Only the first link is forwarded to a running instance. It also stays in `arguments`, which is
  // how the module receives it when this start becomes the instance.
  for (int i = 1; i < argc; ++i) {
    arguments.emplace_back(argv[i]);
    if (!link && isAppLink(arguments.back())) {
      link = arguments.back();
    }
  }
  const std::filesystem::path folder = executableFolder();
  if (folder.empty()) {
    say("lumora: cannot resolve the program's own folder");
    return 1;
  }
  std::error_code ec;
  // Symbolic links are resolved, so starts through different links to one program get the same
  // socket name.
  const std::filesystem::path executable = std::filesystem::canonical("/proc/self/exe", ec);
  // A failed registration is only reported; the application still runs.
  if (const std::string error = registerUrlScheme(executable); !error.empty()) {
    say("[Host] URL scheme not registered: " + error);
  }

  std::string error;
  const std::filesystem::path socketPath = instanceSocketPath(executable, error);
  std::unique_ptr<InstanceListener> listener;
  if (socketPath.empty()) {
    say("[Host] Running without the single-instance check: " + error);
  } else {
    InstanceClaim claim = claimOrForward(socketPath, link, ::geteuid());
    switch (claim.outcome) {
      case InstanceClaim::Outcome::forwarded:
        say(link ? "[Host] Link forwarded to the running instance."
                 : "[Host] Brought the running instance to the front.");
        return 0;
      case InstanceClaim::Outcome::refused:
        say("[Host] The running instance refused the link.");
        return 1;
      case InstanceClaim::Outcome::failed:
        say("lumora: " + claim.error);
        return 1;
      case InstanceClaim::Outcome::instance:
        listener = std::move(claim.listener);
        break;
    }
  }

  AppModule module;
  if (!module.load(modulePath(folder), error)) {
    say("lumora: " + error);
    return 1;
  }
  ModuleChannels channels;
  // The handler runs on the listener's thread, possibly before the module's first frame.
  // deliverLink then queues the link and activate() does nothing, yet the other start is still
  // answered 1. A link that deliverLink turns down is answered 0, which that start reports as
  // refused.
  if (listener) {
    listener->start([&channels](const std::optional<std::string>& forwarded) {
      if (!forwarded) {
        channels.activate();
        return true;
      }
      if (!channels.deliverLink(*forwarded)) {
        return false;
      }
      say("[Host] Link received from another start.");
      channels.activate();
      return true;
    });
  }
  ModuleStart start;
  start.folder = folder;
  start.arguments = std::move(arguments);
  const int code = runModule(module, start, channels);
  // Must happen while `channels` is alive, as the handler holds a reference to it. `listener` is
  // declared earlier and would otherwise be destroyed after `channels`, with its thread still
  // running.
  listener.reset();
  return code;
}
