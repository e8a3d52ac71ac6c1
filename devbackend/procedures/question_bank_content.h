#pragma once

// The question bank's demonstration content: multiple-choice tests per subject (in folders and
// direct), reading passages for the subjects that have them, and the small pictures they show,
// served from the backend's own origin under kDemoAssetPath. Built once, read-only.

#include <cstdint>
#include <string>
#include <vector>

namespace lumora::devbackend {

// Where the demonstration pictures are served; keyless, like a public storage bucket.
inline constexpr const char* kDemoAssetPath = "/storage/v1/object/public/demo/";

struct DemoOption {
  std::int64_t id = 0;
  std::string text;
  std::string image;  // an asset name or empty
  bool right = false;
};

struct DemoQuestion {
  std::int64_t id = 0;
  std::string text;
  std::vector<std::string> images;  // asset names
  std::string note;
  std::string explanation;
  int points = 1;
  std::vector<DemoOption> options;
};

struct DemoTest {
  std::int64_t id = 0;
  std::string subject;
  std::string title;
  std::string group;  // empty: a direct test of the subject
  std::vector<DemoQuestion> questions;
};

struct DemoPassage {
  std::int64_t id = 0;
  std::string subject;
  std::string title;
  std::string source;
  std::string group;
  std::string text;  // as a web editor writes it
  std::vector<std::string> images;
  std::vector<DemoQuestion> questions;
};

struct DemoCatalogue {
  std::vector<DemoTest> tests;
  std::vector<DemoPassage> passages;
};

const DemoCatalogue& demoCatalogue();
const DemoTest* findDemoTest(std::int64_t id);
const DemoPassage* findDemoPassage(std::int64_t id);
// Whether `optionId` is the right option of question `questionId` (TOC or passage question).
bool isDemoOptionRight(std::int64_t questionId, std::int64_t optionId);
// The question `questionId` (TOC or passage question), or null.
const DemoQuestion* findDemoQuestion(std::int64_t questionId);

struct DemoAsset {
  std::string contentType;
  std::string body;
};
// The picture named `name` (without the path), or null.
const DemoAsset* findDemoAsset(const std::string& name);

}  // namespace lumora::devbackend
