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

// What an exam screen shows for a failure: the message of the program's own exceptions, a
// state error's message, else the error's text with its first "Exception: " removed.
QString examErrorText(std::exception_ptr error);

}  // namespace lumora
