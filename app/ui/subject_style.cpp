/*
 * Maps a subject's slug to the icon and accent colour of its tile. Both functions lower-case the
 * slug and return at the first matching word, so the order of the tests decides for a slug that
 * holds several words, and an unknown or empty slug gets the book icon and the default accent.
 */
#include "app/ui/subject_style.h"

// The subject tables on their own, so tools that only need them link nothing else.

#include <algorithm>
#include <initializer_list>

namespace lumora {
namespace {

bool containsAny(const QString& slug, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const char* w) { return slug.contains(QLatin1String(w)); });
}

}  // namespace

Icon subjectIcon(const QString& slug) {
  const QString s = slug.toLower();
  if (s.contains(QLatin1String("biology"))) {
    return static_cast<Icon>(0xea3a);  // biotech
  }
  if (s.contains(QLatin1String("chemistry"))) {
    return static_cast<Icon>(0xea4b);  // science
  }
  if (s.contains(QLatin1String("physics"))) {
    return static_cast<Icon>(0xea0b);  // bolt
  }
  if (containsAny(s, {"english", "french", "deutsch", "german"})) {
    return static_cast<Icon>(0xe8e2);  // translate
  }
  if (s.contains(QLatin1String("geology"))) {
    return static_cast<Icon>(0xe80b);  // public
  }
  if (containsAny(s, {"math", "mathematics", "mechanics"})) {
    return static_cast<Icon>(0xe24a);  // functions
  }
  return Icon::menuBook;
}

QRgb subjectAccentColor(const QString& slug) {
  const QString s = slug.toLower();
  if (s.contains(QLatin1String("biology"))) {
    return 0xFF10B981;
  }
  if (s.contains(QLatin1String("chemistry"))) {
    return 0xFF1B4DFF;
  }
  if (s.contains(QLatin1String("physics"))) {
    return 0xFF0369A1;
  }
  // A slug with both words, such as "english-geology", drops to the default accent, in step with
  // subjectIcon, which tests english before geology.
  if (s.contains(QLatin1String("geology")) && !s.contains(QLatin1String("english"))) {
    return 0xFFF59E0B;
  }
  return 0xFFB85D00;
}

}  // namespace lumora
