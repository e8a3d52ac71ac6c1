#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "contract/lumora_host_abi.h"

namespace lumora::host {

// The host's side of the channel table. Links and activations from other starts may arrive on
// any thread; until the module's first frame at most kMaxWaitingLinks links wait, and from
// then on they go straight to the module. Nothing reaches the module after it said it exits.
class ModuleChannels {
 public:
  static constexpr std::size_t kMaxWaitingLinks = 16;

  ModuleChannels();
  ModuleChannels(const ModuleChannels&) = delete;
  ModuleChannels& operator=(const ModuleChannels&) = delete;

  LumoraChannels* table() { return &table_; }

  // Host actions on the module's reports; set before the entry call, run on the UI thread.
  std::function<void(std::uintptr_t window)> onContentWindow;
  std::function<void()> onFirstFrame;

  // Any thread. True when the link was handed to the module or waits for its first frame.
  bool deliverLink(const std::string& link);
  // Any thread. True when the module was asked to come to the front.
  bool activate();
  // Any thread.
  void fontsChanged();
  // UI thread: offers a window message to the module; true when it handled it.
  bool offerWindowMessage(std::uintptr_t window, std::uint32_t message, std::uintptr_t word,
                          std::intptr_t longParameter, std::intptr_t* result);

 private:
  static void contentWindowThunk(void* self, std::uintptr_t window);
  static void firstFrameThunk(void* self);
  static void exitingThunk(void* self, int code);

  LumoraChannels table_{};
  std::mutex mutex_;
  bool ready_ = false;
  bool ended_ = false;
  std::vector<std::string> waiting_;
  // The module's callbacks, read once at its first frame.
  void* moduleContext_ = nullptr;
  int (*deliver_)(void*, const char*) = nullptr;
  void (*activate_)(void*) = nullptr;
  void (*fontsChanged_)(void*) = nullptr;
};

}  // namespace lumora::host
