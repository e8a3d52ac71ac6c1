#include "app/data/content_cache.h"

#include "app/data/backend_exceptions.h"
#include "app/data/connectivity_monitor.h"

namespace lumora {

void rethrowFetchFailure(std::exception_ptr error, const QString& offlineMessage,
                         const ConnectivityMonitor* monitor) {
  try {
    std::rethrow_exception(error);
  } catch (const BackendNetworkException&) {
    throw OfflineCacheMissException(offlineMessage);
  } catch (...) {
    if (monitor && !monitor->isOnline()) {
      throw OfflineCacheMissException(offlineMessage);
    }
    throw;
  }
}

}  // namespace lumora
