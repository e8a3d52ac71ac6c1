// lumora-ai-cli: the essay feature's pieces from the command line.
//   check-image FILE NAME          ok <mime> | error <message>
//   uuid N                         N idempotency keys, one a line
//   read-set FILE                  the essay set a JSON file holds
//   read-catalog FILE              the essay catalogue a JSON file holds
//   grade --base URL --token T --question N --key K [--text T] [--image FILE [--name N]]
//         [--ca PEM]               one grading by the service at URL
//   photo-name NAME                the name of a re-encoded photo
//   photo-size BYTES               the size text of a photo
//   words TEXT                     the composer's word count
//   optimize IN NAME OUT           "optimized <name> <w>x<h>" or "unchanged <name>", then
//                                  the size line; the attached bytes go to OUT
//   set-link ID TITLE UNIT         the location of an essay set
//   saved-link ESSAY QUESTION TITLE SUBJECT   the location of a saved prompt
//   attempt AWARDED MAX CORRECT    the attempt's header text, then passed or not passed
//   rubric AWARDED MAX             "<a> / <m> <fill> <green|amber>"
//   browser-lists FILE SUBJECT [--search Q] [--filter all|inProgress|completed]
//                                  "folder <name> <ids>" lines, then "direct <ids>"
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QLocale>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "app/ai/essays/essay_attempt_numbers.h"
#include "app/ai/essays/essay_browser_lists.h"
#include "app/ai/essays/essay_composer_rules.h"
#include "app/ai/essays/essay_grader_client.h"
#include "app/ai/essays/essay_image_check.h"
#include "app/ai/essays/essay_photo_optimizer.h"
#include "app/ai/essays/essay_records.h"
#include "app/ai/tools/yenna_cli.h"
#include "app/core/bounded_json.h"
#include "app/core/wait_for.h"
#include "app/data/student_profile.h"

namespace lumora::essays {
namespace {

// Converts to UTF-8 and flushes after each line, so a program reading through a pipe sees a result
// at once, even if a later step takes long or fails.
void out(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

// Goes to stderr, which leaves stdout for results, and gives exit code 2. A command that ran and
// failed gives 1 through error(), so a script can tell a wrong call from a failed one. The closing
// %s takes the companion commands' text, whose first line continues the "lumora-ai-cli " printed
// here.
int usage() {
  std::fprintf(stderr,
               "usage: lumora-ai-cli check-image FILE NAME\n"
               "       lumora-ai-cli uuid N\n"
               "       lumora-ai-cli read-set FILE\n"
               "       lumora-ai-cli read-catalog FILE\n"
               "       lumora-ai-cli grade --base URL --token T --question N --key K [--text T]\n"
               "                     [--image FILE [--name N]] [--ca PEM]\n"
               "       lumora-ai-cli photo-name NAME | photo-size BYTES | words TEXT\n"
               "       lumora-ai-cli optimize IN NAME OUT\n"
               "       lumora-ai-cli set-link ID TITLE UNIT\n"
               "       lumora-ai-cli saved-link ESSAY QUESTION TITLE SUBJECT\n"
               "       lumora-ai-cli attempt AWARDED MAX CORRECT | rubric AWARDED MAX\n"
               "       lumora-ai-cli browser-lists FILE SUBJECT [--search Q]\n"
               "                     [--filter all|inProgress|completed]\n"
               "       lumora-ai-cli %s",
               lumora::yennaCliUsage());
  return 2;
}

// Failures go to stdout as a line starting with "error ", where the caller also reads its results.
// The returned 1 is meant to be passed on as the exit code.
int error(const QString& message) {
  out(QStringLiteral("error ") + message);
  return 1;
}

QString flag(bool value) {
  return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Uses the fewest digits that still read back as the same double, so 4.0 prints as "4" and 3.5 as
// "3.5".
QString number(double value) {
  return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// An empty file gives an empty byte array, not none, so callers must test the optional and not the
// size. The reason in why is written only on failure.
std::optional<QByteArray> readFile(const QString& path, QString* why) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *why = QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString();
    return std::nullopt;
  }
  return file.readAll();
}

// The JSON object of a file, or none with the reason.
std::optional<EssayJson> readObject(const QString& path, QString* why) {
  const std::optional<QByteArray> bytes = readFile(path, why);
  if (!bytes) {
    return std::nullopt;
  }
  // The view points into bytes without copying, so bytes has to stay alive until the parse is
  // done. Bad input is reported by a discarded value, which has to be tested before the type is.
  EssayJson json = parseBoundedJson<EssayJson>(std::string_view(bytes->constData(), bytes->size()));
  if (json.is_discarded()) {
    *why = QStringLiteral("not JSON: ") + path;
    return std::nullopt;
  }
  // Valid JSON of another kind gets its own message: a file holding [1] ends here and not at "not
  // JSON".
  if (!json.is_object()) {
    *why = QStringLiteral("not a JSON object: ") + path;
    return std::nullopt;
  }
  return json;
}

int checkImage(const QStringList& args) {
  if (args.size() != 2) {
    return usage();
  }
  QString why;
  const std::optional<QByteArray> bytes = readFile(args[0], &why);
  if (!bytes) {
    return error(why);
  }
  // NAME goes to the check along with the bytes and need not match the path, so the same file can
  // be tried under several names.
  const EssayImageCheck check = checkEssayImage(*bytes, args[1]);
  if (!check.ok) {
    // The message is optional even when the check fails, so a general text stands in and the error
    // line is not left bare.
    return error(check.message.value_or(QStringLiteral("Invalid image file.")));
  }
  out(QStringLiteral("ok ") + check.mimeType);
  return 0;
}

int uuid(const QStringList& args) {
  bool ok = false;
  // Without exactly one argument ok stays false, so a missing N and an N that isn't a number both
  // end in usage. Zero is accepted and prints nothing, with exit code 0.
  const int count = args.size() == 1 ? args[0].toInt(&ok) : 0;
  if (!ok || count < 0 || count > 100000) {
    return usage();
  }
  for (int i = 0; i < count; ++i) {
    out(newUuidV4());
  }
  return 0;
}

// Shared by the commands that load one JSON file: it takes the path, parses, and hands the object
// to read, which does the printing. Whatever read printed before throwing stays on stdout ahead of
// the error line, so a reader should convert the whole record before its first out().
template <class Read>
int readRecord(const QStringList& args, Read read) {
  if (args.size() != 1) {
    return usage();
  }
  QString why;
  const std::optional<EssayJson> json = readObject(args[0], &why);
  if (!json) {
    return error(why);
  }
  try {
    read(*json);
  } catch (const JsonTypeError& e) {
    // Caught ahead of std::exception so that the text of toString() is printed and not that of
    // what().
    return error(e.toString());
  } catch (const std::exception& e) {
    return error(QString::fromUtf8(e.what()));
  }
  return 0;
}

void printSet(const EssayJson& json) {
  // The whole set is converted before the first line is printed, so a malformed set gives just an
  // error line and no partial listing.
  const EssaySet set = essaySetFromJson(json);
  const QString sep = QStringLiteral(" | ");
  // Fields are joined with " | " in a fixed order and flags are 1 or 0, for example "quota 2/5 |
  // reached 0 | questions 3". The values of id, quota and count are put in before the title is
  // appended, so a "%1" inside a title is not taken for a placeholder.
  out(QStringLiteral("set %1").arg(set.id) + sep + set.title + sep + QStringLiteral("subject=") +
      set.subject + sep +
      QStringLiteral("quota %1/%2").arg(set.quota.usedToday).arg(set.quota.dailyLimit) + sep +
      QStringLiteral("reached ") + flag(set.quota.reached()) + sep +
      QStringLiteral("questions %1").arg(set.questions.size()));
  for (const EssayQuestion& q : set.questions) {
    out(QStringLiteral("question %1").arg(q.questionId) + sep +
        QStringLiteral("points %1").arg(q.points) + sep + QStringLiteral("min %1").arg(q.minWords) +
        sep + QStringLiteral("text ") + flag(q.allowText) + sep + QStringLiteral("image ") +
        flag(q.allowImage) + sep + QStringLiteral("bookmarked ") + flag(q.bookmarked) + sep +
        QStringLiteral("attempts %1").arg(q.attempts.size()));
  }
}

void printCatalog(const EssayJson& json) {
  // As in printSet, the conversion comes first, so a record that can't be read prints no lines of
  // its own.
  const EssayCatalog catalog = parseEssayCatalog(json);
  const QString sep = QStringLiteral(" | ");
  out(QStringLiteral("catalog ") + flag(catalog.enrolled) + sep +
      QStringLiteral("units %1").arg(catalog.units.size()) + sep +
      QStringLiteral("mappings %1").arg(catalog.mappings.size()));
  for (const EssayUnit& unit : catalog.units) {
    out(QStringLiteral("unit ") + unit.slug + sep + unit.name);
  }
  // Entries are listed flat in catalogue order, not grouped under their units; the unitId in each
  // line is what ties them together.
  for (const EssayCatalogEntry& entry : catalog.mappings) {
    out(QStringLiteral("entry %1").arg(entry.id) + sep + entry.unitId + sep + entry.title);
  }
}

int grade(const QStringList& args) {
  std::map<QString, QString> options;
  static const QStringList known = {"--base", "--token", "--question", "--key",
                                    "--text", "--image", "--name",     "--ca"};
  // Options come as name and value pairs in any order. An unknown name, a name without a value or
  // a repeated name ends in usage. The length test comes before args[i + 1] is read below, which
  // keeps that index in range.
  for (qsizetype i = 0; i < args.size(); i += 2) {
    if (!known.contains(args[i]) || i + 1 >= args.size() || options.count(args[i])) {
      return usage();
    }
    options[args[i]] = args[i + 1];
  }
  for (const char* required : {"--base", "--token", "--question", "--key"}) {
    // Only presence is tested, so an option given with an empty value passes here.
    if (!options.count(QString::fromLatin1(required))) {
      return usage();
    }
  }
  // The name describes the attached photo, so it has no meaning without one.
  if (options.count(QStringLiteral("--name")) && !options.count(QStringLiteral("--image"))) {
    return usage();
  }
  bool ok = false;
  // The entire text must be a whole number: "12" passes, "12a" and "1.5" don't. The sign is not
  // tested.
  const qlonglong questionId = options[QStringLiteral("--question")].toLongLong(&ok);
  if (!ok) {
    return usage();
  }
  std::optional<QByteArray> image;
  std::optional<QString> name;
  if (auto it = options.find(QStringLiteral("--image")); it != options.end()) {
    QString why;
    image = readFile(it->second, &why);
    if (!image) {
      // The code word comes first so that this local failure has the same "error CODE message"
      // shape as one reported by the client.
      return error(QStringLiteral("INVALID_IMAGE ") + why);
    }
    // Without --name the optional stays empty, which lets the client tell "no name given" from an
    // empty name.
    if (auto n = options.find(QStringLiteral("--name")); n != options.end()) {
      name = n->second;
    }
  }
  const QString token = options[QStringLiteral("--token")];
  // The client asks for its token through a coroutine, and this one hands back the fixed --token
  // value. A coroutine lambda reads its captures from the closure object, not from its own frame,
  // so the closure has to outlive any task it starts.
  auto tokens = [token]() -> QCoro::Task<std::optional<QString>> { co_return token; };
  // The build's CA file applies only when --ca is absent; a given --ca replaces it.
  const QString ca = options.count(QStringLiteral("--ca")) ? options[QStringLiteral("--ca")]
                                                           : QString::fromUtf8(build::kExtraCaFile);
  EssayGraderClient client(options[QStringLiteral("--base")], tokens, EssayGraderClient::kLimits,
                           ca);
  try {
    // --text is optional: operator[] on the map yields an empty string when it is missing. Image
    // and name are passed as optionals, so a grading by text alone carries neither.
    const EssayGradingResult result = waitForTask(
        client.gradeEssaySubmission(options[QStringLiteral("--text")],
                                    options[QStringLiteral("--key")], image, name, questionId));
    // Gives one line such as "ok dedup=0 points=5 score=3.5/4 quota=1/10". Scores go through
    // number(), so whole ones show no decimals.
    out(QStringLiteral("ok dedup=") + flag(result.deduplicated) +
        QStringLiteral(" points=%1").arg(result.pointsAwarded) + QStringLiteral(" score=") +
        number(result.attempt.scoreAwarded) + QLatin1Char('/') + number(result.attempt.maxScore) +
        QStringLiteral(" quota=%1/%2").arg(result.quota.usedToday).arg(result.quota.dailyLimit));
    return 0;
  } catch (const EssayGradingException& e) {
    return error(e.code() + QLatin1Char(' ') + e.message());
  } catch (const JsonTypeError& e) {
    // Exceptions without a code of their own get GRADING_FAILED, so the word after "error" is a
    // code in each of these branches.
    return error(QStringLiteral("GRADING_FAILED ") + e.toString());
  } catch (const std::exception& e) {
    return error(QStringLiteral("GRADING_FAILED ") + QString::fromUtf8(e.what()));
  }
}

// None stands for text that isn't entirely a whole number in range, such as "", "abc" or "12.5",
// so a caller can tell that from a real 0.
std::optional<qlonglong> integerArg(const QString& text) {
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok);
  return ok ? std::optional<qlonglong>(value) : std::nullopt;
}

std::optional<double> realArg(const QString& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

int photoTexts(const QString& command, const QStringList& args) {
  if (args.size() != 1) {
    return usage();
  }
  if (command == QLatin1String("photo-name")) {
    out(essayPhotoFileName(args[0]));
  } else if (command == QLatin1String("words")) {
    out(QString::number(countEssayWords(args[0])));
  } else {
    // Reached for photo-size, the last of the three commands main sends here. A negative byte
    // count is a wrong call, not a size to format.
    const std::optional<qlonglong> bytes = integerArg(args[0]);
    if (!bytes || *bytes < 0) {
      return usage();
    }
    out(formatEssayPhotoSize(*bytes));
  }
  return 0;
}

int optimize(const QStringList& args) {
  if (args.size() != 3) {
    return usage();
  }
  try {
    // Reading and optimizing share one try block, so an EssayPhotoError from either ends as a
    // single error line.
    const QByteArray picked = readPickedEssayPhoto(args[0]);
    const PreparedEssayPhoto photo = waitForTask(optimizeEssayPhotoIfLarge(picked, args[1]));
    // OUT is opened only after the photo is ready, because WriteOnly empties an existing file. A
    // failure while reading or optimizing therefore leaves the old OUT as it was.
    QFile target(args[2]);
    if (!target.open(QIODevice::WriteOnly) || target.write(photo.bytes) != photo.bytes.size()) {
      return error(QStringLiteral("cannot write ") + args[2] + QStringLiteral(": ") +
                   target.errorString());
    }
    if (photo.optimized) {
      // QBuffer wants a pointer to a non-const array and photo is const, hence the copy. The
      // dimensions are read back from the produced bytes themselves, so the line shows what was
      // written and not what was asked for.
      QByteArray bytes = photo.bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::ReadOnly);
      const QSize size = QImageReader(&buffer).size();
      out(QStringLiteral("optimized ") + photo.fileName +
          QStringLiteral(" %1x%2").arg(size.width()).arg(size.height()));
    } else {
      out(QStringLiteral("unchanged ") + photo.fileName);
    }
    // The size before optimizing is passed only when the photo was changed; none tells the
    // formatter that there is nothing to compare with.
    out(essayPhotoSizeLine(photo.bytes.size(), photo.optimized
                                                   ? std::optional<std::int64_t>(photo.pickedSize)
                                                   : std::nullopt));
    return 0;
  } catch (const EssayPhotoError& e) {
    return error(e.message());
  }
}

int links(const QString& command, const QStringList& args) {
  if (command == QLatin1String("set-link")) {
    // The count is tested before args[0] is read, since indexing a shorter list would be out of
    // range. A wrong count and a bad ID both become none, so one check covers them.
    const std::optional<qlonglong> id = args.size() == 3 ? integerArg(args[0]) : std::nullopt;
    if (!id) {
      return usage();
    }
    out(essaySetLocation(*id, args[1], args[2]));
    return 0;
  }
  // The same guard as above for saved-link, whose two IDs must both be whole numbers.
  const std::optional<qlonglong> essay = args.size() == 4 ? integerArg(args[0]) : std::nullopt;
  const std::optional<qlonglong> question = args.size() == 4 ? integerArg(args[1]) : std::nullopt;
  if (!essay || !question) {
    return usage();
  }
  out(savedEssayLocation(*essay, *question, args[2], args[3]));
  return 0;
}

int scores(const QString& command, const QStringList& args) {
  const bool isAttempt = command == QLatin1String("attempt");
  // attempt takes the extra CORRECT argument and rubric doesn't, so with two arguments "attempt"
  // is refused and "rubric" goes on.
  if (args.size() != (isAttempt ? 3 : 2)) {
    return usage();
  }
  const std::optional<double> awarded = realArg(args[0]);
  const std::optional<double> max = realArg(args[1]);
  if (!awarded || !max) {
    return usage();
  }
  if (isAttempt) {
    // Matching is exact and respects case: "true" is accepted, "True" ends in usage. A word in
    // neither list is refused rather than read as false.
    static const QStringList yes = {"1", "true", "yes"};
    static const QStringList no = {"0", "false", "no"};
    if (!yes.contains(args[2]) && !no.contains(args[2])) {
      return usage();
    }
    // Only these three fields are set; the rest of the attempt keeps its defaults, so the two
    // functions below see nothing else from the command line.
    EssayAttempt attempt;
    attempt.scoreAwarded = *awarded;
    attempt.maxScore = *max;
    attempt.correct = yes.contains(args[2]);
    out(essayAttemptHeaderText(attempt));
    out(isEssayAttemptPassed(attempt) ? QStringLiteral("passed") : QStringLiteral("not passed"));
    return 0;
  }
  EssayCriterionScore score;
  score.awarded = *awarded;
  score.max = *max;
  // The colour is chosen from the unrounded fill, while the printed one has two decimals. A fill
  // of 0.666 shows as 0.67 but is still judged as 0.666.
  const double fill = rubricFill(score);
  out(rubricScoreText(score) + u' ' + QString::number(fill, 'f', 2) + u' ' +
      (rubricFillPasses(fill) ? QStringLiteral("green") : QStringLiteral("amber")));
  return 0;
}

// Sets with IDs 4, 7 and 9 give "4,7,9" in the order received; no sets give an empty string.
QString joinedIds(const std::vector<EssayCatalogEntry>& sets) {
  QStringList ids;
  for (const EssayCatalogEntry& set : sets) {
    ids.append(QString::number(set.id));
  }
  return ids.join(u',');
}

int browserLists(const QStringList& args) {
  // FILE and SUBJECT followed by whole pairs always make an even count, so 2, 4 or 6 arguments
  // pass and 3 don't. That is what lets the loop read args[i + 1] without a test of its own.
  if (args.size() < 2 || args.size() % 2 != 0) {
    return usage();
  }
  EssayBrowserState state;
  for (qsizetype i = 2; i < args.size(); i += 2) {
    // Unlike in grade, an option may be repeated, and the last value wins.
    if (args[i] == QLatin1String("--search")) {
      state.searchText = args[i + 1];
    } else if (args[i] == QLatin1String("--filter")) {
      const QString& f = args[i + 1];
      if (f == QLatin1String("all")) {
        state.statusFilter = EssayStatusFilter::all;
      } else if (f == QLatin1String("inProgress")) {
        state.statusFilter = EssayStatusFilter::inProgress;
      } else if (f == QLatin1String("completed")) {
        state.statusFilter = EssayStatusFilter::completed;
      } else {
        return usage();
      }
    } else {
      return usage();
    }
  }
  // Puts the state where the browser would be with this subject open. The key is normalized first,
  // so SUBJECT is matched in the form normalizedSubjectKey gives it and not as typed.
  state.subjectOpen = true;
  state.selectedSubject = normalizedSubjectKey(args[1]);
  // Passing only the path satisfies readRecord's test for one argument and reuses its error
  // handling. Capturing state by reference is fine because readRecord calls the lambda before it
  // returns.
  return readRecord(args.mid(0, 1), [&state](const EssayJson& json) {
    state.catalog = parseEssayCatalog(json);
    // Folders and direct sets are both computed from the same state, after the catalogue, search
    // and filter are all in place.
    for (const EssayFolder& folder : essayFoldersOf(state)) {
      out(QStringLiteral("folder ") + folder.name + u' ' + joinedIds(folder.sets));
    }
    const std::vector<EssayCatalogEntry> direct = directEssaySets(state);
    // The "direct" line is left out when there are no such sets, so its absence means none.
    if (!direct.empty()) {
      out(QStringLiteral("direct ") + joinedIds(direct));
    }
  });
}

}  // namespace
}  // namespace lumora::essays

int main(int argc, char** argv) {
  // The application object must exist before any command runs, since waiting for asynchronous work
  // relies on Qt's event loop.
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) {
    return lumora::essays::usage();
  }
  const QString command = args[0];
  const QStringList rest = args.mid(1);
  using namespace lumora::essays;
  if (command == QLatin1String("check-image")) {
    return checkImage(rest);
  }
  if (command == QLatin1String("uuid")) {
    return uuid(rest);
  }
  if (command == QLatin1String("read-set")) {
    return readRecord(rest, printSet);
  }
  if (command == QLatin1String("read-catalog")) {
    return readRecord(rest, printCatalog);
  }
  if (command == QLatin1String("grade")) {
    return grade(rest);
  }
  if (command == QLatin1String("photo-name") || command == QLatin1String("photo-size") ||
      command == QLatin1String("words")) {
    return photoTexts(command, rest);
  }
  if (command == QLatin1String("optimize")) {
    return optimize(rest);
  }
  if (command == QLatin1String("set-link") || command == QLatin1String("saved-link")) {
    return links(command, rest);
  }
  if (command == QLatin1String("attempt") || command == QLatin1String("rubric")) {
    return scores(command, rest);
  }
  if (command == QLatin1String("browser-lists")) {
    return browserLists(rest);
  }
  // Names not matched above are offered to the companion commands. The test is whether a code came
  // back, not its value, so a successful 0 also returns here; only an unknown name falls through
  // to usage.
  if (const std::optional<int> code = lumora::runYennaCliCommand(command, rest)) {
    return *code;
  }
  return usage();
}
