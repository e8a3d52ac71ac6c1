/*
 * Ensures two demonstration accounts in the store, one marked "email" and one "google", stamped
 * with the caller's time.
 */
#include "devbackend/procedure_registry.h"

namespace lumora::devbackend {

void seedDemoData(DevStore& store, std::int64_t nowSeconds) {
  store.ensureUser("student@lumora.dev", "email", Json{{"full_name", "Demo Student"}}, nowSeconds);
  store.ensureUser("google.student@lumora.dev", "google",
                   Json{{"full_name", "Demo Google Student"}}, nowSeconds);
}

}  // namespace lumora::devbackend
