/*
 * Loads the bundled monospace faces into Qt's font database and translates the asset-path names
 * used by content into the family names Qt knows. The translation is a plain table lookup and does
 * not register anything, so registration must run separately before text is laid out.
 */
#include "app/content/view/velmark_fonts.h"

#include <QFontDatabase>

#include <mutex>

// Stays outside the namespaces because the macro declares a function that must be found at global
// scope.
static void initVelmarkFontResources() {
  Q_INIT_RESOURCE(velmark_fonts);
}

namespace velmark {

namespace {

struct FamilyName {
  const QString& asset;
  const QString& family;
};

// Asset-path family names of content and the families they register as.
const FamilyName kFamilies[] = {
    {kJetBrainsMonoAsset, kJetBrainsMono},
};

}  // namespace

void registerVelmarkFonts() {
  static std::once_flag once;
  std::call_once(once, [] {
    initVelmarkFontResources();
    for (const char* file : {"JetBrainsMono-Regular.ttf", "JetBrainsMono-Italic.ttf",
                             "JetBrainsMono-Bold.ttf", "JetBrainsMono-BoldItalic.ttf"}) {
      QFontDatabase::addApplicationFont(QStringLiteral(":/velmark/fonts/") +
                                        QString::fromLatin1(file));
    }
  });
}

QString registeredFamily(const QString& family) {
  for (const FamilyName& f : kFamilies) {
    if (family == f.asset) {
      return f.family;
    }
  }
  return family;
}

QStringList registeredFamilies(const QStringList& families) {
  QStringList out = families;
  for (QString& f : out) {
    // Ordinary family names skip the lookup, and order is kept, so fallbacks hold their rank.
    if (f.startsWith(u"packages/")) {
      f = registeredFamily(f);
    }
  }
  return out;
}

}  // namespace velmark
