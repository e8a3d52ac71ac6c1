// lumora-ai-cli's companion commands and their output formats.

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/ai/tests/cli_process.h"
#include "app/data/tests/devbackend_fixture.h"

namespace lumora {
namespace {

using YennaCliRun = testing::CliRun;

// Runs the command-line program with these arguments; the tests read its exit code from code and
// its printed text from out.
YennaCliRun yennaCli(const QStringList& args) {
  return testing::runAiCli(args);
}

class YennaCliTest : public ::testing::Test {
 protected:
  // Writes the bytes into the test's temporary directory and returns the path for the command
  // line. The file object closes on return, so the content is on disk before the program starts,
  // and the directory goes away with the fixture.
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  QTemporaryDir dir;
};

TEST_F(YennaCliTest, KeyCheckAndClassify) {
  EXPECT_EQ(yennaCli({"key-check", "AIzaSyLumoraLocalTestKey_000000001"}).out, "ok\n");
  // A key with another provider's prefix is refused by its shape: no origin is passed here, and
  // the message names the provider it resembles.
  const YennaCliRun groq = yennaCli({"key-check", "gsk_abcdefghijklmnopqrstuvwxyz"});
  EXPECT_EQ(groq.code, 1);
  EXPECT_EQ(groq.out,
            "error That looks like a Groq API key. Please enter a Google AI Studio key "
            "(starts with AQ. or AIza).\n");
  const QString body = file("body.json", R"({"error":{"code":429,"status":"RESOURCE_EXHAUSTED"}})");
  EXPECT_EQ(yennaCli({"classify", "429", body}).out,
            "rateLimited Yenna is temporarily rate-limited by your Google AI Studio quota. Wait a "
            "moment and try again.\n");
  // With --verify the wording speaks of checking a key instead of sending a chat message. The same
  // body is reused although its inner code says 429, so the status given as an argument decides
  // here.
  EXPECT_EQ(yennaCli({"classify", "400", body, "--verify"}).out,
            "unknown Google AI Studio rejected this API key request. Double-check the key and try "
            "again.\n");
}

TEST_F(YennaCliTest, RequestBodyAndContextBlocks) {
  // Two user turns in a row and one image: the expected output folds them into a single user entry
  // with four parts, namely both texts, the image's label and the image data.
  const QString request = file("request.json", R"({"conversation":[
      {"role":"user","content":"ctx"},{"role":"user","content":"q"}],
      "images":[{"label":"Question image 1","mimeType":"image/png","data":"AA=="}]})");
  const YennaCliRun body = yennaCli({"request-body", request});
  EXPECT_TRUE(body.out.startsWith(
      R"({"contents":[{"role":"user","parts":[{"text":"ctx"},{"text":"q"},)"
      R"({"text":"[Attached image: Question image 1]"},)"
      R"({"inlineData":{"mimeType":"image/png","data":"AA=="}}]}],"systemInstruction":)"))
      << body.out.toStdString();
  // One newline in the whole output means the JSON is printed on a single line.
  EXPECT_EQ(body.out.count('\n'), 1);

  // The choice is both selected and correct, so both marks appear in one bracket, while the
  // ungraded question still reads as not graded. The image contributes its label to the block, not
  // its address.
  const QString context = file("context.json", R"({"sourceKind":"toc","subject":"Math",
      "questionType":"mcq","questionText":"1+1?","graded":false,
      "choices":[{"label":"A","text":"2","selected":true,"correct":true}],
      "images":[{"label":"Question image 1","url":" https://x.test/a.png "}]})");
  EXPECT_EQ(yennaCli({"context", context}).out,
            "### Active Study Context\nSubject: Math\nQuestion Type: mcq\n"
            "Student Status: Not graded yet\n\n### Question\n1+1?\n\n### Choices\n"
            "A) 2 [Student Selected, Correct Answer]\n\n### Attached Images (Question image 1)\n");

  // The subject has outer blanks and a capital letter to show that it comes out as "history". The
  // stored answer "Old" must give way to the draft from the command line.
  const QString set =
      file("set.json", R"({"essay_id":4,"essay":{"id":4,"title":"Essays","subject":" History "},
      "questions":[{"question_id":9,"question_text":"Why?","model_answer":"Because.",
      "attempts":[{"attempt_id":1,"answer_text":"Old","score_awarded":7.5,"max_score":10,
      "feedback_markdown":"Fine.","is_correct":true}]}]})");
  // Argument "0" picks the first question. The score 7.5 prints as it is, while the whole number
  // 10 gains a ".0".
  EXPECT_EQ(yennaCli({"essay-context", set, "0", "New draft"}).out,
            "### Active Study Context\nSubject: history\nAssessment: Essays\nQuestion Type: essay\n"
            "Student Status: Answered (Correct)\n\n### Question\nWhy?\n\n### Student Response\n"
            "New draft\n\n### Model Answer\nBecause.\n\n### AI Grading Feedback\n"
            "Score: 7.5/10.0\nFine.\n");
  // The set holds one question, so position 3 is out of range and the command fails with exit code
  // 1.
  EXPECT_EQ(yennaCli({"essay-context", set, "3"}).code, 1);
}

TEST_F(YennaCliTest, ChatAndVerifyAgainstTheStandIn) {
  LUMORA_START_DEVBACKEND(server);
  // Shared connection options; the CA file lets the program accept the local server's certificate.
  const QStringList net = {"--origin", server->origin(),
                           "--key",    "AIzaSyLumoraLocalTestKey_000000001",
                           "--ca",     server->caFile()};
  const YennaCliRun chat = yennaCli(QStringList{"chat"} + net + QStringList{"What is 2+2?"});
  EXPECT_EQ(chat.code, 0);
  EXPECT_TRUE(chat.out.endsWith("\nend\n")) << chat.out.toStdString();
  // The reply must contain an opening \( so that formulas are known to pass through the output
  // unchanged.
  EXPECT_TRUE(chat.out.contains(QStringLiteral("\\("))) << "a formula";

  const YennaCliRun quota = yennaCli(QStringList{"chat"} + net + QStringList{"go #quota"});
  // Words such as #quota in the prompt make the local backend produce a given failure. This one
  // fails before any text, so the error is the whole output.
  EXPECT_EQ(quota.out,
            "error rateLimited Yenna is temporarily rate-limited by your Google AI "
            "Studio quota. Wait a moment and try again.\n");
  const YennaCliRun midstream = yennaCli(QStringList{"chat"} + net + QStringList{"go #midstream"});
  // The leading newline in the expected ending shows that something was printed before the reply
  // broke off.
  EXPECT_TRUE(midstream.out.endsWith(
      "\nerror serverError Google AI Studio is temporarily unavailable (HTTP 500). Please try "
      "again shortly.\n"))
      << midstream.out.toStdString();

  EXPECT_EQ(yennaCli(QStringList{"verify"} + net).out, "ok\n");
  // The options are spelled out again because the shared list already carries the accepted key.
  const YennaCliRun rejected =
      yennaCli({"verify", "--origin", server->origin(), "--key", "AIzaSyLumoraLocalTestKeyREJECTED",
                "--ca", server->caFile()});
  EXPECT_EQ(rejected.out,
            "error invalidApiKey This Google AI Studio API key was rejected. Check "
            "that it is active and has Gemini API access.\n");
}

}  // namespace
}  // namespace lumora
