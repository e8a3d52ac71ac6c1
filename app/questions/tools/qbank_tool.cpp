// qbank-tool: the question bank's pure rules from the command line.
//
//   qbank-tool shuffle SEED QID CHOICE...     the session order of the choices, joined by ","
//   qbank-tool fnv1a32 TEXT                    the hash as 8 lower-case hex digits
//   qbank-tool image-urls < json               the image list of one JSON value, as a JSON array
//   qbank-tool clean-passage < text            the cleaned passage text
//   qbank-tool direction [TEXT] (or stdin)     "rtl" or "ltr"
//   qbank-tool list-row toc|urt SUBJECT < row  a backend list row in its cache form
//   qbank-tool test toc ID SUBJECT TITLE < answer
//   qbank-tool test urt ID SUBJECT < answer    a content answer as the cached test
//   qbank-tool attempt-id QID CHOICE           a local attempt id
//   qbank-tool subject < object                a subject object as the app writes it
//   qbank-tool event < object                  a special event in its stored form
//   qbank-tool urt-eligible < profile          "true" or "false"
//   qbank-tool icon-url URL VERSION            the versioned icon address or "none"
//   qbank-tool icon-keys SLUG VERSION          the version key and the latest key
//   qbank-tool exam-status NOW < entry         an exams-list entry's status key at NOW (ISO-8601)
//   qbank-tool countdown SECONDS               the exam countdown, "mm:ss" or "hh:mm:ss"
//   qbank-tool duration SECONDS                the short duration, "45s", "1h 30m"
//   qbank-tool iso MICROSECONDS                the UTC time of microseconds since the epoch
//   qbank-tool open-test ID TITLE SUBJECT toc|urt
//                                              the location a test card opens
//   qbank-tool test-card < item                a list item's card: solved/total, left, "done"
//                                              or "-", the ring as percent%:band or "-"
//   qbank-tool draw-params EVENT_ID LIMIT SLUG [TEST_ID...]
//                                              the random practice draw's parameters as JSON
//
// Exit status: 0 done, 1 bad input, 2 bad arguments (with the usage).

#include <QString>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/bounded_json.h"
#include "app/data/attempt_outbox.h"
#include "app/data/student_profile.h"
#include "app/data/student_profile_loader.h"
#include "app/data/subject_icon_cache.h"
#include "app/questions/catalogue/special_events.h"
#include "app/questions/catalogue/student_subject.h"
#include "app/questions/exams/exam_format.h"
#include "app/questions/exams/exam_records.h"
#include "app/questions/lists/test_list_item.h"
#include "app/questions/lists/test_locations.h"
#include "app/questions/passages/passage_text.h"
#include "app/questions/player/practice_test.h"
#include "app/questions/player/test_content_fetchers.h"
#include "app/questions/practice_sets/random_practice.h"
#include "app/questions/views/test_cards.h"
#include "app/ui/rings.h"

namespace {

using lumora::QuestionJson;

constexpr const char* kUsage =
    "usage: qbank-tool shuffle SEED QID CHOICE...\n"
    "       qbank-tool fnv1a32 TEXT\n"
    "       qbank-tool image-urls < JSON\n"
    "       qbank-tool clean-passage < TEXT\n"
    "       qbank-tool direction [TEXT]\n"
    "       qbank-tool list-row toc|urt SUBJECT < ROW\n"
    "       qbank-tool test toc ID SUBJECT TITLE < ANSWER\n"
    "       qbank-tool test urt ID SUBJECT < ANSWER\n"
    "       qbank-tool attempt-id QID CHOICE\n"
    "       qbank-tool subject < OBJECT\n"
    "       qbank-tool event < OBJECT\n"
    "       qbank-tool urt-eligible < PROFILE\n"
    "       qbank-tool icon-url URL VERSION\n"
    "       qbank-tool icon-keys SLUG VERSION\n"
    "       qbank-tool exam-status NOW < ENTRY\n"
    "       qbank-tool countdown SECONDS\n"
    "       qbank-tool duration SECONDS\n"
    "       qbank-tool iso MICROSECONDS\n"
    "       qbank-tool open-test ID TITLE SUBJECT toc|urt\n"
    "       qbank-tool test-card < ITEM\n"
    "       qbank-tool draw-params EVENT_ID LIMIT SLUG [TEST_ID...]\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int badInput(const std::string& why) {
  std::fprintf(stderr, "qbank-tool: %s\n", why.c_str());
  return 1;
}

std::string readStdin() {
  std::ostringstream buffer;
  buffer << std::cin.rdbuf();
  return buffer.str();
}

QString arg(char** argv, int i) {
  return QString::fromUtf8(argv[i]);
}

void printLine(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
  std::fputc('\n', stdout);
}

void printJson(const QuestionJson& json) {
  const std::string text = json.dump(-1, ' ', false, QuestionJson::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

bool parseJson(const std::string& text, QuestionJson& out) {
  out = lumora::parseBoundedJson<QuestionJson>(text);
  return !out.is_discarded();
}

bool parseVersion(const char* text, int& version) {
  const auto parsed = lumora::parseIntegerText(QString::fromUtf8(text));
  if (!parsed || *parsed < -1'000'000'000 || *parsed > 1'000'000'000) {
    return false;
  }
  version = int(*parsed);
  return true;
}

// One JSON object on standard input, or none.
bool readObject(QuestionJson& object) {
  return parseJson(readStdin(), object) && object.is_object();
}

bool parseSeed(const char* text, std::uint32_t& seed) {
  const std::string s(text);
  if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const unsigned long long value = std::stoull(s);
  if (value > 0xFFFFFFFFull) {
    return false;
  }
  seed = std::uint32_t(value);
  return true;
}

// A whole decimal integer argument.
bool parseWhole(const char* text, std::int64_t& out) {
  const auto parsed = lumora::parseIntegerText(QString::fromUtf8(text).trimmed());
  if (!parsed) {
    return false;
  }
  out = *parsed;
  return true;
}

int run(int argc, char** argv) {
  if (argc < 2) {
    return usage();
  }
  const std::string command = argv[1];
  if (command == "shuffle") {
    std::uint32_t seed = 0;
    if (argc < 5 || !parseSeed(argv[2], seed)) {
      return usage();
    }
    std::vector<lumora::AnswerChoice> choices;
    for (int i = 4; i < argc; ++i) {
      choices.push_back(lumora::AnswerChoice{arg(argv, i), QString(), std::nullopt, false});
    }
    QStringList order;
    for (const lumora::AnswerChoice& choice : lumora::shuffleChoices(choices, arg(argv, 3), seed)) {
      order.push_back(choice.id);
    }
    printLine(order.join(QLatin1Char(',')));
    return 0;
  }
  if (command == "fnv1a32") {
    if (argc != 3) {
      return usage();
    }
    printLine(QStringLiteral("%1").arg(lumora::fnv1a32(arg(argv, 2)), 8, 16, QLatin1Char('0')));
    return 0;
  }
  if (command == "image-urls") {
    if (argc != 2) {
      return usage();
    }
    QuestionJson value;
    if (!parseJson(readStdin(), value)) {
      return badInput("standard input is not one JSON value");
    }
    QuestionJson list = QuestionJson::array();
    for (const QString& url : lumora::parseImageUrlList(value)) {
      list.push_back(url.toStdString());
    }
    printJson(list);
    return 0;
  }
  if (command == "clean-passage") {
    if (argc != 2) {
      return usage();
    }
    printLine(lumora::cleanPassageHtml(QString::fromUtf8(readStdin())));
    return 0;
  }
  if (command == "direction") {
    if (argc > 3) {
      return usage();
    }
    const QString text = argc == 3 ? arg(argv, 2) : QString::fromUtf8(readStdin());
    printLine(lumora::detectPassageDirection(text) == lumora::PassageDirection::rightToLeft
                  ? QStringLiteral("rtl")
                  : QStringLiteral("ltr"));
    return 0;
  }
  if (command == "list-row") {
    if (argc != 4 || (std::string(argv[2]) != "toc" && std::string(argv[2]) != "urt")) {
      return usage();
    }
    QuestionJson row;
    if (!parseJson(readStdin(), row) || !row.is_object()) {
      return badInput("standard input is not a JSON object");
    }
    const bool toc = std::string(argv[2]) == "toc";
    const lumora::TestListItem item = toc ? lumora::tocTestListItemFromJson(row, arg(argv, 3))
                                          : lumora::urtTestListItemFromJson(row, arg(argv, 3));
    printJson(lumora::testListItemToJson(item));
    return 0;
  }
  if (command == "draw-params") {
    std::int64_t eventId = 0;
    std::int64_t limit = 0;
    if (argc < 5 || !parseWhole(argv[2], eventId) || !parseWhole(argv[3], limit)) {
      return usage();
    }
    std::vector<std::int64_t> testIds;
    for (int i = 5; i < argc; ++i) {
      std::int64_t id = 0;
      if (!parseWhole(argv[i], id)) {
        return usage();
      }
      testIds.push_back(id);
    }
    const int clampedLimit = int(std::clamp<std::int64_t>(limit, INT_MIN, INT_MAX));
    printJson(lumora::randomPracticeDrawParams(eventId, arg(argv, 4), clampedLimit,
                                               argc > 5 ? std::optional(testIds) : std::nullopt));
    return 0;
  }
  if (command == "open-test") {
    if (argc != 6 || (std::string(argv[5]) != "toc" && std::string(argv[5]) != "urt")) {
      return usage();
    }
    lumora::TestListItem item;
    item.id = arg(argv, 2);
    item.title = arg(argv, 3);
    item.subject = arg(argv, 4);
    item.splitKey = arg(argv, 5);
    printLine(lumora::mcqBrowserTestLocation(item));
    return 0;
  }
  if (command == "test-card") {
    if (argc != 2) {
      return usage();
    }
    QuestionJson row;
    if (!readObject(row)) {
      return badInput("standard input is not a JSON object");
    }
    const lumora::TestCardNumbers n = lumora::testCardNumbers(lumora::testListItemFromJson(row));
    QString ring = QStringLiteral("-");
    if (n.ringShown) {
      const int percent = std::clamp(n.percent, 0, 100);
      ring = QString::number(percent) + QStringLiteral("%:") +
             lumora::scoreBandName(lumora::scoreBandOf(percent));
    }
    printLine(QString::number(n.solved) + u'/' + QString::number(n.total) + u' ' +
              QString::number(n.left) + u' ' +
              (n.done ? QStringLiteral("done") : QStringLiteral("-")) + u' ' + ring);
    return 0;
  }
  if (command == "test") {
    const std::string kind = argc > 2 ? argv[2] : "";
    if (!((kind == "toc" && argc == 6) || (kind == "urt" && argc == 5))) {
      return usage();
    }
    QuestionJson answer;
    if (!parseJson(readStdin(), answer)) {
      return badInput("standard input is not one JSON value");
    }
    try {
      const lumora::PracticeTest test =
          kind == "toc"
              ? lumora::tocTestFromAnswer(answer, arg(argv, 3), arg(argv, 4), arg(argv, 5))
              : lumora::urtTestFromAnswer(answer, arg(argv, 3), arg(argv, 4));
      printJson(lumora::practiceTestToJson(test));
    } catch (const lumora::JsonTypeError& e) {
      return badInput(e.toString().toStdString());
    }
    return 0;
  }
  if (command == "attempt-id") {
    if (argc != 4) {
      return usage();
    }
    printLine(lumora::makeLocalAttemptId(arg(argv, 2), arg(argv, 3)));
    return 0;
  }
  if (command == "subject" || command == "event") {
    if (argc != 2) {
      return usage();
    }
    QuestionJson object;
    if (!readObject(object)) {
      return badInput("standard input is not a JSON object");
    }
    try {
      printJson(command == "subject"
                    ? lumora::studentSubjectToJson(lumora::studentSubjectFromJson(object))
                    : lumora::specialEventToJson(lumora::specialEventFromJson(object)));
    } catch (const lumora::JsonTypeError& e) {
      return badInput(e.toString().toStdString());
    }
    return 0;
  }
  if (command == "urt-eligible") {
    if (argc != 2) {
      return usage();
    }
    QuestionJson info;
    if (!parseJson(readStdin(), info) || !(info.is_object() || info.is_array())) {
      return badInput("standard input is not a JSON object");
    }
    if (info.is_array()) {
      info = !info.empty() && info[0].is_object() ? info[0] : QuestionJson::object();
    }
    printLine(lumora::isUrtEligible(lumora::profileFromInfo(info)) ? QStringLiteral("true")
                                                                   : QStringLiteral("false"));
    return 0;
  }
  if (command == "icon-url" || command == "icon-keys") {
    int version = 1;
    if (argc != 4 || !parseVersion(argv[3], version)) {
      return usage();
    }
    if (command == "icon-url") {
      printLine(lumora::versionedIconUrl(arg(argv, 2), version).value_or(QStringLiteral("none")));
    } else {
      printLine(lumora::subjectIconVersionKey(arg(argv, 2), version) + QLatin1Char(' ') +
                lumora::subjectIconLatestKey(arg(argv, 2)));
    }
    return 0;
  }
  if (command == "exam-status") {
    const auto now = argc == 3 ? lumora::parseIsoTime(arg(argv, 2)) : std::nullopt;
    if (!now) {
      return usage();
    }
    QuestionJson entry;
    if (!readObject(entry)) {
      return badInput("standard input is not a JSON object");
    }
    const auto parsedAt =
        lumora::UtcTime::fromMicros(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
    printLine(lumora::effectiveExamStatus(lumora::parseExamListItem(entry, parsedAt), *now));
    return 0;
  }
  if (command == "countdown" || command == "duration" || command == "iso") {
    std::int64_t value = 0;
    if (argc != 3 || !parseWhole(argv[2], value)) {
      return usage();
    }
    if (command == "countdown") {
      printLine(lumora::formatCountdown(value));
    } else if (command == "duration") {
      printLine(lumora::formatDurationShort(value));
    } else {
      printLine(lumora::isoUtcText(lumora::UtcTime::fromMicros(value)));
    }
    return 0;
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    return badInput(e.what());
  }
}
