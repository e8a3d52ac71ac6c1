/*
 * Reads members of JSON maps whose value may stand under one of several keys, and converts them to
 * text, integers or reals. Most readers share one lookup that picks the first key with a non-null
 * value, and the conversion then works on that value alone. A missing or unusable value leads to
 * the caller's fallback or to an empty optional, not to an exception.
 */
#include "app/data/json_fields.h"

#include <cmath>

#include "app/data/student_profile.h"

namespace lumora {

// A null counts as absent, so {"a": null, "b": 2} read with the keys a, b gives the 2. The pointer
// leads into map and holds only while map lives unchanged; it is null when nothing matches or map
// is no object.
const QuestionJson* firstMember(const QuestionJson& map, std::initializer_list<const char*> keys) {
  if (!map.is_object()) {
    return nullptr;
  }
  for (const char* key : keys) {
    auto it = map.find(key);
    if (it != map.end() && !it->is_null()) {
      return &*it;
    }
  }
  return nullptr;
}

QString jsonTextForm(const QuestionJson& value) {
  // Strings are taken directly because dump would add quotes and escapes.
  if (value.is_string()) {
    return QString::fromStdString(value.get_ref<const std::string&>());
  }
  if (value.is_number_integer()) {
    // Unsigned values are read as such, since one above the signed 64-bit maximum would not fit
    // the other branch.
    return value.is_number_unsigned() ? QString::number(value.get<std::uint64_t>())
                                      : QString::number(value.get<std::int64_t>());
  }
  if (value.is_number_float()) {
    return QString::fromStdString(value.dump());  // shortest form that reads back, "5.0"
  }
  if (value.is_boolean()) {
    return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  }
  // Lists and maps become their JSON text, and a null becomes the word null, so callers that treat
  // null as absent must test for it first.
  return QString::fromStdString(value.dump());
}

std::optional<QString> optionalTextOf(const QuestionJson& map,
                                      std::initializer_list<const char*> keys) {
  const QuestionJson* value = firstMember(map, keys);
  if (!value) {
    return std::nullopt;
  }
  return jsonTextForm(*value);
}

QString textOf(const QuestionJson& map, std::initializer_list<const char*> keys,
               const QString& fallback) {
  return optionalTextOf(map, keys).value_or(fallback);
}

// Only the first non-null key is tried: if its value cannot be read, the fallback is used and
// later keys are not looked at.
std::int64_t intOf(const QuestionJson& map, std::initializer_list<const char*> keys,
                   std::int64_t fallback) {
  const QuestionJson* value = firstMember(map, keys);
  return value ? parseIntLenient(*value, fallback) : fallback;
}

std::optional<std::int64_t> optionalIntOf(const QuestionJson& map,
                                          std::initializer_list<const char*> keys) {
  const QuestionJson* value = firstMember(map, keys);
  if (!value) {
    return std::nullopt;
  }
  if (value->is_number()) {
    return parseIntLenient(*value, 0);
  }
  if (value->is_string()) {
    return parseIntegerText(QString::fromStdString(value->get_ref<const std::string&>()));
  }
  // Booleans, lists and maps count as no number.
  return std::nullopt;
}

double realValue(const QuestionJson& value, double fallback) {
  if (value.is_number()) {
    const double d = value.get<double>();
    return std::isfinite(d) ? d : fallback;
  }
  if (value.is_string()) {
    bool ok = false;
    const double d =
        QString::fromStdString(value.get_ref<const std::string&>()).trimmed().toDouble(&ok);
    // Text such as "inf" or "nan" converts successfully, so the finite test is needed as well; "
    // 2.5 " is trimmed and gives 2.5.
    return ok && std::isfinite(d) ? d : fallback;
  }
  return fallback;
}

double realOf(const QuestionJson& map, std::initializer_list<const char*> keys, double fallback) {
  const QuestionJson* value = firstMember(map, keys);
  return value ? realValue(*value, fallback) : fallback;
}

// Unlike the other readers, this one goes on past a key that holds false: {"a": false, "b": true}
// gives true. Only a JSON true counts, not 1 or the text "true".
bool isTrueMember(const QuestionJson& map, std::initializer_list<const char*> keys) {
  if (!map.is_object()) {
    return false;
  }
  for (const char* key : keys) {
    auto it = map.find(key);
    if (it != map.end() && it->is_boolean() && it->get<bool>()) {
      return true;
    }
  }
  return false;
}

void throwNotAMap(const QString& what) {
  throw JsonTypeError(what + QStringLiteral(" must be a list of maps"));
}

}  // namespace lumora
