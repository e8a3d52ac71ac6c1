#pragma once

// The companion's tests share this rig: a controller over an in-memory keychain, a fake clock
// and a chat client pointed at the local backend's generative stand-in (or at a scripted
// loopback server), and a recorder of the cues the views play.

#include <QString>

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ai/tests/essay_test_fixture.h"
#include "app/ai/tests/loopback_http_server.h"
#include "app/ai/yenna/gemini_client.h"
#include "app/ai/yenna/yenna_controller.h"
#include "app/ai/yenna/yenna_key_store.h"
#include "app/core/clock.h"
#include "app/core/companion_cues.h"
#include "app/core/secure_storage.h"
#include "app/core/wait_for.h"
#include "app/ui/app_fonts.h"

namespace lumora::yenna::testing {

using essays::testing::spinUntil;

inline const QString kGoodKey = QStringLiteral("AIzaSyLumoraLocalTestKey_000000001");

class RecordingCues : public CompanionCues {
 public:
  void playCompanionCue(CompanionCue cue) override { played.push_back(cue); }
  int count(CompanionCue cue) const { return int(std::count(played.begin(), played.end(), cue)); }
  std::vector<CompanionCue> played;
};

struct YennaRig {
  YennaRig() { registerAppFonts(); }
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<GeminiClient> client;
  std::shared_ptr<YennaController> controller;
  std::shared_ptr<RecordingCues> cues = std::make_shared<RecordingCues>();

  // A controller that has loaded `key` (none: no key) and the switches.
  void start(const QString& origin, const QString& caFile, std::optional<QString> key,
             bool proactive = false) {
    if (key) {
      waitForTask(storage->write(kYennaGeminiKeyEntry, *key));
    }
    if (proactive) {
      waitForTask(storage->write(kYennaProactiveEntry, QStringLiteral("true")));
    }
    GeminiClient::Options options;
    options.origin = origin;
    options.extraCaFile = caFile;
    client = std::make_shared<GeminiClient>(options);
    controller = std::make_shared<YennaController>(std::make_shared<YennaKeyStore>(storage), client,
                                                   std::make_shared<YennaImageCache>(), clock);
    waitForTask(controller->loadYennaSettings());
  }
  ~YennaRig() {
    if (controller) {
      controller->disposeYennaController();
    }
  }
};

// One server-sent event of reply text.
inline QByteArray sseText(const char* text, bool thought = false) {
  nlohmann::json part{{"text", text}};
  if (thought) {
    part["thought"] = true;
  }
  const nlohmann::json event{{"candidates", {{{"content", {{"parts", {part}}}}}}}};
  return "data: " + QByteArray::fromStdString(event.dump()) + "\r\n\r\n";
}

// A streamed reply of `events`, then the end mark.
inline QByteArray sseReply(const QByteArray& events) {
  return essays::testing::LoopbackHttpServer::reply(200, events + "data: [DONE]\r\n\r\n",
                                                    "text/event-stream");
}

// The JSON body of a recorded request.
inline nlohmann::json requestJson(const QByteArray& request) {
  const qsizetype head = request.indexOf("\r\n\r\n");
  return nlohmann::json::parse(request.mid(head + 4).toStdString(), nullptr, false);
}

}  // namespace lumora::yenna::testing
