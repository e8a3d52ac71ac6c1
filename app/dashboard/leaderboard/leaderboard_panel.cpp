/*
 * Builds the leaderboard tab and its alias dialog on top of one shared LeaderboardController. The
 * panel listens to the controller and, on each notification, rebuild() picks one of three stacked
 * pages and recreates the rows and the own card from the current state. Loading starts at the
 * first show, from the Try Again button or from a pull to refresh, and its result comes back
 * through the same listener. The alias editor sends its text to the controller in a coroutine that
 * may outlive the dialog, so it watches the widget through a QPointer. Rows and card are painted
 * by callbacks that hold copies of their entry.
 */
#include "app/dashboard/leaderboard/leaderboard_panel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/dashboard/dashboard_kit.h"
#include "app/dashboard/leaderboard/leaderboard_controller.h"
#include "app/ui/app_button.h"
#include "app/ui/app_localizations.h"
#include "app/ui/app_text_field.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"
#include "app/ui/overlays.h"
#include "app/ui/pull_to_refresh.h"
#include "app/ui/shared_views.h"

namespace lumora {
namespace {

constexpr Icon kLeaderboard = static_cast<Icon>(0xf20c);
constexpr Icon kMedal = static_cast<Icon>(0xea3f);  // military_tech
constexpr Icon kEdit = static_cast<Icon>(0xe3c9);
constexpr QRgb kGold = 0xFFF5B301;
constexpr QRgb kSilver = 0xFF9CA3AF;
constexpr QRgb kBronze = 0xFFB4691F;
constexpr int kEditorWidth = 440;

// The own card's raised surface.
class SurfaceCard : public QWidget {
 public:
  explicit SurfaceCard(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    // The inset of one pixel on each side leaves room for the border inside the widget, where
    // painting is clipped.
    kit::fillRounded(p, QRectF(rect()).adjusted(1, 1, -1, -1), 16, kit::rgba(pal.surfaceRaised),
                     kit::withOpacity(pal.accent, 0.5), 1.5);
  }
};

// Returns a function of the theme instead of a finished style, so the colours are looked up from
// whichever theme is passed in and not frozen at construction.
TextBlock::StyleOf styleOf(double size, int weight, bool secondary) {
  return [size, weight, secondary](const AppTheme& t) {
    TextStyle s = t.textTheme.bodyMedium;
    s.size = size;
    s.weight = weight;
    s.color = secondary ? paletteOfTheme(t).textSecondary : paletteOfTheme(t).textPrimary;
    return s;
  };
}

QWidget* rankRow(const LeaderboardEntry& e, QWidget* parent) {
  // The painter copies the entry because it runs long after this call, when the controller may
  // already hold another board.
  auto* row = new PaintedBlock(
      58,
      [e, parent](QPainter& p, const QRectF& r, const AppPalette& pal) {
        const QRectF box = r.adjusted(1, 1, -1, -1);
        if (e.isSelf) {
          kit::fillRounded(p, box, 14, kit::withOpacity(pal.accent, 0.12), kit::rgba(pal.accent),
                           2);
        } else {
          kit::fillRounded(p, box, 14, kit::rgba(pal.surface), kit::rgba(pal.border), 1);
        }
        const bool rtl = parent->layoutDirection() == Qt::RightToLeft;
        const QRectF rankBox =
            kit::mirrored(QRectF(r.left() + 12, r.top(), 44, r.height()), r.width(), rtl);
        // Ranks 1 to 3 get a medal; anything else, the default rank 0 included, is written as a
        // number such as "#0" or "#12".
        if (e.rank >= 1 && e.rank <= 3) {
          const QRgb medal = e.rank == 1 ? kGold : e.rank == 2 ? kSilver : kBronze;
          kit::drawIcon(p, rankBox, kMedal, 26, kit::rgba(medal));
        } else {
          kit::drawText(p, rankBox, dashboardText(parent, 14, 800, pal.textSecondary),
                        u'#' + QString::number(e.rank), Qt::AlignCenter);
        }
        const QString points = countText(e.points, QStringLiteral("pt"), QStringLiteral("pts"));
        const TextStyle pointsStyle = dashboardText(parent, 14, 800, pal.textPrimary);
        // The points are measured first because the name gets what is left. In a row 400 wide with
        // a `pw` of 44, the points box runs from 340 to 384 and the name box from 64 to 324, which
        // leaves a gap of 16. A change to one of these offsets has to be matched in the other box.
        const double pw = kit::textWidth(pointsStyle, points) + 4;
        kit::drawText(
            p, kit::mirrored(QRectF(r.right() - 16 - pw, r.top(), pw, r.height()), r.width(), rtl),
            pointsStyle, points, Qt::AlignTrailing | Qt::AlignVCenter);
        kit::drawText(p,
                      kit::mirrored(QRectF(r.left() + 64, r.top(), r.width() - 96 - pw, r.height()),
                                    r.width(), rtl),
                      dashboardText(parent, 14.5, e.isSelf ? 800 : 600,
                                    e.isSelf ? pal.accent : pal.textPrimary),
                      e.displayName);
      },
      parent);
  row->setObjectName(e.isSelf ? QStringLiteral("leaderboard-row-self")
                              : QStringLiteral("leaderboard-row"));
  // The row's text exists only as paint, so assistive tools need it spelled out here.
  row->setAccessibleName(u'#' + QString::number(e.rank) + u' ' + e.displayName);
  return row;
}

}  // namespace

std::optional<QString> aliasCooldownNotice(const std::optional<QDateTime>& editableAt,
                                           const QDateTime& now) {
  // Equality counts as expired: at the very moment of `editableAt` the notice is already gone.
  if (!editableAt || *editableAt <= now) {
    return std::nullopt;
  }
  // The comparison above works on instants, but the date shown is the local one: 2026-03-16 23:30
  // UTC reads as 2026-03-17 for a user two hours ahead.
  return QStringLiteral("Next alias change available on ") +
         editableAt->toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")) +
         QStringLiteral(" (7-day cooldown).");
}

AliasEditor::AliasEditor(std::shared_ptr<LeaderboardController> controller,
                         const QString& displayName, const std::optional<QDateTime>& editableAt,
                         const QDateTime& now, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)) {
  setObjectName(QStringLiteral("AliasEditor"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(22, 20, 22, 18);
  column->setSpacing(12);
  column->addWidget(new TextBlock(
      QStringLiteral("Edit Leaderboard Alias"),
      [](const AppTheme& t) {
        TextStyle s = t.textTheme.titleLarge;
        s.weight = 800;
        s.color = paletteOfTheme(t).textPrimary;
        return s;
      },
      this));
  column->addWidget(new TextBlock(
      QStringLiteral("Choose a unique display name (3-24 characters, starting with an English "
                     "letter; English letters, numbers, spaces, _ or -)."),
      styleOf(13.5, 500, true), this));
  // The notice only informs. The field and the save button stay usable during the cooldown, and a
  // refusal comes back through the controller like any other. It is computed once from the `now`
  // passed in, so it doesn't vanish while the dialog stays open.
  if (const auto notice = aliasCooldownNotice(editableAt, now)) {
    notice_ = new TextBlock(
        *notice,
        [](const AppTheme& t) {
          TextStyle s = t.textTheme.bodyMedium;
          s.size = 13;
          s.weight = 700;
          s.color = 0xFFD97706;
          return s;
        },
        this);
    notice_->setObjectName(QStringLiteral("alias-cooldown"));
    column->addWidget(notice_);
  }
  field_ = new AppTextField(QStringLiteral("Alias"), this);
  field_->lineEdit()->setPlaceholderText(QStringLiteral("e.g. QuantumScholar"));
  // Matches the upper bound in the rule text above. The current name is cut to the same length, so
  // one of 30 characters starts out as its first 24.
  field_->lineEdit()->setMaxLength(24);
  field_->setText(displayName.left(24));
  connect(field_, &AppTextField::submitted, this, [this] { save(); });
  column->addWidget(field_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new AppButton(AppButton::Kind::text, QStringLiteral("Cancel"), this);
  save_ = new AppButton(AppButton::Kind::filled, QStringLiteral("Save Alias"), this);
  connect(cancel_, &QAbstractButton::clicked, this, [this] {
    field_->lineEdit()->clearFocus();
    closeEnclosingOverlay(this);
  });
  connect(save_, &QAbstractButton::clicked, this, [this] { save(); });
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  column->addLayout(buttons);
}

int AliasEditor::heightForWidth(int width) const {
  // The dialog is measured once: room for an error of two lines under the field.
  const int errorRoom = field_->errorText().isEmpty() ? 44 : 0;
  return layout()->totalHeightForWidth(width) + errorRoom;
}

void AliasEditor::paintEvent(QPaintEvent*) {}

void AliasEditor::save() {
  // Submitting from the field and clicking the button both end here, so this check keeps a second
  // request from starting while one is pending.
  if (save_->busy()) {
    return;
  }
  save_->setBusy(QStringLiteral("Save Alias"));
  // The lambda takes parameters and captures nothing on purpose. Parameters are copied into the
  // coroutine frame, while captures would live in the lambda object, a temporary that is gone once
  // this statement ends, and would dangle after the first suspension. The shared_ptr keeps the
  // controller alive until the end; the QPointer turns null if the editor is destroyed meanwhile.
  auto saving = [](std::shared_ptr<LeaderboardController> controller, QString text,
                   QPointer<AliasEditor> self) -> QCoro::Task<void> {
    auto changing = controller->changeLeaderboardAlias(text);
    const bool stored = co_await changing;
    // The dialog may have been closed during the wait, so this test has to come before any use of
    // `self`.
    if (!self) {
      co_return;
    }
    // Cleared for both outcomes, so after a refusal the student can correct the alias and save
    // again.
    self->save_->setBusy(std::nullopt);
    if (stored) {
      self->field_->lineEdit()->clearFocus();
      closeEnclosingOverlay(self);
      co_return;
    }
    // A failed change returns only false; the reason is read from the controller's state, and the
    // fixed text steps in when no error is set there.
    self->field_->setErrorText(controller->state().error.value_or(QStringLiteral("Invalid alias")));
  }(controller_, field_->text(), QPointer<AliasEditor>(this));
  // Dropping the task doesn't cancel it: a QCoro coroutine starts at once and runs on to its end
  // without its Task object.
  Q_UNUSED(saving);
}

ModalOverlay* showAliasEditor(QWidget* host, std::shared_ptr<LeaderboardController> controller,
                              const QString& displayName,
                              const std::optional<QDateTime>& editableAt, const QDateTime& now) {
  auto* editor = new AliasEditor(std::move(controller), displayName, editableAt, now);
  return openDashboardDialog(host, editor, kEditorWidth);
}

LeaderboardPanel::LeaderboardPanel(std::shared_ptr<LeaderboardController> controller,
                                   std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)), clock_(std::move(clock)) {
  setObjectName(QStringLiteral("LeaderboardPanel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 8, 0, 12);
  pages_ = new QStackedWidget(this);
  column->addWidget(pages_);

  // The order of the addWidget calls fixes the page numbers: loading is 0, the error 1 and the
  // list 2. rebuild() and callers of page() rely on these numbers, so a new page belongs at the
  // end.
  auto* loading = new QWidget(pages_);
  auto* loadingColumn = new QVBoxLayout(loading);
  loadingColumn->addStretch();
  loadingColumn->addWidget(new ProgressRing(40, loading), 0, Qt::AlignCenter);
  loadingColumn->addStretch();
  pages_->addWidget(loading);

  auto* failed = new QWidget(pages_);
  auto* failedColumn = new QVBoxLayout(failed);
  failedColumn->setSpacing(12);
  failedColumn->addStretch();
  failedColumn->addWidget(new PaintedBlock(
      48,
      [](QPainter& p, const QRectF& r, const AppPalette& pal) {
        kit::drawIcon(p, r, kLeaderboard, 44, kit::rgba(pal.textSecondary));
      },
      failed));
  errorText_ = new TextBlock(QString(), styleOf(14.5, 600, true), failed);
  errorText_->setAlignment(Qt::AlignCenter);
  failedColumn->addWidget(errorText_);
  tryAgain_ = new AppButton(AppButton::Kind::filled, QStringLiteral("Try Again"), failed);
  connect(tryAgain_, &QAbstractButton::clicked, this, [this] {
    auto loadingAgain = controller_->loadLeaderboard(true);
    Q_UNUSED(loadingAgain);
  });
  failedColumn->addWidget(tryAgain_, 0, Qt::AlignCenter);
  failedColumn->addStretch();
  pages_->addWidget(failed);

  listPage_ = new QWidget(pages_);
  auto* listColumn = new QVBoxLayout(listPage_);
  listColumn->setContentsMargins(0, 0, 0, 0);
  listColumn->setSpacing(12);
  list_ = new QScrollArea(listPage_);
  list_->setWidgetResizable(true);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  makeTransparent(list_);
  pull_ = new PullToRefresh(list_);
  connect(pull_, &PullToRefresh::refreshRequested, this, [this] {
    pull_->setRefreshing(true);
    // As in AliasEditor::save(), the values are passed as parameters so that they survive the
    // suspension. The reset below depends on loadLeaderboard finishing without an exception; one
    // thrown there would skip it and leave the indicator spinning.
    auto reloading = [](std::shared_ptr<LeaderboardController> c,
                        QPointer<PullToRefresh> pull) -> QCoro::Task<void> {
      auto loadingAgain = c->loadLeaderboard(true);
      co_await loadingAgain;
      if (pull) {
        pull->setRefreshing(false);
      }
    }(controller_, QPointer<PullToRefresh>(pull_));
    Q_UNUSED(reloading);
  });
  listColumn->addWidget(list_, 1);
  pages_->addWidget(listPage_);

  // The listener reports later changes only, so the direct call after it draws the state the
  // controller already has. Both must stay at the end of the constructor, because rebuild() uses
  // the pages and the list created above.
  listener_ = controller_->addListener([this] { rebuild(); });
  rebuild();
}

LeaderboardPanel::~LeaderboardPanel() {
  // The callback holds a raw `this` and the controller is shared, so it can outlive the panel and
  // would otherwise call into a destroyed widget.
  controller_->removeListener(listener_);
}

int LeaderboardPanel::page() const {
  return pages_->currentIndex();
}

void LeaderboardPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events also arrive when the tab is shown again; the flag limits this unforced load to the
  // first one. Later reloads come from the button or the pull, and both force it.
  if (!shownOnce_) {
    shownOnce_ = true;
    auto loading = controller_->loadLeaderboard(false);
    Q_UNUSED(loading);
  }
}

ModalOverlay* LeaderboardPanel::openAliasEditor() {
  // Works without an own entry too, with "Student" as the starting text. The clock is read at each
  // opening, so the cooldown notice is right for that moment.
  const LeaderboardBoard& board = controller_->state().board;
  return showAliasEditor(window(), controller_,
                         board.self ? board.self->displayName : QStringLiteral("Student"),
                         board.aliasEditableAt, clock_->now());
}

void LeaderboardPanel::rebuild() {
  const LeaderboardState& state = controller_->state();
  const LeaderboardBoard& board = state.board;
  // An empty board shows the ring while loading and the error page when the load has failed. With
  // rows present, both a reload and an error leave the list in view. An empty board without
  // loading or error ends on the list page with no rows. The two early returns leave the old rows,
  // the own card and `rowCount_` untouched.
  if (state.loading && board.entries.empty()) {
    pages_->setCurrentIndex(0);
    return;
  }
  if (state.error && board.entries.empty() && !state.loading) {
    errorText_->setText(*state.error);
    pages_->setCurrentIndex(1);
    // A card of the last good answer stays hidden behind the error.
    return;
  }
  auto* rows = new QWidget;
  auto* column = new QVBoxLayout(rows);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  for (const LeaderboardEntry& e : board.entries) {
    column->addWidget(rankRow(e, rows));
  }
  // The scroll area stretches its content to the viewport, so without this a short list would be
  // spread over the full height.
  column->addStretch(1);
  rowCount_ = int(board.entries.size());
  // setWidget() deletes the widget it replaces on the spot; taking the old one out first lets it
  // be deleted later, from the event loop.
  QWidget* old = list_->takeWidget();
  list_->setWidget(rows);
  if (old) {
    old->deleteLater();
  }

  if (ownCard_) {
    ownCard_->deleteLater();
    ownCard_ = nullptr;
    // The button is a child of the card and dies with it, so both pointers must be cleared
    // together.
    editAlias_ = nullptr;
  }
  if (board.self) {
    // Copied for the painter, which runs after `board` may have been replaced.
    const LeaderboardEntry self = *board.self;
    auto* card = new SurfaceCard(listPage_);
    card->setObjectName(QStringLiteral("leaderboard-own-card"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 12, 0);
    auto* painted = new PaintedBlock(
        72,
        [self, card](QPainter& p, const QRectF& r, const AppPalette& pal) {
          const bool rtl = card->layoutDirection() == Qt::RightToLeft;
          const QString badge = u'#' + QString::number(self.rank);
          const TextStyle badgeStyle = dashboardText(card, 14, 900, pal.onAccent);
          // At least 44 wide: a badge text of width 18 would give 38 and is raised to 44, while
          // one of 60 gives 80. The text box below shifts by the same `bw`; in a block 300 wide
          // with a 44 badge it runs from 70 to 286.
          const double bw = std::max(44.0, kit::textWidth(badgeStyle, badge) + 20);
          const QRectF badgeRect =
              kit::mirrored(QRectF(r.left() + 14, r.center().y() - 20, bw, 40), r.width(), rtl);
          kit::fillRounded(p, badgeRect, 20, kit::rgba(pal.accent));
          kit::drawText(p, badgeRect, badgeStyle, badge, Qt::AlignCenter);
          const QRectF text = kit::mirrored(
              QRectF(r.left() + 26 + bw, r.top() + 14, r.width() - 40 - bw, 22), r.width(), rtl);
          kit::drawText(p, text, dashboardText(card, 15, 800, pal.textPrimary),
                        self.displayName + QStringLiteral(" (You)"));
          // The shift is purely vertical, so it can be applied after mirroring and holds for both
          // layout directions.
          kit::drawText(p, text.translated(0, 22), dashboardText(card, 13, 600, pal.textSecondary),
                        countText(self.points, QStringLiteral("pt"), QStringLiteral("pts")));
        },
        card);
    row->addWidget(painted, 1);
    editAlias_ = new AppButton(AppButton::Kind::text, QStringLiteral("Edit Alias"), card);
    editAlias_->setLeadingIcon(kEdit);
    connect(editAlias_, &QAbstractButton::clicked, this, [this] { openAliasEditor(); });
    row->addWidget(editAlias_);
    // The cast is valid because the constructor gives `listPage_` a QVBoxLayout. The card goes
    // below the scroll area, not into it, so it stays in view while the rows scroll.
    static_cast<QVBoxLayout*>(listPage_->layout())->addWidget(card);
    ownCard_ = card;
    // A child created after its parent became visible starts out hidden.
    card->show();
  }
  pages_->setCurrentIndex(2);
}

}  // namespace lumora
