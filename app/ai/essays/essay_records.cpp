/*
 * Converts essay records to and from JSON, along with the instants, ids and subject keys inside
 * them. Reading goes through a small set of field helpers that decide what a missing, null or
 * wrongly typed member means; the record readers nest, so a set reads its questions and each
 * question its attempts. The writers use keys that the readers accept, so written JSON can be read
 * back. A wrongly typed number or list element throws JsonTypeError and ends the whole read, while
 * absent members fall back to defaults. The functions share no mutable state.
 */
#include "app/ai/essays/essay_records.h"

#include <QLocale>
#include <QTimeZone>

#include <cmath>
#include <limits>

#include "app/core/student_subject.h"
#include "app/data/student_profile.h"

namespace lumora::essays {
namespace {

// Null and missing are the same to every reader built on this, and a value that is not an object
// has no members. The pointer refers into the map, so it is valid only while the map lives
// unchanged.
const EssayJson* member(const EssayJson& map, const char* key) {
  if (!map.is_object()) {
    return nullptr;
  }
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) {
    return nullptr;
  }
  return &*it;
}

// Being noreturn, it lets callers go on to read the value after the type check without another
// branch. A text under "points" gives the message "points" must be a number, with the key in
// quotes.
[[noreturn]] void typeError(const char* key, const char* what) {
  throw JsonTypeError(
      QStringLiteral("\"%1\" must be %2").arg(QLatin1String(key), QLatin1String(what)));
}

// Casting a double outside the 64-bit range is undefined, so such values are clamped first; the
// bounds lie just inside the real limits of about 9.223e18. NaN and the infinities give 0. The
// fraction is dropped toward zero: 3.9 gives 3 and -3.9 gives -3.
std::int64_t truncated(double value) {
  if (!std::isfinite(value)) {
    return 0;
  }
  if (value >= 9.2e18) {
    return std::numeric_limits<std::int64_t>::max();
  }
  if (value <= -9.2e18) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::int64_t>(value);
}

std::int64_t numberAsInt(const EssayJson& value) {
  // Must come before the signed test, because the JSON library reports unsigned values as integers
  // too, and a value above the signed maximum would then wrap to a negative number.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    return u > std::uint64_t(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : std::int64_t(u);
  }
  if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  }
  return truncated(value.get<double>());
}

std::optional<std::int64_t> optionalInt(const EssayJson& map, const char* key) {
  const EssayJson* v = member(map, key);
  if (!v) {
    return std::nullopt;
  }
  // The number 5 passes, but the text "5" throws; only lenientId accepts numbers written as text.
  if (!v->is_number()) {
    typeError(key, "a number");
  }
  return numberAsInt(*v);
}

// The fallback covers a missing or null member only; a wrong type still throws.
std::int64_t intField(const EssayJson& map, const char* key, std::int64_t fallback) {
  return optionalInt(map, key).value_or(fallback);
}

std::optional<double> optionalReal(const EssayJson& map, const char* key) {
  const EssayJson* v = member(map, key);
  if (!v) {
    return std::nullopt;
  }
  if (!v->is_number()) {
    typeError(key, "a number");
  }
  return v->get<double>();
}

double realField(const EssayJson& map, const char* key, double fallback) {
  return optionalReal(map, key).value_or(fallback);
}

// Never rejects a value: true becomes "true", and a list or object becomes its compact JSON. This
// is why text fields, unlike number fields, accept any type.
QString textForm(const EssayJson& value) {
  if (value.is_string()) {
    return QString::fromStdString(value.get<std::string>());
  }
  if (value.is_number_integer() || value.is_number_unsigned()) {
    return QString::fromStdString(value.dump());
  }
  if (value.is_number_float()) {
    // The shortest form that reads back as the same double, so 0.1 stays "0.1" and 2.0 becomes
    // "2".
    return QString::number(value.get<double>(), 'g', QLocale::FloatingPointShortest);
  }
  // The replace handler substitutes invalid UTF-8, where the default one would throw.
  return QString::fromStdString(value.dump(-1, ' ', false, EssayJson::error_handler_t::replace));
}

std::optional<QString> optionalText(const EssayJson& map, const char* key) {
  const EssayJson* v = member(map, key);
  if (!v) {
    return std::nullopt;
  }
  return textForm(*v);
}

QString textField(const EssayJson& map, const char* key, const QString& fallback = {}) {
  return optionalText(map, key).value_or(fallback);
}

// Only the boolean true counts; 1, "true" and a missing member all give false.
bool isTrue(const EssayJson& map, const char* key) {
  const EssayJson* v = member(map, key);
  return v && v->is_boolean() && v->get<bool>();
}

// The opposite default to isTrue: anything but the boolean false, including a missing member,
// gives true.
bool isNotFalse(const EssayJson& map, const char* key) {
  const EssayJson* v = member(map, key);
  return !(v && v->is_boolean() && !v->get<bool>());
}

// Static, so that objectMember can return a reference to it that outlives the call.
const EssayJson& emptyObject() {
  static const EssayJson empty = EssayJson::object();
  return empty;
}

const EssayJson& objectMember(const EssayJson& map, const char* key) {
  const EssayJson* v = member(map, key);
  return v && v->is_object() ? *v : emptyObject();
}

// Reads a list with one reader per element, keeping the order. A missing, null or non-list member
// gives an empty list, but one element that is not an object, null included, throws and discards
// the whole list.
template <class Read>
auto listOf(const EssayJson& map, const char* key, Read read) {
  using Record = decltype(read(emptyObject()));
  std::vector<Record> out;
  const EssayJson* v = member(map, key);
  if (!v || !v->is_array()) {
    return out;
  }
  out.reserve(v->size());
  for (const EssayJson& element : *v) {
    if (!element.is_object()) {
      typeError(key, "a list of objects");
    }
    out.push_back(read(element));
  }
  return out;
}

template <class T, class Write>
EssayJson listJson(const std::vector<T>& items, Write write) {
  EssayJson out = EssayJson::array();
  for (const T& item : items) {
    out.push_back(write(item));
  }
  return out;
}

// Absent values are written as null, which member() later reads as missing, so an empty optional
// survives the round trip.
EssayJson orNull(const std::optional<QString>& text) {
  return text ? EssayJson(text->toStdString()) : EssayJson(nullptr);
}

template <class T>
EssayJson orNull(const std::optional<T>& value) {
  return value ? EssayJson(*value) : EssayJson(nullptr);
}

std::string utf8(const QString& text) {
  return text.toStdString();
}

QString lowerTrimmed(const QString& text) {
  return text.trimmed().toLower();
}

// Text that is not a date gives none instead of throwing, so the caller picks its own fallback.
std::optional<QDateTime> instantField(const EssayJson& map, const char* key) {
  const std::optional<QString> text = optionalText(map, key);
  return text ? parseEssayInstant(*text) : std::nullopt;
}

}  // namespace

std::int64_t essayIntMember(const EssayJson& map, const char* key, std::int64_t fallback) {
  return intField(map, key, fallback);
}

std::optional<QString> essayTextMember(const EssayJson& map, const char* key) {
  return optionalText(map, key);
}

// Written in UTC with milliseconds, as in "2024-03-01T08:00:00.000Z"; the zone mark makes the text
// read back as the same instant on a device in another zone.
QString essayInstantText(const QDateTime& instant) {
  return instant.toUTC().toString(Qt::ISODateWithMs);
}

// Tries the full form with milliseconds, then without, then a bare date. Text without an offset is
// taken as local time before the conversion to UTC: at UTC+2, "2024-03-01T10:00:00" becomes 08:00
// UTC.
std::optional<QDateTime> parseEssayInstant(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    return std::nullopt;
  }
  QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
  if (!parsed.isValid()) {
    parsed = QDateTime::fromString(trimmed, Qt::ISODate);
  }
  if (!parsed.isValid()) {
    const QDate date = QDate::fromString(trimmed, Qt::ISODate);
    if (!date.isValid()) {
      return std::nullopt;
    }
    // A bare date means local midnight, so in UTC it can fall on the day before.
    parsed = QDateTime(date, QTime(0, 0));
  }
  return parsed.toUTC();
}

EssayCatalog notEnrolledCatalog() {
  return EssayCatalog{};
}

// Marked as enrolled while its lists are still empty, so it can be told apart from the answer for
// a user who is not enrolled.
EssayCatalog initialBrowserCatalog() {
  EssayCatalog catalog;
  catalog.enrolled = true;
  return catalog;
}

EssayQuota essayQuotaFromJson(const EssayJson& json) {
  EssayQuota quota;
  // A value that is not an object keeps the struct's own initial values, whereas an object without
  // members gets 0 used and a limit of 50.
  if (!json.is_object()) {
    return quota;
  }
  quota.usedToday = intField(json, "used_today", 0);
  quota.dailyLimit = intField(json, "daily_limit", 50);
  return quota;
}

EssayJson essayQuotaToJson(const EssayQuota& quota) {
  EssayJson out = EssayJson::object();
  out["used_today"] = quota.usedToday;
  out["daily_limit"] = quota.dailyLimit;
  return out;
}

EssayCriterionScore essayCriterionScoreFromJson(const EssayJson& json) {
  EssayCriterionScore score;
  // "criterion" wins over "title" whenever it is present, even as empty text. The writer emits
  // only "criterion".
  if (auto c = optionalText(json, "criterion")) {
    score.criterion = *c;
  } else if (auto t = optionalText(json, "title")) {
    score.criterion = *t;
  }
  score.awarded = realField(json, "awarded", 0);
  score.max = realField(json, "max", 0);
  score.comment = textField(json, "comment");
  return score;
}

EssayJson essayCriterionScoreToJson(const EssayCriterionScore& score) {
  EssayJson out = EssayJson::object();
  out["criterion"] = utf8(score.criterion);
  out["awarded"] = score.awarded;
  out["max"] = score.max;
  out["comment"] = utf8(score.comment);
  return out;
}

EssayAttempt essayAttemptFromJson(const EssayJson& json, const QDateTime& now) {
  EssayAttempt a;
  a.attemptId = intField(json, "attempt_id", 0);
  a.answerText = optionalText(json, "answer_text");
  a.answerImageKey = optionalText(json, "answer_image_key");
  a.answerImageMime = optionalText(json, "answer_image_mime");
  a.scoreAwarded = realField(json, "score_awarded", 0);
  a.maxScore = realField(json, "max_score", 0);
  a.scoreRatio = realField(json, "score_ratio", 0);
  a.correct = isTrue(json, "is_correct");
  a.criterionScores = listOf(json, "criterion_breakdown", essayCriterionScoreFromJson);
  a.feedback = textField(json, "feedback_markdown");
  // Passing the current member as fallback keeps the struct's initial value when the key is
  // missing. The titles below use the same pattern.
  a.aiModel = textField(json, "ai_model", a.aiModel);
  // An attempt without a readable time is dated with the caller's clock. That time is then written
  // out by essayAttemptToJson, so a later read of the written record keeps it.
  a.createdAt = instantField(json, "created_at").value_or(now.toUTC());
  return a;
}

EssayJson essayAttemptToJson(const EssayAttempt& a) {
  EssayJson out = EssayJson::object();
  out["attempt_id"] = a.attemptId;
  out["answer_text"] = orNull(a.answerText);
  out["answer_image_key"] = orNull(a.answerImageKey);
  out["answer_image_mime"] = orNull(a.answerImageMime);
  out["score_awarded"] = a.scoreAwarded;
  out["max_score"] = a.maxScore;
  out["score_ratio"] = a.scoreRatio;
  out["is_correct"] = a.correct;
  out["criterion_breakdown"] = listJson(a.criterionScores, essayCriterionScoreToJson);
  out["feedback_markdown"] = utf8(a.feedback);
  out["ai_model"] = utf8(a.aiModel);
  out["created_at"] = utf8(essayInstantText(a.createdAt));
  return out;
}

// The time is only handed down to the attempts. A question without "points" is worth 10, and both
// answer kinds are allowed unless explicitly switched off.
EssayQuestion essayQuestionFromJson(const EssayJson& json, const QDateTime& now) {
  EssayQuestion q;
  q.questionId = intField(json, "question_id", 0);
  q.orderIndex = intField(json, "order_index", 0);
  q.questionText = textField(json, "question_text");
  q.questionImage = optionalText(json, "question_image");
  q.points = intField(json, "points", 10);
  q.minWords = intField(json, "min_words", 0);
  q.allowText = isNotFalse(json, "allow_text");
  q.allowImage = isNotFalse(json, "allow_image");
  q.bookmarked = isTrue(json, "is_bookmarked");
  q.pointsEarned = intField(json, "point_awarded", 0);
  q.modelAnswer = optionalText(json, "model_answer");
  q.explanation = optionalText(json, "explanation");
  q.attempts =
      listOf(json, "attempts", [&now](const EssayJson& a) { return essayAttemptFromJson(a, now); });
  return q;
}

EssayJson essayQuestionToJson(const EssayQuestion& q) {
  EssayJson out = EssayJson::object();
  out["question_id"] = q.questionId;
  out["order_index"] = q.orderIndex;
  out["question_text"] = utf8(q.questionText);
  out["question_image"] = orNull(q.questionImage);
  out["points"] = q.points;
  out["min_words"] = q.minWords;
  out["allow_text"] = q.allowText;
  out["allow_image"] = q.allowImage;
  out["is_bookmarked"] = q.bookmarked;
  out["point_awarded"] = q.pointsEarned;
  out["model_answer"] = orNull(q.modelAnswer);
  out["explanation"] = orNull(q.explanation);
  out["attempts"] = listJson(q.attempts, essayAttemptToJson);
  return out;
}

// The title, subject and group sit in the nested "essay" object, the quota and questions beside
// it. If "essay" is missing, an empty object stands in and the defaults apply.
EssaySet essaySetFromJson(const EssayJson& json, const QDateTime& now) {
  EssaySet set;
  const EssayJson& essay = objectMember(json, "essay");
  // The outer id has priority; the nested one is used only when the outer is missing or null, and
  // 0 when both are.
  if (auto id = optionalInt(json, "essay_id")) {
    set.id = *id;
  } else {
    set.id = intField(essay, "id", 0);
  }
  set.title = textField(essay, "title", set.title);
  set.description = optionalText(essay, "description");
  set.subject = lowerTrimmed(textField(essay, "subject"));
  set.groupName = optionalText(essay, "group_name");
  set.quota = essayQuotaFromJson(objectMember(json, "quota"));
  set.questions = listOf(json, "questions",
                         [&now](const EssayJson& q) { return essayQuestionFromJson(q, now); });
  return set;
}

// The id is written in both places the reader looks, so the two must stay equal.
EssayJson essaySetToJson(const EssaySet& set) {
  EssayJson essay = EssayJson::object();
  essay["id"] = set.id;
  essay["title"] = utf8(set.title);
  essay["description"] = orNull(set.description);
  essay["subject"] = utf8(set.subject);
  essay["group_name"] = orNull(set.groupName);
  EssayJson out = EssayJson::object();
  out["essay_id"] = set.id;
  out["essay"] = std::move(essay);
  out["quota"] = essayQuotaToJson(set.quota);
  out["questions"] = listJson(set.questions, essayQuestionToJson);
  return out;
}

EssayUnit essayUnitFromJson(const EssayJson& json) {
  EssayUnit u;
  const std::optional<QString> id = optionalText(json, "id");
  const std::optional<QString> slug = optionalText(json, "slug");
  // The id and slug stand in for each other, but only the slug is normalized: a lone slug " Math "
  // gives the id " Math " and the slug "math". Compare ids in normalized form, as
  // resolveEssaySubjectLabel does.
  u.id = id ? *id : slug.value_or(QString());
  u.slug = lowerTrimmed(slug ? *slug : id.value_or(QString()));
  // A blank name is treated as missing and leaves the initial value in place.
  if (auto name = optionalText(json, "name"); name && !name->trimmed().isEmpty()) {
    u.name = name->trimmed();
  }
  u.iconUrl = optionalText(json, "icon_url");
  u.iconVersion = intField(json, "icon_version", 1);
  u.sortOrder = intField(json, "sort_order", 0);
  u.setCount = intField(json, "test_count", 0);
  u.totalQuestions = intField(json, "total_questions", 0);
  u.solvedQuestions = intField(json, "solved_questions", 0);
  u.correctQuestions = intField(json, "correct_questions", 0);
  return u;
}

EssayJson essayUnitToJson(const EssayUnit& u) {
  EssayJson out = EssayJson::object();
  out["id"] = utf8(u.id);
  out["slug"] = utf8(u.slug);
  out["name"] = utf8(u.name);
  out["icon_url"] = orNull(u.iconUrl);
  out["icon_version"] = u.iconVersion;
  out["sort_order"] = u.sortOrder;
  out["test_count"] = u.setCount;
  out["total_questions"] = u.totalQuestions;
  out["solved_questions"] = u.solvedQuestions;
  out["correct_questions"] = u.correctQuestions;
  return out;
}

namespace {

// A number truncated; any other value parsed from its text form (sign, blanks around), else 0.
std::int64_t lenientId(const EssayJson* value) {
  if (!value) {
    return 0;
  }
  if (value->is_number()) {
    return numberAsInt(*value);
  }
  bool ok = false;
  // " 42 " gives 42, while "12.5", "true" and digits beyond the 64-bit range fail to parse and
  // give 0. Numbers take the branch above, where 12.5 gives 12 and large values are clamped.
  const qlonglong parsed = textForm(*value).trimmed().toLongLong(&ok, 10);
  return ok ? parsed : 0;
}

}  // namespace

EssayCatalogEntry essayCatalogEntryFromJson(const EssayJson& json) {
  EssayCatalogEntry e;
  const EssayJson* id = member(json, "source_id");
  // "source_id" is preferred and "id" is the substitute. The choice rests on presence alone: a
  // "source_id" that cannot be parsed gives 0 without trying "id".
  e.id = lenientId(id ? id : member(json, "id"));
  e.unitId = lowerTrimmed(textField(json, "unit_id"));
  e.title = textField(json, "title", e.title);
  e.instructions = optionalText(json, "instructions");
  e.questionCount = intField(json, "question_count", 0);
  e.sortOrder = intField(json, "sort_order", 0);
  e.groupName = optionalText(json, "group_name");
  e.lastStatus = optionalText(json, "last_status");
  e.solvedQuestions = intField(json, "solved_questions", 0);
  e.correctQuestions = intField(json, "correct_questions", 0);
  // Stays optional so that no result yet differs from an accuracy of 0.
  e.bestAccuracy = optionalInt(json, "best_accuracy");
  return e;
}

EssayJson essayCatalogEntryToJson(const EssayCatalogEntry& e) {
  EssayJson out = EssayJson::object();
  // "id" is written as text and "source_id" as a number; lenientId reads both.
  out["id"] = std::to_string(e.id);
  out["source_id"] = e.id;
  out["unit_id"] = utf8(e.unitId);
  out["title"] = utf8(e.title);
  out["instructions"] = orNull(e.instructions);
  out["question_count"] = e.questionCount;
  out["sort_order"] = e.sortOrder;
  out["group_name"] = orNull(e.groupName);
  out["last_status"] = orNull(e.lastStatus);
  out["solved_questions"] = e.solvedQuestions;
  out["correct_questions"] = e.correctQuestions;
  out["best_accuracy"] = orNull(e.bestAccuracy);
  return out;
}

// A missing "enrolled" reads as not enrolled. One malformed unit or mapping throws for the whole
// catalog, so no partial catalog is returned.
EssayCatalog parseEssayCatalog(const EssayJson& json) {
  EssayCatalog c;
  c.enrolled = isTrue(json, "enrolled");
  c.units = listOf(json, "units", essayUnitFromJson);
  c.mappings = listOf(json, "mappings", essayCatalogEntryFromJson);
  return c;
}

EssayJson essayCatalogToJson(const EssayCatalog& c) {
  EssayJson out = EssayJson::object();
  out["enrolled"] = c.enrolled;
  out["units"] = listJson(c.units, essayUnitToJson);
  out["mappings"] = listJson(c.mappings, essayCatalogEntryToJson);
  return out;
}

SavedEssayItem savedEssayItemFromJson(const EssayJson& json) {
  SavedEssayItem s;
  s.questionId = intField(json, "question_id", 0);
  s.essayId = intField(json, "essay_id", 0);
  s.essayTitle = textField(json, "essay_title", s.essayTitle);
  s.subject = textField(json, "subject");
  s.groupName = optionalText(json, "group_name");
  s.questionText = textField(json, "question_text");
  s.points = intField(json, "points", 0);
  // The three scores stay optional, unlike those of an attempt, so an item without a grade is not
  // shown as having scored 0.
  s.scoreAwarded = optionalReal(json, "score_awarded");
  s.maxScore = optionalReal(json, "max_score");
  s.scoreRatio = optionalReal(json, "score_ratio");
  s.feedback = optionalText(json, "feedback_markdown");
  // One field holds either time. "saved_at" is chosen if present, and when its text cannot be read
  // the time is none; "attempted_at" is not tried then.
  s.time = member(json, "saved_at") ? instantField(json, "saved_at")
                                    : instantField(json, "attempted_at");
  return s;
}

EssayJson savedEssayItemToJson(const SavedEssayItem& s) {
  EssayJson out = EssayJson::object();
  out["question_id"] = s.questionId;
  out["essay_id"] = s.essayId;
  out["essay_title"] = utf8(s.essayTitle);
  out["subject"] = utf8(s.subject);
  out["group_name"] = orNull(s.groupName);
  out["question_text"] = utf8(s.questionText);
  out["points"] = s.points;
  out["score_awarded"] = orNull(s.scoreAwarded);
  out["max_score"] = orNull(s.maxScore);
  out["score_ratio"] = orNull(s.scoreRatio);
  out["feedback_markdown"] = orNull(s.feedback);
  // The time goes out as "attempted_at" whichever key it came from. As "saved_at" is not written,
  // the reader falls through to this key and finds the same instant.
  out["attempted_at"] = s.time ? EssayJson(utf8(essayInstantText(*s.time))) : EssayJson(nullptr);
  return out;
}

SavedEssayLists savedEssayListsFromJson(const EssayJson& json) {
  SavedEssayLists lists;
  lists.flagged = listOf(json, "flagged", savedEssayItemFromJson);
  lists.needsReview = listOf(json, "needs_review", savedEssayItemFromJson);
  return lists;
}

EssayJson savedEssayListsToJson(const SavedEssayLists& lists) {
  EssayJson out = EssayJson::object();
  out["flagged"] = listJson(lists.flagged, savedEssayItemToJson);
  out["needs_review"] = listJson(lists.needsReview, savedEssayItemToJson);
  return out;
}

// Works on a copy and leaves the given set untouched. An empty argument keeps the old value, while
// an empty list of questions does replace it.
EssaySet copyEssaySet(const EssaySet& set, std::optional<EssayQuota> quota,
                      std::optional<std::vector<EssayQuestion>> questions) {
  EssaySet copy = set;
  if (quota) {
    copy.quota = *quota;
  }
  if (questions) {
    copy.questions = std::move(*questions);
  }
  return copy;
}

// Only the fields set in the changes are replaced. The rest of the question, such as its id, text
// and points, cannot be changed this way.
EssayQuestion copyEssayQuestion(const EssayQuestion& question, EssayQuestionChanges changes) {
  EssayQuestion copy = question;
  if (changes.bookmarked) {
    copy.bookmarked = *changes.bookmarked;
  }
  if (changes.pointsEarned) {
    copy.pointsEarned = *changes.pointsEarned;
  }
  if (changes.modelAnswer) {
    copy.modelAnswer = *changes.modelAnswer;
  }
  if (changes.explanation) {
    copy.explanation = *changes.explanation;
  }
  if (changes.attempts) {
    copy.attempts = std::move(*changes.attempts);
  }
  return copy;
}

// Blank text gives none, so callers need not treat an empty key as a subject.
std::optional<QString> normalizedSubjectKey(const QString& text) {
  const QString key = lowerTrimmed(text);
  return key.isEmpty() ? std::nullopt : std::optional<QString>(key);
}

// Looks in the catalog's units first and then in the student's subjects. Keys are matched without
// regard to case or outer blanks, so " Math" finds a unit whose slug or id is "math".
std::optional<QString> resolveEssaySubjectLabel(const QString& key,
                                                const std::vector<EssayUnit>& units,
                                                const std::vector<StudentSubject>& subjects) {
  if (const std::optional<QString> normalized = normalizedSubjectKey(key)) {
    for (const EssayUnit& unit : units) {
      const bool matches =
          lowerTrimmed(unit.slug) == *normalized || lowerTrimmed(unit.id) == *normalized;
      // A matching unit with a blank name is passed over and the search goes on, as a later unit
      // or the student's subjects may still give a label.
      if (matches && !unit.name.trimmed().isEmpty()) {
        return unit.name.trimmed();
      }
    }
  }
  // Also reached for a blank key, and it receives the key as given, not the normalized form.
  return findSubjectNameBySlug(key, subjects);
}

}  // namespace lumora::essays
