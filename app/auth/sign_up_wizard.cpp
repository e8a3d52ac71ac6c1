// The sign-up wizard and its education step: the views of the sign-in screen in mode "signup".

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "app/auth/auth_error_mapping.h"
#include "app/auth/auth_service.h"
#include "app/auth/auth_stage_view.h"
#include "app/auth/form_validators.h"
#include "app/auth/profile_form_controller.h"
#include "app/auth/sign_in_screen.h"
#include "app/ui/app_button.h"
#include "app/ui/app_drop_down.h"
#include "app/ui/app_localizations.h"
#include "app/ui/app_text_field.h"
#include "app/ui/auth_form_step_view.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"
#include "app/ui/shared_views.h"

namespace lumora {

using namespace signin;

namespace {

// Pads with zeros to a width of two: 3 gives "03", 12 stays "12", and a longer number is not cut.
QString twoDigits(int n) {
  return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

constexpr int kStepBarMs = 180;

// A step bar for assistive technology: a tab of the steps, selected for the current step.
class StepBarAccessible : public QAccessibleWidget {
 public:
  explicit StepBarAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::PageTab) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = true;
    s.selected = widget()->property(kCurrentStepProperty).toBool();
    return s;
  }
  static constexpr const char* kCurrentStepProperty = "lumoraCurrentStep";
};

// Qt offers each object to the installed factories by class name. The bars are plain QWidget
// objects, so the name alone would match unrelated widgets too; the marker property tells them
// apart. Returning null leaves the object to the other factories.
QAccessibleInterface* stepBarAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("QWidget") && object->isWidgetType() &&
      object->property(StepBarAccessible::kCurrentStepProperty).isValid()) {
    return new StepBarAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

// One bar per step, 6 apart, 4 high: accent up to the current step, the border colour after.
// Coming from another step, the bars that change colour fade into it. Each bar is announced
// with its step's label, the current one as selected.
class StepBars : public QWidget {
 public:
  // Equal steps start the progress at 1, so the final colours show at once and no animation runs.
  // Different steps start it at 0 and run it to 1.
  StepBars(QStringList labels, int current, int previous)
      : labels_(std::move(labels)),
        current_(current),
        previous_(previous),
        progress_(new AnimatedValue(previous == current ? 1.0 : 0.0, this)) {
    // The static initialiser runs once per process, when the first strip is built, and before any
    // bar gets its name, so the factory is in place when Qt first asks for an interface.
    static const bool installed = [] {
      QAccessible::installFactory(stepBarAccessibleFactory);
      return true;
    }();
    (void)installed;
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("step-bars"));
    setAccessibleName(labels_.value(current_));
    for (int i = 0; i < labels_.size(); ++i) {
      auto* bar = new QWidget(this);
      bar->setObjectName(QStringLiteral("step-bar-") + QString::number(i));
      // Before the name: naming a widget can make its accessible interface.
      bar->setProperty(StepBarAccessible::kCurrentStepProperty, i == current_);
      bar->setAccessibleName(labels_[i]);
      bars_.push_back(bar);
    }
    connect(progress_, &AnimatedValue::valueChanged, this, [this] { update(); });
    if (previous != current) {
      progress_->animateTo(1.0, kStepBarMs * 1000, curves::kLinear);
    }
  }
  int current() const { return current_; }
  double progress() const { return progress_->value(); }

 protected:
  // The strip paints all bars itself; the child widgets only carry names and positions. With a
  // width of 300 and 4 steps, each bar is (300 - 18) / 4 = 70.5 wide and bar 1 starts at 76.5.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    const int n = int(labels_.size());
    const double w = (width() - 6.0 * (n - 1)) / n;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double t = progress_->value();
    for (int i = 0; i < n; ++i) {
      const QRectF r = kit::mirrored(QRectF(i * (w + 6), 0, w, 4), width(), rtl);
      // Each bar mixes its old and its new colour by the progress. Going from step 0 to step 1,
      // only bar 1 differs, from border to accent; going back, it fades the other way. The other
      // bars have equal ends and stay still.
      const QColor from = kit::rgba(i <= previous_ ? pal.accent : pal.border);
      const QColor to = kit::rgba(i <= current_ ? pal.accent : pal.border);
      const QColor shown = QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                                            from.greenF() + (to.greenF() - from.greenF()) * t,
                                            from.blueF() + (to.blueF() - from.blueF()) * t,
                                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
      kit::fillRounded(p, r, 2, shown);
    }
  }
  // Uses the same formula as the painting, so that assistive technology finds each bar where it is
  // drawn. Change both together; only the rounding to whole pixels differs.
  void resizeEvent(QResizeEvent*) override {
    const int n = int(bars_.size());
    const double w = (width() - 6.0 * (n - 1)) / n;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < n; ++i) {
      bars_[i]->setGeometry(kit::mirrored(QRectF(i * (w + 6), 0, w, 4), width(), rtl).toRect());
    }
  }

 private:
  QStringList labels_;
  int current_;
  int previous_;
  AnimatedValue* progress_;
  std::vector<QWidget*> bars_;
};

// A box of review rows separated by rules.
class ReviewBox : public QWidget {
 public:
  ReviewBox() {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 6, 16, 6);
    layout_->setSpacing(0);
    setObjectName(QStringLiteral("review"));
  }
  // A rule goes in before each row except the first, so three rows get two rules. The row's layout
  // takes the edit button into the box's widget tree, which then owns it.
  void addRow(const QString& title, const QString& value, AppButton* edit) {
    if (layout_->count() > 0) {
      auto* rule = new QWidget;
      rule->setFixedHeight(1);
      rule->setAutoFillBackground(false);
      rule->setObjectName(QStringLiteral("rule"));
      layout_->addWidget(rule);
      rules_.push_back(rule);
    }
    auto* rowWidget = new QWidget;
    auto* rowLayout = new QHBoxLayout(rowWidget);
    rowLayout->setContentsMargins(0, 10, 0, 10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(new TextBlock(title, [](const AppTheme& t) {
      return monoCaptionStyle(t, 11.5, paletteOfTheme(t).textSecondary);
    }));
    auto* valueText = new TextBlock(value, [](const AppTheme& t) {
      TextStyle s = subtitleStyle(t);
      s.color = paletteOfTheme(t).textPrimary;
      return s;
    });
    valueText->setObjectName(QStringLiteral("review-value"));
    texts->addWidget(valueText);
    rowLayout->addLayout(texts, 1);
    rowLayout->addWidget(edit, 0, Qt::AlignTop);
    layout_->addWidget(rowWidget);
  }

 protected:
  // The rule widgets only reserve a pixel of height in the layout. Their lines are filled here
  // from their geometry, so they take their colour from the palette read at each paint.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    kit::fillRounded(p, QRectF(rect()), 8, kit::rgba(pal.surfaceMuted), kit::rgba(pal.border), 1);
    for (QWidget* rule : rules_) {
      p.fillRect(QRectF(rule->geometry()), kit::rgba(pal.border));
    }
  }

 private:
  QVBoxLayout* layout_;
  std::vector<QWidget*> rules_;
};

}  // namespace

// The focus is dropped before the step changes, while the field that holds it still belongs to the
// step being left. The frame pointer turns null once the frame is destroyed, hence the check.
void SignInScreen::goToSignUpStep(int index) {
  clearFocus();
  if (frame_) {
    frame_->scrollToTop();
  }
  services_.profile->setStep(index);
}

// Builds the whole wizard into the current host from the controller's state: the top row, the
// bars, the step's body and the buttons. Texts go back into that state as they change, so building
// the view again loses no input.
void SignInScreen::buildWizard(const AppLocalizations& l, bool busy) {
  ProfileFormController& p = *services_.profile;
  ProfileFormState& s = p.state();
  const int count = p.stepCount();
  // Keeps the index valid for the labels and the step lookup: with 3 steps, a stored step of 3
  // shows step 2. The clamp needs at least one step, as its upper bound would otherwise lie below
  // its lower one.
  const int step = std::clamp(p.step(), 0, count - 1);
  const SignUpStep kind = p.stepAt(step);
  QStringList labels;
  for (int i = 0; i < count; ++i) {
    labels << ProfileFormController::stepLabel(l, p.stepAt(i));
  }

  // Counter, step label, Cancel.
  auto* counter = new AccentTag(
      twoDigits(step + 1) + QStringLiteral(" / ") + twoDigits(count),
      [](const AppTheme& t) { return monoNumberStyle(accentText(paletteOfTheme(t)), 11.5, 600); },
      {8, 3}, true);
  counter->setObjectName(QStringLiteral("step-counter"));
  auto* label = new TextBlock(labels[step], fieldLabelStyle);
  label->setObjectName(QStringLiteral("step-label"));
  auto* cancel = textButton(
      l.cancel(), [this] { cancelSignIn(); }, busy);
  cancel->setObjectName(QStringLiteral("wizard-cancel"));
  auto* top = new QWidget;
  auto* topLayout = new QHBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  topLayout->setSpacing(8);
  topLayout->addWidget(counter);
  topLayout->addWidget(label, 1, Qt::AlignVCenter);
  topLayout->addWidget(cancel);
  host_->add(top);
  host_->gap(10);
  // A negative remembered step means that no bars were shown yet, so the step is passed as its own
  // predecessor and nothing fades. The value is stored only after this use; storing it earlier
  // would remove every fade.
  host_->add(new StepBars(labels, step, barsStep_ < 0 ? step : barsStep_));
  barsStep_ = step;
  host_->gap(24);

  // The step's view slides in from the step's direction inside a switcher kept while the
  // wizard shows; a rebuild of the same step replaces its view at once.
  auto* body = new Column;
  body->setObjectName(QStringLiteral("step-") + QString::number(step));
  // The switcher is reused only if it still sits in the current host. A new host needs a new one,
  // and the pointer is null if the old switcher was destroyed with its parent.
  if (!wizardSteps_ || wizardSteps_->parentWidget() != host_) {
    wizardSteps_ = new AuthFormStepView;
    wizardSteps_->setObjectName(QStringLiteral("wizard-steps"));
  }
  host_->add(wizardSteps_.data());
  // Fields must go through this helper: it applies the shared password visibility and the busy
  // state, and registers the field with the form. An unregistered field would be left out of the
  // validation in signUpNext and could not be found by its key.
  const auto add = [&](FieldSpec spec) {
    spec.catalogue = &l;
    auto* field = body->add(new LabelledField(std::move(spec)));
    field->setPasswordVisible(passwordVisible_);
    field->field()->setEnabled(!busy);
    if (field->eyeButton()) {
      connect(field->eyeButton(), &QAbstractButton::clicked, this,
              [this] { togglePasswordVisible(); });
    }
    form_.add(field);
  };

  switch (kind) {
    case SignUpStep::details: {
      body->add(header(l.letsGetAcquainted(), l.aFewDetails()));
      if (s.googleProfile) {
        body->add(new StatusBanner(l.emailVerifiedWithGoogle(), true));
      } else {
        body->add(googleButton(
            l.signUpWithGoogle(), [this] { startGoogle(); }, busy));
        body->add(new EmailDivider);
      }
      const bool google = s.googleProfile;
      FieldSpec name;
      name.key = QStringLiteral("signup-name");
      name.label = l.fullName();
      name.text = s.fullName;
      // Writes straight into the controller's state, which the review and the submission read
      // later. The reference stays valid because the screen holds the controller.
      name.onChanged = [&s](const QString& t) { s.fullName = t; };
      // The flag is captured by value because it is a local of this block, while the validator
      // runs later. The catalogue is captured by reference and must outlive the field.
      name.validator = [&l, google](const QString& t) {
        return validators::fullName(l, t, google);
      };
      name.icon = Icon::person;
      add(std::move(name));
      FieldSpec email;
      email.key = QStringLiteral("signup-email");
      email.label = l.emailAddress();
      email.text = s.email;
      email.onChanged = [&s](const QString& t) { s.email = t; };
      email.validator = [&l](const QString& t) { return validators::email(l, t); };
      email.icon = Icon::mail;
      email.leftToRight = true;
      email.verified = google;
      add(std::move(email));
      if (google) {
        // The verified Google address is not sent with the profile: it stays as Google gave it.
        form_.field(QStringLiteral("signup-email"))->field()->lineEdit()->setReadOnly(true);
      }
      FieldSpec phone;
      phone.key = QStringLiteral("signup-phone");
      phone.label = l.phoneNumber();
      phone.text = s.phone;
      phone.onChanged = [&s](const QString& t) { s.phone = t; };
      phone.validator = [&l](const QString& t) { return validators::phone(l, t); };
      phone.icon = Icon::phone;
      phone.leftToRight = true;
      add(std::move(phone));
      break;
    }
    case SignUpStep::education: {
      body->add(header(l.findYourLearningPath(), l.matchQuestionBank()));
      if (p.catalogLoading()) {
        // The host is swapped for the moment so that the loading view lands inside the sliding
        // body. Without the restore, the buttons added at the end would go into the body as well.
        Column* keep = host_;
        host_ = body;
        buildLoading(l, l.loadingStudyOptions());
        host_ = keep;
        break;
      }
      const bool arabic = l.isArabic();
      // An education error does not end the step: the message and the retry button stand above
      // whatever choices can still be built from the loaded data.
      if (const auto& error = p.educationError()) {
        body->add(new StatusBanner(authErrorMessage(l, *error), false))
            ->setObjectName(QStringLiteral("education-error"));
        auto* retry = textButton(
            l.tryAgain(),
            [this] {
              // A QCoro task starts at once and keeps running after its Task object is dropped, so
              // the click handler does not wait for the result.
              auto retrying = services_.profile->retryEducationLoad();
              Q_UNUSED(retrying);
            },
            false);
        retry->setObjectName(QStringLiteral("education-retry"));
        body->add(row({retry}, Qt::AlignLeading));
        body->gap(8);
      }
      // Adds a drop-down and registers it with the form. It is disabled while busy and also when
      // there is nothing to choose from. The callback receives a position in the options given
      // here.
      const auto choice = [&](const QString& key, const QString& title, QStringList options,
                              int current, std::function<void(int)> onChosen) {
        auto* field = body->add(new ChoiceField(l, key, title, options, current, onChosen));
        field->dropDown()->setEnabled(!busy && !options.isEmpty());
        form_.add(field);
      };
      // Keeps the order of the entries, so a position among the labels is also the position of the
      // entry.
      const auto labelsOf = [arabic](const std::vector<CurriculumEntry>& entries) {
        QStringList out;
        for (const CurriculumEntry& e : entries) {
          out << schoolSystemLabel(*e, arabic);
        }
        return out;
      };
      // Returns -1, meaning no current choice, when no entry equals the chosen one, for example
      // after the list has changed.
      const auto indexOf = [](const std::vector<CurriculumEntry>& entries,
                              const CurriculumEntry& chosen) {
        for (size_t i = 0; i < entries.size(); ++i) {
          if (entries[i] == chosen) {
            return int(i);
          }
        }
        return -1;
      };
      // The callbacks hold their own shared pointer, so the controller lives at least as long as
      // they do.
      const std::shared_ptr<ProfileFormController> profile = services_.profile;
      QStringList stages;
      for (EducationTrack t : {EducationTrack::primary, EducationTrack::elementary,
                               EducationTrack::secondary, EducationTrack::university}) {
        stages << educationStageLabel(l, t);
      }
      // The position in the list is converted to the enum and back, so the order of the loop above
      // must match the enum's values. A stage added in only one of the two places would select the
      // wrong track.
      choice(QStringLiteral("track"), l.educationStage(), stages, s.stage ? int(*s.stage) : -1,
             [profile](int i) { profile->selectEducationStage(EducationTrack(i)); });
      // The choices below depend on the stage and read it without a further check, so nothing more
      // is built until one is chosen.
      if (!s.stage) {
        break;
      }
      const bool university = *s.stage == EducationTrack::university;
      if (university) {
        const std::vector<CurriculumEntry> universities = p.universities();
        choice(QStringLiteral("university"), l.universityStudents(), labelsOf(universities),
               indexOf(universities, s.university), [profile, universities](int i) {
                 // The callback indexes its own copy of the list that was shown. If the controller
                 // loads another list in the meantime, the position still means the entry that the
                 // user saw. The other choices below do the same.
                 profile->selectUniversity(universities[size_t(i)]);
               });
        // Colleges come from the chosen university, so their drop-down appears only after that
        // choice.
        if (s.university) {
          const std::vector<CurriculumEntry> colleges = s.university->colleges;
          choice(QStringLiteral("college"), l.college(), labelsOf(colleges),
                 indexOf(colleges, s.college), [profile, colleges](int i) {
                   auto choosing = profile->selectSchoolSystemOrCollege(colleges[size_t(i)]);
                   Q_UNUSED(choosing);
                 });
        }
      } else {
        const std::vector<CurriculumEntry> systems = p.schoolSystemsForStage(*s.stage);
        choice(QStringLiteral("system"), l.schoolSystem(), labelsOf(systems),
               indexOf(systems, s.schoolSystem), [profile, systems](int i) {
                 auto choosing = profile->selectSchoolSystemOrCollege(systems[size_t(i)]);
                 Q_UNUSED(choosing);
               });
      }
      if (p.chosenSystemOrCollege()) {
        const std::vector<int> grades = p.gradeOptions();
        QStringList gradeLabels;
        int current = -1;
        // Finds the position of the chosen grade: with the options 4, 5, 6 and grade 5 it is 1. An
        // unset grade equals none of them and leaves -1.
        for (size_t i = 0; i < grades.size(); ++i) {
          gradeLabels << gradeLabel(grades[i], university, arabic);
          if (s.grade == grades[i]) {
            current = int(i);
          }
        }
        choice(QStringLiteral("grade"), university ? l.yearOfStudy() : l.grade(), gradeLabels,
               current, [profile, grades](int i) { profile->selectGrade(grades[size_t(i)]); });
      }
      // Loading is checked first, so a section list still on its way shows a bar instead of a
      // drop-down. Once loaded, the choice appears only if a section is required.
      if (p.sectionsLoading()) {
        auto* bar = body->add(new SkeletonBlock(std::nullopt, 2.0, CornerRadii(1)));
        bar->setObjectName(QStringLiteral("sections-loading"));
        body->gap(18);
      } else if (p.isSectionRequired()) {
        const std::vector<CurriculumEntry> sections = p.sections();
        choice(QStringLiteral("section"), l.sectionDepartment(), labelsOf(sections),
               indexOf(sections, s.section),
               [profile, sections](int i) { profile->selectSection(sections[size_t(i)]); });
      }
      break;
    }
    case SignUpStep::password: {
      body->add(header(l.aSecureStart(), l.newPasswordAdvice()));
      FieldSpec password;
      password.key = QStringLiteral("signup-password");
      password.label = l.password();
      password.text = s.password;
      password.onChanged = [&s](const QString& t) { s.password = t; };
      password.validator = [&l](const QString& t) { return validators::newPassword(l, t); };
      password.icon = Icon::lock;
      password.password = true;
      add(std::move(password));
      FieldSpec confirm;
      confirm.key = QStringLiteral("signup-confirm");
      confirm.label = l.confirmPassword();
      confirm.text = s.confirmPassword;
      confirm.onChanged = [&s](const QString& t) { s.confirmPassword = t; };
      // Compares with the password in the state at the time of validation, not with a copy from
      // when the field was built, so a later edit of the first field counts.
      confirm.validator = [&l, &s](const QString& t) {
        return validators::passwordConfirmation(l, t, s.password);
      };
      confirm.icon = Icon::lockReset;
      confirm.password = true;
      confirm.done = true;
      // Submitting from this field takes the same path as the continue button, including the
      // validation.
      confirm.onSubmit = [this] { signUpNext(); };
      add(std::move(confirm));
      break;
    }
    case SignUpStep::review: {
      body->add(header(l.everythingInPlace(), l.checkYourDetails()));
      auto* box = body->add(new ReviewBox);
      const auto edit = [this, &l, busy](int index) {
        auto* b = textButton(
            l.edit(), [this, index] { goToSignUpStep(index); }, busy);
        b->setObjectName(QStringLiteral("edit-") + QString::number(index));
        return b;
      };
      // The line separator puts several details on lines of their own within a single text, so
      // each review row needs only one value widget.
      const QChar nl(QChar::LineSeparator);
      // The numbers given to the edit buttons are step indexes: 0 for the details, 1 for the
      // education and 2 for the password. They must follow the controller's step order.
      box->addRow(l.details(), s.fullName + nl + s.email + nl + s.phone, edit(0));
      QStringList education;
      const bool arabic = l.isArabic();
      if (s.stage) {
        education << educationStageLabel(l, *s.stage);
      }
      if (s.university) {
        education << schoolSystemLabel(*s.university, arabic);
      }
      // For a university student this adds the college below the university, and for a school
      // pupil the school system, so the lines run from the widest choice to the narrowest.
      if (const CurriculumEntry chosen = p.chosenSystemOrCollege()) {
        education << schoolSystemLabel(*chosen, arabic);
      }
      if (s.grade) {
        education << gradeLabel(*s.grade, s.stage == EducationTrack::university, arabic);
      }
      // A required section that is not chosen still adds an empty line.
      if (p.isSectionRequired()) {
        education << (s.section ? schoolSystemLabel(*s.section, arabic) : QString());
      }
      box->addRow(l.education(), education.join(nl), edit(1));
      if (!s.googleProfile) {
        // The eight dots are fixed, so the row does not reveal the password's length. A Google
        // profile has no such row, as it is submitted without a password.
        box->addRow(l.password(), QString::fromUtf8("••••••••"), edit(2));
      }
      body->gap(12);
      break;
    }
  }

  // A fresh switcher holds no step yet, so the check for a current step sends the first body
  // through setStep. After that, equal keys mean a rebuild of the same step.
  if (wizardSteps_->currentStep() && wizardSteps_->currentKey() == QVariant(step)) {
    wizardSteps_->replaceStep(body);
  } else {
    wizardSteps_->setStep(step, p.stepDirection(), body);
  }

  host_->gap(10);
  const bool last = step == count - 1;
  // While options load, the action stays empty and the button has nothing to run, so the user
  // cannot move on from an incomplete education step.
  const bool loading = p.catalogLoading() || p.sectionsLoading();
  std::function<void()> action;
  if (!loading) {
    // The two lambdas have different types, so each is wrapped to give the conditional expression
    // a common one.
    action = last ? std::function<void()>([this] { signUpSubmit(); })
                  : std::function<void()>([this] { signUpNext(); });
  }
  host_->add(primaryButton(l, last ? l.createAccount() : l.continueButton(), action, busy));
  if (step >= 1) {
    host_->gap(10);
    auto* back = textButton(
        l.back(),
        [this] {
          // Clears the error so that a message about this step does not follow the user to the
          // previous one. Going back validates nothing, as an unfinished step may be left that
          // way.
          errorCode_.reset();
          goToSignUpStep(services_.profile->step() - 1);
        },
        busy);
    back->setObjectName(QStringLiteral("wizard-back"));
    host_->add(row({back}, Qt::AlignHCenter));
  }
}

// Moves on only if the registered fields pass. On failure it returns without changing the step or
// the error code.
void SignInScreen::signUpNext() {
  ProfileFormController& p = *services_.profile;
  if (!form_.validate()) {
    return;
  }
  // The fields alone cannot vouch for the education step: its options may still be loading or may
  // have failed to load. Such a case sets the error code and asks for a rebuild to show it.
  if (p.stepAt(p.step()) == SignUpStep::education &&
      (!p.isEducationStepValid() || p.sectionsLoading() || p.educationError())) {
    errorCode_ = QStringLiteral("education");
    scheduleRebuild();
    return;
  }
  errorCode_.reset();
  goToSignUpStep(p.step() + 1);
}

void SignInScreen::signUpSubmit() {
  ProfileFormController& p = *services_.profile;
  // Checks the form as a whole again and leads to the earliest step that fails: with both details
  // and education invalid, it opens step 0. Nothing is sent in that case.
  if (!p.isSignUpFormValid()) {
    goToSignUpStep(!p.isDetailsStepValid() ? 0 : (!p.isEducationStepValid() ? 1 : 2));
    return;
  }
  // The coroutine takes the services as parameters because these are kept in its frame, while
  // captures would vanish with the temporary lambda at the first suspension. It does not touch the
  // screen, which may be gone before the answer arrives.
  [](std::shared_ptr<AuthService> auth,
     std::shared_ptr<ProfileFormController> profile) -> QCoro::Task<void> {
    const ProfileFormState& s = profile->state();
    // The payload is built before the first wait, so edits made during the request do not change
    // it.
    const BackendJson payload = profile->buildProfilePayload();
    if (s.googleProfile) {
      auto completing = auth->completeGoogleProfile(payload);
      co_await completing;
    } else {
      auto signingUp = auth->signUpWithPassword(payload, s.email, s.password);
      co_await signingUp;
    }
    // The state is read after the wait, as it carries the outcome. The form is emptied only when
    // the account exists or awaits verification; after any other result the input stays for
    // another try.
    const AuthStatePtr& state = auth->state();
    if (state->isSignedIn() || state->status == AuthStatus::verificationRequired) {
      profile->resetSignUpForm();
    }
  }(services_.auth, services_.profile);
}

}  // namespace lumora
