/*
 * Turns profile JSON into a StudentProfile and back, and applies the curriculum rules to the
 * result. Reading is lenient: fields are looked up under several keys in order of preference and
 * unusable values are skipped, except that a wrongly typed name part throws. The integer readers
 * share one policy, in which numbers are truncated and clamped to 64 bits while texts that do not
 * fit are refused.
 */
#include "app/data/student_profile.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace lumora {
namespace {

// Callers must check is_string() first, because get_ref throws on any other kind.
QString jsonText(const ProfileJson& value) {
  return QString::fromStdString(value.get_ref<const std::string&>());
}

// A missing key, or a `map` that is no object, gives a shared null, so callers can test the kind
// directly. Otherwise the reference points into `map` and must not outlive it.
const ProfileJson& member(const ProfileJson& map, const char* key) {
  static const ProfileJson kNull;
  if (!map.is_object()) {
    return kNull;
  }
  auto it = map.find(key);
  return it == map.end() ? kNull : *it;
}

// The text of `key`, or none when absent or null; any other kind is a type error.
std::optional<QString> textOrNull(const ProfileJson& map, const char* key) {
  const ProfileJson& value = member(map, key);
  if (value.is_null()) {
    return std::nullopt;
  }
  if (!value.is_string()) {
    throw JsonTypeError(QStringLiteral("\"%1\" must be a text or null, not %2")
                            .arg(QString::fromLatin1(key), QString::fromLatin1(value.type_name())));
  }
  return jsonText(value);
}

// The first candidate that is a text not empty after trimming, trimmed.
std::optional<QString> firstText(const ProfileJson& map, std::initializer_list<const char*> keys) {
  // Wrong kinds and blank texts do not stop the search: {"mobile_number": 5, "phone": " 123 "}
  // gives "123".
  for (const char* key : keys) {
    const ProfileJson& value = member(map, key);
    if (value.is_string()) {
      const QString text = jsonText(value).trimmed();
      if (!text.isEmpty()) {
        return text;
      }
    }
  }
  return std::nullopt;
}

std::optional<QString> lowered(std::optional<QString> text) {
  if (text) {
    *text = text->toLower();
  }
  return text;
}

// The integer part of a finite number, clamped to the 64-bit range.
std::optional<std::int64_t> truncated(double value) {
  if (!std::isfinite(value)) {
    return std::nullopt;
  }
  const double t = std::trunc(value);
  // As a double this literal rounds up to 2^63, so the test catches each value that does not fit.
  // Casting such a value would be undefined behaviour.
  if (t >= 9223372036854775807.0) {
    return std::numeric_limits<std::int64_t>::max();
  }
  if (t <= -9223372036854775808.0) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::int64_t>(t);
}

std::optional<std::int64_t> numberValue(const ProfileJson& value) {
  if (value.is_number_integer()) {
    // The JSON library counts unsigned values as integers too; above the signed maximum they would
    // turn negative, so 2^63 gives 2^63 - 1.
    if (value.is_number_unsigned()) {
      const auto u = value.get<std::uint64_t>();
      return u > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(u);
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    return truncated(value.get<double>());
  }
  return std::nullopt;
}

// A finite decimal number: sign, digits with an optional fraction, optional exponent.
std::optional<double> parseNumberText(const QString& trimmed) {
  // Characters outside Latin-1 may be dropped or become '?': the size check catches the first
  // case, the scan below the second.
  const QByteArray bytes = trimmed.toLatin1();
  if (trimmed.isEmpty() || bytes.size() != trimmed.size()) {
    return std::nullopt;
  }
  const char* p = bytes.constData();
  const char* end = p + bytes.size();
  const char* q = p;
  if (q < end && (*q == '+' || *q == '-')) {
    ++q;
  }
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "+" do not.
  // Scanning by hand also keeps out "inf" and "nan", which from_chars would accept.
  int digits = 0;
  while (q < end && *q >= '0' && *q <= '9') {
    ++q;
    ++digits;
  }
  if (q < end && *q == '.') {
    ++q;
    while (q < end && *q >= '0' && *q <= '9') {
      ++q;
      ++digits;
    }
  }
  if (digits == 0) {
    return std::nullopt;
  }
  if (q < end && (*q == 'e' || *q == 'E')) {
    ++q;
    if (q < end && (*q == '+' || *q == '-')) {
      ++q;
    }
    int exponentDigits = 0;
    while (q < end && *q >= '0' && *q <= '9') {
      ++q;
      ++exponentDigits;
    }
    if (exponentDigits == 0) {
      return std::nullopt;
    }
  }
  if (q != end) {
    return std::nullopt;
  }
  // Locale-free: the process locale may use a decimal comma.
  if (*p == '+') {
    // from_chars accepts a leading minus but not a plus.
    ++p;
  }
  double value = 0;
  const auto [ptr, ec] = std::from_chars(p, end, value);
  // A well-formed text can still be out of range, as "1e999" is.
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Brings numeric grades to one spelling, which isUrtEligible depends on when it compares with
// "12": 12, 12.7 and " 12.0 " all give "12". Other text, such as "Grade 12", is kept trimmed.
std::optional<QString> readGrade(const ProfileJson& value) {
  if (value.is_number()) {
    const auto whole = numberValue(value);
    return whole ? std::optional<QString>(QString::number(*whole)) : std::nullopt;
  }
  if (value.is_string()) {
    const QString text = jsonText(value).trimmed();
    if (text.isEmpty()) {
      return std::nullopt;
    }
    if (const auto number = parseNumberText(text)) {
      if (const auto whole = truncated(*number)) {
        return QString::number(*whole);
      }
    }
    return text;
  }
  return std::nullopt;
}

ProfileJson optionalText(const std::optional<QString>& text) {
  return text ? ProfileJson(text->toStdString()) : ProfileJson(nullptr);
}

ProfileJson optionalInt(const std::optional<std::int64_t>& value) {
  return value ? ProfileJson(*value) : ProfileJson(nullptr);
}

}  // namespace

// toString() reads `message_`, so that member must stay declared before `what_`. The UTF-8 copy is
// stored because what() returns a pointer into it.
JsonTypeError::JsonTypeError(QString message)
    : message_(std::move(message)), what_(toString().toStdString()) {}

std::optional<std::int64_t> parseIntegerText(QStringView text) {
  const QStringView t = text.trimmed();
  if (t.isEmpty()) {
    return std::nullopt;
  }
  qsizetype i = 0;
  bool negative = false;
  if (t[0] == u'+' || t[0] == u'-') {
    negative = t[0] == u'-';
    ++i;
  }
  // A sign without digits is no number.
  if (i == t.size()) {
    return std::nullopt;
  }
  // Accumulate negatively so that the minimum value fits.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; i < t.size(); ++i) {
    const char16_t c = t[i].unicode();
    if (c < u'0' || c > u'9') {
      return std::nullopt;
    }
    const int digit = c - u'0';
    // Tests for overflow before it can happen; the division rounds toward zero. With value
    // -922337203685477580, digit 8 gives the limit -922337203685477580 and passes, reaching the
    // minimum exactly, while digit 9 gives -922337203685477579 and is refused.
    if (value < (kMin + digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart, so "9223372036854775808" without a minus is
    // refused; negating it would overflow.
    if (value == kMin) {
      return std::nullopt;
    }
    value = -value;
  }
  return value;
}

// A number 12.9 gives 12, but the text "12.9" gives `fallback`, since only whole-number texts
// parse. Null leaves the text empty, and booleans, lists and objects dump to texts that do not
// parse, so they end at `fallback` too.
std::int64_t parseIntLenient(const ProfileJson& value, std::int64_t fallback) {
  if (value.is_number()) {
    const auto whole = numberValue(value);
    return whole ? *whole : fallback;
  }
  QString text;
  if (value.is_string()) {
    text = jsonText(value);
  } else if (!value.is_null()) {
    text = QString::fromStdString(value.dump());
  }
  const auto parsed = parseIntegerText(text);
  return parsed ? *parsed : fallback;
}

std::int64_t parseIntOrZero(const ProfileJson& value) {
  if (value.is_number()) {
    return numberValue(value).value_or(0);
  }
  if (value.is_string()) {
    return parseIntegerText(jsonText(value)).value_or(0);
  }
  return 0;
}

// A candidate that cannot be read passes the turn to the next one, but zero counts as found: "x",
// 0, 7 gives 0.
std::optional<std::int64_t> firstIntOf(const std::vector<ProfileJson>& candidates) {
  for (const ProfileJson& candidate : candidates) {
    if (candidate.is_number()) {
      if (const auto whole = numberValue(candidate)) {
        return whole;
      }
      continue;
    }
    if (candidate.is_string()) {
      if (const auto parsed = parseIntegerText(jsonText(candidate))) {
        return parsed;
      }
    }
  }
  return std::nullopt;
}

StudentProfile studentProfileFromJson(const ProfileJson& map) {
  StudentProfile p;
  QStringList parts;
  // Blank parts are left out before joining, so a single part gets no stray space.
  for (const char* key : {"first_name", "last_name"}) {
    if (const auto part = textOrNull(map, key)) {
      const QString trimmed = part->trimmed();
      if (!trimmed.isEmpty()) {
        parts.append(trimmed);
      }
    }
  }
  QString name = parts.join(QLatin1Char(' '));
  if (name.isEmpty()) {
    // Consulted only when both parts are blank, so a wrongly typed "name" throws only in that
    // case.
    name = textOrNull(map, "name").value_or(QString()).trimmed();
  }
  if (!name.isEmpty()) {
    p.name = name;
  }
  p.grade = readGrade(member(map, "grade"));
  p.educational_system_code =
      lowered(firstText(map, {"educational_system_code", "school_system_code", "system_code"}));
  p.id = firstText(map, {"id"});
  p.email = firstText(map, {"email", "student_email", "mail"});
  p.mobile_number = firstText(map, {"mobile_number", "phone_number", "phone", "mobile"});
  p.profile_photo = firstText(map, {"profile_photo", "avatar", "avatar_url", "photo_url"});
  // An unreadable first id falls through to the second key.
  p.educational_system_id =
      firstIntOf({member(map, "educational_system_id"), member(map, "school_system_id")});
  p.education_stage = lowered(firstText(map, {"education_stage"}));
  p.college_id = firstIntOf({member(map, "college_id")});
  return p;
}

// The readers treat null like a missing key, so absent fields come back absent. The joined name is
// found again through "name", as no separate parts are written.
ProfileJson studentProfileToJson(const StudentProfile& p) {
  ProfileJson out = ProfileJson::object();
  out["id"] = optionalText(p.id);
  out["name"] = optionalText(p.name);
  out["email"] = optionalText(p.email);
  out["mobile_number"] = optionalText(p.mobile_number);
  out["grade"] = optionalText(p.grade);
  out["profile_photo"] = optionalText(p.profile_photo);
  out["educational_system_id"] = optionalInt(p.educational_system_id);
  out["educational_system_code"] = optionalText(p.educational_system_code);
  out["education_stage"] = optionalText(p.education_stage);
  out["college_id"] = optionalInt(p.college_id);
  return out;
}

// The tests go from strongest to weakest evidence: any college id or a university stage rules the
// track out, then a non-blank code decides alone, and the numeric id counts only without a code.
// Code "abc" with id 1 is therefore false.
bool isSchoolStemTrack(const StudentProfile& p) {
  if (p.college_id) {
    return false;
  }
  // Normalized again because a StudentProfile can also be filled without studentProfileFromJson.
  const QString stage = p.education_stage.value_or(QString()).trimmed().toLower();
  if (stage == QLatin1String("higher_education") || stage == QLatin1String("university")) {
    return false;
  }
  const QString code = p.educational_system_code.value_or(QString()).trimmed().toLower();
  if (!code.isEmpty()) {
    return code == QLatin1String("stem");
  }
  // An absent id compares unequal to 1.
  return p.educational_system_id == 1;
}

bool isUrtEligible(const StudentProfile& p) {
  return p.grade == QStringLiteral("12") && isSchoolStemTrack(p);
}

bool isUrtEligible(const std::optional<StudentProfile>& profile) {
  return profile && isUrtEligible(*profile);
}

}  // namespace lumora
