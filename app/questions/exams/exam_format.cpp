/*
 * Turns seconds, numbers and caught failures into the texts the exam screens show. The duration
 * functions clamp and split seconds by hand. Failures go through examFailureKind first: offline,
 * timed-out and session failures get fixed sentences, while the others are rethrown a second time
 * to pull out their own message. The overload that takes an operation logs the technical text,
 * then returns the same sentence as the plain one.
 */
#include "app/questions/exams/exam_format.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "app/core/app_exception.h"
#include "app/core/log.h"
#include "app/data/backend_exceptions.h"
#include "app/data/content_cache.h"
#include "app/data/session_store.h"
#include "app/data/student_features_repository.h"

namespace lumora {
namespace {

QString two(std::int64_t v) {
  return QString::number(v).rightJustified(2, u'0');
}

}  // namespace

QString formatCountdown(std::int64_t seconds) {
  const std::int64_t s = std::max<std::int64_t>(0, seconds);
  // 3725 seconds split into h = 1, m = 2, r = 5 and read "01:02:05"; 725 seconds have h = 0 and
  // read "12:05".
  const std::int64_t h = s / 3600, m = s % 3600 / 60, r = s % 60;
  if (h == 0) {
    return two(m) + u':' + two(r);
  }
  return two(h) + u':' + two(m) + u':' + two(r);
}

QString formatDurationShort(std::int64_t seconds) {
  const std::int64_t s = std::max<std::int64_t>(0, seconds);
  const std::int64_t h = s / 3600, m = s % 3600 / 60, r = s % 60;
  if (s < 60) {
    return QString::number(s) + u's';
  }
  if (s < 3600) {
    return r == 0 ? QString::number(m) + QStringLiteral(" min")
                  : QString::number(m) + QStringLiteral("m ") + QString::number(r) + u's';
  }
  // From an hour on the leftover seconds are dropped: 3725 gives "1h 2m".
  return s % 3600 == 0 ? QString::number(h) + u'h'
                       : QString::number(h) + QStringLiteral("h ") + QString::number(m) + u'm';
}

QString formatExamReal(double value) {
  if (!std::isfinite(value)) {
    return std::isnan(value)
               ? QStringLiteral("NaN")
               : (value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity"));
  }
  char buffer[64];
  // Without a precision argument to_chars writes the shortest text that reads back exactly,
  // whatever the locale; 64 characters are ample for that.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  QString text = QString::fromLatin1(buffer, ec == std::errc() ? end - buffer : 0);
  // 5 comes out as "5" and becomes "5.0"; a text with an exponent, such as "1e+30", must stay as
  // it is, since ".0" after the exponent would spoil it.
  if (!text.contains(u'.') && !text.contains(u'e')) {
    text += QStringLiteral(".0");
  }
  return text;
}

std::int64_t roundHalfAwayFromZero(double value) {
  if (!std::isfinite(value)) {
    return 0;
  }
  // Just under 2^63 (about 9.223e18). llround has no defined result outside the 64-bit range, so
  // larger magnitudes are pinned to the range's ends first.
  constexpr double kLimit = 9.2e18;
  if (value >= kLimit) {
    return std::numeric_limits<std::int64_t>::max();
  }
  if (value <= -kLimit) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return std::llround(value);
}

ExamFailureKind examFailureKind(std::exception_ptr error) {
  try {
    // Rethrowing a null exception_ptr is undefined, so a null error skips the throw and ends as
    // other.
    if (error) {
      std::rethrow_exception(error);
    }
  } catch (const BackendNetworkException& e) {
    // The call wrapper names a call that ran out of time this way.
    return e.message().contains(QLatin1String("\" timed out after ")) ? ExamFailureKind::timedOut
                                                                      : ExamFailureKind::offline;
  } catch (const BackendAuthException&) {
    return ExamFailureKind::session;
  } catch (const TolmiRpcException&) {
    return ExamFailureKind::refused;
  } catch (...) {
  }
  return ExamFailureKind::other;
}

QString examFailureDetails(std::exception_ptr error) {
  return error ? failureText(error) : QStringLiteral("unknown error");
}

QString examErrorText(std::exception_ptr error, const QString& operation) {
  logFailure(operation, examFailureDetails(error));
  return examErrorText(error);
}

QString examErrorText(std::exception_ptr error) {
  switch (examFailureKind(error)) {
    case ExamFailureKind::offline:
      return kExamOfflineText;
    case ExamFailureKind::timedOut:
      return kExamTimedOutText;
    case ExamFailureKind::session:
      return kExamSessionText;
    case ExamFailureKind::refused:
    case ExamFailureKind::other:
      break;
  }
  // Only refused and other failures get here. The handler for std::exception has to stay behind
  // the more specific ones, because the first matching handler wins and it would swallow every
  // type derived from it.
  try {
    if (error) {
      std::rethrow_exception(error);
    }
  } catch (const TolmiRpcException& e) {
    // A blank backend message would leave the student with an empty error, so the fixed sentence
    // replaces it.
    return e.message().trimmed().isEmpty() ? kExamRefusedText : e.message();
  } catch (const AppException& e) {
    return e.message();
  } catch (const CryptoTamperException& e) {
    return e.message();
  } catch (const OfflineCacheMissException& e) {
    return e.message();
  } catch (const CacheStateError& e) {
    return e.message();
  } catch (const ExamStateError& e) {
    return QString::fromUtf8(e.what());
  } catch (const StateError& e) {
    return QString::fromUtf8(e.what());
  } catch (const std::exception& e) {
    QString text = QString::fromUtf8(e.what());
    const qsizetype at = text.indexOf(QStringLiteral("Exception: "));
    if (at >= 0) {
      // 11 is the length of "Exception: ", so "Exception: no answer" becomes "no answer".
      text.remove(at, 11);
    }
    return text;
  } catch (...) {
  }
  // Reached for a null error and for thrown values that are not exceptions the handlers above
  // know.
  return QStringLiteral("Something went wrong.");
}

}  // namespace lumora
