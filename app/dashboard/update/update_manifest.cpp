/*
 * Reads a release description from JSON, compares versions, and derives the package's file name
 * and the display texts. A backend answer enters through releaseFromAnswer, which turns anything
 * without a text address and version into "no release" before updateManifestFromJson parses the
 * rest, so a missing release is an empty optional and a malformed one an exception. Apart from
 * constant patterns and texts nothing is kept between calls, so the functions can be used in any
 * order.
 */
#include "app/dashboard/update/update_manifest.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

namespace lumora {
namespace {

using Json = nlohmann::ordered_json;

// A text member, trimmed; empty when missing or null.
std::optional<QString> textMember(const Json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || it->is_null()) {
    return std::nullopt;
  }
  if (!it->is_string()) {
    throw std::invalid_argument(std::string("the manifest's \"") + key + "\" is not a text");
  }
  return QString::fromStdString(it->get<std::string>()).trimmed();
}

// The leading decimal digits as a number (saturating); 0 without digits.
std::int64_t leadingNumber(const QString& part) {
  std::int64_t value = 0;
  for (const QChar c : part) {
    if (c < u'0' || c > u'9') {
      break;
    }
    const int digit = c.unicode() - u'0';
    // Tests before multiplying, because signed overflow is undefined. With 922337203685477580 read
    // so far, a next digit 7 still fits exactly, while 8 makes the limit 922337203685477579 and
    // the result saturates.
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
      return std::numeric_limits<std::int64_t>::max();
    }
    value = value * 10 + digit;
  }
  return value;
}

// Major, minor and patch as numbers; missing parts stay 0 and text after a part's digits is
// ignored. "v1.4.2-beta+7" gives {1, 4, 2} and "2.1" gives {2, 1, 0}.
std::array<std::int64_t, 3> versionCore(const QString& text) {
  QString core = text.trimmed();
  if (core.startsWith(u'v') || core.startsWith(u'V')) {
    core.remove(0, 1);
  }
  const qsizetype plus = core.indexOf(u'+');
  // The build suffix goes before the split, since it may hold dots itself: "1.2+3.4" would
  // otherwise yield a patch number of 4.
  if (plus >= 0) {
    core.truncate(plus);
  }
  std::array<std::int64_t, 3> numbers{0, 0, 0};
  const QStringList parts = core.split(u'.');
  for (qsizetype i = 0; i < parts.size() && i < 3; ++i) {
    numbers[std::size_t(i)] = leadingNumber(parts[i]);
  }
  return numbers;
}

// Unlike leadingNumber this wants the whole suffix to be a number: "1.0.0+12" gives 12,
// "1.0.0+12a" gives nothing.
std::optional<std::int64_t> buildNumber(const QString& text) {
  const qsizetype plus = text.indexOf(u'+');
  if (plus < 0) {
    return std::nullopt;
  }
  bool ok = false;
  const std::int64_t value = text.mid(plus + 1).trimmed().toLongLong(&ok);
  if (!ok) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

UpdateManifest updateManifestFromJson(const Json& json) {
  if (!json.is_object()) {
    throw std::invalid_argument("the manifest is not an object");
  }
  UpdateManifest manifest;
  manifest.version = textMember(json, "version").value_or(QString());
  manifest.notes = textMember(json, "notes").value_or(QString());
  manifest.url = textMember(json, "url").value_or(QString());
  // Stays optional, so an absent signature remains distinct from an empty one; the three texts
  // above fold both cases into an empty string.
  manifest.signature = textMember(json, "signature");
  const auto date = json.find("pub_date");
  // The date is lenient where the other members throw: a wrong type or an unreadable text just
  // leaves pubDate unset.
  if (date != json.end() && date->is_string()) {
    const QString text = QString::fromStdString(date->get<std::string>());
    if (!text.isEmpty()) {
      QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
      if (!parsed.isValid()) {
        parsed = QDateTime::fromString(text, Qt::ISODate);
      }
      if (parsed.isValid()) {
        manifest.pubDate = parsed;
      }
    }
  }
  return manifest;
}

// Absent optionals are written as null, which updateManifestFromJson reads back as absent. The
// date is converted to UTC first, so the text names the same instant whatever zone it was held in.
Json updateManifestToJson(const UpdateManifest& manifest) {
  Json json = Json::object();
  json["version"] = manifest.version.toStdString();
  json["notes"] = manifest.notes.toStdString();
  json["pub_date"] = manifest.pubDate
                         ? Json(manifest.pubDate->toUTC().toString(Qt::ISODateWithMs).toStdString())
                         : Json(nullptr);
  json["url"] = manifest.url.toStdString();
  json["signature"] = manifest.signature ? Json(manifest.signature->toStdString()) : Json(nullptr);
  return json;
}

std::optional<UpdateManifest> releaseFromAnswer(const Json& answer) {
  if (!answer.is_object() || answer.empty()) {
    return std::nullopt;
  }
  const auto nonEmptyText = [&](const char* key) {
    const auto it = answer.find(key);
    return it != answer.end() && it->is_string() && !it->get<std::string>().empty();
  };
  if (!nonEmptyText("url") || !nonEmptyText("version")) {
    return std::nullopt;
  }
  // Can still throw: the checks above cover two members, and "notes" or "signature" may hold a
  // wrong type.
  return updateManifestFromJson(answer);
}

// Numeric, not textual: "1.10.0" beats "1.9.3" because 10 > 9 at the second part. Equal versions
// are not newer.
bool isNewerVersion(const QString& candidate, const QString& current) {
  const auto a = versionCore(candidate);
  const auto b = versionCore(current);
  for (std::size_t i = 0; i < 3; ++i) {
    if (a[i] != b[i]) {
      return a[i] > b[i];
    }
  }
  const auto buildA = buildNumber(candidate.trimmed());
  const auto buildB = buildNumber(current.trimmed());
  // A build number on one side alone decides nothing: "1.2.0+5" is newer than "1.2.0+4", but not
  // newer than "1.2.0".
  return buildA && buildB && *buildA > *buildB;
}

QString platformArchitectureOf(const QString& cpuArchitecture) {
  const QString lower = cpuArchitecture.toLower();
  return lower.contains(QLatin1String("arm64")) || lower.contains(QLatin1String("aarch64"))
             ? QStringLiteral("aarch64")
             : QStringLiteral("x86_64");
}

QString installerExtension(const QString& url) {
  static const QString fallback = QStringLiteral(".zip");
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid()) {
    return fallback;
  }
  const QString path = parsed.path();
  // Must come before the search for the last dot, which would reduce this suffix to ".gz".
  if (path.toLower().endsWith(QLatin1String(".tar.gz"))) {
    return QStringLiteral(".tar.gz");
  }
  const QString segment = path.mid(path.lastIndexOf(u'/') + 1);
  const qsizetype dot = segment.lastIndexOf(u'.');
  if (dot < 0) {
    return fallback;
  }
  static const QRegularExpression plain(QStringLiteral("^\\.[A-Za-z0-9]{1,8}$"));
  const QString extension = segment.mid(dot);
  return plain.match(extension).hasMatch() ? extension : fallback;
}

// The leading "v" is dropped because the fixed prefix already ends in one, and other characters
// become "_": version "v1.2.0+5" enters the name as "1.2.0_5".
QString installerFileName(const QString& url, const QString& version, const QString& target) {
  static const QRegularExpression leadingV(QStringLiteral("^[vV]+"));
  static const QRegularExpression unsafe(QStringLiteral("[^a-zA-Z0-9._-]"));
  QString cleaned = version.trimmed();
  cleaned.remove(leadingV);
  cleaned.replace(unsafe, QStringLiteral("_"));
  return QStringLiteral("lumora-v") + cleaned + QLatin1Char('-') + target + installerExtension(url);
}

QString runningUpdateTarget() {
#if defined(Q_OS_WIN)
  return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
  return QStringLiteral("macos");
#else
  return QStringLiteral("linux");
#endif
}

// 1023 gives "1023 B", 1536 gives "1.5 KB" and 1048576 gives "1.0 MB". Megabytes are the largest
// unit, so 2 GiB reads "2048.0 MB".
QString formatByteSize(std::int64_t bytes) {
  if (bytes < 1024) {
    return QString::number(bytes) + QStringLiteral(" B");
  }
  if (bytes <= 1048575) {
    return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
  }
  return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString downloadSizeText(std::int64_t received, std::int64_t total) {
  if (total <= 0) {
    return formatByteSize(received) + QStringLiteral(" downloaded");
  }
  return formatByteSize(received) + QStringLiteral(" / ") + formatByteSize(total);
}

int downloadPercent(double fraction) {
  // Written as a negation so that NaN also lands here; converting NaN to int would be undefined.
  if (!(fraction > 0)) {
    return 0;
  }
  // The cast truncates, so 0.999 shows 99 and a nearly finished download does not read 100.
  return int(std::clamp(fraction * 100.0, 0.0, 100.0));
}

}  // namespace lumora
