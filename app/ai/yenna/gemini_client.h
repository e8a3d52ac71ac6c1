#pragma once

// The study companion's channel to the generative-language API: one conversation per request
// to the streaming chat endpoint with the student's own key, the reply read as server-sent
// events and handed on piece by piece; the key check against the model endpoint; the question
// images that travel with a request; and every failure as a GeminiApiException with a fixed
// English text. The key goes only to an https origin, or to plain http on this machine.

#include <QByteArray>
#include <QCoroAsyncGenerator>
#include <QCoroTask>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/core/app_exception.h"
#include "app/core/value.h"
#include "app/core/yenna_study_context.h"
#include "app/data/http_stream_call.h"

namespace lumora {

LUMORA_ENUM(GeminiErrorKind, invalidApiKey, invalidKeyFormat, modelNotFound, networkError,
            rateLimited, serverError, timeout, blockedOrEmpty, unknown)

// The kind's name alone ("invalidApiKey").
QString geminiErrorKindName(GeminiErrorKind kind);

class GeminiApiException : public AppException {
 public:
  GeminiApiException(GeminiErrorKind kind, QString message,
                     std::optional<int> status = std::nullopt,
                     std::optional<QString> detail = std::nullopt);
  GeminiErrorKind kind() const { return kind_; }
  std::optional<int> status() const { return status_; }
  // The redacted start of the error body or the transport error; never shown.
  const std::optional<QString>& detail() const { return detail_; }
  bool isKeyProblem() const {
    return kind_ == GeminiErrorKind::invalidApiKey || kind_ == GeminiErrorKind::invalidKeyFormat;
  }
  QString typeName() const override { return QStringLiteral("GeminiApiException"); }
  // "GeminiApiException(GeminiErrorKind.timeout, status=null): ..."
  QString toString() const override;

 private:
  GeminiErrorKind kind_;
  std::optional<int> status_;
  std::optional<QString> detail_;
};

// One entry of a conversation: role "user", "assistant" or "system".
struct YennaTurn {
  QString role;
  QString content;
  LUMORA_VALUE(YennaTurn, role, content)
};

struct YennaImagePart {
  QString label;
  QString mimeType;
  QString data;  // base64
  LUMORA_VALUE(YennaImagePart, label, mimeType, data)
};

// Downloaded question images by URL, oldest insertion first, at most 24.
class YennaImageCache {
 public:
  static constexpr std::size_t kMaxEntries = 24;
  struct Entry {
    QString data;
    QString mimeType;
  };
  const Entry* find(const QString& url) const;
  void insert(const QString& url, Entry entry);
  void clear();
  std::size_t size() const { return entries_.size(); }
  const std::deque<QString>& urls() const { return order_; }

 private:
  std::map<QString, Entry> entries_;
  std::deque<QString> order_;
};

inline constexpr const char* kYennaModel = "gemini-flash-latest";

// The two Google AI Studio key prefixes, the two-letter one first.
inline constexpr const char* kStudioKeyPrefixes[] = {"AQ.", "AIza"};

// The form check of a Google AI Studio key: a message when `text` is not one, else none.
std::optional<QString> validateStudioApiKey(const QString& text);

// The exception for a failed reply with `status` and `body`.
GeminiApiException classifyGeminiError(int status, const QString& body,
                                       bool forVerification = false);

// The text of one event line of the reply; none for lines without text. Throws
// GeminiApiException for an error event and for a blocked prompt.
std::optional<QString> parseGeminiSseLine(QStringView line);

// Cuts decoded reply text into lines, carrying an unfinished line to the next chunk.
class GeminiSseReader {
 public:
  // The texts of the lines completed by `chunk`.
  std::vector<QString> feed(QStringView chunk);
  // The text of the last line, read when the body ended without a final line feed.
  std::optional<QString> finish();

 private:
  QString carry_;
};

// The request body: "contents", "systemInstruction", "generationConfig" in this order.
nlohmann::ordered_json buildCompanionRequestBody(const std::vector<YennaImagePart>& images,
                                                 const std::vector<YennaTurn>& conversation);

// The MIME type of a downloaded image: an "image/" content type, else by the path's ending.
QString imageMimeTypeFor(const QByteArray& contentType, const QString& url);

class GeminiClient {
 public:
  static constexpr qint64 kMaxReplyBytes = 16LL << 20;  // a chat or key-check reply
  struct Options {
    QString origin = QString::fromUtf8(build::kGeminiApiUrl);
    QString extraCaFile = QString::fromUtf8(build::kExtraCaFile);
    HttpStreamLimits chat{15'000, 15'000, 30'000, 30'000, kMaxReplyBytes};
    int errorBodyMs = 12'000;
    HttpStreamLimits verify{15'000, 12'000, 12'000, 12'000, kMaxReplyBytes};
    HttpStreamLimits image{8'000, 8'000, 8'000, 8'000};
  };
  static constexpr std::size_t kMaxImages = 6;
  static constexpr qsizetype kMaxImageBytes = 4 * 1024 * 1024;

  GeminiClient();
  explicit GeminiClient(Options options);
  ~GeminiClient();
  GeminiClient(const GeminiClient&) = delete;
  GeminiClient& operator=(const GeminiClient&) = delete;

  QUrl companionStreamUrl() const;
  QUrl yennaVerifyUrl() const;

  // The reply's text pieces as they arrive. Fails with GeminiApiException, or with the
  // failure itself when it is none of the classified ones. Destroying the generator closes
  // the call.
  QCoro::AsyncGenerator<QString> streamGeminiChat(QString apiKey,
                                                  std::vector<YennaImagePart> images,
                                                  std::vector<YennaTurn> conversation);
  // Completes when the API accepts the key; fails with GeminiApiException otherwise.
  QCoro::Task<void> verifyYennaKey(QString apiKey);
  // The first six images that are in the cache after downloading the missing ones at once; a
  // failed download leaves its image out.
  QCoro::Task<std::vector<YennaImagePart>> prepareYennaImages(
      std::shared_ptr<YennaImageCache> cache, std::vector<YennaContextImage> images);
  // Closes every call in flight; their readers fail at once.
  void closeAll();

 private:
  struct LiveCalls;
  QCoro::Task<std::optional<YennaImageCache::Entry>> fetchYennaImage(QString url);

  Options options_;
  std::shared_ptr<LiveCalls> live_;
};

}  // namespace lumora
