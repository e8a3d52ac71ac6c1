/*
 * Turns fixed tables of names, descriptions and licence files into entries for the licence
 * registry. registerAppNotices hands the registry closures, not finished entries, so the licence
 * files are read when a collector runs. allLicenceNotices makes sure both groups are registered
 * and then collects them.
 */
#include "app/dashboard/settings/licences.h"

#include <QFile>

#include <mutex>

// Outside every namespace, as the resource system asks.
static void initLicenceResources() {
  // Resources linked in from a static library are not registered by themselves; without this call
  // the licence files may not be found at run time.
  Q_INIT_RESOURCE(licences);
}

namespace lumora {
namespace {

// The pointers refer to string literals, so the tables can be constexpr and outlive the collectors
// that read them.
struct Notice {
  const char* name;
  const char* description;
  const char* licence;              // resource file under :/lumora/licences
  const char* copyright = nullptr;  // put before a licence text that names no holder
};

// The fonts of the interface.
constexpr Notice kFontNotices[] = {
    {"Plus Jakarta Sans", "The Latin text face of the interface.", "plus-jakarta-sans-OFL.txt"},
    {"Bricolage Grotesque", "The face of the interface's large headings.",
     "bricolage-grotesque-OFL.txt"},
    {"Cairo", "An Arabic face of the interface's headings.", "cairo-OFL.txt"},
    {"IBM Plex Sans Arabic", "The Arabic text face of the interface.",
     "ibm-plex-sans-arabic-OFL.txt"},
    {"IBM Plex Mono", "The face of figures and codes in the interface.", "ibm-plex-mono-OFL.txt"},
    {"Material Icons", "The icon font of the interface and of the content's picture tiles.",
     "apache-2.0.txt", "Copyright Google LLC (Material Icons, @material-design-icons/font)."},
};

// The code font of content.
constexpr Notice kContentNotices[] = {
    {"JetBrains Mono", "The code font of code blocks and code spans in content.",
     "jetbrains-mono-OFL.txt"},
};

// The libraries the program ships.
constexpr Notice kLibraryNotices[] = {
    {"Qt 6",
     "The UI toolkit: widgets, painting, text, networking, SVG, charts, sound and "
     "accessibility.",
     "lgpl-3.0.txt",
     "Copyright The Qt Company Ltd. and other contributors. Qt is used under the GNU Lesser "
     "General Public License, version 3."},
    {"QCoro", "Coroutines on the Qt event loop.", "qcoro-MIT.txt"},
    {"SQLite", "The local database.", "sqlite-public-domain.txt"},
    {"OpenSSL", "Encryption of stored data, digests and secure random numbers.", "apache-2.0.txt",
     "Copyright 1995-2023 The OpenSSL Project Authors."},
    {"zlib", "Compression.", "zlib.txt"},
    {"QtKeychain", "The system's secure storage of the session.", "qtkeychain-BSD-2-Clause.txt"},
    {"ICU", "Unicode text segmentation in the math engine.", "icu-license.txt"},
    {"Oniguruma", "The regular expressions of code highlighting.", "oniguruma-BSD-2-Clause.txt"},
    {"JSON for Modern C++", "Reading and writing JSON.", "nlohmann-json-MIT.txt"},
    {"tm-grammars", "The grammars of code highlighting (data).", "tm-grammars-MIT.txt"},
};

// A file that cannot be opened gives an empty text, so its notice still appears with name and
// description but without the licence wording.
QString resourceText(const char* file) {
  QFile f(QStringLiteral(":/lumora/licences/") + QString::fromLatin1(file));
  if (!f.open(QIODevice::ReadOnly)) {
    return {};
  }
  return QString::fromUtf8(f.readAll()).trimmed();
}

template <std::size_t N>
karvex::LicenceCollector collectorOf(const char* package, const Notice (&notices)[N]) {
  // The array is captured by reference and the package name as a pointer. Both must have static
  // storage, as the tables and literals here do, because the collector runs after this function
  // has returned; a local array would dangle.
  return [package, &notices] {
    std::vector<karvex::LicenceEntry> out;
    for (const Notice& n : notices) {
      QString licence = resourceText(n.licence);
      if (n.copyright != nullptr) {
        licence = QString::fromUtf8(n.copyright) + QStringLiteral("\n\n") + licence;
      }
      out.push_back(karvex::makeLicenceEntry(QString::fromLatin1(package),
                                             QString::fromUtf8(n.name),
                                             QString::fromUtf8(n.description), licence));
    }
    return out;
  };
}

}  // namespace

void registerAppNotices() {
  static std::once_flag once;
  // A second registration would list the notices twice, and this function runs on each call of
  // allLicenceNotices.
  std::call_once(once, [] {
    initLicenceResources();
    // Fonts and libraries are joined in one collector, so the fonts come before the libraries
    // under one package name.
    karvex::LicenceRegistry::addCollector([] {
      std::vector<karvex::LicenceEntry> out = collectorOf("lumora", kFontNotices)();
      for (karvex::LicenceEntry& e : collectorOf("lumora", kLibraryNotices)()) {
        out.push_back(std::move(e));
      }
      return out;
    });
    karvex::LicenceRegistry::addCollector(collectorOf("velmark", kContentNotices));
  });
}

std::vector<karvex::LicenceEntry> allLicenceNotices() {
  // The engine registers first, so its notices lead the list unless registerAppNotices has already
  // been called elsewhere.
  karvex::registerMathNotices();
  registerAppNotices();
  return karvex::LicenceRegistry::collect();
}

}  // namespace lumora
