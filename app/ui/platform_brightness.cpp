/*
 * Answers whether the platform prefers light or dark by reading its setting at most once per
 * process, with a test's value going ahead of the reading and light as the answer to anything
 * unclear.
 */
#include "app/ui/platform_brightness.h"

#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <mutex>

namespace lumora {

namespace {

std::optional<Brightness>& testValue() {
  static std::optional<Brightness> value;
  return value;
}

Brightness readPlatform() {
#if defined(_WIN32)
  QSettings personalize(
      QStringLiteral(
          "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
      QSettings::NativeFormat);
  const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
  // A missing value also converts to 0, so without the validity check it would count as dark.
  if (light.isValid() && light.toInt() == 0) {
    return Brightness::dark;
  }
  return Brightness::light;
#else
  const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
  if (gsettings.isEmpty()) {
    return Brightness::light;
  }
  QProcess process;
  process.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                            QStringLiteral("color-scheme")});
  // The caller blocks here for up to 500 ms; a timeout, a failed start and a non-zero exit all end
  // as light.
  if (!process.waitForFinished(500) || process.exitCode() != 0) {
    process.kill();
    process.waitForFinished(100);
    return Brightness::light;
  }
  const QByteArray out = process.readAllStandardOutput();
  return out.contains("prefer-dark") ? Brightness::dark : Brightness::light;
#endif
}

}  // namespace

Brightness PlatformBrightness::current() {
  if (testValue()) {
    return *testValue();
  }
  // Read on the first call without a test value and then kept, so a later change of the setting
  // shows only after a restart.
  static Brightness platform = readPlatform();
  return platform;
}

void PlatformBrightness::setForTesting(std::optional<Brightness> value) {
  testValue() = value;
}

}  // namespace lumora
