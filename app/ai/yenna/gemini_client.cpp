/*
 * Streams a study conversation to the Gemini API and yields the reply text as it arrives, and also
 * checks API keys and downloads question images. A chat call checks the key and origin, builds the
 * JSON body from turns and images, then decodes the network chunks as UTF-8, cuts them into lines
 * and extracts the text of each event. Images are prepared beforehand, through a cache the caller
 * owns a share of, and passed in as base64 parts. Transport failures and error replies become
 * exceptions with a text for the student, while a cancelled call gets a plain application error.
 * Each call registers itself in a set shared with its coroutine, which is how closing the client
 * reaches calls in flight.
 */
#include "app/ai/yenna/gemini_client.h"

#include <QNetworkRequest>
#include <QStringDecoder>

#include <algorithm>

#include "app/core/bounded_json.h"
#include "app/core/redact_secrets.h"
#include "app/core/safe_url.h"

namespace lumora {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Used both for a TLS failure and for an origin that may not carry the key, so the student reads
// the same text in either case and only the detail differs.
const QString kSecureConnectionText = QStringLiteral(
    "Could not establish a secure connection to Google AI Studio. Check your network or system "
    "clock.");

const char* const kSystemPrompt =
    "You are Yenna, Tavisko Lumora's concise Socratic study companion. You receive the full "
    "active question context including reading passages, all answer choices, attached images, "
    "model answers, and explanations. Use the model answer and explanation to stay 100% "
    "accurate, give hints before revealing the final answer while the question is ungraded "
    "unless the student explicitly asks for the answer, and use clear Markdown. Never claim to "
    "change app state.";

// Names exactly the first two prefixes, whereas the form check loops over the whole array. A third
// prefix would be accepted there but not appear in the messages.
QString prefixesJoined() {
  return QString::fromLatin1(kStudioKeyPrefixes[0]) + QStringLiteral(" or ") +
         QString::fromLatin1(kStudioKeyPrefixes[1]);
}

// Compares against ASCII ranges by hand because QChar's own letter and digit tests also accept
// characters of other scripts.
bool isKeyCharacter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
         u == '-';
}

bool hasKeyForm(const QString& key) {
  for (const char* prefix : kStudioKeyPrefixes) {
    const QString p = QString::fromLatin1(prefix);
    if (!key.startsWith(p)) {
      continue;
    }
    const QStringView rest = QStringView(key).mid(p.size());
    // At least 20 characters must follow the prefix, so the shortest accepted key has 23
    // characters after "AQ." (3 + 20) and 24 after "AIza" (4 + 20). The dot of the first prefix is
    // not a key character; it passes only because the prefix is cut off first.
    if (rest.size() >= 20 && std::all_of(rest.begin(), rest.end(), isKeyCharacter)) {
      return true;
    }
  }
  return false;
}

std::string utf8(const QString& text) {
  return text.toStdString();
}

// The error object's texts of a body, when it has one.
struct ErrorObject {
  QString status;
  QString message;
};

// Never fails: a body that is not a JSON object, or has no "error" object, gives two empty
// strings, and a field that is missing or not a string stays empty on its own. Callers can
// therefore join the texts without checking them.
ErrorObject errorObjectOf(const QString& body) {
  ErrorObject out;
  const Json json = parseBoundedJson<Json>(body.toStdString());
  if (json.is_discarded() || !json.is_object()) {
    return out;
  }
  auto error = json.find("error");
  if (error == json.end() || !error->is_object()) {
    return out;
  }
  if (auto s = error->find("status"); s != error->end() && s->is_string()) {
    out.status = QString::fromStdString(s->get<std::string>());
  }
  if (auto m = error->find("message"); m != error->end() && m->is_string()) {
    out.message = QString::fromStdString(m->get<std::string>());
  }
  return out;
}

QString statusText(int status) {
  return QString::number(status);
}

// A transport failure of the chat call or of the key check, as the student reads it.
GeminiApiException transportFailure(HttpFailure failure, bool connected, const QString& description,
                                    bool verification) {
  // The description may quote parts of the request, so it is redacted before it is stored in the
  // exception.
  const std::optional<QString> detail = redactSecrets(description);
  switch (failure) {
    case HttpFailure::timeout:
      return GeminiApiException(
          GeminiErrorKind::timeout,
          verification
              ? QStringLiteral(
                    "Verification timed out. Check your internet connection and try again.")
              : QStringLiteral(
                    "Yenna took too long to respond. Check your connection and try again."),
          std::nullopt, detail);
    case HttpFailure::tls:
      return GeminiApiException(GeminiErrorKind::networkError, kSecureConnectionText, std::nullopt,
                                detail);
    case HttpFailure::connection:
      // Only a connection failure without a network connection is reported as being offline. With
      // `connected` true the case falls through to the general text for an interrupted or
      // unreachable service.
      if (!connected) {
        return GeminiApiException(
            GeminiErrorKind::networkError,
            verification
                ? QStringLiteral("You appear to be offline. Connect to the internet to verify and "
                                 "save your API key.")
                : QStringLiteral("Could not reach Google AI Studio. Check your internet "
                                 "connection and try again."),
            std::nullopt, detail);
      }
      [[fallthrough]];
    default:
      break;
  }
  return GeminiApiException(
      GeminiErrorKind::networkError,
      verification ? QStringLiteral("Could not reach Google AI Studio to verify your key. Check "
                                    "your internet connection and try again.")
                   : QStringLiteral("Connection to Google AI Studio was interrupted. Please try "
                                    "again."),
      std::nullopt, detail);
}

[[noreturn]] void failTransport(HttpFailure failure, bool connected, const QString& description,
                                bool verification) {
  // A cancelled call comes from closing it, not from the service, so it leaves as a plain
  // AppException. Code that catches GeminiApiException alone will not see it.
  if (failure == HttpFailure::cancelled) {
    throw AppException(QStringLiteral("The companion's call was closed"));
  }
  throw transportFailure(failure, connected, description, verification);
}

QNetworkRequest keyedRequest(const QUrl& url, const QString& key, const char* accept) {
  QNetworkRequest request(url);
  request.setRawHeader("x-goog-api-key", key.toUtf8());
  request.setRawHeader("accept", accept);
  return request;
}

// The key's form and the origin, checked before anything is sent.
void checkBeforeSending(const QString& key, const QUrl& url, bool verification) {
  // The form check comes first, so a malformed key is reported as such even when the origin would
  // be refused too.
  if (const std::optional<QString> problem = validateStudioApiKey(key)) {
    throw GeminiApiException(GeminiErrorKind::invalidKeyFormat, *problem);
  }
  if (!mayCarrySecret(url.toString())) {
    throw GeminiApiException(GeminiErrorKind::networkError, kSecureConnectionText, std::nullopt,
                             verification ? QStringLiteral("The API origin is not https")
                                          : QStringLiteral("The API origin is not https"));
  }
}

// Whether the bytes end before the last UTF-8 sequence is complete.
bool endsInsideUtf8Sequence(const QByteArray& tail) {
  // Walks back from the end to the last lead byte, with `seen` counting the bytes from there to
  // the end. For a tail ending in E2 82, the continuation byte 82 is skipped, E2 is reached with
  // `seen` 2 and announces a length of 3, and 2 < 3 means the sequence is incomplete.
  for (qsizetype i = tail.size() - 1, seen = 1; i >= 0; --i, ++seen) {
    const auto byte = static_cast<unsigned char>(tail[i]);
    if ((byte & 0xC0) == 0x80) {
      continue;  // a continuation byte
    }
    // The high bits of the lead byte give the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
    // and anything else counts as 4. Invalid lead bytes need no case here because the decoder
    // reports them.
    const int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : 4;
    return seen < length;
  }
  return false;
}

bool isSuccess(int status) {
  return status >= 200 && status <= 299;
}

}  // namespace

// Cuts the enum's type name off the front, so "GeminiErrorKind.timeout" becomes "timeout". It
// relies on the generated toString writing that prefix.
QString geminiErrorKindName(GeminiErrorKind kind) {
  return toString(kind).mid(QStringLiteral("GeminiErrorKind.").size());
}

GeminiApiException::GeminiApiException(GeminiErrorKind kind, QString message,
                                       std::optional<int> status, std::optional<QString> detail)
    : AppException(std::move(message)), kind_(kind), status_(status), detail_(std::move(detail)) {}

QString GeminiApiException::toString() const {
  // The qualification is needed because the member toString hides the free function of the same
  // name.
  return QStringLiteral("GeminiApiException(") + lumora::toString(kind_) +
         QStringLiteral(", status=") +
         (status_ ? QString::number(*status_) : QStringLiteral("null")) + QStringLiteral("): ") +
         message();
}

// The pointer refers into the map and stays valid while other entries are inserted, but not once
// its own entry is evicted or the cache is cleared.
const YennaImageCache::Entry* YennaImageCache::find(const QString& url) const {
  auto it = entries_.find(url);
  return it == entries_.end() ? nullptr : &it->second;
}

void YennaImageCache::insert(const QString& url, Entry entry) {
  // Replacing an entry leaves its place in `order_` unchanged, so a refreshed image is evicted no
  // later than before. Pushing the URL again would put it in the queue twice and break the match
  // between queue and map.
  if (entries_.count(url)) {
    entries_[url] = std::move(entry);
    return;
  }
  // Evicts by insertion age, not by last use: with 24 entries stored, a new URL removes the one
  // inserted longest ago. Map and queue must lose the same key together.
  while (entries_.size() >= kMaxEntries && !order_.empty()) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
  entries_.emplace(url, std::move(entry));
  order_.push_back(url);
}

void YennaImageCache::clear() {
  entries_.clear();
  order_.clear();
}

// The checks run from the specific to the general, so the student gets the most helpful message.
// Surrounding whitespace is tolerated here, but only on a local copy; callers have to trim the key
// themselves before using it.
std::optional<QString> validateStudioApiKey(const QString& text) {
  const QString key = text.trimmed();
  if (key.isEmpty()) {
    return QStringLiteral("Please enter your Google AI Studio API key.");
  }
  if (std::any_of(key.begin(), key.end(),
                  [](QChar c) { return c.isSpace() || c.unicode() < 32 || c.unicode() == 127; })) {
    return QStringLiteral("API keys cannot contain spaces or line breaks. Paste the key only.");
  }
  // Keys of other providers would fail the form check below as well; testing their prefixes first
  // allows a message that names the mix-up.
  if (key.startsWith(QLatin1String("gsk_"))) {
    return QStringLiteral(
               "That looks like a Groq API key. Please enter a Google AI Studio key (starts "
               "with ") +
           prefixesJoined() + QStringLiteral(").");
  }
  if (key.startsWith(QLatin1String("sk-"))) {
    return QStringLiteral(
               "That looks like an OpenAI or Anthropic key. Please enter a Google AI "
               "Studio key (starts with ") +
           prefixesJoined() + QStringLiteral(").");
  }
  if (!hasKeyForm(key)) {
    return QStringLiteral("Enter a valid Google AI Studio API key (starts with ") +
           prefixesJoined() + QStringLiteral(" and has no spaces).");
  }
  return std::nullopt;
}

GeminiApiException classifyGeminiError(int status, const QString& body, bool forVerification) {
  // Only the first 400 characters are kept as detail, but the error object is parsed from the
  // whole body, so its status and message count even when they stand further back.
  const QString detail = redactSecrets(body.left(400));
  const ErrorObject error = errorObjectOf(body);
  // Lowercased once so that the key words match in any case. The raw detail is included because a
  // reason such as API_KEY_INVALID may stand outside the status and message fields, or in a body
  // that is not JSON.
  const QString search =
      (error.status + QLatin1Char(' ') + error.message + QLatin1Char(' ') + detail).toLower();
  static const char* const keyWords[] = {"api_key_invalid", "api key not valid", "api key expired",
                                         "api key invalid", "permission_denied", "unauthenticated"};
  const bool keyWord = std::any_of(std::begin(keyWords), std::end(keyWords), [&](const char* w) {
    return search.contains(QLatin1String(w));
  });
  using K = GeminiErrorKind;
  // Has to come before the checks by number, because a bad key does not always arrive as 401 or
  // 403. A 400 whose body says "API key not valid" is classified as invalidApiKey here instead of
  // reaching the general 400 case below.
  if (keyWord || status == 401 || status == 403) {
    return GeminiApiException(
        K::invalidApiKey,
        forVerification
            ? QStringLiteral("This Google AI Studio API key was rejected. Check that it is active "
                             "and has Gemini API access.")
            : QStringLiteral("Your Google AI Studio API key was rejected or expired. Update your "
                             "key to continue."),
        status, detail);
  }
  if (status == 404) {
    return GeminiApiException(
        K::modelNotFound,
        QStringLiteral("The configured Gemini model is currently unavailable for this API key. "
                       "Check your key permissions or try again later."),
        status, detail);
  }
  if (status == 429) {
    return GeminiApiException(
        K::rateLimited,
        forVerification
            ? QStringLiteral("This API key has hit its Google AI Studio quota limit right now. "
                             "Wait a moment or use another key.")
            : QStringLiteral("Yenna is temporarily rate-limited by your Google AI Studio quota. "
                             "Wait a moment and try again."),
        status, detail);
  }
  if (status >= 500) {
    return GeminiApiException(K::serverError,
                              QStringLiteral("Google AI Studio is temporarily unavailable (HTTP ") +
                                  statusText(status) +
                                  QStringLiteral("). Please try again shortly."),
                              status, detail);
  }
  if (status == 400) {
    return GeminiApiException(
        K::unknown,
        forVerification
            ? QStringLiteral("Google AI Studio rejected this API key request. Double-check the key "
                             "and try again.")
            : QStringLiteral("Yenna could not process this request (HTTP 400). Try starting a new "
                             "chat or shortening your message."),
        status, detail);
  }
  return GeminiApiException(K::unknown,
                            QStringLiteral("Google AI Studio returned an unexpected error (HTTP ") +
                                statusText(status) + QStringLiteral("). Please try again."),
                            status, detail);
}

// Returns none for whatever carries no text, including blank lines, comments, other SSE fields and
// unparsable JSON, so one odd line does not end the stream. Trimming also removes the carriage
// return that stays on a line when the body uses CRLF.
std::optional<QString> parseGeminiSseLine(QStringView line) {
  const QStringView trimmed = line.trimmed();
  if (!trimmed.startsWith(QLatin1String("data:"))) {
    return std::nullopt;
  }
  const QString payload = trimmed.mid(5).trimmed().toString();
  if (payload.isEmpty() || payload == QLatin1String("[DONE]")) {
    return std::nullopt;
  }
  const Json event = parseBoundedJson<Json>(payload.toStdString());
  if (event.is_discarded() || !event.is_object()) {
    return std::nullopt;
  }
  if (auto error = event.find("error"); error != event.end() && error->is_object()) {
    auto code = error->find("code");
    // An error event arrives inside a reply whose HTTP status was a success, so the status is
    // taken from the event. Without an integer code it counts as 500, which gives serverError
    // unless the text contains one of the key words.
    const int status = code != error->end() && code->is_number_integer() ? code->get<int>() : 500;
    // The whole event is passed, not just the error object, because the classifier looks for
    // "error" at the top level of the body.
    throw classifyGeminiError(status, payload);
  }
  if (auto feedback = event.find("promptFeedback");
      feedback != event.end() && feedback->is_object()) {
    auto reason = feedback->find("blockReason");
    if (reason != feedback->end() && !reason->is_null()) {
      throw GeminiApiException(GeminiErrorKind::blockedOrEmpty,
                               QStringLiteral("Yenna could not respond to this message due to "
                                              "safety filters. Try rephrasing your question."));
    }
  }
  // Only the first candidate is read. Events without one are normal and simply yield no text.
  auto candidates = event.find("candidates");
  if (candidates == event.end() || !candidates->is_array() || candidates->empty() ||
      !candidates->front().is_object()) {
    return std::nullopt;
  }
  const Json& first = candidates->front();
  auto content = first.find("content");
  if (content == first.end() || !content->is_object()) {
    return std::nullopt;
  }
  auto parts = content->find("parts");
  if (parts == content->end() || !parts->is_array() || parts->empty()) {
    return std::nullopt;
  }
  QString text;
  for (const Json& part : *parts) {
    if (!part.is_object()) {
      continue;
    }
    // Parts flagged as thoughts hold the model's reasoning, not its answer, and are kept out of
    // the reply.
    auto thought = part.find("thought");
    if (thought != part.end() && thought->is_boolean() && thought->get<bool>()) {
      continue;
    }
    auto piece = part.find("text");
    if (piece != part.end() && piece->is_string() &&
        !piece->get_ref<const std::string&>().empty()) {
      text += QString::fromStdString(piece->get<std::string>());
    }
  }
  if (text.isEmpty()) {
    return std::nullopt;
  }
  return text;
}

// Splits at line feeds only and returns blank lines too. Feeding "data: a\nda" returns "data: a"
// and carries "da"; feeding "ta: b\n" next completes the line "data: b".
std::vector<QString> GeminiSseReader::feed(QStringView chunk) {
  std::vector<QString> lines;
  carry_ += chunk;
  qsizetype start = 0;
  for (;;) {
    const qsizetype end = carry_.indexOf(QLatin1Char('\n'), start);
    if (end < 0) {
      break;
    }
    lines.push_back(carry_.mid(start, end - start));
    start = end + 1;
  }
  carry_.remove(0, start);
  return lines;
}

std::optional<QString> GeminiSseReader::finish() {
  if (carry_.isEmpty()) {
    return std::nullopt;
  }
  // Empties the carry while returning it, so a second call returns none.
  return std::exchange(carry_, QString());
}

OrderedJson buildCompanionRequestBody(const std::vector<YennaImagePart>& images,
                                      const std::vector<YennaTurn>& conversation) {
  OrderedJson contents = OrderedJson::array();
  for (const YennaTurn& turn : conversation) {
    // System turns are dropped since the system prompt travels in its own field, and empty turns
    // because they would produce parts without text.
    if (turn.role == QLatin1String("system") || turn.content.isEmpty()) {
      continue;
    }
    const std::string role = turn.role == QLatin1String("assistant") ? "model" : "user";
    OrderedJson part = OrderedJson::object();
    part["text"] = utf8(turn.content);
    // Neighbouring turns of one role are merged, so roles alternate in the result: user "a", user
    // "b", assistant "c" becomes one user entry with two parts and one model entry. Skipping a
    // turn can also bring two of the same role together.
    if (!contents.empty() && contents.back()["role"] == role) {
      contents.back()["parts"].push_back(std::move(part));
      continue;
    }
    OrderedJson entry = OrderedJson::object();
    entry["role"] = role;
    entry["parts"] = OrderedJson::array({std::move(part)});
    contents.push_back(std::move(entry));
  }
  if (!images.empty()) {
    OrderedJson imageParts = OrderedJson::array();
    // Each image takes two parts, its label as text and then the data, so the model can tell which
    // picture is which.
    for (const YennaImagePart& image : images) {
      OrderedJson label = OrderedJson::object();
      label["text"] = utf8(QStringLiteral("[Attached image: ") + image.label + QLatin1Char(']'));
      imageParts.push_back(std::move(label));
      OrderedJson inlineData = OrderedJson::object();
      inlineData["mimeType"] = utf8(image.mimeType);
      inlineData["data"] = utf8(image.data);
      OrderedJson part = OrderedJson::object();
      part["inlineData"] = std::move(inlineData);
      imageParts.push_back(std::move(part));
    }
    // The images join the latest question, after its text. If the conversation is empty or ends
    // with a model turn, they become a user entry of their own at the front, where they precede
    // the whole exchange.
    if (!contents.empty() && contents.back()["role"] == "user") {
      for (OrderedJson& part : imageParts) {
        contents.back()["parts"].push_back(std::move(part));
      }
    } else {
      OrderedJson entry = OrderedJson::object();
      entry["role"] = "user";
      entry["parts"] = std::move(imageParts);
      contents.insert(contents.begin(), std::move(entry));
    }
  }
  OrderedJson body = OrderedJson::object();
  body["contents"] = std::move(contents);
  const QString prompt = QString::fromUtf8(kSystemPrompt).trimmed();
  if (!prompt.isEmpty()) {
    OrderedJson text = OrderedJson::object();
    text["text"] = utf8(prompt);
    OrderedJson instruction = OrderedJson::object();
    instruction["parts"] = OrderedJson::array({std::move(text)});
    body["systemInstruction"] = std::move(instruction);
  }
  OrderedJson config = OrderedJson::object();
  config["temperature"] = 0.35;
  config["maxOutputTokens"] = 1200;
  body["generationConfig"] = std::move(config);
  return body;
}

QString imageMimeTypeFor(const QByteArray& contentType, const QString& url) {
  const QString type = QString::fromLatin1(contentType).trimmed().toLower();
  if (type.startsWith(QLatin1String("image/"))) {
    return type;
  }
  const QUrl parsed(url);
  // Using the path alone drops the query, so an address ending in "/figure.PNG?v=2" is still
  // recognised as PNG. When no ending matches, JPEG is assumed.
  const QString path = (parsed.isValid() ? parsed.path() : url).toLower();
  if (path.endsWith(QLatin1String(".png"))) {
    return QStringLiteral("image/png");
  }
  if (path.endsWith(QLatin1String(".webp"))) {
    return QStringLiteral("image/webp");
  }
  if (path.endsWith(QLatin1String(".gif"))) {
    return QStringLiteral("image/gif");
  }
  return QStringLiteral("image/jpeg");
}

// The calls in flight, shared with the coroutines that made them so that either may go
// first.
struct GeminiClient::LiveCalls {
  std::set<HttpStreamCall*> calls;
};

namespace {

// Registers a call for closeAll while it lives.
class LiveCall {
 public:
  // `registry` shares ownership of the object that holds `calls`. Without it the set could vanish
  // with the client while a suspended coroutine still has to unregister its call.
  LiveCall(std::shared_ptr<void> registry, std::set<HttpStreamCall*>* calls, HttpStreamCall* call)
      : registry_(std::move(registry)), calls_(calls), call_(call) {
    calls_->insert(call_);
  }
  ~LiveCall() { calls_->erase(call_); }
  LiveCall(const LiveCall&) = delete;
  LiveCall& operator=(const LiveCall&) = delete;

 private:
  std::shared_ptr<void> registry_;
  std::set<HttpStreamCall*>* calls_;
  HttpStreamCall* call_;
};

}  // namespace

GeminiClient::GeminiClient() : GeminiClient(Options{}) {}

GeminiClient::GeminiClient(Options options)
    : options_(std::move(options)), live_(std::make_shared<LiveCalls>()) {
  // The paths appended later begin with a slash, so trailing ones are removed here, however many
  // there are.
  while (options_.origin.endsWith(QLatin1Char('/'))) {
    options_.origin.chop(1);
  }
}

GeminiClient::~GeminiClient() {
  closeAll();
}

void GeminiClient::closeAll() {
  // Iterates over a copy, because aborting a call can let its coroutine finish, and that erases
  // the call from the live set during the loop.
  const std::set<HttpStreamCall*> calls = live_->calls;
  for (HttpStreamCall* call : calls) {
    call->abort();
  }
}

QUrl GeminiClient::yennaVerifyUrl() const {
  return QUrl(options_.origin + QStringLiteral("/v1beta/models/") +
                  QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(kYennaModel))),
              QUrl::StrictMode);
}

QUrl GeminiClient::companionStreamUrl() const {
  // Extends the model URL with the streaming method; "alt=sse" requests server-sent events, the
  // format the line parser expects.
  return QUrl(yennaVerifyUrl().toString() + QStringLiteral(":streamGenerateContent?alt=sse"),
              QUrl::StrictMode);
}

QCoro::AsyncGenerator<QString> GeminiClient::streamGeminiChat(QString apiKey,
                                                              std::vector<YennaImagePart> images,
                                                              std::vector<YennaTurn> conversation) {
  // The form check trims its own copy and would accept a key with surrounding whitespace, so the
  // key must be trimmed here before it goes into the request header.
  const QString key = apiKey.trimmed();
  const QUrl url = companionStreamUrl();
  checkBeforeSending(key, url, false);
  const QByteArray body =
      QByteArray::fromStdString(buildCompanionRequestBody(images, conversation).dump());
  HttpStreamCall call(options_.chat, options_.extraCaFile);
  // Declared after `call` so that it is destroyed first: the pointer leaves the set before the
  // call it refers to is gone. The other coroutines keep the same order.
  LiveCall registration(live_, &live_->calls, &call);
  const HttpStreamHead head = co_await call.open(keyedRequest(url, key, "text/event-stream"),
                                                 "POST", body, "application/json; charset=utf-8");
  if (!head.status) {
    failTransport(head.failure, head.connected, head.description, false);
  }
  // The body of an error reply is read in full, under its own time limit, because the
  // classification needs its text. If that reading fails, the transport failure is reported
  // instead of the status.
  if (!isSuccess(*head.status)) {
    const HttpStreamChunk rest = co_await call.readToEnd(options_.errorBodyMs);
    if (rest.failure != HttpFailure::none) {
      failTransport(rest.failure, true, rest.description, false);
    }
    throw classifyGeminiError(*head.status, QString::fromUtf8(rest.bytes));
  }
  // The decoder keeps its state between chunks, so a character split across two of them is put
  // together correctly. Decoding each chunk on its own would damage it.
  QStringDecoder decoder(QStringConverter::Utf8);
  GeminiSseReader reader;
  QByteArray tail;  // the last bytes received
  for (;;) {
    const HttpStreamChunk chunk = co_await call.nextChunk();
    if (chunk.failure != HttpFailure::none) {
      failTransport(chunk.failure, true, chunk.description, false);
    }
    const QString text = decoder.decode(chunk.bytes);
    // Four bytes suffice since no UTF-8 sequence is longer. The old tail is joined with the new
    // chunk because a chunk may be shorter than the sequence it belongs to.
    tail = (tail + chunk.bytes).right(4);
    if (decoder.hasError()) {
      failTransport(HttpFailure::other, true, QStringLiteral("The reply is not valid UTF-8"),
                    false);
    }
    for (const QString& line : reader.feed(text)) {
      if (std::optional<QString> piece = parseGeminiSseLine(line)) {
        co_yield *piece;
      }
    }
    // Tested only after the chunk's bytes are processed, as the chunk that marks the end may still
    // carry text.
    if (chunk.end) {
      break;
    }
  }
  // A sequence cut off at the end of the body is malformed too.
  if (endsInsideUtf8Sequence(tail)) {
    failTransport(HttpFailure::other, true, QStringLiteral("The reply is not valid UTF-8"), false);
  }
  if (const std::optional<QString> last = reader.finish()) {
    if (std::optional<QString> piece = parseGeminiSseLine(*last)) {
      co_yield *piece;
    }
  }
}

QCoro::Task<void> GeminiClient::verifyYennaKey(QString apiKey) {
  const QString key = apiKey.trimmed();
  const QUrl url = yennaVerifyUrl();
  checkBeforeSending(key, url, true);
  HttpStreamCall call(options_.verify, options_.extraCaFile);
  LiveCall registration(live_, &live_->calls, &call);
  const HttpStreamHead head = co_await call.open(keyedRequest(url, key, "application/json"), "GET");
  if (!head.status) {
    failTransport(head.failure, head.connected, head.description, true);
  }
  const HttpStreamChunk rest = co_await call.readToEnd(options_.verify.chunkMs);
  // The status alone decides, and it is tested before the read failure: once the API has answered
  // with success, the key counts as accepted even if the rest of the body could not be read.
  if (isSuccess(*head.status)) {
    co_return;
  }
  if (rest.failure != HttpFailure::none) {
    failTransport(rest.failure, true, rest.description, true);
  }
  throw classifyGeminiError(*head.status, QString::fromUtf8(rest.bytes), true);
}

// Every failure becomes none, so a broken image costs only itself and not the whole request. The
// request is built without the key header, as the image may lie on any host.
QCoro::Task<std::optional<YennaImageCache::Entry>> GeminiClient::fetchYennaImage(QString url) {
  const QUrl parsed(url, QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  if (!parsed.isValid() || parsed.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    co_return std::nullopt;
  }
  HttpStreamCall call(options_.image, options_.extraCaFile);
  LiveCall registration(live_, &live_->calls, &call);
  const HttpStreamHead head = co_await call.open(QNetworkRequest(parsed), "GET");
  if (!head.status || !isSuccess(*head.status)) {
    co_return std::nullopt;
  }
  QByteArray bytes;
  for (;;) {
    const HttpStreamChunk chunk = co_await call.nextChunk();
    if (chunk.failure != HttpFailure::none) {
      co_return std::nullopt;
    }
    bytes += chunk.bytes;
    // Checked after each chunk, so an oversized download stops early instead of being collected in
    // full. Exactly 4 MiB (4,194,304 bytes) is still accepted.
    if (bytes.size() > kMaxImageBytes) {
      co_return std::nullopt;
    }
    if (chunk.end) {
      break;
    }
  }
  if (bytes.isEmpty()) {
    co_return std::nullopt;
  }
  co_return YennaImageCache::Entry{QString::fromLatin1(bytes.toBase64()),
                                   imageMimeTypeFor(head.contentType, url)};
}

QCoro::Task<std::vector<YennaImagePart>> GeminiClient::prepareYennaImages(
    std::shared_ptr<YennaImageCache> cache, std::vector<YennaContextImage> images) {
  // The limit applies before anything is downloaded and counts failed images too: if one of the
  // first six fails, a seventh does not take its place.
  if (images.size() > kMaxImages) {
    images.resize(kMaxImages);
  }
  std::vector<QString> missing;
  for (const YennaContextImage& image : images) {
    // A URL that occurs twice is downloaded once. The linear search is cheap with at most six
    // images.
    if (!cache->find(image.url) &&
        std::find(missing.begin(), missing.end(), image.url) == missing.end()) {
      missing.push_back(image.url);
    }
  }
  // Tasks start at once, so the downloads run side by side.
  std::vector<QCoro::Task<std::optional<YennaImageCache::Entry>>> downloads;
  downloads.reserve(missing.size());
  for (const QString& url : missing) {
    downloads.push_back(fetchYennaImage(url));
  }
  // Results are awaited in list order, whichever download finishes first, so the cache's insertion
  // order follows the order of the images.
  for (std::size_t i = 0; i < downloads.size(); ++i) {
    std::optional<YennaImageCache::Entry> entry = co_await downloads[i];
    if (entry) {
      cache->insert(missing[i], std::move(*entry));
    }
  }
  std::vector<YennaImagePart> parts;
  // Goes through the images again, not the downloads, so the parts keep the question's order and
  // two images sharing a URL each appear with their own label.
  for (const YennaContextImage& image : images) {
    if (const YennaImageCache::Entry* entry = cache->find(image.url)) {
      parts.push_back({image.label, entry->mimeType, entry->data});
    }
  }
  co_return parts;
}

}  // namespace lumora
