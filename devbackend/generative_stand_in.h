#pragma once

// The local stand-in of the generative-language API that the study companion talks to: the
// streaming chat call and the model call, with the key in "x-goog-api-key". Replies are canned
// and chosen by the last user turn, so the same turn always gets the same reply. Markers in
// that turn ask for the failures: "#block", "#quota", "#unavailable", "#silent", "#midstream";
// "#echo" answers with the shape of the request instead (for the app's tests).

#include <string>
#include <vector>

namespace lumora::devbackend {

inline constexpr const char* kGenerativeModel = "gemini-flash-latest";

struct GenerativeAnswer {
  int status = 200;
  std::string contentType = "application/json";
  // The body in the pieces it is written in; a stream's event lines are cut across pieces.
  std::vector<std::string> pieces;
  bool streamed = false;

  std::string body() const;
};

// Whether the stand-in takes `key`: the Google AI Studio form, not ending in "REJECTED".
bool generativeKeyAccepted(const std::string& key);

// POST /v1beta/models/<model>:streamGenerateContent?alt=sse
GenerativeAnswer answerGenerativeStream(const std::string& model, const std::string& apiKey,
                                        const std::string& requestBody);
// GET /v1beta/models/<model>
GenerativeAnswer answerGenerativeModel(const std::string& model, const std::string& apiKey);

// The canned reply text the stand-in streams for a last user turn (without markers).
std::string generativeReplyFor(const std::string& lastUserTurn);

}  // namespace lumora::devbackend
