/*
 * Serves password sign-in, sign-up and student profiles over two tables, auth_passwords and
 * students, which every entry point creates first because the later queries need them. Payloads
 * pass through small text checks and then checkProfile, which both sign-up and profile completion
 * use before they write a student row under one shared mutex. The two functions report bad input
 * as a FunctionAnswer with "ok" false, while the procedures throw RpcError. hashPassword writes
 * the iteration count and salt into the stored string, so verifyPassword can repeat the same
 * derivation later, even after the default count has changed.
 */
#include "devbackend/procedures/auth_procedures.h"

#include <openssl/evp.h>

#include <mutex>
#include <stdexcept>

#include "devbackend/dev_crypto.h"
#include "devbackend/procedures/education_procedures.h"

namespace lumora::devbackend {
namespace {

// Counted in bytes, not characters. It bounds what one request can make PBKDF2 read and keeps the
// size far inside the int that pbkdf2 casts it to.
constexpr std::size_t kMaxPasswordBytes = 1024;

// The UNIQUE on phone backs up phoneTaken at the database level. IF NOT EXISTS lets ensureSchema
// run on every request without touching existing rows.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS auth_passwords (user_id TEXT PRIMARY KEY, password_hash TEXT NOT "
    "NULL)",
    "CREATE TABLE IF NOT EXISTS students (user_id TEXT PRIMARY KEY, name TEXT NOT NULL, phone "
    "TEXT UNIQUE, profile TEXT NOT NULL, email_confirmed INTEGER NOT NULL DEFAULT 1, created_at "
    "INTEGER NOT NULL)",
};

void ensureSchema(DevStore& store) {
  for (const char* statement : kSchema) {
    store.execute(statement);
  }
}

// Returns 32 raw bytes, the full width of a SHA-256 result, not printable text; hashPassword turns
// them into hex before storing them.
std::string pbkdf2(const std::string& password, const std::string& salt, int iterations) {
  unsigned char out[32];
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof out,
                        out) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

// Decodes pairs of lowercase hex digits: "4f" gives 4 * 16 + 15 = 79. An odd length, an uppercase
// digit or any other character fails, and out may then hold the bytes decoded so far, so callers
// must use it only after true.
bool fromHex(const std::string& hex, std::string& out) {
  if (hex.size() % 2 != 0)
    return false;
  out.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9')
        return c - '0';
      if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
      return -1;
    };
    const int high = nibble(hex[i]);
    const int low = nibble(hex[i + 1]);
    if (high < 0 || low < 0)
      return false;
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

FunctionAnswer failure(int status, const std::string& code, const std::string& message) {
  return FunctionAnswer{status, Json{{"ok", false}, {"code", code}, {"message", message}}};
}

// A missing key, a value of another type and a body that is not an object all read as an empty
// string, so the callers' own checks reject them without a separate type test.
std::string text(const Json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string trim(const std::string& value) {
  const auto first = value.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return std::string();
  const auto last = value.find_last_not_of(" \t\r\n");
  // Both ends are inclusive: for " a b " first is 1 and last is 3, so three characters, "a b",
  // remain.
  return value.substr(first, last - first + 1);
}

std::string lower(std::string value) {
  for (char& c : value)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return value;
}

bool endsWith(const std::string& text, const std::string& tail) {
  // The size test must come first: with a longer tail the subtraction would wrap around, as sizes
  // are unsigned.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool plausibleEmail(const std::string& email) {
  const auto at = email.find('@');
  if (email.empty() || email.size() > 254 || at == std::string::npos || at == 0 ||
      email.find('@', at + 1) != std::string::npos) {
    return false;
  }
  for (char c : email) {
    // The cast keeps UTF-8 bytes above 0x7F from looking negative and being refused as control
    // characters.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
      return false;
  }
  const auto dot = email.find('.', at + 1);
  return dot != std::string::npos && dot > at + 1 && dot + 1 < email.size();
}

bool plausiblePhone(const std::string& phone) {
  if (phone.size() < 7 || phone.size() > 20)
    return false;
  for (std::size_t i = 0; i < phone.size(); ++i) {
    const char c = phone[i];
    // A plus sign counts only as the first character; the length limits above include spaces and
    // punctuation.
    const bool ok = (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '(' || c == ')' ||
                    c == '.' || (c == '+' && i == 0);
    if (!ok)
      return false;
  }
  return true;
}

Json sessionFor(CallContext& context, const DevUser& user) {
  if (!context.issueSession) {
    throw RpcError{500, "unexpected_failure", "sessions cannot be issued here", nullptr, nullptr};
  }
  return context.issueSession(user);
}

// The profile fields a student row keeps from a sign-up or profile-completion payload.
Json profileFields(const Json& payload) {
  // Copies a fixed set of keys and stores null for absent ones, so equal choices give equal text
  // when dumped. seedDemoStudent relies on this when it compares stored profiles. Name and phone
  // are left out because they have their own columns.
  Json profile = Json::object();
  for (const char* key : {"grade", "education_stage", "school_system_id", "school_section_id",
                          "university_id", "college_id", "college_section_id"}) {
    profile[key] = payload.is_object() ? payload.value(key, Json(nullptr)) : Json(nullptr);
  }
  return profile;
}

// Checks a profile payload; an error code, or empty when it is usable.
std::string checkProfile(const Json& payload, std::string& name, std::string& phone) {
  if (!payload.is_object())
    return "invalid_name";
  name = trim(text(payload, "name"));
  phone = trim(text(payload, "phone"));
  if (name.empty() || name.size() > 600)
    return "invalid_name";
  if (!plausiblePhone(phone))
    return "invalid_phone";
  const std::string stage = text(payload, "education_stage");
  // Must run before checkEducationChoices, which reads the stage as a string and would throw on
  // another JSON type.
  if (stage != "school" && stage != "higher_education")
    return "invalid_education_stage";
  return checkEducationChoices(payload);
}

// exceptUser leaves the caller's own row out of the search; signup passes an empty string because
// its user does not exist yet.
bool phoneTaken(DevStore& store, const std::string& phone, const std::string& exceptUser) {
  return !store
              .query("SELECT user_id FROM students WHERE phone = ? AND user_id <> ?",
                     {phone, exceptUser})
              .empty();
}

// Checked in place of a missing one, so that an unknown address costs what a wrong password
// costs: the same iterations over a random salt, against a value no password gives.
std::string standInPasswordHash(int iterations) {
  return "pbkdf2_sha256$" + std::to_string(iterations) + "$" + toHex(randomBytes(16)) + "$" +
         toHex(randomBytes(32));
}

// Held from the duplicate checks to the inserts, so two requests in this process cannot both find
// an address or phone free and then both write it. Both signup and completeGoogleAuth must take
// it.
std::mutex& signupMutex() {
  static std::mutex mutex;
  return mutex;
}

FunctionAnswer login(CallContext& context, const Json& body) {
  ensureSchema(context.store);
  const std::string email = text(body, "email");
  const std::string password = text(body, "password");
  if (!plausibleEmail(email)) {
    return failure(400, "invalid_email", "Enter a valid email address");
  }
  // Runs before the lookup and the hashing, so a refused attempt costs neither. The limiter is
  // optional; without one, attempts are not counted.
  if (context.signInLimiter &&
      !context.signInLimiter->admit(email, context.clientAddress, context.nowSeconds)) {
    return failure(429, "over_request_rate_limit",
                   "Too many sign-in attempts; try again in a minute");
  }
  const auto user = context.store.userByEmail(email);
  const auto rows =
      user ? context.store.query("SELECT password_hash FROM auth_passwords WHERE user_id = ?",
                                 {user->id})
           : std::vector<Row>{};
  // The same answer, after the same work, for an unknown address and a wrong password.
  const std::string stored = rows.empty() ? standInPasswordHash(context.passwordIterations)
                                          : rows[0][0].get<std::string>();
  // verifyPassword stands before the rows test on purpose: swapped, an unknown address would skip
  // the hashing and answer sooner. A match also proves that user is set, since rows can only be
  // filled for a found user.
  const bool matches = !password.empty() && password.size() <= kMaxPasswordBytes &&
                       verifyPassword(password, stored) && !rows.empty();
  if (!matches) {
    return failure(401, "auth_failed", "Invalid login credentials");
  }
  if (context.signInLimiter)
    context.signInLimiter->succeeded(email, context.clientAddress);
  const auto confirmed =
      context.store.query("SELECT email_confirmed FROM students WHERE user_id = ?", {user->id});
  // Tested only after the password matched, so a caller without it cannot learn that the account
  // awaits confirmation. An account with no student row passes.
  if (!confirmed.empty() && confirmed[0][0] == Json(0)) {
    return failure(403, "email_not_confirmed", "Email not confirmed");
  }
  return FunctionAnswer{
      200, Json{{"ok", true}, {"user_id", user->id}, {"session", sessionFor(context, *user)}}};
}

FunctionAnswer signup(CallContext& context, const Json& body) {
  ensureSchema(context.store);
  const std::string email = trim(text(body, "email"));
  const std::string password = text(body, "password");
  if (!plausibleEmail(email)) {
    return failure(400, "invalid_email", "Enter a valid email address");
  }
  std::string name;
  std::string phone;
  if (const std::string problem = checkProfile(body, name, phone); !problem.empty()) {
    return failure(400, problem, "The profile is incomplete");
  }
  if (password.size() < 8 || password.size() > kMaxPasswordBytes ||
      password.find_first_not_of(" \t\r\n") == std::string::npos) {
    return failure(400, "weak_password", "The password is too weak");
  }
  // Taken after the payload checks, so bad input never waits for it, and held until the function
  // returns.
  std::lock_guard lock(signupMutex());
  if (context.store.userByEmail(email)) {
    return failure(409, "email_already_registered", "This email is already registered");
  }
  if (phoneTaken(context.store, phone, std::string())) {
    return failure(409, "phone_already_registered", "This phone number is already registered");
  }
  // The domain is compared in lower case, so capitals in the address do not avoid the confirmation
  // step; the address itself is stored as typed, apart from trimming.
  const bool needsConfirmation = endsWith(lower(email), kConfirmationDomain);
  const DevUser user =
      context.store.ensureUser(email, "email", Json{{"full_name", name}}, context.nowSeconds);
  context.store.execute("INSERT INTO auth_passwords (user_id, password_hash) VALUES (?, ?)",
                        {user.id, hashPassword(password, context.passwordIterations)});
  context.store.execute(
      "INSERT INTO students (user_id, name, phone, profile, email_confirmed, created_at) VALUES "
      "(?, ?, ?, ?, ?, ?)",
      {user.id, name, phone, profileFields(body).dump(), needsConfirmation ? 0 : 1,
       context.nowSeconds});
  Json answer{{"ok", true}, {"id", user.id}, {"requires_email_confirmation", needsConfirmation}};
  answer["session"] = needsConfirmation ? Json(nullptr) : sessionFor(context, user);
  return FunctionAnswer{200, answer};
}

Json studentInfo(CallContext& context, const DevUser& user) {
  const auto rows =
      context.store.query("SELECT name, phone, profile FROM students WHERE user_id = ?", {user.id});
  if (rows.empty()) {
    throw RpcError{404, "P0001", "student_not_found", nullptr, nullptr};
  }
  // With exceptions turned off, broken JSON gives a discarded value, which is not an object; it
  // becomes an empty profile and the fields below answer null instead of failing the call.
  Json profile = Json::parse(rows[0][2].get<std::string>(), nullptr, false);
  if (!profile.is_object())
    profile = Json::object();
  return Json{{"id", user.id},
              {"name", rows[0][0]},
              {"email", user.email},
              {"mobile_number", rows[0][1]},
              {"grade", profile.value("grade", Json(nullptr))},
              {"profile_photo", nullptr},
              {"educational_system_id", profile.value("school_system_id", Json(nullptr))},
              {"educational_system_code",
               schoolSystemCode(profile.value("school_system_id", Json(nullptr)))},
              {"education_stage", profile.value("education_stage", Json(nullptr))},
              {"college_id", profile.value("college_id", Json(nullptr))}};
}

// Can be called repeatedly: with a student row it answers "ready" and changes nothing, without a
// profile it answers "profile_required", and with a usable profile it creates the row.
// context.user must be set, as it is dereferenced at once.
Json completeGoogleAuth(CallContext& context, const Json& params) {
  ensureSchema(context.store);
  const DevUser& user = *context.user;
  const Json answerReady{{"user_id", user.id}, {"status", "ready"}};
  if (!context.store.query("SELECT 1 FROM students WHERE user_id = ?", {user.id}).empty()) {
    return answerReady;
  }
  const Json profile = params.value("p_profile", Json(nullptr));
  if (profile.is_null()) {
    return Json{{"user_id", user.id}, {"status", "profile_required"}};
  }
  std::string name;
  std::string phone;
  if (const std::string problem = checkProfile(profile, name, phone); !problem.empty()) {
    throw RpcError{400, "P0001", problem, nullptr, nullptr};
  }
  std::lock_guard lock(signupMutex());
  if (phoneTaken(context.store, phone, user.id)) {
    // 23505 is PostgreSQL's code for a unique violation, so the caller sees the same kind of error
    // a real constraint would raise.
    throw RpcError{409, "23505",
                   "duplicate key value violates unique constraint \"students_phone_key\"",
                   "Key (phone) already exists.", nullptr};
  }
  context.store.execute(
      "INSERT INTO students (user_id, name, phone, profile, email_confirmed, created_at) VALUES "
      "(?, ?, ?, ?, 1, ?)",
      {user.id, name, phone, profileFields(profile).dump(), context.nowSeconds});
  return answerReady;
}

}  // namespace

// The salt is new on each call, so hashing one password twice gives two different strings; compare
// with verifyPassword, never by text.
std::string hashPassword(const std::string& password, int iterations) {
  const std::string salt = randomBytes(16);
  return "pbkdf2_sha256$" + std::to_string(iterations) + "$" + toHex(salt) + "$" +
         toHex(pbkdf2(password, salt, iterations));
}

// Splits the stored string at its "$" signs. In "pbkdf2_sha256$1000$ab$cd" the prefix takes 14
// characters, second is 18 and third is 21, which gives 1000 iterations, salt "ab" and hash "cd".
// Any malformed part counts as a mismatch and does not throw.
bool verifyPassword(const std::string& password, const std::string& stored) {
  const std::string prefix = "pbkdf2_sha256$";
  if (stored.rfind(prefix, 0) != 0)
    return false;
  const auto second = stored.find('$', prefix.size());
  const auto third = second == std::string::npos ? second : stored.find('$', second + 1);
  if (third == std::string::npos)
    return false;
  int iterations = 0;
  try {
    iterations = std::stoi(stored.substr(prefix.size(), second - prefix.size()));
  } catch (const std::exception&) {
    return false;
  }
  std::string salt;
  std::string expected;
  // The upper limit keeps a damaged row from tying up the thread with a huge iteration count;
  // std::stoi has already thrown for values beyond int.
  if (iterations < 1 || iterations > 10'000'000 ||
      !fromHex(stored.substr(second + 1, third - second - 1), salt) ||
      !fromHex(stored.substr(third + 1), expected)) {
    return false;
  }
  return constantTimeEquals(pbkdf2(password, salt, iterations), expected);
}

void seedDemoStudent(DevStore& store, const std::string& password, int iterations,
                     std::int64_t now) {
  ensureSchema(store);
  const DevUser user =
      store.ensureUser(kDemoStudentEmail, "email", Json{{"full_name", "Demo Student"}}, now);
  const auto stored =
      store.query("SELECT password_hash FROM auth_passwords WHERE user_id = ?", {user.id});
  // Rewrites the hash only when the given password no longer fits, so repeated starts leave it
  // alone. A changed iteration count by itself does not cause a new hash.
  if (stored.empty() || !verifyPassword(password, stored[0][0].get<std::string>())) {
    store.execute("INSERT OR REPLACE INTO auth_passwords (user_id, password_hash) VALUES (?, ?)",
                  {user.id, hashPassword(password, iterations)});
  }
  // A grade-12 student of STEM Schools: the reading passages are open to the account.
  const Json profile = {{"name", "Demo Student"},
                        {"grade", 12},
                        {"education_stage", "school"},
                        {"school_system_id", 11}};
  // OR IGNORE keeps an existing student row, including what the student has changed since.
  store.execute(
      "INSERT OR IGNORE INTO students (user_id, name, phone, profile, email_confirmed, "
      "created_at) VALUES (?, ?, ?, ?, 1, ?)",
      {user.id, "Demo Student", "+20 100 555 0000", profileFields(profile).dump(), now});
  // Data folders seeded before keep the earlier profile until now; one the student changed
  // stays as it is.
  const Json earlier = {{"name", "Demo Student"},
                        {"grade", 11},
                        {"education_stage", "school"},
                        {"school_system_id", 1}};
  // Matches on the exact dumped text, so only an untouched earlier profile is replaced. Changing
  // the keys or their order in profileFields would stop old rows from matching.
  store.execute("UPDATE students SET profile = ? WHERE user_id = ? AND profile = ?",
                {profileFields(profile).dump(), user.id, profileFields(earlier).dump()});
}

void registerAuthProcedures(ProcedureRegistry& procedures, FunctionRegistry& functions) {
  functions.add("login", login);
  functions.add("signup", signup);
  procedures.add("public", "complete_student_google_auth", completeGoogleAuth);
  procedures.add("public", "get_student_info", [](CallContext& context, const Json&) {
    ensureSchema(context.store);
    return studentInfo(context, *context.user);
  });
}

}  // namespace lumora::devbackend
