// The generative-language stand-in's replies, without a server.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "devbackend/generative_stand_in.h"

namespace lumora::devbackend {
namespace {

// Calls meant to get past the key check pass this key; the refusal cases swap in an empty or
// rejected one.
const std::string kKey = "AIzaSyLumoraLocalTestKey_000000001";

std::string request(const std::string& text) {
  // The brace depth decides the JSON type: `{{"text", text}}` is an object, and one more pair of
  // braces around it makes the array that `parts` has to be. The text stands in both user turns,
  // with a model turn between them.
  return nlohmann::json{{"contents",
                         {{{"role", "user"}, {"parts", {{{"text", "context"}}, {{"text", text}}}}},
                          {{"role", "model"}, {"parts", {{{"text", "earlier"}}}}},
                          {{"role", "user"}, {"parts", {{{"text", text}}}}}}}}
      .dump();
}

TEST(GenerativeStandInTest, StreamsEventsCutAcrossWritePieces) {
  const GenerativeAnswer answer =
      answerGenerativeStream("gemini-flash-latest", kKey, request("Why is the sky blue?"));
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.contentType, "text/event-stream");
  ASSERT_GT(answer.pieces.size(), 3u);
  int cutLines = 0;
  for (const std::string& piece : answer.pieces) {
    // Adds one for each piece that stops inside a line. `back()` needs a non-empty piece.
    cutLines += piece.back() != '\n';
  }
  EXPECT_GT(cutLines, 0);
  const std::string body = answer.body();
  EXPECT_NE(body.find(R"("thought":true)"), std::string::npos);
  EXPECT_TRUE(body.ends_with("data: [DONE]\r\n\r\n"));
  // The text events put together give the reply chosen for the turn.
  std::string text;
  std::size_t at = 0;
  // The brace in the search text keeps the closing `data: [DONE]` line out of the JSON parser.
  while ((at = body.find("data: {", at)) != std::string::npos) {
    const std::size_t end = body.find("\r\n", at);
    // Skips the six characters of `data: ` and stops before the line end: with `at` 0 and `end`
    // 20, the 14 characters from 6 on are parsed.
    const auto event = nlohmann::json::parse(body.substr(at + 6, end - at - 6));
    for (const auto& part : event["candidates"][0]["content"]["parts"]) {
      if (!part.value("thought", false)) {
        text += part["text"].get<std::string>();
      }
    }
    at = end;
  }
  EXPECT_EQ(text, generativeReplyFor("Why is the sky blue?"));
  // Asking again has to give the same bytes, so replies cannot depend on time or chance.
  EXPECT_EQ(
      answerGenerativeStream("gemini-flash-latest", kKey, request("Why is the sky blue?")).body(),
      body);
}

TEST(GenerativeStandInTest, KeysModelsAndMarkers) {
  struct Case {
    std::string model;
    std::string key;
    std::string text;
    int status;
    const char* bodyHas;
  };
  // A marker in the text picks the failure. `#block` and `#midstream` still have status 200,
  // because their failure is told inside the stream.
  const Case cases[] = {
      {"gemini-flash-latest", "", "hi", 400, "API key not valid"},
      {"gemini-flash-latest", "AIzaSyLumoraLocalTestKeyREJECTED", "hi", 400, "INVALID_ARGUMENT"},
      {"gemini-pro", kKey, "hi", 404, "NOT_FOUND"},
      {"gemini-flash-latest", kKey, "x #quota", 429, "RESOURCE_EXHAUSTED"},
      {"gemini-flash-latest", kKey, "x #unavailable", 503, "UNAVAILABLE"},
      {"gemini-flash-latest", kKey, "x #block", 200, R"("blockReason":"SAFETY")"},
      {"gemini-flash-latest", kKey, "x #midstream", 200, R"("status":"INTERNAL")"},
  };
  for (const Case& c : cases) {
    const GenerativeAnswer answer = answerGenerativeStream(c.model, c.key, request(c.text));
    EXPECT_EQ(answer.status, c.status) << c.text;
    EXPECT_NE(answer.body().find(c.bodyHas), std::string::npos) << c.text << answer.body();
  }
  EXPECT_EQ(answerGenerativeModel("gemini-flash-latest", kKey).status, 200);
  EXPECT_EQ(answerGenerativeModel("gemini-flash-latest", "AQ.short").status, 400);
  EXPECT_EQ(answerGenerativeStream("gemini-flash-latest", kKey, "{").status, 400);
}

TEST(GenerativeStandInTest, DeeplyNestedBodiesAreInvalid) {
  for (const std::size_t depth : {1'000u, 100'000u, 1'000'000u}) {
    // The brackets balance, so the text is well-formed JSON and only its depth or shape can be
    // refused. The deepest body would need a million nested calls in a recursive parser.
    const std::string body =
        R"({"contents":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    const GenerativeAnswer answer = answerGenerativeStream("gemini-flash-latest", kKey, body);
    EXPECT_EQ(answer.status, 400) << depth;
    EXPECT_NE(answer.body().find("Invalid JSON payload"), std::string::npos) << depth;
  }
}

}  // namespace
}  // namespace lumora::devbackend
