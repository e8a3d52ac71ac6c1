// A small licence registry of our own: packages add collectors once; an about page asks the
// registry for every entry. The engine adds its notices with registerMathNotices.
#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace karvex {

struct LicenceEntry {
  QString package;
  // The name, a blank line, the description, a blank line and the licence text.
  QString text;
};

using LicenceCollector = std::function<std::vector<LicenceEntry>()>;

// An entry of the package: its text is the name, a blank line, the description, a blank
// line and the licence text.
LicenceEntry makeLicenceEntry(const QString& package, const QString& name,
                              const QString& description, const QString& licence);

class LicenceRegistry {
 public:
  static void addCollector(LicenceCollector collector);
  static int collectorCount();
  // Every collector's entries, in the order the collectors were added.
  static std::vector<LicenceEntry> collect();
};

// Adds the collectors of "karvex" (six notices) and "karvex_view" (one), once per process.
void registerMathNotices();

}  // namespace karvex
