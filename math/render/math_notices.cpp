/*
 * Keeps a process-wide list of licence collectors and turns the engine's notice tables into
 * entries. registerMathNotices makes the resources available and adds one collector per table; the
 * licence texts are read from those resources when collect runs the collectors, not at
 * registration. The collectors keep references to the tables, which therefore have static storage.
 */
#include "math/render/math_notices.h"

#include <QFile>

// Q_INIT_RESOURCE declares a function of the global namespace, so it has to be used outside
// karvex. The call is needed when the resources are linked in from a static library, where they
// are not registered by themselves.
static void initNoticeResources() {
  Q_INIT_RESOURCE(notices);
}

namespace karvex {

namespace {

// Created at the first call, so a static initialiser elsewhere can add a collector whatever the
// initialisation order.
std::vector<LicenceCollector>& collectors() {
  static std::vector<LicenceCollector> list;
  return list;
}

struct Notice {
  const char* name;
  const char* description;
  const char* resource;
};

constexpr Notice kEngineNotices[] = {
    {"Unicode Character Database",
     "The NFC normalisation data, the line-break data and the character names used by "
     "speech come from the Unicode Character Database.",
     ":/karvex/notices/unicode"},
    {"HarfBuzz",
     "The engine's OpenType layout and font variation code follows the implementation of "
     "HarfBuzz.",
     ":/karvex/notices/harfbuzz"},
    {"hyph-utf8: American English hyphenation patterns",
     "Justified paragraphs of formulas are hyphenated with these patterns.",
     ":/karvex/notices/hyph-en-us"},
    {"Latin Modern Math", "Latin Modern Math is the default math font of formulas.",
     ":/karvex/notices/gust"},
    {"STIX Two Math", "STIX Two Math is the fallback math font for symbols Latin Modern lacks.",
     ":/karvex/notices/ofl-stix"},
    {"LaTeX packages",
     "The engine's package commands, symbols and drawings follow these LaTeX packages.",
     ":/karvex/notices/latex-packages"},
};

constexpr Notice kViewNotices[] = {
    {"Latin Modern",
     "The Latin Modern text fonts (Roman, Sans, Mono and Roman Caps, with their bold and italic "
     "faces) set the text of \\text{...} in formulas.",
     ":/karvex/notices/gust"},
};

// A resource that cannot be opened gives an empty text; its entry then still carries the name and
// description.
QString resourceText(const char* path) {
  QFile file(QString::fromLatin1(path));
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QString::fromUtf8(file.readAll());
}

template <std::size_t N>
LicenceCollector collectorOf(const char* package, const Notice (&notices)[N]) {
  // The table is captured by reference: passing a local array would leave the collector dangling.
  return [package, &notices] {
    std::vector<LicenceEntry> entries;
    for (const Notice& notice : notices) {
      entries.push_back(
          makeLicenceEntry(QString::fromLatin1(package), QString::fromUtf8(notice.name),
                           QString::fromUtf8(notice.description), resourceText(notice.resource)));
    }
    return entries;
  };
}

}  // namespace

LicenceEntry makeLicenceEntry(const QString& package, const QString& name,
                              const QString& description, const QString& licence) {
  return {package, name + QStringLiteral("\n\n") + description + QStringLiteral("\n\n") + licence};
}

void LicenceRegistry::addCollector(LicenceCollector collector) {
  collectors().push_back(std::move(collector));
}

int LicenceRegistry::collectorCount() {
  return static_cast<int>(collectors().size());
}

std::vector<LicenceEntry> LicenceRegistry::collect() {
  std::vector<LicenceEntry> entries;
  for (const LicenceCollector& collector : collectors()) {
    for (LicenceEntry& entry : collector())
      entries.push_back(std::move(entry));
  }
  return entries;
}

void registerMathNotices() {
  static bool registered = false;
  if (registered)
    return;
  // Without this flag a second call would make collect list the same notices twice.
  registered = true;
  initNoticeResources();
  LicenceRegistry::addCollector(collectorOf("karvex", kEngineNotices));
  LicenceRegistry::addCollector(collectorOf("karvex_view", kViewNotices));
}

}  // namespace karvex
