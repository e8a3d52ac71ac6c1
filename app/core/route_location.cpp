/*
 * Converts between location text and a path with a list of query pairs. The path is stored
 * encoded, in one canonical form, so that different spellings of a location compare equal, while
 * the query is stored decoded and encoded again on output.
 */
#include "app/core/route_location.h"

#include <QUrl>

namespace lumora {

namespace {

// Plus signs are replaced before percent-decoding so that an escaped one survives: "a+b%2B"
// becomes "a b+" in a query. In a path a plus stays a plus.
QString decode(const QString& part, bool plusIsSpace) {
  QByteArray bytes = part.toUtf8();
  if (plusIsSpace) {
    bytes.replace('+', ' ');
  }
  return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

QString encode(const QString& part) {
  return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

}  // namespace

RouteLocation RouteLocation::parse(const QString& text) {
  RouteLocation loc;
  QString rest = text;
  // The fragment goes first, since a "?" inside it starts no query: "/a#x?y=1" gives just "/a".
  const qsizetype hash = rest.indexOf(u'#');
  if (hash >= 0) {
    rest.truncate(hash);
  }
  const qsizetype q = rest.indexOf(u'?');
  const QString pathPart = q >= 0 ? rest.left(q) : rest;
  QStringList segs;
  for (const QString& s : pathPart.split(u'/', Qt::SkipEmptyParts)) {
    // Splitting happens before decoding, so "/a%2fb" stays one segment and is stored as "a%2Fb".
    segs.append(encode(decode(s, false)));  // one canonical encoding per segment
  }
  loc.path = QStringLiteral("/") + segs.join(u'/');
  if (q >= 0) {
    for (const QString& pair : rest.mid(q + 1).split(u'&', Qt::SkipEmptyParts)) {
      // Only the first "=" separates: "a=b=c" gives "a" and "b=c", and "flag" gives an empty
      // value.
      const qsizetype eq = pair.indexOf(u'=');
      const QString key = decode(eq >= 0 ? pair.left(eq) : pair, true);
      const QString value = eq >= 0 ? decode(pair.mid(eq + 1), true) : QString();
      loc.query.append({key, value});
    }
  }
  return loc;
}

QStringList RouteLocation::segments() const {
  QStringList out;
  for (const QString& s : path.split(u'/', Qt::SkipEmptyParts)) {
    out.append(decode(s, false));
  }
  return out;
}

QString RouteLocation::text() const {
  return buildRoutePath(segments(), query);
}

// The first of several equal keys wins; a key without a value gives an empty string, not none.
std::optional<QString> RouteLocation::queryValue(const QString& key) const {
  for (const auto& [k, v] : query) {
    if (k == key) {
      return v;
    }
  }
  return std::nullopt;
}

RouteLocation RouteLocation::withQuery(const QString& key, const QString& value) const {
  RouteLocation out = *this;
  bool placed = false;
  // The first match keeps its place: setting a to 9 in a=1&b=2&a=3 gives a=9&b=2. After a removal
  // the index stays, because the next pair has moved into it.
  for (qsizetype i = 0; i < out.query.size();) {
    if (out.query[i].first == key) {
      if (!placed) {
        out.query[i].second = value;
        placed = true;
        ++i;
      } else {
        out.query.removeAt(i);
      }
    } else {
      ++i;
    }
  }
  if (!placed) {
    out.query.append({key, value});
  }
  return out;
}

QString encodeUriComponent(const QString& text) {
  // The second argument lists characters left as they are, unlike in encode(): "it's" is unchanged
  // here but becomes "it%27s" there.
  return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

QString buildRoutePath(const QStringList& segments, const QList<QPair<QString, QString>>& query) {
  QString out;
  for (const QString& s : segments) {
    out += u'/';
    out += encode(s);
  }
  if (out.isEmpty()) {
    out = QStringLiteral("/");
  }
  for (qsizetype i = 0; i < query.size(); ++i) {
    out += i == 0 ? u'?' : u'&';
    out += encode(query[i].first);
    out += u'=';
    out += encode(query[i].second);
  }
  return out;
}

}  // namespace lumora
