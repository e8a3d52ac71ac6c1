#pragma once

// The signed-in student's subject as every feature reads it, and a subject with the counts
// its tile shows. The question bank fetches and caches them; others get them through their
// services.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/core/value.h"

namespace lumora {

struct StudentSubject {
  std::int64_t id = 0;
  QString slug;  // empty only for an object that is no subject
  QString name;
  QString nameAr;
  std::optional<QString> iconUrl;
  int iconVersion = 1;
  std::int64_t sortOrder = 0;
  std::vector<QString> enabledSplits{QStringLiteral("toc"), QStringLiteral("urt")};

  LUMORA_VALUE(StudentSubject, id, slug, name, nameAr, iconUrl, iconVersion, sortOrder,
               enabledSplits)
};

struct SubjectCardSummary {
  StudentSubject subject;
  int itemCount = 0;
  int completedCount = 0;
  LUMORA_VALUE(SubjectCardSummary, subject, itemCount, completedCount)
};

// The English name of the first subject whose slug matches `key` (trimmed, any case) and
// whose name is not empty.
std::optional<QString> findSubjectNameBySlug(const QString& key,
                                             const std::vector<StudentSubject>& subjects);

}  // namespace lumora
