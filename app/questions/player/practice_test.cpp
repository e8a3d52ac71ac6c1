/*
 * Reads practice tests from JSON, writes them back, and shuffles their choices in a repeatable
 * way. The test builders differ in where they look for the id, title and subject, but share
 * readQuestions, which hands each entry to buildPracticeQuestion and that in turn each option to
 * buildAnswerChoice. The writers use keys that the readers accept, so a stored test or question
 * can be loaded again. Shuffling works on a copy and moves whole choices, so their ids and right
 * marks travel with them.
 */
#include "app/questions/player/practice_test.h"

#include <algorithm>

#include "app/data/student_profile.h"
#include "app/questions/passages/passage_text.h"

namespace lumora {
namespace {

QStringView trimmedView(QStringView text) {
  return trimPassageSpace(text);
}

// Merges the image lists found under several keys into one, in key order, keeping the first of
// equal URLs. With "a, b" under the first key and "b, c" under the second, the result is a, b, c.
// This lets a record carry both a list and a single image without showing the image twice.
std::vector<QString> joinImageLists(const QuestionJson& map,
                                    std::initializer_list<const char*> keys) {
  std::vector<QString> all;
  if (!map.is_object()) {
    return all;
  }
  for (const char* key : keys) {
    auto it = map.find(key);
    if (it == map.end()) {
      continue;
    }
    for (QString& url : parseImageUrlList(*it)) {
      if (std::find(all.begin(), all.end(), url) == all.end()) {
        all.push_back(std::move(url));
      }
    }
  }
  return all;
}

std::optional<QString> firstOf(const std::vector<QString>& list) {
  return list.empty() ? std::nullopt : std::optional<QString>(list.front());
}

// Returns a reference into map, or to a shared static null when the key is missing or map is not
// an object. The reference into map is valid just as long as map lives unchanged, so don't pass a
// temporary.
const QuestionJson& memberOrNull(const QuestionJson& map, const char* key) {
  static const QuestionJson kNull;
  if (!map.is_object()) {
    return kNull;
  }
  auto it = map.find(key);
  return it == map.end() ? kNull : *it;
}

// Puts a shared empty object in place of anything that is not an object, so callers can look up
// members of the result without checking it first.
const QuestionJson& mapMember(const QuestionJson& map, const char* key) {
  static const QuestionJson kEmpty = QuestionJson::object();
  const QuestionJson& value = memberOrNull(map, key);
  return value.is_object() ? value : kEmpty;
}

// A missing or null list counts as a test without questions; any other non-list value throws. One
// entry that is not an object makes the whole read fail rather than being left out, unlike a bad
// option inside a question. The default test id is handed on for questions that carry none of
// their own.
std::vector<PracticeQuestion> readQuestions(const QuestionJson& list,
                                            const std::optional<QString>& defaultTestId) {
  std::vector<PracticeQuestion> questions;
  if (list.is_null()) {
    return questions;
  }
  if (!list.is_array()) {
    throw JsonTypeError(QStringLiteral("\"questions\" must be a list"));
  }
  questions.reserve(list.size());
  for (const QuestionJson& entry : list) {
    if (!entry.is_object()) {
      throwNotAMap(QStringLiteral("\"questions\""));
    }
    questions.push_back(buildPracticeQuestion(entry, defaultTestId));
  }
  return questions;
}

QuestionJson textList(const std::vector<QString>& list) {
  QuestionJson out = QuestionJson::array();
  for (const QString& item : list) {
    out.push_back(utf8(item));
  }
  return out;
}

// Turns blank text into "no value", so that later code can test for presence alone.
std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text) {
  if (!text) {
    return std::nullopt;
  }
  const QString t = trimmedView(*text).toString();
  return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// The list wins over the single field. The single text goes through the URL parser, not straight
// into the result, because it may yield more than one URL.
std::vector<QString> imageListOf(const std::vector<QString>& list,
                                 const std::optional<QString>& single) {
  if (!list.empty()) {
    return list;
  }
  if (single && !trimmedView(*single).isEmpty()) {
    return parseImageUrlText(*single);
  }
  return {};
}

}  // namespace

std::vector<QString> passageImageList(const PracticeTest& test) {
  return imageListOf(test.passageImages, test.passageImage);
}

std::vector<QString> questionImageList(const PracticeQuestion& question) {
  return imageListOf(question.questionImages, question.questionImage);
}

// A true flag marks the choice as right whatever the correct id says. Without one, a non-empty
// correct id decides by comparison, so an explicit false flag does not overrule a matching id.
AnswerChoice buildAnswerChoice(const QuestionJson& map,
                               const std::optional<QString>& correctChoiceId) {
  AnswerChoice choice;
  choice.id = textOf(map, {"id"});
  choice.choiceText =
      textOf(map, {"option_text", "optionText", "choice_text", "choiceText", "text"});
  choice.imageUrl = trimmedNonEmpty(
      optionalTextOf(map, {"option_image", "optionImage", "image_url", "imageUrl"}));
  if (isTrueMember(map, {"is_right", "isRight", "is_correct", "isCorrect"})) {
    choice.isRight = true;
  } else if (correctChoiceId && !correctChoiceId->isEmpty()) {
    choice.isRight = choice.id == *correctChoiceId;
  }
  return choice;
}

// The correct id is read before the options, since each choice needs it to set its right mark. An
// "options" member that is not a list gives a question without choices.
PracticeQuestion buildPracticeQuestion(const QuestionJson& map,
                                       const std::optional<QString>& defaultTestId) {
  PracticeQuestion q;
  const std::optional<QString> correct = optionalTextOf(
      map, {"correct_choice_id", "correctChoiceId", "correct_option_id", "correctOptionId"});
  const QuestionJson& options = memberOrNull(map, "options");
  if (options.is_array()) {
    q.choices.reserve(options.size());
    for (const QuestionJson& entry : options) {
      if (entry.is_object()) {
        q.choices.push_back(buildAnswerChoice(entry, correct));
      }
    }
  }
  q.correctChoiceId = correct;
  // Works the other way round when no key gave a correct id: the first choice marked as right
  // supplies it. If several are marked, the others keep their marks but are not named here.
  if (!correct) {
    for (const AnswerChoice& choice : q.choices) {
      if (choice.isRight) {
        q.correctChoiceId = choice.id;
        break;
      }
    }
  }
  q.id = textOf(map, {"question_id", "questionId", "id"});
  q.questionImages =
      joinImageLists(map, {"question_images", "questionImages", "question_image", "questionImage"});
  // Taken from the merged list, so the single image and the list agree even when the JSON had just
  // one of them.
  q.questionImage = firstOf(q.questionImages);
  q.testId = textOf(map, {"test_id", "testId"}, defaultTestId.value_or(QString()));
  q.passageId = optionalTextOf(map, {"passage_id", "passageId", "urt_id"});
  q.questionType = textOf(map, {"question_type", "questionType"}, QStringLiteral("mcq_single"));
  q.questionText = textOf(map, {"question_text", "stemMarkdown"});
  q.points = intOf(map, {"points"}, 1);
  q.orderIndex = intOf(map, {"order_index", "orderIndex"}, 0);
  q.note = optionalTextOf(map, {"note"});
  q.explanation = optionalTextOf(map, {"explanation", "explanationMarkdown"});
  return q;
}

bool isPassageQuestion(const PracticeQuestion& question) {
  return question.passageId && !question.passageId->isEmpty();
}

// The test decides first, then the question. Without a test the answer is no, even for a question
// with a passage id. In an ordinary "toc" test a passage id is not enough; the test id must also
// start with one of the two practice-set prefixes.
bool isPassageQuestion(const PracticeTest* test, const PracticeQuestion& question) {
  if (!test) {
    return false;
  }
  if (test->splitKey == QLatin1String("urt")) {
    return true;
  }
  const bool practiceSet = test->id.startsWith(QLatin1String("saved_")) ||
                           test->id.startsWith(QLatin1String("remediation_"));
  return practiceSet && isPassageQuestion(question);
}

// No default test id is passed on, so a question without its own keeps an empty testId instead of
// taking over the id of the test around it.
PracticeTest practiceTestFromJson(const QuestionJson& map) {
  PracticeTest test;
  test.questions = readQuestions(memberOrNull(map, "questions"), std::nullopt);
  test.passageImages =
      joinImageLists(map, {"passage_images", "passageImages", "passage_image", "passageImage"});
  test.passageImage = firstOf(test.passageImages);
  test.id = textOf(map, {"test_id", "testId"});
  test.title = textOf(map, {"title"});
  test.subject = textOf(map, {"subject"});
  test.splitKey = textOf(map, {"split_key", "splitKey"}, QStringLiteral("toc"));
  test.passageTitle = optionalTextOf(map, {"passage_title", "passageTitle"});
  test.passageText = optionalTextOf(map, {"passage_text", "passageText"});
  test.passageSource = optionalTextOf(map, {"passage_source", "passageSource"});
  test.durationMinutes = optionalIntOf(map, {"duration_minutes"});
  return test;
}

PracticeTest buildTocTestFromQuestions(const QuestionJson& questions, const QString& subject,
                                       const QString& testId, const QString& title) {
  PracticeTest test;
  test.id = testId;
  test.title = title;
  test.subject = subject;
  test.splitKey = QStringLiteral("toc");
  test.questions = readQuestions(questions, testId);
  return test;
}

// The id is looked for in the answer itself first and then in its "test" member, while title and
// subject are looked for the other way round. With test_id "9" outside and id "4", title "Waves"
// inside, the test gets id "9" and title "Waves". The fallbacks apply when neither place has the
// value.
PracticeTest buildTocTestFromEnvelope(const QuestionJson& answer, const QString& fallbackSubject,
                                      const QString& fallbackTitle, const QString& fallbackTestId) {
  const QuestionJson& test = mapMember(answer, "test");
  const QString id = optionalTextOf(answer, {"test_id"})
                         .value_or(optionalTextOf(test, {"id"}).value_or(fallbackTestId));
  const QString title = optionalTextOf(test, {"title"})
                            .value_or(optionalTextOf(answer, {"title"}).value_or(fallbackTitle));
  const QString subject =
      optionalTextOf(test, {"subject"})
          .value_or(optionalTextOf(answer, {"subject"}).value_or(fallbackSubject));
  return buildTocTestFromQuestions(memberOrNull(answer, "questions"), subject, id, title);
}

// Takes the passage from "urt" if that is an object, else from "passage", else from an empty
// object, so missing passage data still gives a test. Questions without a test id get passageId,
// even where the test's own id comes from the answer.
PracticeTest buildReadingPassageTest(const QuestionJson& answer, const QString& fallbackSubject,
                                     const QString& passageId) {
  const QuestionJson* passageMember = firstMember(answer, {"urt"});
  if (!passageMember || !passageMember->is_object()) {
    passageMember = &mapMember(answer, "passage");
  }
  const QuestionJson& passage = *passageMember;
  PracticeTest test;
  test.questions = readQuestions(memberOrNull(answer, "questions"), passageId);
  test.passageImages =
      joinImageLists(passage, {"passage_images", "images", "passage_image", "passageImage"});
  test.passageImage = firstOf(test.passageImages);
  // A blank title counts as missing. The result is used for both the test title and the passage
  // title, so the two match.
  QString title = trimmedView(textOf(passage, {"title"})).toString();
  if (title.isEmpty()) {
    title = QStringLiteral("Reading Comprehension");
  }
  test.passageSource = trimmedNonEmpty(optionalTextOf(passage, {"source"}));
  test.id = optionalTextOf(answer, {"urt_id"})
                .value_or(optionalTextOf(passage, {"id"}).value_or(passageId));
  test.subject = optionalTextOf(passage, {"subject"}).value_or(fallbackSubject);
  test.passageText = optionalTextOf(passage, {"passage_text", "text", "passage", "passageText"});
  test.splitKey = QStringLiteral("urt");
  test.title = title;
  test.passageTitle = title;
  return test;
}

QuestionJson answerChoiceToJson(const AnswerChoice& choice) {
  QuestionJson json = QuestionJson::object();
  json["id"] = utf8(choice.id);
  json["choice_text"] = utf8(choice.choiceText);
  json["image_url"] = jsonOrNull(choice.imageUrl);
  json["is_right"] = choice.isRight;
  return json;
}

QuestionJson practiceQuestionToJson(const PracticeQuestion& q) {
  QuestionJson json = QuestionJson::object();
  json["id"] = utf8(q.id);
  json["test_id"] = utf8(q.testId);
  json["passage_id"] = jsonOrNull(q.passageId);
  json["question_type"] = utf8(q.questionType);
  json["question_text"] = utf8(q.questionText);
  json["question_image"] = jsonOrNull(q.questionImage);
  // Goes through questionImageList so that a question built with just the single field is still
  // written with a list. On reading back, joinImageLists removes the repeat between the list and
  // the single image.
  json["question_images"] = textList(questionImageList(q));
  json["points"] = q.points;
  json["order_index"] = q.orderIndex;
  json["note"] = jsonOrNull(q.note);
  json["explanation"] = jsonOrNull(q.explanation);
  QuestionJson options = QuestionJson::array();
  for (const AnswerChoice& choice : q.choices) {
    options.push_back(answerChoiceToJson(choice));
  }
  json["options"] = std::move(options);
  json["correct_option_id"] = jsonOrNull(q.correctChoiceId);
  return json;
}

QuestionJson practiceTestToJson(const PracticeTest& test) {
  QuestionJson json = QuestionJson::object();
  json["test_id"] = utf8(test.id);
  json["title"] = utf8(test.title);
  json["subject"] = utf8(test.subject);
  json["split_key"] = utf8(test.splitKey);
  json["passage_title"] = jsonOrNull(test.passageTitle);
  json["passage_text"] = jsonOrNull(test.passageText);
  json["passage_image"] = jsonOrNull(test.passageImage);
  json["passage_images"] = textList(passageImageList(test));
  json["passage_source"] = jsonOrNull(test.passageSource);
  QuestionJson questions = QuestionJson::array();
  for (const PracticeQuestion& q : test.questions) {
    questions.push_back(practiceQuestionToJson(q));
  }
  json["questions"] = std::move(questions);
  json["duration_minutes"] =
      test.durationMinutes ? QuestionJson(*test.durationMinutes) : QuestionJson(nullptr);
  return json;
}

// Relies on unsigned arithmetic wrapping at 32 bits. Empty text returns the starting value.
// Because whole 16-bit units are mixed in, the result differs from a hash taken over the bytes of
// the same text.
std::uint32_t fnv1a32(QStringView text) {
  std::uint32_t h = 0x811C9DC5u;
  for (QChar unit : text) {
    h = (h ^ std::uint32_t(unit.unicode())) * 16777619u;
  }
  return h;
}

// A Fisher-Yates shuffle driven by a small generator whose start is the hash of seed, colon and
// question id, such as "7:12". The same input list gives the same order again, so changing a
// constant or the key text changes the order for seeds already in use. Shuffling an already
// shuffled list permutes it further, so start from the stored order.
std::vector<AnswerChoice> shuffleChoices(const std::vector<AnswerChoice>& choices,
                                         const QString& questionId, std::uint32_t seed) {
  std::vector<AnswerChoice> out = choices;
  // Also keeps the loop below in range: for an empty list, size() - 1 would wrap to a huge index.
  if (out.size() < 2) {
    return out;
  }
  std::uint32_t state = fnv1a32(QString::number(seed) + QLatin1Char(':') + questionId);
  // With four choices j runs 3, 2, 1 and the draws are taken modulo 4, 3 and 2. k may equal j,
  // which leaves that choice where it is.
  for (std::size_t j = out.size() - 1; j >= 1; --j) {
    state += 0x6D2B79F5u;
    std::uint32_t t = (state ^ (state >> 15)) * (state | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    const std::uint32_t draw = t ^ (t >> 14);
    const std::size_t k = std::size_t(draw % std::uint32_t(j + 1));
    std::swap(out[j], out[k]);
  }
  return out;
}

// Each question gets its own order from its id, so adding or removing one question does not change
// the order within the others.
PracticeTest shuffleTestChoices(const PracticeTest& test, std::uint32_t seed) {
  PracticeTest shuffled = test;
  for (PracticeQuestion& q : shuffled.questions) {
    q.choices = shuffleChoices(q.choices, q.id, seed);
  }
  return shuffled;
}

// With duplicate ids the first match wins. The pointer leads into question.choices, so it must not
// be used after that vector changes or the question is gone.
const AnswerChoice* findChoice(const PracticeQuestion& question, const QString& choiceId) {
  for (const AnswerChoice& choice : question.choices) {
    if (choice.id == choiceId) {
      return &choice;
    }
  }
  return nullptr;
}

}  // namespace lumora
