#pragma once

// Whether the network is usable, as far as a HEAD probe of one fixed HTTPS address shows:
// a status from 200 to 399 is online, anything else (errors and time-outs included) offline.
// Redirects are not followed, so a 3xx answer counts as online. Runs on the UI event loop.
//
//   auto checking = monitor->checkConnectivity();
//   const bool online = co_await checking;

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/core/async_value.h"
#include "app/core/clock.h"
#include "app/core/core_providers.h"
#include "app/core/provider_scope.h"

namespace lumora {

struct ConnectivityMonitorOptions {
  QUrl probeAddress;
  int checkPeriodMs = 7000;
  // Each of the three limits of one probe: connecting, opening the request, the response.
  int probeTimeoutMs = 3000;
  // A PEM file of certificates trusted in addition to the system's (empty: none).
  QString extraCaFile;
};

class ConnectivityMonitor {
 public:
  ConnectivityMonitor(ConnectivityMonitorOptions options, std::shared_ptr<Clock> clock);
  ~ConnectivityMonitor();
  ConnectivityMonitor(const ConnectivityMonitor&) = delete;
  ConnectivityMonitor& operator=(const ConnectivityMonitor&) = delete;

  // The latest probe's result; online until a probe says otherwise.
  bool isOnline() const;
  // One event per change of the last status, delivered from the event loop after the check
  // that caused it stored the new status.
  Stream<bool> statusChanges() const;
  // The result of every finished probe, changed or not, delivered like the changes.
  Stream<bool> probeResults() const;

  // Starts or restarts the periodic check; the first tick comes one period later.
  void startConnectivityPolling();
  void stopConnectivityPolling();
  bool isPolling() const { return timer_ != nullptr; }

  // Probes now (unless disposed) and returns the status.
  QCoro::Task<bool> checkConnectivity();

  void dispose();
  bool disposed() const;

  const ConnectivityMonitorOptions& options() const { return options_; }

 private:
  struct Shared;

  ConnectivityMonitorOptions options_;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<ClockTimer> timer_;
};

// One HEAD request to `options.probeAddress` under the three limits; true for 200 to 399.
QCoro::Task<bool> probeConnectivity(ConnectivityMonitorOptions options);

// The probe address and the extra CA file built into this program.
QUrl builtInProbeAddress();
QString builtInExtraCaFile();

inline const Provider<ConnectivityMonitor> connectivityMonitorProvider(
    "connectivityMonitorProvider", [](ProviderRef& ref) {
      ConnectivityMonitorOptions options;
      options.probeAddress = builtInProbeAddress();
      options.extraCaFile = builtInExtraCaFile();
      auto monitor = std::make_shared<ConnectivityMonitor>(options, ref.read(clockProvider));
      std::weak_ptr<ConnectivityMonitor> weak = monitor;
      ref.onDispose([weak] {
        if (auto m = weak.lock()) {
          m->dispose();
        }
      });
      return monitor;
    });

}  // namespace lumora
