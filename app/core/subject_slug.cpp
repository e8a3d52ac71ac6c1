/*
 * Brings loosely written subject slugs, icon addresses and e-mail addresses into fixed forms, with
 * no state kept between calls. The slug function and the image lookup both fold runs of characters
 * into one "_", but by different rules, so their results are not interchangeable. The two e-mail
 * functions share a helper that cuts the local part into pieces, and both return a fixed text when
 * no piece is found.
 */
#include "app/core/subject_slug.h"

#include <QStringList>

#include <array>
#include <utility>

namespace lumora {
namespace {

// ASCII only: an accented or Arabic letter is not a slug character, so normalizeSubjectSlug turns
// it into "_".
bool isSlugCharacter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

// The pieces of an address's local part, split at every run of ".", "_" or "-".
QStringList localPartPieces(const QString& email) {
  // Without an "@" the whole text is the local part. Empty pieces are dropped: "a..bc_9@x" gives
  // "a", "bc" and "9", and "._@x" gives none.
  const qsizetype at = email.indexOf(QLatin1Char('@'));
  const QString local = at < 0 ? email : email.left(at);
  QStringList pieces;
  QString piece;
  for (const QChar c : local) {
    if (c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-')) {
      if (!piece.isEmpty()) {
        pieces << piece;
        piece.clear();
      }
    } else {
      piece += c;
    }
  }
  if (!piece.isEmpty()) {
    pieces << piece;
  }
  return pieces;
}

}  // namespace

QString normalizeSubjectSlug(const QString& slug) {
  const QString lower = slug.trimmed().toLower();
  QString out;
  out.reserve(lower.size());
  // Only replaced characters are folded; a "_" already in the text is copied and ends the run, so
  // "a _b" becomes "a__b". "C++ & Math!" becomes "c_math_" here, and "c_math" after the trimming
  // below.
  bool inRun = false;
  for (const QChar c : lower) {
    if (isSlugCharacter(c)) {
      out += c;
      inRun = false;
    } else if (!inRun) {
      out += QLatin1Char('_');
      inRun = true;
    }
  }
  qsizetype start = 0;
  qsizetype end = out.size();
  // Strips "_" from both ends, whether copied or put in, but leaves "-". The start < end test
  // stops the scan when the text is nothing but "_", which then yields "subject".
  while (start < end && out[start] == QLatin1Char('_')) {
    ++start;
  }
  while (end > start && out[end - 1] == QLatin1Char('_')) {
    --end;
  }
  out = out.mid(start, end - start);
  return out.isEmpty() ? QStringLiteral("subject") : out;
}

QString imageExtensionOf(const QString& url) {
  const qsizetype query = url.indexOf(QLatin1Char('?'));
  const QString path = (query < 0 ? url : url.left(query)).toLower();
  if (path.endsWith(QLatin1String(".webp"))) {
    return QStringLiteral("webp");
  }
  if (path.endsWith(QLatin1String(".jpg")) || path.endsWith(QLatin1String(".jpeg"))) {
    return QStringLiteral("jpg");
  }
  if (path.endsWith(QLatin1String(".gif"))) {
    return QStringLiteral("gif");
  }
  if (path.endsWith(QLatin1String(".svg"))) {
    return QStringLiteral("svg");
  }
  // Any other suffix, or none, counts as png too.
  return QStringLiteral("png");
}

std::optional<QString> builtInSubjectImageAsset(const QString& slug) {
  // Trimmed, lower-cased, every run of white space or "-" made one "_".
  const QString lower = slug.trimmed().toLower();
  QString key;
  bool inRun = false;
  // Other characters stay as they are, unlike in normalizeSubjectSlug. "Earth - Science" becomes
  // "earth_science", which the table maps to the geology image.
  for (const QChar c : lower) {
    if (c.isSpace() || c == QLatin1Char('-')) {
      if (!inRun) {
        key += QLatin1Char('_');
      }
      inRun = true;
    } else {
      key += c;
      inRun = false;
    }
  }
  // Pairs of folded slug and image name; several slugs share an image. A new slug must be written
  // lower-case with "_" for spaces and "-", or it can never equal the key. The array size must
  // change together with the rows.
  static const std::array<std::pair<const char*, const char*>, 15> kImages{{
      {"biology", "biology"},
      {"science", "biology"},
      {"science_ar", "biology"},
      {"chemistry", "chemistry"},
      {"deutsch", "deutsch"},
      {"german", "deutsch"},
      {"english", "english"},
      {"french", "french"},
      {"geology", "geology"},
      {"earth_science", "geology"},
      {"math", "math"},
      {"mathematics", "math"},
      {"math_ar", "math"},
      {"mechanics", "mechanics"},
      {"physics", "physics"},
  }};
  for (const auto& [name, image] : kImages) {
    if (key == QLatin1String(name)) {
      return QStringLiteral("assets/branding/subject_%1.png").arg(QLatin1String(image));
    }
  }
  return std::nullopt;
}

QString displayNameFromEmail(const QString& email) {
  if (email.isEmpty()) {
    return QStringLiteral("Student");
  }
  const QStringList pieces = localPartPieces(email);
  if (pieces.isEmpty()) {
    return QStringLiteral("Student");
  }
  const QString& first = pieces.front();
  // Only the first letter changes; the rest keeps its case, so "jO.x@y" gives "JO".
  return first.left(1).toUpper() + first.mid(1);
}

QString initialsFromEmail(const QString& email) {
  if (email.isEmpty()) {
    return QStringLiteral("ST");
  }
  const QStringList pieces = localPartPieces(email);
  if (pieces.isEmpty()) {
    return QStringLiteral("ST");
  }
  // One piece gives its first two characters, "abc@x" becoming "AB", or a single letter when it
  // has no more. Otherwise the first two pieces give one each: "ab.cd.ef@x" becomes "AC".
  if (pieces.size() == 1) {
    return pieces.front().left(2).toUpper();
  }
  return (pieces[0].left(1) + pieces[1].left(1)).toUpper();
}

}  // namespace lumora
