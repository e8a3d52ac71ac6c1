// The command-line tool's output formats and exit codes.

#include <QProcess>

#include <gtest/gtest.h>

namespace lumora {
namespace {

// The exit code starts at -1, which no case expects, so a tool that could not be started fails its
// case instead of passing as a success.
struct ToolRun {
  int exitCode = -1;
  QString out;
};

// The path is built from the LUMORA_BINARY_DIR environment variable, which has to be set for the
// test run. Only standard output is returned, so text on standard error does not enter the
// comparison.
ToolRun runTool(const QStringList& args, const QByteArray& input = {}) {
  QProcess process;
  process.start(qEnvironmentVariable("LUMORA_BINARY_DIR") + QStringLiteral("/bin/qbank-tool"),
                args);
  if (!process.waitForStarted(10000)) {
    // The default result carries -1 and no output.
    return {};
  }
  process.write(input);
  // Closing the channel signals the end of the input. A command that reads its input to the end
  // would otherwise wait until the time limit below.
  process.closeWriteChannel();
  // Waiting also lets QProcess pass on input that is still buffered, which matters for the case
  // that sends about two million bytes.
  process.waitForFinished(20000);
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

// The tool is checked from outside, as a process of its own for each case, so argument parsing,
// reading of the input, output text and exit code are covered together.
TEST(QbankToolTest, PrintsTheRules) {
  struct Case {
    // The arguments go to the process as a list with no shell between, so "&", quotes and spaces
    // arrive unchanged. In the open-test cases they must then come out encoded: "Vectors & Forces"
    // becomes "Vectors%20%26%20Forces", while the characters in "(It's) ~ok!*" other than the
    // space stay as they are.
    QStringList args;
    // Bytes for standard input, left empty for commands that work from arguments alone. The nested
    // cases repeat "[" and "]" up to a million times each; they expect an ordinary exit code 1, so
    // the parser must limit its depth and not overflow the stack.
    QByteArray input;
    // In these cases 0 comes with a result, 1 means that the input is not JSON or has the wrong
    // shape, and 2 means that the arguments are wrong, such as an unknown command or "1.5" for a
    // countdown. With 1 and 2 nothing may be printed on standard output.
    int exitCode;
    // Compared as a whole, with key order, spacing and the final newline. A test-card line reads
    // answered/total, the number left, done or "-", then percent and colour. With 10 questions, 4
    // answered and 3 correct it is "4/10 6 - 75%:amber", since 3 of 4 is 75; a given score of 82.5
    // replaces that and rounds to 83, which is green. Amber starts at 60 and green at 80.
    QString out;
  };
  // Many cases sit on a limit. An exam is available from its exact start, where 12:00+02:00 equals
  // 10:00Z, and closed at its exact end. A draw limit of 250 is cut to 100, and the ids 5, 5, -2,
  // 0, 9 shrink to 5 and 9. A duration of 3719 seconds is 1h 1m 59s and prints as "1h 1m", because
  // the seconds are dropped once there are hours. An answered count of 12 out of 10 is held at 10.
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
      // Nested too deeply: refused as not JSON.
      {{"test", "toc", "1", "s", "t"}, QByteArray(1'000, '[') + QByteArray(1'000, ']'), 1, ""},
      {{"test", "toc", "1", "s", "t"}, QByteArray(100'000, '[') + QByteArray(100'000, ']'), 1, ""},
      {{"test", "toc", "1", "s", "t"},
       "{\"questions\":" + QByteArray(1'000'000, '[') + QByteArray(1'000'000, ']') + "}",
       1,
       ""},
      {{"subject"},
       "{\"id\": \"4\", \"slug\": \" bio \", \"name\": \"Bio\", \"icon_version\": 0}",
       0,
       "{\"id\":4,\"slug\":\"bio\",\"name\":\"Bio\",\"name_en\":\"Bio\",\"name_ar\":\"Bio\","
       "\"icon_url\":null,\"icon_version\":1,\"sort_order\":0,\"enabled_splits\":[\"toc\",\"urt\"]}"
       "\n"},
      {{"subject"}, "{\"slug\": \"a\", \"enabled_splits\": 3}", 1, ""},
      {{"event"},
       "{\"id\": 2, \"random_practice_question_count\": 0, \"subjects\": [{\"subject_code\": "
       "\"bio\", \"tests\": [{\"id\": 5, \"question_count\": \"3\"}]}]}",
       0,
       "{\"id\":2,\"title\":\"Special Event\",\"description\":null,\"force_random_practice\":true,"
       "\"random_practice_question_count\":1,\"random_practice_max_questions\":100,"
       "\"allow_event_wide_random_practice\":true,\"subjects\":[{\"slug\":\"bio\",\"name\":"
       "\"Subject\",\"icon_url\":null,\"icon_version\":1,\"tests\":[{\"id\":\"5\",\"title\":"
       "\"Practice Test\",\"subject\":\"bio\",\"splitKey\":\"toc\",\"groupName\":null,"
       "\"questionCount\":3,\"answeredCount\":0,\"correctCount\":0,\"scorePercent\":0.0,"
       "\"isCompleted\":false,\"passagePreview\":null}]}]}\n"},
      {{"event"}, "[1]", 1, ""},
      {{"urt-eligible"},
       "{\"grade\": \"12.0\", \"educational_system_code\": \" STEM \"}",
       0,
       "true\n"},
      {{"urt-eligible"},
       "[{\"grade\": 12, \"college_id\": 3, \"educational_system_id\": 1}]",
       0,
       "false\n"},
      {{"urt-eligible"}, "nope", 1, ""},
      {{"icon-url", " https://cdn.test/a.png ", "0"}, {}, 0, "https://cdn.test/a.png?v=1\n"},
      {{"icon-url", "https://cdn.test/a.png?s=1", "4"}, {}, 0, "https://cdn.test/a.png?s=1&v=4\n"},
      {{"icon-url", "HTTPS://cdn.test/a.png", "2"}, {}, 0, "none\n"},
      {{"icon-url", "https://a", "x"}, {}, 2, ""},
      {{"icon-keys", "Arabic Language", "3"}, {}, 0, "arabic_language:v3 arabic_language:latest\n"},
      {{"icon-keys", "!!", "0"}, {}, 0, "subject:v1 subject:latest\n"},
      {{"icon-keys", "a"}, {}, 2, ""},
      {{"exam-status", "2026-12-16T10:00:00Z"},
       "{\"starts_at\": \"2026-12-16T10:00:01Z\", \"ends_at\": \"2026-12-16T11:00:00Z\"}",
       0,
       "upcoming\n"},
      {{"exam-status", "2026-12-16T12:00:00+02:00"},
       "{\"starts_at\": \"2026-12-16T10:00:00Z\", \"ends_at\": \"2026-12-16T11:00:00Z\"}",
       0,
       "available\n"},
      {{"exam-status", "2026-12-16T11:00:00Z"},
       "{\"starts_at\": \"2026-12-16T10:00:00Z\", \"ends_at\": \"2026-12-16T11:00:00Z\"}",
       0,
       "closed\n"},
      {{"exam-status", "2026-12-17T10:00:00.000Z"},
       "{\"availability_status\": \"submitted\", \"results_released_at\": "
       "\"2026-12-17T10:00:00Z\"}",
       0,
       "results_released\n"},
      {{"exam-status", "2026-12-16T10:00:00Z"},
       "{\"availability_status\": \"in_progress\", \"attempt_deadline_at\": "
       "\"2026-12-16T10:00:00.000001Z\"}",
       0,
       "in_progress\n"},
      {{"exam-status", "yesterday"}, "{}", 2, ""},
      {{"exam-status", "2026-12-16T10:00:00Z"}, "[1]", 1, ""},
      {{"countdown", "3600"}, {}, 0, "01:00:00\n"},
      {{"countdown", "59"}, {}, 0, "00:59\n"},
      {{"countdown", "-4"}, {}, 0, "00:00\n"},
      {{"countdown", "1.5"}, {}, 2, ""},
      {{"duration", "3719"}, {}, 0, "1h 1m\n"},
      {{"duration", "61"}, {}, 0, "1m 1s\n"},
      {{"duration"}, {}, 2, ""},
      {{"iso", "1797415200123456"}, {}, 0, "2026-12-16T10:00:00.123456Z\n"},
      {{"iso", "1797415200120000"}, {}, 0, "2026-12-16T10:00:00.120Z\n"},
      {{"iso", "soon"}, {}, 2, ""},
      {{"draw-params", "-7", "250", " ", "5", "5", "-2", "0", "9"},
       {},
       0,
       "{\"p_event_id\":-7,\"p_subject_slug\":\"all\",\"p_limit\":100,\"p_test_ids\":[5,9]}\n"},
      {{"draw-params", "1", "twenty", "physics"}, {}, 2, ""},
      {{"open-test", "42", "Vectors & Forces", "physics", "toc"},
       {},
       0,
       "/tolmi/tests/42?title=Vectors%20%26%20Forces&subject=physics&isUrt=false\n"},
      {{"open-test", "42", "Vectors & Forces", "physics", "urt"},
       {},
       0,
       "/tolmi/tests/42?title=Vectors%20%26%20Forces&subject=physics&isUrt=true"
       "&mode=split_passage\n"},
      // The id is one path segment: its "/", "?" and "&" cannot open another route.
      {{"open-test", "7/../x?a=1&b", "(It's) ~ok!*", "arabic lang", "toc"},
       {},
       0,
       "/tolmi/tests/7%2F..%2Fx%3Fa%3D1%26b?title=(It's)%20~ok!*&subject=arabic%20lang"
       "&isUrt=false\n"},
      {{"open-test", "1", "\u0642", "s", "toc"},
       {},
       0,
       "/tolmi/tests/1?title=%D9%82&subject=s&isUrt=false\n"},
      {{"open-test", "1", "t", "s", "passage"}, {}, 2, ""},
      {{"test-card"},
       "{\"questionCount\": 10, \"answeredCount\": 12}",
       0,
       "10/10 0 done 0%:rose\n"},
      {{"test-card"}, "{\"questionCount\": 0}", 0, "0/0 0 - -\n"},
      {{"test-card"}, "{\"questionCount\": 0, \"isCompleted\": true}", 0, "0/0 0 done 0%:rose\n"},
      {{"test-card"},
       "{\"questionCount\": 10, \"answeredCount\": 4, \"correctCount\": 3}",
       0,
       "4/10 6 - 75%:amber\n"},
      {{"test-card"},
       "{\"questionCount\": 10, \"answeredCount\": 4, \"correctCount\": 3, "
       "\"scorePercent\": 82.5}",
       0,
       "4/10 6 - 83%:green\n"},
      {{"test-card"},
       "{\"questionCount\": 8, \"answeredCount\": 3, \"scorePercent\": 140}",
       0,
       "3/8 5 - 100%:green\n"},
      {{"test-card"},
       "{\"questionCount\": 8, \"answeredCount\": 3, \"scorePercent\": 66.666}",
       0,
       "3/8 5 - 67%:amber\n"},
      {{"test-card"},
       "{\"questionCount\": 5, \"answeredCount\": 1, \"scorePercent\": 59}",
       0,
       "1/5 4 - 59%:rose\n"},
      {{"test-card"},
       "{\"questionCount\": 5, \"answeredCount\": 1, \"scorePercent\": 60}",
       0,
       "1/5 4 - 60%:amber\n"},
      {{"test-card"},
       "{\"questionCount\": 5, \"answeredCount\": 1, \"scorePercent\": 79}",
       0,
       "1/5 4 - 79%:amber\n"},
      {{"test-card"},
       "{\"questionCount\": 5, \"answeredCount\": 1, \"scorePercent\": 80}",
       0,
       "1/5 4 - 80%:green\n"},
      {{"test-card"},
       "{\"questionCount\": 5, \"answeredCount\": 1, \"scorePercent\": 1e300}",
       0,
       "1/5 4 - 100%:green\n"},
      {{"test-card"}, "{\"questionCount\": 5, \"answeredCount\": 4}", 0, "4/5 1 - 0%:rose\n"},
      {{"test-card"}, "{\"questionCount\": -3, \"answeredCount\": -1}", 0, "0/0 0 - -\n"},
      {{"test-card"}, "[1]", 1, ""},
  };
  // The checks are not fatal, so one failing case does not hide the later ones; the joined
  // arguments in the message tell which case it was.
  for (const Case& c : cases) {
    const ToolRun run = runTool(c.args, c.input);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString();
    EXPECT_EQ(run.out, c.out) << c.args.join(' ').toStdString();
  }
  // This command stands outside the table because its output is checked by shape and not against a
  // fixed text.
  const ToolRun id = runTool({"attempt-id", "5", "9"});
  EXPECT_EQ(id.exitCode, 0);
  // The output ends with a newline, which has to go before the split or it would count toward the
  // length of the last part.
  const QStringList parts = id.out.trimmed().split(':');
  // Fatal, because the lines below index up to part 4.
  ASSERT_EQ(parts.size(), 5);
  EXPECT_EQ(parts[0], "toc");
  EXPECT_EQ(parts[3].size() >= 10, true);
  // The length is exact here, while part 3 only has a lower bound of 10 characters.
  EXPECT_EQ(parts[4].size(), 16);
}

}  // namespace
}  // namespace lumora
