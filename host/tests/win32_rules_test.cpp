/*
 * Runs the Windows host's rules against a fake Win32 API, so registry, window, process and clock
 * behaviour can be set up and inspected without a real desktop. Most cases fill the fake's state,
 * call one rule with fake.api() and then compare the recorded registry values, sent messages or
 * window calls. The instance tests follow a link from the program arguments through the forwarder
 * to the existing window, and separately check what the receiving side accepts. Counts of open
 * keys and handles show that failing paths release what they opened.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "host/tests/fake_win32.h"
#include "host/text_utf.h"
#include "host/win32/host_rules.h"

namespace lumora::host::win32 {
namespace {

// Builds the expected bytes of a registry string: low byte first for each unit, then a two-byte
// terminator. The text u"A" becomes 41 00 00 00.
std::vector<std::uint8_t> utf16Bytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t unit : text) {
    bytes.push_back(std::uint8_t(unit & 0xFF));
    bytes.push_back(std::uint8_t(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

TEST(Win32Registry, WritesTheSchemeForTheExecutableWithTerminatedStrings) {
  FakeWin32 fake;
  registerUrlScheme(fake.api());
  struct Case {
    const char16_t* key;
    const char16_t* name;
    std::u16string data;
  };
  const Case cases[] = {
      {kSchemeKey, u"", u"URL:Lumora"},
      {kSchemeKey, u"URL Protocol", u""},
      {kSchemeIconKey, u"", u"\"C:\\Apps\\lumora.exe\",0"},
      {kSchemeCommandKey, u"", u"\"C:\\Apps\\lumora.exe\" \"%1\""},
  };
  for (const Case& c : cases) {
    const FakeWin32::Value& value = fake.registry.at(c.key).at(c.name);
    EXPECT_EQ(value.type, kRegSz);
    EXPECT_EQ(value.bytes, utf16Bytes(c.data)) << std::string(c.data.begin(), c.data.end());
    // Two bytes per unit plus the terminator: "URL:Lumora" has 10 units and so takes 22 bytes, and
    // the empty string still takes 2.
    EXPECT_EQ(value.bytes.size(), c.data.size() * 2 + 2);
  }
  EXPECT_EQ(fake.registry.at(kSchemeKey).at(u"").bytes.size(), 22u);
  EXPECT_EQ(fake.registry.at(kSchemeKey).at(u"URL Protocol").bytes.size(), 2u);
  EXPECT_EQ(fake.openKeys, 0);
}

TEST(Win32Registry, SkipsWhatCannotBeWritten) {
  struct Case {
    const char* what;
    std::uint32_t pathLength;
    std::u16string failingKey;
    std::vector<std::u16string> written;
  };
  // A length of 0xFFFFFFFF is a marker of this test for an empty executable path, and 0 leaves the
  // fake's path usable. A path that fills the whole buffer counts as cut, so nothing is written.
  // Failure of the scheme key stops the registration, while failure of the icon or command key
  // leaves the other two keys written.
  const Case cases[] = {
      {"unreadable path", 0xFFFFFFFF, {}, {}},
      {"cut path", kPathBufferUnits, {}, {}},
      {"no scheme key", 0, kSchemeKey, {}},
      {"no icon key", 0, kSchemeIconKey, {kSchemeKey, kSchemeCommandKey}},
      {"no command key", 0, kSchemeCommandKey, {kSchemeKey, kSchemeIconKey}},
  };
  for (const Case& c : cases) {
    FakeWin32 fake;
    if (c.pathLength == 0xFFFFFFFF) {
      fake.executable.clear();
    } else {
      fake.forcedPathLength = c.pathLength;
    }
    if (!c.failingKey.empty()) {
      fake.failingKeys.insert(c.failingKey);
    }
    registerUrlScheme(fake.api());
    std::vector<std::u16string> written;
    for (const auto& [key, values] : fake.registry) {
      // A key counts as written once it holds a value, so one that was merely opened or created is
      // left out of the comparison.
      if (!values.empty()) {
        written.push_back(key);
      }
    }
    // Both lists are sorted, so the order in which the keys are written is not part of the rule.
    std::sort(written.begin(), written.end());
    std::vector<std::u16string> expected = c.written;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written, expected) << c.what;
    EXPECT_EQ(fake.openKeys, 0) << c.what;
  }
}

TEST(Win32Window, ScalesOriginAndOuterSizeToTheMonitorDpi) {
  struct Case {
    std::uint32_t dpi;
    WindowRect expected;
  };
  // The scale is dpi / 96 with the fraction dropped: at 120 dpi the origin 10 gives 12.5 and
  // becomes 12, at 168 dpi it gives 17.5 and becomes 17, and the width 1280 becomes 2240.
  const Case cases[] = {
      {96, {10, 10, 1280, 720}},
      {120, {12, 12, 1600, 900}},
      {144, {15, 15, 1920, 1080}},
      {168, {17, 17, 2240, 1260}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scaleToDpi(WindowRect{10, 10, 1280, 720}, c.dpi), c.expected) << c.dpi;
  }
  FakeWin32 fake;
  EXPECT_EQ(dpiAt(fake.api(), 10, 10), 96u);  // shcore missing
  fake.dpi = 144;
  EXPECT_EQ(dpiAt(fake.api(), 10, 10), 144u);
}

TEST(Win32Window, TitleBarFollowsTheAppTheme) {
  FakeWin32 fake;
  EXPECT_EQ(titleBarDarkFlag(fake.api()), std::nullopt);  // missing
  // The registry value speaks of the light theme and the flag of a dark title bar, so 0 turns into
  // 1 and 1 into 0.
  fake.setDword(kThemeKey, kLightThemeValue, 0);
  EXPECT_EQ(titleBarDarkFlag(fake.api()), std::optional<std::uint32_t>(1));
  fake.setDword(kThemeKey, kLightThemeValue, 1);
  EXPECT_EQ(titleBarDarkFlag(fake.api()), std::optional<std::uint32_t>(0));
  // The data is four bytes long, as a DWORD would be, so the type alone has to tell them apart.
  fake.registry[kThemeKey][kLightThemeValue] = FakeWin32::Value{kRegSz, {'0', 0, 0, 0}};
  EXPECT_EQ(titleBarDarkFlag(fake.api()), std::nullopt);  // wrong type
}

// Process id of the other instance. Id 100 stands for the process under test.
constexpr std::uint32_t kOther = 200;

// Adds a running instance to the fake: window 7 of the host's class, owned by process 200, which
// runs the same executable. The show command is what the window's placement will report.
FakeWin32& withInstance(FakeWin32& fake, std::uint32_t showCommand) {
  fake.processes[kOther] = {u"C:\\Apps\\lumora.exe"};
  fake.windows[7] = {kWindowClassName, kOther, showCommand};
  return fake;
}

TEST(Win32Instance, MatchesOnlyAnotherProcessOfTheSameExecutable) {
  struct Case {
    const char* what;
    FakeWin32::Window window;
    FakeWin32::Process process;
    bool matches;
  };
  // The class name and the image path are both compared without regard to case. A process that
  // cannot be opened, or whose image path cannot be read, counts as no match.
  const Case cases[] = {
      {"same executable", {kWindowClassName, kOther}, {u"C:\\Apps\\lumora.exe"}, true},
      {"other case spelling",
       {u"taviskolumorahostwindow", kOther},
       {u"c:\\APPS\\Lumora.EXE"},
       true},
      {"other class", {u"Chrome_WidgetWin_1", kOther}, {u"C:\\Apps\\lumora.exe"}, false},
      {"own process", {kWindowClassName, 100}, {u"C:\\Apps\\lumora.exe"}, false},
      {"no process id", {kWindowClassName, 0}, {u"C:\\Apps\\lumora.exe"}, false},
      {"copy elsewhere", {kWindowClassName, kOther}, {u"D:\\Other\\lumora.exe"}, false},
      {"process not openable", {kWindowClassName, kOther}, {u"C:\\Apps\\lumora.exe", false}, false},
      {"image unreadable", {kWindowClassName, kOther}, {u""}, false},
  };
  for (const Case& c : cases) {
    FakeWin32 fake;
    fake.windows[7] = c.window;
    fake.processes[kOther] = c.process;
    // The own process has the matching path too, so the "own process" case can be turned down only
    // for its id.
    fake.processes[100] = {u"C:\\Apps\\lumora.exe"};
    InstanceSearch search{u"C:\\Apps\\lumora.exe", 0};
    // The result tells the enumeration whether to go on, so a match returns false and leaves the
    // handle in search.found.
    const bool goOn = matchInstanceWindow(fake.api(), 7, search);
    EXPECT_EQ(goOn, !c.matches) << c.what;
    EXPECT_EQ(search.found, c.matches ? WindowHandle(7) : WindowHandle(0)) << c.what;
    EXPECT_EQ(fake.openHandles, 0) << c.what;
  }
}

TEST(Win32Instance, EnumerationStopsAtTheFirstMatch) {
  FakeWin32 fake;
  withInstance(fake, kSwShowNormal);
  // Window 3 belongs to the right process but has the wrong class. Windows 7 and 9 both match, so
  // the answer 7 shows that a later match does not replace the first.
  fake.windows[3] = {u"Other", kOther};
  fake.windows[9] = {kWindowClassName, kOther};
  EXPECT_EQ(findInstanceWindow(fake.api(), u"C:\\Apps\\lumora.exe"), WindowHandle(7));
}

TEST(Win32Instance, ForwardsTheLinkAndRestoresTheWindowByItsPlacement) {
  struct Case {
    std::uint32_t placement;
    int show;
  };
  // A minimised window has to be restored, while a maximised one is shown maximised again so that
  // it keeps its size.
  const Case cases[] = {
      {kSwShowMinimized, kSwRestore},
      {kSwShowMaximized, kSwShowMaximized},
      {kSwShowNormal, kSwShowNormal},
      {0, kSwShowNormal},  // hidden before its first frame: shown
  };
  for (const Case& c : cases) {
    FakeWin32 fake;
    withInstance(fake, c.placement);
    // The link stands behind an unrelated flag, so the forwarder has to pick it out rather than
    // take the first argument.
    fake.arguments = {u"lumora.exe", u"--flag", u"tavisko-lumora://auth?code=1"};
    const DeepLinkForwarder forwarder(fake.api(), entryArguments(fake.api()));
    ASSERT_TRUE(forwardToRunningInstance(fake.api(), forwarder));
    ASSERT_EQ(fake.sent.size(), 1u);
    EXPECT_EQ(fake.sent[0].to, WindowHandle(7));
    // The message names a sender window because the receiver finds the sending process through it.
    EXPECT_EQ(fake.sent[0].from, WindowHandle(900));
    EXPECT_EQ(fake.sent[0].tag, kLinkCopyDataTag);
    EXPECT_EQ(fake.sent[0].text, u"tavisko-lumora://auth?code=1");
    // The order matters here: the sender window is gone before the instance is shown, raised
    // without being moved or resized, and finally brought to the front.
    const std::vector<std::string> expected = {
        "destroy sender 900", "show 7 " + std::to_string(c.show),
        "pos 7 after 0 0 0 0 0 flags " + std::to_string(kSwpNoSize | kSwpNoMove | kSwpShowWindow),
        "front 7"};
    EXPECT_EQ(fake.calls, expected) << c.placement;
  }
}

TEST(Win32Instance, StartsAsInstanceWhenNoneRunsOrTheLinkIsRefused) {
  FakeWin32 fake;
  fake.arguments = {u"lumora.exe", u"tavisko-lumora://x"};
  const DeepLinkForwarder forwarder(fake.api(), entryArguments(fake.api()));
  // No window exists yet. This attempt leaves no entry in fake.calls, as the single entry checked
  // at the end shows.
  EXPECT_FALSE(forwardToRunningInstance(fake.api(), forwarder));
  withInstance(fake, kSwShowNormal);
  // An answer of 0 means that the instance refused the link, so this start must handle the link
  // itself and leave the other window alone.
  fake.copyDataAnswer = 0;
  EXPECT_FALSE(forwardToRunningInstance(fake.api(), forwarder));
  EXPECT_EQ(fake.calls, std::vector<std::string>{"destroy sender 900"});  // not brought up
}

TEST(Win32Instance, WithoutALinkOnlyActivatesTheInstance) {
  FakeWin32 fake;
  withInstance(fake, kSwShowMinimized);
  const DeepLinkForwarder forwarder(fake.api(), {"--verbose"});
  EXPECT_TRUE(forwardToRunningInstance(fake.api(), forwarder));
  EXPECT_TRUE(fake.sent.empty());
  // The first recorded call is already the show, so no sender window was destroyed before it.
  EXPECT_EQ(fake.calls.front(), "show 7 " + std::to_string(kSwRestore));
}

TEST(Win32Instance, UnreadableOwnPathFallsBackToAnyInstanceOfTheClass) {
  FakeWin32 fake;
  // A returned length equal to the buffer size means a cut path, which cannot be compared. The
  // window class then decides alone, and the instance on D: is accepted although its path differs.
  fake.forcedPathLength = kPathBufferUnits;
  fake.processes[kOther] = {u"D:\\Elsewhere\\lumora.exe"};
  fake.windows[7] = {kWindowClassName, kOther};
  const DeepLinkForwarder forwarder(fake.api(), {"tavisko-lumora://a"});
  EXPECT_TRUE(forwardToRunningInstance(fake.api(), forwarder));
  ASSERT_EQ(fake.sent.size(), 1u);
}

TEST(Win32Instance, AStartThatFindsTheMutexHeldWaitsForTheWindow) {
  {
    // The first instance holds the mutex and makes its window 200 ms later.
    FakeWin32 fake;
    fake.arguments = {u"lumora.exe", u"tavisko-lumora://late"};
    const DeepLinkForwarder late(fake.api(), entryArguments(fake.api()));
    // The mutex is held under another spelling of the path and must still collide with the one
    // this start asks for.
    fake.mutexes.insert(instanceMutexName(fake.api(), u"C:\\APPS\\LUMORA.exe"));
    // The fake clock moves on while the start sleeps, and the window turns up once it reaches 200.
    // Ending at exactly 200 shows that the search is repeated after each sleep instead of waiting
    // out the full time.
    fake.onSleep = [&] {
      if (fake.now >= 200) {
        withInstance(fake, kSwShowNormal);
      }
    };
    const StartDecision decision = forwardOrClaimInstance(fake.api(), late);
    EXPECT_TRUE(decision.forwarded);
    EXPECT_EQ(fake.now, 200u);
    ASSERT_EQ(fake.sent.size(), 1u);
    EXPECT_EQ(fake.sent[0].text, u"tavisko-lumora://late");
  }
  {
    // It never makes one: after 5 s this start goes on as an instance.
    FakeWin32 fake;
    fake.mutexes.insert(instanceMutexName(fake.api(), fake.executable));
    const DeepLinkForwarder alone(fake.api(), {});
    const StartDecision decision = forwardOrClaimInstance(fake.api(), alone);
    EXPECT_FALSE(decision.forwarded);
    // The decision carries a mutex handle even though another process held the name first.
    EXPECT_NE(decision.mutex, 0u);
    EXPECT_EQ(fake.now, kInstanceWindowWaitMs);
  }
  {
    // The first start of all takes the mutex and waits for nothing.
    FakeWin32 fake;
    const DeepLinkForwarder first(fake.api(), {});
    const StartDecision decision = forwardOrClaimInstance(fake.api(), first);
    EXPECT_FALSE(decision.forwarded);
    EXPECT_EQ(fake.now, 0u);
    EXPECT_EQ(fake.mutexes.size(), 1u);
    EXPECT_EQ(fake.mutexes.begin()->rfind(u"Local\\lumora-", 0), 0u);
  }
}

TEST(Win32Instance, TheReceiverTakesOnlyLinksFromItsOwnExecutable) {
  FakeWin32 fake;
  fake.processes[kOther] = {u"C:\\Apps\\lumora.exe"};
  fake.processes[300] = {u"C:\\Evil\\tool.exe"};
  // Window 50 belongs to another process of our executable, 60 to a foreign program and 70 to the
  // receiving process itself.
  fake.windows[50] = {u"Static", kOther};
  fake.windows[60] = {u"Static", 300};
  fake.windows[70] = {u"Static", 100};
  const std::u16string link = u"tavisko-lumora://auth?code=9";
  // The long and the malformed text both begin with the right scheme, so they can be refused only
  // for their length and their lone surrogate.
  const std::u16string tooLong = u"tavisko-lumora:" + std::u16string(kMaxTextUnits, u'a');
  const std::u16string lone = u"tavisko-lumora:\xD800x";
  struct Case {
    const char* what;
    WindowHandle sender;
    std::uintptr_t tag;
    std::u16string text;
    std::uint32_t bytes;
    bool taken;
  };
  // A byte count of 0 means the true size of the text; only the odd-count case sets its own. The
  // text with an embedded zero is given its length of 18 units, because the constructor would
  // otherwise stop at the zero.
  const Case cases[] = {
      {"our link", 50, kLinkCopyDataTag, link, 0, true},
      {"other tag", 50, 1, link, 0, false},
      {"odd byte count", 50, kLinkCopyDataTag, link, std::uint32_t(link.size() * 2 - 1), false},
      {"over-long", 50, kLinkCopyDataTag, tooLong, 0, false},
      {"not a link", 50, kLinkCopyDataTag, u"https://example.com", 0, false},
      {"invalid UTF-16", 50, kLinkCopyDataTag, lone, 0, false},
      {"other executable", 60, kLinkCopyDataTag, link, 0, false},
      {"own process", 70, kLinkCopyDataTag, link, 0, false},
      {"no sender", 0, kLinkCopyDataTag, link, 0, false},
      {"embedded zero", 50, kLinkCopyDataTag, std::u16string(u"tavisko-lumora:a\0b", 18), 0, false},
  };
  for (const Case& c : cases) {
    const std::uint32_t bytes = c.bytes ? c.bytes : std::uint32_t(c.text.size() * 2);
    const auto got = acceptForwardedLink(fake.api(), u"C:\\Apps\\lumora.exe", c.sender, c.tag,
                                         c.text.data(), bytes);
    EXPECT_EQ(got.has_value(), c.taken) << c.what;
  }
  EXPECT_EQ(acceptForwardedLink(fake.api(), u"C:\\Apps\\lumora.exe", 50, kLinkCopyDataTag,
                                link.data(), std::uint32_t(link.size() * 2)),
            std::optional<std::string>("tavisko-lumora://auth?code=9"));
}

TEST(Win32EntryArguments, ConvertsEachArgumentAfterTheProgram) {
  const std::u16string longText(kMaxTextUnits + 10, u'x');
  // With 32766 units before it, the pair takes units 32767 and 32768. A plain cut at 32767 would
  // leave half a pair and make the whole text invalid, so the cut moves back by one unit.
  std::u16string pairAtCut(kMaxTextUnits - 1, u'y');
  pairAtCut += u"\xD83D\xDE00";  // the pair straddles unit 32767
  struct Case {
    const char* what;
    std::vector<std::u16string> arguments;
    std::vector<std::string> expected;
  };
  // An argument that cannot be converted becomes an empty string instead of vanishing, so "b"
  // keeps its position.
  const Case cases[] = {
      {"none", {u"lumora.exe"}, {}},
      {"plain and Arabic",
       {u"lumora.exe", u"--a", u"\x645\x631\x62D\x628\x627"},
       {"--a", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"}},
      {"invalid keeps its place", {u"lumora.exe", u"a", u"\xDC00", u"b"}, {"a", "", "b"}},
      {"over-long cut", {u"lumora.exe", longText}, {std::string(kMaxTextUnits, 'x')}},
      {"pair at the cut", {u"lumora.exe", pairAtCut}, {std::string(kMaxTextUnits - 1, 'y')}},
  };
  for (const Case& c : cases) {
    FakeWin32 fake;
    fake.arguments = c.arguments;
    EXPECT_EQ(entryArguments(fake.api()), c.expected) << c.what;
    EXPECT_TRUE(fake.argumentsFreed) << c.what;
  }
  FakeWin32 failing;
  failing.splitFails = true;
  EXPECT_TRUE(entryArguments(failing.api()).empty());
}

TEST(Win32EntryArguments, MutexNameIgnoresTheCaseOfThePath) {
  FakeWin32 fake;
  EXPECT_EQ(instanceMutexName(fake.api(), u"C:\\Apps\\Lumora.exe"),
            instanceMutexName(fake.api(), u"c:\\apps\\lumora.EXE"));
  // Copies in different folders get different names and can therefore run side by side.
  EXPECT_NE(instanceMutexName(fake.api(), u"C:\\Apps\\lumora.exe"),
            instanceMutexName(fake.api(), u"D:\\Apps\\lumora.exe"));
}

TEST(HostText, ConvertsStrictlyBothWays) {
  EXPECT_EQ(toUtf8(static_cast<const char16_t*>(nullptr)), "");
  EXPECT_EQ(toUtf8(u""), "");
  EXPECT_EQ(toUtf8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
  // One bad unit empties the whole result; the valid "a" before it is not kept.
  EXPECT_EQ(toUtf8(u"a\xD83D"), "");  // lone high surrogate at the end
  EXPECT_EQ(toUtf16("\xF0\x9F\x98\x80"), u"\xD83D\xDE00");
  // In order: an overlong form, an encoded surrogate, a code point above U+10FFFF, a sequence cut
  // short and a byte that UTF-8 does not use.
  for (const char* invalid : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\xFF"}) {
    EXPECT_EQ(toUtf16(invalid), u"") << invalid;
  }
  // The scheme is matched without regard to case, but its colon is required.
  EXPECT_TRUE(isAppLink(std::string_view("TAVISKO-Lumora://x")));
  EXPECT_FALSE(isAppLink(std::string_view("tavisko-lumora")));
}

}  // namespace
}  // namespace lumora::host::win32
