/*
 * Holds the sign-up entries, loads the education catalogue they choose from and turns the result
 * into a profile payload. Choices depend on each other: a stage leads to a school system or a
 * university and college, then to a grade and perhaps a section, and choosing an earlier one
 * clears the later ones. Loads run as coroutines; section answers are kept only while the
 * generation counter still has the value they started with, whereas the catalogue has one shared
 * load. Changes made through the methods notify the listeners, and the validity checks and the
 * payload are computed from the current state on demand.
 */
#include "app/auth/profile_form_controller.h"

#include <QRegularExpression>

#include <algorithm>

#include "app/auth/auth_error_mapping.h"
#include "app/auth/form_validators.h"
#include "app/core/app_exception.h"
#include "app/ui/app_localizations.h"

namespace lumora {

namespace {

// Gives no value when the key is missing or not a number. A fractional number loses its fraction,
// so 3.0 and 3.7 both read as 3.
std::optional<qint64> readInteger(const BackendJson& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) {
    return std::nullopt;
  }
  return it->is_number_float() ? qint64(it->get<double>()) : it->get<qint64>();
}

// Reads one element and, through readCurriculumList, its nested colleges, so a malformed college
// fails the outer list too. Only id and name are mandatory; a missing start grade or year count
// becomes 1.
CurriculumEntry readEntry(const BackendJson& element) {
  if (!element.is_object()) {
    throw AppException(QStringLiteral("A catalogue entry is not an object"));
  }
  const std::optional<qint64> id = readInteger(element, "id");
  const auto name = element.find("name");
  if (!id || name == element.end() || !name->is_string()) {
    throw AppException(QStringLiteral("A catalogue entry has no id or name"));
  }
  auto entry = std::make_shared<CurriculumSection>();
  entry->id = *id;
  entry->name = QString::fromStdString(name->get<std::string>());
  if (const auto code = element.find("code"); code != element.end() && code->is_string()) {
    entry->code = QString::fromStdString(code->get<std::string>());
  }
  entry->gradeStart = int(readInteger(element, "grade_start").value_or(1));
  entry->yearCount = int(readInteger(element, "year_count").value_or(1));
  if (const auto start = readInteger(element, "section_start_year")) {
    entry->sectionStartYear = int(*start);
  }
  if (const auto colleges = element.find("colleges"); colleges != element.end()) {
    entry->colleges = readCurriculumList(*colleges);
  }
  return entry;
}

// The year count follows from the start grade: 1 gives six years, grades 1 to 6; 7 and 10 give
// three, grades 7 to 9 and 10 to 12.
CurriculumEntry builtIn(qint64 id, const char* name, const char* code, int gradeStart) {
  auto entry = std::make_shared<CurriculumSection>();
  entry->id = id;
  entry->name = QString::fromUtf8(name);
  entry->code = QString::fromLatin1(code);
  entry->gradeStart = gradeStart;
  entry->yearCount = gradeStart == 1 ? 6 : 3;
  return entry;
}

// True when the two grade spans overlap in at least one grade. An entry for grades 7 to 12 fits
// both 7 to 9 and 10 to 12; one starting at 10 does not fit 7 to 9.
bool covers(const CurriculumSection& entry, const GradeRange& range) {
  return entry.gradeStart <= range.last && entry.gradeEnd() >= range.first;
}

struct LabelPair {
  const char* arabic;
  const char* english;
};

QString pick(const LabelPair& pair, bool arabic) {
  return QString::fromUtf8(arabic ? pair.arabic : pair.english);
}

// Matches a single character from U+0600 to U+06FF, so one such letter anywhere marks a text as
// Arabic. The pattern is built once, on first use.
const QRegularExpression& arabicLetter() {
  static const QRegularExpression pattern(QStringLiteral("[\\x{0600}-\\x{06FF}]"));
  return pattern;
}

}  // namespace

std::vector<CurriculumEntry> readCurriculumList(const BackendJson& answer) {
  std::vector<CurriculumEntry> entries;
  if (answer.is_null()) {
    return entries;
  }
  if (!answer.is_array()) {
    throw AppException(QStringLiteral("A catalogue answer is not a list"));
  }
  entries.reserve(answer.size());
  for (const BackendJson& element : answer) {
    entries.push_back(readEntry(element));
  }
  return entries;
}

// Grades run on through all stages, so university years start at 13: grade 13 is the first year of
// study.
GradeRange gradeRangeOf(EducationTrack track) {
  switch (track) {
    case EducationTrack::primary:
      return {1, 6};
    case EducationTrack::elementary:
      return {7, 9};
    case EducationTrack::secondary:
      return {10, 12};
    case EducationTrack::university:
      break;
  }
  return {13, 30};
}

const std::vector<CurriculumEntry>& builtInSchoolSystems() {
  static const std::vector<CurriculumEntry> systems = {
      builtIn(101, "المرحلة الابتدائية - عربي", "primary_arabic", 1),
      builtIn(102, "Primary Schools - English", "primary_english", 1),
      builtIn(5, "مدارس عربية", "ele_arabic", 7),
      builtIn(6, "English Schools", "ele_english", 7),
      builtIn(1, "STEM Schools", "stem", 10),
      builtIn(2, "الثانوية العامة - عربى", "thanaweya_amma_arabic", 10),
      builtIn(4, "Thanawya Amma - English", "thanwyya_amma_english", 10),
      builtIn(3, "American Schools", "american", 10),
  };
  return systems;
}

QString educationStageLabel(const AppLocalizations& l, EducationTrack track) {
  switch (track) {
    case EducationTrack::primary:
      return l.primarySchools();
    case EducationTrack::elementary:
      return l.elementarySchool();
    case EducationTrack::secondary:
      return l.secondarySchool();
    case EducationTrack::university:
      break;
  }
  return l.universityStudents();
}

// Tries four sources in order: the two halves of a bilingual name, the code table, the name table,
// and last the trimmed name itself. An entry that matches no rule therefore still shows its own
// name.
QString schoolSystemLabel(const CurriculumSection& entry, bool arabic) {
  const QString name = entry.name.trimmed();
  // A bilingual name: the part in the UI's script.
  if (name.contains(QLatin1String(" - "))) {
    QStringList parts;
    for (const QString& part : name.split(QStringLiteral(" - "))) {
      if (!part.trimmed().isEmpty()) {
        parts << part.trimmed();
      }
    }
    // Used only when exactly one of two parts is Arabic. "Primary Schools - English" has none, so
    // its halves are not translations of each other and the tables below decide.
    if (parts.size() == 2) {
      const bool first = parts[0].contains(arabicLetter());
      const bool second = parts[1].contains(arabicLetter());
      if (first != second) {
        const QString& arabicPart = first ? parts[0] : parts[1];
        const QString& otherPart = first ? parts[1] : parts[0];
        return arabic ? arabicPart : otherPart;
      }
    }
  }
  static const LabelPair stem{"مدارس المتفوقين للعلوم والتكنولوجيا (STEM)", "STEM Schools"};
  static const LabelPair ammaArabic{"الثانوية العامة - عربي", "Thanaweya Amma - Arabic"};
  static const LabelPair ammaEnglish{"الثانوية العامة - لغات", "Thanaweya Amma - English"};
  static const LabelPair american{"الدبلومة الأمريكية (American)", "American Schools"};
  struct CodeRule {
    std::initializer_list<const char*> codes;
    LabelPair label;
  };
  static const CodeRule byCode[] = {
      {{"stem"}, stem},
      {{"thanaweya_amma_arabic", "thanaweya_amma"}, ammaArabic},
      {{"thanwyya_amma_english", "thanaweya_amma_english"}, ammaEnglish},
      {{"american"}, american},
      {{"igcse", "british"}, {"الثانوية البريطانية (IGCSE)", "IGCSE / British Schools"}},
      {{"azhar", "azhar_secondary"}, {"الثانوية الأزهرية", "Al-Azhar Secondary"}},
      {{"ele_arabic", "prep_arabic"}, {"المرحلة الإعدادية - عربي", "Elementary Schools - Arabic"}},
      {{"ele_english", "prep_english"},
       {"المرحلة الإعدادية - لغات", "Elementary Schools - English"}},
      {{"primary_arabic", "pri_arabic"}, {"المرحلة الابتدائية - عربي", "Primary Schools - Arabic"}},
      {{"primary_english", "pri_english"},
       {"المرحلة الابتدائية - لغات", "Primary Schools - English"}},
  };
  // Codes are compared trimmed and in lower case, so the table's codes must be written in lower
  // case.
  const QString code = entry.code.trimmed().toLower();
  for (const CodeRule& rule : byCode) {
    for (const char* c : rule.codes) {
      if (code == QLatin1String(c)) {
        return pick(rule.label, arabic);
      }
    }
  }
  // Two names are shared by primary and later schools, so the start grade picks the label: 7 gives
  // the elementary wording, 1 the primary one. This is why the name table is not static like the
  // code table.
  const bool upper = entry.gradeStart > 6;
  const CodeRule byName[] = {
      {{"stem schools"}, stem},
      {{"الثانوية العامة - عربى", "الثانوية العامة - عربي"}, ammaArabic},
      {{"thanawya amma - english", "thanaweya amma - english"}, ammaEnglish},
      {{"american schools"}, american},
      {{"مدارس عربية"},
       upper ? LabelPair{"مدارس إعدادية - عربي", "Elementary Schools - Arabic"}
             : LabelPair{"مدارس ابتدائية - عربي", "Primary Schools - Arabic"}},
      {{"english schools"},
       upper ? LabelPair{"مدارس إعدادية - لغات", "Elementary Schools - English"}
             : LabelPair{"مدارس ابتدائية - لغات", "Primary Schools - English"}},
      {{"علمي علوم", "science section"}, {"علمي علوم", "Science Section"}},
      {{"علمي رياضة", "math section"}, {"علمي رياضة", "Mathematics Section"}},
      {{"أدبي", "literary section"}, {"أدبي", "Literary Section"}},
  };
  // The name is lowered before comparing, so Latin names in the table must be lower case too.
  const QString lowered = name.toLower();
  for (const CodeRule& rule : byName) {
    for (const char* n : rule.codes) {
      if (lowered == QString::fromUtf8(n)) {
        return pick(rule.label, arabic);
      }
    }
  }
  return name;
}

// Takes the running grade, not the year of study: for a university, 14 becomes year 2. Arabic
// wording comes from tables for grades 1 to 12 and years 1 to 6; numbers outside them get a plain
// prefix and the number.
QString gradeLabel(int grade, bool university, bool arabic) {
  const int number = university ? grade - 12 : grade;
  if (arabic) {
    static const char* const school[] = {
        "الصف الأول الابتدائي (Grade 1)",  "الصف الثاني الابتدائي (Grade 2)",
        "الصف الثالث الابتدائي (Grade 3)", "الصف الرابع الابتدائي (Grade 4)",
        "الصف الخامس الابتدائي (Grade 5)", "الصف السادس الابتدائي (Grade 6)",
        "الصف الأول الإعدادي (Grade 7)",   "الصف الثاني الإعدادي (Grade 8)",
        "الصف الثالث الإعدادي (Grade 9)",  "الصف الأول الثانوي (Grade 10)",
        "الصف الثاني الثانوي (Grade 11)",  "الصف الثالث الثانوي (Grade 12)",
    };
    static const char* const years[] = {
        "الفرقة الأولى (السنة ١)",  "الفرقة الثانية (السنة ٢)", "الفرقة الثالثة (السنة ٣)",
        "الفرقة الرابعة (السنة ٤)", "الفرقة الخامسة (السنة ٥)", "الفرقة السادسة (السنة ٦)",
    };
    if (!university && number >= 1 && number <= 12) {
      return QString::fromUtf8(school[number - 1]);
    }
    if (university && number >= 1 && number <= 6) {
      return QString::fromUtf8(years[number - 1]);
    }
    return QString::fromUtf8(university ? "السنة الدراسية " : "الصف الدراسي ") +
           QString::number(number);
  }
  return (university ? QStringLiteral("Year of study ") : QStringLiteral("Grade ")) +
         QString::number(number);
}

// The controller

struct ProfileFormController::CatalogLoad {
  // Set before anyone is resumed, so a caller that awaits a finished load continues at once
  // instead of queueing for a wake-up that has already happened.
  bool done = false;
  std::vector<std::coroutine_handle<>> waiting;
  // The list is moved to a local first, because a resumed coroutine runs right here and must not
  // disturb the list being walked.
  void finish() {
    done = true;
    auto resume = std::move(waiting);
    for (auto h : resume) {
      h.resume();
    }
  }
  struct Awaiter {
    std::shared_ptr<CatalogLoad> load;
    bool await_ready() const noexcept { return load->done; }
    void await_suspend(std::coroutine_handle<> h) { load->waiting.push_back(h); }
    void await_resume() const noexcept {}
  };
};

ProfileFormController::ProfileFormController(std::shared_ptr<ApiClient> api)
    : api_(std::move(api)) {}

ListenerId ProfileFormController::addListener(std::function<void()> callback) {
  return listeners_.add(std::move(callback));
}

void ProfileFormController::removeListener(ListenerId id) {
  listeners_.remove(id);
}

// Does nothing after dispose(), so a load that ends late cannot call back into the listeners.
void ProfileFormController::notify() {
  if (disposed_) {
    return;
  }
  listeners_.notify();
}

void ProfileFormController::resetSignUpForm(std::optional<QString> name,
                                            std::optional<QString> googleEmail) {
  // Makes a section load still running stale. Its answer is then dropped and it no longer clears
  // the loading flag, which is why the flag is cleared here by hand.
  ++generation_;
  state_ = ProfileFormState{};
  if (name) {
    state_.fullName = *name;
  }
  if (googleEmail) {
    state_.email = *googleEmail;
  }
  // The presence of the e-mail decides, not its content; this also shortens the wizard from 4
  // steps to 3.
  state_.googleProfile = googleEmail.has_value();
  step_ = 0;
  stepDirection_ = 1;
  sections_.clear();
  sectionsLoading_ = false;
  educationError_.reset();
  notify();
}

void ProfileFormController::setStep(int index) {
  // Must be computed before step_ changes. Going back gives -1; going forward or staying gives 1.
  // The index is stored without a range check, and stepAt() maps out-of-range values to the first
  // or last step.
  stepDirection_ = index < step_ ? -1 : 1;
  step_ = index;
  notify();
}

SignUpStep ProfileFormController::stepAt(int index) const {
  if (index <= 0) {
    return SignUpStep::details;
  }
  if (index == 1) {
    return SignUpStep::education;
  }
  // With 4 steps, index 2 is the password and 3 the review. A Google profile has 3 steps, so index
  // 2 is already the review and the password step never appears.
  return index >= stepCount() - 1 ? SignUpStep::review : SignUpStep::password;
}

QString ProfileFormController::stepLabel(const AppLocalizations& l, SignUpStep step) {
  switch (step) {
    case SignUpStep::details:
      return l.details();
    case SignUpStep::education:
      return l.education();
    case SignUpStep::password:
      return l.password();
    case SignUpStep::review:
      break;
  }
  return l.review();
}

// Returns without throwing when the load fails; callers find the failure in educationError().
// After a failure catalogLoaded_ stays false, so the next call starts a new load.
QCoro::Task<void> ProfileFormController::loadEducationCatalog() {
  // Keeps the controller alive while the coroutine is suspended. It requires the controller to be
  // owned by a shared_ptr.
  auto self = shared_from_this();
  if (catalogLoaded_) {
    co_return;
  }
  std::shared_ptr<CatalogLoad> load = catalogRequest_;
  if (!load) {
    load = std::make_shared<CatalogLoad>();
    // Stored before the fetch starts, because a fetch that ends without suspending clears this
    // field itself; storing it afterwards would leave a finished load behind and block later
    // attempts.
    catalogRequest_ = load;
    // A QCoro task starts running when called and goes on after its handle is dropped, so the
    // fetch does not depend on the caller that began it.
    auto fetching = fetchEducationCatalog(load);
    Q_UNUSED(fetching);
  }
  CatalogLoad::Awaiter waiting{load};
  co_await waiting;
}

QCoro::Task<void> ProfileFormController::fetchEducationCatalog(std::shared_ptr<CatalogLoad> load) {
  auto self = shared_from_this();
  catalogLoading_ = true;
  educationError_.reset();
  notify();
  try {
    // Thrown inside the try block, so a missing client is reported through educationError_ like a
    // failed call.
    if (!api_) {
      throw AuthError(QStringLiteral("configuration"), false);
    }
    // Both calls are started before the first is awaited, so they run side by side.
    auto systemsCall = api_->callRpc(QStringLiteral("get_active_school_systems_json"));
    auto universitiesCall = api_->callRpc(QStringLiteral("get_active_universities_json"));
    const BackendJson systems = co_await systemsCall;
    const BackendJson universities = co_await universitiesCall;
    // Both lists are read before either is stored: if one is malformed, neither replaces the
    // present catalogue.
    auto readSystems = readCurriculumList(systems);
    auto readUniversities = readCurriculumList(universities);
    if (!disposed_) {
      schoolSystems_ = std::move(readSystems);
      universities_ = std::move(readUniversities);
      catalogLoaded_ = true;
    }
  } catch (...) {
    educationError_ = mapAuthError(std::current_exception()).code();
  }
  catalogLoading_ = false;
  // The request is released before the waiters are resumed, so a waiter that asks again after a
  // failure starts a fresh load. finish() also runs after an error or dispose(); otherwise the
  // waiters would stay suspended.
  if (catalogRequest_ == load) {
    catalogRequest_.reset();
  }
  notify();
  load->finish();
}

// The entry must not be null, since its id is read; both callers check this. The stage is read
// before the first suspension, so a later change of stage cannot alter the request.
QCoro::Task<void> ProfileFormController::fetchCurriculumSections(std::uint64_t generation,
                                                                 CurriculumEntry entry) {
  auto self = shared_from_this();
  // False as soon as another choice, a reset, a retry or dispose() has raised the counter. Checked
  // again after the await, for result, error and loading flag alike, so an old answer cannot
  // overwrite the state of a newer choice.
  const auto current = [this, generation] { return !disposed_ && generation == generation_; };
  try {
    if (!api_) {
      throw AuthError(QStringLiteral("configuration"), false);
    }
    const bool university = state_.stage == EducationTrack::university;
    BackendJson params = BackendJson::object();
    params[university ? "p_college_id" : "p_school_system_id"] = entry->id;
    auto calling = api_->callRpc(university ? QStringLiteral("get_active_college_sections_json")
                                            : QStringLiteral("get_active_school_sections_json"),
                                 std::move(params));
    const BackendJson answer = co_await calling;
    auto read = readCurriculumList(answer);
    if (current()) {
      sections_ = std::move(read);
    }
  } catch (...) {
    if (current()) {
      educationError_ = mapAuthError(std::current_exception()).code();
    }
  }
  if (current()) {
    sectionsLoading_ = false;
    notify();
  }
}

// Everything below the stage is cleared, since a system, college or grade of one stage has no
// meaning in another. Raising the generation drops a section load still under way.
void ProfileFormController::selectEducationStage(EducationTrack track) {
  ++generation_;
  state_.stage = track;
  state_.schoolSystem.reset();
  state_.university.reset();
  state_.college.reset();
  state_.section.reset();
  state_.grade.reset();
  sections_.clear();
  sectionsLoading_ = false;
  educationError_.reset();
  notify();
}

void ProfileFormController::selectUniversity(CurriculumEntry entry) {
  ++generation_;
  state_.university = std::move(entry);
  state_.college.reset();
  state_.grade.reset();
  state_.section.reset();
  sections_.clear();
  sectionsLoading_ = false;
  educationError_.reset();
  notify();
}

// A null entry clears the choice and loads nothing. Otherwise the task ends when the sections have
// arrived or failed.
QCoro::Task<void> ProfileFormController::selectSchoolSystemOrCollege(CurriculumEntry entry) {
  auto self = shared_from_this();
  if (state_.stage == EducationTrack::university) {
    state_.college = entry;
  } else {
    state_.schoolSystem = entry;
  }
  state_.grade.reset();
  state_.section.reset();
  sections_.clear();
  educationError_.reset();
  // Taken after the old sections are cleared and handed to the fetch, so of two quick choices only
  // the later one fills the list.
  const std::uint64_t generation = ++generation_;
  sectionsLoading_ = entry != nullptr;
  notify();
  if (entry) {
    auto fetching = fetchCurriculumSections(generation, entry);
    co_await fetching;
  }
}

// Clears the section, because whether one is needed depends on the year. The generation stays as
// it is: the section list belongs to the system or college, so a running load is still wanted.
void ProfileFormController::selectGrade(int grade) {
  state_.grade = grade;
  state_.section.reset();
  notify();
}

void ProfileFormController::selectSection(CurriculumEntry entry) {
  state_.section = std::move(entry);
  notify();
}

// Repeats whichever load the current choice needs: the sections when a system or college is
// chosen, otherwise the catalogue. The catalogue branch does nothing if that is already loaded.
QCoro::Task<void> ProfileFormController::retryEducationLoad() {
  auto self = shared_from_this();
  const CurriculumEntry chosen = chosenSystemOrCollege();
  if (!chosen) {
    auto loading = loadEducationCatalog();
    co_await loading;
    co_return;
  }
  educationError_.reset();
  sectionsLoading_ = true;
  notify();
  const std::uint64_t generation = ++generation_;
  auto fetching = fetchCurriculumSections(generation, chosen);
  co_await fetching;
}

std::vector<CurriculumEntry> ProfileFormController::schoolSystemsForStage(
    EducationTrack track) const {
  const GradeRange range = gradeRangeOf(track);
  std::vector<CurriculumEntry> fitting;
  for (const CurriculumEntry& e : schoolSystems_) {
    if (covers(*e, range)) {
      fitting.push_back(e);
    }
  }
  // The built-in list steps in before loading, after a failed load, or when the catalogue has
  // nothing for this stage. Its entries end at grade 12, so it adds nothing for the university
  // stage.
  if (fitting.empty()) {
    for (const CurriculumEntry& e : builtInSchoolSystems()) {
      if (covers(*e, range)) {
        fitting.push_back(e);
      }
    }
  }
  return fitting;
}

CurriculumEntry ProfileFormController::chosenSystemOrCollege() const {
  return state_.stage == EducationTrack::university ? state_.college : state_.schoolSystem;
}

// Empty until both a stage and a system or college are chosen. A college of 4 years offers 13 to
// 16. A system for grades 7 to 12 offers only 10, 11 and 12 in the secondary stage, because its
// grades are cut to the stage's range.
std::vector<int> ProfileFormController::gradeOptions() const {
  std::vector<int> grades;
  const CurriculumEntry chosen = chosenSystemOrCollege();
  if (!state_.stage || !chosen) {
    return grades;
  }
  if (*state_.stage == EducationTrack::university) {
    for (int g = 13; g <= 12 + chosen->yearCount; ++g) {
      grades.push_back(g);
    }
    return grades;
  }
  const GradeRange range = gradeRangeOf(*state_.stage);
  for (int g = chosen->gradeStart; g <= chosen->gradeEnd(); ++g) {
    if (range.contains(g)) {
      grades.push_back(g);
    }
  }
  return grades;
}

// Counts from 1 within the chosen entry: grade 11 in a system starting at 10 is year 2, and
// university grade 14 is year 2 as well.
std::optional<int> ProfileFormController::studyYear() const {
  const CurriculumEntry chosen = chosenSystemOrCollege();
  if (!state_.grade || !chosen) {
    return std::nullopt;
  }
  if (state_.stage == EducationTrack::university) {
    return *state_.grade - 12;
  }
  return *state_.grade - chosen->gradeStart + 1;
}

// With a section start year of 2 and a first grade of 10, grade 10 needs no section but grades 11
// and 12 do. Without a grade or a start year none is required.
bool ProfileFormController::isSectionRequired() const {
  const CurriculumEntry chosen = chosenSystemOrCollege();
  const std::optional<int> year = studyYear();
  return chosen && chosen->sectionStartYear && year && *year >= *chosen->sectionStartYear;
}

bool ProfileFormController::isDetailsStepValid() const {
  return isValidFullName(state_.fullName, state_.googleProfile) && isValidEmail(state_.email) &&
         isValidPhone(state_.phone);
}

bool ProfileFormController::isEducationStepValid() const {
  if (!state_.stage) {
    return false;
  }
  if (*state_.stage == EducationTrack::university) {
    if (!state_.university || !state_.college) {
      return false;
    }
  } else if (!state_.schoolSystem) {
    return false;
  }
  // selectGrade() accepts any number, so the grade is checked here against the grades the present
  // choice offers.
  const std::vector<int> grades = gradeOptions();
  if (!state_.grade || std::find(grades.begin(), grades.end(), *state_.grade) == grades.end()) {
    return false;
  }
  return !isSectionRequired() || state_.section != nullptr;
}

// The two entries are compared exactly as typed, without trimming.
bool ProfileFormController::isPasswordStepValid() const {
  return isValidNewPassword(state_.password) && state_.password == state_.confirmPassword;
}

// A Google profile skips the password test, matching the wizard, which has no password step for
// it.
bool ProfileFormController::isSignUpFormValid() const {
  return isDetailsStepValid() && isEducationStepValid() &&
         (state_.googleProfile || isPasswordStepValid());
}

// Does not validate: choices not made are sent as null, and an unset stage is sent as "school".
// The grade keeps its running number, so a first university year goes out as 13. E-mail and
// password are not part of the payload.
BackendJson ProfileFormController::buildProfilePayload() const {
  const auto idOf = [](const CurriculumEntry& e) -> BackendJson {
    return e ? BackendJson(e->id) : BackendJson(nullptr);
  };
  const bool university = state_.stage == EducationTrack::university;
  const bool section = isSectionRequired();
  BackendJson payload = BackendJson::object();
  payload["name"] = state_.fullName.trimmed().toStdString();
  payload["phone"] = state_.phone.trimmed().toStdString();
  payload["grade"] = state_.grade ? BackendJson(*state_.grade) : BackendJson(nullptr);
  payload["education_stage"] = university ? "higher_education" : "school";
  payload["school_system_id"] = idOf(state_.schoolSystem);
  // A section is sent only when the year requires one, and under just one of the two section keys,
  // depending on the stage; the other key is null.
  payload["school_section_id"] = section && !university ? idOf(state_.section) : nullptr;
  payload["university_id"] = idOf(state_.university);
  payload["college_id"] = idOf(state_.college);
  payload["college_section_id"] = section && university ? idOf(state_.section) : nullptr;
  return payload;
}

// The flag stops notifications and keeps a late catalogue from being stored, and the raised
// generation does the same for sections. The entries, passwords included, are replaced by an empty
// state.
void ProfileFormController::dispose() {
  disposed_ = true;
  ++generation_;
  state_ = ProfileFormState{};
  listeners_.clear();
}

}  // namespace lumora
