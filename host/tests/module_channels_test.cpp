/*
 * Drives the host's channel table from both ends: the test delivers links and activations as the
 * host would, while a fake module fills in the callbacks and records what reaches it. Links
 * delivered before the first frame are held, then flushed in order; later ones go straight through
 * until the module reports its exit.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/module_channels.h"

namespace lumora::host {
namespace {

// What a module's side of the table saw.
struct FakeModule {
  std::vector<std::string> links;
  int activations = 0;

  void attach(LumoraChannels& table) {
    // The table hands this pointer back as self, so the fake must outlive the calls made through
    // the table.
    table.module_context = this;
    table.deliver_deep_link = [](void* self, const char* link) {
      static_cast<FakeModule*>(self)->links.emplace_back(link);
      return 1;
    };
    table.activate = [](void* self) { ++static_cast<FakeModule*>(self)->activations; };
  }
};

TEST(ModuleChannels, LinksWaitForTheFirstFrameAtMostSixteenAndStopAtExit) {
  ModuleChannels channels;
  FakeModule module;
  int shown = 0;
  channels.onFirstFrame = [&] { ++shown; };
  LumoraChannels& table = *channels.table();

  // Links from another thread before the module has even set its channel.
  std::thread early([&] {
    // Links 0 to 15 fill the queue and are accepted; link 16 is refused, so the flush ends at 15.
    for (int i = 0; i < 17; ++i) {
      EXPECT_EQ(channels.deliverLink("tavisko-lumora://" + std::to_string(i)), i < 16) << i;
    }
  });
  early.join();
  EXPECT_FALSE(channels.activate());
  module.attach(table);
  EXPECT_TRUE(module.links.empty());

  table.first_frame(table.host_context);
  table.first_frame(table.host_context);  // a second report changes nothing
  EXPECT_EQ(shown, 1);
  ASSERT_EQ(module.links.size(), 16u);
  EXPECT_EQ(module.links.front(), "tavisko-lumora://0");
  EXPECT_EQ(module.links.back(), "tavisko-lumora://15");

  EXPECT_TRUE(channels.deliverLink("tavisko-lumora://late"));
  EXPECT_TRUE(channels.activate());
  EXPECT_EQ(module.links.back(), "tavisko-lumora://late");
  EXPECT_EQ(module.activations, 1);

  table.exiting(table.host_context, 0);
  EXPECT_FALSE(channels.deliverLink("tavisko-lumora://after"));
  EXPECT_FALSE(channels.activate());
  // Sixteen flushed links plus the late one; the link after the exit added nothing.
  EXPECT_EQ(module.links.size(), 17u);
}

}  // namespace
}  // namespace lumora::host
