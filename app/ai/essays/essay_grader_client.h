#pragma once

// The client of the AI essay-grading service: submits one answer (text, photo or both) to
// one prompt and reads the grading, and downloads the stored photo of an earlier submission.
// Every request carries the signed-in student's access token, and only to an https base or
// to plain http on a loopback address.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/ai/essays/essay_records.h"
#include "app/core/app_exception.h"
#include "app/data/phased_http_call.h"

namespace lumora::essays {

struct EssayGradingResult {
  bool deduplicated = false;
  EssayAttempt attempt;
  std::int64_t pointsAwarded = 0;
  std::optional<QString> modelAnswer;
  std::optional<QString> explanation;
  EssayQuota quota;
  friend bool operator==(const EssayGradingResult&, const EssayGradingResult&) = default;
};

// A grading that failed: the code and the message shown to the student as it is.
class EssayGradingException : public AppException {
 public:
  EssayGradingException(QString code, QString message)
      : AppException(std::move(message)), code_(std::move(code)) {}
  const QString& code() const { return code_; }
  QString typeName() const override { return QStringLiteral("EssayGradingException"); }

 private:
  QString code_;
};

// The codes after which a resend would be refused again (the caller drops its key).
bool isDefinitiveGradingCode(const QString& code);

// The grading of a 2xx reply.
EssayGradingResult parseGradingResponse(const EssayJson& body,
                                        const QDateTime& now = QDateTime::currentDateTimeUtc());

// The current session's access token, or none.
using AccessTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;

class EssayGraderClient {
 public:
  static constexpr HttpPhaseLimits kLimits{20'000, 60'000, 90'000};
  static constexpr std::size_t kImageCacheEntries = 24;

  EssayGraderClient(QString baseUrl, AccessTokenProvider accessToken,
                    HttpPhaseLimits limits = kLimits,
                    QString extraCaFile = QString::fromUtf8(build::kExtraCaFile));
  ~EssayGraderClient();
  EssayGraderClient(const EssayGraderClient&) = delete;
  EssayGraderClient& operator=(const EssayGraderClient&) = delete;

  // Fails with EssayGradingException; a reply that breaks the reading rules keeps its error.
  QCoro::Task<EssayGradingResult> gradeEssaySubmission(QString answerText, QString idempotencyKey,
                                                       std::optional<QByteArray> image,
                                                       std::optional<QString> imageName,
                                                       std::int64_t questionId);
  // The stored photo under `imageKey`; fails with EssayGradingException or HttpCallError.
  QCoro::Task<QByteArray> fetchSubmissionImage(QString imageKey);
  void clearGraderImageCache();
  std::size_t cachedImageCount() const { return images_.size(); }

 private:
  // The base without trailing "/", or none when it may not carry a token.
  std::optional<QString> usableBase() const;
  QCoro::Task<std::optional<QString>> token() const;

  QString baseUrl_;
  AccessTokenProvider accessToken_;
  std::unique_ptr<PhasedHttpClient> http_;
  std::map<QString, QByteArray> images_;
  std::deque<QString> imageOrder_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumora::essays
