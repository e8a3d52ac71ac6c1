/*
 * Submits an answer to the grading service as a multipart form and downloads stored photos, both
 * as coroutines over one HTTP client. A grading first checks the base address, the content and the
 * photo locally, then reads the access token, sends, and turns the reply into a result or an
 * EssayGradingException. Downloads are answered from a small in-memory cache when they can be.
 * Both coroutines copy the shared alive flag and test it after each wait, because the client may
 * be destroyed while they are suspended.
 */
#include "app/ai/essays/essay_grader_client.h"

#include <QHttpPart>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>

#include "app/ai/essays/essay_image_check.h"
#include "app/core/bounded_json.h"
#include "app/core/route_location.h"
#include "app/core/safe_url.h"

namespace lumora::essays {
namespace {

const QString kUnableToGrade = QStringLiteral("Unable to grade essay right now.");

[[noreturn]] void fail(const QString& code, const QString& message) {
  throw EssayGradingException(code, message);
}

// The request paths are appended with their own leading "/", so trailing ones are dropped here. A
// base made only of slashes ends up empty, which usableBase then refuses.
QString trimmedBase(QString base) {
  base = base.trimmed();
  while (base.endsWith(QLatin1Char('/'))) {
    base.chop(1);
  }
  return base;
}

// The body as an object; anything else (none, not JSON, not an object) is empty.
EssayJson objectBody(const QByteArray& bytes, bool* wasObject = nullptr) {
  EssayJson parsed = parseBoundedJson<EssayJson>(std::string_view(bytes.constData(), bytes.size()));
  const bool object = !parsed.is_discarded() && parsed.is_object();
  if (wasObject) {
    *wasObject = object;
  }
  // The empty object lets the member lookups that follow fall back to their defaults. The
  // wasObject flag tells a real "{}" from a body that held no object.
  return object ? parsed : EssayJson::object();
}

std::optional<QString> textMember(const EssayJson& body, const char* key) {
  return essayTextMember(body, key);
}

// A file name made safe for the part's header: no quote, backslash or line break.
QByteArray headerFileName(const QString& name) {
  QByteArray out;
  for (char c : name.toUtf8()) {
    // A raw quote would end the filename value early and a line break would end the header line. A
    // quote becomes %22 and a backslash %5C; other bytes, UTF-8 sequences included, pass as they
    // are.
    if (c == '"' || c == '\\' || c == '\r' || c == '\n') {
      out += '%' + QByteArray::number(static_cast<unsigned char>(c), 16).toUpper();
    } else {
      out += c;
    }
  }
  return out;
}

QHttpPart textPart(const char* name, const QString& value) {
  QHttpPart part;
  part.setHeader(QNetworkRequest::ContentDispositionHeader,
                 QByteArray("form-data; name=\"") + name + '"');
  part.setBody(value.toUtf8());
  return part;
}

// Gives fetchSubmissionImage an HttpCallError of the cancelled kind to throw when the client went
// away during a wait.
HttpExchange cancelledExchange() {
  HttpExchange exchange;
  exchange.failure = HttpFailure::cancelled;
  exchange.description = QStringLiteral("The essay grader client was closed");
  return exchange;
}

}  // namespace

// The match is exact and case-sensitive. Codes outside the list, such as NETWORK_ERROR or
// GRADING_FAILED, let the player controller keep its key, so a resend repeats the same one.
bool isDefinitiveGradingCode(const QString& code) {
  static const QStringList codes = {
      QStringLiteral("RATE_LIMITED"),      QStringLiteral("EMPTY_SUBMISSION"),
      QStringLiteral("INVALID_IMAGE"),     QStringLiteral("TEXT_NOT_ALLOWED"),
      QStringLiteral("IMAGE_NOT_ALLOWED"), QStringLiteral("ANSWER_TOO_SHORT"),
      QStringLiteral("BAD_REQUEST"),       QStringLiteral("FORBIDDEN"),
      QStringLiteral("NOT_FOUND"),         QStringLiteral("CONFLICT")};
  return codes.contains(code);
}

EssayGradingResult parseGradingResponse(const EssayJson& body, const QDateTime& now) {
  static const EssayJson empty = EssayJson::object();
  EssayGradingResult result;
  auto dedup = body.find("deduplicated");
  // Only a JSON true counts. The type is tested first because get<bool>() throws on a value of
  // another type.
  result.deduplicated = dedup != body.end() && dedup->is_boolean() && dedup->get<bool>();
  auto attempt = body.find("attempt");
  // An attempt that is missing or not an object is read as "{}", so the result still holds an
  // attempt.
  result.attempt =
      essayAttemptFromJson(attempt != body.end() && attempt->is_object() ? *attempt : empty, now);
  result.pointsAwarded = essayIntMember(body, "points_awarded", 0);
  result.modelAnswer = essayTextMember(body, "model_answer");
  result.explanation = essayTextMember(body, "explanation");
  auto quota = body.find("quota");
  // A missing quota is handed on as a JSON null and a present one whatever its type, so the reader
  // has to cope with both.
  result.quota = essayQuotaFromJson(quota != body.end() ? *quota : EssayJson());
  return result;
}

EssayGraderClient::EssayGraderClient(QString baseUrl, AccessTokenProvider accessToken,
                                     HttpPhaseLimits limits, QString extraCaFile)
    : baseUrl_(std::move(baseUrl)),
      accessToken_(std::move(accessToken)),
      http_(std::make_unique<PhasedHttpClient>(limits, std::move(extraCaFile))) {}

// Suspended coroutines share this flag and can still read it when the members are gone. It is a
// plain bool, so the client must be destroyed on the thread where its coroutines resume.
EssayGraderClient::~EssayGraderClient() {
  *alive_ = false;
}

// An empty base and one that mayCarrySecret refuses look the same to the callers, which report
// both as BACKEND_NOT_CONFIGURED before a token is read.
std::optional<QString> EssayGraderClient::usableBase() const {
  const QString base = trimmedBase(baseUrl_);
  if (base.isEmpty() || !mayCarrySecret(base)) {
    return std::nullopt;
  }
  return base;
}

// A missing provider, a provider that throws and a blank token all become none, which the callers
// report as UNAUTHORIZED. After its wait this uses only locals, since the client may be gone by
// then.
QCoro::Task<std::optional<QString>> EssayGraderClient::token() const {
  if (!accessToken_) {
    co_return std::nullopt;
  }
  std::optional<QString> token;
  try {
    auto reading = accessToken_();
    token = co_await reading;
  } catch (...) {
    token.reset();  // no session to read
  }
  if (token) {
    *token = token->trimmed();
    if (token->isEmpty()) {
      token.reset();
    }
  }
  co_return token;
}

// The arguments are taken by value so that the coroutine frame owns them across the waits. The
// local checks come before the token is read, so an unusable answer costs no request.
QCoro::Task<EssayGradingResult> EssayGraderClient::gradeEssaySubmission(
    QString answerText, QString idempotencyKey, std::optional<QByteArray> image,
    std::optional<QString> imageName, std::int64_t questionId) {
  // Copied before the first wait, because alive_ itself cannot be read once the client is
  // destroyed.
  auto alive = alive_;
  const std::optional<QString> base = usableBase();
  if (!base) {
    fail(QStringLiteral("BACKEND_NOT_CONFIGURED"),
         QStringLiteral("Essay grading service is not configured for this build."));
  }
  const QString text = answerText.trimmed();
  // White space alone counts as no text. A photo alone is enough, and the answer_text part is then
  // left out of the form.
  if (text.isEmpty() && !image) {
    fail(QStringLiteral("EMPTY_SUBMISSION"),
         QStringLiteral("Please write an answer or attach an image under 5 MB."));
  }
  QString mimeType;
  if (image) {
    // The name affects only the wording of a refusal. With no name given, the "jpg" fallback leads
    // to the message about an invalid JPEG, PNG or WebP rather than the one about an unsupported
    // format.
    const EssayImageCheck check =
        checkEssayImage(*image, imageName.value_or(QStringLiteral("answer.jpg")));
    if (!check.ok) {
      fail(QStringLiteral("INVALID_IMAGE"),
           check.message.value_or(QStringLiteral("Invalid image file.")));
    }
    mimeType = check.mimeType;
  }
  auto reading = token();
  const std::optional<QString> bearer = co_await reading;
  // This must come before http_ is used below, as the member no longer exists when the flag is
  // false.
  if (!*alive) {
    fail(QStringLiteral("NETWORK_ERROR"),
         QStringLiteral("Network error while submitting essay for AI grading."));
  }
  if (!bearer) {
    fail(QStringLiteral("UNAUTHORIZED"),
         QStringLiteral("Please sign in again to submit essay answers."));
  }

  auto form = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
  form->append(textPart("question_id", QString::number(questionId)));
  form->append(textPart("idempotency_key", idempotencyKey));
  if (!text.isEmpty()) {
    form->append(textPart("answer_text", text));
  }
  if (image) {
    const QString given = imageName.value_or(QString()).trimmed();
    const QString fileName = given.isEmpty() ? QStringLiteral("submission.jpg") : given;
    QHttpPart part;
    part.setHeader(
        QNetworkRequest::ContentDispositionHeader,
        QByteArray("form-data; name=\"image\"; filename=\"") + headerFileName(fileName) + '"');
    // The type comes from the photo's signature, so PNG data under a name ending in ".jpg" is
    // still sent as image/png.
    part.setHeader(QNetworkRequest::ContentTypeHeader,
                   mimeType.isEmpty() ? QByteArray("image/jpeg") : mimeType.toLatin1());
    part.setBody(*image);
    form->append(part);
  }

  QNetworkRequest request(QUrl(*base + QStringLiteral("/api/essays/grade")));
  request.setRawHeader("Authorization", "Bearer " + bearer->toUtf8());
  request.setRawHeader("Accept", "application/json");
  auto sending = http_->send(request, "POST", HttpBody::multipart(std::move(form)));
  const HttpExchange reply = co_await sending;
  if (!*alive) {
    fail(QStringLiteral("NETWORK_ERROR"),
         QStringLiteral("Network error while submitting essay for AI grading."));
  }

  // A completed reply below 500 is taken as the service's own answer, with GRADING_FAILED as its
  // default code. Server errors and broken exchanges go on below, where the default is
  // NETWORK_ERROR. A 404 without JSON therefore gives GRADING_FAILED, while a 502 with an HTML
  // page gives "Essay grader returned HTTP 502."
  const bool answered = reply.failure == HttpFailure::none && reply.status && *reply.status < 500;
  if (answered) {
    bool wasObject = false;
    const EssayJson body = objectBody(reply.body, &wasObject);
    if (*reply.status >= 200 && *reply.status < 300) {
      if (!wasObject) {
        // A success without a grading in it is no grading.
        fail(QStringLiteral("GRADING_FAILED"), kUnableToGrade);
      }
      co_return parseGradingResponse(body);
    }
    fail(textMember(body, "error").value_or(QStringLiteral("GRADING_FAILED")),
         textMember(body, "message").value_or(kUnableToGrade));
  }
  bool wasObject = false;
  const EssayJson body = objectBody(reply.body, &wasObject);
  // A JSON object sent with a server error, or received before the exchange broke, still supplies
  // its own code and message.
  if (reply.status && wasObject) {
    fail(textMember(body, "error").value_or(QStringLiteral("NETWORK_ERROR")),
         textMember(body, "message").value_or(QStringLiteral("Unable to reach AI essay grader.")));
  }
  if (reply.status && reply.failure == HttpFailure::none) {
    fail(QStringLiteral("NETWORK_ERROR"),
         QStringLiteral("Essay grader returned HTTP %1.").arg(*reply.status));
  }
  // What is left is an exchange with no status, or one that failed after its status without a JSON
  // object in the body.
  fail(QStringLiteral("NETWORK_ERROR"),
       reply.description.isEmpty()
           ? QStringLiteral("Network error while submitting essay for AI grading.")
           : reply.description);
}

QCoro::Task<QByteArray> EssayGraderClient::fetchSubmissionImage(QString imageKey) {
  auto alive = alive_;
  QString key = imageKey.trimmed();
  // "/a/b" and "a/b" thus share one cache entry, and the joined path gets no double slash.
  while (key.startsWith(QLatin1Char('/'))) {
    key.remove(0, 1);
  }
  // A hit returns before the base and the token are looked at, so it needs neither a session nor
  // the network.
  if (auto it = images_.find(key); it != images_.end()) {
    // A copy: the task moves from a non-const value that co_return names, which would empty
    // the cached entry for every later read.
    co_return QByteArray(it->second);
  }
  const std::optional<QString> base = usableBase();
  if (!base) {
    fail(QStringLiteral("BACKEND_NOT_CONFIGURED"),
         QStringLiteral("Web backend URL is not configured."));
  }
  auto reading = token();
  const std::optional<QString> bearer = co_await reading;
  if (!*alive) {
    throw HttpCallError(cancelledExchange());
  }
  if (!bearer) {
    fail(QStringLiteral("UNAUTHORIZED"),
         QStringLiteral("Session expired; cannot load stored image."));
  }
  // Each segment is encoded on its own so that the slashes between them stay path separators.
  QStringList segments = key.split(QLatin1Char('/'));
  for (QString& segment : segments) {
    segment = encodeUriComponent(segment);
  }
  // The path is already encoded. StrictMode makes Qt take it as it stands instead of repairing it
  // as the tolerant default would.
  const QUrl url(
      *base + QStringLiteral("/api/essays/submissions/") + segments.join(QLatin1Char('/')),
      QUrl::StrictMode);
  QNetworkRequest request(url);
  request.setRawHeader("Authorization", "Bearer " + bearer->toUtf8());
  auto sending = http_->send(request, "GET", HttpBody::none());
  HttpExchange reply = co_await sending;
  if (!*alive) {
    throw HttpCallError(cancelledExchange());
  }
  if (reply.failure != HttpFailure::none || !reply.status || *reply.status < 200 ||
      *reply.status >= 300) {
    throw HttpCallError(std::move(reply));
  }
  // Another download of the same key may have finished during the waits. Without this test the key
  // would enter imageOrder_ twice, and the queue must hold each cached key exactly once.
  if (images_.count(key) == 0) {
    // With 24 photos cached, a new one pushes out the one stored first. A cache hit does not renew
    // an entry's place, so the order is that of arrival, not of use.
    if (images_.size() >= kImageCacheEntries) {
      images_.erase(imageOrder_.front());
      imageOrder_.pop_front();
    }
    imageOrder_.push_back(key);
  }
  images_[key] = reply.body;
  co_return reply.body;
}

// Both containers are emptied together, or later evictions would work through keys no longer in
// the map. A download still under way stores its photo afterwards.
void EssayGraderClient::clearGraderImageCache() {
  images_.clear();
  imageOrder_.clear();
}

}  // namespace lumora::essays
