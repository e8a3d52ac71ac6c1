#pragma once

// Lenient readers of backend and cache JSON shared by the question bank: a key list is looked
// up in order and the first member that is present and not null wins; texts are the value's
// ordinary text form (a numeric id becomes its decimal text); numbers are read leniently (a
// number truncated, a numeric text parsed, else the default).

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace lumora {

using QuestionJson = nlohmann::ordered_json;

// The first member of `map` among `keys` that is present and not null; null when none is or
// `map` is not an object.
const QuestionJson* firstMember(const QuestionJson& map, std::initializer_list<const char*> keys);

// A JSON value's text form: a text as it is, an integer in decimal, a real in its shortest
// form, true or false, other values as compact JSON.
QString jsonTextForm(const QuestionJson& value);

std::optional<QString> optionalTextOf(const QuestionJson& map,
                                      std::initializer_list<const char*> keys);
QString textOf(const QuestionJson& map, std::initializer_list<const char*> keys,
               const QString& fallback = QString());
std::int64_t intOf(const QuestionJson& map, std::initializer_list<const char*> keys,
                   std::int64_t fallback);
std::optional<std::int64_t> optionalIntOf(const QuestionJson& map,
                                          std::initializer_list<const char*> keys);
// A number as it is, a numeric text parsed, else `fallback`.
double realValue(const QuestionJson& value, double fallback);
double realOf(const QuestionJson& map, std::initializer_list<const char*> keys, double fallback);
// Whether any of the members holds the boolean true.
bool isTrueMember(const QuestionJson& map, std::initializer_list<const char*> keys);

// "<key>" "must be a list of maps": the reader's failure for a non-object element.
[[noreturn]] void throwNotAMap(const QString& what);

inline std::string utf8(const QString& text) {
  return text.toStdString();
}
inline QuestionJson jsonOrNull(const std::optional<QString>& text) {
  return text ? QuestionJson(text->toStdString()) : QuestionJson(nullptr);
}

}  // namespace lumora
