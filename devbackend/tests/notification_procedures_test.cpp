/*
 * Checks the notification feed over HTTPS as a signed-in user. Set-up signs in once and keeps the
 * bearer header, which `call` adds to each procedure request. The test compares the whole feed
 * with a shortened one and with the grade feed, then fetches the pictures that its entries link
 * to.
 */
#include "devbackend/procedures/notification_procedures.h"
#include "devbackend/tests/dev_server_fixture.h"

namespace lumora::devbackend {
namespace {

class NotificationFeedTest : public DevServerTest {
 protected:
  void SetUp() override {
    DevServerTest::SetUp();
    const Json session = signIn();
    bearer = {{"Authorization", "Bearer " + session["access_token"].get<std::string>()}};
  }
  httplib::Result call(const std::string& name, const Json& params) {
    return post("/rest/v1/rpc/" + name, params.dump(), bearer);
  }
  httplib::Headers bearer;
};

TEST_F(NotificationFeedTest, FeedWithinTheLimitAndItsPictures) {
  const Json all = json(call("get_my_notifications", {{"p_platform", "app"}, {"p_limit", 30}}));
  ASSERT_TRUE(all.is_array());
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(json(call("get_my_grade_notifications_json", {{"p_limit", 30}})), all);
  const Json two = json(call("get_my_notifications", {{"p_platform", "app"}, {"p_limit", 2}}));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], all[0]);
  // Refused are a limit of zero, a limit sent as text and a call without a platform.
  for (const Json& params : {Json{{"p_platform", "app"}, {"p_limit", 0}},
                             Json{{"p_platform", "app"}, {"p_limit", "5"}}, Json{{"p_limit", 5}}}) {
    SCOPED_TRACE(params.dump());
    auto result = call("get_my_notifications", params);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400);
  }
  // The pictures are PNG files on this server's own origin, served without a key.
  int pictures = 0;
  for (const Json& item : all) {
    if (!item.contains("image_url")) {
      continue;
    }
    const std::string url = item["image_url"];
    const std::string origin = "https://127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(url.rfind(origin + kMediaPath, 0), 0u) << url;
    // Cutting off the origin leaves the path, which the client asks for without key or bearer.
    auto picture = client->Get(url.substr(origin.size()).c_str());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(picture->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
    ++pictures;
  }
  // Entries without a picture are skipped, so without this a feed with none would pass unchecked.
  EXPECT_GE(pictures, 1);
  auto missing = client->Get("/media/none.png");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

}  // namespace
}  // namespace lumora::devbackend
