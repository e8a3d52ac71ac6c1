#include "devbackend/procedures/essay_content.h"
#include "devbackend/procedures/question_bank_content.h"
#include "devbackend/tests/dev_server_fixture.h"

#include <set>

namespace lumora::devbackend {
namespace {

// The question, passage and essay views show raster pictures only: every picture the
// demonstration content names is served as a PNG file.
TEST_F(DevServerTest, EveryPictureOfTheContentIsServedAsPng) {
  std::set<std::string> names;
  const auto addQuestions = [&](const std::vector<DemoQuestion>& questions) {
    for (const DemoQuestion& q : questions) {
      names.insert(q.images.begin(), q.images.end());
      for (const DemoOption& o : q.options) {
        if (!o.image.empty()) {
          names.insert(o.image);
        }
      }
    }
  };
  for (const DemoTest& t : demoCatalogue().tests) {
    addQuestions(t.questions);
  }
  for (const DemoPassage& p : demoCatalogue().passages) {
    names.insert(p.images.begin(), p.images.end());
    addQuestions(p.questions);
  }
  for (const EssaySetContent& set : essayContent().sets) {
    for (const EssayPrompt& prompt : set.prompts) {
      if (!prompt.image.empty()) {
        names.insert(prompt.image);
      }
    }
  }
  ASSERT_GE(names.size(), 6u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    auto picture = client->Get((std::string(kDemoAssetPath) + name).c_str());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(picture->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
  }
}

// Demonstration tests hold 5 to 50 questions, and no subject's drafts fall short of that.
TEST(DemoContentTest, EveryTestHoldsAtLeastFiveQuestions) {
  ASSERT_FALSE(demoCatalogue().tests.empty());
  for (const DemoTest& t : demoCatalogue().tests) {
    SCOPED_TRACE(t.title);
    EXPECT_GE(t.questions.size(), 5u);
    EXPECT_LE(t.questions.size(), 50u);
  }
}

}  // namespace
}  // namespace lumora::devbackend
