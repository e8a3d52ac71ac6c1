// The image field readers.

#include <gtest/gtest.h>

#include "app/data/image_url_list.h"

namespace lumora {
namespace {

using Json = QuestionJson;

// Runs one table of field values through parseImageUrlList and compares whole lists, so order,
// duplicates and dropped entries all count.
TEST(ImageUrlListTest, EveryShapeOfAnImageField) {
  struct Case {
    Json value;
    std::vector<QString> expected;
  };
  // A comma does not split everywhere: the one in "w=1,2" stays inside its URL, while the one in
  // "a.png,b.png" separates two. In the array case the repeated "/x.png" appears once, " /y.png "
  // is trimmed, null is dropped and the number 5 becomes "5".
  const std::vector<Case> cases = {
      {Json("https://a.test/1.png, https://a.test/2.png"),
       {"https://a.test/1.png", "https://a.test/2.png"}},
      {Json("/a.png?w=1,2, /b.png"), {"/a.png?w=1,2", "/b.png"}},
      {Json("\"https://a.test/q.png\""), {"https://a.test/q.png"}},
      {Json("'https://a.test/q.png'"), {"https://a.test/q.png"}},
      {Json("a.png,b.png"), {"a.png", "b.png"}},
      {Json("[\"https://a.test/x.png\", null]"), {"https://a.test/x.png"}},
      {Json("null"), {}},
      {Json("[]"), {}},
      {Json(""), {}},
      {Json(nullptr), {}},
      {Json::array({"/x.png", "/x.png", " /y.png ", nullptr, 5}), {"/x.png", "/y.png", "5"}},
      {Json("[not json, /z.png"), {"[not json", "/z.png"}},
      // The white space around the splitting comma is the rules' own set (U+00A0 counts).
      {Json("/a.png\u00A0,\u00A0/b.png"), {"/a.png", "/b.png"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseImageUrlList(c.value), c.expected) << c.value.dump();
  }
}

}  // namespace
}  // namespace lumora
