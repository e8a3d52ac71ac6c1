/*
 * Shows saved questions or recorded mistakes as cards, filtered by subject, and starts a practice
 * set from them. follow subscribes to the provider for the chosen filter, readRows converts its
 * value into rows_, and render rebuilds chips, body and footer from that. Removing a card or
 * clearing the bank writes to the database and leaves rows_ alone, so the cards change when the
 * provider delivers a new value. Callbacks that can outlive the screen check a shared alive flag
 * or a guarded pointer before touching it.
 */
#include "app/questions/practice_sets/practice_list_screens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

#include "app/content/view/rich_content_text.h"
#include "app/core/clock.h"
#include "app/core/core_providers.h"
#include "app/core/navigator.h"
#include "app/questions/exams/exam_views.h"
#include "app/questions/lists/practice_test_lists.h"
#include "app/questions/lists/test_locations.h"
#include "app/questions/player/test_progress.h"
#include "app/ui/app_button.h"
#include "app/ui/app_localizations.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"
#include "app/ui/list_views.h"
#include "app/ui/overlays.h"
#include "app/ui/styled_views.h"

namespace lumora {
namespace {

// The light-theme shades; greenFor and redFor replace them with brighter ones on a dark theme.
constexpr QRgb kGreen = 0xFF057A55;
constexpr QRgb kRed = 0xFFC81E3A;
constexpr QRgb kAmber = 0xFFF59E0B;
constexpr Icon kCheck = static_cast<Icon>(0xe5ca);
constexpr Icon kEmptyCircle = static_cast<Icon>(0xe836);
constexpr Icon kPlay = static_cast<Icon>(0xe037);
constexpr Icon kDumbbell = static_cast<Icon>(0xeb43);
constexpr Icon kSweep = static_cast<Icon>(0xe16c);  // clear_all

const QString kUnableToLoad = QStringLiteral("Unable to load questions. Please try again.");

bool isSaved(PracticeListKind kind) {
  return kind == PracticeListKind::saved;
}

// Reads the theme from the given widget when called, so a colour already handed to a label does
// not follow a later theme change; the screen renders again for that.
QRgb greenFor(const QWidget* w) {
  return appThemeOf(w).isDark() ? 0xFF34D399 : kGreen;
}

QRgb redFor(const QWidget* w) {
  return appThemeOf(w).isDark() ? 0xFFFB7185 : kRed;
}

// Brings the row types of both providers to one form, so the rest of the screen works with
// ListedQuestion alone. Loading and error states are carried over together with the rows they may
// still hold.
template <class Rows>
AsyncValue<std::vector<ListedQuestion>> listed(const AsyncValue<Rows>& value) {
  std::optional<std::vector<ListedQuestion>> rows;
  if (value.value) {
    rows.emplace();
    for (const auto& r : *value.value) {
      ListedQuestion q{r.questionId, r.subjectSlug, r.questionSnapshotJson, std::nullopt,
                       r.contentType};
      // Compiled in for row types that have this member; for the others the choice stays empty.
      if constexpr (requires { r.selectedChoiceId; }) {
        q.selectedChoiceId = r.selectedChoiceId;
      }
      rows->push_back(std::move(q));
    }
  }
  using Out = AsyncValue<std::vector<ListedQuestion>>;
  // The error is tested first, so a failed value with older rows remains a failure. A value that
  // is neither failed nor loading must hold rows, because the last line dereferences them.
  if (value.hasError()) {
    return Out::failure(value.error, std::move(rows));
  }
  return value.isLoading() ? Out::loading(std::move(rows)) : Out::data(std::move(*rows));
}

// The clear dialog: "Cancel" closes with false, "Clear All" (red) with true.
class ClearMistakesDialog : public QWidget {
 public:
  ClearMistakesDialog(const QString& text, std::function<void(bool)> done, QWidget* parent)
      : QWidget(parent) {
    setObjectName(QStringLiteral("ClearMistakesDialog"));
    // Leaves 24 on either side within limits: a parent 360 wide gives 312, one of 300 gives the
    // minimum 280 and one of 1000 the maximum 420.
    setFixedWidth(parent ? std::clamp(parent->width() - 48, 280, 420) : 420);
    const AppPalette pal = appPaletteOf(parent);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 22, 24, 16);
    col->setSpacing(12);
    col->addWidget(styledLabel(QStringLiteral("Clear Mistakes?"),
                               bodyTextStyle(parent, 19, 800, pal.textPrimary), this, true));
    auto* body = styledLabel(text, bodyTextStyle(parent, 14, 500, pal.textSecondary), this, true);
    body->setObjectName(QStringLiteral("clear-text"));
    col->addWidget(body);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new AppButton(AppButton::Kind::text, QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("clear-cancel"));
    auto* clear = new SolidButton(QStringLiteral("Clear All"), this);
    clear->setObjectName(QStringLiteral("clear-confirm"));
    clear->setLook(kit::rgba(kRed), Qt::white, bodyTextStyle(parent, 14, 700, 0xFFFFFFFF), 10, 40);
    row->addWidget(cancel);
    row->addWidget(clear);
    col->addLayout(row);
    // The labels wrap, so the height depends on the width; it is computed after the width is fixed
    // and the layout is filled.
    setFixedHeight(col->totalHeightForWidth(width()));
    // The dialog does not close itself. It reports the answer, and the callback from
    // confirmClearMistakes dismisses the overlay around it.
    connect(cancel, &QAbstractButton::clicked, this, [done] { done(false); });
    connect(clear, &QAbstractButton::clicked, this, [done] { done(true); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    kit::fillRounded(p, QRectF(rect()), 20, kit::rgba(pal.surface), kit::rgba(pal.border), 1);
  }
};

// A choice row: the mark, the choice text as rich content, and a tag.
QWidget* choiceRow(QWidget* parent, Icon icon, QRgb iconColour, const QString& text,
                   const TextStyle& style, const QString& tag, QRgb tagColour) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("choice-row"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 2, 0, 2);
  layout->setSpacing(10);
  layout->addWidget(new IconGlyph(icon, 20, kit::rgba(iconColour), false, row), 0, Qt::AlignTop);
  auto* content = new RichContentText(text, style, row);
  layout->addWidget(content, 1);
  // An empty tag gives a row without a pill, and the tag colour is then unused; saved questions
  // pass 0 for it.
  if (!tag.isEmpty()) {
    auto* pill = new ExamPill(std::nullopt, QString(), row);
    pill->set(std::nullopt, tag, tagColour, 0.12);
    pill->setTextStyle(11.5, 800);
    layout->addWidget(pill, 0, Qt::AlignTop);
  }
  return row;
}

}  // namespace

// Builds the whole card once from the row and its decoded question: subject badge, action button,
// stem, choices and a folded explanation. The row is copied into row_, while the question is read
// during construction and need not live longer.
QuestionRowCard::QuestionRowCard(PracticeListKind kind, const ListedQuestion& row,
                                 const PracticeQuestion& question,
                                 std::optional<QString> subjectName, QWidget* parent)
    : QWidget(parent), row_(row) {
  setObjectName(isSaved(kind) ? QStringLiteral("SavedQuestionCard")
                              : QStringLiteral("MistakeCard"));
  const AppPalette pal = appPaletteOf(parent);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(18, 14, 14, 16);
  col->setSpacing(10);

  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  // A slug that matches no known subject arrives as an empty optional, and the card then has no
  // badge.
  if (subjectName) {
    auto* badge = new ExamPill(std::nullopt, QString(), this);
    badge->set(std::nullopt, *subjectName, isSaved(kind) ? kAmber : redFor(parent), 0.14);
    badge->setTextStyle(12, 700);
    badge->setObjectName(QStringLiteral("subject-badge"));
    badge_ = badge;
    top->addWidget(badge);
  }
  top->addStretch(1);
  if (isSaved(kind)) {
    auto* remove = new BarIconButton(Icon::bookmark, QStringLiteral("Remove bookmark"), this);
    remove->setGlyph(Icon::bookmark, kit::rgba(kAmber));
    action_ = remove;
  } else {
    auto* dismiss = new FlatButton(QStringLiteral("Dismiss"), kCheck, this);
    dismiss->setLook(bodyTextStyle(parent, 13, 700, pal.textSecondary),
                     kit::rgba(pal.textSecondary), 18);
    action_ = dismiss;
  }
  action_->setObjectName(QStringLiteral("card-action"));
  // Both kinds of button raise the same signal. The card deletes nothing itself; the screen
  // decides what removal means for its kind.
  connect(action_, &QAbstractButton::clicked, this, [this] { emit actionRequested(); });
  top->addWidget(action_);
  col->addLayout(top);

  const TextStyle stem = bodyTextStyle(parent, 15.5, 600, pal.textPrimary);
  col->addWidget(new RichContentText(question.questionText, stem, this));

  const TextStyle plain = bodyTextStyle(parent, 14, 500, pal.textPrimary);
  const QRgb green = greenFor(parent);
  // Holds the question by reference, which is sound because the lambda is used within this
  // constructor and not stored. Either mark is enough: with correctChoiceId b, choice b counts as
  // right even if its own flag is false.
  auto isRight = [&question](const AnswerChoice& c) {
    return c.isRight || (question.correctChoiceId && *question.correctChoiceId == c.id);
  };
  auto* choices = new QVBoxLayout;
  choices->setSpacing(6);
  for (const AnswerChoice& choice : question.choices) {
    const bool right = isRight(choice);
    // A saved question lists its choices in full with the right one in green, and no tag says what
    // the user picked.
    if (isSaved(kind)) {
      choices->addWidget(choiceRow(
          this, right ? Icon::checkCircle : kEmptyCircle, right ? green : pal.textSecondary,
          choice.choiceText, right ? plain.withWeight(700).withColor(green) : plain, QString(), 0));
      choices_.emplace_back(choice.choiceText, QString());
      continue;
    }
    // A mistake shows just the right choice and the picked one: of four choices with b right and c
    // picked, two rows appear. The right test comes first, so a choice that is both is tagged as
    // correct.
    const bool picked = row.selectedChoiceId && *row.selectedChoiceId == choice.id;
    if (right) {
      choices->addWidget(choiceRow(this, Icon::checkCircle, green, choice.choiceText,
                                   plain.withWeight(700).withColor(green),
                                   QStringLiteral("Correct Answer"), green));
      choices_.emplace_back(choice.choiceText, QStringLiteral("Correct Answer"));
    } else if (picked) {
      choices->addWidget(choiceRow(this, Icon::cancel, redFor(parent), choice.choiceText, plain,
                                   QStringLiteral("Your Choice"), redFor(parent)));
      choices_.emplace_back(choice.choiceText, QStringLiteral("Your Choice"));
    }
  }
  col->addLayout(choices);

  // An explanation made of nothing but spaces counts as missing, so no toggle is created and
  // toggle_ and explanation_ are not assigned.
  const QString explanation = question.explanation.value_or(QString()).trimmed();
  if (!explanation.isEmpty()) {
    auto* toggle = new FlatButton(isSaved(kind) ? QStringLiteral("View Explanation")
                                                : QStringLiteral("Step-by-Step Explanation"),
                                  Icon::expandMore, this);
    toggle->setObjectName(QStringLiteral("explanation-toggle"));
    toggle->setLook(bodyTextStyle(parent, 13.5, 700, kAmber), kit::rgba(kAmber), 18);
    toggle_ = toggle;
    col->addWidget(toggle, 0, Qt::AlignLeading);
    auto* box = new BoxFrame(this);
    box->setLook(withAlpha(kAmber, 0.08), withAlpha(kAmber, 0.3), 1, 12);
    auto* boxCol = new QVBoxLayout(box);
    boxCol->setContentsMargins(14, 10, 14, 12);
    boxCol->addWidget(
        new RichContentText(explanation, bodyTextStyle(parent, 14, 500, pal.textPrimary), box));
    box->hide();
    explanation_ = box;
    col->addWidget(box);
    // Both captured widgets are children of this card, so they live as long as the connection can
    // fire. The icon is chosen after the switch and therefore shows the new state.
    connect(toggle, &QAbstractButton::clicked, this, [box, toggle] {
      box->setVisible(!box->isVisible());
      toggle->setIcon(box->isVisible() ? Icon::keyboardArrowUp : Icon::expandMore);
    });
  }
}

void QuestionRowCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  kit::fillRounded(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, kit::rgba(pal.surface),
                   kit::rgba(pal.border), 1);
}

// Builds the fixed frame of bar, chip row, scroll area and footer, then subscribes. The order
// matters: follow renders at once and uses chipRow_, scroll_, barAction_ and practice_, so these
// must exist by then. A subject from the route becomes the first filter; otherwise all subjects
// are listed.
PracticeListScreen::PracticeListScreen(PracticeListKind kind, ProviderScope* scope,
                                       std::optional<QString> routeSubject, QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      scope_(scope),
      routeSubject_(std::move(routeSubject)),
      filter_(routeSubject_.value_or(kAllSubjects)) {
  setObjectName(isSaved(kind) ? QStringLiteral("SavedQuestionsScreen")
                              : QStringLiteral("MistakesScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  bar_ = new ExamAppBar(
      isSaved(kind) ? QStringLiteral("Saved Questions") : QStringLiteral("Mistakes Bank"), true,
      this);
  connect(bar_, &ExamAppBar::backPressed, this, [this] {
    // With nothing to pop on this navigator, the back step is handed to the shell instead.
    if (Navigator* navigator = Navigator::of(this)) {
      if (navigator->canPop()) {
        navigator->pop();
      } else {
        navigator->shellBack();
      }
    }
  });
  // One button with two roles, told apart by kind_ when clicked: saved questions start a practice
  // set, mistakes ask before clearing.
  barAction_ = isSaved(kind)
                   ? new BarIconButton(kPlay, QStringLiteral("Practice Saved Questions"), bar_)
                   : new BarIconButton(kSweep, QStringLiteral("Clear All Mistakes"), bar_);
  barAction_->setObjectName(QStringLiteral("bar-action"));
  connect(barAction_, &QAbstractButton::clicked, this, [this] {
    if (isSaved(kind_)) {
      practice();
    } else {
      confirmClearMistakes();
    }
  });
  bar_->actions()->addWidget(barAction_);
  layout->addWidget(bar_);

  auto* page = new ExamPage(this);
  auto* pageCol = new QVBoxLayout(page);
  pageCol->setContentsMargins(0, 0, 0, 0);
  pageCol->setSpacing(0);
  // The chips sit in a strip of fixed height that scrolls sideways, so a long subject list does
  // not push the cards down.
  auto* chipArea = new QScrollArea(page);
  chipArea->setFrameShape(QFrame::NoFrame);
  chipArea->setWidgetResizable(true);
  chipArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  chipArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipArea->viewport()->setAutoFillBackground(false);
  chipRow_ = new QWidget(chipArea);
  auto* chips = new QHBoxLayout(chipRow_);
  chips->setContentsMargins(16, 12, 16, 8);
  chips->setSpacing(8);
  chipArea->setWidget(chipRow_);
  chipArea->setFixedHeight(56);
  pageCol->addWidget(chipArea);
  scroll_ = new QScrollArea(page);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  pageCol->addWidget(scroll_, 1);
  auto* foot = new QWidget(page);
  auto* footRow = new QHBoxLayout(foot);
  footRow->setContentsMargins(16, 8, 16, 16);
  practice_ = new AppButton(AppButton::Kind::filled, QString(), foot);
  practice_->setObjectName(QStringLiteral("practice-button"));
  practice_->setLeadingIcon(isSaved(kind) ? kPlay : kDumbbell);
  practice_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(practice_, &QAbstractButton::clicked, this, [this] { practice(); });
  footRow->addWidget(practice_);
  pageCol->addWidget(foot);
  layout->addWidget(page, 1);

  ProviderScope* s = scope_;
  // The callbacks share ownership of the flag, so it can still be read after the screen is gone.
  std::shared_ptr<bool> alive = alive_;
  s->read(studentSubjectsProvider);  // starts their load
  // Chip labels and card badges are looked up from the subjects, so they are drawn again when the
  // list arrives or changes.
  subjectsListener_ = s->listen(studentSubjectsProvider, [this, alive] {
    if (*alive) {
      render();
    }
  });
  follow();
}

// The flag is lowered before the listeners go, so a callback or a resumed removal that runs
// afterwards finds false and leaves the screen alone. The scope is used here and must outlive the
// screen.
PracticeListScreen::~PracticeListScreen() {
  *alive_ = false;
  scope_->unlisten(rowsListener_);
  scope_->unlisten(subjectsListener_);
}

// An empty key stands for all subjects, and a different key selects a different provider. follow
// relies on this to move its subscription along with the filter.
const ProviderBase& PracticeListScreen::listProvider() const {
  const std::optional<QString> key = subjectFilterKey(filter_);
  if (isSaved(kind_)) {
    return flaggedQuestionsProvider(key);
  }
  return wrongAnswersProvider(key);
}

// Moves the subscription to the provider of the current filter. The old listener is dropped first,
// so changes to the former subject's list no longer trigger a read; the new rows are read before
// listening, so the screen does not wait for a change to show them.
void PracticeListScreen::follow() {
  if (rowsListener_) {
    scope_->unlisten(rowsListener_);
  }
  readRows();
  std::shared_ptr<bool> alive = alive_;
  const ProviderBase* provider = &listProvider();
  rowsListener_ = scope_->listen(*provider, [this, alive, provider] {
    // A notice about a provider that is no longer in the scope is ignored.
    if (*alive && scope_->exists(*provider)) {
      readRows();
    }
  });
}

// Reads through the filter as it is now, so filter_ must be set before the call, as selectFilter
// does.
void PracticeListScreen::readRows() {
  const std::optional<QString> key = subjectFilterKey(filter_);
  rows_ = isSaved(kind_) ? listed(scope_->read(flaggedQuestionsProvider(key)))
                         : listed(scope_->read(wrongAnswersProvider(key)));
  render();
}

void PracticeListScreen::selectFilter(const QString& value) {
  // Tapping the chip already chosen would otherwise subscribe and rebuild everything for the same
  // list.
  if (value == filter_) {
    return;
  }
  filter_ = value;
  follow();
}

// Gives an empty list while the subjects have no value yet; until they arrive, names cannot be
// resolved and chips fall back to their default label.
std::vector<StudentSubject> PracticeListScreen::subjects() const {
  if (!scope_->exists(studentSubjectsProvider)) {
    return {};
  }
  return scope_->read(studentSubjectsProvider).value.value_or(std::vector<StudentSubject>{});
}

std::optional<QString> PracticeListScreen::subjectName(const QString& slug) const {
  return findSubjectNameBySlug(slug, subjects());
}

// render removes old chips with deleteLater, so for a while they are still children of the row.
// The stale mark keeps them out of the result.
std::vector<SelectChip*> PracticeListScreen::chips() const {
  std::vector<SelectChip*> out;
  for (SelectChip* chip : chipRow_->findChildren<SelectChip*>()) {
    if (!chip->property("stale").toBool()) {
      out.push_back(chip);
    }
  }
  return out;
}

void PracticeListScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Colours are fixed when the labels and cards are built, so a new palette needs a full render.
  // Before the first render there is no body and nothing to redo.
  if (event->type() == QEvent::PaletteChange && body_) {
    render();
  }
}

// Rebuilds the chips, body and footer from rows_, filter_ and the subjects, with nothing carried
// over from the last pass. It may run again at any provider change, so child widgets kept
// elsewhere become outdated with it.
void PracticeListScreen::render() {
  const AppPalette pal = appPaletteOf(this);
  const std::vector<StudentSubject> subjectList = subjects();

  auto* chipLayout = static_cast<QHBoxLayout*>(chipRow_->layout());
  // takeAt passes ownership of the layout item but not of its widget, so the two are disposed of
  // separately. The chip waits for deleteLater because this can run inside its own click: chip,
  // selectFilter, follow, render.
  while (QLayoutItem* item = chipLayout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->setProperty("stale", true);
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  for (const QString& option : subjectFilterOptions(routeSubject_, subjectList)) {
    // A slug without a known name, for instance before the subjects have loaded, is labelled
    // Other.
    const QString label =
        option == kAllSubjects
            ? QStringLiteral("All Subjects")
            : findSubjectNameBySlug(option, subjectList).value_or(QStringLiteral("Other"));
    // The chip keeps the callback, so it holds the screen through a guarded pointer that turns
    // null when the screen is destroyed.
    QPointer<PracticeListScreen> self(this);
    auto* chip = new SelectChip(
        label, option == filter_,
        [self, option] {
          if (self) {
            self->selectFilter(option);
          }
        },
        chipRow_, 12.5, 700);
    chip->setObjectName(QStringLiteral("subject-chip"));
    chip->setProperty("filter", option);
    chipLayout->addWidget(chip);
  }
  chipLayout->addStretch(1);

  if (body_) {
    body_->hide();
    body_->deleteLater();
  }
  // These point to children of the old body and must be emptied before the new one is filled.
  cards_.clear();
  empty_ = nullptr;
  error_ = nullptr;
  body_ = new QWidget(scroll_);
  auto* col = new QVBoxLayout(body_);
  col->setContentsMargins(16, 8, 16, 16);
  col->setSpacing(16);
  // True for settled, non-empty data. While a reload still carries older rows, this is false and
  // the practice and clear buttons stay hidden.
  const bool listed = rows_.kind == AsyncValue<std::vector<ListedQuestion>>::Kind::data &&
                      rows_.value && !rows_.value->empty();
  // The order decides what is seen: an error hides older rows, a load shows the ring, then come
  // the cards, and the empty card remains for settled data without rows.
  if (rows_.hasError()) {
    error_ =
        styledLabel(kUnableToLoad, bodyTextStyle(this, 14, 600, pal.textSecondary), body_, true);
    error_->setAlignment(Qt::AlignCenter);
    col->addStretch(1);
    col->addWidget(error_);
    col->addStretch(1);
  } else if (rows_.isLoading()) {
    col->addStretch(1);
    col->addWidget(new ProgressRing(36, body_), 0, Qt::AlignHCenter);
    col->addStretch(1);
  } else if (listed) {
    for (const ListedQuestion& row : *rows_.value) {
      const std::optional<PracticeQuestion> question = questionFromSnapshot(row.snapshot);
      if (!question) {
        continue;  // a damaged row shows nothing, yet counts below
      }
      auto* card = new QuestionRowCard(kind_, row, *question,
                                       findSubjectNameBySlug(row.subjectSlug, subjectList), body_);
      // Copied for the lambda, because the row belongs to rows_, which the next read replaces.
      const QString id = row.questionId;
      // Nothing waits for the task, so removeRow has to deal with its own failures.
      connect(card, &QuestionRowCard::actionRequested, this,
              [this, id] { auto removing = removeRow(id); });
      col->addWidget(card);
      cards_.push_back(card);
    }
    col->addStretch(1);
  } else {
    empty_ = isSaved(kind_)
                 ? new EmptyStateCard(Icon::bookmarkBorder, kAmber,
                                      QStringLiteral("No saved questions found."),
                                      QStringLiteral("Tap the bookmark icon on any practice "
                                                     "question to save it here for later review."),
                                      body_)
                 : new EmptyStateCard(Icon::checkCircleOutline, greenFor(this),
                                      QStringLiteral("No mistakes recorded!"),
                                      QStringLiteral("Any practice questions you answer "
                                                     "incorrectly will automatically appear here "
                                                     "for targeted remediation."),
                                      body_);
    col->addWidget(empty_);
    col->addStretch(1);
  }
  scroll_->setWidget(body_);
  barAction_->setVisible(listed);
  // Hides the whole footer, so its margins do not leave an empty strip below the list.
  practice_->parentWidget()->setVisible(listed);
  if (listed) {
    // Counts rows, not cards: with five rows and one damaged snapshot, four cards are shown and
    // the button still counts 5.
    const auto count = rows_.value->size();
    practice_->setText(isSaved(kind_)
                           ? QStringLiteral("Practice ") +
                                 countText(qsizetype(count), QStringLiteral("Saved Question"),
                                           QStringLiteral("Saved Questions"))
                           : QStringLiteral("Re-practice ") +
                                 countText(qsizetype(count), QStringLiteral("Mistake"),
                                           QStringLiteral("Mistakes")));
  }
}

void PracticeListScreen::practice() {
  // The bar button and the footer button both lead here, and without rows there is no set to
  // build.
  if (!rows_.value || rows_.value->empty()) {
    return;
  }
  std::vector<PracticeSetRow> listedRows;
  for (const ListedQuestion& row : *rows_.value) {
    // Snapshot and content type are passed on; the choice the user picked earlier is left out of
    // the practice rows.
    listedRows.push_back({row.snapshot, row.contentType});
  }
  const std::int64_t now = scope_->read(clockProvider)->nowMillis();
  auto set = std::make_shared<const PracticeTest>(
      buildPracticeSet(kind_, listedRows, filter_, subjects(), now));
  if (Navigator* navigator = Navigator::of(this)) {
    // The location carries id, title and subject, while the questions themselves travel beside it
    // as the shared test object.
    navigator->pushWithExtra(practiceSetLocation(set->id, set->title, set->subject), set);
  }
}

ModalOverlay* PracticeListScreen::clearDialog() const {
  for (ModalOverlay* overlay : findChildren<ModalOverlay*>()) {
    // An overlay that is already closing may still be among the children, so it is passed over and
    // a dismissed dialog is not reported as open.
    if (!overlay->closing() && overlay->findChild<ClearMistakesDialog*>()) {
      return overlay;
    }
  }
  return nullptr;
}

ModalOverlay* PracticeListScreen::confirmClearMistakes() {
  // Taken once when the dialog opens and captured below, so the clearing covers the same subject
  // the text names, even if the filter changes meanwhile. An empty key means all subjects.
  const std::optional<QString> key = subjectFilterKey(filter_);
  const QString text =
      !key ? QStringLiteral("This will clear all recorded mistakes across all subjects.")
           : QStringLiteral("This will clear all recorded mistakes for ") +
                 subjectName(*key).value_or(QStringLiteral("this subject")) + u'.';
  // The dialog needs its callback before the overlay around it exists, so both share a holder that
  // is filled after the dialog is built. Its guarded pointer turns null if the overlay is
  // destroyed first.
  auto overlay = std::make_shared<QPointer<ModalOverlay>>();
  std::shared_ptr<bool> alive = alive_;
  auto* dialog = new ClearMistakesDialog(
      text,
      [this, alive, overlay, key](bool clear) {
        if (*overlay) {
          (*overlay)->dismiss();
        }
        // Cancelling ends with the dismissal. A confirmed clear also needs the screen alive,
        // because scope_ is reached through it.
        if (clear && *alive) {
          auto clearing = clearWrongAnswers(scope_->read(localDatabaseProvider), key);
        }
      },
      this);
  *overlay = new ModalOverlay(this, dialog, ModalOverlay::Placement::centre, true);
  (*overlay)->show();
  return *overlay;
}

QCoro::Task<void> PracticeListScreen::removeRow(QString questionId) {
  // The flag, the database and the kind are copied into the coroutine frame before the wait, since
  // the screen may be destroyed during it. questionId is passed by value for the same reason.
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<LocalDatabase> database = scope_->read(localDatabaseProvider);
  const bool saved = isSaved(kind_);
  try {
    if (saved) {
      co_await deleteQuestionFlag(database, questionId);
    } else {
      co_await deleteWrongAnswer(database, questionId);
    }
  } catch (...) {
    co_return;  // the row stays; no message
  }
  // Past the wait, members may be touched only if the flag still holds; otherwise the deletion
  // stands and no message is shown.
  if (*alive) {
    SnackBar::show(this,
                   saved ? QStringLiteral("Question removed from saved bookmarks.")
                         : QStringLiteral("Mistake dismissed from remediation list."),
                   2000);
  }
}

}  // namespace lumora
