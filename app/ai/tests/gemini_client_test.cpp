// The companion's chat client: event lines, failure classes, request bodies, the key form,
// and the calls against the local backend's generative stand-in.

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/ai/yenna/gemini_client.h"
#include "app/core/wait_for.h"
#include "app/data/tests/devbackend_fixture.h"

namespace lumora {
namespace {

const QString kGoodKey = QStringLiteral("AIzaSyLumoraLocalTestKey_000000001");

QString event(const std::string& json) {
  return QStringLiteral("data: ") + QString::fromStdString(json) + QStringLiteral("\r\n\r\n");
}

QString textEvent(const char* text, bool thought = false) {
  nlohmann::json part{{"text", text}};
  if (thought) {
    part["thought"] = true;
  }
  return event(nlohmann::json{{"candidates", {{{"content", {{"parts", {part}}}}}}}}.dump());
}

// Every piece the reader gives for `stream` cut into pieces of `size` characters.
std::vector<QString> readAll(const QString& stream, qsizetype size) {
  GeminiSseReader reader;
  std::vector<QString> pieces;
  for (qsizetype at = 0; at < stream.size(); at += size) {
    for (const QString& line : reader.feed(QStringView(stream).mid(at, size))) {
      if (auto piece = parseGeminiSseLine(line)) {
        pieces.push_back(*piece);
      }
    }
  }
  if (auto last = reader.finish()) {
    if (auto piece = parseGeminiSseLine(*last)) {
      pieces.push_back(*piece);
    }
  }
  return pieces;
}

TEST(GeminiSseTest, SplitLinesYieldTheSameTextAsWholeLines) {
  const QString stream =
      textEvent("hidden plan", true) + QStringLiteral(": keep-alive\n\n") +
      textEvent("The area is ") + QStringLiteral("\n\ndata:\n") +
      textEvent("$\\pi r^2$ — exactly.") + QStringLiteral("data: not json\n") +
      QStringLiteral("data: [1, 2]\n") + QStringLiteral("data: [DONE]\n\n") +
      // a last line without a line feed
      QStringLiteral("data: ") +
      QString::fromStdString(nlohmann::json{
          {"candidates", {{{"content", {{"parts", {{{"text", " Next?"}}, {{"text", ""}}, 7}}}}}}}}
                                 .dump());
  const std::vector<QString> expected = {QStringLiteral("The area is "),
                                         QStringLiteral("$\\pi r^2$ — exactly."),
                                         QStringLiteral(" Next?")};
  for (qsizetype size : {1, 2, 7, 64, 100000}) {
    EXPECT_EQ(readAll(stream, size), expected) << size;
  }
}

TEST(GeminiSseTest, ThoughtOnlyChunksAndOtherCandidatesYieldNothing) {
  const QString lines[] = {
      textEvent("only thinking", true),
      event(R"({"candidates":[]})"),
      event(R"({"candidates":[{"content":{"parts":[]}}]})"),
      event(R"({"candidates":[{"finishReason":"STOP"}]})"),
      event(R"({"promptFeedback":{"blockReason":null},"candidates":[]})"),
  };
  for (const QString& line : lines) {
    EXPECT_EQ(parseGeminiSseLine(line.trimmed()), std::nullopt) << line.toStdString();
  }
  // Only the first candidate is read.
  EXPECT_EQ(parseGeminiSseLine(
                QStringLiteral(R"(data: {"candidates":[{"content":{"parts":[{"text":"a"}]}},)"
                               R"({"content":{"parts":[{"text":"b"}]}}]})")),
            QStringLiteral("a"));
}

TEST(GeminiSseTest, DeeplyNestedEventsYieldNothing) {
  for (const int depth : {1'000, 100'000, 1'000'000}) {
    const QString deep = QString(depth, QLatin1Char('[')) + QString(depth, QLatin1Char(']'));
    EXPECT_EQ(parseGeminiSseLine(QStringLiteral("data: ") + deep), std::nullopt) << depth;
    EXPECT_EQ(
        parseGeminiSseLine(QStringLiteral(R"(data: {"candidates":)") + deep + QStringLiteral("}")),
        std::nullopt)
        << depth;
  }
}

TEST(GeminiSseTest, BlockReasonAndErrorEventsFail) {
  try {
    parseGeminiSseLine(QStringLiteral(R"(data: {"promptFeedback":{"blockReason":"SAFETY"}})"));
    FAIL() << "no exception";
  } catch (const GeminiApiException& e) {
    EXPECT_EQ(e.kind(), GeminiErrorKind::blockedOrEmpty);
    EXPECT_EQ(e.message(), QStringLiteral("Yenna could not respond to this message due to safety "
                                          "filters. Try rephrasing your question."));
  }
  const std::pair<const char*, int> errors[] = {
      {R"(data: {"error":{"code":429,"status":"RESOURCE_EXHAUSTED","message":"quota"}})", 429},
      {R"(data: {"error":{"code":"x","message":"boom"}})", 500},
  };
  for (const auto& [line, status] : errors) {
    try {
      parseGeminiSseLine(QString::fromUtf8(line));
      FAIL() << line;
    } catch (const GeminiApiException& e) {
      EXPECT_EQ(e.status(), status) << line;
    }
  }
}

TEST(GeminiErrorTest, ClassifiesByKeyWordsFirstThenStatus) {
  using K = GeminiErrorKind;
  const QString padding(420, QLatin1Char('x'));
  struct Case {
    int status;
    QString body;
    bool verify;
    K kind;
    QString message;
  };
  const Case cases[] = {
      {403, QStringLiteral("forbidden"), false, K::invalidApiKey,
       QStringLiteral("Your Google AI Studio API key was rejected or expired. Update your key to "
                      "continue.")},
      {429, QStringLiteral(R"({"error":{"status":"PERMISSION_DENIED","message":"no"}})"), true,
       K::invalidApiKey,
       QStringLiteral("This Google AI Studio API key was rejected. Check that it is active and has "
                      "Gemini API access.")},
      {400, QStringLiteral("API Key Not Valid. Please pass a valid API key."), false,
       K::invalidApiKey,
       QStringLiteral("Your Google AI Studio API key was rejected or expired. Update your key to "
                      "continue.")},
      // A key word after the 400th character, outside the error object, is not seen.
      {400, padding + QStringLiteral(" api key not valid"), false, K::unknown,
       QStringLiteral("Yenna could not process this request (HTTP 400). Try starting a new chat "
                      "or shortening your message.")},
      {400, QStringLiteral("bad"), true, K::unknown,
       QStringLiteral("Google AI Studio rejected this API key request. Double-check the key and "
                      "try again.")},
      {404, QString(), false, K::modelNotFound,
       QStringLiteral("The configured Gemini model is currently unavailable for this API key. "
                      "Check your key permissions or try again later.")},
      {429, QStringLiteral(R"({"error":{"status":"RESOURCE_EXHAUSTED"}})"), false, K::rateLimited,
       QStringLiteral("Yenna is temporarily rate-limited by your Google AI Studio quota. Wait a "
                      "moment and try again.")},
      {429, QString(), true, K::rateLimited,
       QStringLiteral("This API key has hit its Google AI Studio quota limit right now. Wait a "
                      "moment or use another key.")},
      {503, QStringLiteral("overloaded"), false, K::serverError,
       QStringLiteral("Google AI Studio is temporarily unavailable (HTTP 503). Please try again "
                      "shortly.")},
      {418, QString(), true, K::unknown,
       QStringLiteral("Google AI Studio returned an unexpected error (HTTP 418). Please try "
                      "again.")},
  };
  for (const Case& c : cases) {
    const GeminiApiException e = classifyGeminiError(c.status, c.body, c.verify);
    EXPECT_EQ(e.kind(), c.kind) << c.status << ' ' << c.body.left(40).toStdString();
    EXPECT_EQ(e.message(), c.message) << c.status;
    EXPECT_EQ(e.status(), c.status);
  }
}

TEST(GeminiErrorTest, DetailIsTheRedactedStartOfTheBody) {
  const QString body = QStringLiteral("key AIzaSyAAAAAAAAAAAAAAAAAAAAAAAAAAAAA leaked ") +
                       QString(500, QLatin1Char('y'));
  const GeminiApiException e = classifyGeminiError(500, body);
  ASSERT_TRUE(e.detail());
  EXPECT_FALSE(e.detail()->contains(QStringLiteral("AIzaSy")));
  EXPECT_TRUE(e.detail()->startsWith(QStringLiteral("key [REDACTED_GOOGLE_API_KEY] leaked")));
  EXPECT_LT(e.detail()->size(), 400);
  EXPECT_EQ(e.toString(),
            QStringLiteral("GeminiApiException(GeminiErrorKind.serverError, status=500): Google AI "
                           "Studio is temporarily unavailable (HTTP 500). Please try again "
                           "shortly."));
  EXPECT_EQ(GeminiApiException(GeminiErrorKind::timeout, QStringLiteral("m")).toString(),
            QStringLiteral("GeminiApiException(GeminiErrorKind.timeout, status=null): m"));
}

TEST(GeminiRequestBodyTest, TurnsMergeByRoleAndImagesJoinTheLastUserTurn) {
  const std::vector<YennaTurn> conversation = {
      {QStringLiteral("system"), QStringLiteral("ignored")},
      {QStringLiteral("user"), QStringLiteral("context")},
      {QStringLiteral("user"), QStringLiteral("question")},
      {QStringLiteral("assistant"), QString()},
      {QStringLiteral("assistant"), QStringLiteral("reply")},
      {QStringLiteral("student"), QStringLiteral("again")},
  };
  const std::vector<YennaImagePart> images = {
      {QStringLiteral("Question image 1"), QStringLiteral("image/png"), QStringLiteral("AAAA")}};
  const nlohmann::ordered_json body = buildCompanionRequestBody(images, conversation);
  EXPECT_EQ(
      body["contents"].dump(),
      R"([{"role":"user","parts":[{"text":"context"},{"text":"question"}]},)"
      R"({"role":"model","parts":[{"text":"reply"}]},)"
      R"({"role":"user","parts":[{"text":"again"},{"text":"[Attached image: Question image 1]"},)"
      R"({"inlineData":{"mimeType":"image/png","data":"AAAA"}}]}])");
  std::vector<std::string> members;
  for (auto it = body.begin(); it != body.end(); ++it) {
    members.push_back(it.key());
  }
  EXPECT_EQ(members,
            (std::vector<std::string>{"contents", "systemInstruction", "generationConfig"}));
  EXPECT_EQ(body["generationConfig"].dump(), R"({"temperature":0.35,"maxOutputTokens":1200})");
  EXPECT_TRUE(body["systemInstruction"]["parts"][0]["text"].get<std::string>().starts_with(
      "You are Yenna, Tavisko Lumora's concise Socratic study companion."));

  // Images alone make one user turn; after a model turn they open the conversation.
  EXPECT_EQ(buildCompanionRequestBody(images, {})["contents"].dump(),
            R"([{"role":"user","parts":[{"text":"[Attached image: Question image 1]"},)"
            R"({"inlineData":{"mimeType":"image/png","data":"AAAA"}}]}])");
  const auto afterModel = buildCompanionRequestBody(
      images, {{QStringLiteral("assistant"), QStringLiteral("hi")}})["contents"];
  ASSERT_EQ(afterModel.size(), 2u);
  EXPECT_EQ(afterModel[0]["role"], "user");
  EXPECT_EQ(afterModel[1]["role"], "model");
}

TEST(StudioKeyFormTest, PrefixesLengthAndCharacters) {
  const QString general = QStringLiteral(
      "Enter a valid Google AI Studio API key (starts with AQ. or AIza and has no spaces).");
  struct Case {
    QString key;
    std::optional<QString> message;
  };
  const Case cases[] = {
      {QStringLiteral("  "), QStringLiteral("Please enter your Google AI Studio API key.")},
      {QStringLiteral("AIza") + QString(20, QLatin1Char('a')), std::nullopt},
      {QStringLiteral("AIza") + QString(19, QLatin1Char('a')), general},
      {QStringLiteral("AQ.") + QString(20, QLatin1Char('Z')), std::nullopt},
      {QStringLiteral("AQ.") + QString(19, QLatin1Char('Z')), general},
      {QStringLiteral("AQ.Ab_-9") + QString(16, QLatin1Char('x')) + QStringLiteral("\n"),
       std::nullopt},
      {QStringLiteral("aiza") + QString(24, QLatin1Char('a')), general},
      {QStringLiteral("AIza") + QString(24, QLatin1Char('a')) + QStringLiteral(".x"), general},
      {QStringLiteral("AIza1234 5678901234567890"),
       QStringLiteral("API keys cannot contain spaces or line breaks. Paste the key only.")},
      {QStringLiteral("AIza12345678901234567890\u007f"),
       QStringLiteral("API keys cannot contain spaces or line breaks. Paste the key only.")},
      {QStringLiteral("gsk_") + QString(30, QLatin1Char('a')),
       QStringLiteral("That looks like a Groq API key. Please enter a Google AI Studio key (starts "
                      "with AQ. or AIza).")},
      {QStringLiteral("sk-ant-") + QString(30, QLatin1Char('a')),
       QStringLiteral("That looks like an OpenAI or Anthropic key. Please enter a Google AI Studio "
                      "key (starts with AQ. or AIza).")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validateStudioApiKey(c.key), c.message) << c.key.toStdString();
  }
}

TEST(YennaImageCacheTest, TheTwentyFifthImageEvictsTheFirst) {
  YennaImageCache cache;
  for (int i = 1; i <= 25; ++i) {
    cache.insert(QStringLiteral("https://x.test/%1.png").arg(i),
                 {QStringLiteral("d"), "image/png"});
  }
  EXPECT_EQ(cache.size(), 24u);
  EXPECT_EQ(cache.find(QStringLiteral("https://x.test/1.png")), nullptr);
  EXPECT_NE(cache.find(QStringLiteral("https://x.test/2.png")), nullptr);
  EXPECT_NE(cache.find(QStringLiteral("https://x.test/25.png")), nullptr);
}

TEST(YennaImageCacheTest, MimeTypeFromTheReplyOrThePath) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {" Image/PNG ", "https://x.test/a.jpg", "image/png"},
      {"text/plain", "https://x.test/a.WEBP?x=1", "image/webp"},
      {"", "https://x.test/a.gif", "image/gif"},
      {"", "https://x.test/a.png#frag", "image/png"},
      {"application/octet-stream", "https://x.test/a", "image/jpeg"},
  };
  for (const auto& [type, url, expected] : cases) {
    EXPECT_EQ(imageMimeTypeFor(type, QString::fromUtf8(url)), QString::fromUtf8(expected)) << url;
  }
}

class GeminiStandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMORA_START_DEVBACKEND(started);
    server = std::move(started);
    GeminiClient::Options options;
    options.origin = server->origin();
    options.extraCaFile = server->caFile();
    client = std::make_unique<GeminiClient>(options);
  }

  struct Reply {
    std::vector<QString> pieces;
    std::optional<GeminiApiException> error;
  };
  Reply chat(const QString& text, const QString& key = kGoodKey) {
    Reply reply;
    auto run = [&]() -> QCoro::Task<void> {
      auto stream = client->streamGeminiChat(key, {}, {{QStringLiteral("user"), text}});
      for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
        reply.pieces.push_back(*it);
      }
    };
    try {
      waitForTask(run());
    } catch (const GeminiApiException& e) {
      reply.error = e;
    }
    return reply;
  }
  static QString joined(const std::vector<QString>& pieces) {
    QString all;
    for (const QString& p : pieces) {
      all += p;
    }
    return all;
  }

  std::unique_ptr<testing::DevBackendProcess> server;
  std::unique_ptr<GeminiClient> client;
};

TEST_F(GeminiStandInTest, StreamsTheSameMarkdownReplyForTheSameTurn) {
  const Reply first = chat(QStringLiteral("How far does a stone fall?"));
  ASSERT_FALSE(first.error) << first.error->toString().toStdString();
  EXPECT_GE(first.pieces.size(), 3u);
  const QString text = joined(first.pieces);
  EXPECT_TRUE(text.contains(QStringLiteral("\\("))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("Planning"))) << "a thought part was shown";
  EXPECT_EQ(joined(chat(QStringLiteral("How far does a stone fall?")).pieces), text);
}

TEST_F(GeminiStandInTest, MarkersAndRejectedKeysFailAsClassified) {
  using K = GeminiErrorKind;
  const std::tuple<const char*, QString, K, std::optional<int>> cases[] = {
      {"hello #block", kGoodKey, K::blockedOrEmpty, std::nullopt},
      {"hello #quota", kGoodKey, K::rateLimited, 429},
      {"hello #unavailable", kGoodKey, K::serverError, 503},
      {"hello", QStringLiteral("AIzaSyLumoraLocalTestKeyREJECTED"), K::invalidApiKey, 400},
      {"hello", QStringLiteral("AIza-too-short"), K::invalidKeyFormat, std::nullopt},
  };
  for (const auto& [text, key, kind, status] : cases) {
    const Reply reply = chat(QString::fromUtf8(text), key);
    ASSERT_TRUE(reply.error) << text;
    EXPECT_EQ(reply.error->kind(), kind) << text;
    EXPECT_EQ(reply.error->status(), status) << text;
    EXPECT_TRUE(reply.pieces.empty()) << text;
  }
  const Reply silent = chat(QStringLiteral("#silent"));
  EXPECT_FALSE(silent.error);
  EXPECT_TRUE(silent.pieces.empty());

  const Reply midstream = chat(QStringLiteral("explain #midstream"));
  ASSERT_TRUE(midstream.error);
  EXPECT_EQ(midstream.error->kind(), K::serverError);
  EXPECT_EQ(midstream.pieces.size(), 1u);
}

TEST_F(GeminiStandInTest, VerifiesKeysAgainstTheModelCall) {
  EXPECT_NO_THROW(waitForTask(client->verifyYennaKey(QStringLiteral(" ") + kGoodKey + "\n")));
  try {
    waitForTask(client->verifyYennaKey(QStringLiteral("AQ.LumoraLocalTestKey0000REJECTED")));
    FAIL() << "accepted";
  } catch (const GeminiApiException& e) {
    EXPECT_EQ(e.kind(), GeminiErrorKind::invalidApiKey);
    EXPECT_EQ(e.message(), QStringLiteral("This Google AI Studio API key was rejected. Check that "
                                          "it is active and has Gemini API access."));
  }
}

TEST_F(GeminiStandInTest, KeyGoesOnlyToSecureOriginsAndUnreachableHostsAreNetworkErrors) {
  struct Case {
    QString origin;
    QString message;
  };
  const Case cases[] = {
      {QStringLiteral("http://generativelanguage.example"),
       QStringLiteral("Could not establish a secure connection to Google AI Studio. Check your "
                      "network or system clock.")},
      {QStringLiteral("http://127.0.0.1:1"),
       QStringLiteral("Could not reach Google AI Studio. Check your internet connection and try "
                      "again.")},
  };
  for (const Case& c : cases) {
    GeminiClient::Options options;
    options.origin = c.origin;
    client = std::make_unique<GeminiClient>(options);
    const Reply reply = chat(QStringLiteral("hi"));
    ASSERT_TRUE(reply.error) << c.origin.toStdString();
    EXPECT_EQ(reply.error->kind(), GeminiErrorKind::networkError);
    EXPECT_EQ(reply.error->message(), c.message);
  }
}

TEST_F(GeminiStandInTest, ImagesDownloadOnceAndFailuresAreLeftOut) {
  const QString asset = server->origin() + QStringLiteral("/storage/v1/object/public/demo/");
  auto cache = std::make_shared<YennaImageCache>();
  const std::vector<YennaContextImage> images = {
      {QStringLiteral("Question image 1"), asset + QStringLiteral("water-molecule.png")},
      {QStringLiteral("Question image 2"), asset + QStringLiteral("missing.png")},
      {QStringLiteral("Question image 3"), QStringLiteral("file:///etc/passwd")},
      {QStringLiteral("Passage image 1"), asset + QStringLiteral("ice-lattice.png")},
  };
  GeminiClient::Options options;
  options.origin = server->origin();
  options.extraCaFile = server->caFile();
  GeminiClient images6(options);
  const std::vector<YennaImagePart> parts = waitForTask(images6.prepareYennaImages(cache, images));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].label, QStringLiteral("Question image 1"));
  EXPECT_EQ(parts[1].label, QStringLiteral("Passage image 1"));
  EXPECT_TRUE(parts[0].mimeType.startsWith(QStringLiteral("image/")));
  EXPECT_FALSE(QByteArray::fromBase64(parts[0].data.toLatin1()).isEmpty());
  EXPECT_EQ(cache->size(), 2u);

  // Cached images travel again without a download, even with the server gone.
  server->stop();
  EXPECT_EQ(waitForTask(images6.prepareYennaImages(cache, images)).size(), 2u);
}

}  // namespace
}  // namespace lumora
