// The browser's list rules, the links it opens, and the numbers of a graded attempt.

#include <gtest/gtest.h>

#include "app/ai/essays/essay_attempt_numbers.h"
#include "app/ai/essays/essay_browser_lists.h"
#include "app/core/route_location.h"

namespace lumora::essays {
namespace {

// Every entry belongs to "biology". The defaults of 3 questions and 0 solved feed the folder sums
// below, so changing them changes the expected summaries.
EssayCatalogEntry entry(std::int64_t id, QString title, std::optional<QString> group,
                        std::optional<QString> status = std::nullopt, std::int64_t questions = 3,
                        std::int64_t solved = 0) {
  EssayCatalogEntry e;
  e.id = id;
  e.unitId = QStringLiteral("biology");
  e.title = std::move(title);
  e.groupName = std::move(group);
  e.lastStatus = std::move(status);
  e.questionCount = questions;
  e.solvedQuestions = solved;
  return e;
}

std::vector<std::int64_t> ids(const std::vector<EssayCatalogEntry>& sets) {
  std::vector<std::int64_t> out;
  for (const EssayCatalogEntry& s : sets) {
    out.push_back(s.id);
  }
  return out;
}

class EssayBrowserListsTest : public ::testing::Test {
 protected:
  // Builds one open subject with five sets, each for a different rule: a group name with spaces
  // around it, the same group already trimmed, a blank group, no group with no questions, and a
  // set completed by its status alone. History has no mappings and only a count of its own.
  EssayBrowserListsTest() {
    EssayUnit biology;
    biology.id = biology.slug = QStringLiteral("biology");
    biology.name = QStringLiteral("Biology");
    EssayUnit history;
    history.id = history.slug = QStringLiteral("history");
    history.name = QStringLiteral("History");
    history.setCount = 4;
    state.catalog.units = {biology, history};
    state.catalog.mappings = {
        entry(1, QStringLiteral("Cell Biology"), QStringLiteral("  Unit 1 "),
              QStringLiteral("in_progress"), 3, 3),  // completed by its count
        entry(2, QStringLiteral("Tissues"), QStringLiteral("Unit 1"),
              QStringLiteral("in_progress")),
        entry(3, QStringLiteral("Genetics"), QStringLiteral("   ")),
        entry(4, QStringLiteral("Ecology"), std::nullopt, std::nullopt, 0, 0),
        entry(5, QStringLiteral("Organs"), QStringLiteral("cells & more"),
              QStringLiteral("completed")),
    };
    // The tests start inside Biology with no folder, search or filter chosen; each changes only
    // the fields it needs.
    state.subjectOpen = true;
    state.selectedSubject = QStringLiteral("biology");
  }
  EssayBrowserState state;
};

TEST_F(EssayBrowserListsTest, FoldersTakeTrimmedGroupNamesInOrderOfTheirFirstSet) {
  const std::vector<EssayFolder> folders = essayFoldersOf(state);
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].name, QStringLiteral("Unit 1"));
  EXPECT_EQ(ids(folders[0].sets), (std::vector<std::int64_t>{1, 2}));
  // The sums run over the folder's sets: 3 + 0 solved of 3 + 3 questions.
  EXPECT_EQ(essayFolderSummary(folders[0]), QStringLiteral("2 essay sets • 3/6 prompts solved"));
  EXPECT_EQ(essayFolderSummary(folders[1]), QStringLiteral("1 essay set • 0/3 prompts solved"));
  // Set 3 has a blank group name, which counts as none, so it's listed beside set 4.
  EXPECT_EQ(ids(directEssaySets(state)), (std::vector<std::int64_t>{3, 4}));
  // The selected name is trimmed before it's compared, so " Unit 1" finds the folder. A blank
  // selection matches no folder, not the sets without a group.
  state.selectedGroup = QStringLiteral(" Unit 1");
  EXPECT_EQ(ids(setsOfSelectedFolder(state)), (std::vector<std::int64_t>{1, 2}));
  state.selectedGroup = QStringLiteral("  ");
  EXPECT_TRUE(setsOfSelectedFolder(state).empty());
}

TEST_F(EssayBrowserListsTest, SearchAndStatusFilter) {
  // The search is trimmed and ignores case: "  CELL " finds set 1 by its title and set 5 by its
  // group "cells & more". Completed means the status says so, as for set 5 with 0 of 3 solved, or
  // all questions are solved, as for set 1. Set 4 has 0 of 0 and isn't completed. Search and
  // filter must both match: "unit" alone would give 1 and 2, and completed leaves 1.
  const struct {
    QString search;
    EssayStatusFilter filter;
    std::vector<std::int64_t> visible;
  } cases[] = {
      {QString(), EssayStatusFilter::all, {1, 2, 3, 4, 5}},
      {QStringLiteral("  CELL "), EssayStatusFilter::all, {1, 5}},  // title or group name
      {QStringLiteral("   "), EssayStatusFilter::all, {1, 2, 3, 4, 5}},
      {QString(), EssayStatusFilter::inProgress, {2}},  // 1 is completed by its count
      {QString(), EssayStatusFilter::completed, {1, 5}},
      {QStringLiteral("unit"), EssayStatusFilter::completed, {1}},
      {QStringLiteral("zzz"), EssayStatusFilter::all, {}},
  };
  for (const auto& c : cases) {
    state.searchText = c.search;
    state.statusFilter = c.filter;
    EXPECT_EQ(ids(visibleEssaySets(state)), c.visible) << c.search.toStdString();
  }
  // Without a selected subject there is nothing to list, whatever the catalogue holds.
  state.selectedSubject.reset();
  EXPECT_TRUE(visibleEssaySets(state).empty());
  EXPECT_FALSE(selectedEssayUnit(state));
}

TEST_F(EssayBrowserListsTest, SubjectCardsAndUnknownSubject) {
  const std::vector<SubjectCardSummary> cards = essaySubjectSummaries(state.catalog);
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].subject.slug, QStringLiteral("biology"));
  EXPECT_EQ(cards[0].itemCount, 5);
  // Sets 1 and 5, by the same completion rule as the status filter.
  EXPECT_EQ(cards[0].completedCount, 2);
  EXPECT_EQ(cards[1].itemCount, 4);  // no mappings: the unit's own count
  EXPECT_EQ(cards[1].completedCount, 0);
  // The unit gives no separate Arabic name, so its one name fills this field too.
  EXPECT_EQ(cards[1].subject.nameAr, QStringLiteral("History"));
  EXPECT_EQ(cards[1].subject.id, 0);

  // A slug missing from the catalogue still gives a unit carrying that slug, with the generic name
  // "Subject". Only an unset selection gives none.
  state.selectedSubject = QStringLiteral("chemistry");
  const std::optional<EssayUnit> unit = selectedEssayUnit(state);
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->slug, QStringLiteral("chemistry"));
  EXPECT_EQ(selectedEssaySubjectName(state), QStringLiteral("Subject"));
}

TEST(EssayLinksTest, QueryValuesAreFormEncoded) {
  EXPECT_EQ(formEncode(QStringLiteral("Cells & Tissues")), QStringLiteral("Cells+%26+Tissues"));
  // Letters, digits and - . _ * stay as they are, a space becomes +, and the rest is escaped, the
  // tilde included. A literal + must become %2B, or it would be read back as a space.
  EXPECT_EQ(formEncode(QStringLiteral("a-b.c_d*e~f'g(h)!/?=+")),
            QStringLiteral("a-b.c_d*e%7Ef%27g%28h%29%21%2F%3F%3D%2B"));
  // Other characters are escaped byte by byte in UTF-8, so é becomes the two bytes C3 A9.
  EXPECT_EQ(formEncode(QStringLiteral("خلية é")),
            QStringLiteral("%D8%AE%D9%84%D9%8A%D8%A9+%C3%A9"));
  EXPECT_EQ(essaySetLocation(7, QStringLiteral("Cells & Tissues"), QStringLiteral("biology")),
            QStringLiteral("/essays/set/7?title=Cells+%26+Tissues&subject=biology"));
  const QString saved =
      savedEssayLocation(12, 340, QStringLiteral("Cell Biology"), QStringLiteral("Biology 101"));
  EXPECT_EQ(saved, QStringLiteral("/essays/set/12?questionId=340&title=Cell+Biology&subject="
                                  "Biology+101"));
  // The router reads the values back as they were.
  const RouteLocation loc = RouteLocation::parse(saved);
  EXPECT_EQ(loc.queryValue(QStringLiteral("title")), QStringLiteral("Cell Biology"));
  EXPECT_EQ(loc.queryValue(QStringLiteral("questionId")), QStringLiteral("340"));
}

TEST(EssayAttemptNumbersTest, PercentPassedAndTexts) {
  // An attempt passes if it's marked correct or its rounded percentage is at least 60. 2.98 of 5
  // is 59.6 %, which rounds to 60 and passes; 2.97 is 59.4 % and fails, though both scores print
  // as 3.0. A maximum of 0 gives 0% with no division, and the correct flag still passes it.
  const struct {
    double awarded, max;
    bool correct;
    QString header;
    bool passed;
  } cases[] = {
      {7.5, 10, false, QStringLiteral("7.5 / 10 (75%)"), true},
      {5, 10, true, QStringLiteral("5 / 10 (50%)"), true},
      {2.98, 5, false, QStringLiteral("3.0 / 5 (60%)"), true},
      {2.97, 5, false, QStringLiteral("3.0 / 5 (59%)"), false},
      {3, 0, false, QStringLiteral("3 / 0 (0%)"), false},
      {0, 0, true, QStringLiteral("0 / 0 (0%)"), true},
      {8, 10, false, QStringLiteral("8 / 10 (80%)"), true},
  };
  for (const auto& c : cases) {
    EssayAttempt attempt;
    attempt.scoreAwarded = c.awarded;
    attempt.maxScore = c.max;
    attempt.correct = c.correct;
    EXPECT_EQ(essayAttemptHeaderText(attempt), c.header);
    EXPECT_EQ(isEssayAttemptPassed(attempt), c.passed) << c.header.toStdString();
  }
  // 62.5 rounds up to 63.
  EXPECT_EQ(roundedPercent(0.625), 63);
  EXPECT_EQ(roundedPercent(0.594), 59);

  // The fill is kept within 0 and 1 while the text shows the raw score: 6 of 5 fills the bar
  // completely and -1 of 5 leaves it empty. A maximum of 0 also gives an empty bar. Green starts
  // at 0.6, so 3 of 5 is green and 2.9 of 5 isn't.
  const struct {
    double awarded, max;
    QString text;
    double fill;
    bool green;
  } rows[] = {
      {3, 5, QStringLiteral("3.0 / 5.0"), 0.6, true},
      {2.9, 5, QStringLiteral("2.9 / 5.0"), 0.58, false},
      {2.5, 4, QStringLiteral("2.5 / 4.0"), 0.625, true},
      {6, 5, QStringLiteral("6.0 / 5.0"), 1, true},
      {-1, 5, QStringLiteral("-1.0 / 5.0"), 0, false},
      {2, 0, QStringLiteral("2.0 / 0.0"), 0, false},
  };
  for (const auto& r : rows) {
    EssayCriterionScore score;
    score.awarded = r.awarded;
    score.max = r.max;
    EXPECT_EQ(rubricScoreText(score), r.text);
    EXPECT_DOUBLE_EQ(rubricFill(score), r.fill);
    EXPECT_EQ(rubricFillPasses(rubricFill(score)), r.green) << r.text.toStdString();
  }
  // Starts from a local time and passes it in as UTC, so the expected text holds in whatever time
  // zone the test runs. The seconds are dropped, not rounded: 09:05:40 stays 09:05.
  const QDateTime local(QDate(2026, 3, 7), QTime(9, 5, 40));
  EXPECT_EQ(formatAttemptTime(local.toUTC()), QStringLiteral("2026-03-07 09:05"));
}

}  // namespace
}  // namespace lumora::essays
