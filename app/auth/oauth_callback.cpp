/*
 * Turns a sign-in callback link into its authorization code, or throws at the first check that
 * fails. The raw link is first cut into parts without decoding, so scheme, host and path are
 * compared as written, apart from letter case in scheme and host. The query is then decoded piece
 * by piece into an ordered list and a lookup map, and the later checks on names, errors and
 * lengths read those. A separate function hashes a code and shares no state with the parsing.
 */
#include "app/auth/oauth_callback.h"

#include <QByteArray>
#include <QMap>
#include <QUrl>

#include <openssl/evp.h>

namespace lumora {
namespace {

// Does not return, so code after a failed check may rely on the condition having held.
[[noreturn]] void reject(const QString& message) {
  throw OAuthGuardException(message);
}

QString quoted(const QString& text) {
  return QLatin1Char('"') + text + QLatin1Char('"');
}

// Tab and line feed count as control characters; an ordinary space, 0x20, does not.
bool isControl(QChar c) {
  return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

bool hasControl(const QString& text) {
  for (QChar c : text) {
    if (isControl(c)) {
      return true;
    }
  }
  return false;
}

// The empty test must come first because the next one reads scheme[0]. isLetter() also accepts
// non-ASCII letters, hence the extra 0x7F limit.
bool isSchemeText(const QString& scheme) {
  if (scheme.isEmpty() || !scheme[0].isLetter() || scheme[0].unicode() > 0x7F) {
    return false;
  }
  for (QChar c : scheme) {
    const char16_t u = c.unicode();
    const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                    u == '+' || u == '-' || u == '.';
    if (!ok) {
      return false;
    }
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Decodes one query component: "+" is a blank, "%XX" a byte, the bytes UTF-8.
bool decodeComponent(const QString& text, QString& out) {
  // Bytes are collected first and read as UTF-8 only at the end, because one character may span
  // several escapes: "%D8%B9" is two bytes but one letter.
  const QByteArray utf8 = text.toUtf8();
  QByteArray bytes;
  bytes.reserve(utf8.size());
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c == '+') {
      bytes.append(' ');
    } else if (c == '%') {
      // Both digits must exist: "%4" at the end of the text fails, while "%41" passes.
      if (i + 2 >= utf8.size()) {
        return false;
      }
      const int high = hexValue(utf8[i + 1]);
      const int low = hexValue(utf8[i + 2]);
      if (high < 0 || low < 0) {
        return false;
      }
      bytes.append(static_cast<char>(high * 16 + low));
      // Skips the two digits; the loop's own increment skips the percent sign.
      i += 2;
    } else {
      bytes.append(c);
    }
  }
  out = QString::fromUtf8(bytes);
  return true;
}

// The has... flags tell a missing part from an empty one: a link ending in "?" has a query, and
// that query is empty.
struct SplitLink {
  QString scheme;
  bool hasAuthority = false;
  QString userInfo;
  QString host;
  bool hasPort = false;
  QString path;
  bool hasQuery = false;
  QString query;
  bool hasFragment = false;
  QString fragment;
};

// Splits a link into its parts (RFC 3986 shape) without normalising anything.
SplitLink splitLink(const QString& link) {
  SplitLink parts;
  QString rest = link;
  // A colon ends a scheme only when it stands before the first "/", "?" or "#", so "/a:b" has no
  // scheme and stays whole in rest.
  const qsizetype colon = link.indexOf(QLatin1Char(':'));
  const qsizetype firstDelimiter = [&] {
    qsizetype at = link.size();
    for (QChar d : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
      const qsizetype i = link.indexOf(d);
      if (i >= 0 && i < at)
        at = i;
    }
    return at;
  }();
  if (colon > 0 && colon < firstDelimiter && isSchemeText(link.left(colon))) {
    parts.scheme = link.left(colon).toLower();
    rest = link.mid(colon + 1);
  }
  // The fragment is cut off before the query is looked for, so in "a#b?c" the "?" belongs to the
  // fragment.
  if (const qsizetype hash = rest.indexOf(QLatin1Char('#')); hash >= 0) {
    parts.hasFragment = true;
    parts.fragment = rest.mid(hash + 1);
    rest.truncate(hash);
  }
  if (const qsizetype question = rest.indexOf(QLatin1Char('?')); question >= 0) {
    parts.hasQuery = true;
    parts.query = rest.mid(question + 1);
    rest.truncate(question);
  }
  if (rest.startsWith(QLatin1String("//"))) {
    parts.hasAuthority = true;
    // For "//auth/callback" the slash is found at 6, so the authority is the 4 characters "auth"
    // and the path is "/callback". Without a slash the path is empty.
    const qsizetype slash = rest.indexOf(QLatin1Char('/'), 2);
    QString authority = rest.mid(2, slash < 0 ? -1 : slash - 2);
    rest = slash < 0 ? QString() : rest.mid(slash);
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
      parts.userInfo = authority.left(at);
      // An "@" with nothing before it still counts as user information.
      if (parts.userInfo.isEmpty())
        parts.userInfo = QStringLiteral("@");
      authority = authority.mid(at + 1);
    }
    // User information is already gone, so its colon is not taken for a port. "auth:" also sets
    // hasPort, though no digits follow.
    if (const qsizetype portColon = authority.lastIndexOf(QLatin1Char(':')); portColon >= 0) {
      parts.hasPort = true;
      authority.truncate(portColon);
    }
    parts.host = authority.toLower();
  }
  parts.path = rest;
  return parts;
}

}  // namespace

QString parseOAuthCallback(const QString& link) {
  const SplitLink parts = splitLink(link);
  const QString expectedScheme = QString::fromLatin1(kAuthCallbackScheme);
  if (parts.scheme != expectedScheme) {
    reject(QStringLiteral("Invalid URI scheme ") + quoted(parts.scheme) +
           QStringLiteral(", expected ") + quoted(expectedScheme));
  }
  // Drops a single trailing slash: "/callback/" is accepted, but "/callback//" becomes
  // "/callback/" and fails the route check.
  QString path = parts.path;
  if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
    path.chop(1);
  }
  if (!parts.hasAuthority || parts.host != QLatin1String("auth") ||
      path != QLatin1String("/callback") || !parts.userInfo.isEmpty() || parts.hasPort) {
    reject(QStringLiteral("Invalid URI route in OAuth callback"));
  }

  QList<QPair<QString, QString>> items;
  QMap<QString, QString> params;
  if (parts.hasQuery) {
    const QStringList pieces = parts.query.split(QLatin1Char('&'));
    for (const QString& piece : pieces) {
      // Empty pieces, as in "a=1&&b=2" or after a trailing "&", are ignored.
      if (piece.isEmpty()) {
        continue;
      }
      // Only the first "=" separates: "code=a=b" gives the value "a=b". A piece without "=" is a
      // key with an empty value.
      const qsizetype equals = piece.indexOf(QLatin1Char('='));
      QString key;
      QString value;
      if (!decodeComponent(equals < 0 ? piece : piece.left(equals), key) ||
          !decodeComponent(equals < 0 ? QString() : piece.mid(equals + 1), value)) {
        reject(QStringLiteral("Invalid duplicate or control parameter"));
      }
      items.append({key, value});
    }
  }
  // Works on decoded text, so "code=1&c%6Fde=2" is a duplicate and an escaped line feed, "%0A", is
  // found in a value.
  for (const auto& [key, value] : items) {
    if (params.contains(key) || hasControl(value)) {
      reject(QStringLiteral("Invalid duplicate or control parameter"));
    }
    params.insert(key, value);
  }
  if (parts.hasFragment && !parts.fragment.isEmpty()) {
    reject(QStringLiteral("OAuth callback URI must not contain a fragment"));
  }
  if (hasControl(link)) {
    reject(QStringLiteral("OAuth callback URI contains illegal control characters"));
  }
  static const QStringList allowed{QStringLiteral("code"), QStringLiteral("state"),
                                   QStringLiteral("error"), QStringLiteral("error_description")};
  // Walks the list rather than the map, so the message names the first unexpected key in link
  // order.
  for (const auto& item : items) {
    if (!allowed.contains(item.first)) {
      reject(QStringLiteral("Unexpected query parameter ") + quoted(item.first) +
             QStringLiteral(" in OAuth callback"));
    }
  }
  const QString codeWord = quoted(QStringLiteral("code"));
  if (params.contains(QStringLiteral("code")) && params.contains(QStringLiteral("error"))) {
    reject(QStringLiteral("OAuth callback contains both ") + codeWord + QStringLiteral(" and ") +
           quoted(QStringLiteral("error")) + QStringLiteral(" parameters simultaneously"));
  }
  if (params.contains(QStringLiteral("error"))) {
    const QString detail = params.contains(QStringLiteral("error_description"))
                               ? params.value(QStringLiteral("error_description"))
                               : params.value(QStringLiteral("error"));
    reject(QStringLiteral("OAuth provider returned error: ") + detail);
  }
  // A missing key also yields an empty string, so "code=" and no code at all end the same way.
  const QString code = params.value(QStringLiteral("code"));
  if (code.isEmpty()) {
    reject(QStringLiteral("OAuth callback is missing authorization ") + codeWord);
  }
  // Counts decoded UTF-16 units: 512 pass, 513 do not.
  if (code.size() > 512) {
    reject(QStringLiteral("Authorization code exceeds maximum allowed length"));
  }
  if (params.contains(QStringLiteral("state")) &&
      params.value(QStringLiteral("state")).size() > 256) {
    reject(QStringLiteral("OAuth state exceeds maximum allowed length"));
  }
  // The state is not compared with anything: the code is bound to this installation by its
  // PKCE verifier, the start marker and single use.
  return code;
}

// The digest buffer has room for the largest OpenSSL digest; length limits the conversion to the
// bytes written, 32 for SHA-256, which gives 64 hexadecimal characters.
QString callbackCodeHash(const QString& code) {
  const QByteArray bytes = code.toUtf8();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.constData(), static_cast<std::size_t>(bytes.size()), digest, &length,
             EVP_sha256(), nullptr);
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex());
}

}  // namespace lumora
