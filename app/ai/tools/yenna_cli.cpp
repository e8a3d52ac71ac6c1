// lumora-ai-cli's companion commands.
//   key-check KEY                    ok | error <message>
//   classify STATUS BODYFILE [--verify]
//                                    <kind> <message>
//   request-body FILE                the request body of {"conversation", "images"}, one line
//   context FILE                     the context block of a study context in JSON
//   essay-context SETFILE INDEX [DRAFT]
//                                    the context block of an essay set's question
//   chat --origin URL --key KEY [--ca PEM] TEXT
//                                    the reply's pieces joined, then end | error <kind> <message>
//   verify --origin URL --key KEY [--ca PEM]
//                                    ok | error <kind> <message>
#include "app/ai/tools/yenna_cli.h"
#include "app/core/bounded_json.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>

#include "app/ai/essays/essay_player_controller.h"
#include "app/ai/essays/essay_records.h"
#include "app/ai/yenna/gemini_client.h"
#include "app/ai/yenna/yenna_context_block.h"
#include "app/core/wait_for.h"

namespace lumora {
namespace {

using Json = nlohmann::json;

void printLine(const QString& text) {
  std::printf("%s\n", text.toUtf8().constData());
  std::fflush(stdout);
}

int printError(const QString& message) {
  printLine(QStringLiteral("error ") + message);
  return 1;
}

int printUsage() {
  // yennaCliUsage() starts with a bare command name, which is why the program name is printed in
  // front of it.
  std::fprintf(stderr, "usage: lumora-ai-cli %s", yennaCliUsage());
  return 2;
}

// None means the file couldn't be opened, with the reason in why; an empty file is a result with
// no bytes.
std::optional<QByteArray> fileBytes(const QString& path, QString* why) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *why = QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString();
    return std::nullopt;
  }
  return file.readAll();
}

std::optional<Json> jsonObjectOf(const QString& path, QString* why) {
  const std::optional<QByteArray> bytes = fileBytes(path, why);
  if (!bytes) {
    return std::nullopt;
  }
  // Parses in place from bytes, which therefore has to outlive the call. Broken JSON and JSON that
  // isn't an object share one message.
  Json json = parseBoundedJson<Json>(std::string_view(bytes->constData(), bytes->size()));
  if (json.is_discarded() || !json.is_object()) {
    *why = QStringLiteral("not a JSON object: ") + path;
    return std::nullopt;
  }
  return json;
}

// A missing key and a value that isn't a string both give an empty text, so a number such as 5 is
// dropped and not converted.
QString textOf(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                               : QString();
}

// Keeps the difference textOf loses: a missing key is none, while "" is a present but empty text.
std::optional<QString> optionalTextOf(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    return std::nullopt;
  }
  return QString::fromStdString(it->get<std::string>());
}

// Only a JSON true counts; 1 and "true" read as false.
bool flagOf(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// A study context written with its field names; missing fields keep their defaults.
YennaStudyContext studyContextFromJson(const Json& json) {
  YennaStudyContext c;
  c.sourceKind = textOf(json, "sourceKind");
  c.subject = textOf(json, "subject");
  c.assessment = optionalTextOf(json, "assessment");
  c.passageTitle = optionalTextOf(json, "passageTitle");
  c.passageText = optionalTextOf(json, "passageText");
  c.passageSource = optionalTextOf(json, "passageSource");
  c.questionType = textOf(json, "questionType");
  c.questionText = textOf(json, "questionText");
  c.authorNote = optionalTextOf(json, "authorNote");
  // Entries that aren't objects are skipped, so [{"label":"A"}, 3] gives one choice with an empty
  // text and no flags set.
  if (auto it = json.find("choices"); it != json.end() && it->is_array()) {
    for (const Json& entry : *it) {
      if (entry.is_object()) {
        // The values are matched to the fields by position, so this order has to follow the order
        // in which the choice type declares them. The three flags are all bool, and swapping two
        // would still compile.
        c.choices.push_back({textOf(entry, "label"), textOf(entry, "text"),
                             flagOf(entry, "selected"), flagOf(entry, "correct"),
                             flagOf(entry, "hasImage")});
      }
    }
  }
  c.studentResponse = optionalTextOf(json, "studentResponse");
  c.graded = flagOf(json, "graded");
  // Not read with flagOf, because that would turn a missing "correct" into false. Here the field
  // is left alone unless the file holds a real boolean.
  if (auto it = json.find("correct"); it != json.end() && it->is_boolean()) {
    c.correct = it->get<bool>();
  }
  c.modelAnswer = optionalTextOf(json, "modelAnswer");
  c.explanation = optionalTextOf(json, "explanation");
  c.aiFeedback = optionalTextOf(json, "aiFeedback");
  if (auto it = json.find("images"); it != json.end() && it->is_array()) {
    for (const Json& entry : *it) {
      if (entry.is_object()) {
        c.images.push_back({textOf(entry, "label"), textOf(entry, "url").trimmed()});
      }
    }
  }
  return c;
}

int contextCommand(const QStringList& args) {
  if (args.size() != 1) {
    return printUsage();
  }
  QString why;
  const std::optional<Json> json = jsonObjectOf(args[0], &why);
  if (!json) {
    return printError(why);
  }
  printLine(buildYennaContextBlock(studyContextFromJson(*json)));
  return 0;
}

int essayContextCommand(const QStringList& args) {
  // The draft is optional, so both counts are valid; whether it was given is read from the count
  // again below.
  if (args.size() != 2 && args.size() != 3) {
    return printUsage();
  }
  bool ok = false;
  // Only the number's form is checked here. An index without a question comes back from
  // buildEssayStudyContext as none and is reported there.
  const int index = args[1].toInt(&ok);
  if (!ok) {
    return printUsage();
  }
  QString why;
  const std::optional<QByteArray> bytes = fileBytes(args[0], &why);
  if (!bytes) {
    return printError(why);
  }
  // Parsed as EssayJson, the type essaySetFromJson is given, so jsonObjectOf with its plain Json
  // doesn't serve here.
  const essays::EssayJson json =
      parseBoundedJson<essays::EssayJson>(std::string_view(bytes->constData(), bytes->size()));
  if (json.is_discarded() || !json.is_object()) {
    return printError(QStringLiteral("not a JSON object: ") + args[0]);
  }
  // Only the set and the index are filled in; the other fields of the player state keep their
  // defaults, as if the question had just been opened.
  essays::EssayPlayerState state;
  try {
    state.essaySet = essays::essaySetFromJson(json);
  } catch (const std::exception& e) {
    return printError(QString::fromUtf8(e.what()));
  }
  state.currentIndex = index;
  // Without DRAFT an empty text is passed.
  const std::optional<YennaStudyContext> context =
      buildEssayStudyContext(state, args.size() == 3 ? args[2] : QString());
  if (!context) {
    return printError(QStringLiteral("no question at index ") + args[1]);
  }
  printLine(buildYennaContextBlock(*context));
  return 0;
}

int keyCheckCommand(const QStringList& args) {
  if (args.size() != 1) {
    return printUsage();
  }
  // The validator returns the problem, so none means the key passed. No client is created: this
  // looks at the key's text and says nothing of whether the service accepts it.
  if (const std::optional<QString> problem = validateStudioApiKey(args[0])) {
    return printError(*problem);
  }
  printLine(QStringLiteral("ok"));
  return 0;
}

int classifyCommand(const QStringList& args) {
  // A third argument must be exactly --verify. After this test, a count of three alone means the
  // flag was given, and the call below relies on that.
  if (args.size() != 2 && !(args.size() == 3 && args[2] == QLatin1String("--verify"))) {
    return printUsage();
  }
  bool ok = false;
  const int status = args[0].toInt(&ok);
  if (!ok) {
    return printUsage();
  }
  QString why;
  const std::optional<QByteArray> body = fileBytes(args[1], &why);
  if (!body) {
    return printError(why);
  }
  // The exception is returned as a value and not thrown. Its kind and message are this command's
  // result, so they are printed without the "error " prefix and the exit code is 0.
  const GeminiApiException e =
      classifyGeminiError(status, QString::fromUtf8(*body), args.size() == 3);
  printLine(geminiErrorKindName(e.kind()) + QLatin1Char(' ') + e.message());
  return 0;
}

int requestBodyCommand(const QStringList& args) {
  if (args.size() != 1) {
    return printUsage();
  }
  QString why;
  const std::optional<Json> json = jsonObjectOf(args[0], &why);
  if (!json) {
    return printError(why);
  }
  std::vector<YennaTurn> conversation;
  // A missing or wrongly typed list counts as empty and entries that aren't objects are dropped,
  // so the body is still built from whatever remains.
  if (auto it = json->find("conversation"); it != json->end() && it->is_array()) {
    for (const Json& entry : *it) {
      if (entry.is_object()) {
        conversation.push_back({textOf(entry, "role"), textOf(entry, "content")});
      }
    }
  }
  std::vector<YennaImagePart> images;
  if (auto it = json->find("images"); it != json->end() && it->is_array()) {
    for (const Json& entry : *it) {
      if (entry.is_object()) {
        images.push_back(
            {textOf(entry, "label"), textOf(entry, "mimeType"), textOf(entry, "data")});
      }
    }
  }
  // dump() without an indent writes no line breaks and escapes those inside strings, which keeps
  // the body on one line.
  printLine(QString::fromStdString(buildCompanionRequestBody(images, conversation).dump()));
  return 0;
}

// --origin, --key and --ca, then the rest in order.
struct NetworkArgs {
  QString origin;
  QString key;
  QString ca = QString::fromUtf8(build::kExtraCaFile);
  QStringList rest;
};

// Options may stand before, between or after the other words: "--origin U hi --key K" fills origin
// and key and leaves "hi" in rest. None means an option lacked its value, or --origin or --key was
// not given.
std::optional<NetworkArgs> networkArgs(const QStringList& args) {
  NetworkArgs out;
  // Each name maps to a pointer into out, so storing a value through the map fills the field
  // directly. The pointers are good only while this local out exists.
  std::map<QString, QString*> options = {{QStringLiteral("--origin"), &out.origin},
                                         {QStringLiteral("--key"), &out.key},
                                         {QStringLiteral("--ca"), &out.ca}};
  bool origin = false;
  bool key = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    auto it = options.find(args[i]);
    if (it == options.end()) {
      // Unknown words are kept, not refused, so a mistyped option lands here too. The callers
      // catch it by testing the length of rest.
      out.rest << args[i];
      continue;
    }
    if (i + 1 >= args.size()) {
      return std::nullopt;
    }
    *it->second = args[++i];
    // Tracks that the option was seen and not what it held, so an empty value still counts as
    // given. A repeated option overwrites the earlier value.
    origin = origin || it->first == QLatin1String("--origin");
    key = key || it->first == QLatin1String("--key");
  }
  if (!origin || !key) {
    return std::nullopt;
  }
  return out;
}

// Works on the exception's real type, so callers must catch by reference; a copy as std::exception
// would lose the kind. The Gemini type is tried first because it alone has a kind to print, and
// anything else is reported as "failure".
int failure(const std::exception& e) {
  if (const auto* gemini = dynamic_cast<const GeminiApiException*>(&e)) {
    return printError(geminiErrorKindName(gemini->kind()) + QLatin1Char(' ') + gemini->message());
  }
  if (const auto* app = dynamic_cast<const AppException*>(&e)) {
    return printError(QStringLiteral("failure ") + app->message());
  }
  return printError(QStringLiteral("failure ") + QString::fromUtf8(e.what()));
}

// The client is built directly in the caller's variable, so returning it by value needs no copy or
// move.
GeminiClient clientFor(const NetworkArgs& args) {
  GeminiClient::Options options;
  options.origin = args.origin;
  options.extraCaFile = args.ca;
  return GeminiClient(options);
}

// key and text are taken by value because a coroutine keeps its parameters across suspensions,
// where references to temporaries would dangle. client and soFar are not copied, so the caller
// must keep both alive until the task ends.
QCoro::Task<void> collectReply(GeminiClient& client, QString key, QString text, QString* soFar) {
  auto stream = client.streamGeminiChat(key, {}, {{QStringLiteral("user"), text}});
  // The first piece and each later one are awaited, and a failure can surface at either await.
  // Pieces already appended to soFar stay there when it does.
  for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
    *soFar += *it;
  }
}

int chatCommand(const QStringList& args) {
  const std::optional<NetworkArgs> parsed = networkArgs(args);
  // Exactly one word may be left over, so a TEXT with spaces has to be quoted in the shell.
  if (!parsed || parsed->rest.size() != 1) {
    return printUsage();
  }
  GeminiClient client = clientFor(*parsed);
  // Declared outside the try block so that the part received before a failure can still be
  // printed.
  QString reply;
  try {
    waitForTask(collectReply(client, parsed->key, parsed->rest[0], &reply));
  } catch (const std::exception& e) {
    // After a broken stream the partial reply is printed first and the error line second. Pieces
    // "Hel" and "lo" followed by a failure give "Hello", then "error ...".
    if (!reply.isEmpty()) {
      printLine(reply);
    }
    return failure(e);
  }
  if (!reply.isEmpty()) {
    printLine(reply);
  }
  // Marks a reply that arrived in full; output without this line was cut short. An empty reply
  // prints only "end".
  printLine(QStringLiteral("end"));
  return 0;
}

int verifyCommand(const QStringList& args) {
  const std::optional<NetworkArgs> parsed = networkArgs(args);
  // This command takes no text, so any leftover word, such as a mistyped option, ends in usage.
  if (!parsed || !parsed->rest.isEmpty()) {
    return printUsage();
  }
  GeminiClient client = clientFor(*parsed);
  try {
    // There is no result to read: returning normally means the key was accepted, and a refusal
    // arrives as an exception.
    waitForTask(client.verifyYennaKey(parsed->key));
  } catch (const std::exception& e) {
    return failure(e);
  }
  printLine(QStringLiteral("ok"));
  return 0;
}

}  // namespace

// The first line has no program name because both callers print "lumora-ai-cli " before it, while
// the later lines carry their own. A command added to runYennaCliCommand needs a line here as
// well.
const char* yennaCliUsage() {
  return "key-check KEY\n"
         "       lumora-ai-cli classify STATUS BODYFILE [--verify]\n"
         "       lumora-ai-cli request-body FILE\n"
         "       lumora-ai-cli context FILE\n"
         "       lumora-ai-cli essay-context SETFILE INDEX [DRAFT]\n"
         "       lumora-ai-cli chat --origin URL --key KEY [--ca PEM] TEXT\n"
         "       lumora-ai-cli verify --origin URL --key KEY [--ca PEM]\n";
}

// None means only that the name is unknown here, which lets main print the full usage. A known
// command called wrongly prints its own usage and returns 2.
std::optional<int> runYennaCliCommand(const QString& command, const QStringList& args) {
  if (command == QLatin1String("key-check")) {
    return keyCheckCommand(args);
  }
  if (command == QLatin1String("classify")) {
    return classifyCommand(args);
  }
  if (command == QLatin1String("request-body")) {
    return requestBodyCommand(args);
  }
  if (command == QLatin1String("chat")) {
    return chatCommand(args);
  }
  if (command == QLatin1String("verify")) {
    return verifyCommand(args);
  }
  if (command == QLatin1String("context")) {
    return contextCommand(args);
  }
  if (command == QLatin1String("essay-context")) {
    return essayContextCommand(args);
  }
  return std::nullopt;
}

}  // namespace lumora
