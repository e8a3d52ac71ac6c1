/*
 * Plays the part of a generative-language API from canned data, so a client can exercise its
 * normal and failure paths. Both entry points check the key first and the model second; the
 * streaming one then parses the body, takes the text of the newest user turn and lets markers in
 * it choose the outcome. Events are built as JSON, turned into event-stream text and cut into
 * short pieces, while errors found before streaming become one plain JSON piece. No state is kept
 * between calls, so equal input gives an equal answer.
 */
#include "devbackend/generative_stand_in.h"

#include <nlohmann/json.hpp>

#include <cstdint>

#include "app/core/bounded_json.h"

namespace lumora::devbackend {
namespace {

using Json = nlohmann::json;

// Write pieces this long cut the event lines (and multi-byte characters) at varying places.
constexpr std::size_t kPieceBytes = 37;

// Serves both as a whole JSON body and as an event inside a stream that has already started. The
// numeric code is repeated in the body because a streamed error can no longer change the HTTP
// status.
Json apiError(int code, const std::string& status, const std::string& message) {
  return Json{{"error", {{"code", code}, {"message", message}, {"status", status}}}};
}

// The HTTP status and the code inside an error body are separate arguments, so callers have to
// pass the same number to both.
GenerativeAnswer jsonAnswer(int status, const Json& body) {
  GenerativeAnswer answer;
  answer.status = status;
  answer.pieces = {body.dump()};
  return answer;
}

// A refused key shares status 400 and INVALID_ARGUMENT with a malformed body; only the message
// tells the two apart.
GenerativeAnswer invalidKey() {
  return jsonAnswer(
      400, apiError(400, "INVALID_ARGUMENT", "API key not valid. Please pass a valid API key."));
}

GenerativeAnswer unknownModel(const std::string& model) {
  return jsonAnswer(
      404, apiError(404, "NOT_FOUND", "models/" + model + " is not found for API version v1beta."));
}

// Plain ASCII ranges keep the check independent of the locale, and bytes outside ASCII fail it
// whether char is signed or not.
bool keyCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool endsWith(const std::string& text, const std::string& suffix) {
  // The length test must come first: with a shorter text the unsigned subtraction would wrap
  // round.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

std::uint32_t fnv1a(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  // Reading the bytes as unsigned keeps those above 127 from being sign-extended, and the 32-bit
  // product wraps by definition, so a text has the same hash on every platform.
  for (unsigned char c : text) {
    hash = (hash ^ c) * 16777619u;
  }
  return hash;
}

// "contents 2; last user parts 3; images 1; first: <the start of its first part>"
std::string requestShape(const Json& body) {
  // The caller has already found a non-empty user turn, so "contents" is present and is an array
  // here; at() would throw if it were missing.
  const Json& contents = body.at("contents");
  std::size_t parts = 0;
  std::size_t images = 0;
  std::string first;
  for (auto it = contents.rbegin(); it != contents.rend(); ++it) {
    if (!it->is_object() || it->value("role", std::string()) != "user") {
      continue;
    }
    auto list = it->find("parts");
    if (list != it->end() && list->is_array()) {
      for (const Json& part : *list) {
        ++parts;
        // The bool adds 0 or 1, so a part with inline data counts once as an image and once as a
        // part.
        images += part.is_object() && part.contains("inlineData");
        auto text = part.is_object() ? part.find("text") : part.end();
        if (first.empty() && text != part.end() && text->is_string()) {
          first = text->get<std::string>().substr(0, 40);
        }
      }
    }
    // Only the newest user turn is described, although the contents count covers the turns of both
    // roles.
    break;
  }
  return "contents " + std::to_string(contents.size()) + "; last user parts " +
         std::to_string(parts) + "; images " + std::to_string(images) + "; first: " + first;
}

// The text parts of the last user turn, joined.
std::string lastUserTurn(const Json& body) {
  auto contents = body.find("contents");
  if (contents == body.end() || !contents->is_array()) {
    return {};
  }
  // Walks backwards so that the newest user turn is met first; model turns after it are skipped.
  for (auto it = contents->rbegin(); it != contents->rend(); ++it) {
    if (!it->is_object() || it->value("role", std::string()) != "user") {
      continue;
    }
    std::string text;
    auto parts = it->find("parts");
    if (parts != it->end() && parts->is_array()) {
      for (const Json& part : *parts) {
        if (part.is_object() && part.contains("text") && part["text"].is_string()) {
          text += part["text"].get<std::string>();
        }
      }
    }
    // Returns even when the turn held no text, without falling back to an older user turn. A last
    // turn with just an image therefore gives an empty string, which the streaming call answers
    // with 400.
    return text;
  }
  return {};
}

Json textEvent(const std::string& text, bool thought) {
  Json part{{"text", text}};
  // The flag is added only for thoughts; an ordinary answer part has no "thought" key at all.
  if (thought) {
    part["thought"] = true;
  }
  return Json{
      {"candidates", Json::array({{{"content", {{"parts", Json::array({part})}, {"role", "model"}}},
                                   {"index", 0}}})},
      {"modelVersion", kGenerativeModel}};
}

// The reply cut at word ends into about four events.
std::vector<std::string> textPieces(const std::string& text) {
  std::vector<std::string> pieces;
  // Adding 1 keeps the target above zero for short texts and caps the result at four pieces: 400
  // bytes give a target of 101, so three full pieces leave at most 97 bytes.
  const std::size_t target = text.size() / 4 + 1;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.size(), start + target);
    // Moves on to the next space or newline, so neither a word nor a multi-byte character is
    // split. The separator stays at the head of the next piece, and joining the pieces gives back
    // the exact text.
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') {
      ++end;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

GenerativeAnswer stream(const std::vector<Json>& events, bool done) {
  std::string all;
  for (const Json& event : events) {
    // dump() without an indent escapes line breaks inside strings, so each event fits on one
    // "data:" line and the blank line after it marks its end.
    all += "data: " + event.dump() + "\r\n\r\n";
  }
  if (done) {
    all += "data: [DONE]\r\n\r\n";
  }
  GenerativeAnswer answer;
  answer.contentType = "text/event-stream";
  answer.streamed = true;
  // Cuts by bytes with no regard for event borders: 100 bytes become pieces of 37, 37 and 26. A
  // reader has to buffer until it sees a blank line.
  for (std::size_t at = 0; at < all.size(); at += kPieceBytes) {
    answer.pieces.push_back(all.substr(at, kPieceBytes));
  }
  return answer;
}

// The number of entries is part of the choice of reply, so adding, removing or reordering entries
// changes which reply a given turn gets.
const char* const kReplies[] = {
    "Good question! Let's reason it out together.\n\n"
    "For motion with constant acceleration the distance is \\(s = v_0 t + \\tfrac{1}{2} a t^2\\). "
    "Starting from rest, \\(v_0 = 0\\), so only the second term is left.\n\n"
    "\\[s = \\frac{1}{2} g t^2\\]\n\n"
    "**Hint:** what happens to \\(s\\) when \\(t\\) doubles — does it double too?",

    "Here is a way in.\n\n"
    "1. Write what you know as an equation.\n"
    "2. Isolate the unknown: \\(x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}\\).\n"
    "3. Check each root in the original equation.\n\n"
    "Which of the coefficients \\(a\\), \\(b\\), \\(c\\) can you read off directly?",

    "Think of the area under the curve.\n\n"
    "\\[\\int_0^1 x^2 \\, dx = \\left[ \\frac{x^3}{3} \\right]_0^1 = \\frac{1}{3}\\]\n\n"
    "Compare that with the square of side 1: the curve takes up a third of it. "
    "Can you guess \\(\\int_0^1 x^3 \\, dx\\) before computing it?",
};

}  // namespace

std::string GenerativeAnswer::body() const {
  std::string all;
  for (const std::string& piece : pieces) {
    all += piece;
  }
  return all;
}

bool generativeKeyAccepted(const std::string& key) {
  // Checked before the form, so a key that is otherwise well formed can still be used to bring on
  // the refusal.
  if (endsWith(key, "REJECTED")) {
    return false;
  }
  for (const std::string prefix : {"AQ.", "AIza"}) {
    if (key.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    const std::string rest = key.substr(prefix.size());
    // The 20 characters are counted after the prefix, so the shortest accepted keys have 23
    // characters with "AQ." and 24 with "AIza".
    bool ok = rest.size() >= 20;
    for (char c : rest) {
      ok = ok && keyCharacter(c);
    }
    if (ok) {
      return true;
    }
  }
  return false;
}

std::string generativeReplyFor(const std::string& lastUserTurn) {
  constexpr std::size_t count = sizeof(kReplies) / sizeof(kReplies[0]);
  // The whole turn is hashed, including any marker in it, so "#midstream" in a turn can lead to
  // another reply than the same words without it.
  return kReplies[fnv1a(lastUserTurn) % count];
}

GenerativeAnswer answerGenerativeModel(const std::string& model, const std::string& apiKey) {
  if (!generativeKeyAccepted(apiKey)) {
    return invalidKey();
  }
  if (model != kGenerativeModel) {
    return unknownModel(model);
  }
  return jsonAnswer(200, Json{{"name", std::string("models/") + kGenerativeModel},
                              {"displayName", "Gemini Flash Latest"},
                              {"inputTokenLimit", 1048576},
                              {"outputTokenLimit", 65536},
                              {"supportedGenerationMethods",
                               Json::array({"generateContent", "streamGenerateContent"})}});
}

GenerativeAnswer answerGenerativeStream(const std::string& model, const std::string& apiKey,
                                        const std::string& requestBody) {
  if (!generativeKeyAccepted(apiKey)) {
    return invalidKey();
  }
  if (model != kGenerativeModel) {
    return unknownModel(model);
  }
  const Json body = parseBoundedJson<Json>(requestBody);
  // Valid JSON that is not an object, such as a list, is refused along with text that does not
  // parse, because the lookups that follow need an object.
  if (body.is_discarded() || !body.is_object()) {
    return jsonAnswer(400, apiError(400, "INVALID_ARGUMENT", "Invalid JSON payload received."));
  }
  const std::string turn = lastUserTurn(body);
  if (turn.empty()) {
    return jsonAnswer(400, apiError(400, "INVALID_ARGUMENT",
                                    "* GenerateContentRequest.contents: contents is not "
                                    "specified"));
  }
  // Markers are tested in a fixed order and the first match wins: a turn with both "#quota" and
  // "#echo" gets the 429. These first two answer with a plain JSON error and no stream.
  if (contains(turn, "#quota")) {
    return jsonAnswer(429, apiError(429, "RESOURCE_EXHAUSTED",
                                    "You exceeded your current quota, please check your plan "
                                    "and billing details."));
  }
  if (contains(turn, "#unavailable")) {
    return jsonAnswer(
        503, apiError(503, "UNAVAILABLE", "The model is overloaded. Please try again later."));
  }
  const Json thinking = textEvent("**Planning a Socratic hint**", true);
  if (contains(turn, "#block")) {
    // A blocked prompt gets a single event without candidates, no thought before it and no [DONE]
    // after it.
    return stream(
        {Json{{"promptFeedback", {{"blockReason", "SAFETY"}}}, {"modelVersion", kGenerativeModel}}},
        false);
  }
  if (contains(turn, "#silent")) {
    // The stream ends normally but holds nothing except thoughts, so a client that hides thoughts
    // is left with no answer text.
    return stream({thinking, textEvent("Still thinking it through.", true)}, true);
  }
  if (contains(turn, "#echo")) {
    return stream({thinking, textEvent(requestShape(body), false)}, true);
  }
  std::vector<Json> events = {thinking};
  const std::vector<std::string> pieces = textPieces(generativeReplyFor(turn));
  if (contains(turn, "#midstream")) {
    // Sends the first part of a real reply and then an error event. The HTTP status stays 200 and
    // [DONE] is left out, so the failure shows only in the stream itself. front() relies on the
    // canned replies not being empty.
    events.push_back(textEvent(pieces.front(), false));
    events.push_back(apiError(500, "INTERNAL", "An internal error has occurred."));
    return stream(events, false);
  }
  for (const std::string& piece : pieces) {
    events.push_back(textEvent(piece, false));
  }
  return stream(events, true);
}

}  // namespace lumora::devbackend
