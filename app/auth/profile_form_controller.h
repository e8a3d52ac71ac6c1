#pragma once

// The sign-up form's entries and the education catalogue they choose from: one controller for
// the whole run, so the wizard keeps its step and entries across the sign-in routes.

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/app_notifier.h"
#include "app/core/value.h"
#include "app/data/api_client.h"
#include "app/data/backend_client.h"

namespace lumora {

class AppLocalizations;

// One entry of the education catalogue: a school system, a university, a college or a
// section. Entries are compared by identity, so they travel as CurriculumEntry.
struct CurriculumSection;
using CurriculumEntry = std::shared_ptr<const CurriculumSection>;
struct CurriculumSection {
  qint64 id = 0;
  QString name;
  QString code;
  int gradeStart = 1;
  int yearCount = 1;
  std::optional<int> sectionStartYear;
  std::vector<CurriculumEntry> colleges;

  // The last grade the entry covers.
  int gradeEnd() const { return gradeStart + yearCount - 1; }
};

// Reads a list answer: null is empty; every element must be an object with a numeric "id" and
// a text "name", else the whole list fails (an AppException).
std::vector<CurriculumEntry> readCurriculumList(const BackendJson& answer);

LUMORA_ENUM(EducationTrack, primary, elementary, secondary, university)

struct GradeRange {
  int first;
  int last;
  bool contains(int grade) const { return grade >= first && grade <= last; }
};
GradeRange gradeRangeOf(EducationTrack track);

// The school systems used when none of the catalogue fits a stage.
const std::vector<CurriculumEntry>& builtInSchoolSystems();

QString educationStageLabel(const AppLocalizations& l, EducationTrack track);
QString schoolSystemLabel(const CurriculumSection& entry, bool arabic);
QString gradeLabel(int grade, bool university, bool arabic);

struct ProfileFormState {
  QString fullName;
  QString email;
  QString phone;
  QString password;
  QString confirmPassword;
  std::optional<EducationTrack> stage;
  CurriculumEntry schoolSystem;
  CurriculumEntry university;
  CurriculumEntry college;
  CurriculumEntry section;
  std::optional<int> grade;
  bool googleProfile = false;
};

LUMORA_ENUM(SignUpStep, details, education, password, review)

class ProfileFormController : public std::enable_shared_from_this<ProfileFormController> {
 public:
  explicit ProfileFormController(std::shared_ptr<ApiClient> api);
  ProfileFormController(const ProfileFormController&) = delete;
  ProfileFormController& operator=(const ProfileFormController&) = delete;

  const std::shared_ptr<ApiClient>& api() const { return api_; }
  // The entries; the text fields write into it without a notification.
  ProfileFormState& state() { return state_; }
  const ProfileFormState& state() const { return state_; }
  const std::vector<CurriculumEntry>& schoolSystems() const { return schoolSystems_; }
  const std::vector<CurriculumEntry>& universities() const { return universities_; }
  const std::vector<CurriculumEntry>& sections() const { return sections_; }
  bool catalogLoading() const { return catalogLoading_; }
  bool sectionsLoading() const { return sectionsLoading_; }
  const std::optional<QString>& educationError() const { return educationError_; }
  bool catalogLoaded() const { return catalogLoaded_; }
  int step() const { return step_; }
  int stepDirection() const { return stepDirection_; }
  std::uint64_t generation() const { return generation_; }
  bool disposed() const { return disposed_; }

  ListenerId addListener(std::function<void()> callback);
  void removeListener(ListenerId id);

  // Empty entries (with the name and the Google e-mail when given; a Google e-mail turns the
  // Google profile on), back to the first step; the catalogue stays.
  void resetSignUpForm(std::optional<QString> name = std::nullopt,
                       std::optional<QString> googleEmail = std::nullopt);
  void setStep(int index);
  int stepCount() const { return state_.googleProfile ? 3 : 4; }
  SignUpStep stepAt(int index) const;
  static QString stepLabel(const AppLocalizations& l, SignUpStep step);

  // Loads the catalogue once per run; concurrent callers share the running load.
  QCoro::Task<void> loadEducationCatalog();
  void selectEducationStage(EducationTrack track);
  void selectUniversity(CurriculumEntry entry);
  // The school system (school stages) or the college (university); loads its sections.
  QCoro::Task<void> selectSchoolSystemOrCollege(CurriculumEntry entry);
  void selectGrade(int grade);
  void selectSection(CurriculumEntry entry);
  QCoro::Task<void> retryEducationLoad();

  std::vector<CurriculumEntry> schoolSystemsForStage(EducationTrack track) const;
  // The school system of a school stage, the college of university.
  CurriculumEntry chosenSystemOrCollege() const;
  std::vector<int> gradeOptions() const;
  std::optional<int> studyYear() const;
  bool isSectionRequired() const;

  bool isDetailsStepValid() const;
  bool isEducationStepValid() const;
  bool isPasswordStepValid() const;
  bool isSignUpFormValid() const;
  BackendJson buildProfilePayload() const;

  void dispose();

 private:
  struct CatalogLoad;
  QCoro::Task<void> fetchEducationCatalog(std::shared_ptr<CatalogLoad> load);
  QCoro::Task<void> fetchCurriculumSections(std::uint64_t generation, CurriculumEntry entry);
  void notify();

  std::shared_ptr<ApiClient> api_;
  ProfileFormState state_;
  std::vector<CurriculumEntry> schoolSystems_, universities_, sections_;
  bool catalogLoading_ = false;
  bool sectionsLoading_ = false;
  std::optional<QString> educationError_;
  int step_ = 0;
  int stepDirection_ = 1;
  std::uint64_t generation_ = 0;
  bool disposed_ = false;
  std::shared_ptr<CatalogLoad> catalogRequest_;
  bool catalogLoaded_ = false;

  ListenerList listeners_;
};

}  // namespace lumora
