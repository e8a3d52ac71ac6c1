// Linked into every test binary: the environment the tests expect, set before main so that a
// test behaves the same under ctest, under test discovery and when started by hand. Values
// already present in the environment win, except the user folders: a test never reads or
// deletes the files of the person running it.

#include <cstdlib>

namespace {

struct TestEnvironment {
  TestEnvironment() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LUMORA_SOURCE_DIR", LUMORA_TEST_SOURCE_DIR, 0);
    setenv("LUMORA_BINARY_DIR", LUMORA_TEST_BINARY_DIR, 0);
    setenv("LUMORA_SCREENSHOT_DIR", LUMORA_TEST_BINARY_DIR "/screenshots", 0);
    setenv("HOME", LUMORA_TEST_BINARY_DIR "/test-home", 1);
    setenv("XDG_DATA_HOME", LUMORA_TEST_BINARY_DIR "/test-home/.local/share", 1);
    setenv("XDG_CONFIG_HOME", LUMORA_TEST_BINARY_DIR "/test-home/.config", 1);
    setenv("XDG_CACHE_HOME", LUMORA_TEST_BINARY_DIR "/test-home/.cache", 1);
    // The programs a test starts (the command-line tools, the local backend) read the same
    // leak suppressions from a file; the test itself has them compiled in below.
    setenv("LSAN_OPTIONS",
           "suppressions=" LUMORA_TEST_SOURCE_DIR
           "/cmake/lsan_suppressions.txt:intercept_tls_get_addr=0",
           0);
  }
};

const TestEnvironment environment;

}  // namespace

// Sanitizer defaults (read by the runtimes; harmless without them).
// intercept_tls_get_addr=0: GCC 12's runtime takes a library's thread-local block that malloc
// placed 16 bytes into a page for an old glibc header, reads the allocator's chunk header as the
// block's range, and the leak check's tracer dies scanning it ("Tracer caught signal 11"; libjpeg's
// block on the main thread, in about 1 run in 100). The blocks are ordinary heap memory, reachable
// through the thread's TLS, so the leak check still sees what they point to.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=1:detect_odr_violation=0:intercept_tls_get_addr=0";
}
extern "C" const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1";
}
// Leaks inside system libraries that we do not own (cmake/lsan_suppressions.txt holds the same).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n"
         "leak:libQt6Gui\n"
         "leak:libQt6Core\n"
         "leak:libQt6Widgets\n"
         "leak:libdbus\n"
         "leak:libglib\n"
         // OpenSSL's lazily built per-process tables (providers, method stores) when a worker
         // thread is the first to use them.
         "leak:libcrypto.so\n"
         "leak:libssl.so\n";
}
