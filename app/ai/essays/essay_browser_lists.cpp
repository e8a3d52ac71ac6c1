/*
 * Derives what the browser shows from its state and catalogue, without changing either. The
 * folder, direct and open-folder lists all build on visibleEssaySets, so subject, search and
 * status filter apply to them alike. A trimmed group name decides whether a set belongs to a
 * folder or stands alone. The subject cards instead read the whole catalogue and ignore the
 * filters. The rest builds link locations and summary texts.
 */
#include "app/ai/essays/essay_browser_lists.h"

#include <cmath>

namespace lumora::essays {
namespace {

// A missing group and a blank one both give an empty string, which the callers treat as having no
// folder.
QString trimmedGroup(const EssayCatalogEntry& set) {
  return set.groupName ? set.groupName->trimmed() : QString();
}

// Returns copies in catalogue order, so callers may move entries out of the result without
// touching the state. The slug comparison is exact.
std::vector<EssayCatalogEntry> setsOfUnit(const EssayCatalog& catalog, const QString& slug) {
  std::vector<EssayCatalogEntry> out;
  for (const EssayCatalogEntry& entry : catalog.mappings) {
    if (entry.unitId == slug) {
      out.push_back(entry);
    }
  }
  return out;
}

}  // namespace

std::int64_t EssayFolder::solvedSum() const {
  std::int64_t sum = 0;
  for (const EssayCatalogEntry& s : sets) {
    sum += s.solvedQuestions;
  }
  return sum;
}

std::int64_t EssayFolder::questionSum() const {
  std::int64_t sum = 0;
  for (const EssayCatalogEntry& s : sets) {
    sum += s.questionCount;
  }
  return sum;
}

bool isEssaySetCompleted(const EssayCatalogEntry& set) {
  // Without the lower bound of 1, a set with no questions would count as completed, because 0
  // solved is not less than 0.
  return set.lastStatus == QLatin1String("completed") ||
         (set.questionCount >= 1 && set.solvedQuestions >= set.questionCount);
}

bool isEssaySetInProgress(const EssayCatalogEntry& set) {
  // Completed is ruled out first, so the two states never overlap: a set marked "in_progress" with
  // 5 of 5 solved is completed.
  return !isEssaySetCompleted(set) &&
         (set.lastStatus == QLatin1String("in_progress") || set.solvedQuestions > 0);
}

std::vector<EssayCatalogEntry> visibleEssaySets(const EssayBrowserState& state) {
  if (!state.selectedSubject) {
    return {};
  }
  const QString q = state.searchText.trimmed().toLower();
  std::vector<EssayCatalogEntry> out;
  for (EssayCatalogEntry& set : setsOfUnit(state.catalog, *state.selectedSubject)) {
    // The query may match the title or the group name, ignoring case. An empty query, or one of
    // blanks alone, keeps every set.
    if (!q.isEmpty() && !set.title.toLower().contains(q) &&
        !(set.groupName && set.groupName->toLower().contains(q))) {
      continue;
    }
    if ((state.statusFilter == EssayStatusFilter::inProgress && !isEssaySetInProgress(set)) ||
        (state.statusFilter == EssayStatusFilter::completed && !isEssaySetCompleted(set))) {
      continue;
    }
    out.push_back(std::move(set));
  }
  return out;
}

std::vector<EssayFolder> essayFoldersOf(const EssayBrowserState& state) {
  std::vector<EssayFolder> folders;
  for (const EssayCatalogEntry& set : visibleEssaySets(state)) {
    const QString name = trimmedGroup(set);
    if (name.isEmpty()) {
      continue;
    }
    // Folders appear in the order their first set does. Names differing only in outer blanks share
    // a folder, but case still separates them.
    auto it = std::find_if(folders.begin(), folders.end(),
                           [&name](const EssayFolder& f) { return f.name == name; });
    if (it == folders.end()) {
      folders.push_back(EssayFolder{name, {}});
      // push_back may have moved the vector's storage, so the iterator is taken again before use.
      it = folders.end() - 1;
    }
    it->sets.push_back(set);
  }
  return folders;
}

std::vector<EssayCatalogEntry> directEssaySets(const EssayBrowserState& state) {
  std::vector<EssayCatalogEntry> out;
  for (EssayCatalogEntry& set : visibleEssaySets(state)) {
    if (trimmedGroup(set).isEmpty()) {
      out.push_back(std::move(set));
    }
  }
  return out;
}

std::vector<EssayCatalogEntry> setsOfSelectedFolder(const EssayBrowserState& state) {
  const QString group = state.selectedGroup ? state.selectedGroup->trimmed() : QString();
  // An empty name must stop here; otherwise it would match the sets without a folder below.
  if (group.isEmpty()) {
    return {};
  }
  std::vector<EssayCatalogEntry> out;
  for (EssayCatalogEntry& set : visibleEssaySets(state)) {
    if (trimmedGroup(set) == group) {
      out.push_back(std::move(set));
    }
  }
  return out;
}

std::optional<EssayUnit> selectedEssayUnit(const EssayBrowserState& state) {
  if (!state.selectedSubject) {
    return std::nullopt;
  }
  for (const EssayUnit& unit : state.catalog.units) {
    if (unit.slug == *state.selectedSubject) {
      return unit;
    }
  }
  // A selected subject missing from the catalogue still yields a unit, with its key as id and
  // slug, so the page can open without a catalogue entry.
  EssayUnit fallback;
  fallback.id = *state.selectedSubject;
  fallback.slug = *state.selectedSubject;
  return fallback;
}

QString selectedEssaySubjectName(const EssayBrowserState& state) {
  const std::optional<EssayUnit> unit = selectedEssayUnit(state);
  return unit && !unit->name.isEmpty() ? unit->name : QStringLiteral("Subject");
}

std::vector<SubjectCardSummary> essaySubjectSummaries(const EssayCatalog& catalog) {
  std::vector<SubjectCardSummary> out;
  for (const EssayUnit& unit : catalog.units) {
    const std::vector<EssayCatalogEntry> sets = setsOfUnit(catalog, unit.slug);
    SubjectCardSummary summary;
    // With no entries listed, the unit's own count is used: a setCount of 12 shows 12 items, 0
    // completed.
    summary.itemCount = sets.empty() ? int(unit.setCount) : int(sets.size());
    summary.completedCount = int(std::count_if(sets.begin(), sets.end(), isEssaySetCompleted));
    summary.subject.id = 0;
    summary.subject.slug = unit.slug;
    summary.subject.name = unit.name;
    summary.subject.nameAr = unit.name;
    summary.subject.iconUrl = unit.iconUrl;
    summary.subject.iconVersion = int(unit.iconVersion);
    summary.subject.sortOrder = 0;
    summary.subject.enabledSplits = {QStringLiteral("toc"), QStringLiteral("urt")};
    out.push_back(std::move(summary));
  }
  return out;
}

QString formEncode(const QString& text) {
  static const char kHex[] = "0123456789ABCDEF";
  QString out;
  // Encoding goes byte by byte over UTF-8, so one character may give several escapes: "é" is the
  // bytes C3 A9 and becomes "%C3%A9". "a b&c" becomes "a+b%26c".
  for (const char c : text.toUtf8()) {
    // The unsigned value keeps bytes from 0x80 up positive, so the shift and mask below index kHex
    // within 0 to 15.
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '*') {
      out.append(QLatin1Char(char(b)));
    } else if (b == ' ') {
      out.append(QLatin1Char('+'));
    } else {
      out.append(QLatin1Char('%'));
      out.append(QLatin1Char(kHex[b >> 4]));
      out.append(QLatin1Char(kHex[b & 15]));
    }
  }
  return out;
}

QString essaySetLocation(std::int64_t setId, const QString& title, const QString& unitId) {
  return QStringLiteral("/essays/set/") + QString::number(setId) + QStringLiteral("?title=") +
         formEncode(title) + QStringLiteral("&subject=") + formEncode(unitId);
}

QString savedEssayLocation(std::int64_t essayId, std::int64_t questionId, const QString& title,
                           const QString& subject) {
  return QStringLiteral("/essays/set/") + QString::number(essayId) +
         QStringLiteral("?questionId=") + QString::number(questionId) + QStringLiteral("&title=") +
         formEncode(title) + QStringLiteral("&subject=") + formEncode(subject);
}

int roundedPercent(double ratio) {
  // The result is not limited to 100: 0.125 gives 13 and 1.2 gives 120.
  return int(std::lround(ratio * 100));
}

QString essayFolderSummary(const EssayFolder& folder) {
  // Two sets with 3 of 5 and 1 of 4 solved give "2 essay sets • 4/9 prompts solved".
  const auto n = folder.sets.size();
  return QString::number(n) + QStringLiteral(" essay set") +
         (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" • ") +
         QString::number(folder.solvedSum()) + u'/' + QString::number(folder.questionSum()) +
         QStringLiteral(" prompts solved");
}

}  // namespace lumora::essays
