#pragma once

// The seeded essay units, sets and prompts with their rubrics. Built once, read-only.

#include <cstdint>
#include <string>
#include <vector>

namespace lumora::devbackend {

struct EssayCriterion {
  std::string title;
  double max = 0;
  std::vector<std::string> keywords;  // found case-insensitively in the answer
};

struct EssayPrompt {
  std::int64_t id = 0;
  std::string text;   // markdown with TeX math
  std::string image;  // a demonstration asset's name, or empty
  std::int64_t points = 10;
  std::int64_t minWords = 0;
  bool allowText = true;
  bool allowImage = true;
  std::string modelAnswer;
  std::string explanation;
  std::vector<EssayCriterion> rubric;  // the maxima add up to the points
};

struct EssaySetContent {
  std::int64_t id = 0;
  std::string unit;  // a unit's slug
  std::string title;
  std::string description;
  std::string group;  // the folder; empty for a set directly in its unit
  std::int64_t sortOrder = 0;
  std::vector<EssayPrompt> prompts;
};

struct EssayUnitContent {
  std::string slug;
  std::string name;
  std::int64_t sortOrder = 0;
};

struct EssayContent {
  std::vector<EssayUnitContent> units;
  std::vector<EssaySetContent> sets;
};

const EssayContent& essayContent();
const EssaySetContent* findEssaySet(std::int64_t id);
// The prompt and the set that holds it, or nulls.
const EssayPrompt* findEssayPrompt(std::int64_t questionId, const EssaySetContent** set = nullptr);

}  // namespace lumora::devbackend
