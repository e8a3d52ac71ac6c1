#pragma once

// The essays browser's list rules over its state (the selected subject's sets after search
// and status filter, their folders, the sets without a folder, the open folder's sets, the
// subject cards) and the locations its links open.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/ai/essays/essay_browser_controller.h"
#include "app/ai/essays/essay_records.h"
#include "app/ui/subject_grid.h"

namespace lumora::essays {

struct EssayFolder {
  QString name;  // the trimmed group name
  std::vector<EssayCatalogEntry> sets;
  std::int64_t solvedSum() const;
  std::int64_t questionSum() const;
  friend bool operator==(const EssayFolder&, const EssayFolder&) = default;
};

bool isEssaySetCompleted(const EssayCatalogEntry& set);
bool isEssaySetInProgress(const EssayCatalogEntry& set);

std::vector<EssayCatalogEntry> visibleEssaySets(const EssayBrowserState& state);
std::vector<EssayFolder> essayFoldersOf(const EssayBrowserState& state);
std::vector<EssayCatalogEntry> directEssaySets(const EssayBrowserState& state);
std::vector<EssayCatalogEntry> setsOfSelectedFolder(const EssayBrowserState& state);
std::optional<EssayUnit> selectedEssayUnit(const EssayBrowserState& state);
std::vector<SubjectCardSummary> essaySubjectSummaries(const EssayCatalog& catalog);
// The name of the selected unit, "Subject" without one.
QString selectedEssaySubjectName(const EssayBrowserState& state);

// A query value as forms encode it: letters, digits, "-", ".", "_" and "*" kept, a blank as
// "+", every other UTF-8 byte as %XX.
QString formEncode(const QString& text);
// "/essays/set/<id>?title=..&subject=..".
QString essaySetLocation(std::int64_t setId, const QString& title, const QString& unitId);
// "/essays/set/<essay>?questionId=..&title=..&subject=..".
QString savedEssayLocation(std::int64_t essayId, std::int64_t questionId, const QString& title,
                           const QString& subject);

// A rounded percent: halves away from zero.
int roundedPercent(double ratio);
// "n essay set(s) • s/q prompts solved".
QString essayFolderSummary(const EssayFolder& folder);

}  // namespace lumora::essays
