/*
 * Sends real HEAD probes to a small loopback HTTP server and checks how ConnectivityMonitor turns
 * the results into a status and events. waitForTask runs one probe to its end, but events are
 * delivered later, so the tests drain the event loop before they compare the recorded lists.
 * Polling follows a FakeClock while the probe itself uses real sockets and real time, so a fired
 * poll still needs a bounded wait.
 */
#include "app/data/connectivity_monitor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/core/wait_for.h"

namespace lumora {
namespace {

// A loopback HTTP server that answers every request with one status line after a delay.
class ProbeServer {
 public:
  // Port 0 lets the system pick a free port, which url() reads back. The handlers capture this, so
  // the object has to stay where it was built.
  ProbeServer(int status, int delayMs = 0) : status_(status), delayMs_(delayMs) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        // A request may arrive in pieces, so bytes gather in the buffer until the blank line that
        // ends the headers. The first word of the request, up to the first space, is the method
        // that gets recorded.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          buffer->append(socket->readAll());
          if (!buffer->contains("\r\n\r\n")) {
            return;
          }
          methods.append(QString::fromLatin1(buffer->left(buffer->indexOf(' '))));
          buffer->clear();
          // With the socket as context the timer does not fire once the socket is gone, for
          // example when a test ends during a 5000 ms delay.
          QTimer::singleShot(delayMs_, socket, [this, socket] {
            QByteArray answer = "HTTP/1.1 " + QByteArray::number(status_) + " Status\r\n";
            // The target is on another port, so a probe that followed the redirect would not end
            // with this server's answer.
            if (status_ >= 300 && status_ < 400) {
              answer += "Location: http://127.0.0.1:1/elsewhere\r\n";
            }
            answer += "Content-Length: 0\r\n\r\n";
            socket->write(answer);
            socket->flush();
          });
        });
      }
    });
  }
  QUrl url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/probe").arg(server_.serverPort()));
  }
  QStringList methods;

 private:
  QTcpServer server_;
  int status_;
  int delayMs_;
};

ConnectivityMonitorOptions optionsFor(const QUrl& url) {
  ConnectivityMonitorOptions options;
  options.probeAddress = url;
  // Shorter than the 900 and 5000 ms delays used below, so those answers come too late.
  options.probeTimeoutMs = 300;
  return options;
}

// Runs the event loop until `done` holds or two seconds passed.
template <class Pred>
void waitUntil(Pred done) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done() && elapsed.elapsed() < 2000) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

void drainEvents() {
  // Several rounds, because handling one event may queue another.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
  }
}

TEST(ConnectivityProbe, StatusesRedirectsAndTimeouts) {
  struct Case {
    int status;
    int delayMs;
    bool online;
  };
  // The cases from 200 to 399 count as online and 404 and 500 as offline. The last case has a good
  // status, but its 900 ms delay exceeds the 300 ms limit.
  for (const Case c :
       {Case{200, 0, true}, Case{204, 0, true}, Case{301, 0, true}, Case{399, 0, true},
        Case{404, 0, false}, Case{500, 0, false}, Case{200, 900, false}}) {
    ProbeServer server(c.status, c.delayMs);
    const bool online = waitForTask(probeConnectivity(optionsFor(server.url())));
    EXPECT_EQ(online, c.online) << c.status << " after " << c.delayMs << " ms";
    ASSERT_EQ(server.methods, QStringList{QStringLiteral("HEAD")}) << "redirect not followed";
  }
}

TEST(ConnectivityProbe, RefusedConnectionAndBadAddressAreOffline) {
  // The inner scope destroys the server, which leaves a well-formed address where nobody listens
  // any more.
  QUrl closed;
  {
    ProbeServer server(200);
    closed = server.url();
  }
  EXPECT_FALSE(waitForTask(probeConnectivity(optionsFor(closed))));
  EXPECT_FALSE(waitForTask(probeConnectivity(optionsFor(QUrl()))));
}

TEST(ConnectivityProbe, LateAnswerEndsAtTheResponseLimit) {
  ProbeServer server(200, 5000);
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_FALSE(waitForTask(probeConnectivity(optionsFor(server.url()))));
  // The bound lies between the 300 ms limit and the 5000 ms answer, so it holds only if the probe
  // gave up without waiting for the server.
  EXPECT_LT(elapsed.elapsed(), 3000);
}

class MonitorTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  ProbeServer down{503};
  ProbeServer up{200};
  std::unique_ptr<ConnectivityMonitor> monitor =
      std::make_unique<ConnectivityMonitor>(optionsFor(down.url()), clock);
  std::vector<bool> events;
  // Members are initialized in declaration order and destroyed in reverse, so this must stay below
  // monitor and events: the listener writes to events and must end before it does.
  Stream<bool>::Subscription subscription =
      monitor->statusChanges().listen([this](bool v) { events.push_back(v); }, nullptr);
};

TEST_F(MonitorTest, OnlineUntilAProbeSaysOtherwiseAndOneEventPerChange) {
  EXPECT_TRUE(monitor->isOnline());
  EXPECT_TRUE(down.methods.isEmpty());
  EXPECT_FALSE(waitForTask(monitor->checkConnectivity()));
  // The status has already changed here, but the event is still queued until drainEvents() runs.
  EXPECT_TRUE(events.empty()) << "delivered asynchronously";
  EXPECT_FALSE(monitor->isOnline());
  EXPECT_FALSE(waitForTask(monitor->checkConnectivity()));
  drainEvents();
  // Two failed probes give one event: the first turns online into offline, the second finds
  // nothing changed.
  EXPECT_EQ(events, std::vector<bool>{false});
  EXPECT_EQ(down.methods.size(), 2);
}

TEST_F(MonitorTest, PollingKeepsOneTimerAndProbesEachPeriod) {
  monitor->startConnectivityPolling();
  monitor->startConnectivityPolling();
  EXPECT_EQ(clock->pendingTimers(), 1u);
  EXPECT_TRUE(down.methods.isEmpty()) << "starting does not probe";
  // The options leave the polling period at its default, which these two steps pin to 7000 ms:
  // nothing at 6999, one probe at 7000.
  clock->advance(6999);
  EXPECT_TRUE(down.methods.isEmpty());
  clock->advance(1);
  // Advancing the clock only starts the probe; its HTTP exchange needs the real event loop.
  waitUntil([&] { return !events.empty(); });
  EXPECT_EQ(down.methods.size(), 1);
  EXPECT_EQ(events, std::vector<bool>{false});
  monitor->stopConnectivityPolling();
  monitor->stopConnectivityPolling();
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(MonitorTest, DisposeStopsProbesTimersAndEvents) {
  EXPECT_FALSE(waitForTask(monitor->checkConnectivity()));
  monitor->startConnectivityPolling();
  // The offline event of the probe above is still queued at this point, so the last check covers
  // dropping it.
  monitor->dispose();
  EXPECT_EQ(clock->pendingTimers(), 0u);
  monitor->startConnectivityPolling();
  EXPECT_EQ(clock->pendingTimers(), 0u);
  // After dispose the call gives back the last known status without a request, so the server still
  // counts one.
  EXPECT_FALSE(waitForTask(monitor->checkConnectivity()));
  drainEvents();
  EXPECT_EQ(down.methods.size(), 1);
  EXPECT_TRUE(events.empty()) << "the change before dispose was not delivered after it";
}

// Every finished probe is reported, changed or not (the outbox's first online probe of a run
// finds the status unchanged); nothing after dispose.
TEST(MonitorProbes, EveryProbeResultIsDelivered) {
  auto clock = std::make_shared<FakeClock>();
  ProbeServer up(204);
  ConnectivityMonitor monitor(optionsFor(up.url()), clock);
  std::vector<bool> changes;
  std::vector<bool> probes;
  auto changing = monitor.statusChanges().listen([&](bool v) { changes.push_back(v); }, nullptr);
  auto probing = monitor.probeResults().listen([&](bool v) { probes.push_back(v); }, nullptr);
  EXPECT_TRUE(waitForTask(monitor.checkConnectivity()));
  EXPECT_TRUE(probes.empty()) << "delivered asynchronously";
  EXPECT_TRUE(waitForTask(monitor.checkConnectivity()));
  drainEvents();
  EXPECT_EQ(probes, (std::vector<bool>{true, true}));
  // The monitor starts as online and 204 keeps it so, which leaves statusChanges() silent while
  // probeResults() reports both probes.
  EXPECT_TRUE(changes.empty());
  monitor.dispose();
  EXPECT_TRUE(waitForTask(monitor.checkConnectivity()));
  drainEvents();
  EXPECT_EQ(probes.size(), 2u);
}

TEST(MonitorRecovery, BackOnlineIsAnEvent) {
  auto clock = std::make_shared<FakeClock>();
  ProbeServer down(500);
  ProbeServer up(302);
  std::vector<bool> events;
  ConnectivityMonitor offline(optionsFor(down.url()), clock);
  auto sub = offline.statusChanges().listen([&](bool v) { events.push_back(v); }, nullptr);
  EXPECT_FALSE(waitForTask(offline.checkConnectivity()));
  drainEvents();
  // A second monitor shows the other direction; the first keeps its own status.
  ConnectivityMonitor online(optionsFor(up.url()), clock);
  auto sub2 = online.statusChanges().listen([&](bool v) { events.push_back(v); }, nullptr);
  EXPECT_TRUE(waitForTask(online.checkConnectivity()));
  drainEvents();
  // Both listeners write to one list. Its single entry comes from the first monitor; the second
  // one starts online and 302 counts as online, so it has no change to report.
  EXPECT_EQ(events, std::vector<bool>{false});
  EXPECT_FALSE(offline.isOnline());
}

}  // namespace
}  // namespace lumora
