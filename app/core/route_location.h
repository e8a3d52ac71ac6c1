#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumora {

// A location of the router: a path and its query, in order. The path holds each segment in
// one canonical percent-encoding (segments() decodes them); text() also encodes the query.
struct RouteLocation {
  QString path = QStringLiteral("/");
  QList<QPair<QString, QString>> query;

  static RouteLocation parse(const QString& text);
  QString text() const;

  std::optional<QString> queryValue(const QString& key) const;
  // Sets (replacing every earlier value) or appends the key.
  RouteLocation withQuery(const QString& key, const QString& value) const;
  QStringList segments() const;

  friend bool operator==(const RouteLocation&, const RouteLocation&) = default;
};

// The text as a URI component: UTF-8, every byte but A-Z a-z 0-9 - _ . ! ~ * ' ( ) written as
// "%" and two upper-case hexadecimal digits.
QString encodeUriComponent(const QString& text);

// "/" followed by the segments, each percent-encoded, and the query pairs encoded.
QString buildRoutePath(const QStringList& segments,
                       const QList<QPair<QString, QString>>& query = {});

}  // namespace lumora
