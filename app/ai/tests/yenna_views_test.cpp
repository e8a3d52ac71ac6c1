// The companion's views: the typewriter's pace, the chat panel's cues, skeleton, reduced motion
// and inline key form against the local stand-in, the launcher's bounce and glow, the nudge
// bubble, the key dialogs and the settings card, with pictures in both themes.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include "app/ai/tests/essay_screen_host.h"
#include "app/ai/tests/loopback_http_server.h"
#include "app/ai/tests/yenna_test_rig.h"
#include "app/ai/yenna/yenna_chat_panel.h"
#include "app/ai/yenna/yenna_key_dialogs.h"
#include "app/ai/yenna/yenna_launcher.h"
#include "app/ai/yenna/yenna_settings_card.h"
#include "app/content/view/rich_content_text.h"
#include "app/ui/animated_views.h"
#include "app/ui/app_button.h"
#include "app/ui/app_fonts.h"
#include "app/ui/app_palette.h"
#include "app/ui/app_text_field.h"
#include "app/ui/motion_controller.h"
#include "app/ui/overlays.h"
#include "app/ui/styled_views.h"
#include "app/ui/tests/reduced_motion.h"

namespace lumora::yenna {
namespace {

using essays::testing::LoopbackHttpServer;
using essays::testing::ScreenHost;
using screen_testing::settleEvents;
using testing::kGoodKey;
using testing::RecordingCues;
using testing::spinUntil;
using testing::sseReply;
using testing::sseText;
using testing::YennaRig;

// Mixes a display formula, inline formulas and bold text. Several tests compare reveal counts with
// its length, which counts the markup characters too.
const QString kMathReply = QStringLiteral(
    "A falling stone covers\n\n\\[d = \\frac{1}{2} g t^2\\]\n\nso after \\(t = 2\\,\\text{s}\\) it "
    "has fallen about **19.6 m**. What happens to \\(d\\) if \\(t\\) doubles?");

// A picture once the entrances are over.
void savePicture(ScreenHost& host, const QString& name) {
  // Real time passes here, with events processed, which also serves animations that do not follow
  // the rig's fake clock.
  QTest::qWait(300);
  host.save(name);
}

// The panel shares the rig's controller, cue recorder and clock, so a test can move time and read
// cues through the rig. The handler for outside links stays unset; the link test adds its own.
YennaPanelServices servicesOf(YennaRig& rig) {
  YennaPanelServices s;
  s.controller = rig.controller;
  s.cues = rig.cues;
  s.clock = rig.clock;
  return s;
}

// ---- typewriter ----

TEST(YennaTypewriterTest, StepsShrinkAsTheEndComesNear) {
  registerAppFonts();
  ScreenHost host(Brightness::light, "en", QSize(400, 300));
  auto clock = std::make_shared<FakeClock>();
  // 200 equal letters: without markup or surrogate pairs, the step sizes alone decide the reveal.
  const QString content(200, QLatin1Char('x'));
  auto* view = new YennaTypewriterText({content, true, false, false}, clock,
                                       appThemeOf(&host).textTheme.bodyMedium);
  std::vector<bool> reports;
  // Attached before the view is placed, so the first change to typing is caught as well.
  view->onTypingChanged = [&](bool typing) { reports.push_back(typing); };
  host.place(view);
  EXPECT_EQ(view->revealedCount(), 0);
  EXPECT_TRUE(view->caretShown());
  std::vector<int> steps;
  // The bound of 200 steps ends the loop even if the ticker never stops; a step of just one
  // character each time would still fit.
  while (view->tickerActive() && steps.size() < 200) {
    const int before = view->revealedCount();
    // Advancing by exactly one tick yields one step per turn, which is what the list records.
    clock->advance(YennaTypewriterText::kTickMs);
    steps.push_back(view->revealedCount() - before);
  }
  settleEvents();
  EXPECT_EQ(view->revealedCount(), 200);
  EXPECT_EQ(view->richText()->text(), content);
  EXPECT_FALSE(view->caretShown());
  // 200 hidden: tens down to 120, fives down to 50 and once more, threes down to 18 and once
  // more, then twos.
  std::vector<int> expected;
  // Eight tens take 200 to 120, fifteen fives take it to 45, ten threes to 15 and seven twos to 1.
  // The last step is cut to the single character left.
  expected.insert(expected.end(), 8, 10);
  expected.insert(expected.end(), 15, 5);
  expected.insert(expected.end(), 10, 3);
  expected.insert(expected.end(), 7, 2);
  expected.push_back(1);
  EXPECT_EQ(steps, expected);
  // One report at the start and one at the end, with no repeats during the ticks between them.
  EXPECT_EQ(reports, (std::vector<bool>{true, false}));

  // Both sides of each limit: 16 and 17, 48 and 49, 120 and 121. For one remaining character the
  // function still answers 2, so the cut at the end of the text is made by the view.
  const std::pair<int, int> bands[] = {{0, 0},  {1, 2},   {16, 2},   {17, 3},   {48, 3},
                                       {49, 5}, {120, 5}, {121, 10}, {6000, 10}};
  for (const auto& [remaining, step] : bands) {
    EXPECT_EQ(typewriterStep(remaining), step) << remaining;
  }
}

// Goes through text that grows while it is shown, then text that is replaced, then surrogate
// pairs, and last the switch to reduced motion.
TEST(YennaTypewriterTest, StreamedTextKeepsThePaceAndReducedMotionShowsAll) {
  ScreenHost host(Brightness::light, "en", QSize(400, 300));
  auto clock = std::make_shared<FakeClock>();
  const TextStyle style = appThemeOf(&host).textTheme.bodyMedium;
  auto* view = new YennaTypewriterText({QStringLiteral("Hello"), true, true, false}, clock, style);
  host.place(view);
  // "Hello" needs three ticks: two characters, two more, then the last one.
  clock->advance(24 * 3);
  EXPECT_EQ(view->revealedCount(), 5);
  // Having caught up, the view stops its ticker although the reply goes on, so later text has to
  // start it again.
  EXPECT_FALSE(view->tickerActive());
  EXPECT_TRUE(view->caretShown()) << "the reply still streams";
  view->setInputs({QStringLiteral("Hello there, a longer reply"), true, true, false});
  EXPECT_EQ(view->revealedCount(), 5) << "new text waits for the ticker";
  clock->advance(24);
  // The longer text has 27 characters, so 22 are hidden and the next step is three: 5 becomes 8.
  EXPECT_EQ(view->revealedCount(), 8);
  // A surrogate pair is never cut in half.
  const QString emoji =
      QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("c");
  view->setInputs({emoji, true, false, false});
  // The new text is just five code units long, as the emoji takes two, so the former count of 8
  // comes down to 5.
  EXPECT_EQ(view->revealedCount(), 5);
  const QString early =
      QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("bcd");
  auto* split = new YennaTypewriterText({early, true, false, false}, clock, style, view);
  clock->advance(24);
  // Six units are hidden, so the step would be two. That would end between the halves of the
  // emoji, and the count moves on to 3.
  EXPECT_EQ(split->revealedCount(), 3) << "two would cut the pair";

  ReducedMotion reduced(true);
  view->setInputs({kMathReply, true, true, true});
  // No tick is needed: setting the inputs reveals the whole text although the reply still streams,
  // and the caret goes too.
  EXPECT_EQ(view->revealedCount(), int(kMathReply.size()));
  EXPECT_FALSE(view->caretShown());
  // A view made under reduced motion must not start its ticker at all, unlike the one above, which
  // was switched later.
  auto* still = new YennaTypewriterText({kMathReply, true, true, true}, clock, style, view);
  EXPECT_EQ(still->revealedCount(), int(kMathReply.size()));
  EXPECT_FALSE(still->tickerActive());
}

// Compares the growing view, tick by tick, with a new view given the same text. A wrong update in
// place then shows as a difference in the pictures, even if the text itself is right.
TEST(YennaTypewriterTest, EachRevealedPrefixShowsAsAFreshViewOfIt) {
  ScreenHost host(Brightness::light, "en", QSize(320, 900));
  auto clock = std::make_shared<FakeClock>();
  const TextStyle style = appThemeOf(&host).textTheme.bodyMedium;
  // Holds inline and display formulas, bold text, a code block and a list, so the reveal stops
  // inside each kind of unfinished markup.
  const QString reply = QStringLiteral(
      "A stone falls \\(d = \\frac{1}{2} g t^2\\), so after \\(t = 2\\,\\text{s}\\) it has "
      "fallen about **19.6 m**.\n\n"
      "```python\nd = 0.5 * 9.8 * t ** 2\nprint(d)\n```\n\n"
      "- Energy is kept: \\(\\Delta E_p + \\Delta E_k = 0\\).\n- Drag adds \\(F = k v^2\\).\n\n"
      "\\[E_k = \\frac{1}{2} m v^2\\]");
  auto* view = new YennaTypewriterText({reply, true, false, false}, clock, style);
  host.place(view);
  RichContentText* shown = view->richText();
  const int width = shown->width();
  ASSERT_GT(width, 0);
  // Both views are brought to the same width and to the height they ask for at it, so a difference
  // in layout also makes the images unequal.
  auto pictureOf = [&](RichContentText* text) {
    text->resize(width, text->heightForWidth(width));
    return text->grab().toImage();
  };
  bool insideFence = false;
  bool insideFormula = false;
  // Taken before the first tick and compared at the end, to show that the reveal did not rebuild
  // the view.
  const int builds = shown->buildCount();
  while (view->tickerActive()) {
    clock->advance(YennaTypewriterText::kTickMs);
    const QString prefix = reply.left(view->revealedCount());
    SCOPED_TRACE(prefix.toStdString());
    ASSERT_EQ(shown->text(), prefix);
    QString expected = prefix;
    // More openings than closings means the prefix ends inside a formula; a display formula is
    // looked for first.
    const bool display = prefix.count(QStringLiteral("\\[")) > prefix.count(QStringLiteral("\\]"));
    if (display || prefix.count(QStringLiteral("\\(")) > prefix.count(QStringLiteral("\\)"))) {
      // A growing reply shows its unfinished formula closed for the moment, from its first
      // whole symbol on.
      const QString open = display ? QStringLiteral("\\[") : QStringLiteral("\\(");
      // The 2 skips the opening mark itself, a backslash and a bracket.
      const QString formula = prefix.mid(prefix.lastIndexOf(open) + 2).trimmed();
      // A formula that ends in a letter or backslash may stop in the middle of a command, as \fra
      // does on the way to \frac. No picture is compared then; the text was already checked above.
      if (formula.isEmpty() || formula.back().isLetter() || formula.back() == u'\\') {
        continue;
      }
      insideFormula = true;
      expected += display ? QStringLiteral(" \\]") : QStringLiteral(" \\)");
    }
    // One fence mark in the prefix means the code block has been opened but not closed.
    insideFence = insideFence || prefix.count(QStringLiteral("```")) == 1;
    RichContentText fresh(expected, style, &host);
    EXPECT_TRUE(pictureOf(shown) == pictureOf(&fresh));
  }
  // Makes sure the comparison was worth something: had the ticks jumped over the fence or the
  // formulas, the loop would have passed without testing them.
  EXPECT_TRUE(insideFence && insideFormula) << "ticks stopped inside both";
  EXPECT_EQ(shown->text(), reply);
  EXPECT_EQ(shown->buildCount(), builds) << "one content view grew with the reveal";
}

// ---- the panel against a scripted server ----

class YennaPanelTest : public ::testing::Test {
 protected:
  // Assigning a new host deletes the former one together with the widgets it owns, so a test can
  // call this once per theme. Pointers to the earlier panel are then no longer valid.
  ScreenHost* host(Brightness b = Brightness::light, QSize size = QSize(380, 620)) {
    host_ = std::make_unique<ScreenHost>(b, "en", size);
    return host_.get();
  }
  // Needs a host() call first, since the panel takes the current host as its parent.
  YennaChatPanel* panel() {
    auto* p = host_->place(new YennaChatPanel(servicesOf(rig), host_.get()));
    return p;
  }
  // Members are destroyed from the last to the first: the widgets go before the rig's controller,
  // and the server outlives both.
  LoopbackHttpServer server;
  YennaRig rig;
  std::unique_ptr<ScreenHost> host_;
};

TEST_F(YennaPanelTest, GreetThinkThenTalkAfterTheFirstTextAndOneAlertPerError) {
  // The reply carries a thought before its text. The talk cue checked below belongs to the text
  // that is shown.
  server.replies.push_back(sseReply(sseText("Planning", true) + sseText("Think of $g$.")));
  rig.start(server.base(), QString(), kGoodKey);
  host();
  // A shared flag owned by the caller. Opening sets it and closing clears it, and in between a
  // further call to open returns null.
  auto mark = std::make_shared<bool>(false);
  ModalOverlay* layer = openYennaPanel(host_.get(), servicesOf(rig), false, mark);
  ASSERT_NE(layer, nullptr);
  EXPECT_TRUE(*mark);
  EXPECT_TRUE(rig.controller->panelOpen());
  EXPECT_EQ(openYennaPanel(host_.get(), servicesOf(rig), false, mark), nullptr)
      << "opens once while the mark is set";
  EXPECT_EQ(rig.cues->played, (std::vector<CompanionCue>{CompanionCue::greet}));
  auto* chat = layer->findChild<YennaChatPanel*>();
  ASSERT_NE(chat, nullptr);
  EXPECT_TRUE(chat->introRunning());
  EXPECT_EQ(chat->header()->avatar()->painter().action, YennaAction::openTutor);
  EXPECT_FALSE(chat->header()->newChatButton()->isEnabled()) << "nothing to clear yet";

  // Spaces alone must neither add a message nor reach the server.
  chat->inputField()->setPlainText(QStringLiteral("   "));
  chat->send();
  EXPECT_TRUE(rig.controller->state().messages.empty()) << "blanks send nothing";
  chat->inputField()->setPlainText(QStringLiteral("How fast does it fall?"));
  // The controller holds the unsent text as a draft, kept in step with the field. Sending clears
  // both.
  EXPECT_EQ(rig.controller->state().draft, QStringLiteral("How fast does it fall?"));
  chat->send();
  EXPECT_TRUE(chat->inputField()->toPlainText().isEmpty());
  EXPECT_TRUE(rig.controller->state().draft.isEmpty());
  ASSERT_TRUE(spinUntil([&] { return !rig.controller->state().streaming; }));
  EXPECT_FALSE(chat->introRunning()) << "the reply ends the intro";
  // The reply has fully arrived, yet just the think cue has followed the greeting, since the talk
  // cue waits on the fake clock.
  EXPECT_EQ(rig.cues->played,
            (std::vector<CompanionCue>{CompanionCue::greet, CompanionCue::think}));
  // One millisecond short of the delay, then the last one, which pins it to exactly 190.
  rig.clock->advance(189);
  EXPECT_EQ(rig.cues->count(CompanionCue::talk), 0);
  rig.clock->advance(1);
  EXPECT_EQ(rig.cues->count(CompanionCue::talk), 1) << "the first text talks after 190 ms";

  // A failure: one alert, also when another change keeps the same text.
  server.replies.push_back(LoopbackHttpServer::reply(
      429, R"({"error":{"code":429,"status":"RESOURCE_EXHAUSTED","message":"Quota"}})",
      "application/json"));
  chat->inputField()->setPlainText(QStringLiteral("Again"));
  chat->send();
  ASSERT_TRUE(spinUntil([&] { return rig.controller->state().errorText.has_value(); }));
  settleEvents();
  EXPECT_EQ(rig.cues->count(CompanionCue::alert), 1);
  // Changes something unrelated in the state, so the panel is notified again while the error text
  // is still the same.
  waitForTask(rig.controller->setYennaProactive(true));
  EXPECT_EQ(rig.cues->count(CompanionCue::alert), 1) << "the same text alerts once";
  EXPECT_TRUE(chat->errorRow()->isVisibleTo(chat));
  EXPECT_FALSE(chat->updateKeyButton()->isVisibleTo(chat)) << "not a key problem";

  layer->dismiss();
  // The flag is cleared once closing has finished, so the test waits for it instead of reading it
  // straight after dismiss().
  ASSERT_TRUE(spinUntil([&] { return !*mark; }));
  EXPECT_FALSE(rig.controller->panelOpen());
}

// Holds the reply back so that the waiting state can be looked at for as long as needed, then lets
// the text go and follows it to the end, once in each theme.
TEST_F(YennaPanelTest, SkeletonUntilTheFirstTextThenTheTypewriterWithMath) {
  server.replies.push_back(QByteArray());  // held until released
  rig.start(server.base(), QString(), kGoodKey);
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    SCOPED_TRACE(screen_testing::themeName(b).toStdString());
    // The rig is shared by both passes, so the second one clears the old conversation and queues
    // another reply to be held. The queue was emptied by the first.
    if (b == Brightness::dark) {
      rig.controller->startNewYennaChat();
      server.replies.push_back(QByteArray());
    }
    host(b);
    YennaChatPanel* chat = panel();
    chat->inputField()->setPlainText(QStringLiteral("How far does a stone fall in 2 s?"));
    chat->send();
    // Recorded requests add up over the passes, which is why the second one waits for two.
    ASSERT_TRUE(
        spinUntil([&] { return server.requests.size() == (b == Brightness::light ? 1u : 2u); }));
    settleEvents();
    // While the reply is awaited, the last message is its empty placeholder. Its id names both the
    // skeleton and, later, the text view.
    const QString replyId = rig.controller->state().messages.back().id;
    YennaMessageBubble* bubble = chat->bubbleFor(replyId);
    ASSERT_NE(bubble, nullptr);
    ASSERT_NE(bubble->skeleton(), nullptr);
    EXPECT_EQ(bubble->skeleton()->objectName(), QStringLiteral("skeleton-") + replyId);
    EXPECT_TRUE(bubble->thinkingDot()->isVisibleTo(bubble));
    EXPECT_FALSE(chat->sendButton()->isEnabled()) << "one reply at a time";
    rig.clock->advance(400);
    savePicture(*host_, QStringLiteral("yenna_panel_thinking_") + screen_testing::themeName(b) +
                            QStringLiteral(".png"));

    // Answers the held request with the whole text in one event, so the pace seen afterwards comes
    // from the typewriter and not from the network.
    ASSERT_TRUE(server.release(sseReply(sseText(kMathReply.toUtf8().constData()))));
    ASSERT_TRUE(spinUntil([&] { return !rig.controller->state().streaming; }));
    settleEvents();
    // The same bubble is used before and after: it drops the skeleton and gains a text view,
    // without being replaced.
    EXPECT_EQ(bubble->skeleton(), nullptr);
    ASSERT_NE(bubble->typewriter(), nullptr);
    EXPECT_EQ(bubble->typewriter()->objectName(), QStringLiteral("md-") + replyId);
    // The stream is over but the reveal is not, so the panel still counts as typing.
    EXPECT_LT(bubble->typewriter()->revealedCount(), int(kMathReply.size()));
    EXPECT_TRUE(chat->typing());
    EXPECT_TRUE(bubble->thinkingDot()->isVisibleTo(bubble)) << "until the typewriter caught up";
    // At most 100 ticks, so a ticker that never stops fails the checks below instead of hanging
    // the test.
    for (int i = 0; i < 100 && bubble->typewriter()->tickerActive(); ++i) {
      rig.clock->advance(24);
    }
    settleEvents();
    EXPECT_EQ(bubble->typewriter()->richText()->text(), kMathReply);
    EXPECT_FALSE(chat->typing());
    EXPECT_FALSE(bubble->thinkingDot()->isVisibleTo(bubble));
    EXPECT_FALSE(bubble->typewriter()->caretShown());
    rig.clock->advance(2000);
    savePicture(*host_, QStringLiteral("yenna_panel_math_reply_") + screen_testing::themeName(b) +
                            QStringLiteral(".png"));
  }
}

// Covers two ways to skip the typewriter: messages that were there before the panel, and replies
// that arrive under reduced motion.
TEST_F(YennaPanelTest, AnOldConversationShowsAtOnceAndReducedMotionStreamsPlainly) {
  server.replies.push_back(sseReply(sseText("First answer.")));
  rig.start(server.base(), QString(), kGoodKey);
  // Sent and answered before any panel exists, which makes both messages old ones for the panel
  // created next.
  waitForTask(rig.controller->sendYennaChatText(QStringLiteral("First"), std::nullopt));
  host();
  YennaChatPanel* chat = panel();
  for (YennaMessageBubble* b : chat->bubbles()) {
    EXPECT_TRUE(b->flags().settled);
    EXPECT_FALSE(b->flags().animateEntrance);
    // A bubble may have no text view, so the reveal is checked just where there is one.
    if (b->typewriter()) {
      EXPECT_EQ(b->typewriter()->revealedCount(), int(b->message().content.size()));
      EXPECT_FALSE(b->typewriter()->tickerActive());
    }
  }
  EXPECT_TRUE(chat->header()->newChatButton()->isEnabled());

  // Turned on after the panel was made, so the panel has to respect it for the next message rather
  // than at creation alone.
  ReducedMotion reduced(true);
  // Two events make up one message, which shows that pieces are joined in order.
  server.replies.push_back(sseReply(sseText("Second, ") + sseText("shown as it streams.")));
  rig.clock->advance(1000);  // message ids come from the send time
  chat->inputField()->setPlainText(QStringLiteral("Second"));
  chat->send();
  ASSERT_TRUE(spinUntil([&] { return !rig.controller->state().streaming; }));
  settleEvents();
  YennaMessageBubble* reply = chat->bubbles().back();
  EXPECT_FALSE(reply->flags().animateEntrance);
  ASSERT_NE(reply->typewriter(), nullptr);
  EXPECT_EQ(reply->typewriter()->revealedCount(), int(reply->message().content.size()));
  EXPECT_FALSE(reply->typewriter()->caretShown());
  EXPECT_FALSE(chat->typing());

  // Goes through the panel rather than the controller, because the greeting cue and the intro
  // belong to the view.
  chat->startNewChat();
  EXPECT_TRUE(rig.controller->state().messages.empty());
  EXPECT_TRUE(chat->bubbles().empty());
  EXPECT_TRUE(chat->introRunning());
  EXPECT_EQ(rig.cues->played.back(), CompanionCue::greet);
  EXPECT_FALSE(chat->header()->newChatButton()->isEnabled());
}

// Sends four kinds of link target through the reply's tap handler and checks where each one ends
// up.
TEST_F(YennaPanelTest, LinksOpenRoutesOrSafeAddressesOnly) {
  rig.start(server.base(), QString(), kGoodKey);
  host();
  std::vector<QString> opened;
  // Builds the panel by hand instead of with panel(), because the handler for outside links must
  // be set before the services are passed on.
  YennaPanelServices s = servicesOf(rig);
  s.openExternal = [&](const QString& url) { opened.push_back(url); };
  auto* chat = host_->place(new YennaChatPanel(s, host_.get()));
  server.replies.push_back(
      sseReply(sseText("[one](/essays) [two](https://example.org/a) "
                       "[three](javascript:alert(1)) [four](file:///etc/passwd)")));
  chat->inputField()->setPlainText(QStringLiteral("Links"));
  chat->send();
  ASSERT_TRUE(spinUntil([&] { return !rig.controller->state().streaming; }));
  YennaTypewriterText* text = chat->bubbles().back()->typewriter();
  ASSERT_NE(text, nullptr);
  for (const char* url :
       {"/essays", "https://example.org/a", "javascript:alert(1)", "file:///etc/passwd"}) {
    // Calls the handler directly, so the result depends on the address alone and not on where the
    // link was drawn.
    text->onLinkTap(QString::fromLatin1(url));
  }
  // The path inside the app goes to the navigator and the https address to the outside handler.
  // The javascript and file addresses reach neither.
  EXPECT_EQ(host_->navigator.visits, (std::vector<QString>{QStringLiteral("/essays")}));
  EXPECT_EQ(opened, (std::vector<QString>{QStringLiteral("https://example.org/a")}));
}

// ---- inline key form and dialogs against the stand-in ----

class YennaKeyViewsTest : public ::testing::Test {
 protected:
  // The macro declares a local variable, which is then moved into the fixture so that the backend
  // lives as long as the test.
  void SetUp() override {
    LUMORA_START_DEVBACKEND(started);
    backend = std::move(started);
  }
  // Declared before the rig, so the backend is still running when the rig disposes of its
  // controller.
  std::unique_ptr<lumora::testing::DevBackendProcess> backend;
  YennaRig rig;
};

// Tries keys that fail ever later: first by their characters, then by their length, then at the
// backend. The accepted key comes in the dark pass alone, since a stored key would hide the form
// from a further pass.
TEST_F(YennaKeyViewsTest, InlineKeyFormChecksVerifiesAndConnects) {
  rig.start(backend->origin(), backend->caFile(), std::nullopt);
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    ScreenHost host(b, "en", QSize(380, 620));
    auto* chat = host.place(new YennaChatPanel(servicesOf(rig), &host));
    // Without a key the form takes the place of the message field.
    EXPECT_FALSE(chat->inputField()->isVisibleTo(chat));
    EXPECT_TRUE(chat->keyField()->isVisibleTo(chat));
    EXPECT_FALSE(chat->header()->newChatButton()->isVisibleTo(chat)) << "hidden without a key";
    EXPECT_EQ(chat->welcomeText()->text(),
              QStringLiteral("Connect a Google AI Studio API key to start studying with Yenna."));
    EXPECT_EQ(chat->keyField()->lineEdit()->echoMode(), QLineEdit::Password);
    chat->keyVisibilityButton()->click();
    EXPECT_EQ(chat->keyField()->lineEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(chat->keyVisibilityButton()->toolTip(), QStringLiteral("Hide API key"));
    // Back to hidden characters before the picture is taken.
    chat->keyVisibilityButton()->click();
    rig.clock->advance(2000);
    savePicture(host, QStringLiteral("yenna_panel_key_form_") + screen_testing::themeName(b) +
                          QStringLiteral(".png"));

    // The blanks lie inside the key, so trimming cannot remove them and the message asks for the
    // key alone.
    chat->keyField()->setText(QStringLiteral("AIza has blanks"));
    waitForTask(chat->submitInlineYennaKey());
    EXPECT_EQ(chat->keyError(),
              QStringLiteral("API keys cannot contain spaces or line breaks. Paste the key only."));
    chat->keyField()->setText(QStringLiteral("AIza") + QString(19, QLatin1Char('x')));
    EXPECT_EQ(chat->keyError(), std::nullopt) << "typing clears the message";
    waitForTask(chat->submitInlineYennaKey());
    EXPECT_TRUE(chat->keyError().has_value()) << "19 characters after the prefix";
    // Well formed, so it passes the local checks and is refused by the backend. The storage must
    // then still hold no key.
    chat->keyField()->setText(QStringLiteral("AIzaSyLumoraLocalTestKey_REJECTED"));
    waitForTask(chat->submitInlineYennaKey());
    ASSERT_TRUE(chat->keyError().has_value());
    EXPECT_FALSE(rig.controller->state().hasKey);
    EXPECT_TRUE(rig.storage->entries().value(kYennaGeminiKeyEntry).isEmpty());

    if (b == Brightness::dark) {
      // A line break at the end, as pasting often leaves, is accepted and removed, unlike blanks
      // inside the key.
      chat->keyField()->setText(kGoodKey + QStringLiteral("\n"));
      // The task is kept instead of awaited at once, so that the locked form can be checked while
      // the verification is under way.
      auto submitting = chat->submitInlineYennaKey();
      EXPECT_TRUE(chat->savingKey());
      EXPECT_TRUE(chat->connectButton()->busy());
      EXPECT_FALSE(chat->keyField()->isEnabled());
      waitForTask(std::move(submitting));
      EXPECT_FALSE(chat->savingKey());
      EXPECT_TRUE(rig.controller->state().hasKey);
      EXPECT_EQ(rig.storage->entries().value(kYennaGeminiKeyEntry), kGoodKey) << "trimmed";
      // After success the field is emptied, so the key does not stay in the widget, and the
      // message field appears.
      EXPECT_TRUE(chat->keyField()->text().isEmpty());
      EXPECT_TRUE(chat->inputField()->isVisibleTo(chat));
      EXPECT_EQ(chat->welcomeText()->text(),
                QStringLiteral("What question or concept are you working on?"));
      savePicture(host, QStringLiteral("yenna_panel_connected_dark.png"));
    }
  }
}

// The scripted server keeps the verification request open, which freezes the form in its busy
// state for the picture.
TEST_F(YennaKeyViewsTest, VerifyingPictureWhileTheCheckIsHeld) {
  LoopbackHttpServer held;
  rig.start(held.base(), QString(), std::nullopt);
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    held.replies.push_back(QByteArray());
    ScreenHost host(b, "en", QSize(380, 620));
    auto* chat = host.place(new YennaChatPanel(servicesOf(rig), &host));
    chat->keyField()->setText(QStringLiteral("AIzaSyAnotherLocalKey_00000000001"));
    auto submitting = chat->submitInlineYennaKey();
    // Once the request has reached the server the check is certainly under way. The count grows
    // over both passes, as the server is shared.
    ASSERT_TRUE(
        spinUntil([&] { return held.requests.size() == (b == Brightness::light ? 1u : 2u); }));
    EXPECT_TRUE(chat->connectButton()->busy());
    EXPECT_FALSE(chat->keyVisibilityButton()->isEnabled());
    savePicture(host, QStringLiteral("yenna_panel_verifying_") + screen_testing::themeName(b) +
                          QStringLiteral(".png"));
    // The refusal ends the wait and gives the form back with a message.
    held.release(LoopbackHttpServer::reply(
        400, R"({"error":{"code":400,"status":"INVALID_ARGUMENT","message":"API key not valid."}})",
        "application/json"));
    waitForTask(std::move(submitting));
    EXPECT_FALSE(chat->savingKey());
    EXPECT_TRUE(chat->keyError().has_value());
    EXPECT_FALSE(rig.controller->state().hasKey) << "a refused key is never stored";
    // Stricter than looking for the key alone: a refused check must leave nothing at all in the
    // storage.
    EXPECT_TRUE(rig.storage->entries().isEmpty());
  }
}

// Starts with a stored key that the backend refuses, so the first message fails, and then tries to
// replace it with another refused key.
TEST_F(YennaKeyViewsTest, AKeyErrorOffersUpdateAndTheReplaceDialogKeepsTheOldKey) {
  // The rig writes this key straight into the storage without verifying it, which is how a refused
  // key can be in place at all.
  rig.start(backend->origin(), backend->caFile(),
            QStringLiteral("AIzaSyLumoraLocalTestKey_REJECTED"));
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    ScreenHost host(b, "en", QSize(420, 700));
    auto* chat = host.place(new YennaChatPanel(servicesOf(rig), &host));
    chat->setGeometry(0, 0, 380, 620);
    rig.clock->advance(1000);
    chat->inputField()->setPlainText(QStringLiteral("Hello"));
    chat->send();
    ASSERT_TRUE(spinUntil([&] { return rig.controller->state().errorText.has_value(); }));
    settleEvents();
    EXPECT_TRUE(rig.controller->state().keyProblem);
    // The button appears because the failure counts as a key problem; after the quota error in the
    // earlier test it stays hidden.
    EXPECT_TRUE(chat->updateKeyButton()->isVisibleTo(chat));
    rig.clock->advance(2000);
    savePicture(host, QStringLiteral("yenna_panel_key_error_") + screen_testing::themeName(b) +
                          QStringLiteral(".png"));

    chat->updateKeyButton()->click();
    settleEvents();
    auto* dialog = host.findChild<YennaKeyDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->replacing());
    EXPECT_EQ(dialog->mainButton()->text(), QStringLiteral("Verify & Replace"));
    // The overlay around the dialog decides about taps outside, so it is looked up separately.
    auto* overlay = host.findChild<ModalOverlay*>();
    ASSERT_NE(overlay, nullptr);
    settleEvents(20);
    savePicture(host, QStringLiteral("yenna_key_dialog_replace_") + screen_testing::themeName(b) +
                          QStringLiteral(".png"));
    dialog->field()->setText(QStringLiteral("AIzaSyAnotherLocalKey_0000REJECTED"));
    // Not awaited yet: the next checks look at the dialog while the new key is being verified,
    // when neither an outside tap nor the cancel button may end it.
    auto submitting = dialog->submitYennaKeyForm();
    EXPECT_TRUE(dialog->saving());
    EXPECT_FALSE(overlay->dismissible()) << "a tap outside does not close it while verifying";
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    waitForTask(std::move(submitting));
    EXPECT_TRUE(dialog->errorText().has_value());
    // A failure must unlock the overlay again, or the dialog could no longer be closed by a tap
    // outside.
    EXPECT_TRUE(overlay->dismissible());
    EXPECT_EQ(rig.storage->entries().value(kYennaGeminiKeyEntry),
              QStringLiteral("AIzaSyLumoraLocalTestKey_REJECTED"))
        << "a failed replacement keeps the old key";
    dialog->cancelButton()->click();
    ASSERT_TRUE(spinUntil([&] { return host.findChild<ModalOverlay*>() == nullptr; }));
  }
}

// Shows the dialog through a refused key and then an accepted one, with the caller told of the
// outcome by a callback.
TEST_F(YennaKeyViewsTest, ConnectDialogSavesAndReportsTrue) {
  rig.start(backend->origin(), backend->caFile(), std::nullopt);
  ScreenHost host(Brightness::light, "en", QSize(520, 520));
  // Collects each call of the callback, so a second or early report would show.
  std::vector<std::optional<bool>> results;
  showConnectYennaKeyDialog(&host, rig.controller, false,
                            [&](std::optional<bool> r) { results.push_back(r); });
  settleEvents(20);
  auto* dialog = host.findChild<YennaKeyDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->explanation()->text().contains(QStringLiteral("(starts with AQ. or AIza)")));
  EXPECT_EQ(dialog->mainButton()->text(), QStringLiteral("Verify & Save"));
  savePicture(host, QStringLiteral("yenna_key_dialog_connect_light.png"));
  dialog->field()->setText(QStringLiteral("sk-proj-abcdefghijklmnopqrstuvwxyz"));
  waitForTask(dialog->submitYennaKeyForm());
  // Recognised by its prefix as a key of another service. The dialog stays open for another try.
  EXPECT_TRUE(dialog->errorText()->startsWith(QStringLiteral("That looks like an OpenAI")));
  savePicture(host, QStringLiteral("yenna_key_dialog_error_light.png"));
  dialog->field()->setText(kGoodKey);
  waitForTask(dialog->submitYennaKeyForm());
  ASSERT_TRUE(spinUntil([&] { return !results.empty(); }));
  // Exactly one report: the refused attempt did not count as an outcome.
  EXPECT_EQ(results, (std::vector<std::optional<bool>>{true}));
  EXPECT_TRUE(rig.controller->state().hasKey);
}

// Each theme shows a removal that fails and is then cancelled, which keeps the key for the next
// pass. A removal that works comes last, as it ends the key.
TEST_F(YennaKeyViewsTest, RemoveDialogFailureStaysThenCancelCloses) {
  rig.start(backend->origin(), backend->caFile(), kGoodKey);
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    ScreenHost host(b, "en", QSize(520, 420));
    std::vector<std::optional<bool>> results;
    showRemoveYennaKeyDialog(&host, rig.controller,
                             [&](std::optional<bool> r) { results.push_back(r); });
    settleEvents(20);
    auto* dialog = host.findChild<RemoveYennaKeyDialog*>();
    ASSERT_NE(dialog, nullptr);
    savePicture(host, QStringLiteral("yenna_remove_dialog_") + screen_testing::themeName(b) +
                          QStringLiteral(".png"));
    // Makes the storage fail for just this one removal and then restores it, so the later steps
    // are not affected.
    rig.storage->setFailing(true);
    waitForTask(dialog->confirmRemoveYennaKey());
    rig.storage->setFailing(false);
    EXPECT_EQ(dialog->errorText(), kKeyRemoveFailedText);
    EXPECT_TRUE(dialog->errorLabel()->isVisibleTo(dialog));
    // The controller must go on reporting the key, because it could not be deleted from the
    // storage.
    EXPECT_TRUE(rig.controller->state().hasKey);
    savePicture(host, QStringLiteral("yenna_remove_dialog_error_") + screen_testing::themeName(b) +
                          QStringLiteral(".png"));
    dialog->cancelButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !results.empty(); }));
    // Cancelling reports false, not an empty result, and the failed attempt before it reported
    // nothing.
    EXPECT_EQ(results, (std::vector<std::optional<bool>>{false}));
  }
  ScreenHost host(Brightness::light, "en", QSize(520, 420));
  std::vector<std::optional<bool>> results;
  showRemoveYennaKeyDialog(&host, rig.controller,
                           [&](std::optional<bool> r) { results.push_back(r); });
  settleEvents(20);
  waitForTask(host.findChild<RemoveYennaKeyDialog*>()->confirmRemoveYennaKey());
  ASSERT_TRUE(spinUntil([&] { return !results.empty(); }));
  EXPECT_EQ(results, (std::vector<std::optional<bool>>{true}));
  EXPECT_FALSE(rig.controller->state().hasKey);
  // Checks the storage as well as the state, so the key is known to be gone for the next start
  // too.
  EXPECT_FALSE(rig.storage->entries().contains(kYennaGeminiKeyEntry));
}

// The settings page makes the card before the page joins the window: its texts take the
// colours of the theme it is shown in, and follow a change of theme, readable on the card.
TEST_F(YennaKeyViewsTest, SettingsCardTextsReadInTheThemeShown) {
  rig.start(backend->origin(), backend->caFile(), kGoodKey);
  waitForTask(rig.controller->setYennaEnabled(true));
  ScreenHost host(Brightness::dark, "en", QSize(460, 300));
  // Created without a parent and placed afterwards, so it cannot take its theme from the window
  // while it is being built.
  auto* card = host.place(new YennaSettingsCard(rig.controller));
  card->setGeometry(16, 16, 428, card->sizeHint().height());
  // Reads the surface from the theme the card has at the time of the call, so the same check
  // serves before and after the change. Each label must use one of the palette's two text colours
  // and stand out from the card.
  const auto check = [&](Brightness b) {
    const AppPalette& pal = b == Brightness::dark ? AppPalette::dark : AppPalette::light;
    const QRgb surface = appThemeOf(card).components.card.color;
    for (QLabel* label : card->findChildren<QLabel*>()) {
      // Empty labels show nothing, so their colour does not matter.
      if (label->text().isEmpty()) {
        continue;
      }
      const QRgb colour = label->palette().color(QPalette::WindowText).rgba();
      EXPECT_TRUE(colour == pal.textPrimary || colour == pal.textSecondary)
          << label->text().toStdString();
      EXPECT_GE(contrastRatio(colour, surface), 4.5) << label->text().toStdString();
    }
  };
  EXPECT_EQ(card->titleText()->palette().color(QPalette::WindowText).rgba(),
            AppPalette::dark.textPrimary);
  check(Brightness::dark);
  savePicture(host, QStringLiteral("yenna_settings_card_made_apart_dark.png"));
  // Replaces the theme on the host while the card is alive; the card has to pick up the new
  // colours from its parent.
  setAppTheme(&host, buildAppTheme(Brightness::light, QLocale(QLocale::English)));
  settleEvents();
  check(Brightness::light);
}

// Walks the card through its states: key present and companion on, companion off, and no key at
// all.
TEST_F(YennaKeyViewsTest, SettingsCardFollowsTheSwitchesAndTheKey) {
  rig.start(backend->origin(), backend->caFile(), kGoodKey);
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    const QString theme = screen_testing::themeName(b);
    // Each pass ends with the companion switched off, so the next one has to switch it on again.
    waitForTask(rig.controller->setYennaEnabled(true));
    ScreenHost host(b, "en", QSize(460, 300));
    auto* card = new YennaSettingsCard(rig.controller, &host);
    host.place(card);
    // A layout without a height for its width gives no positive value here; the size hint then
    // serves instead.
    card->setGeometry(
        16, 16, 428,
        card->heightForWidth(428) > 0 ? card->heightForWidth(428) : card->sizeHint().height());
    EXPECT_TRUE(card->enabledSwitch()->isChecked());
    EXPECT_TRUE(card->proactiveRow()->isVisibleTo(card));
    EXPECT_EQ(card->keyButton()->text(), QStringLiteral("Replace key"));
    EXPECT_TRUE(card->removeButton()->isVisibleTo(card));
    savePicture(host, QStringLiteral("yenna_settings_card_key_") + theme + QStringLiteral(".png"));

    card->proactiveRow()->setFocus();
    // Clicks the row near its corner and not the switch, to show that the whole row reacts.
    QTest::mouseClick(card->proactiveRow(), Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(spinUntil([&] { return rig.controller->state().proactive; }));
    EXPECT_EQ(rig.storage->entries().value(kYennaProactiveEntry), QStringLiteral("true"));
    EXPECT_TRUE(card->proactiveSwitch()->isChecked());

    card->enabledSwitch()->click();
    ASSERT_TRUE(spinUntil([&] { return !rig.controller->state().enabled; }));
    EXPECT_FALSE(card->proactiveRow()->isVisibleTo(card));
    EXPECT_TRUE(card->keyButton()->isVisibleTo(card)) << "the key buttons stay";
    EXPECT_TRUE(card->removeButton()->isVisibleTo(card));
    EXPECT_TRUE(card->statusText()->text().startsWith(QStringLiteral("Yenna AI is hidden")));
    settleEvents();
    // The hidden row changes the height the card needs, so it is measured again before the
    // picture.
    const int h = card->heightForWidth(428);
    card->setGeometry(16, 16, 428, h > 0 ? h : card->sizeHint().height());
    savePicture(host, QStringLiteral("yenna_settings_card_off_") + theme + QStringLiteral(".png"));
    // The setting outlives the card. Left on, the click in the next pass would turn it off and the
    // wait for it would fail.
    waitForTask(rig.controller->setYennaProactive(false));
  }
  // With the companion on again, the missing key alone must be the reason why the proactive row is
  // hidden.
  waitForTask(rig.controller->setYennaEnabled(true));
  waitForTask(rig.controller->removeYennaKey());
  ScreenHost host(Brightness::light, "en", QSize(460, 260));
  auto* card = new YennaSettingsCard(rig.controller, &host);
  host.place(card);
  card->setGeometry(16, 16, 428, 200);
  EXPECT_EQ(card->keyButton()->text(), QStringLiteral("Add Google AI Studio key"));
  EXPECT_FALSE(card->removeButton()->isVisibleTo(card));
  EXPECT_FALSE(card->proactiveRow()->isVisibleTo(card));
  EXPECT_TRUE(card->statusText()->text().startsWith(QStringLiteral("Connect a Google AI Studio")));
  savePicture(host, QStringLiteral("yenna_settings_card_no_key_light.png"));

  // Cancelling the dialog shows no snack bar.
  card->keyButton()->click();
  settleEvents(20);
  auto* dialog = host.findChild<YennaKeyDialog*>();
  ASSERT_NE(dialog, nullptr);
  // With no key stored, the same button opens the dialog for connecting and not the one for
  // replacing.
  EXPECT_FALSE(dialog->replacing());
  dialog->cancelButton()->click();
  ASSERT_TRUE(spinUntil([&] { return host.findChild<ModalOverlay*>() == nullptr; }));
  settleEvents();
  EXPECT_EQ(host.findChild<SnackBar*>(), nullptr);
}

// ---- launcher and bubble ----

YennaNudge nudgeOf(const QString& id, YennaNudgeKind kind, const QString& text) {
  YennaNudge n;
  n.id = id;
  n.kind = kind;
  n.text = text;
  return n;
}

// Gives the button new inputs step by step and checks which of them start the bounce, first with
// motion and then without.
TEST(YennaLauncherTest, ANewNudgeBouncesTheSameDoesNotAndReducedMotionGlowsSteadily) {
  registerAppFonts();
  ScreenHost host(Brightness::light, "en", QSize(200, 200));
  YennaLauncherButton::Inputs in;
  auto* launcher = new YennaLauncherButton(in, &host);
  launcher->show();
  // Without the attention flag there is no glow value at all, rather than one of zero.
  EXPECT_FALSE(launcher->glowAlpha().has_value());
  in.attention = true;
  in.nudge = QStringLiteral("nudge-1");
  launcher->setInputs(in);
  EXPECT_TRUE(launcher->pop()->running());
  // Ends the first bounce by hand; otherwise it would still be running and the next check could
  // not tell whether a new one had begun.
  launcher->pop()->stopAt(0);
  launcher->setInputs(in);
  EXPECT_FALSE(launcher->pop()->running()) << "the same id does not bounce again";
  // The id alone decides: a different one starts the bounce although nothing else in the inputs
  // has changed.
  in.nudge = QStringLiteral("nudge-2");
  launcher->setInputs(in);
  EXPECT_TRUE(launcher->pop()->running());
  launcher->pop()->animation()->setCurrentTime(105);  // a quarter of the way
  EXPECT_GT(launcher->popScale(), 1.0);
  // Part of the way through, the button must be both larger than normal and turned.
  EXPECT_NE(launcher->popRotation(), 0.0);
  ASSERT_TRUE(launcher->glowAlpha().has_value());
  EXPECT_GE(*launcher->glowAlpha(), 0.18);

  ReducedMotion reduced(true);
  // The button is told through its inputs as well. The glow then stays at a fixed strength, and
  // scale and rotation return to rest even though the bounce had been stopped midway.
  in.reducedMotion = true;
  launcher->setInputs(in);
  EXPECT_EQ(launcher->glowAlpha(), 0.35);
  EXPECT_EQ(launcher->popScale(), 1.0);
  EXPECT_EQ(launcher->popRotation(), 0.0);
  EXPECT_FALSE(launcher->pop()->running());
  EXPECT_FALSE(launcher->glow()->running());

  // Pressing shrinks the whole button, at once under reduced motion.
  QTest::mousePress(launcher, Qt::LeftButton, {}, launcher->tabRect().center().toPoint());
  EXPECT_DOUBLE_EQ(launcher->pressScale(), 0.94);
  QTest::mouseRelease(launcher, Qt::LeftButton, {}, launcher->tabRect().center().toPoint());
  EXPECT_DOUBLE_EQ(launcher->pressScale(), 1.0);
}

// Covers the width rule, the limit on lines, the two ways to click, and the place of the tail in
// either reading direction.
TEST(YennaNudgeBubbleTest, WidthLinesAndTheMirroredTail) {
  registerAppFonts();
  // The width is the available space less 84, kept between 160 and 252: 300 gives 216, while 100
  // would give 16 and is raised to 160. The values 244 and 336 hit the two limits exactly.
  const std::pair<int, int> widths[] = {
      {100, 160}, {244, 160}, {300, 216}, {336, 252}, {1200, 252}};
  for (const auto& [available, width] : widths) {
    EXPECT_EQ(nudgeBubbleWidth(available), width) << available;
  }
  ScreenHost host(Brightness::light, "en", QSize(300, 300));
  // Far more text than fits, so the bubble must stop at six lines and mark the cut.
  QString tenLines;
  for (int i = 0; i < 10; ++i) {
    tenLines += QStringLiteral("Line number %1 of a long nudge text ").arg(i + 1);
  }
  YennaNudgeBubble::Inputs in;
  in.nudge = nudgeOf(QStringLiteral("nudge-1"), YennaNudgeKind::stuckHint, tenLines);
  in.maxWidth = 200;
  int accepted = 0;
  int dismissed = 0;
  in.onAccept = [&] { ++accepted; };
  in.onDismiss = [&] { ++dismissed; };
  auto* bubble = new YennaNudgeBubble(in, &host);
  bubble->show();
  // The limit applies to the card, and the tail comes on top of it.
  EXPECT_LE(bubble->width(), 200 + YennaNudgeBubble::kTailWidth);
  EXPECT_EQ(bubble->textLines(), 6);
  EXPECT_TRUE(bubble->textElided());
  EXPECT_EQ(bubble->cardRect().left(), 0) << "left to right: the tail is on the right";
  // The close button lies inside the clickable bubble, so its click must dismiss without also
  // accepting.
  bubble->closeButton()->click();
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(accepted, 0);
  // A point 20 pixels from the left edge at half height falls on the card's text area.
  QTest::mouseClick(bubble, Qt::LeftButton, {}, QPoint(20, bubble->height() / 2));
  EXPECT_EQ(accepted, 1);

  in.direction = Qt::RightToLeft;
  auto* mirrored = new YennaNudgeBubble(in, &host);
  EXPECT_EQ(mirrored->cardRect().left(), YennaNudgeBubble::kTailWidth)
      << "right to left: the tail is on the left";
  // Two kinds may share an icon, so the icon alone does not identify the kind.
  EXPECT_EQ(nudgeKindIcon(YennaNudgeKind::encouragement),
            nudgeKindIcon(YennaNudgeKind::idleReturn));
  EXPECT_NE(nudgeKindIcon(YennaNudgeKind::streak), nudgeKindIcon(YennaNudgeKind::stuckHint));
}

// The overlay follows the controller: nothing while off, the bubble while a nudge shows, and a
// tap on it accepts and opens the panel without the greeting.
TEST_F(YennaKeyViewsTest, OverlayShowsTheNudgeAndOpensThePanelFromIt) {
  // The last argument stores the proactive setting as on before the controller loads it.
  rig.start(backend->origin(), backend->caFile(), kGoodKey, true);
  for (const char* lang : {"en", "ar"}) {
    for (Brightness b : {Brightness::light, Brightness::dark}) {
      // Used for the picture and also as part of the nudge's id, so each pass shows a nudge of its
      // own.
      const QString name = QStringLiteral("yenna_launcher_bubble_") + QString::fromLatin1(lang) +
                           QStringLiteral("_") + screen_testing::themeName(b) +
                           QStringLiteral(".png");
      ScreenHost host(b, lang, QSize(520, 420));
      auto* overlay = host.place(new YennaCompanionOverlay(servicesOf(rig), &host));
      EXPECT_EQ(overlay->bubble(), nullptr);
      EXPECT_TRUE(overlay->launcher()->isVisibleTo(overlay));
      // The recorder is shared by all passes; cleared here, it shows just the cue of this nudge.
      rig.cues->played.clear();
      ASSERT_TRUE(rig.controller->showYennaNudge(
          nudgeOf(QStringLiteral("n-") + name, YennaNudgeKind::streak,
                  QStringLiteral("3 in a row! Think you can push it to 5?")),
          true));
      settleEvents();
      ASSERT_NE(overlay->bubble(), nullptr);
      EXPECT_EQ(rig.cues->played, (std::vector<CompanionCue>{CompanionCue::aha}));
      EXPECT_TRUE(overlay->launcher()->inputs().attention);
      // Arabic is laid out from right to left, so the launcher changes sides and the bubble has to
      // stand on its other side.
      const bool rtl = QLatin1String(lang) == QLatin1String("ar");
      const QRect bubble = overlay->bubble()->geometry();
      const QRect launcher = overlay->launcher()->geometry();
      if (rtl) {
        EXPECT_GT(bubble.left(), launcher.left()) << "the launcher sits at the left edge";
      } else {
        EXPECT_LT(bubble.right(), launcher.right()) << "the launcher sits at the right edge";
      }
      // The launcher's widget begins above its visible part by the room for the glow, so that is
      // added before the two tops are compared. At a height of 420 the row starts at int(176.4),
      // which is 176.
      EXPECT_EQ(std::min(bubble.top(), launcher.top() + YennaLauncherButton::kGlowRoom),
                int(overlay->height() * 0.42))
          << "the row starts at 42 % of the height";
      QTest::qWait(260);
      savePicture(host, name);
      // Takes the nudge away from the shared controller, so the next overlay starts without a
      // bubble.
      rig.controller->hideYennaNudge();
    }
  }

  ScreenHost host(Brightness::light, "en", QSize(520, 700));
  auto* overlay = host.place(new YennaCompanionOverlay(servicesOf(rig), &host));
  rig.cues->played.clear();
  ASSERT_TRUE(rig.controller->showYennaNudge(
      nudgeOf(QStringLiteral("n-tip"), YennaNudgeKind::appTip, QStringLiteral("Tip: bookmark")),
      true));
  settleEvents();
  ASSERT_NE(overlay->bubble(), nullptr);
  // Clicks the bubble itself, which counts as accepting the nudge.
  QTest::mouseClick(overlay->bubble(), Qt::LeftButton, {},
                    QPoint(20, overlay->bubble()->height() / 2));
  settleEvents();
  ASSERT_NE(overlay->panelLayer(), nullptr);
  EXPECT_TRUE(rig.controller->panelOpen());
  // Accepting uses the nudge up: it leaves the state and its text becomes the newest message, so
  // the chat goes on from it.
  EXPECT_EQ(rig.controller->state().nudge, std::nullopt);
  EXPECT_EQ(rig.cues->count(CompanionCue::greet), 0) << "opened from a nudge";
  EXPECT_EQ(rig.controller->state().messages.back().content, QStringLiteral("Tip: bookmark"));
  // A second request to open must not stack another panel on the first.
  EXPECT_EQ(overlay->openPanel(false), nullptr) << "already open";
  overlay->panelLayer()->dismiss();
  // The controller learns of the closing with a delay, and the switch below should act on a closed
  // panel.
  ASSERT_TRUE(spinUntil([&] { return !rig.controller->panelOpen(); }));

  waitForTask(rig.controller->setYennaEnabled(false));
  settleEvents();
  EXPECT_FALSE(overlay->launcher()->isVisibleTo(overlay)) << "absent while the companion is off";
  waitForTask(rig.controller->setYennaEnabled(true));
  // The same overlay brings the launcher back when the companion is switched on again; it does not
  // have to be created anew.
  EXPECT_TRUE(overlay->launcher()->isVisibleTo(overlay));
}

}  // namespace
}  // namespace lumora::yenna
