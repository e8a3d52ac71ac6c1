/*
 * Lets the user pick tests and a question count, draws a random practice set from them and returns
 * it from a modal sheet. A selection object holds the chosen test ids and keeps the count within
 * what those tests offer, and the panel's widgets mirror it. Edits pass through change(), which
 * alters the selection and then has refresh() rewrite the widgets from it. Starting a draw sets
 * busy_, which holds off edits and closing until the coroutine ends with an error in the panel or
 * a set for the done callback. The sheet's caller gets its result when the overlay is destroyed.
 */
#include "app/questions/practice_sets/random_practice_panel.h"

#include <QAbstractSlider>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/core/back_guard.h"
#include "app/data/backend_exceptions.h"
#include "app/data/content_cache_shared_result.h"
#include "app/ui/animated_views.h"
#include "app/ui/app_button.h"
#include "app/ui/app_localizations.h"
#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"
#include "app/ui/overlays.h"
#include "app/ui/styled_views.h"

namespace lumora {
namespace {

constexpr QRgb kOrange = 0xFFB85D00;
constexpr Icon kShuffle = static_cast<Icon>(0xe043);
constexpr Icon kFolder = static_cast<Icon>(0xe2c7);
constexpr Icon kPlay = static_cast<Icon>(0xe037);
constexpr Icon kAdd = static_cast<Icon>(0xe145);
constexpr Icon kRemove = static_cast<Icon>(0xe15b);
constexpr Icon kChecked = static_cast<Icon>(0xe834);
constexpr Icon kUnchecked = static_cast<Icon>(0xe835);
constexpr Icon kPartly = static_cast<Icon>(0xe909);
constexpr int kBadgeScaleMs = 160;
constexpr double kDisabledPresetOpacity = 0.42;

// Doubles as the name for tests without a group and as the mark showsGroupRows() looks for, so a
// test whose own group name is this very text joins the same group.
const QString kGeneralTests = QStringLiteral("General Tests");

// Only exactly 1 takes the bare word: 1 gives "1 test", 0 gives "0 tests" and 12 gives "12 tests".
QString plural(std::int64_t n, const QString& word) {
  return QString::number(n) + QLatin1Char(' ') + word + (n == 1 ? QString() : QStringLiteral("s"));
}

// Whole numbers only: "12" and "+12" count, "12a", "1.0" and "" do not.
std::optional<std::int64_t> positiveId(const QString& text) {
  bool ok = false;
  const qlonglong value = text.trimmed().toLongLong(&ok);
  // A number too large for 64 bits clears ok as well, and zero and negative numbers are refused,
  // so "0" and "-3" give no id while " 12 " gives 12.
  if (!ok || value <= 0) {
    return std::nullopt;
  }
  return value;
}

Qt::CheckState groupState(const std::vector<QString>& ids, const RandomPracticeSelection& s) {
  // Without this exit an empty list would come out as Checked, because zero selected would equal a
  // size of zero.
  if (ids.empty()) {
    return Qt::Unchecked;
  }
  const auto selected =
      std::count_if(ids.begin(), ids.end(), [&s](const QString& id) { return s.isSelected(id); });
  // The count is compared with the list's own length, so an id that occurs twice weighs the same
  // on both sides. With three ids, 3 selected is Checked, 1 or 2 is PartiallyChecked and 0 is
  // Unchecked.
  if (selected == std::ptrdiff_t(ids.size())) {
    return Qt::Checked;
  }
  return selected > 0 ? Qt::PartiallyChecked : Qt::Unchecked;
}

std::vector<QString> idsOf(const TestList& tests) {
  std::vector<QString> ids;
  for (const TestListItem& t : tests) {
    ids.push_back(t.id);
  }
  return ids;
}

// A row of the test list: a check box, an optional folder, the title and a trailing count.
class SelectionRow : public QAbstractButton {
 public:
  SelectionRow(const QString& title, const QString& trailing, bool folder, bool strong, int indent,
               QWidget* parent)
      : QAbstractButton(parent),
        trailing_(trailing),
        folder_(folder),
        strong_(strong),
        indent_(indent) {
    // paintEvent() reads the title back through text(), so the button's text is the single copy of
    // it.
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(34);
  }
  // The row is not checkable and does not change its own mark on a click. refresh() pushes the
  // state in for each row after an edit, and the comparison spares rows that did not change a
  // repaint.
  void setState(Qt::CheckState state) {
    if (state != state_) {
      state_ = state;
      update();
    }
  }
  Qt::CheckState state() const { return state_; }

 protected:
  // Positions are worked out from left to right with x as a running cursor, and kit::mirrored()
  // gets each rectangle with the row width and the rtl flag. New parts should follow the same
  // pattern to land on the correct side in both directions.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double w = width();
    if (underMouse() && isEnabled()) {
      kit::fillRounded(p, QRectF(rect()), 8, kit::withOpacity(pal.textPrimary, 0.05));
    }
    // With an indent of 18 the check box starts at 24, the folder at 52 and the title at 76;
    // without a folder the title starts at 52.
    double x = 6 + indent_;
    const QColor mark = state_ == Qt::Unchecked ? kit::rgba(pal.textSecondary) : kit::rgba(kOrange);
    const Icon glyph =
        state_ == Qt::Checked ? kChecked : (state_ == Qt::PartiallyChecked ? kPartly : kUnchecked);
    kit::drawIcon(p, kit::mirrored(QRectF(x, 0, 22, height()), w, rtl), glyph, 20, mark);
    x += 28;
    if (folder_) {
      kit::drawIcon(p, kit::mirrored(QRectF(x, 0, 18, height()), w, rtl), kFolder, 17,
                    kit::rgba(pal.textSecondary));
      x += 24;
    }
    const TextStyle trailingStyle = bodyTextStyle(this, 12, 600, pal.textSecondary);
    const double trailingWidth = trailing_.isEmpty() ? 0 : kit::textWidth(trailingStyle, trailing_);
    // The title stops 14 short of the trailing text's width and the tail starts 8 short of it,
    // which leaves a gap of 6 between them. The lower bound of 0 keeps a very narrow row from
    // producing a negative width.
    const QRectF title(x, 0, std::max(0.0, w - x - trailingWidth - 14), height());
    // The side is already chosen from rtl here, so AlignAbsolute is needed to stop Qt from
    // swapping left and right a second time.
    kit::drawText(p, kit::mirrored(title, w, rtl),
                  bodyTextStyle(this, 13.5, strong_ ? 700 : 500, pal.textPrimary), text(),
                  (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::AlignAbsolute);
    if (!trailing_.isEmpty()) {
      const QRectF tail(w - trailingWidth - 8, 0, trailingWidth, height());
      kit::drawText(p, kit::mirrored(tail, w, rtl), trailingStyle, trailing_,
                    Qt::AlignCenter | Qt::AlignAbsolute);
    }
  }
  // The hover fill depends on underMouse(), so entering and leaving must each ask for a repaint.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  QString trailing_;
  bool folder_;
  bool strong_;
  int indent_;
  Qt::CheckState state_ = Qt::Unchecked;
};

// A preset: its count, its label and the "DEFAULT" tag; orange while selected, dimmed while
// disabled.
class PresetTile : public QAbstractButton {
 public:
  PresetTile(const RandomPracticePreset& preset, QWidget* parent)
      : QAbstractButton(parent), preset_(preset) {
    // A click flips the checked mark before the clicked signal is sent. After an accepted click
    // refresh() sets the mark again from the selection, so pressing the selected tile leaves it
    // marked.
    setCheckable(true);
    setAccessibleName(QString::number(preset.count) + QLatin1Char(' ') + preset.label);
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(64);
    setFixedHeight(74);
  }
  const RandomPracticePreset& preset() const { return preset_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : kDisabledPresetOpacity);
    const AppPalette pal = appPaletteOf(this);
    const bool on = isChecked() && isEnabled();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    kit::fillRounded(p, box, 12, on ? kit::withOpacity(kOrange, 0.12) : kit::rgba(pal.surfaceMuted),
                     on ? kit::rgba(kOrange) : kit::rgba(pal.border), on ? 1.5 : 1);
    const QColor ink = on ? kit::rgba(kOrange) : kit::rgba(pal.textPrimary);
    // The default tile starts higher to make room for its tag: the count takes 6 to 32, the label
    // 32 to 50 and the pill 51 to 65, inside the fixed height of 74.
    double y = preset_.isDefault ? 6 : 12;
    kit::drawText(p, QRectF(0, y, width(), 26), bodyTextStyle(this, 19, 800, pal.textPrimary),
                  QString::number(preset_.count), Qt::AlignCenter, ink);
    y += 26;
    kit::drawText(p, QRectF(4, y, width() - 8, 18),
                  bodyTextStyle(this, 11.5, 600, pal.textSecondary), preset_.label,
                  Qt::AlignCenter);
    if (preset_.isDefault) {
      const TextStyle tag = bodyTextStyle(this, 9, 800, 0xFFFFFFFF);
      const QString text = QStringLiteral("DEFAULT");
      const double tw = kit::textWidth(tag, text) + 10;
      const QRectF pill((width() - tw) / 2, y + 19, tw, 14);
      kit::fillRounded(p, pill, 7, kit::rgba(kOrange));
      kit::drawText(p, pill, tag, text, Qt::AlignCenter);
    }
  }

 private:
  RandomPracticePreset preset_;
};

// The count in a circle; a new number grows in over 160 ms.
class CountBadge : public QWidget {
 public:
  explicit CountBadge(QWidget* parent) : QWidget(parent), scale_(new AnimatedValue(1, this)) {
    setFixedSize(64, 64);
    connect(scale_, &AnimatedValue::valueChanged, this, [this] { update(); });
  }
  void setCount(int count) {
    if (count == count_) {
      return;
    }
    // count_ starts at -1, which no real count can be, so the first number appears at full size
    // and only later changes animate.
    const bool first = count_ < 0;
    count_ = count;
    setAccessibleName(QString::number(count));
    if (!first) {
      // The constant is in milliseconds and is multiplied up for run(), so 160 is passed as
      // 160000. The cast comes first so that the product is computed in 64 bits.
      scale_->run(0.8, 1.0, std::int64_t(kBadgeScaleMs) * 1000, curves::kEaseOutCubic);
    }
    update();
  }
  int count() const { return count_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(kit::rgba(kOrange), 2));
    p.setBrush(kit::withOpacity(kOrange, 0.12));
    p.drawEllipse(box);
    // Moving the origin to the centre and back makes the number grow from the middle instead of
    // from the top left corner. The ring is drawn before this and therefore keeps its size.
    p.translate(box.center());
    p.scale(scale_->value(), scale_->value());
    p.translate(-box.center());
    kit::drawText(p, box, bodyTextStyle(this, 22, 800, pal.textPrimary), QString::number(count_),
                  Qt::AlignCenter, kit::rgba(kOrange));
  }

 private:
  int count_ = -1;
  AnimatedValue* scale_;
};

// A slider in whole steps: a track, the filled part up to the value and a round thumb.
class CountSlider : public QAbstractSlider {
 public:
  // QAbstractSlider supplies the range, the value and the key handling; this class adds the
  // drawing and the translation of mouse positions into values.
  explicit CountSlider(QWidget* parent) : QAbstractSlider(parent) {
    setOrientation(Qt::Horizontal);
    setFixedHeight(28);
    // The arrow keys reach the slider only when it can hold the focus, by Tab or by a click.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Number of questions"));
  }
  // The divisions between the ends.
  int divisions() const { return maximum() - minimum(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    // The track is inset by kThumb on both sides, so the thumb with its radius of 9 is not cut off
    // at either end. thumbCentre() and moveTo() rely on the same inset and must change with it.
    const QRectF track(kThumb, height() / 2.0 - 2, width() - 2 * kThumb, 4);
    kit::fillRounded(p, track, 2, kit::rgba(pal.border));
    const double x = thumbCentre();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The filled part runs from the end that stands for the minimum, which is the right end in a
    // right-to-left layout.
    const QRectF filled = rtl ? QRectF(x, track.top(), track.right() - x, track.height())
                              : QRectF(track.left(), track.top(), x - track.left(), track.height());
    kit::fillRounded(p, filled, 2, kit::rgba(kOrange));
    p.setPen(Qt::NoPen);
    p.setBrush(kit::rgba(kOrange));
    p.drawEllipse(QPointF(x, height() / 2.0), 9, 9);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) {
      // The down flag marks a drag. Move and release events act only while it is set, so a drag
      // has to begin with a left press on the slider; the press itself already jumps to the
      // pointer.
      setSliderDown(true);
      moveTo(e->position().x());
    }
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (isSliderDown()) {
      moveTo(e->position().x());
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (isSliderDown()) {
      moveTo(e->position().x());
      setSliderDown(false);
    }
  }

 private:
  static constexpr double kThumb = 10;
  double fraction() const {
    const int span = maximum() - minimum();
    // A range with a single value has no span, and returning 0 avoids a division by zero.
    return span <= 0 ? 0 : double(value() - minimum()) / span;
  }
  double thumbCentre() const {
    const double f = layoutDirection() == Qt::RightToLeft ? 1 - fraction() : fraction();
    return kThumb + f * (width() - 2 * kThumb);
  }
  void moveTo(double x) {
    // Undoes thumbCentre(). At width 220 with a range of 1 to 50, x = 110 gives f = 0.5, then 1 +
    // 0.5 * 49 = 25.5, which rounds to 26. Positions past the ends are clamped, and the divisor is
    // at least 1 for a slider narrower than its insets.
    double f = std::clamp((x - kThumb) / std::max(1.0, width() - 2 * kThumb), 0.0, 1.0);
    if (layoutDirection() == Qt::RightToLeft) {
      f = 1 - f;
    }
    // setValue() emits valueChanged only when the step really changes, so small moves of the
    // pointer within one step do not trigger an edit.
    setValue(int(std::lround(minimum() + f * (maximum() - minimum()))));
  }
};

// A scroll area that shows what lies under it (the panel's rounded card).
void makeTransparent(QScrollArea* area) {
  QPalette palette = area->palette();
  palette.setColor(QPalette::Window, Qt::transparent);
  palette.setColor(QPalette::Base, Qt::transparent);
  area->setPalette(palette);
  area->setAutoFillBackground(false);
  // The viewport is a widget of its own with its own background, so turning off the fill of the
  // area alone would not be enough.
  area->viewport()->setAutoFillBackground(false);
}

// A card of the panel's sections: the muted surface with a border.
BoxFrame* mutedCard(QWidget* parent) {
  const AppPalette pal = appPaletteOf(parent);
  auto* card = new BoxFrame(parent);
  card->setLook(kit::rgba(pal.surfaceMuted), kit::rgba(pal.border), 1, 14);
  return card;
}

// The panel's rounded card under its scrolling content.
void paintPanelCard(QWidget* w) {
  QPainter p(w);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(w);
  kit::fillRounded(p, QRectF(w->rect()), 20, kit::rgba(pal.surface), kit::rgba(pal.border), 1);
}

TextStyle textStyle(const QWidget* w, double size, int weight, bool secondary = false) {
  const AppPalette pal = appPaletteOf(w);
  return bodyTextStyle(w, size, weight, secondary ? pal.textSecondary : pal.textPrimary);
}

}  // namespace

// Serves two cases: no chosen test has a usable id, or the draw came back empty. The label is the
// scope, as in "sampled for All Subjects right now."
QString noQuestionsSampledText(const QString& label) {
  return QStringLiteral("No practice questions could be sampled for ") + label +
         QStringLiteral(" right now.");
}

// The list is built on the first call and lives until the program ends, so references into it stay
// valid. Its order is the order of the tiles. The starting count comes from the event, not from
// the entry marked as default, which only gets the tag.
const std::vector<RandomPracticePreset>& randomPracticePresets() {
  static const std::vector<RandomPracticePreset> presets = {
      {10, false, QStringLiteral("Quick")},
      {20, false, QStringLiteral("Steady")},
      {30, true, QStringLiteral("Default")},
      {50, false, QStringLiteral("Deep")},
  };
  return presets;
}

// Rethrowing lets the catch clauses sort the error by type. They are tried from top to bottom, so
// a type derived from another must stand above it, and the pointer must not be null because
// rethrowing a null one is undefined.
QString randomPracticeErrorMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const OfflineCacheMissException&) {
    return QStringLiteral("Connect to the internet to generate a randomized practice test.");
  } catch (const BackendNetworkException&) {
    return QStringLiteral("Connect to the internet to generate a randomized practice test.");
  } catch (const TolmiRpcException&) {
    return QStringLiteral("Unable to generate practice questions right now. Please try again.");
  } catch (const BackendAuthException&) {
    return QStringLiteral(
        "Your session could not be verified. Please sign in again or check Settings.");
  } catch (...) {
    return QStringLiteral("Unable to generate a randomized practice test. Please try again.");
  }
}

// Every candidate test starts out selected. The ids have to be in place before the count is
// limited, since maxCount() adds up the questions of the selected tests.
RandomPracticeSelection::RandomPracticeSelection(SpecialEvent event,
                                                 std::optional<SpecialEventSubject> subject)
    : event_(std::move(event)), subject_(std::move(subject)) {
  for (const TestListItem& test : candidateTests()) {
    selected_.insert(test.id);
  }
  // For an event that asks for 30 with a cap of 100 and tests holding 12 questions in total, this
  // line leaves 30 and the next one lowers it to 12.
  count_ = std::clamp(event_.randomPracticeQuestionCount, 1, eventQuestionCap());
  count_ = std::clamp(count_, 1, maxCount());
}

// A panel opened for one subject uses just that subject as passed in, and the event's own list is
// then ignored. The result is a fresh copy, so callers must not keep references into it beyond its
// lifetime.
std::vector<SpecialEventSubject> RandomPracticeSelection::subjects() const {
  return subject_ ? std::vector<SpecialEventSubject>{*subject_} : event_.subjects;
}

// Joins the tests subject by subject without removing repeats. A caller that needs distinct ids
// has to filter them itself, as drawTestIds() does.
TestList RandomPracticeSelection::candidateTests() const {
  TestList tests;
  for (const SpecialEventSubject& subject : subjects()) {
    tests.insert(tests.end(), subject.tests.begin(), subject.tests.end());
  }
  return tests;
}

// Walks the candidates instead of taking the size of selected_, so a stored id that matches no
// candidate adds nothing.
int RandomPracticeSelection::countSelectedTests() const {
  int n = 0;
  for (const TestListItem& test : candidateTests()) {
    n += isSelected(test.id) ? 1 : 0;
  }
  return n;
}

std::int64_t RandomPracticeSelection::availableQuestionCount() const {
  std::int64_t total = 0;
  for (const TestListItem& test : candidateTests()) {
    total += isSelected(test.id) ? test.questionCount : 0;
  }
  return total;
}

int RandomPracticeSelection::eventQuestionCap() const {
  // Keeps the event's setting between 1 and 100: 0 becomes 1 and 250 becomes 100.
  return std::clamp(event_.randomPracticeMaxQuestions, 1, 100);
}

int RandomPracticeSelection::maxCount() const {
  const std::int64_t available = availableQuestionCount();
  // The result is at least 1 even with nothing selected. The constructor's std::clamp(count_, 1,
  // maxCount()) needs that, because an upper bound below the lower one is undefined. It also means
  // that 1 does not prove a question is available, so refresh() checks the pool separately.
  if (available <= 0) {
    return 1;
  }
  return int(std::min<std::int64_t>(available, eventQuestionCap()));
}

QString RandomPracticeSelection::scopeLabel() const {
  return subject_ ? subject_->name : QStringLiteral("All Subjects");
}

QString RandomPracticeSelection::note() const {
  const std::int64_t available = availableQuestionCount();
  // The shortage comes first: with 30 wanted and 12 available the note names 12. With a cap of
  // 100, a pool of 150 gets the sampling note, and a pool of 40 gets an empty string, which makes
  // refresh() hide the label.
  if (available > 0 && available < event_.randomPracticeQuestionCount) {
    return QStringLiteral("Standard draw is 30 questions; adjusted to ") +
           QString::number(maxCount()) + QStringLiteral(" available.");
  }
  if (eventQuestionCap() < available) {
    return QStringLiteral("Questions are sampled randomly each time (up to 100 per session).");
  }
  return QString();
}

// For one selected test with 12 questions this reads "12 available questions across 1 test".
QString RandomPracticeSelection::summaryLine() const {
  return plural(availableQuestionCount(), QStringLiteral("available question")) +
         QStringLiteral(" across ") + plural(countSelectedTests(), QStringLiteral("test"));
}

void RandomPracticeSelection::toggleTest(const QString& id) {
  // erase() returns how many ids it removed, so 0 means the test was not selected and is to be
  // added.
  if (!selected_.erase(id)) {
    selected_.insert(id);
  }
  clampCount();
}

void RandomPracticeSelection::toggleGroup(const std::vector<QString>& ids) {
  if (ids.empty()) {
    return;
  }
  // Decided once before the loop, because the loop changes what isSelected() answers. Only a fully
  // selected group is cleared; a partly selected one is filled up first.
  const bool all =
      std::all_of(ids.begin(), ids.end(), [this](const QString& id) { return isSelected(id); });
  for (const QString& id : ids) {
    if (all) {
      selected_.erase(id);
    } else {
      selected_.insert(id);
    }
  }
  clampCount();
}

void RandomPracticeSelection::selectAll() {
  selected_.clear();
  for (const TestListItem& test : candidateTests()) {
    selected_.insert(test.id);
  }
  clampCount();
}

// With nothing selected maxCount() is 1, so the count falls to 1 as well, and selecting tests
// again does not bring the earlier number back.
void RandomPracticeSelection::clear() {
  selected_.clear();
  clampCount();
}

// Takes any number and pulls it to the nearest allowed end, which is why the plus and minus
// buttons can pass count() + 1 or count() - 1 without a check.
void RandomPracticeSelection::setCount(int count) {
  count_ = count;
  clampCount();
}

// Must run after each change to selected_ or count_. It lowers the count when the pool shrinks but
// does not raise it later: a count of 30 with the pool cut to 12 becomes 12 and stays there when
// the tests are selected again.
void RandomPracticeSelection::clampCount() {
  if (count_ > maxCount()) {
    count_ = maxCount();
  } else if (count_ < 1) {
    count_ = 1;
  }
}

// Has three outcomes that the caller must keep apart: no value when every candidate is selected, a
// list of distinct numeric ids for a narrower choice, and an empty list when no selected test has
// an id that positiveId() accepts.
std::optional<std::vector<std::int64_t>> RandomPracticeSelection::drawTestIds() const {
  std::set<QString> candidates;
  for (const TestListItem& test : candidateTests()) {
    candidates.insert(test.id);
  }
  const bool every = std::all_of(candidates.begin(), candidates.end(),
                                 [this](const QString& id) { return isSelected(id); });
  // This also holds when there are no candidates at all, since all_of is true for an empty range;
  // startRandomPractice() returns earlier in that case because no test is selected.
  if (every) {
    return std::nullopt;
  }
  std::vector<std::int64_t> ids;
  for (const TestListItem& test : candidateTests()) {
    if (isSelected(test.id)) {
      // Ids that are not positive whole numbers are left out, and repeats are compared as numbers
      // while the order is kept. Selected ids "12", "abc" and "+12" give a list with just 12.
      if (const auto id = positiveId(test.id)) {
        if (std::find(ids.begin(), ids.end(), *id) == ids.end()) {
          ids.push_back(*id);
        }
      }
    }
  }
  return ids;
}

// Groups appear in the order in which their first test occurs, and tests keep their order within a
// group. Group names "A", none and " A " give "A" with two tests, then the general group with one.
std::vector<RandomPracticeGroup> randomPracticeGroups(const SpecialEventSubject& subject) {
  std::vector<RandomPracticeGroup> groups;
  for (const TestListItem& test : subject.tests) {
    // A missing name and one made of spaces are treated alike, and trimming keeps names that
    // differ only in outer spaces in one group.
    const QString trimmed = test.groupName ? test.groupName->trimmed() : QString();
    const QString name = trimmed.isEmpty() ? kGeneralTests : trimmed;
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&name](const RandomPracticeGroup& g) { return g.name == name; });
    if (it == groups.end()) {
      groups.push_back(RandomPracticeGroup{name, {}});
      // push_back() may move the vector's storage and leave the old iterator invalid, so it is
      // taken again from the new end.
      it = std::prev(groups.end());
    }
    it->tests.push_back(test);
  }
  return groups;
}

// A lone general group gets no heading because it would only repeat the whole list. A lone group
// with a name of its own does get one.
bool showsGroupRows(const std::vector<RandomPracticeGroup>& groups) {
  return groups.size() >= 2 || (groups.size() == 1 && groups.front().name != kGeneralTests);
}

// Ties a row of the list to the selection. refresh() calls state and passes the answer to the
// widget, which belongs to the list widget and is not owned here.
struct RandomPracticePanel::Row {
  SelectionRow* widget;
  std::function<Qt::CheckState()> state;
  std::function<bool()> tappable;
};

RandomPracticePanel::RandomPracticePanel(SpecialEvent event,
                                         std::optional<SpecialEventSubject> subject,
                                         RandomPracticeDraw draw, Done done, QWidget* parent)
    : QWidget(parent),
      selection_(std::move(event), std::move(subject)),
      draw_(std::move(draw)),
      done_(std::move(done)) {
  setObjectName(QStringLiteral("RandomPracticePanel"));
  setAccessibleName(QStringLiteral("Random Practice"));
  // The guard's callback captures this, so the destructor has to remove it again.
  addBackGuard(this, [this] { return busy_; });
  // refresh() uses the widgets that build() creates without testing for null, so the order is
  // fixed.
  build();
  refresh();
}

// A running draw shares the flag behind alive_, so the flag outlives the panel and tells the
// coroutine not to touch it any more.
RandomPracticePanel::~RandomPracticePanel() {
  *alive_ = false;
  removeBackGuard(this);
}

void RandomPracticePanel::paintEvent(QPaintEvent*) {
  paintPanelCard(this);
}

QSize RandomPracticePanel::sizeHint() const {
  return QSize(kMaxWidth, heightForWidth(kMaxWidth));
}

// Measures the content's layout instead of the scroll area, so the panel asks for its full height
// and scrolls only when it is given less. The added 2 covers the outer layout's margin of 1 at the
// top and at the bottom.
int RandomPracticePanel::heightForWidth(int width) const {
  return content_->layout()->totalHeightForWidth(width) + 2;
}

void RandomPracticePanel::build() {
  const AppPalette pal = appPaletteOf(parentWidget() ? parentWidget() : this);
  auto* outer = new QVBoxLayout(this);
  // The margin of 1 leaves the border that paintEvent() draws around the card uncovered.
  outer->setContentsMargins(1, 1, 1, 1);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  makeTransparent(scroll_);
  outer->addWidget(scroll_);
  // Created without a parent; the scroll area takes ownership at the end of build().
  content_ = new QWidget;
  content_->setAutoFillBackground(false);
  auto* col = new QVBoxLayout(content_);
  col->setContentsMargins(22, 20, 22, 20);
  col->setSpacing(16);

  // Header.
  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  auto* badge = new BoxFrame(content_);
  badge->setLook(withAlpha(kOrange, 0.12), QColor(Qt::transparent), 0, 12);
  badge->setFixedSize(42, 42);
  auto* badgeLayout = new QHBoxLayout(badge);
  badgeLayout->setContentsMargins(0, 0, 0, 0);
  badgeLayout->addWidget(new IconGlyph(kShuffle, 22, kit::rgba(kOrange), false, badge), 0,
                         Qt::AlignCenter);
  header->addWidget(badge, 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(
      styledLabel(QStringLiteral("Random Practice"), textStyle(this, 18, 800), content_));
  auto* scope =
      styledLabel(selection_.event().title + QStringLiteral(" • ") + selection_.scopeLabel(),
                  textStyle(this, 13, 500, true), content_, true);
  scope->setObjectName(QStringLiteral("panel-scope"));
  titles->addWidget(scope);
  header->addLayout(titles, 1);
  close_ = new BarIconButton(Icon::close, QStringLiteral("Close"), content_);
  close_->setObjectName(QStringLiteral("panel-close"));
  // Closing hands back an empty result, which the caller sees as no practice set. During a draw
  // the click is ignored.
  connect(close_, &QAbstractButton::clicked, this, [this] {
    if (!busy_) {
      finish(std::nullopt);
    }
  });
  header->addWidget(close_, 0, Qt::AlignTop);
  col->addLayout(header);

  // Summary card.
  auto* summaryCard = mutedCard(content_);
  auto* summaryRow = new QHBoxLayout(summaryCard);
  summaryRow->setContentsMargins(14, 12, 14, 12);
  summaryRow->setSpacing(14);
  countBadge_ = new CountBadge(summaryCard);
  countBadge_->setObjectName(QStringLiteral("panel-count-badge"));
  summaryRow->addWidget(countBadge_, 0, Qt::AlignVCenter);
  auto* summaryText = new QVBoxLayout;
  summaryText->setSpacing(4);
  // This label and others below start empty and get their text from the refresh() that the
  // constructor runs right after build().
  summary_ = styledLabel(QString(), textStyle(this, 14, 700), summaryCard, true);
  summary_->setObjectName(QStringLiteral("panel-summary"));
  note_ = styledLabel(QString(), textStyle(this, 12.5, 500, true), summaryCard, true);
  note_->setObjectName(QStringLiteral("panel-note"));
  summaryText->addWidget(summary_);
  summaryText->addWidget(note_);
  summaryRow->addLayout(summaryText, 1);
  col->addWidget(summaryCard);

  // Test selection.
  selectionSection_ = new QWidget(content_);
  auto* selectionCol = new QVBoxLayout(selectionSection_);
  selectionCol->setContentsMargins(0, 0, 0, 0);
  selectionCol->setSpacing(6);
  auto* selectionHead = new QHBoxLayout;
  selectionHead->addWidget(
      styledLabel(QStringLiteral("Tests & groups:"), textStyle(this, 13.5, 700), selectionSection_),
      1);
  all_ = new FlatButton(QStringLiteral("All"), std::nullopt, selectionSection_);
  all_->setObjectName(QStringLiteral("panel-all"));
  clear_ = new FlatButton(QStringLiteral("Clear"), std::nullopt, selectionSection_);
  clear_->setObjectName(QStringLiteral("panel-clear"));
  for (FlatButton* b : {all_, clear_}) {
    b->setLook(textStyle(this, 13, 700), kit::rgba(kOrange), 16);
    selectionHead->addWidget(b);
  }
  // The edit is handed to change() instead of being run here, so it is dropped during a draw and
  // is followed by a refresh otherwise.
  connect(all_, &QAbstractButton::clicked, this,
          [this] { change([this] { selection_.selectAll(); }); });
  connect(clear_, &QAbstractButton::clicked, this,
          [this] { change([this] { selection_.clear(); }); });
  selectionCol->addLayout(selectionHead);
  selectionCol->addWidget(buildSelectionList());
  // One subject with a single test leaves nothing to choose. The section is still built and only
  // hidden, because refresh() uses its buttons and rows in either case.
  const bool showSelection = selection_.candidateTests().size() >= 2 || selection_.wholeEvent();
  selectionSection_->setVisible(showSelection);
  col->addWidget(selectionSection_);

  // Presets.
  col->addWidget(
      styledLabel(QStringLiteral("Number of questions:"), textStyle(this, 13.5, 700), content_));
  auto* presetRow = new QHBoxLayout;
  presetRow->setSpacing(8);
  for (const RandomPracticePreset& preset : randomPracticePresets()) {
    auto* tile = new PresetTile(preset, content_);
    tile->setObjectName(QStringLiteral("panel-preset-") + QString::number(preset.count));
    connect(tile, &QAbstractButton::clicked, this, [this, count = preset.count] {
      if (!busy_) {
        change([this, count] { selection_.setCount(count); });
      }
    });
    // refresh() casts these entries to PresetTile without a check, so nothing else may be put into
    // this list.
    presets_.push_back(tile);
    presetRow->addWidget(tile, 1);
  }
  col->addLayout(presetRow);

  // Custom count.
  auto* customCard = mutedCard(content_);
  auto* customCol = new QVBoxLayout(customCard);
  customCol->setContentsMargins(14, 10, 14, 12);
  customCol->setSpacing(8);
  auto* customHead = new QHBoxLayout;
  customHead->addWidget(
      styledLabel(QStringLiteral("Custom count:"), textStyle(this, 13.5, 700), customCard), 1);
  decrease_ = new BarIconButton(kRemove, QStringLiteral("Decrease questions"), customCard);
  decrease_->setObjectName(QStringLiteral("panel-decrease"));
  countText_ = styledLabel(QString(), textStyle(this, 14, 700), customCard);
  countText_->setObjectName(QStringLiteral("panel-count"));
  countText_->setAlignment(Qt::AlignCenter);
  countText_->setMinimumWidth(96);
  increase_ = new BarIconButton(kAdd, QStringLiteral("Increase questions"), customCard);
  increase_->setObjectName(QStringLiteral("panel-increase"));
  customHead->addWidget(decrease_);
  customHead->addWidget(countText_);
  customHead->addWidget(increase_);
  connect(decrease_, &QAbstractButton::clicked, this,
          [this] { change([this] { selection_.setCount(selection_.count() - 1); }); });
  connect(increase_, &QAbstractButton::clicked, this,
          [this] { change([this] { selection_.setCount(selection_.count() + 1); }); });
  customCol->addLayout(customHead);
  onlyOne_ = styledLabel(QStringLiteral("Only 1 question is currently available in this pool."),
                         textStyle(this, 12.5, 500, true), customCard, true);
  onlyOne_->setObjectName(QStringLiteral("panel-only-one"));
  customCol->addWidget(onlyOne_);
  sliderRow_ = new QWidget(customCard);
  auto* sliderCol = new QVBoxLayout(sliderRow_);
  sliderCol->setContentsMargins(0, 0, 0, 0);
  sliderCol->setSpacing(2);
  auto* slider = new CountSlider(sliderRow_);
  slider->setObjectName(QStringLiteral("panel-slider"));
  slider_ = slider;
  // refresh() moves the slider with its signals blocked, so this handler runs for moves by the
  // user and does not loop back through change().
  connect(slider, &QAbstractSlider::valueChanged, this, [this](int value) {
    if (!busy_ && value != selection_.count()) {
      change([this, value] { selection_.setCount(value); });
    }
  });
  sliderCol->addWidget(slider);
  auto* ends = new QHBoxLayout;
  ends->addWidget(
      styledLabel(QStringLiteral("1 min"), textStyle(this, 11.5, 600, true), sliderRow_));
  ends->addStretch(1);
  useMax_ = new FlatButton(QString(), std::nullopt, sliderRow_);
  useMax_->setObjectName(QStringLiteral("panel-use-max"));
  useMax_->setLook(textStyle(this, 12, 700), kit::rgba(kOrange), 14);
  // The maximum is asked for at the time of the click, so it matches the tests selected then and
  // not those selected while the panel was built.
  connect(useMax_, &QAbstractButton::clicked, this,
          [this] { change([this] { selection_.setCount(selection_.maxCount()); }); });
  ends->addWidget(useMax_);
  ends->addStretch(1);
  maxLabel_ = styledLabel(QString(), textStyle(this, 11.5, 600, true), sliderRow_);
  maxLabel_->setObjectName(QStringLiteral("panel-max"));
  ends->addWidget(maxLabel_);
  sliderCol->addLayout(ends);
  customCol->addWidget(sliderRow_);
  col->addWidget(customCard);

  // Error box.
  errorBox_ = new BoxFrame(content_);
  static_cast<BoxFrame*>(errorBox_)->setLook(withAlpha(pal.danger, 0.1), withAlpha(pal.danger, 0.4),
                                             1, 12);
  auto* errorRow = new QHBoxLayout(errorBox_);
  errorRow->setContentsMargins(12, 10, 12, 10);
  errorRow->setSpacing(10);
  errorRow->addWidget(new IconGlyph(Icon::errorCircle, 20, kit::rgba(pal.danger), false, errorBox_),
                      0, Qt::AlignTop);
  errorLabel_ = styledLabel(QString(), bodyTextStyle(this, 13, 600, pal.danger), errorBox_, true);
  errorLabel_->setObjectName(QStringLiteral("panel-error"));
  errorRow->addWidget(errorLabel_, 1);
  col->addWidget(errorBox_);

  // Buttons.
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  buttons->addStretch(1);
  cancel_ = new FlatButton(QStringLiteral("Cancel"), std::nullopt, content_);
  cancel_->setObjectName(QStringLiteral("panel-cancel"));
  cancel_->setLook(textStyle(this, 14, 700, true), kit::rgba(pal.textSecondary), 18);
  connect(cancel_, &QAbstractButton::clicked, this, [this] {
    if (!busy_) {
      finish(std::nullopt);
    }
  });
  start_ = new AppButton(AppButton::Kind::filled, QStringLiteral("Start Practice"), content_);
  start_->setObjectName(QStringLiteral("panel-start"));
  start_->setLeadingIcon(kPlay);
  connect(start_, &QAbstractButton::clicked, this, [this] { startRandomPractice(); });
  buttons->addWidget(cancel_);
  buttons->addWidget(start_);
  col->addLayout(buttons);

  // The content's layout must be in place before setWidget(), which also makes the scroll area the
  // owner of content_.
  scroll_->setWidget(content_);
}

// Builds the rows in the order subject, group, test and also appends each to rows_, so it must run
// once per panel, after selectionSection_ exists.
QWidget* RandomPracticePanel::buildSelectionList() {
  auto* area = new QScrollArea(selectionSection_);
  area->setObjectName(QStringLiteral("panel-tests"));
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  makeTransparent(area);
  auto* list = new QWidget;
  auto* col = new QVBoxLayout(list);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  const auto addRow = [this, list, col](const QString& title, const QString& trailing, bool folder,
                                        bool strong, int indent,
                                        std::function<Qt::CheckState()> state,
                                        std::function<void()> tap, std::function<bool()> tappable) {
    auto* row = new SelectionRow(title, trailing, folder, strong, indent, list);
    // tappable is asked at the time of the click. A tap runs through change(), so a toggled test
    // also updates the marks of its group and subject.
    connect(row, &QAbstractButton::clicked, this, [this, tap, tappable] {
      if (!busy_ && tappable()) {
        change(tap);
      }
    });
    col->addWidget(row);
    // state and tappable are moved away here, so the click handler above must already hold its own
    // copy of tappable.
    rows_.push_back(Row{row, std::move(state), std::move(tappable)});
  };
  const auto always = [] { return true; };
  for (const SpecialEventSubject& subject : selection_.subjects()) {
    // The ids are copied into the callbacks because the subjects being looped over are a temporary
    // copy that is gone once the list is built.
    const std::vector<QString> subjectIds = idsOf(subject.tests);
    if (selection_.wholeEvent()) {
      addRow(
          subject.name, QString(), false, true, 0,
          [this, subjectIds] { return groupState(subjectIds, selection_); },
          [this, subjectIds] { selection_.toggleGroup(subjectIds); }, always);
    }
    const std::vector<RandomPracticeGroup> groups = randomPracticeGroups(subject);
    const bool groupRows = showsGroupRows(groups);
    // For a whole event the subject sits at 0, its groups at 18 and their tests at 42, or at 18
    // without group rows. For a single subject these become 0 for groups and 24 for tests, or 0
    // without group rows.
    const int base = selection_.wholeEvent() ? 18 : 0;
    for (const RandomPracticeGroup& group : groups) {
      const std::vector<QString> groupIds = idsOf(group.tests);
      if (groupRows) {
        addRow(
            group.name, QString(), true, false, base,
            [this, groupIds] { return groupState(groupIds, selection_); },
            [this, groupIds] { selection_.toggleGroup(groupIds); },
            [groupIds] { return !groupIds.empty(); });
      }
      for (const TestListItem& test : group.tests) {
        const QString id = test.id;
        addRow(
            test.title, countText(test.questionCount, QStringLiteral("Q"), QStringLiteral("Qs")),
            false, false, base + (groupRows ? 24 : 0),
            [this, id] { return selection_.isSelected(id) ? Qt::Checked : Qt::Unchecked; },
            [this, id] { selection_.toggleTest(id); }, always);
      }
    }
  }
  col->addStretch(1);
  area->setWidget(list);
  // A short list takes just the height of its rows; a longer one stops at kListMaxHeight and
  // scrolls inside the panel.
  area->setFixedHeight(std::min(kListMaxHeight, col->totalSizeHint().height()));
  return area;
}

// The one path for edits from the controls. It keeps the selection fixed while a draw runs and
// makes sure that the widgets follow each accepted edit.
void RandomPracticePanel::change(const std::function<void()>& edit) {
  if (busy_) {
    return;
  }
  edit();
  refresh();
}

// Derives the whole display from the selection, busy_ and error_ instead of patching single
// widgets. Code that changes any of these has to call it afterwards.
void RandomPracticePanel::refresh() {
  const int count = selection_.count();
  const int max = selection_.maxCount();
  static_cast<CountBadge*>(countBadge_)->setCount(count);
  summary_->setText(selection_.summaryLine());
  const QString note = selection_.note();
  note_->setText(note);
  note_->setVisible(!note.isEmpty());
  close_->setEnabled(!busy_);
  all_->setEnabled(!busy_);
  clear_->setEnabled(!busy_);
  for (const Row& row : rows_) {
    // All rows are asked again because one toggle can change the marks of its group and its
    // subject too.
    row.widget->setState(row.state());
    row.widget->setEnabled(!busy_);
  }
  for (QWidget* w : presets_) {
    auto* tile = static_cast<PresetTile*>(w);
    // A preset larger than the pool cannot be chosen: with a maximum of 25 the tiles for 10 and 20
    // are enabled and those for 30 and 50 are not.
    const bool enabled = tile->preset().count <= max;
    tile->setEnabled(enabled);
    // A count such as 17 matches no preset and leaves all tiles unmarked.
    tile->setChecked(enabled && tile->preset().count == count);
  }
  decrease_->setEnabled(!busy_ && count > 1);
  increase_->setEnabled(!busy_ && count < max);
  countText_->setText(QString::number(count) + QStringLiteral(" question") +
                      (count == 1 ? QString() : QStringLiteral("s")));
  // With a maximum of 1 there is nothing to slide, so the hint takes the place of the slider row.
  onlyOne_->setVisible(max < 2);
  sliderRow_->setVisible(max >= 2);
  auto* slider = static_cast<CountSlider*>(slider_);
  {
    // Without the blocker, setRange() could pull the old value into the new range and emit
    // valueChanged, which would edit the selection and start another refresh from inside this one.
    const QSignalBlocker block(slider);
    // The upper end stays at 2 or more so that the slider has a span even when the maximum is 1, a
    // case in which its row is hidden.
    slider->setRange(1, std::max(2, max));
    slider->setValue(count);
  }
  slider->setEnabled(!busy_);
  maxLabel_->setText(QString::number(max) + QStringLiteral(" max"));
  useMax_->setText(QStringLiteral("Use max (") + QString::number(max) + QLatin1Char(')'));
  // 50 is the largest preset, so the shortcut appears only for a maximum that no tile can reach.
  useMax_->setVisible(max > 50);
  useMax_->setEnabled(!busy_);
  errorBox_->setVisible(error_.has_value());
  errorLabel_->setText(error_.value_or(QString()));
  cancel_->setEnabled(!busy_);
  start_->setBusy(busy_ ? std::optional(QStringLiteral("Preparing...")) : std::nullopt);
  // Both tests are needed, since the selected tests may hold no questions.
  start_->setEnabled(!busy_ && selection_.countSelectedTests() > 0 &&
                     selection_.availableQuestionCount() > 0);
  // Changed texts and hidden rows alter the panel's height. The layouts are told first, then the
  // overlay is asked to place the panel again; the cast gives null while the parent is some other
  // widget, as during the constructor's refresh().
  updateGeometry();
  if (auto* overlay = qobject_cast<ModalOverlay*>(parentWidget())) {
    overlay->relayout();
  }
  // Sent last, so that listeners such as the sheet's overlay see the final state when they ask
  // busy().
  emit changed();
}

void RandomPracticePanel::startRandomPractice() {
  // finished_ stops a second draw after a result has been handed over while the panel is still
  // closing.
  if (busy_ || finished_ || selection_.countSelectedTests() == 0) {
    return;
  }
  // Clears the message of the last attempt so that it does not stay on screen during the new draw.
  error_.reset();
  const std::optional<std::vector<std::int64_t>> ids = selection_.drawTestIds();
  if (ids && ids->empty()) {
    // Some tests are chosen but none has an id the backend can take: drawing without ids would
    // sample the whole event instead.
    error_ = noQuestionsSampledText(selection_.scopeLabel());
    refresh();
    return;
  }
  // The controls are locked before the coroutine is called, because a QCoro task runs at once up
  // to its first suspension and may even finish inside the call.
  busy_ = true;
  refresh();
  std::shared_ptr<bool> alive = alive_;
  QPointer<RandomPracticePanel> self(this);
  // The lambda captures nothing and gets all it needs as parameters. Those are copied into the
  // coroutine's frame, whereas the lambda object itself is gone at the end of this statement, and
  // captures would go with it. The copy of draw_ also keeps the callable alive if the panel is
  // destroyed.
  auto drawing = [](QPointer<RandomPracticePanel> panel, std::shared_ptr<bool> alive,
                    RandomPracticeDraw draw, int count,
                    std::optional<std::vector<std::int64_t>> ids) -> QCoro::Task<void> {
    std::optional<PracticeTest> set;
    // An exception from draw() itself or from the awaited task is kept here and handled below,
    // after the check that the panel still exists.
    std::exception_ptr failure;
    try {
      auto drawing = draw(count, std::move(ids));
      set = co_await drawing;
    } catch (...) {
      failure = std::current_exception();
    }
    // The panel may have been destroyed or hidden during the wait. The result is then dropped
    // without touching any member.
    if (!*alive || !panel || !panel->isVisible()) {
      co_return;
    }
    // Cleared before each refresh() below, so that the controls open up again whichever way the
    // draw ended.
    panel->busy_ = false;
    if (failure) {
      panel->error_ = randomPracticeErrorMessage(failure);
    } else if (set->questions.empty()) {
      panel->error_ = noQuestionsSampledText(panel->selection_.scopeLabel());
    } else {
      // Runs before finish() so that changed is sent with busy_ already false, which makes the
      // overlay dismissible again before the done callback dismisses it.
      panel->refresh();
      panel->finish(std::move(set));
      co_return;
    }
    panel->refresh();
  }(self, alive, draw_, selection_.count(), ids);
  // The handle goes away when this function returns, but the coroutine runs on without it and
  // reports through the panel.
  Q_UNUSED(drawing);
}

void RandomPracticePanel::finish(std::optional<PracticeTest> set) {
  if (finished_) {
    return;
  }
  // Set before the callback, which may close the panel and lead back here. The callback thus runs
  // at most once, and the first result wins.
  finished_ = true;
  if (done_) {
    done_(std::move(set));
  }
}

QCoro::Task<std::optional<PracticeTest>> showRandomPracticeSheet(
    QWidget* host, SpecialEvent event, RandomPracticeDraw draw,
    std::optional<SpecialEventSubject> subject) {
  // Without a host there is no window to cover, so the call ends at once with no set.
  if (!host) {
    co_return std::nullopt;
  }
  QWidget* window = host->window();
  auto result = std::make_shared<SharedResult<std::optional<PracticeTest>>>();
  // Stays empty unless finish() stores a set, so closing by Cancel, Escape or a tap outside gives
  // the awaiting caller no value.
  auto chosen = std::make_shared<std::optional<PracticeTest>>();
  // The panel's callback needs the overlay, but the overlay is created from the panel. This shared
  // holder is captured empty and filled once the overlay exists, and its QPointer turns null if
  // the overlay is destroyed first.
  auto overlay = std::make_shared<QPointer<ModalOverlay>>();
  auto* panel = new RandomPracticePanel(
      std::move(event), std::move(subject), std::move(draw),
      [overlay, chosen](std::optional<PracticeTest> set) {
        *chosen = std::move(set);
        if (*overlay) {
          (*overlay)->dismiss();
        }
      },
      window);
  ModalOverlay::Style style;
  style.placement = ModalOverlay::Placement::centre;
  style.barrier = 0xFF000000;
  style.barrierOpacity = 0.45;
  style.barrierLabel = QStringLiteral("Random Practice");
  style.enterMs = 220;
  style.exitMs = 220;
  style.enterCurve = curves::kEaseOutCubic;
  style.exitCurve = curves::kEaseInCubic;
  // As t goes from 0 to 1 the panel fades in and grows slightly: t = 0.5 gives an opacity of 0.5
  // and a scale of 0.97, and t = 1 gives full size.
  style.contentFrame = [](double t) {
    MotionEffect::Frame frame;
    frame.opacity = t;
    frame.scale = 0.94 + 0.06 * t;
    return frame;
  };
  *overlay = new ModalOverlay(window, panel, std::move(style), true);
  // A tap outside or Escape closes the panel only while no draw runs.
  QObject::connect(panel, &RandomPracticePanel::changed, overlay->data(),
                   [o = overlay->data(), panel] { o->setDismissible(!panel->busy()); });
  // The result hangs on the overlay's destruction and not on the done callback, so the caller
  // resumes after the overlay is gone, and closing without a set resumes it too. The lambda's
  // copies keep result and chosen alive until then.
  QObject::connect(overlay->data(), &QObject::destroyed,
                   [result, chosen] { result->complete(std::move(*chosen)); });
  auto waiting = result->wait();
  co_return co_await waiting;
}

}  // namespace lumora
