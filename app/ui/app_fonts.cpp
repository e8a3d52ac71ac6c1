#include "app/ui/app_fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFuture>
#include <QResource>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <array>
#include <future>
#include <iterator>
#include <mutex>

#if defined(LUMORA_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

#include "app/ui/app_theme.h"

static void initFontResources() {
  Q_INIT_RESOURCE(app_fonts);
}

namespace lumora {

namespace {

struct FontFile {
  const char* file;
  const QString& family;
};

const FontFile kFiles[] = {
    {"BricolageGrotesque_700Bold.ttf", fonts::kBricolage},
    {"BricolageGrotesque_800ExtraBold.ttf", fonts::kBricolage},
    {"PlusJakartaSans_400Regular.ttf", fonts::kPlusJakarta},
    {"PlusJakartaSans_500Medium.ttf", fonts::kPlusJakarta},
    {"PlusJakartaSans_600SemiBold.ttf", fonts::kPlusJakarta},
    {"PlusJakartaSans_700Bold.ttf", fonts::kPlusJakarta},
    {"PlusJakartaSans_800ExtraBold.ttf", fonts::kPlusJakarta},
    {"Cairo_400Regular.ttf", fonts::kCairo},
    {"Cairo_600SemiBold.ttf", fonts::kCairo},
    {"Cairo_700Bold.ttf", fonts::kCairo},
    {"IBMPlexSansArabic_400Regular.ttf", fonts::kPlexSansArabic},
    {"IBMPlexSansArabic_500Medium.ttf", fonts::kPlexSansArabic},
    {"IBMPlexSansArabic_600SemiBold.ttf", fonts::kPlexSansArabic},
    {"IBMPlexSansArabic_700Bold.ttf", fonts::kPlexSansArabic},
    {"IBMPlexMono_500Medium.ttf", fonts::kPlexMono},
    {"IBMPlexMono_700Bold.ttf", fonts::kPlexMono},
    {"material-icons.ttf", fonts::kIcons},
    {"material-icons-outlined.ttf", fonts::kIconsOutlined},
    {"material-icons-round.ttf", fonts::kIconsRound},
};
constexpr std::size_t kFileCount = std::size(kFiles);
constexpr std::size_t kSmallestFile = 0;  // Bricolage Grotesque Bold

// What has been added to the font database; the font database itself is thread-safe.
struct Registry {
  std::mutex mutex;
  std::array<bool, kFileCount> added{};
  std::size_t addedCount = 0;
  QStringList families;
  QFuture<void> rest;  // the faces left to a worker after the first frame
};

Registry& registry() {
  static auto* r = new Registry;  // kept to the end: a worker may still be adding
  return *r;
}

// Each thread keeps its own font cache, and a registration clears only the registering thread's:
// how many files were added when this thread last registered one.
thread_local std::size_t addedAtThreadsLastRegistration = 0;

QByteArray fileData(std::size_t index) {
  const QResource resource(QStringLiteral(":/lumora/fonts/") +
                           QString::fromLatin1(kFiles[index].file));
  // Stored uncompressed, the data stays mapped for the whole process: handed over uncopied.
  return resource.compressionAlgorithm() == QResource::NoCompression
             ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                       static_cast<qsizetype>(resource.size()))
             : resource.uncompressedData();
}

void addFile(std::size_t index) {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  if (r.added[index]) {
    return;
  }
  r.added[index] = true;
  ++r.addedCount;
  const int id = QFontDatabase::addApplicationFontFromData(fileData(index));
  addedAtThreadsLastRegistration = r.addedCount;
  if (id < 0) {
    return;
  }
  for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
    if (!r.families.contains(family)) {
      r.families.append(family);
    }
  }
}

// Makes this thread's font resolution see every file added on any thread: when another thread
// added one since this thread's last registration, the smallest file is registered once more here
// (the same faces; its families are not counted again).
void catchUpThisThread() {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  if (addedAtThreadsLastRegistration != r.addedCount) {
    QFontDatabase::addApplicationFontFromData(fileData(kSmallestFile));
    addedAtThreadsLastRegistration = r.addedCount;
  }
}

void addAllFilesForThisThread() {
  for (std::size_t i = 0; i < kFileCount; ++i) {
    addFile(i);
  }
  catchUpThisThread();
}

void initResourcesOnce() {
  static std::once_flag once;
  std::call_once(once, [] { initFontResources(); });
}

// The font configuration being read on a worker; empty when none was started.
struct ConfigurationLoad {
  std::mutex mutex;
  std::shared_future<void> done;
};

ConfigurationLoad& configurationLoad() {
  static ConfigurationLoad load;
  return load;
}

void waitForFontConfiguration() {
  ConfigurationLoad& load = configurationLoad();
  std::shared_future<void> done;
  {
    const std::lock_guard lock(load.mutex);
    done = load.done;
  }
  if (done.valid()) {
    done.wait();
  }
}

}  // namespace

void loadFontConfigurationInBackground() {
#if defined(LUMORA_HAVE_FONTCONFIG)
  ConfigurationLoad& load = configurationLoad();
  const std::lock_guard lock(load.mutex);
  if (!load.done.valid()) {
    load.done = std::async(std::launch::async, [] { FcInit(); }).share();
  }
#endif
}

QStringList registerAppFonts() {
  initResourcesOnce();
  waitForFontConfiguration();
  Registry& r = registry();
  QFuture<void> rest;
  {
    const std::lock_guard lock(r.mutex);
    rest = r.rest;
  }
  rest.waitForFinished();
  addAllFilesForThisThread();
  const std::lock_guard lock(r.mutex);
  return r.families;
}

QStringList startupFontFamilies(const QLocale& locale) {
  // The small labels and figures are set in the mono family in both scripts.
  QStringList families{fonts::kPlexMono, fonts::kIcons, fonts::kIconsOutlined};
  if (isArabicLocale(locale)) {
    families << fonts::kCairo << fonts::kPlexSansArabic;
  } else {
    families << fonts::kBricolage << fonts::kPlusJakarta;
  }
  return families;
}

void registerStartupAppFonts(const QLocale& locale) {
  initResourcesOnce();
  waitForFontConfiguration();
  const QStringList first = startupFontFamilies(locale);
  for (std::size_t i = 0; i < kFileCount; ++i) {
    if (first.contains(kFiles[i].family)) {
      addFile(i);
    }
  }
  catchUpThisThread();
}

void registerOtherAppFontsInBackground() {
  initResourcesOnce();
  static std::once_flag once;
  std::call_once(once, [] {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.rest = QtConcurrent::run([] {
      waitForFontConfiguration();
      // The last file is left to the interface's thread: its registration there clears that
      // thread's font cache, which may hold the families the worker added resolved to others.
      for (std::size_t i = 0; i + 1 < kFileCount; ++i) {
        addFile(i);
      }
      if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app,
            [] {
              addAllFilesForThisThread();
              // Text drawn so far in a stand-in for a face added late is drawn again in it.
              for (QWidget* window : QApplication::topLevelWidgets()) {
                window->update();
              }
            },
            Qt::QueuedConnection);
      } else {
        addFile(kFileCount - 1);
      }
    });
  });
}

namespace {

QFont iconFontOf(const QString& family, double pixelSize) {
  QFont f(family);
  f.setPixelSize(qMax(1, qRound(pixelSize)));
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

}  // namespace

QFont iconFont(double pixelSize, bool outlined) {
  return iconFontOf(outlined ? fonts::kIconsOutlined : fonts::kIcons, pixelSize);
}

QFont roundIconFont(double pixelSize) {
  return iconFontOf(fonts::kIconsRound, pixelSize);
}

Icon lineDirectionIcon(Icon icon, bool rtl) {
  if (!rtl) {
    return icon;
  }
  switch (icon) {
    case Icon::arrowBack:
      return Icon::arrowForward;
    case Icon::arrowForward:
      return Icon::arrowBack;
    default:
      return icon;
  }
}

}  // namespace lumora
