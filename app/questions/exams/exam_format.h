#pragma once

// Texts of the timed-exam screens: countdowns, short durations, numbers and error messages.

#include <QString>

#include <cstdint>
#include <exception>
#include <stdexcept>

namespace lumora {

// "mm:ss", or "hh:mm:ss" from an hour on; below 0 counts as 0.
QString formatCountdown(std::int64_t seconds);
// "45s", "20 min", "12m 5s", "2h", "1h 30m"; below 0 counts as 0.
QString formatDurationShort(std::int64_t seconds);
// The shortest decimal that reads back as the same number, with ".0" when it is whole.
QString formatExamReal(double value);
// Halves away from zero; a value that is not finite gives 0.
std::int64_t roundHalfAwayFromZero(double value);

// A failure that the exam data itself reports (a payload of the wrong shape).
class ExamStateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The failure classes a student is told apart.
enum class ExamFailureKind {
  offline,   // the backend could not be reached
  timedOut,  // the backend did not answer in time
  refused,   // the backend answered with an error of its own
  session,   // the sign-in is no longer accepted
  other,
};
ExamFailureKind examFailureKind(std::exception_ptr error);

// What an exam screen shows for a failure: a sentence for the student when offline, timed out
// or signed out; the backend's own message when it refused; the message of the program's other
// exceptions and of state errors; else the error's text with its first "Exception: " removed.
QString examErrorText(std::exception_ptr error);
// The same, after logging the failure's technical text under `operation`.
QString examErrorText(std::exception_ptr error, const QString& operation);
// The failure's technical text, for the log.
QString examFailureDetails(std::exception_ptr error);

inline const QString kExamOfflineText =
    QStringLiteral("You're offline. Check your internet connection and try again.");
inline const QString kExamTimedOutText =
    QStringLiteral("The server is taking too long to answer. Please try again in a moment.");
inline const QString kExamSessionText =
    QStringLiteral("Your sign-in has expired. Please sign in again.");
inline const QString kExamRefusedText = QStringLiteral("The server refused this request.");

}  // namespace lumora
