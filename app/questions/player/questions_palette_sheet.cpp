/*
 * Shows a practice test as a grid of numbered cells in a bottom sheet and lets the user jump to a
 * question. Cell colours come from the question, the current index and the answer map, all handed
 * over by value, so an open palette is a snapshot. Drawing and hit testing share one geometry
 * function. A tap travels from grid to sheet as a zero-based index; the sheet first asks to be
 * closed, then runs the caller's callback. The overlay that hosts the sheet listens for that close
 * request and dismisses itself.
 */
#include "app/questions/player/questions_palette_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/data/attempt_outbox.h"
#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"
#include "app/ui/overlays.h"
#include "app/ui/styled_views.h"

namespace lumora {

// The current index wins over any answer: with currentIndex 3, question 3 is current even when its
// answer is in the map. Otherwise a question id with no map entry is unanswered, and an entry is
// graded.
PaletteCellKind paletteCellKind(const PracticeQuestion& question, std::int64_t index,
                                std::int64_t currentIndex,
                                const std::map<QString, QString>& answers) {
  if (index == currentIndex) {
    return PaletteCellKind::current;
  }
  auto it = answers.find(question.id);
  if (it == answers.end()) {
    return PaletteCellKind::unanswered;
  }
  // The session's own grading rule, so the palette and the score agree.
  return isChoiceRight(question, it->second) ? PaletteCellKind::right : PaletteCellKind::wrong;
}

QuestionsPaletteGrid::QuestionsPaletteGrid(std::vector<PracticeQuestion> questions,
                                           std::int64_t currentIndex,
                                           std::map<QString, QString> answers, QWidget* parent)
    : QWidget(parent),
      questions_(std::move(questions)),
      current_(currentIndex),
      answers_(std::move(answers)) {
  setObjectName(QStringLiteral("palette-grid"));
  setCursor(Qt::PointingHandCursor);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // QScrollArea consults this flag when it sizes a resizable widget without a layout. Without it
  // the grid's height would not follow its width and the lower rows could be squeezed instead of
  // scrolled.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// The index is not checked, so callers must stay within 0 and count() - 1, as the paint loop does.
PaletteCellKind QuestionsPaletteGrid::kindAt(int index) const {
  return paletteCellKind(questions_[std::size_t(index)], index, current_, answers_);
}

// Takes the gaps between columns off the width and shares the rest equally. The clamp keeps the
// side at zero when the width is smaller than the gaps alone.
double QuestionsPaletteGrid::cellSize(double width) const {
  return std::max(0.0, (width - kGap * (kColumns - 1)) / kColumns);
}

int QuestionsPaletteGrid::heightForWidth(int width) const {
  // Rounds up, so a partly filled last row still counts as a full row.
  const int rows = (count() + kColumns - 1) / kColumns;
  // With no rows the formula below would count minus one gap and give a negative height.
  if (rows == 0) {
    return 0;
  }
  // Cells are square, so the column width is also the row height. Rounding up keeps a fraction of
  // a pixel from cutting off the last row.
  return int(std::ceil(rows * cellSize(width) + (rows - 1) * kGap));
}

QSize QuestionsPaletteGrid::sizeHint() const {
  return QSize(520, heightForWidth(520));
}

// Cells fill row by row. In a right-to-left layout the rectangle is mirrored across the width, so
// the first cell of a row sits at the right edge. Painting and taps both rely on this result,
// which keeps them aligned.
QRectF QuestionsPaletteGrid::cellRect(int index) const {
  const double s = cellSize(width());
  const int row = index / kColumns;
  const int col = index % kColumns;
  const QRectF r(col * (s + kGap), row * (s + kGap), s, s);
  return kit::mirrored(r, width(), layoutDirection() == Qt::RightToLeft);
}

void QuestionsPaletteGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& t = appThemeOf(this);
  const bool dark = t.isDark();
  const NeutralColours c = NeutralColours::of(dark);
  for (int i = 0; i < count(); ++i) {
    const QRectF r = cellRect(i);
    QColor fill, border, number;
    double width = 1;
    switch (kindAt(i)) {
      case PaletteCellKind::current:
        fill = withAlpha(kKitOrange, dark ? 0.30 : 0.15);
        border = kit::rgba(kKitOrange);
        number = kit::rgba(kKitOrange);
        width = 2;
        break;
      case PaletteCellKind::unanswered:
        fill = kit::rgba(c.card);
        border = kit::rgba(c.cardBorder);
        number = kit::rgba(c.text);
        break;
      case PaletteCellKind::right:
        fill = border = kit::rgba(kKitGreen);
        number = Qt::white;
        break;
      case PaletteCellKind::wrong:
        fill = border = kit::rgba(kKitRed);
        number = Qt::white;
        break;
    }
    kit::fillRounded(p, r, 8, fill, border, width);
    // The label is one-based while the signal carries the zero-based index: the cell showing 1
    // emits 0.
    kit::drawText(p, r, monoNumberStyle(number.rgba(), 14, 700), QString::number(i + 1),
                  Qt::AlignCenter, number);
  }
}

// Tests the release position against each cell; a release in a gap or after the last cell emits
// nothing.
void QuestionsPaletteGrid::mouseReleaseEvent(QMouseEvent* event) {
  for (int i = 0; i < count(); ++i) {
    if (cellRect(i).contains(event->position())) {
      emit selected(i);
      return;
    }
  }
}

namespace {

// The legend: Current, Correct, Incorrect, Unanswered, spaced around.
class PaletteLegend : public QWidget {
 public:
  explicit PaletteLegend(QWidget* parent) : QWidget(parent) { setFixedHeight(20); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& t = appThemeOf(this);
    const NeutralColours c = NeutralColours::of(t.isDark());
    const TextStyle label = t.textTheme.labelSmall.withColor(c.text).withSize(11);
    struct Item {
      QString text;
      QColor colour;
      bool ring;
    } items[4] = {{QStringLiteral("Current"), kit::rgba(kKitOrange), true},
                  {QStringLiteral("Correct"), kit::rgba(kKitGreen), false},
                  {QStringLiteral("Incorrect"), kit::rgba(kKitRed), false},
                  {QStringLiteral("Unanswered"), kit::rgba(c.cardBorder), false}};
    double widths[4];
    double total = 0;
    for (int i = 0; i < 4; ++i) {
      // Dot of 12, gap of 4, then the measured text. The text offset of 16 below must match this
      // sum.
      widths[i] = 12 + 4 + kit::textWidth(label, items[i].text);
      total += widths[i];
    }
    // Each item gets half a space on either side. At width 400 with items totalling 280, the space
    // is 30: the row starts at 15 and its last item ends at 385. If the items don't fit, the space
    // is zero and the row runs past the trailing edge.
    const double space = std::max(0.0, (width() - total) / 4);  // spaced around
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    double x = space / 2;
    for (int i = 0; i < 4; ++i) {
      const QRectF dot = kit::mirrored(QRectF(x, 4, 12, 12), width(), rtl);
      if (items[i].ring) {
        p.setPen(QPen(items[i].colour, 2));
        p.setBrush(Qt::NoBrush);
        // The pen straddles the outline, so insetting by half its width, 1 here and 0.5 for the
        // filled dots, keeps both kinds 12 across.
        p.drawEllipse(dot.adjusted(1, 1, -1, -1));
      } else {
        p.setPen(QPen(items[i].colour, 1));
        p.setBrush(items[i].colour);
        p.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
      }
      const QRectF text =
          kit::mirrored(QRectF(x + 16, 0, widths[i] - 16 + 1, height()), width(), rtl);
      kit::drawText(p, text, label, items[i].text, Qt::AlignLeading | Qt::AlignVCenter);
      x += widths[i] + space;
    }
  }
};

constexpr double kPadding = 20;
// Counted only in heightForWidth; the layout does not enforce it, so a change to the title row
// needs a matching change here.
constexpr double kTitleHeight = 40;

}  // namespace

QuestionsPaletteSheet::QuestionsPaletteSheet(std::vector<PracticeQuestion> questions,
                                             std::int64_t currentIndex,
                                             std::map<QString, QString> answers,
                                             std::function<void(int)> onSelect, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("questions-palette"));
  const AppTheme& t = appThemeOf(parent ? parent : this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(int(kPadding), int(kPadding), int(kPadding), int(kPadding));
  column->setSpacing(0);
  auto* title = new QHBoxLayout;
  title->addWidget(styledLabel(QStringLiteral("Questions Palette"),
                               t.textTheme.titleMedium.withWeight(700), this),
                   1);
  auto* close = new BarIconButton(Icon::close, QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("palette-close"));
  close_ = close;
  title->addWidget(close);
  column->addLayout(title);
  column->addSpacing(16);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  grid_ = new QuestionsPaletteGrid(std::move(questions), currentIndex, std::move(answers));
  scroll->setWidget(grid_);
  // Has to follow setWidget, which turns the background fill on for the widget it is given.
  grid_->setAutoFillBackground(false);  // the sheet's colour shows through
  column->addWidget(scroll, 1);
  column->addSpacing(20);
  legend_ = new PaletteLegend(this);
  column->addWidget(legend_);
  connect(close, &QAbstractButton::clicked, this, [this] { emit closeRequested(); });
  connect(grid_, &QuestionsPaletteGrid::selected, this, [this, onSelect](int index) {
    // The close request goes out before the callback, so the overlay is told to dismiss before the
    // caller moves to the question. With an empty callback a tap just closes the sheet.
    emit closeRequested();
    if (onSelect) {
      onSelect(index);
    }
  });
}

// Mirrors the constructor's margins and spacings, so the two must change together. At width 560
// the grid is measured at 520, and the fixed parts add 40 + 40 + 16 + 20 + 20 = 136 to its height.
int QuestionsPaletteSheet::heightForWidth(int width) const {
  return int(2 * kPadding + kTitleHeight + 16 + grid_->heightForWidth(int(width - 2 * kPadding)) +
             20 + legend_->height());
}

void QuestionsPaletteSheet::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The shape reaches 12 below the widget, which clips the lower rounded corners away: only the
  // top corners look round and the bottom edge stays square.
  path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 12), 12, 12);
  p.fillPath(path, kit::rgba(appThemeOf(this).colorScheme.surface));
}

// Builds the sheet under the host first, so that it can read the host's theme, then gives it to
// the overlay. The guard becomes null once the overlay is destroyed, so a late close request does
// nothing.
ModalOverlay* openQuestionsPalette(QWidget* host, std::vector<PracticeQuestion> questions,
                                   std::int64_t currentIndex, std::map<QString, QString> answers,
                                   std::function<void(int)> onSelect) {
  auto* sheet = new QuestionsPaletteSheet(std::move(questions), currentIndex, std::move(answers),
                                          std::move(onSelect), host);
  auto* overlay = new ModalOverlay(host, sheet, ModalOverlay::Placement::bottomSheet);
  QPointer<ModalOverlay> guard(overlay);
  QObject::connect(sheet, &QuestionsPaletteSheet::closeRequested, overlay, [guard] {
    if (guard) {
      guard->dismiss();
    }
  });
  return overlay;
}

}  // namespace lumora
