// A library with a thread-local of its own. Opened at run time, each thread's block of it is
// allocated on the thread's first use.
extern "C" __attribute__((visibility("default"))) int* lumoraThreadCounter() {
  static thread_local int counter = 0;
  return &counter;
}
