#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// The leak check at exit scans every thread's blocks of the thread-locals of libraries opened
// at run time. A block that malloc placed 16 bytes into a page was read with the allocator's
// own header as its range, and the check's tracer died ("Tracer caught signal 11"). This
// process places the main thread's block there; it passes when the process exits cleanly.
TEST(LeakCheckAtExit, ScansAThreadLocalBlockSixteenBytesIntoAPage) {
  constexpr int kTries = 100000;
  std::vector<void*> kept;
  kept.reserve(kTries);
  void* library = dlopen(LUMORA_THREAD_LOCAL_LIBRARY, RTLD_NOW);
  ASSERT_NE(library, nullptr) << dlerror();
  auto* counter = reinterpret_cast<int* (*)()>(dlsym(library, "lumoraThreadCounter"));
  ASSERT_NE(counter, nullptr) << dlerror();
  // Small chunks come in address order: stop where the next one's memory is 16 bytes into a page.
  for (int i = 0; i < kTries; ++i) {
    kept.push_back(std::malloc(4));
    if ((reinterpret_cast<std::uintptr_t>(kept.back()) + 32) % 4096 == 16) {
      break;
    }
  }
  int* block = counter();
  *block = 1;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 4096, 16U);
  for (void* chunk : kept) {
    std::free(chunk);
  }
}

}  // namespace
