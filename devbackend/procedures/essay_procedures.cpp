/*
 * Lists essay sets with a user's progress, keeps bookmarks, and grades answers by searching them
 * for the keywords of a rubric. Prompts come from the read-only seeded content, while attempts,
 * photos, bookmarks and grading replies live in the store, tied to a user. Progress is not stored
 * by itself: the catalogue, the saved lists and the question view derive it from the attempt rows
 * through bestOf. A grading request is scored and written as an attempt under one lock, and its
 * reply is kept under the idempotency key, so a repeat gets the same grading.
 */
#include "devbackend/procedures/essay_procedures.h"

#include <httplib.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "devbackend/dev_crypto.h"
#include "devbackend/procedures/essay_content.h"
#include "devbackend/procedures/question_bank_content.h"

namespace lumora::devbackend {
namespace {

// Times are whole seconds since 1970, and day is the UTC day number that the quota counts by. IF
// NOT EXISTS leaves a table that is already there untouched, so a column added here does not reach
// an existing database.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS essay_attempts (attempt_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "user_id TEXT NOT NULL, question_id INTEGER NOT NULL, answer_text TEXT, image_key TEXT, "
    "image_mime TEXT, score_awarded REAL NOT NULL, max_score REAL NOT NULL, score_ratio REAL NOT "
    "NULL, is_correct INTEGER NOT NULL, breakdown TEXT NOT NULL, feedback TEXT NOT NULL, "
    "created_at INTEGER NOT NULL, day INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS essay_grading_replies (user_id TEXT NOT NULL, question_id INTEGER "
    "NOT NULL, idempotency_key TEXT NOT NULL, reply TEXT NOT NULL, PRIMARY KEY (user_id, "
    "question_id, idempotency_key))",
    "CREATE TABLE IF NOT EXISTS essay_images (image_key TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
    "mime TEXT NOT NULL, body TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS essay_bookmarks (user_id TEXT NOT NULL, question_id INTEGER NOT "
    "NULL, created_at INTEGER NOT NULL, PRIMARY KEY (user_id, question_id))",
};

// The share of a prompt's points from which an attempt counts as correct. With 10 points, 6 gives
// 0.6 and passes, while 5.5 gives 0.55 and does not.
constexpr double kCorrectRatio = 0.6;
// Bytes, not characters, measured after trimming, so text outside ASCII reaches the limit with
// fewer letters.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;
constexpr std::size_t kMaxKeyBytes = 128;

// Gradings run one at a time, so a repeated key is seen by its second request.
std::mutex& gradingMutex() {
  static std::mutex mutex;
  return mutex;
}

// Runs before the first query of each procedure, so a handler finds its tables on a fresh store
// too. Repeating it changes nothing.
void ensureSchema(DevStore& store) {
  for (const char* statement : kSchema) {
    store.execute(statement);
  }
}

// Second 86399 is day 0 and second 86400 is day 1. The daily quota therefore starts afresh at
// midnight UTC, not at the user's own midnight.
std::int64_t utcDay(std::int64_t seconds) {
  return seconds / 86400;
}

std::string isoUtc(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::string lower(std::string text) {
  for (char& c : text) {
    // tolower is undefined for negative values and char may be signed, so the byte goes through
    // unsigned char. In the default C locale only ASCII letters change.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

std::int64_t integerParam(const Json& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end() || !(it->is_number_integer() || it->is_number_unsigned())) {
    throw RpcError{400, "22023", std::string("parameter ") + key + " must be an integer"};
  }
  // An unsigned value above the signed range is clamped to INT64_MAX instead of wrapping to a
  // negative id.
  return it->is_number_unsigned() ? std::int64_t(std::min<std::uint64_t>(it->get<std::uint64_t>(),
                                                                         std::uint64_t(INT64_MAX)))
                                  : it->get<std::int64_t>();
}

Json textOrNull(const std::string& text) {
  return text.empty() ? Json(nullptr) : Json(text);
}

// Counts the attempt rows written today, so a refused request or a repeated key uses up nothing.
Json quotaJson(DevStore& store, const std::string& userId, std::int64_t now) {
  const auto rows = store.query("SELECT COUNT(*) FROM essay_attempts WHERE user_id = ? AND day = ?",
                                {userId, utcDay(now)});
  return Json{{"used_today", rows.empty() ? 0 : rows[0][0].get<std::int64_t>()},
              {"daily_limit", kEssayDailyLimit}};
}

// Fields are read by position, so the order of kAttemptColumns must change together with the
// indexes here. A breakdown that does not parse, or is not an array, becomes an empty list,
// because the parse is told not to throw.
Json attemptJson(const Row& row) {
  // attempt_id, answer_text, image_key, image_mime, score_awarded, max_score, score_ratio,
  // is_correct, breakdown, feedback, created_at
  Json breakdown = Json::parse(row[8].get<std::string>(), nullptr, false);
  return Json{{"attempt_id", row[0]},
              {"answer_text", row[1]},
              {"answer_image_key", row[2]},
              {"answer_image_mime", row[3]},
              {"score_awarded", row[4]},
              {"max_score", row[5]},
              {"score_ratio", row[6]},
              {"is_correct", row[7].get<std::int64_t>() != 0},
              {"criterion_breakdown", breakdown.is_array() ? breakdown : Json::array()},
              {"feedback_markdown", row[9]},
              {"ai_model", "lumora-dev-grader"},
              {"created_at", isoUtc(row[10].get<std::int64_t>())}};
}

constexpr const char* kAttemptColumns =
    "attempt_id, answer_text, image_key, image_mime, score_awarded, max_score, score_ratio, "
    "is_correct, breakdown, feedback, created_at";

// Newest first by id, not by time, so two attempts in the same second keep their order and the
// grading path finds the attempt it has just written at the front.
std::vector<Row> attemptsOf(DevStore& store, const std::string& userId, std::int64_t questionId) {
  return store.query(std::string("SELECT ") + kAttemptColumns +
                         " FROM essay_attempts WHERE user_id = ? AND question_id = ? ORDER BY "
                         "attempt_id DESC",
                     {userId, questionId});
}

// The highest-scoring attempt of one user on one prompt. While attempted is false the other fields
// hold no result.
struct Best {
  bool attempted = false;
  double score = 0;
  double ratio = 0;
  std::string feedback;
  std::int64_t at = 0;
};

Best bestOf(DevStore& store, const std::string& userId, std::int64_t questionId) {
  Best best;
  // Among equal scores the later attempt wins, so its feedback is the one shown. A weaker retry
  // does not lower the result: after 8 and then 5, the row with 8 is still returned.
  const auto rows = store.query(
      "SELECT score_awarded, score_ratio, feedback, created_at FROM essay_attempts WHERE user_id "
      "= ? AND question_id = ? ORDER BY score_awarded DESC, attempt_id DESC LIMIT 1",
      {userId, questionId});
  if (!rows.empty()) {
    best.attempted = true;
    best.score = rows[0][0].get<double>();
    best.ratio = rows[0][1].get<double>();
    best.feedback = rows[0][2].get<std::string>();
    best.at = rows[0][3].get<std::int64_t>();
  }
  return best;
}

bool isBookmarked(DevStore& store, const std::string& userId, std::int64_t questionId) {
  return !store
              .query("SELECT 1 FROM essay_bookmarks WHERE user_id = ? AND question_id = ?",
                     {userId, questionId})
              .empty();
}

// Drops the half point: 7.5 gives 7. The small addition keeps a sum that floating point left just
// under a whole number, such as 6.9999999999, from losing a point.
std::int64_t wholePoints(double score) {
  return static_cast<std::int64_t>(std::floor(score + 1e-9));
}

Json listCatalog(CallContext& context, const Json&) {
  ensureSchema(context.store);
  const std::string& user = context.user->id;
  const EssayContent& content = essayContent();
  Json units = Json::array();
  Json mappings = Json::array();
  for (const EssayUnitContent& unit : content.units) {
    std::int64_t sets = 0, total = 0, solved = 0, correct = 0;
    for (const EssaySetContent& set : content.sets) {
      if (set.unit != unit.slug) {
        continue;
      }
      ++sets;
      std::int64_t setSolved = 0, setCorrect = 0;
      double ratioSum = 0;
      for (const EssayPrompt& prompt : set.prompts) {
        const Best best = bestOf(context.store, user, prompt.id);
        // Solved means attempted here, whatever the score; correct also needs the best ratio to
        // reach kCorrectRatio.
        if (best.attempted) {
          ++setSolved;
          ratioSum += best.ratio;
          setCorrect += best.ratio >= kCorrectRatio ? 1 : 0;
        }
      }
      const auto count = std::int64_t(set.prompts.size());
      total += count;
      solved += setSolved;
      correct += setCorrect;
      // A set is completed once each of its prompts has an attempt, even a poor one. The zero test
      // comes first, so a set without prompts gets null and not completed.
      const Json status = setSolved == 0       ? Json(nullptr)
                          : setSolved == count ? Json("completed")
                                               : Json("in_progress");
      // The mean of the best ratios over the attempted prompts. With 0.5 and 1.0 and a third
      // prompt untouched, 100 * 1.5 / 2 gives 75.
      const Json accuracy = setSolved == 0
                                ? Json(nullptr)
                                : Json(std::int64_t(std::lround(100.0 * ratioSum / setSolved)));
      mappings.push_back(Json{{"id", std::to_string(set.id)},
                              {"source_id", set.id},
                              {"unit_id", set.unit},
                              {"title", set.title},
                              {"instructions", set.description},
                              {"question_count", count},
                              {"sort_order", set.sortOrder},
                              {"group_name", textOrNull(set.group)},
                              {"last_status", status},
                              {"solved_questions", setSolved},
                              {"correct_questions", setCorrect},
                              {"best_accuracy", accuracy}});
    }
    units.push_back(Json{{"id", unit.slug},
                         {"slug", unit.slug},
                         {"name", unit.name},
                         {"icon_url", nullptr},
                         {"icon_version", 1},
                         {"sort_order", unit.sortOrder},
                         {"test_count", sets},
                         {"total_questions", total},
                         {"solved_questions", solved},
                         {"correct_questions", correct}});
  }
  return Json{{"enrolled", true}, {"units", units}, {"mappings", mappings}};
}

// Builds the entry for both saved lists. Attempt fields are null until there is an attempt, and
// the maximum is the prompt's present points, not the value stored with the attempt.
Json savedItem(const EssaySetContent& set, const EssayPrompt& prompt, const Best& best,
               std::int64_t savedAt) {
  Json item{{"question_id", prompt.id},
            {"essay_id", set.id},
            {"essay_title", set.title},
            {"subject", set.unit},
            {"group_name", textOrNull(set.group)},
            {"question_text", prompt.text},
            {"points", prompt.points},
            {"score_awarded", best.attempted ? Json(best.score) : Json(nullptr)},
            {"max_score", best.attempted ? Json(double(prompt.points)) : Json(nullptr)},
            {"score_ratio", best.attempted ? Json(best.ratio) : Json(nullptr)},
            {"feedback_markdown", best.attempted ? Json(best.feedback) : Json(nullptr)},
            {"attempted_at", best.attempted ? Json(isoUtc(best.at)) : Json(nullptr)}};
  // Zero marks an entry that did not come from a bookmark, so saved_at is left out.
  if (savedAt > 0) {
    item["saved_at"] = isoUtc(savedAt);
  }
  return item;
}

Json listSaved(CallContext& context, const Json&) {
  ensureSchema(context.store);
  const std::string& user = context.user->id;
  Json flagged = Json::array();
  Json review = Json::array();
  const auto marks = context.store.query(
      "SELECT question_id, created_at FROM essay_bookmarks WHERE user_id = ? ORDER BY created_at "
      "DESC, question_id",
      {user});
  for (const Row& mark : marks) {
    const EssaySetContent* set = nullptr;
    const EssayPrompt* prompt = findEssayPrompt(mark[0].get<std::int64_t>(), &set);
    // A bookmark whose prompt is no longer in the content is passed over.
    if (prompt) {
      flagged.push_back(savedItem(*set, *prompt, bestOf(context.store, user, prompt->id),
                                  mark[1].get<std::int64_t>()));
    }
  }
  // This list does not depend on bookmarks, so a bookmarked prompt with a weak best attempt
  // appears in both.
  for (const EssaySetContent& set : essayContent().sets) {
    for (const EssayPrompt& prompt : set.prompts) {
      const Best best = bestOf(context.store, user, prompt.id);
      if (best.attempted && best.ratio < kCorrectRatio) {
        review.push_back(savedItem(set, prompt, best, 0));
      }
    }
  }
  return Json{{"flagged", flagged}, {"needs_review", review}};
}

Json setQuestions(CallContext& context, const Json& params) {
  ensureSchema(context.store);
  const std::int64_t id = integerParam(params, "p_essay_id");
  const EssaySetContent* set = findEssaySet(id);
  if (!set) {
    throw RpcError{400, "P0001", "essay_set_not_found"};
  }
  const std::string& user = context.user->id;
  Json questions = Json::array();
  std::int64_t order = 0;
  for (const EssayPrompt& prompt : set->prompts) {
    const auto rows = attemptsOf(context.store, user, prompt.id);
    Json attempts = Json::array();
    for (const Row& row : rows) {
      attempts.push_back(attemptJson(row));
    }
    const Best best = bestOf(context.store, user, prompt.id);
    const Json image =
        prompt.image.empty() ? Json(nullptr) : Json(context.origin + kDemoAssetPath + prompt.image);
    // The model answer and explanation stay null until the user has an attempt on this prompt, so
    // this call does not reveal the solution beforehand. point_awarded is 0 without an attempt,
    // because Best starts at score 0.
    questions.push_back(
        Json{{"question_id", prompt.id},
             {"order_index", order++},
             {"question_text", prompt.text},
             {"question_image", image},
             {"points", prompt.points},
             {"min_words", prompt.minWords},
             {"allow_text", prompt.allowText},
             {"allow_image", prompt.allowImage},
             {"is_bookmarked", isBookmarked(context.store, user, prompt.id)},
             {"point_awarded", wholePoints(best.score)},
             {"model_answer", rows.empty() ? Json(nullptr) : Json(prompt.modelAnswer)},
             {"explanation", rows.empty() ? Json(nullptr) : Json(prompt.explanation)},
             {"attempts", attempts}});
  }
  return Json{{"essay_id", set->id},
              {"essay",
               {{"id", set->id},
                {"title", set->title},
                {"description", set->description},
                {"subject", set->unit},
                {"group_name", textOrNull(set->group)}}},
              {"quota", quotaJson(context.store, user, context.nowSeconds)},
              {"questions", questions}};
}

// Flips the mark and reports the new state. Sending the same request twice brings back the first
// state, so unlike a grading with its key it must not be repeated blindly.
Json toggleBookmark(CallContext& context, const Json& params) {
  ensureSchema(context.store);
  const std::int64_t id = integerParam(params, "p_question_id");
  if (!findEssayPrompt(id)) {
    throw RpcError{400, "P0001", "essay_question_not_found"};
  }
  const std::string& user = context.user->id;
  if (isBookmarked(context.store, user, id)) {
    context.store.execute("DELETE FROM essay_bookmarks WHERE user_id = ? AND question_id = ?",
                          {user, id});
    return Json{{"saved", false}};
  }
  context.store.execute(
      "INSERT INTO essay_bookmarks (user_id, question_id, created_at) VALUES (?, ?, ?)",
      {user, id, context.nowSeconds});
  return Json{{"saved", true}};
}

// ---- the grading service

EssayServiceAnswer answer(int status, const Json& body) {
  // The replace handler puts the Unicode replacement character where a string is not valid UTF-8;
  // the default handler would throw.
  return EssayServiceAnswer{status, "application/json",
                            body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

EssayServiceAnswer refusal(int status, const std::string& code, const std::string& message) {
  return answer(status, Json{{"error", code}, {"message", message}});
}

// Decides the type from the leading bytes, so the type the client declares plays no part. The size
// tests come first, since a short upload must not be indexed past its end. Empty means none of the
// three formats; the rest of the image is not examined.
std::string sniffedImageType(const std::string& bytes) {
  // char may be signed, in which case the byte 0xFF would compare as -1 and not as 255.
  const auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 3 && at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF) {
    return "image/jpeg";
  }
  if (bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0) {
    return "image/png";
  }
  // Bytes 4 to 7 hold the RIFF length, which differs per image, so they are skipped.
  if (bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WEBP") == 0) {
    return "image/webp";
  }
  return {};
}

// Counts the starts of words: a non-space character at the beginning or after a space. Punctuation
// standing alone counts as a word, so "a - b" gives 3.
std::size_t wordCount(const std::string& text) {
  std::size_t words = 0;
  bool inWord = false;
  for (unsigned char c : text) {
    const bool space = std::isspace(c) != 0;
    words += !space && !inWord ? 1 : 0;
    inWord = !space;
  }
  return words;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// Rounds down to a step of 0.5. A criterion worth 5 with 2 of 3 keywords gives 3.33, doubled 6.67,
// floored 6, halved 3. The small addition keeps a product just under a step from dropping by half
// a point.
double downToHalf(double value) {
  return std::floor(value * 2 + 1e-9) / 2;
}

// Four characters per three bytes, rounded up: 5 bytes give 4 * (7 / 3) = 8. EVP_EncodeBlock also
// writes a closing zero, which falls on the string's own terminator.
std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// EVP_DecodeBlock counts padding as zero bytes: 5 bytes encoded as 8 characters come back as 6.
// The caller must therefore pass the original size, and the resize cuts the rest off.
std::string unbase64(const std::string& text, std::size_t size) {
  std::string out(3 * (text.size() / 4), '\0');
  EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                  reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  out.resize(size);
  return out;
}

// A missing field and an empty one look alike to the caller.
std::string formValue(const httplib::Request& request, const char* name) {
  return request.has_file(name) ? request.get_file_value(name).content : std::string();
}

struct Graded {
  double score = 0;
  Json breakdown = Json::array();
  std::string feedback;
};

// Adds up one award per criterion. Typed text decides whenever there is some; a photo sent with it
// does not affect the score. Keywords match as plain substrings, so "ion" is also found in
// "motion", and repeating a keyword earns nothing more.
Graded gradeAnswer(const EssayPrompt& prompt, const std::string& text) {
  Graded g;
  const std::string haystack = lower(text);
  std::vector<std::string> missing;
  for (const EssayCriterion& criterion : prompt.rubric) {
    double awarded = 0;
    std::string comment;
    if (text.empty()) {
      // Without text there is nothing to search, so the criterion gets half its maximum, rounded
      // down: 3 gives 1.5, and 2.5 gives 1. As the maxima add up to the points, the ratio stays at
      // or under 0.5, and a photo alone does not count as correct.
      awarded = downToHalf(criterion.max / 2);
      comment = "Graded from the photo: half marks.";
    } else {
      std::size_t found = 0;
      std::vector<std::string> absent;
      for (const std::string& keyword : criterion.keywords) {
        if (haystack.find(lower(keyword)) != std::string::npos) {
          ++found;
        } else {
          absent.push_back(keyword);
        }
      }
      // A criterion without keywords is awarded in full, which also avoids dividing zero by zero.
      const double share =
          criterion.keywords.empty() ? 1.0 : double(found) / double(criterion.keywords.size());
      awarded = downToHalf(criterion.max * share);
      comment = std::to_string(found) + " of " + std::to_string(criterion.keywords.size()) +
                " key ideas found.";
      missing.insert(missing.end(), absent.begin(), absent.end());
    }
    g.score += awarded;
    g.breakdown.push_back(Json{{"criterion", criterion.title},
                               {"awarded", awarded},
                               {"max", criterion.max},
                               {"comment", comment}});
  }
  if (text.empty()) {
    g.feedback = "Your photo was received. Type your answer as well for a full grading.";
  } else if (missing.empty()) {
    g.feedback = "Excellent: every key idea is there.";
  } else {
    g.feedback = "Missing key ideas:";
    for (const std::string& m : missing) {
      g.feedback += "\n- **" + m + "**";
    }
  }
  return g;
}

}  // namespace

void registerEssayProcedures(ProcedureRegistry& procedures) {
  procedures.add("public", "tolmi_list_essay_catalog", listCatalog);
  procedures.add("public", "tolmi_list_saved_essays", listSaved);
  procedures.add("public", "tolmi_get_essay_set_questions", setQuestions);
  procedures.add("public", "tolmi_toggle_essay_bookmark", toggleBookmark);
}

// Refusals return before an attempt or a reply is written, so they use no quota and leave the
// idempotency key free: the client may correct the answer and send the same key again.
EssayServiceAnswer answerEssayGrading(CallContext& context, const httplib::Request& request) {
  if (!context.user) {
    return refusal(401, "UNAUTHORIZED", "Sign in to have your essays graded.");
  }
  if (!request.is_multipart_form_data()) {
    return refusal(400, "BAD_REQUEST", "The grading request must be a multipart form.");
  }
  const std::string idText = trimmed(formValue(request, "question_id"));
  char* end = nullptr;
  // end stays null for empty text, so the emptiness test must come before *end is read. For 12x,
  // end stops at the x and the request is refused.
  const long long questionId = idText.empty() ? 0 : std::strtoll(idText.c_str(), &end, 10);
  if (idText.empty() || *end != '\0') {
    return refusal(400, "BAD_REQUEST", "question_id must be an integer.");
  }
  const std::string key = formValue(request, "idempotency_key");
  if (key.empty() || key.size() > kMaxKeyBytes) {
    return refusal(400, "BAD_REQUEST", "idempotency_key is required.");
  }
  const EssaySetContent* set = nullptr;
  const EssayPrompt* prompt = findEssayPrompt(questionId, &set);
  if (!prompt) {
    return refusal(404, "NOT_FOUND", "This essay question does not exist.");
  }

  // Held from the lookup of the key until its reply is stored. Two requests with one key thus
  // cannot both find nothing and grade twice, and no other grading gets between the quota check
  // and the insert.
  std::lock_guard lock(gradingMutex());
  DevStore& store = context.store;
  ensureSchema(store);
  const std::string& user = context.user->id;
  const auto stored = store.query(
      "SELECT reply FROM essay_grading_replies WHERE user_id = ? AND question_id = ? AND "
      "idempotency_key = ?",
      {user, questionId, key});
  // The replay comes before the checks of answer and quota, so a retry succeeds even when the
  // first request used up the day's last grading. The quota in the reply is counted anew.
  if (!stored.empty()) {
    Json reply = Json::parse(stored[0][0].get<std::string>());
    reply["deduplicated"] = true;
    reply["quota"] = quotaJson(store, user, context.nowSeconds);
    return answer(200, reply);
  }

  const std::string text = trimmed(formValue(request, "answer_text"));
  const bool hasImage = request.has_file("image");
  if (text.empty() && !hasImage) {
    return refusal(400, "EMPTY_SUBMISSION", "Write an answer or attach a photo of it.");
  }
  if (text.size() > kMaxAnswerBytes) {
    return refusal(400, "BAD_REQUEST", "The answer is longer than 64 KiB.");
  }
  if (!text.empty() && !prompt->allowText) {
    return refusal(400, "TEXT_NOT_ALLOWED", "This question takes a photo of your answer only.");
  }
  if (hasImage && !prompt->allowImage) {
    return refusal(400, "IMAGE_NOT_ALLOWED", "This question takes a typed answer only.");
  }
  std::string imageBytes;
  std::string imageType;
  if (hasImage) {
    imageBytes = request.get_file_value("image").content;
    imageType = sniffedImageType(imageBytes);
    if (imageType.empty()) {
      return refusal(400, "INVALID_IMAGE", "The photo is not a JPEG, PNG or WebP image.");
    }
    if (imageBytes.size() > kEssayImageMaxBytes) {
      return refusal(400, "INVALID_IMAGE", "The photo is larger than 5 MB.");
    }
  }
  // The minimum applies to typed answers alone: with a photo attached, short or missing text
  // passes.
  if (!hasImage && prompt->minWords > 0 &&
      wordCount(text) < static_cast<std::size_t>(prompt->minWords)) {
    return refusal(400, "ANSWER_TOO_SHORT",
                   "Write at least " + std::to_string(prompt->minWords) + " words.");
  }
  const Json quotaBefore = quotaJson(store, user, context.nowSeconds);
  if (quotaBefore["used_today"].get<std::int64_t>() >= kEssayDailyLimit) {
    return refusal(429, "RATE_LIMITED",
                   "You have used today's " + std::to_string(kEssayDailyLimit) +
                       " AI gradings. Come back tomorrow.");
  }

  const Graded graded = gradeAnswer(*prompt, text);
  const double max = double(prompt->points);
  const double ratio = max > 0 ? graded.score / max : 0;
  // Read before the insert below; afterwards the new attempt would already be part of the best.
  const Best before = bestOf(store, user, prompt->id);
  // Pays just the growth of the best score in whole points. From 6.5 to 8 gives 8 - 6 = 2, while 7
  // followed by 5 gives 0, as does 6 followed by 6.5. Repeating a good answer therefore earns
  // nothing more.
  const std::int64_t rise = std::max<std::int64_t>(
      0, wholePoints(std::max(graded.score, before.score)) - wholePoints(before.score));
  std::string imageKey;
  if (hasImage) {
    const std::string extension = imageType == "image/png"    ? ".png"
                                  : imageType == "image/webp" ? ".webp"
                                                              : ".jpg";
    imageKey = user + "/" + std::to_string(prompt->id) + "/" + toHex(randomBytes(8)) + extension;
    // The mime column holds type and byte count together, as in image/png;70, since decoding needs
    // the exact length. answerEssaySubmission splits them again, so both must keep this form.
    store.execute(
        "INSERT INTO essay_images (image_key, user_id, mime, body) VALUES (?, ?, ?, ?)",
        {imageKey, user, imageType + ";" + std::to_string(imageBytes.size()), base64(imageBytes)});
  }
  store.execute(
      "INSERT INTO essay_attempts (user_id, question_id, answer_text, image_key, image_mime, "
      "score_awarded, max_score, score_ratio, is_correct, breakdown, feedback, created_at, day) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {user, prompt->id, textOrNull(text), textOrNull(imageKey), textOrNull(imageType),
       graded.score, max, ratio, ratio >= kCorrectRatio ? 1 : 0, graded.breakdown.dump(),
       graded.feedback, context.nowSeconds, utcDay(context.nowSeconds)});
  // Read back, so the reply shows the attempt in the same form as setQuestions does. The lock
  // keeps another grading out, so the front row is the one just inserted.
  const auto rows = attemptsOf(store, user, prompt->id);
  const Best after = bestOf(store, user, prompt->id);
  // points_awarded is the gain from this attempt, points_total the whole points of the best one.
  Json reply{{"deduplicated", false},
             {"attempt", attemptJson(rows.front())},
             {"points_awarded", rise},
             {"points_total", wholePoints(after.score)},
             {"model_answer", prompt->modelAnswer},
             {"explanation", prompt->explanation},
             {"quota", quotaJson(store, user, context.nowSeconds)}};
  store.execute(
      "INSERT INTO essay_grading_replies (user_id, question_id, idempotency_key, reply) VALUES "
      "(?, ?, ?, ?)",
      {user, prompt->id, key, reply.dump()});
  return answer(200, reply);
}

// The user is part of the query, so another user's photo gets the same 404 as an unknown key.
EssayServiceAnswer answerEssaySubmission(CallContext& context, const std::string& key) {
  if (!context.user) {
    return refusal(401, "UNAUTHORIZED", "Sign in to see your submissions.");
  }
  ensureSchema(context.store);
  const auto rows =
      context.store.query("SELECT mime, body FROM essay_images WHERE image_key = ? AND user_id = ?",
                          {key, context.user->id});
  if (rows.empty()) {
    return refusal(404, "NOT_FOUND", "No such submission.");
  }
  // Splits image/png;70 into the content type and the size that unbase64 needs to drop the
  // padding.
  const std::string typeAndSize = rows[0][0].get<std::string>();
  const auto semicolon = typeAndSize.find(';');
  const std::size_t size = std::stoull(typeAndSize.substr(semicolon + 1));
  return EssayServiceAnswer{200, typeAndSize.substr(0, semicolon),
                            unbase64(rows[0][1].get<std::string>(), size)};
}

}  // namespace lumora::devbackend
