// The command-line tool's output formats and exit codes.

#include <QProcess>

#include <gtest/gtest.h>

namespace lumora {
namespace {

struct ToolRun {
  int exitCode = -1;
  QString out;
};

ToolRun runTool(const QStringList& args, const QByteArray& input = {}) {
  QProcess process;
  process.start(qEnvironmentVariable("LUMORA_BINARY_DIR") + QStringLiteral("/bin/qbank-tool"),
                args);
  if (!process.waitForStarted(10000)) {
    return {};
  }
  process.write(input);
  process.closeWriteChannel();
  process.waitForFinished(20000);
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

TEST(QbankToolTest, PrintsTheRules) {
  struct Case {
    QStringList args;
    QByteArray input;
    int exitCode;
    QString out;
  };
  const std::vector<Case> cases = {
      {{"shuffle", "0", "1", "A", "B", "C", "D"}, {}, 0, "A,D,C,B\n"},
      {{"fnv1a32", "abc"}, {}, 0, "1a47e90b\n"},
      {{"image-urls"},
       "\"https://a.test/1.png, https://a.test/2.png\"",
       0,
       "[\"https://a.test/1.png\",\"https://a.test/2.png\"]\n"},
      {{"clean-passage"}, "<p>One</p><p>Two <b> x </b></p>", 0, "One\n\nTwo **x**\n"},
      {{"direction", "\u0645\u0631\u062D\u0628\u0627 ab"}, {}, 0, "rtl\n"},
      {{"list-row", "urt", "english"},
       "{\"id\": 4}",
       0,
       "{\"id\":\"4\",\"title\":\"URT Reading Test\",\"subject\":\"english\",\"splitKey\":\"urt\","
       "\"groupName\":\"Reading Comprehension\",\"questionCount\":0,\"answeredCount\":0,"
       "\"correctCount\":0,\"scorePercent\":0.0,\"isCompleted\":false,\"passagePreview\":null}\n"},
      {{"test", "urt", "9", "english"},
       "[]",
       0,
       "{\"test_id\":\"9\",\"title\":\"URT Reading\",\"subject\":\"english\",\"split_key\":\"urt\","
       "\"passage_title\":null,\"passage_text\":null,\"passage_image\":null,\"passage_images\":[],"
       "\"passage_source\":null,\"questions\":[],\"duration_minutes\":null}\n"},
      {{"shuffle", "-1", "1", "A"}, {}, 2, ""},
      {{"nonsense"}, {}, 2, ""},
      {{"image-urls"}, "{not json", 1, ""},
      {{"test", "toc", "1", "s", "t"}, "{\"questions\": [1]}", 1, ""},
  };
  for (const Case& c : cases) {
    const ToolRun run = runTool(c.args, c.input);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString();
    EXPECT_EQ(run.out, c.out) << c.args.join(' ').toStdString();
  }
  const ToolRun id = runTool({"attempt-id", "5", "9"});
  EXPECT_EQ(id.exitCode, 0);
  const QStringList parts = id.out.trimmed().split(':');
  ASSERT_EQ(parts.size(), 5);
  EXPECT_EQ(parts[0], "toc");
  EXPECT_EQ(parts[3].size() >= 10, true);
  EXPECT_EQ(parts[4].size(), 16);
}

}  // namespace
}  // namespace lumora
