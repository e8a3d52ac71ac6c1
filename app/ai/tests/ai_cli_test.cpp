// lumora-ai-cli's output formats, the grading one against the local backend.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/ai/tests/cli_process.h"
#include "app/core/secure_storage.h"
#include "app/data/backend_client.h"
#include "app/data/tests/devbackend_fixture.h"

namespace lumora::essays {
namespace {

using lumora::testing::CliRun;

CliRun cli(const QStringList& args) {
  return lumora::testing::runAiCli(args);
}

class AiCliTest : public ::testing::Test {
 protected:
  // Writes the bytes under the test's own directory and returns the full path. The local QFile
  // closes on return, which flushes the data before the tool's process opens it. Reusing a name
  // replaces the earlier content, as the nesting loop does with deep.json.
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // One directory per test, deleted with the fixture, so files can't leak from one test into the
  // next.
  QTemporaryDir dir;
};

TEST_F(AiCliTest, CheckImageAndUuid) {
  // The length is given explicitly: 8 signature bytes plus the 4 of "rest" make 12. The type comes
  // from these bytes, since neither a.bin nor photo.jpg suggests PNG.
  const QString png = file(QStringLiteral("a.bin"), QByteArray("\x89PNG\r\n\x1a\nrest", 12));
  EXPECT_EQ(cli({"check-image", png, "photo.jpg"}).out, QStringLiteral("ok image/png\n"));
  const QString gif = file(QStringLiteral("b.gif"), "GIF89a....");
  const CliRun refused = cli({"check-image", gif, "b.gif"});
  EXPECT_EQ(refused.out, QStringLiteral("error Unsupported format. Upload JPEG, PNG, or WebP.\n"));
  EXPECT_EQ(refused.code, 1);
  const QStringList keys = cli({"uuid", "3"}).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(keys.size(), 3);
  // Besides the lower-case hex layout, this pins the version digit to 4 and the variant digit to
  // 8, 9, a or b.
  static const QRegularExpression v4(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  for (const QString& key : keys) {
    EXPECT_TRUE(v4.match(key).hasMatch()) << key.toStdString();
  }
}

TEST_F(AiCliTest, ReadSetAndCatalog) {
  // Question 701 leaves out nearly everything, so its line shows the defaults: 10 points, no
  // minimum, text and image both allowed. The subject comes out trimmed and in lower case, and 50
  // used of 50 gives "reached 1".
  const QString set =
      file(QStringLiteral("set.json"), R"({"essay_id":7,"essay":{"title":"Cell Biology",
    "subject":" Biology "},"quota":{"used_today":50,"daily_limit":50},"questions":[
    {"question_id":701,"attempts":[{}]},{"question_id":703,"points":8,"min_words":150,
    "allow_text":false,"is_bookmarked":true}]})");
  EXPECT_EQ(cli({"read-set", set}).out,
            QStringLiteral("set 7 | Cell Biology | subject=biology | quota 50/50 | reached 1 | "
                           "questions 2\n"
                           "question 701 | points 10 | min 0 | text 1 | image 1 | bookmarked 0 | "
                           "attempts 1\n"
                           "question 703 | points 8 | min 150 | text 0 | image 1 | bookmarked 1 | "
                           "attempts 0\n"));
  // The slug "Bio" and the unit_id "BIO" both become "bio", so the entry matches its unit. An id
  // may be a string under source_id or a number under id. The second mapping has no unit or title
  // and prints an empty unit and the title "Essay Set".
  const QString catalog = file(QStringLiteral("catalog.json"), R"({"enrolled":true,
    "units":[{"slug":"Bio","name":" Biology "}],"mappings":[{"source_id":"7","unit_id":"BIO",
    "title":"Cell Biology"},{"id":8}]})");
  EXPECT_EQ(cli({"read-catalog", catalog}).out,
            QStringLiteral("catalog 1 | units 1 | mappings 2\nunit bio | Biology\n"
                           "entry 7 | bio | Cell Biology\nentry 8 |  | Essay Set\n"));
  // Unlike the catalogue's source_id, a question_id given as a string is an error, not a value to
  // convert.
  const QString bad = file(QStringLiteral("bad.json"), R"({"questions":[{"question_id":"701"}]})");
  const CliRun failed = cli({"read-set", bad});
  EXPECT_EQ(failed.out, QStringLiteral("error TypeError: \"question_id\" must be a number\n"));
  // Only the prefix is compared, which leaves the wording for a missing file open.
  EXPECT_EQ(cli({"read-catalog", dir.filePath(QStringLiteral("none.json"))}).out.left(6),
            QStringLiteral("error "));
  // Deep nesting must end in an ordinary error answer and not exhaust the stack. A depth of 1,000
  // is already refused, and the larger ones must fail the same way.
  for (const int depth : {1'000, 100'000, 1'000'000}) {
    const QString deep =
        file(QStringLiteral("deep.json"),
             "{\"questions\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}");
    const CliRun refusedDeep = cli({"read-set", deep});
    EXPECT_TRUE(refusedDeep.out.startsWith(QStringLiteral("error not JSON"))) << depth;
  }
}

TEST_F(AiCliTest, GradeAgainstTheLocalBackend) {
  LUMORA_START_DEVBACKEND(server);
  auto storage = std::make_shared<InMemorySecureStorage>();
  auto clock = std::make_shared<FakeClock>(QDateTime::currentMSecsSinceEpoch());
  auto client = server->makeClient(storage, clock);
  QString why;
  // Must come before the token is read, because currentSession() is dereferenced just below.
  // ASSERT stops the test here if the sign-in fails.
  ASSERT_TRUE(lumora::testing::signInAsGoogleStudent(*client, *server, &why)) << why.toStdString();
  const QString token = client->currentSession()->accessToken;
  const QStringList common = {"grade", "--base", server->origin(), "--token",
                              token,   "--ca",   server->caFile()};
  const QString text = QStringLiteral("cell wall chloroplast vacuole nucleus photosynthesis");
  EXPECT_EQ(cli(common + QStringList{"--question", "701", "--key", "k1", "--text", text}).out,
            QStringLiteral("ok dedup=0 points=8 score=8/10 quota=1/50\n"));
  // The same key sent again returns the first result with dedup=1, and the quota stays at 1/50: a
  // retry isn't counted twice.
  EXPECT_EQ(cli(common + QStringList{"--question", "701", "--key", "k1", "--text", text}).out,
            QStringLiteral("ok dedup=1 points=8 score=8/10 quota=1/50\n"));
  const QString png = file(QStringLiteral("p.png"), QByteArray("\x89PNG\r\n\x1a\nrest", 12));
  // A new key counts as a new grading, so the quota moves on to 2/50. This also depends on the
  // runs above, as the server keeps its count for the whole test.
  EXPECT_EQ(cli(common + QStringList{"--question", "702", "--key", "k2", "--image", png, "--name",
                                     "drawing.png"})
                .out,
            QStringLiteral("ok dedup=0 points=5 score=5/10 quota=2/50\n"));
  EXPECT_EQ(cli(common + QStringList{"--question", "703", "--key", "k3", "--text", "words"}).out,
            QStringLiteral("error TEXT_NOT_ALLOWED This question takes a photo of your answer "
                           "only.\n"));
}

TEST_F(AiCliTest, ComposerAttemptAndLinkFormats) {
  // The attempt arguments are the awarded score, the maximum and the correct flag. 2.97 of 5 is
  // 59.4 %, shown as 59% and not passed, although the score itself rounds to 3.0. For the rubric,
  // 3 / 5 = 0.60 is green and 2.9 / 5 = 0.58 is amber.
  const struct {
    QStringList args;
    QString out;
  } cases[] = {
      {{"photo-name", "IMG_0412.PNG"}, "IMG_0412.jpg\n"},
      {{"photo-size", "1572864"}, "1.50 MB\n"},
      {{"words", "one  two\tthree\n"}, "3\n"},
      {{"set-link", "7", "Cells & Tissues", "biology"},
       "/essays/set/7?title=Cells+%26+Tissues&subject=biology\n"},
      {{"saved-link", "12", "340", "Cell Biology", "biology"},
       "/essays/set/12?questionId=340&title=Cell+Biology&subject=biology\n"},
      {{"attempt", "7.5", "10", "false"}, "7.5 / 10 (75%)\npassed\n"},
      {{"attempt", "2.97", "5", "false"}, "3.0 / 5 (59%)\nnot passed\n"},
      {{"rubric", "3", "5"}, "3.0 / 5.0 0.60 green\n"},
      {{"rubric", "2.9", "5"}, "2.9 / 5.0 0.58 amber\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli(c.args).out, c.out) << c.args.join(u' ').toStdString();
  }
  // Arguments that can't be read exit with 2, apart from the 1 of a refused image.
  EXPECT_EQ(cli({"attempt", "7", "ten", "no"}).code, 2);
}

TEST_F(AiCliTest, OptimizeAndBrowserLists) {
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  // Pads the 8 signature bytes with zeros to exactly 100,000 bytes. 100000 / 1024 is 97.66, hence
  // the "98 KB" below.
  png.append(QByteArray(100'000 - png.size(), '\0'));
  const QString in = file(QStringLiteral("notes.png"), png);
  const QString target = dir.filePath(QStringLiteral("out.bin"));
  EXPECT_EQ(cli({"optimize", in, "notes.png", target}).out,
            QStringLiteral("unchanged notes.png\n98 KB / 5 MB limit\n"));
  QFile written(target);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  // An unchanged photo is still written to the target, byte for byte.
  EXPECT_EQ(written.readAll(), png);

  // Sets 1 and 2 share a folder because " Unit 1 " is trimmed, set 3 has no group and is listed
  // directly, and set 4 belongs to another subject and must not appear.
  const QString catalog = file(QStringLiteral("catalog.json"), R"({"enrolled":true,
    "units":[{"slug":"biology","name":"Biology"}],"mappings":[
    {"id":1,"unit_id":"biology","title":"Cell Biology","group_name":" Unit 1 "},
    {"id":2,"unit_id":"biology","title":"Tissues","group_name":"Unit 1","last_status":"completed"},
    {"id":3,"unit_id":"biology","title":"Genetics"},
    {"id":4,"unit_id":"physics","title":"Motion"}]})");
  EXPECT_EQ(cli({"browser-lists", catalog, " Biology "}).out,
            QStringLiteral("folder Unit 1 1,2\ndirect 3\n"));
  // Only set 2 is completed. The direct list is then empty and prints no line at all.
  EXPECT_EQ(cli({"browser-lists", catalog, "biology", "--filter", "completed"}).out,
            QStringLiteral("folder Unit 1 2\n"));
  EXPECT_EQ(cli({"browser-lists", catalog, "biology", "--search", "gen"}).out,
            QStringLiteral("direct 3\n"));
  // An unknown filter name is a usage error, not an empty result.
  EXPECT_EQ(cli({"browser-lists", catalog, "biology", "--filter", "done"}).code, 2);
}

}  // namespace
}  // namespace lumora::essays
