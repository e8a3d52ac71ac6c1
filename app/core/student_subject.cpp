/*
 * Looks through the list in order for a slug equal to the key, passing over a match whose name is
 * empty.
 */
#include "app/core/student_subject.h"

namespace lumora {

std::optional<QString> findSubjectNameBySlug(const QString& key,
                                             const std::vector<StudentSubject>& subjects) {
  const QString wanted = key.trimmed().toLower();
  // An empty key would otherwise match a subject whose slug is empty.
  if (wanted.isEmpty()) {
    return std::nullopt;
  }
  for (const StudentSubject& subject : subjects) {
    if (subject.slug.toLower() == wanted && !subject.name.isEmpty()) {
      return subject.name;
    }
  }
  return std::nullopt;
}

}  // namespace lumora
