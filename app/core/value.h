#pragma once

// Value classes: equality, hash and text form.
//
// A value class lists its compared fields, in order, with LUMORA_VALUE:
//   struct AnswerResult {
//     bool right; int pointsAwarded; ...
//     LUMORA_VALUE(AnswerResult, right, pointsAwarded, ...)
//   };
// Equality requires the exact same run-time class, then compares the fields in order (lists
// element by element, maps by entries, reals numerically). The hash combines the same fields.
// A field wrapped in ByIdentity compares by object identity but hashes by value.
// Enumerations declared with LUMORA_ENUM get the text form "<Enum>.<value>".

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <typeinfo>
#include <vector>

namespace lumora {

inline void hashCombine(std::size_t& seed, std::size_t h) {
  seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Holds a shared object that compares by identity.
template <class T>
struct ByIdentity {
  std::shared_ptr<const T> ptr;
  friend bool operator==(const ByIdentity& a, const ByIdentity& b) { return a.ptr == b.ptr; }
};

template <class T>
std::size_t valueHash(const T& value);

namespace detail {

template <class T>
concept HasHashValue = requires(const T& t) {
  { t.hashValue() } -> std::convertible_to<std::size_t>;
};

template <class T>
struct ValueHasher {
  std::size_t operator()(const T& v) const {
    if constexpr (HasHashValue<T>) {
      return v.hashValue();
    } else if constexpr (std::is_enum_v<T>) {
      return std::hash<std::underlying_type_t<T>>{}(static_cast<std::underlying_type_t<T>>(v));
    } else if constexpr (std::is_floating_point_v<T>) {
      // 0.0 and -0.0 are equal, so they hash alike.
      return std::hash<T>{}(v == T(0) ? T(0) : v);
    } else if constexpr (std::is_same_v<T, QString>) {
      return static_cast<std::size_t>(qHash(v));
    } else {
      return std::hash<T>{}(v);
    }
  }
};

template <class T>
struct ValueHasher<std::optional<T>> {
  std::size_t operator()(const std::optional<T>& v) const { return v ? valueHash(*v) + 1 : 0; }
};

template <class T>
struct ValueHasher<ByIdentity<T>> {
  std::size_t operator()(const ByIdentity<T>& v) const { return v.ptr ? valueHash(*v.ptr) : 0; }
};

template <class T>
struct ValueHasher<std::shared_ptr<const T>> {
  std::size_t operator()(const std::shared_ptr<const T>& v) const { return v ? valueHash(*v) : 0; }
};

template <class Seq>
std::size_t hashSequence(const Seq& seq) {
  std::size_t seed = seq.size();
  for (const auto& e : seq) {
    hashCombine(seed, valueHash(e));
  }
  return seed;
}

template <class T>
struct ValueHasher<std::vector<T>> {
  std::size_t operator()(const std::vector<T>& v) const { return hashSequence(v); }
};

template <class T>
struct ValueHasher<QList<T>> {
  std::size_t operator()(const QList<T>& v) const { return hashSequence(v); }
};

template <class K, class V>
struct ValueHasher<std::map<K, V>> {
  std::size_t operator()(const std::map<K, V>& m) const {
    std::size_t seed = m.size();
    for (const auto& [k, v] : m) {
      hashCombine(seed, valueHash(k));
      hashCombine(seed, valueHash(v));
    }
    return seed;
  }
};

template <class K, class V>
struct ValueHasher<QMap<K, V>> {
  std::size_t operator()(const QMap<K, V>& m) const {
    std::size_t seed = m.size();
    for (auto it = m.cbegin(); it != m.cend(); ++it) {
      hashCombine(seed, valueHash(it.key()));
      hashCombine(seed, valueHash(it.value()));
    }
    return seed;
  }
};

}  // namespace detail

template <class T>
std::size_t valueHash(const T& value) {
  return detail::ValueHasher<T>{}(value);
}

template <class... Ts>
std::size_t hashFields(const std::tuple<Ts...>& fields) {
  std::size_t seed = 0;
  std::apply([&](const auto&... f) { (hashCombine(seed, valueHash(f)), ...); }, fields);
  return seed;
}

// Hash functor for unordered containers keyed by value classes.
struct ValueHash {
  template <class T>
  std::size_t operator()(const T& v) const {
    return valueHash(v);
  }
};

namespace detail {
// Name of the index-th entry of a stringified, comma-separated enumerator list.
std::string_view enumeratorName(std::string_view list, std::size_t index);
}  // namespace detail

}  // namespace lumora

// Gives a value class fields(), ==, and hashValue() over the listed fields.
#define LUMORA_VALUE(Self, ...)                                              \
  auto fields() const {                                                      \
    return std::tie(__VA_ARGS__);                                            \
  }                                                                          \
  friend bool operator==(const Self& a, const Self& b) {                     \
    return &a == &b || (typeid(a) == typeid(b) && a.fields() == b.fields()); \
  }                                                                          \
  std::size_t hashValue() const {                                            \
    return ::lumora::hashFields(fields());                                   \
  }

// Declares `enum class Name { values... }` with toString(Name) = "Name.value".
#define LUMORA_ENUM(Name, ...)                                                                   \
  enum class Name { __VA_ARGS__ };                                                               \
  inline QString toString(Name value) {                                                          \
    const std::string_view item =                                                                \
        ::lumora::detail::enumeratorName(#__VA_ARGS__, static_cast<std::size_t>(value));         \
    return QStringLiteral(#Name ".") + QString::fromLatin1(item.data(), qsizetype(item.size())); \
  }
