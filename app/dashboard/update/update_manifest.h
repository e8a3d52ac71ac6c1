#pragma once

// A release as the updater's backend procedure describes it, and the plain rules around it:
// version comparison, the package's file name, and the texts of sizes and progress.

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace lumora {

struct UpdateManifest {
  QString version;
  QString notes;
  std::optional<QDateTime> pubDate;
  QString url;
  std::optional<QString> signature;

  friend bool operator==(const UpdateManifest&, const UpdateManifest&) = default;
};

// Reads a manifest object; throws std::invalid_argument when "version", "notes", "url" or
// "signature" holds something other than a text or null. A "pub_date" that is not a
// parseable text is left out.
UpdateManifest updateManifestFromJson(const nlohmann::ordered_json& json);
nlohmann::ordered_json updateManifestToJson(const UpdateManifest& manifest);
// The procedure's answer: a release only for an object whose "url" and "version" are
// non-empty texts; nothing otherwise.
std::optional<UpdateManifest> releaseFromAnswer(const nlohmann::ordered_json& answer);

// Whether `candidate` is a later version than `current` (major.minor.patch, then the build
// number after "+" when both have one).
bool isNewerVersion(const QString& candidate, const QString& current);

// "aarch64" for an ARM processor description, else "x86_64".
QString platformArchitectureOf(const QString& cpuArchitecture);

// ".tar.gz", the path's own extension, or ".zip". Only an extension of letters and digits (at
// most eight) is kept, so nothing but a plain suffix reaches the file name.
QString installerExtension(const QString& url);
// "lumora-v<cleaned version>-<target><extension>".
QString installerFileName(const QString& url, const QString& version,
                          const QString& target = QStringLiteral("windows"));
// The release target of the running platform: "windows", "linux" or "macos".
QString runningUpdateTarget();

// "n B", "x.y KB" or "x.y MB" (powers of two).
QString formatByteSize(std::int64_t bytes);
// "<received> downloaded", or "<received> / <total>" when the total is known.
QString downloadSizeText(std::int64_t received, std::int64_t total);
// The fraction as a whole percentage, kept between 0 and 100.
int downloadPercent(double fraction);

}  // namespace lumora
