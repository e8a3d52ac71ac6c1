#pragma once

// The signed-in student's profile with its lenient JSON form, the curriculum rules, and the
// lenient integer readers that backend mappers share.

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/core/value.h"

namespace lumora {

using ProfileJson = nlohmann::ordered_json;

// A JSON value of a kind that the reader refuses (for example a number as a first name).
class JsonTypeError : public std::exception {
 public:
  explicit JsonTypeError(QString message);
  const QString& message() const { return message_; }
  QString toString() const { return QStringLiteral("TypeError: ") + message_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString message_;
  std::string what_;
};

struct StudentProfile {
  std::optional<QString> id;
  std::optional<QString> name;  // never empty
  std::optional<QString> email;
  std::optional<QString> mobile_number;
  std::optional<QString> grade;
  std::optional<QString> profile_photo;
  std::optional<std::int64_t> educational_system_id;
  std::optional<QString> educational_system_code;  // lower case
  std::optional<QString> education_stage;          // lower case
  std::optional<std::int64_t> college_id;
  LUMORA_VALUE(StudentProfile, id, name, email, mobile_number, grade, profile_photo,
               educational_system_id, educational_system_code, education_stage, college_id)
};

// Throws JsonTypeError when "first_name", "last_name" or "name" is neither text nor null.
StudentProfile studentProfileFromJson(const ProfileJson& map);
// The ten keys in their fixed order; none is written as null.
ProfileJson studentProfileToJson(const StudentProfile& profile);

bool isSchoolStemTrack(const StudentProfile& profile);
bool isUrtEligible(const StudentProfile& profile);
// A profile that is not loaded is not eligible.
bool isUrtEligible(const std::optional<StudentProfile>& profile);

inline const QString kUrtOnlyForGrade12Stem = QStringLiteral(
    "University Readiness Test (URT) reading passages are only active for Grade 12 STEM school "
    "students.");

// An integer as it is, another number truncated toward zero, else the value's text parsed as
// an integer, else `fallback`.
std::int64_t parseIntLenient(const ProfileJson& value, std::int64_t fallback = 0);
// An integer as it is, another number truncated, a text parsed as an integer; 0 otherwise.
std::int64_t parseIntOrZero(const ProfileJson& value);
// The first candidate that is a number (truncated) or a text that parses as an integer.
std::optional<std::int64_t> firstIntOf(const std::vector<ProfileJson>& candidates);

// An optionally signed run of decimal digits with blanks around it; none otherwise.
std::optional<std::int64_t> parseIntegerText(QStringView text);

}  // namespace lumora
