/*
 * Connects host and module through a table of callbacks and holds back links until the module can
 * take them. The state goes from waiting through ready, at the first frame, to ended. mutex_
 * guards that state, the queue and the copies of the module's callbacks made at the first frame,
 * so deliverLink, activate and fontsChanged use the copies and not table_.
 */
#include "host/module_channels.h"

#include <cstdio>

namespace lumora::host {

ModuleChannels::ModuleChannels() {
  // The table keeps this address for the thunks, so the object must stay in place while the module
  // uses it.
  table_.host_context = this;
  table_.content_window = &contentWindowThunk;
  table_.first_frame = &firstFrameThunk;
  table_.exiting = &exitingThunk;
}

bool ModuleChannels::deliverLink(const std::string& link) {
  std::lock_guard lock(mutex_);
  if (ended_) {
    return false;
  }
  if (!ready_) {
    // True here means queued, not yet taken by the module; a full queue refuses the link.
    if (waiting_.size() >= kMaxWaitingLinks) {
      return false;
    }
    waiting_.push_back(link);
    return true;
  }
  return deliver_ && deliver_(moduleContext_, link.c_str()) == 1;
}

bool ModuleChannels::activate() {
  std::lock_guard lock(mutex_);
  if (!ready_ || !activate_) {
    return false;
  }
  activate_(moduleContext_);
  return true;
}

void ModuleChannels::fontsChanged() {
  std::lock_guard lock(mutex_);
  if (ready_ && fontsChanged_) {
    fontsChanged_(moduleContext_);
  }
}

bool ModuleChannels::offerWindowMessage(std::uintptr_t window, std::uint32_t message,
                                        std::uintptr_t word, std::intptr_t longParameter,
                                        std::intptr_t* result) {
  // The module sets this callback on the UI thread, the thread that calls here.
  if (!table_.window_message) {
    return false;
  }
  return table_.window_message(table_.module_context, window, message, word, longParameter,
                               result) == 1;
}

void ModuleChannels::contentWindowThunk(void* self, std::uintptr_t window) {
  auto* channels = static_cast<ModuleChannels*>(self);
  if (channels->onContentWindow) {
    channels->onContentWindow(window);
  }
}

void ModuleChannels::firstFrameThunk(void* self) {
  auto* channels = static_cast<ModuleChannels*>(self);
  bool first = false;
  {
    std::lock_guard lock(channels->mutex_);
    // Only the first report before the exit counts; later ones change nothing.
    if (!channels->ready_ && !channels->ended_) {
      first = true;
      channels->ready_ = true;
      channels->moduleContext_ = channels->table_.module_context;
      channels->deliver_ = channels->table_.deliver_deep_link;
      channels->activate_ = channels->table_.activate;
      channels->fontsChanged_ = channels->table_.fonts_changed;
      // Delivered in order of arrival and under the lock, so a link arriving now cannot overtake
      // the queued ones. The module's answers are dropped, since the senders already got theirs.
      for (const std::string& link : channels->waiting_) {
        if (channels->deliver_) {
          channels->deliver_(channels->moduleContext_, link.c_str());
        }
      }
      channels->waiting_.clear();
    }
  }
  if (!first) {
    return;
  }
  std::fprintf(stderr, "[Host] First frame drawn.\n");
  std::fflush(stderr);
  // Called after the locked block, so the callback runs without mutex_ held.
  if (channels->onFirstFrame) {
    channels->onFirstFrame();
  }
}

void ModuleChannels::exitingThunk(void* self, int code) {
  auto* channels = static_cast<ModuleChannels*>(self);
  {
    // Waits for a delivery in progress; afterwards deliverLink, activate and fontsChanged no
    // longer call the module.
    std::lock_guard lock(channels->mutex_);
    channels->ended_ = true;
    channels->ready_ = false;
    channels->waiting_.clear();
  }
  std::fprintf(stderr, "[Host] Module exiting with code %d.\n", code);
  std::fflush(stderr);
}

}  // namespace lumora::host
