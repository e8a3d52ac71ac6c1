// The companion's controller against the local generative stand-in and a scripted loopback
// server: hidden prompts, the context in the first turn, a new chat during a reply and a reply
// without text.

#include <gtest/gtest.h>

#include "app/ai/tests/loopback_http_server.h"
#include "app/ai/tests/yenna_test_rig.h"
#include "app/ai/yenna/yenna_context_block.h"

namespace lumora::yenna {
namespace {

using essays::testing::LoopbackHttpServer;
using testing::kGoodKey;
using testing::requestJson;
using testing::spinUntil;
using testing::sseReply;
using testing::sseText;
using testing::YennaRig;

// A context small enough to compare as a whole block. It leaves out passage, images and grading,
// which the request tests do not need.
YennaStudyContext fallingStone() {
  YennaStudyContext c;
  c.sourceKind = QStringLiteral("toc");
  c.subject = QStringLiteral("Physics");
  c.questionType = QStringLiteral("mcq");
  c.questionText = QStringLiteral("How far does a stone fall in $t$ seconds?");
  c.choices = {{QStringLiteral("A"), QStringLiteral("$\\frac{1}{2}gt^2$"), false, true, false}};
  return c;
}

// The texts of the request's turns, by role.
std::vector<std::pair<std::string, std::string>> turnsOf(const QByteArray& request) {
  // Each text part is closed with a bar, so merged parts stay visible: a block and a question in
  // one turn read as "block|question|". Parts without text, such as images, are left out.
  std::vector<std::pair<std::string, std::string>> out;
  const nlohmann::json body = requestJson(request);
  for (const auto& turn : body["contents"]) {
    std::string text;
    for (const auto& part : turn["parts"]) {
      if (part.contains("text")) {
        text += part["text"].get<std::string>() + "|";
      }
    }
    out.emplace_back(turn["role"].get<std::string>(), text);
  }
  return out;
}

// Follows one conversation over two requests: first a prompt that is sent but not shown, then a
// visible question that must carry the earlier reply along.
TEST(YennaControllerRequestTest, HiddenPromptAndContextShapeTheRequest) {
  LoopbackHttpServer server;
  // The first reply opens with a part marked as a thought. Its "Planning" must not turn up in the
  // message, and the two replies are served in this order.
  server.replies.push_back(sseReply(sseText("Planning", true) + sseText("What pulls it down?")));
  server.replies.push_back(sseReply(sseText("Gravity, at $g$.")));
  YennaRig rig;
  rig.start(server.base(), QString(), kGoodKey);
  const YennaStudyContext context = fallingStone();
  rig.controller->setYennaStudyContext(context, &server);

  // No context is passed here, so the one set on the controller just before has to be used.
  waitForTask(rig.controller->sendYennaPrompt(QStringLiteral("  Give a clue.  "), std::nullopt));
  {
    const YennaState& s = rig.controller->state();
    ASSERT_EQ(s.messages.size(), 1u) << "the hidden prompt is not shown";
    EXPECT_EQ(s.messages[0].role, QStringLiteral("assistant"));
    EXPECT_TRUE(s.messages[0].id.endsWith(QStringLiteral("-a")));
    EXPECT_EQ(s.messages[0].content, QStringLiteral("What pulls it down?"));
    EXPECT_FALSE(s.streaming);
    ASSERT_EQ(server.requests.size(), 1u);
    const auto turns = turnsOf(server.requests[0]);
    // The context block and the prompt both belong to the user, so they share one turn. The prompt
    // also arrives without its outer blanks.
    ASSERT_EQ(turns.size(), 1u) << "context and prompt merge into one user turn";
    EXPECT_EQ(turns[0].first, "user");
    EXPECT_EQ(turns[0].second, buildYennaContextBlock(context).toStdString() + "|Give a clue.|");
  }

  // A visible question after the reply, at the same clock time: context first, then the
  // conversation in order; the new messages get ids of their own.
  waitForTask(rig.controller->sendYennaChatText(QStringLiteral("Why?"), std::nullopt));
  const YennaState& s = rig.controller->state();
  // Three messages: the first reply, the question and the second reply. The hidden prompt is still
  // not among them.
  ASSERT_EQ(s.messages.size(), 3u) << s.errorText.value_or(QString()).toStdString();
  EXPECT_FALSE(s.streaming) << s.errorText.value_or(QString()).toStdString();
  EXPECT_EQ(s.messages[1].content, QStringLiteral("Why?"));
  EXPECT_EQ(s.messages[2].content, QStringLiteral("Gravity, at $g$."));
  EXPECT_EQ(s.messages[0].content, QStringLiteral("What pulls it down?"));
  // The fake clock has not moved between the two sends, so ids made from the time alone would
  // collide with the first reply's.
  EXPECT_NE(s.messages[1].id, s.messages[0].id);
  EXPECT_NE(s.messages[2].id, s.messages[0].id);
  EXPECT_TRUE(s.messages[1].id.endsWith(QStringLiteral("-u")));
  const auto turns = turnsOf(server.requests.at(1));
  // Now the block stands alone in its turn: the hidden prompt is not sent again, so the next turn
  // is the model's and there is no user text to merge with.
  ASSERT_EQ(turns.size(), 3u);
  EXPECT_EQ(turns[0].first, "user");
  EXPECT_EQ(turns[0].second, buildYennaContextBlock(context).toStdString() + "|");
  EXPECT_EQ(turns[1], (std::pair<std::string, std::string>{"model", "What pulls it down?|"}));
  EXPECT_EQ(turns[2], (std::pair<std::string, std::string>{"user", "Why?|"}));
}

TEST(YennaControllerRequestTest, TheFirstQuestionMergesWithTheContextBlock) {
  LoopbackHttpServer server;
  server.replies.push_back(sseReply(sseText("Think of $v = gt$.")));
  YennaRig rig;
  rig.start(server.base(), QString(), kGoodKey);
  const YennaStudyContext context = fallingStone();
  // Here the context is handed over with the question itself instead of being set on the
  // controller beforehand.
  waitForTask(rig.controller->sendYennaChatText(QStringLiteral("Help"), context));
  ASSERT_EQ(server.requests.size(), 1u);
  const auto turns = turnsOf(server.requests[0]);
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].second, buildYennaContextBlock(context).toStdString() + "|Help|");
  // The visible question and its reply; the context block goes into the request but is not a
  // message.
  EXPECT_EQ(rig.controller->state().messages.size(), 2u);
}

// Runs the controller against the local backend process. The rig is declared after the server and
// so destroyed first, which disposes of the controller while the backend is still there.
class YennaStandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMORA_START_DEVBACKEND(started);
    server = std::move(started);
    rig.start(server->origin(), server->caFile(), kGoodKey);
  }
  std::unique_ptr<lumora::testing::DevBackendProcess> server;
  YennaRig rig;
};

TEST_F(YennaStandInTest, AReplyWithoutTextShowsTheNoReplyText) {
  // The #silent word makes the backend finish its reply without any text.
  waitForTask(rig.controller->sendYennaChatText(QStringLiteral("hello #silent"), std::nullopt));
  const YennaState& s = rig.controller->state();
  ASSERT_EQ(s.messages.size(), 1u) << "the empty placeholder is gone";
  EXPECT_EQ(s.messages[0].role, QStringLiteral("user"));
  // The ending without text is reported as an error of its own, and not as a problem with the key;
  // the user's question stays in the list.
  EXPECT_EQ(s.errorText, YennaController::kNoReplyText);
  EXPECT_FALSE(s.keyProblem);
  EXPECT_FALSE(s.streaming);
  EXPECT_EQ(s.action, YennaAction::none);
}

TEST_F(YennaStandInTest, ANewChatDuringAReplyLeavesNoTraceOfIt) {
  const QString first = QStringLiteral("How far does a stone fall?");
  const QString second = QStringLiteral("What is a derivative?");
  bool restarted = false;
  std::optional<QCoro::Task<void>> secondSend;
  // Waits for the first visible text of the reply, so the new chat starts while the first stream
  // is truly under way. The flag keeps later changes from starting it again.
  const ListenerId id = rig.controller->addListener([&] {
    const YennaState& s = rig.controller->state();
    if (!restarted && s.streaming && !s.messages.empty() && !s.messages.back().content.isEmpty()) {
      restarted = true;
      // Deferred to the next turn of the event loop, so the controller is not restarted from
      // inside its own notification.
      QTimer::singleShot(0, [&] {
        rig.controller->startNewYennaChat();
        secondSend.emplace(rig.controller->sendYennaChatText(second, std::nullopt));
      });
    }
  });
  auto firstSend = rig.controller->sendYennaChatText(first, std::nullopt);
  // The second send must exist before it can be awaited. Both tasks are then run to their end, so
  // nothing of the first reply can still arrive after the check.
  ASSERT_TRUE(spinUntil([&] { return secondSend.has_value(); }));
  waitForTask(std::move(*secondSend));
  waitForTask(std::move(firstSend));
  // The listener refers to local variables of this test and must be gone before they are.
  rig.controller->removeListener(id);
  const std::vector<YennaChatMessage> messages = rig.controller->state().messages;
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].content, second);
  const QString reply = messages[1].content;
  EXPECT_FALSE(reply.isEmpty());

  // The same question alone streams the same reply: nothing of the first one got in.
  rig.controller->startNewYennaChat();
  // Serves as the measure: with no other chat in progress the reply has to be equal, character for
  // character.
  waitForTask(rig.controller->sendYennaChatText(second, std::nullopt));
  ASSERT_EQ(rig.controller->state().messages.size(), 2u);
  EXPECT_EQ(rig.controller->state().messages[1].content, reply);
}

}  // namespace
}  // namespace lumora::yenna
