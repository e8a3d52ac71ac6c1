/*
 * Shows the settings page and keeps it in step with two observed sources: the settings controller
 * and, when there is one, the update controller. The constructor builds the widgets once, and the
 * build methods leave closures in syncers_ that fill in texts, values and visibility. sync() runs
 * these when the controller notifies, when the language or direction changes, and after a goal is
 * picked. User actions go to the controller and come back as new state, while the syncing_ flag
 * keeps values set by a sync from being taken for user input.
 */
#include "app/dashboard/settings/settings_screen.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSlider>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/core/navigator.h"
#include "app/core/page_builders.h"
#include "app/core/provider_scope.h"
#include "app/dashboard/dashboard_kit.h"
#include "app/dashboard/settings/licences.h"
#include "app/dashboard/settings/settings_values.h"
#include "app/dashboard/settings_controller.h"
#include "app/dashboard/sound_cue_player.h"
#include "app/dashboard/update/update_controller.h"
#include "app/dashboard/update/update_views.h"
#include "app/questions/catalogue/home_question_bank.h"
#include "app/ui/app_button.h"
#include "app/ui/app_localizations.h"
#include "app/ui/focus_wheel.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"
#include "app/ui/network_image.h"
#include "app/ui/overlays.h"
#include "app/ui/shared_views.h"

#ifndef LUMORA_MAKER_WEBSITE
// A build may define its own address beforehand. buildFooter reads this as UTF-8 and opens it from
// the link.
#define LUMORA_MAKER_WEBSITE "https://tavisko.com"
#endif

namespace lumora {
namespace {

constexpr Icon kLogout = static_cast<Icon>(0xe9ba);
constexpr Icon kStarOutline = static_cast<Icon>(0xe83a);  // star_border
constexpr Icon kVolume = static_cast<Icon>(0xe050);       // volume_up
constexpr Icon kSystemUpdate = static_cast<Icon>(0xe62a);
constexpr Icon kNewReleases = static_cast<Icon>(0xef76);
constexpr Icon kDescription = static_cast<Icon>(0xe873);  // description

// The pace words in the goal card's syncer change at 20, 35 and 50, so a different preset here
// needs those bounds looked at too. The tile array in buildGoalCard has a fixed size of four and
// must grow with this list.
constexpr std::array<int, 4> kQuestionPresets = {10, 20, 35, 50};
constexpr std::array<int, 5> kPassagePresets = {1, 2, 3, 5, 10};
// Paired by index with previewNames in buildPreferences: button 0, "Tap", plays action, and button
// 2, "Review Gap", plays error. Reordering one list without the other puts the wrong sound under a
// label.
constexpr std::array<LumoraSoundCue, 4> kPreviewCues = {
    LumoraSoundCue::action, LumoraSoundCue::success, LumoraSoundCue::error,
    LumoraSoundCue::loaderLumora};

// Returns a function of the theme instead of a finished style, so the colours are worked out from
// the theme that is passed in and can follow a change of theme. An explicit colour wins over the
// secondary flag. The values are captured by copy because the function outlives this call.
TextBlock::StyleOf styleOf(double size, int weight, bool secondary,
                           std::optional<QRgb> colour = {}) {
  return [=](const AppTheme& t) {
    TextStyle s = t.textTheme.bodyMedium;
    s.size = size;
    s.weight = weight;
    s.height = 1.4;
    const AppPalette pal = paletteOfTheme(t);
    s.color = colour ? *colour : secondary ? pal.textSecondary : pal.textPrimary;
    return s;
  };
}

TextBlock::StyleOf dangerStyle(double size) {
  return [=](const AppTheme& t) {
    TextStyle s = t.textTheme.bodyMedium;
    s.size = size;
    s.weight = 600;
    s.color = paletteOfTheme(t).danger;
    return s;
  };
}

TextBlock::StyleOf successStyle(double size) {
  return [=](const AppTheme& t) {
    TextStyle s = t.textTheme.bodyMedium;
    s.size = size;
    s.weight = 700;
    s.color = paletteOfTheme(t).success;
    return s;
  };
}

// A rounded card on the surface colour.
class Card : public QWidget {
 public:
  explicit Card(QWidget* parent = nullptr) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 20);
    column->setSpacing(14);
  }
  // The cast is unchecked and holds because the constructor installs a QVBoxLayout. Giving a card
  // another kind of layout would break it.
  QVBoxLayout* column() const { return static_cast<QVBoxLayout*>(layout()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    // The half-pixel inset puts the one-pixel border on pixel centres, so it stays sharp and is
    // not cut at the widget's edge.
    kit::fillRounded(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, kit::rgba(pal.surface),
                     kit::rgba(pal.border), 1);
  }
};

// The rounded box around a text field.
class FieldFrame : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // Only the box is painted here; the editor placed inside is made frameless and transparent in
  // buildFeedbackCard so that this background and border show around it.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    kit::fillRounded(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12,
                     kit::rgba(pal.surfaceMuted), kit::rgba(pal.border), 1);
  }
};

// An on/off switch.
class ToggleSwitch : public QAbstractButton {
 public:
  // Being checkable, the button flips its own state before it emits clicked, so the handlers
  // receive the new value. A syncer's setChecked emits toggled but not clicked, so showing the
  // state does not write it back to the controller.
  explicit ToggleSwitch(QWidget* parent = nullptr) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(46, 28);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    // In the fixed 46 by 28 widget the track is 44 by 22 and the knob 18 across. The knob starts
    // at x = 3 on the left side and at 45 - 2 - 18 = 25 on the right, which leaves 2 pixels to the
    // track on either side.
    const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
    const bool on = isChecked();
    const double alpha = isEnabled() ? 1.0 : 0.45;
    kit::fillRounded(
        p, track, track.height() / 2,
        on ? kit::withOpacity(pal.accent, alpha) : kit::withOpacity(pal.borderStrong, alpha));
    const double d = track.height() - 4;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // "On" lies at the end of the reading direction: on the right in left-to-right layouts and on
    // the left in right-to-left ones. Comparing the two flags covers the four cases.
    const bool right = on != rtl;
    const QRectF knob(right ? track.right() - 2 - d : track.left() + 2, track.top() + 2, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(knob);
  }
};

// A pill that is either chosen or not.
class ChoicePill : public QAbstractButton {
 public:
  // Not checkable: a click does not change the look by itself. The pill changes when a syncer
  // calls setChosen, so it shows what the controller holds and not merely what was pressed.
  ChoicePill(QWidget* parent = nullptr) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(36);
  }
  void setChosen(bool chosen) {
    chosen_ = chosen;
    update();
  }
  bool chosen() const { return chosen_; }
  QSize sizeHint() const override {
    // Must use the same size and weight as paintEvent, or the label is measured wrongly. The 32
    // extra pixels leave 16 on each side of the text.
    const TextStyle s = dashboardText(this, 13, 700, 0);
    return QSize(int(kit::textWidth(s, text()) + 32), 36);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setLayoutDirection(layoutDirection());
    const AppPalette pal = appPaletteOf(this);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    kit::fillRounded(p, r, r.height() / 2,
                     chosen_ ? kit::withOpacity(pal.accent, 0.14) : kit::rgba(pal.surfaceMuted),
                     chosen_ ? kit::rgba(pal.accent) : kit::rgba(pal.border), chosen_ ? 1.5 : 1);
    kit::drawText(p, r, dashboardText(this, 13, 700, chosen_ ? accentText(pal) : pal.textPrimary),
                  text(), Qt::AlignCenter);
  }

 private:
  bool chosen_ = false;
};

// A preset tile: its number and a word under it.
class PresetTile : public QAbstractButton {
 public:
  PresetTile(int value, QWidget* parent = nullptr) : QAbstractButton(parent), value_(value) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(64);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  int value() const { return value_; }
  // An empty word gives the number the whole height. With a word, the number takes 28 pixels and
  // the word lies from 36 to 54 below the inner top, which needs the normal height of 64. The
  // passage tiles are cut to 48 pixels and therefore must keep the word empty.
  void setState(bool chosen, QString word) {
    chosen_ = chosen;
    word_ = std::move(word);
    update();
  }
  bool chosen() const { return chosen_; }
  QSize sizeHint() const override { return QSize(72, 64); }
  // The tiles share a row with equal stretch and can shrink to this width before the row asks for
  // more room.
  QSize minimumSizeHint() const override { return QSize(48, 64); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setLayoutDirection(layoutDirection());
    const AppPalette pal = appPaletteOf(this);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    kit::fillRounded(p, r, 14,
                     chosen_ ? kit::withOpacity(pal.accent, 0.12) : kit::rgba(pal.surface),
                     chosen_ ? kit::rgba(pal.accent) : kit::rgba(pal.border), chosen_ ? 2 : 1);
    const bool hasWord = !word_.isEmpty();
    kit::drawText(
        p, QRectF(r.left(), r.top() + (hasWord ? 8 : 0), r.width(), hasWord ? 28 : r.height()),
        dashboardText(this, 19, 800, chosen_ ? pal.accent : pal.textPrimary),
        QString::number(value_), Qt::AlignCenter);
    if (hasWord) {
      kit::drawText(p, QRectF(r.left() + 4, r.top() + 36, r.width() - 8, 18),
                    dashboardText(this, 11.5, 600, pal.textSecondary), word_, Qt::AlignCenter);
    }
  }

 private:
  int value_;
  bool chosen_ = false;
  QString word_;
};

// A star of the rating.
class StarButton : public QAbstractButton {
 public:
  StarButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(40, 40);
  }
  // The star does not know its place in the row. The feedback syncer compares the rating with each
  // position, so a rating of 3 fills the first three.
  void setFilled(bool filled) {
    filled_ = filled;
    update();
  }
  bool filled() const { return filled_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const AppPalette pal = appPaletteOf(this);
    kit::drawIcon(p, QRectF(rect()), filled_ ? dashboard_icons::kStar : kStarOutline, 32,
                  filled_ ? QColor(0xF5, 0x9E, 0x0B) : kit::rgba(pal.textSecondary));
  }

 private:
  bool filled_ = false;
};

// The account card's painted part: the avatar, the name and the four tiles (one row when
// there is room, else two).
class AccountPanel : public QWidget {
 public:
  struct Tile {
    QString label;
    QString value;
  };
  explicit AccountPanel(QWidget* parent = nullptr) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setObjectName(QStringLiteral("settings-account"));
  }
  // Runs on each sync, so the photo is requested only when its address has changed. The old
  // picture is dropped at once and the initials show until the new one arrives. The address is
  // kept even when loading fails, so later syncs with the same address do not try again.
  void setContent(QString name, QString initials, QString photo, std::array<Tile, 4> tiles) {
    name_ = std::move(name);
    initials_ = std::move(initials);
    tiles_ = std::move(tiles);
    if (photo != photoUrl_) {
      photoUrl_ = photo;
      photo_ = QImage();
      if (!photo.isEmpty() && NetworkImageLoader::isFetchable(QUrl(photo))) {
        QPointer<AccountPanel> self(this);
        NetworkImageLoader::shared().load(photo, this, [self, photo](NetworkImageResult result) {
          // A reply may come after the panel is gone or after another photo was asked for. If A is
          // requested and then B, the reply for A finds B in photoUrl_ and is dropped.
          if (self && self->photoUrl_ == photo && result.ok()) {
            self->photo_ = result.image;
            self->update();
          }
        });
      }
    }
    updateGeometry();
    update();
  }
  bool oneRow() const { return width() >= SettingsScreen::kAccountRowWidth; }
  const QString& initials() const { return initials_; }
  const QString& name() const { return name_; }
  bool hasHeightForWidth() const override { return true; }
  // Follows from the geometry in paintEvent: tiles start at 92 and are 66 high with gaps of 10, so
  // one row ends at 158 and two rows end at 234. Both results leave a little space below. Changing
  // a tile size there means changing these numbers, or the lower row is cut off.
  int heightForWidth(int w) const override {
    return w >= SettingsScreen::kAccountRowWidth ? 168 : 248;
  }
  QSize sizeHint() const override { return QSize(600, heightForWidth(600)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setLayoutDirection(layoutDirection());
    const AppPalette pal = appPaletteOf(this);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double w = width();
    // Positions are written for left-to-right and flipped within the widget's width for
    // right-to-left, here and for the name and tiles below.
    const QRectF avatar = kit::mirrored(QRectF(0, 0, 72, 72), w, rtl);
    if (!photo_.isNull()) {
      QPainterPath clip;
      clip.addEllipse(avatar);
      p.save();
      p.setClipPath(clip);
      // Fills the circle without distortion: a 200 by 100 photo is scaled to 144 by 72 and
      // centred, and the clip cuts off 36 pixels on either side.
      const QSizeF scaled =
          QSizeF(photo_.size()).scaled(avatar.size(), Qt::KeepAspectRatioByExpanding);
      const QRectF target(avatar.center().x() - scaled.width() / 2,
                          avatar.center().y() - scaled.height() / 2, scaled.width(),
                          scaled.height());
      p.drawImage(target, photo_);
      p.restore();
    } else {
      p.setPen(Qt::NoPen);
      p.setBrush(kit::rgba(pal.accentSoft));
      p.drawEllipse(avatar);
      kit::drawText(p, avatar, dashboardText(this, 24, 800, pal.accent), initials_,
                    Qt::AlignCenter);
    }
    kit::drawText(p, kit::mirrored(QRectF(90, 14, w - 90, 44), w, rtl),
                  dashboardText(this, 24, 800, pal.textPrimary), name_);
    const double top = 92;
    const int columns = oneRow() ? 4 : 2;
    const double gap = 10;
    // The gaps are taken off before dividing. With four columns, a width of 830 gives (830 - 30) /
    // 4 = 200 per tile. In two columns, tile 2 lands at column 0 of row 1.
    const double tileW = (w - gap * (columns - 1)) / columns;
    const double tileH = 66;
    for (int i = 0; i < 4; ++i) {
      const int col = i % columns;
      const int row = i / columns;
      const QRectF tile = kit::mirrored(
          QRectF(col * (tileW + gap), top + row * (tileH + gap), tileW, tileH), w, rtl);
      kit::fillRounded(p, tile, 12, kit::rgba(pal.surfaceMuted), kit::rgba(pal.border), 1);
      const QRectF inner = tile.adjusted(12, 8, -12, -6);
      kit::drawText(p, QRectF(inner.left(), inner.top(), inner.width(), 16),
                    dashboardText(this, 10.5, 800, pal.textSecondary), tiles_[i].label.toUpper());
      // Long values such as an e-mail address may take two lines; the 18 pixels above are kept for
      // the label.
      kit::drawClamped(p,
                       QRectF(inner.left(), inner.top() + 18, inner.width(), inner.height() - 18),
                       dashboardText(this, 13, 600, pal.textPrimary), tiles_[i].value, 2,
                       Qt::AlignLeading | Qt::AlignTop);
    }
  }

 private:
  QString name_, initials_, photoUrl_;
  QImage photo_;
  std::array<Tile, 4> tiles_;
};

// The goal card's progress block: label, value, bar and badge.
class GoalProgressPanel : public QWidget {
 public:
  explicit GoalProgressPanel(QWidget* parent = nullptr) : QWidget(parent) {
    // The blocks in paintEvent sit at fixed offsets from an inner top of 12.5: label at 0, value
    // at 20, bar at 52, badge at 66. The badge is 22 high and ends at 100.5, just inside this
    // height, so the offsets and the height have to change together.
    setFixedHeight(104);
    setObjectName(QStringLiteral("settings-goal-progress"));
  }
  void setContent(QString label, QString value, int percent, bool achieved, QString badge) {
    label_ = std::move(label);
    value_ = std::move(value);
    percent_ = percent;
    achieved_ = achieved;
    badge_ = std::move(badge);
    update();
  }
  const QString& value() const { return value_; }
  const QString& badge() const { return badge_; }
  int percent() const { return percent_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setLayoutDirection(layoutDirection());
    const AppPalette pal = appPaletteOf(this);
    const QRgb tone = achieved_ ? pal.success : pal.accent;
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    kit::fillRounded(p, r, 14, kit::rgba(pal.surfaceMuted), kit::rgba(pal.border), 1);
    const QRectF inner = r.adjusted(16, 12, -16, -12);
    kit::drawText(p, QRectF(inner.left(), inner.top(), inner.width(), 16),
                  dashboardText(this, 11, 800, pal.textSecondary), label_.toUpper());
    // Shares the label's rectangle but is aligned to the trailing side, so label and percentage
    // stand at opposite ends of one line.
    kit::drawText(p, QRectF(inner.left(), inner.top(), inner.width(), 16),
                  dashboardText(this, 12, 800, tone), QString::number(percent_) + u'%',
                  Qt::AlignTrailing | Qt::AlignVCenter);
    kit::drawText(p, QRectF(inner.left(), inner.top() + 20, inner.width(), 26),
                  dashboardText(this, 17, 800, pal.textPrimary), value_);
    const QRectF bar(inner.left(), inner.top() + 52, inner.width(), 8);
    kit::fillRounded(p, bar, 4, kit::withOpacity(tone, 0.16));
    // The clamp limits the bar but not the printed figure: 130 would print as "130%" over a full
    // bar, and a negative value would leave the bar empty.
    QRectF fill(bar.left(), bar.top(), bar.width() * std::clamp(percent_ / 100.0, 0.0, 1.0),
                bar.height());
    if (layoutDirection() == Qt::RightToLeft) {
      // Progress grows from the reading side, so in right-to-left layouts the filled part is
      // pushed against the right end.
      fill.moveRight(bar.right());
    }
    // At zero percent nothing is drawn, as a rounded shape without width could still leave a mark.
    if (fill.width() > 0) {
      kit::fillRounded(p, fill, 4, kit::rgba(tone));
    }
    const TextStyle bs = dashboardText(this, 12, 700, tone);
    // The badge is as wide as its text plus 12 pixels on each side, but no wider than the panel's
    // inner width.
    const double bw = std::min(inner.width(), kit::textWidth(bs, badge_) + 24);
    const QRectF pill =
        kit::mirrored(QRectF(inner.left() - r.left() - 0.5, inner.top() + 66, bw, 22), width(),
                      layoutDirection() == Qt::RightToLeft);
    kit::fillRounded(p, pill, 11, kit::withOpacity(tone, 0.14));
    kit::drawText(p, pill, bs, badge_, Qt::AlignCenter);
  }

 private:
  QString label_, value_, badge_;
  int percent_ = 0;
  bool achieved_ = false;
};

// Puts widgets side by side in a new box, which becomes their parent, so they live and die with
// it. The number beside each widget is its stretch; a null widget stands for empty stretch.
QWidget* row(QWidget* parent, std::initializer_list<std::pair<QWidget*, int>> items,
             int spacing = 12) {
  auto* box = new QWidget(parent);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (const auto& [w, stretch] : items) {
    if (w) {
      layout->addWidget(w, stretch);
    } else {
      layout->addStretch(stretch);
    }
  }
  return box;
}

// Rounds to the nearest multiple of five and then keeps it within the daily limits: 33 / 5.0 is
// 6.6, rounds to 7 and gives 35, while 32 gives 6.4 and so 30. Dividing by 5.0 matters, since
// integer division would always round down.
int snapToFive(int value) {
  return std::clamp(int(std::lround(value / 5.0)) * 5, SettingsController::kMinDailyGoal,
                    SettingsController::kMaxDailyGoal);
}

}  // namespace

// ---- the screen ----

SettingsScreen::SettingsScreen(std::shared_ptr<SettingsController> controller,
                               std::shared_ptr<UpdateController> updates,
                               std::shared_ptr<SoundCuePlayer> sounds, SettingsScreenHooks hooks,
                               QWidget* parent)
    : QWidget(parent),
      controller_(std::move(controller)),
      updates_(std::move(updates)),
      sounds_(std::move(sounds)),
      hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("SettingsScreen"));
  // The selection is what the goal card shows and what Save sends. It starts from the stored goals
  // and can differ from them between a choice and the controller's answer.
  selectedQuestions_ = controller_->state().dailyGoalQuestions;
  selectedPassages_ = controller_->state().dailyGoalUrtTests;
  build();
  QPointer<SettingsScreen> self(this);
  // Runs on each change of the settings state. Where the goals in the state differ from the
  // selection, the state wins, for example when stored goals come in. The selection is copied
  // before sync so that the tiles and sliders already show the new numbers.
  settingsListener_ = controller_->addListener([self] {
    if (!self) {
      return;
    }
    const SettingsState& s = self->controller_->state();
    if (s.dailyGoalQuestions != self->selectedQuestions_ ||
        s.dailyGoalUrtTests != self->selectedPassages_) {
      self->copyGoalsFromController();
    }
    self->sync();
  });
  if (updates_) {
    updateListener_ = updates_->addListener([self] {
      // Progress of a download can notify often, so only the update row is rebuilt here and the
      // other syncers are left alone.
      if (self) {
        self->syncUpdateRow();
      }
    });
  }
  sync();
  // The destructor drops alive_ at its start, whereas a QPointer is cleared later, by the base
  // class. A coroutine that resumes after a wait checks both and so also stays away from a screen
  // that is being destroyed.
  const std::weak_ptr<bool> alive = alive_;
  // The lambda captures nothing and takes its data as parameters, because parameters are copied
  // into the coroutine's frame. Captures would belong to the lambda object, which is gone after
  // this statement while the coroutine still waits.
  auto loading = [](std::shared_ptr<SettingsController> c, QPointer<SettingsScreen> screen,
                    std::weak_ptr<bool> alive) -> QCoro::Task<void> {
    try {
      auto running = c->loadSettingsProfile();
      co_await running;
    } catch (...) {
      // The screen shows what it has.
    }
    if (screen && !alive.expired()) {
      screen->copyGoalsFromController();
      screen->sync();
    }
  }(controller_, self, alive);
  // Letting go of the task does not stop the coroutine; it runs on to its end by itself.
  Q_UNUSED(loading);
}

SettingsScreen::~SettingsScreen() {
  // Comes first, so the coroutines see the screen as gone before the listeners are removed. The
  // controllers are shared and can outlive the screen, so both listeners have to be taken off.
  alive_.reset();
  controller_->removeListener(settingsListener_);
  if (updates_ && updateListener_) {
    updates_->removeListener(updateListener_);
  }
}

const AppLocalizations& SettingsScreen::texts() const {
  // Uses the texts provided around this widget when there are some. Otherwise the language follows
  // the stored locale, with English for anything but "ar".
  if (const AppLocalizations* l = maybeAppLocalizationsOf(this)) {
    return *l;
  }
  return controller_->state().locale == QLatin1String("ar") ? AppLocalizations::arabic()
                                                            : AppLocalizations::english();
}

bool SettingsScreen::readingGoalApplies() const {
  return settingsOffersPassageGoal(controller_->state().profile);
}

void SettingsScreen::copyGoalsFromController() {
  selectedQuestions_ = controller_->state().dailyGoalQuestions;
  selectedPassages_ = controller_->state().dailyGoalUrtTests;
}

void SettingsScreen::changeEvent(QEvent* e) {
  // Texts are set by the syncers and not by Qt's own translation, so a change of language or
  // direction has to run them again.
  if (e->type() == QEvent::LanguageChange || e->type() == QEvent::LayoutDirectionChange) {
    sync();
  }
  QWidget::changeEvent(e);
}

void SettingsScreen::sync() {
  // Setting a slider's value during a sync emits valueChanged, and a notification may arrive in
  // the middle. The flag turns a nested call into nothing and tells the slider handlers that the
  // change did not come from the user.
  if (syncing_) {
    return;
  }
  syncing_ = true;
  for (const auto& syncer : syncers_) {
    syncer();
  }
  syncUpdateRow();
  syncing_ = false;
}

void SettingsScreen::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("settings-scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  makeTransparent(scroll);
  outer->addWidget(scroll);
  auto* page = new QWidget;
  auto* centre = new QHBoxLayout(page);
  centre->setContentsMargins(20, 24, 20, 32);
  auto* columnBox = new QWidget(page);
  columnBox->setMaximumWidth(kMaxContentWidth);
  auto* column = new QVBoxLayout(columnBox);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);
  // The column gets 100 parts against 1 on each side, so it takes nearly the whole width until it
  // reaches its maximum. The space beyond that is shared by the two sides, which keeps the column
  // in the centre.
  centre->addStretch(1);
  centre->addWidget(columnBox, 100);
  centre->addStretch(1);
  scroll->setWidget(page);
  // setWidget switches on the page's own background fill, so the transparency is applied once more
  // now that the page is in place.
  makeTransparent(scroll);

  column->addWidget(buildHeader());
  column->addWidget(buildAccountCard());
  column->addWidget(buildPreferences());
  // Both an unset hook and a hook that returns null leave the card out, and the goal card then
  // follows the preferences directly.
  if (hooks_.makeCompanionCard) {
    if (QWidget* card = hooks_.makeCompanionCard(columnBox)) {
      column->addWidget(card);
    }
  }
  column->addWidget(buildGoalCard());
  column->addWidget(buildFeedbackCard());
  column->addWidget(buildLogOutCard());
  column->addWidget(buildFooter());
  column->addStretch(1);
}

QWidget* SettingsScreen::buildHeader() {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  QPointer<SettingsScreen> self(this);
  auto* back = new BackLinkButton(texts().home(), [self] {
    // The navigator is looked up at the click, when the screen has its place in the window.
    // Without one the click does nothing.
    if (Navigator* navigator = self ? Navigator::of(self) : nullptr) {
      navigator->goToTabByPath(QStringLiteral("/home"));
    }
  });
  back->setObjectName(QStringLiteral("settings-back"));
  column->addWidget(back, 0, Qt::AlignLeading);
  auto* title = new TextBlock(QString(), styleOf(28, 800, false));
  title->setObjectName(QStringLiteral("settings-title"));
  auto* intro = new TextBlock(QString(), styleOf(14, 500, true));
  intro->setObjectName(QStringLiteral("settings-intro"));
  column->addWidget(title);
  column->addWidget(intro);
  // The closures hold plain pointers to widgets. That works because the widgets become children of
  // the screen and are not replaced before it goes; a widget that is rebuilt, like the control in
  // the update row, must not be captured this way.
  syncers_.push_back([this, back, title, intro] {
    back->setText(texts().home());
    back->updateGeometry();
    title->setText(texts().settings());
    intro->setText(texts().settingsIntroduction());
  });
  return box;
}

QWidget* SettingsScreen::buildAccountCard() {
  auto* card = new Card;
  auto* panel = new AccountPanel(card);
  card->column()->addWidget(panel);
  syncers_.push_back([this, panel] {
    const AppLocalizations& l = texts();
    const StudentProfile& profile = controller_->state().profile;
    // Falls back to the word for a student, and the initials are taken from that result, so the
    // avatar has a basis without a stored name. The name tile below reads the profile itself and
    // then says "not available".
    const QString name = accountDisplayName(profile, l.student());
    // Missing values and values of blanks alone count as not available; others are shown without
    // surrounding blanks.
    const auto value = [&](const std::optional<QString>& v) {
      return v && !v->trimmed().isEmpty() ? v->trimmed() : l.notAvailable();
    };
    const QString grade = profile.grade && !profile.grade->trimmed().isEmpty()
                              ? l.gradeValue(profile.grade->trimmed())
                              : l.notAvailable();
    panel->setContent(name, accountInitials(name), profile.profile_photo.value_or(QString()),
                      {AccountPanel::Tile{l.name(), value(profile.name)},
                       AccountPanel::Tile{l.mobileNumber(), value(profile.mobile_number)},
                       AccountPanel::Tile{l.grade(), grade},
                       AccountPanel::Tile{l.email(), value(profile.email)}});
  });
  return card;
}

QWidget* SettingsScreen::buildPreferences() {
  auto* card = new Card;
  auto* c = card->column();
  auto* title = new TextBlock(QString(), styleOf(18, 800, false));
  c->addWidget(title);

  // A row: title and subtitle at the start, a control at the end.
  const auto settingRow = [card](QWidget* control, TextBlock** titleOut, TextBlock** subOut) {
    // Hands back the two text blocks through the pointers because their words depend on the
    // language and are set later. Both pointers are filled on each call, so the caller may declare
    // them without a value.
    auto* box = new QWidget(card);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* t = new TextBlock(QString(), styleOf(14.5, 700, false));
    auto* s = new TextBlock(QString(), styleOf(12.5, 500, true));
    texts->addWidget(t);
    texts->addWidget(s);
    layout->addLayout(texts, 1);
    if (control) {
      layout->addWidget(control, 0, Qt::AlignVCenter);
    }
    *titleOut = t;
    *subOut = s;
    return box;
  };

  // Dark mode.
  auto* dark = new ToggleSwitch(card);
  dark->setObjectName(QStringLiteral("settings-dark-switch"));
  TextBlock *darkTitle, *darkSub;
  c->addWidget(settingRow(dark, &darkTitle, &darkSub));
  connect(dark, &QAbstractButton::clicked, this, [this](bool on) {
    // The switch knows two modes only. Using it while the theme follows the system replaces that
    // choice with a fixed dark or light.
    controller_->updateThemeMode(on ? AppThemeMode::dark : AppThemeMode::light);
  });

  // Theme choice.
  std::array<ChoicePill*, 3> themes{};
  // Paired by index with themeNames, and used again in the syncer to mark the chosen pill.
  const std::array<AppThemeMode, 3> modes = {AppThemeMode::system, AppThemeMode::light,
                                             AppThemeMode::dark};
  auto* themeRow = new QWidget(card);
  auto* themeLayout = new QHBoxLayout(themeRow);
  themeLayout->setContentsMargins(0, 0, 0, 0);
  themeLayout->setSpacing(8);
  const std::array<QString, 3> themeNames = {QStringLiteral("System"), QStringLiteral("Light"),
                                             QStringLiteral("Dark")};
  for (std::size_t i = 0; i < 3; ++i) {
    themes[i] = new ChoicePill(themeRow);
    themes[i]->setText(themeNames[i]);
    themes[i]->setObjectName(QStringLiteral("settings-theme-") + themeModeName(modes[i]));
    themeLayout->addWidget(themes[i]);
    // Copied for each turn of the loop, so the closure keeps its own mode and does not depend on
    // the array or the index.
    const AppThemeMode mode = modes[i];
    connect(themes[i], &QAbstractButton::clicked, this,
            [this, mode] { controller_->updateThemeMode(mode); });
  }
  themeLayout->addStretch(1);
  c->addWidget(themeRow);

  // Sounds.
  auto* sound = new ToggleSwitch(card);
  sound->setObjectName(QStringLiteral("settings-sound-switch"));
  TextBlock *soundTitle, *soundSub;
  c->addWidget(settingRow(sound, &soundTitle, &soundSub));
  connect(sound, &QAbstractButton::clicked, this,
          [this](bool on) { controller_->setSoundEnabledFromSettings(on); });
  auto* volumeText = new TextBlock(QString(), styleOf(13.5, 700, false));
  volumeText->setObjectName(QStringLiteral("settings-volume-text"));
  auto* testSound = new AppButton(AppButton::Kind::outlined, QString(), card);
  testSound->setObjectName(QStringLiteral("settings-test-sound"));
  testSound->setLeadingIcon(kVolume);
  c->addWidget(row(card, {{volumeText, 1}, {testSound, 0}}));
  connect(testSound, &QAbstractButton::clicked, this, [this] {
    // The player may be missing, and the setting is read at the moment of the click, so a muted
    // app makes no test sound.
    if (controller_->state().soundEnabled && sounds_) {
      sounds_->playTestSound();
    }
  });
  auto* volume = new QSlider(Qt::Horizontal, card);
  // Keeps the mouse wheel for scrolling the page unless the slider has the focus; otherwise
  // scrolling past it could change the volume.
  takeWheelOnlyWhenFocused(volume);
  volume->setObjectName(QStringLiteral("settings-volume-slider"));
  volume->setRange(0, 100);
  volume->setSingleStep(1);
  volume->setPageStep(10);
  c->addWidget(volume);
  connect(volume, &QSlider::valueChanged, this, [this](int v) {
    // The syncer also moves this slider. Without the check, showing a stored volume would send it
    // back to the controller as if the user had set it.
    if (!syncing_) {
      controller_->setCueVolumeFromSettings(v);
    }
  });
  auto* previews = new QWidget(card);
  previews->setObjectName(QStringLiteral("settings-previews"));
  auto* previewLayout = new QHBoxLayout(previews);
  previewLayout->setContentsMargins(0, 0, 0, 0);
  previewLayout->setSpacing(8);
  const std::array<QString, 4> previewNames = {QStringLiteral("Tap"), QStringLiteral("Correct"),
                                               QStringLiteral("Review Gap"),
                                               QStringLiteral("Ready")};
  for (std::size_t i = 0; i < kPreviewCues.size(); ++i) {
    auto* b = new AppButton(AppButton::Kind::outlined, previewNames[i], previews);
    b->setObjectName(QStringLiteral("settings-preview-") + QString::number(i));
    previewLayout->addWidget(b);
    const LumoraSoundCue cue = kPreviewCues[i];
    connect(b, &QAbstractButton::clicked, this, [this, cue] {
      if (controller_->state().soundEnabled && sounds_) {
        sounds_->playSoundCue(cue, true);
      }
    });
  }
  previewLayout->addStretch(1);
  c->addWidget(previews);

  // Language.
  auto* languageTitle = new TextBlock(QString(), styleOf(14.5, 700, false));
  c->addWidget(languageTitle);
  auto* languageRow = new QWidget(card);
  auto* languageLayout = new QHBoxLayout(languageRow);
  languageLayout->setContentsMargins(0, 0, 0, 0);
  languageLayout->setSpacing(8);
  auto* english = new ChoicePill(languageRow);
  english->setText(QStringLiteral("English (LTR)"));
  english->setObjectName(QStringLiteral("settings-language-en"));
  auto* arabic = new ChoicePill(languageRow);
  arabic->setText(QStringLiteral("العربية (RTL)"));
  arabic->setObjectName(QStringLiteral("settings-language-ar"));
  languageLayout->addWidget(english);
  languageLayout->addWidget(arabic);
  languageLayout->addStretch(1);
  c->addWidget(languageRow);
  connect(english, &QAbstractButton::clicked, this,
          [this] { controller_->updateLocale(QStringLiteral("en")); });
  connect(arabic, &QAbstractButton::clicked, this,
          [this] { controller_->updateLocale(QStringLiteral("ar")); });

  // Auto-advance.
  auto* advance = new ToggleSwitch(card);
  advance->setObjectName(QStringLiteral("settings-auto-advance"));
  TextBlock *advanceTitle, *advanceSub;
  c->addWidget(settingRow(advance, &advanceTitle, &advanceSub));
  connect(advance, &QAbstractButton::clicked, this,
          [this](bool on) { controller_->setAutoAdvanceFromSettings(on); });

  // App updates.
  updateTrailing_ = new QWidget(card);
  updateTrailing_->setObjectName(QStringLiteral("settings-update-trailing"));
  auto* trailingLayout = new QHBoxLayout(updateTrailing_);
  trailingLayout->setContentsMargins(0, 0, 0, 0);
  TextBlock* updateTitle;
  c->addWidget(settingRow(updateTrailing_, &updateTitle, &updateSubtitle_));
  updateTitle->setText(QStringLiteral("App Updates"));
  updateSubtitle_->setObjectName(QStringLiteral("settings-update-subtitle"));

  // What's new.
  auto* view = new AppButton(AppButton::Kind::outlined, QStringLiteral("View"), card);
  view->setObjectName(QStringLiteral("settings_whats_new_btn"));
  view->setLeadingIcon(kNewReleases);
  TextBlock *newTitle, *newSub;
  c->addWidget(settingRow(view, &newTitle, &newSub));
  newTitle->setText(QStringLiteral("What's New"));
  newSub->setText(QStringLiteral("Introducing AI Essays"));
  connect(view, &QAbstractButton::clicked, this, [this] {
    if (!hooks_.showWhatsNew) {
      return;
    }
    // The hook may call back after the screen has been closed, so the callback holds a guarded
    // pointer and then does nothing.
    QPointer<SettingsScreen> self(this);
    try {
      hooks_.showWhatsNew(this, [self] {
        if (Navigator* navigator = self ? Navigator::of(self) : nullptr) {
          navigator->goToTabByPath(QStringLiteral("/essays"));
        }
      });
    } catch (...) {
      // The announcement is a nicety; nothing to show.
    }
  });

  // Licences.
  auto* licences = new AppButton(AppButton::Kind::outlined, QString(), card);
  licences->setObjectName(QStringLiteral("settings-licences"));
  licences->setLeadingIcon(kDescription);
  TextBlock *licencesTitle, *licencesSub;
  c->addWidget(settingRow(licences, &licencesTitle, &licencesSub));
  connect(licences, &QAbstractButton::clicked, this, [this] { openLicencesPage(); });

  // Captured by copy, since the pointers and the arrays of pills and modes are locals of this
  // method and the closure runs long after it has returned.
  syncers_.push_back([=, this] {
    const AppLocalizations& l = texts();
    const SettingsState& s = controller_->state();
    licencesTitle->setText(l.licences());
    licencesSub->setText(l.licencesDescription());
    licences->setText(l.viewLicences());
    licences->updateGeometry();
    title->setText(l.settings());
    darkTitle->setText(l.darkMode());
    darkSub->setText(l.darkModeDescription());
    // With the system mode the switch is off, whatever the system shows; the "System" pill tells
    // the difference.
    dark->setChecked(s.themeMode == AppThemeMode::dark);
    for (std::size_t i = 0; i < 3; ++i) {
      themes[i]->setChosen(s.themeMode == modes[i]);
    }
    soundTitle->setText(l.soundEffects());
    soundSub->setText(l.soundEffectsDescription());
    sound->setChecked(s.soundEnabled);
    volumeText->setText(l.volume() + QStringLiteral(": ") + QString::number(s.soundVolume) + u'%');
    testSound->setText(l.testSound());
    testSound->updateGeometry();
    // With sounds off, the test button and the slider stay visible but disabled, while the row of
    // previews disappears.
    testSound->setEnabled(s.soundEnabled);
    volume->setValue(s.soundVolume);
    volume->setEnabled(s.soundEnabled);
    previews->setVisible(s.soundEnabled);
    languageTitle->setText(l.language());
    // Written as "not Arabic", so an unknown locale still marks one of the two pills.
    english->setChosen(s.locale != QLatin1String("ar"));
    arabic->setChosen(s.locale == QLatin1String("ar"));
    advanceTitle->setText(l.autoAdvance());
    advanceSub->setText(l.autoAdvanceDescription());
    advance->setChecked(s.autoAdvance);
  });
  return card;
}

// Builds the control of the update row anew from the current update state. Called from sync and
// from the update listener. The old control is thrown away each time, so no pointer to it may be
// kept between calls.
void SettingsScreen::syncUpdateRow() {
  if (!updateTrailing_) {
    return;
  }
  const QString appVersion = controller_->state().appVersion;
  auto* layout = static_cast<QHBoxLayout*>(updateTrailing_->layout());
  // takeAt only detaches an item. The item and its widget have to be deleted separately, or old
  // buttons would stay in the box beside the new one.
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  QPointer<SettingsScreen> self(this);
  // Captures by reference and is called only within this method. The click handler inside outlives
  // it and therefore takes the guarded pointer by copy.
  const auto checkButton = [&](bool enabled) {
    auto* check =
        new AppButton(AppButton::Kind::outlined, QStringLiteral("Check"), updateTrailing_);
    check->setObjectName(QStringLiteral("settings-update-check"));
    check->setLeadingIcon(Icon::refresh);
    check->setEnabled(enabled);
    connect(check, &QAbstractButton::clicked, this, [self] {
      if (self) {
        auto checking = self->checkUpdatesFromSettings();
        Q_UNUSED(checking);
      }
    });
    layout->addWidget(check);
  };
  // Without an update controller the row still tells the version, and the disabled button shows
  // that no check is possible.
  if (!updates_) {
    updateSubtitle_->setText(QStringLiteral("Current version: v") + appVersion);
    checkButton(false);
    return;
  }
  const UpdateUiState& state = updates_->updateState();
  if (std::holds_alternative<UpdateChecking>(state)) {
    updateSubtitle_->setText(QStringLiteral("Checking for updates..."));
    auto* ring = new ProgressRing(22, updateTrailing_);
    ring->setObjectName(QStringLiteral("settings-update-spinner"));
    // No value means the length of the wait is not known, so no particular progress is claimed.
    ring->setValue(std::nullopt);
    layout->addWidget(ring);
  } else if (const auto* d = std::get_if<UpdateDownloading>(&state)) {
    const int p = downloadPercent(d->progress);
    updateSubtitle_->setText(QStringLiteral("Downloading v") + d->manifest.version +
                             QStringLiteral(" (") + QString::number(p) + QStringLiteral("%)"));
    auto* box = new QWidget(updateTrailing_);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* percent = new TextBlock(QString::number(p) + u'%', styleOf(13, 800, false));
    percent->setAlignment(Qt::AlignCenter);
    column->addWidget(percent);
    auto* bar = new ThinProgressBar(box);
    bar->setObjectName(QStringLiteral("settings-update-bar"));
    // Until something has arrived the bar gets no value instead of zero, so a download that is
    // just starting does not look like one stuck at 0%.
    bar->setValue(d->progress > 0 ? std::optional<double>(d->progress) : std::nullopt);
    column->addWidget(bar);
    box->setFixedWidth(96);
    layout->addWidget(box);
  } else if (const auto* r = std::get_if<UpdateReadyToInstall>(&state)) {
    updateSubtitle_->setText(QStringLiteral("v") + r->manifest.version +
                             QStringLiteral(" ready to install"));
    auto* install =
        new AppButton(AppButton::Kind::filled, QStringLiteral("Install"), updateTrailing_);
    install->setObjectName(QStringLiteral("settings-update-install"));
    // Copied because state refers into the controller, whose state can be replaced before the user
    // presses the button. The dialog then gets the version and package that the row announced.
    const UpdateManifest manifest = r->manifest;
    const QString path = r->packagePath;
    connect(install, &QAbstractButton::clicked, this, [self, manifest, path] {
      if (self) {
        showUpdateReadyDialog(self->window(), manifest, path, self->updates_);
      }
    });
    layout->addWidget(install);
  } else if (const auto* a = std::get_if<UpdateAvailable>(&state)) {
    updateSubtitle_->setText(QStringLiteral("New v") + a->manifest.version +
                             QStringLiteral(" available"));
    auto* download =
        new AppButton(AppButton::Kind::filled, QStringLiteral("Download"), updateTrailing_);
    download->setObjectName(QStringLiteral("settings-update-download"));
    // The handler owns a share of the controller and does not need the screen to start the
    // download.
    const auto updates = updates_;
    connect(download, &QAbstractButton::clicked, this, [updates] {
      auto starting = updates->startDownload();
      Q_UNUSED(starting);
    });
    layout->addWidget(download);
  } else {
    // Covers the states without a control of their own, among them "up to date". The user can
    // start a new check from here.
    updateSubtitle_->setText(QStringLiteral("Current version: v") + appVersion);
    checkButton(true);
  }
}

// Shared by the "Check" button and the version chip in the footer. Progress and finds appear in
// the update row through the listener; the message here is for the one result that would otherwise
// look as if nothing had happened.
QCoro::Task<void> SettingsScreen::checkUpdatesFromSettings() {
  if (!updates_) {
    co_return;
  }
  QPointer<SettingsScreen> self(this);
  const auto updates = updates_;
  const std::weak_ptr<bool> alive = alive_;
  auto checking = updates->checkForUpdates();
  co_await checking;
  // The check can take a while. If the user has left the screen or it is hidden by now, a message
  // would appear over some other page, so it is dropped.
  if (!self || alive.expired() || !self->isVisible()) {
    co_return;
  }
  if (std::holds_alternative<UpdateUpToDate>(updates->updateState())) {
    SnackBar::show(
        self->window(),
        QStringLiteral("Lumora is up to date (v") + self->controller_->state().appVersion + u')',
        kSnackMs);
  }
}

QWidget* SettingsScreen::buildGoalCard() {
  auto* card = new Card;
  card->setObjectName(QStringLiteral("settings-goal-card"));
  auto* c = card->column();
  auto* flame = new IconMark(dashboard_icons::kFlame, 22, 0xFFF97316, false, card);
  flame->setFixedSize(26, 26);
  auto* title = new TextBlock(QString(), styleOf(18, 800, false));
  c->addWidget(row(card, {{flame, 0}, {title, 1}}, 8));
  auto* description = new TextBlock(QString(), styleOf(13, 500, true));
  description->setObjectName(QStringLiteral("settings-goal-description"));
  c->addWidget(description);
  auto* progress = new GoalProgressPanel(card);
  c->addWidget(progress);

  auto* questionHeading = new TextBlock(QString(), styleOf(14.5, 700, false));
  auto* questionSub = new TextBlock(QString(), styleOf(12.5, 500, true));
  c->addWidget(questionHeading);
  c->addWidget(questionSub);
  std::array<PresetTile*, 4> questionTiles{};
  auto* presetRow = new QWidget(card);
  auto* presetLayout = new QHBoxLayout(presetRow);
  presetLayout->setContentsMargins(0, 0, 0, 0);
  presetLayout->setSpacing(8);
  for (std::size_t i = 0; i < kQuestionPresets.size(); ++i) {
    questionTiles[i] = new PresetTile(kQuestionPresets[i], presetRow);
    questionTiles[i]->setObjectName(QStringLiteral("settings-goal-preset-") +
                                    QString::number(kQuestionPresets[i]));
    presetLayout->addWidget(questionTiles[i], 1);
    // The closure needs its own copy of the number, since the loop index has moved on by the time
    // of the click.
    const int value = kQuestionPresets[i];
    connect(questionTiles[i], &QAbstractButton::clicked, this,
            [this, value] { selectQuestionGoal(value, true); });
  }
  c->addWidget(presetRow);
  questionSlider_ = new QSlider(Qt::Horizontal, card);
  takeWheelOnlyWhenFocused(questionSlider_);
  questionSlider_->setObjectName(QStringLiteral("settings-goal-slider"));
  questionSlider_->setRange(SettingsController::kMinDailyGoal, SettingsController::kMaxDailyGoal);
  // A step governs keys and clicks on the groove, not dragging, which can stop at any number. The
  // handler below therefore rounds as well.
  questionSlider_->setSingleStep(5);
  questionSlider_->setPageStep(5);
  questionSlider_->setTickInterval(5);
  auto* questionCount = new TextBlock(QString(), styleOf(13.5, 800, false));
  questionCount->setObjectName(QStringLiteral("settings-goal-count"));
  questionCount->setFixedWidth(72);
  questionCount->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
  c->addWidget(row(card, {{questionSlider_, 1}, {questionCount, 0}}));
  connect(questionSlider_, &QSlider::valueChanged, this, [this](int v) {
    if (!syncing_) {
      // Dragging to 33 selects 35, and the sync that follows moves the handle to 35. That second
      // change arrives while syncing_ is set and is ignored, so the two do not chase each other.
      selectQuestionGoal(snapToFive(v), false);
    }
  });

  auto* passageBox = new QWidget(card);
  passageBox->setObjectName(QStringLiteral("settings-passage-goal"));
  auto* pc = new QVBoxLayout(passageBox);
  pc->setContentsMargins(0, 4, 0, 0);
  pc->setSpacing(10);
  auto* passageHeading = new TextBlock(QString(), styleOf(14.5, 700, false));
  auto* passageSub = new TextBlock(QString(), styleOf(12.5, 500, true));
  pc->addWidget(passageHeading);
  pc->addWidget(passageSub);
  std::array<PresetTile*, 5> passageTiles{};
  auto* passageRow = new QWidget(passageBox);
  auto* passageLayout = new QHBoxLayout(passageRow);
  passageLayout->setContentsMargins(0, 0, 0, 0);
  passageLayout->setSpacing(8);
  for (std::size_t i = 0; i < kPassagePresets.size(); ++i) {
    passageTiles[i] = new PresetTile(kPassagePresets[i], passageRow);
    passageTiles[i]->setObjectName(QStringLiteral("settings-passage-preset-") +
                                   QString::number(kPassagePresets[i]));
    // Overrides the height of 64 set by the tile itself; these tiles show a number without a word.
    passageTiles[i]->setFixedHeight(48);
    passageLayout->addWidget(passageTiles[i], 1);
    const int value = kPassagePresets[i];
    connect(passageTiles[i], &QAbstractButton::clicked, this,
            [this, value] { selectPassageGoal(value, true); });
  }
  pc->addWidget(passageRow);
  passageSlider_ = new QSlider(Qt::Horizontal, passageBox);
  takeWheelOnlyWhenFocused(passageSlider_);
  passageSlider_->setObjectName(QStringLiteral("settings-passage-slider"));
  // Starts at 1, so this slider cannot choose a goal of no passages. The syncer clamps to the same
  // range.
  passageSlider_->setRange(1, SettingsController::kMaxUrtGoal);
  passageSlider_->setSingleStep(1);
  passageSlider_->setPageStep(1);
  auto* passageCount = new TextBlock(QString(), styleOf(13.5, 800, false));
  passageCount->setObjectName(QStringLiteral("settings-passage-count"));
  passageCount->setFixedWidth(96);
  passageCount->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
  pc->addWidget(row(passageBox, {{passageSlider_, 1}, {passageCount, 0}}));
  connect(passageSlider_, &QSlider::valueChanged, this, [this](int v) {
    if (!syncing_) {
      selectPassageGoal(v, false);
    }
  });
  c->addWidget(passageBox);

  auto* save = new AppButton(AppButton::Kind::filled, QString(), card);
  save->setObjectName(QStringLiteral("settings-goal-save"));
  c->addWidget(save, 0, Qt::AlignLeading);
  connect(save, &QAbstractButton::clicked, this, [this] {
    // A second press while a save is running is dropped, so the same goals are not sent twice.
    if (controller_->state().isSavingGoal) {
      return;
    }
    // Sends the selection as it is at the click. The outcome comes back through isSavingGoal and
    // goalSaved, which the syncer turns into the button's label and icon.
    auto saving = controller_->saveDailyGoal(selectedQuestions_, selectedPassages_);
    Q_UNUSED(saving);
  });

  syncers_.push_back([=, this] {
    const AppLocalizations& l = texts();
    const SettingsState& s = controller_->state();
    const bool reading = readingGoalApplies();
    title->setText(l.dailyLearningGoal());
    // The passage goal applies only to some profiles. The same flag picks the description, enters
    // the progress figures and decides whether the passage box is shown, so these parts agree.
    description->setText(reading ? l.dailyGoalDescriptionWithUrt() : l.dailyGoalDescription());
    const GoalCardValues v = goalCardValues(s.todayQuestionsSolved, s.dailyGoalQuestions,
                                            s.todayUrtTestsCompleted, s.dailyGoalUrtTests, reading);
    QString value = l.questionsProgress(s.todayQuestionsSolved, s.dailyGoalQuestions);
    // The second part appears only with a passage goal above zero. With 1 of 3 passages done it
    // adds " • 1 / 3 URT" to the question count.
    if (reading && s.dailyGoalUrtTests > 0) {
      value += QStringLiteral(" • ") + QString::number(s.todayUrtTestsCompleted) +
               QStringLiteral(" / ") + QString::number(s.dailyGoalUrtTests) +
               QStringLiteral(" URT");
    }
    progress->setContent(l.todaysGoalProgress(), value, v.percent, v.achieved,
                         v.achieved ? l.goalAchieved() : l.questionsLeft(v.questionsLeft));
    questionHeading->setText(l.dailyQuestionTarget());
    questionSub->setText(l.questionsAcrossBanks());
    for (PresetTile* tile : questionTiles) {
      const int n = tile->value();
      // The word belongs to the tile's own number, not to the selected goal: 10 is casual, 20
      // regular, 35 intensive and 50 the last one. Each bound is the first number of the next
      // pace.
      const QString word = n < 20   ? l.paceCasual()
                           : n < 35 ? l.paceRegular()
                           : n < 50 ? l.paceIntensive()
                                    : l.paceStemBeast();
      // A goal between the presets, such as 25 from the slider, leaves the four tiles unchosen.
      tile->setState(n == selectedQuestions_, word);
    }
    // A stored goal may lie outside the slider's range. The handle then rests at the nearest end,
    // while the text beside it still shows the real number.
    questionSlider_->setValue(std::clamp(selectedQuestions_, SettingsController::kMinDailyGoal,
                                         SettingsController::kMaxDailyGoal));
    questionCount->setText(l.questionCount(selectedQuestions_));
    passageBox->setVisible(reading);
    passageHeading->setText(l.dailyUrtPassages());
    passageSub->setText(l.passagesDescription());
    for (PresetTile* tile : passageTiles) {
      tile->setState(tile->value() == selectedPassages_, QString());
    }
    passageSlider_->setValue(std::clamp(selectedPassages_, 1, SettingsController::kMaxUrtGoal));
    passageCount->setText(l.passageCount(selectedPassages_));
    if (s.isSavingGoal) {
      save->setBusy(l.saving());
    } else {
      // The busy state is lifted before the label is set. The check mark stays for as long as the
      // state says that the goal was saved.
      save->setBusy(std::nullopt);
      save->setText(s.goalSaved ? l.savedSuccessfully() : l.saveDailyGoal());
      save->setLeadingIcon(s.goalSaved ? std::optional<Icon>(dashboard_icons::kCheck)
                                       : std::nullopt);
    }
    save->updateGeometry();
  });
  return card;
}

void SettingsScreen::selectQuestionGoal(int goal, bool tapped) {
  // Set before the controller is told. If the controller notifies during the call, its listener
  // already finds the new number in the selection and has no older one to put back.
  selectedQuestions_ = goal;
  controller_->setDailyGoal(goal);
  // Only a tile gives the tap sound. Dragging the slider runs through many values and would sound
  // for each.
  if (tapped && sounds_) {
    sounds_->playTapCue();
  }
  sync();
}

// Works like selectQuestionGoal, but takes the number as it comes, since passages are counted in
// single steps.
void SettingsScreen::selectPassageGoal(int goal, bool tapped) {
  selectedPassages_ = goal;
  controller_->setUrtGoal(goal);
  if (tapped && sounds_) {
    sounds_->playTapCue();
  }
  sync();
}

QWidget* SettingsScreen::buildFeedbackCard() {
  auto* card = new Card;
  card->setObjectName(QStringLiteral("settings-feedback-card"));
  auto* c = card->column();
  auto* title = new TextBlock(QString(), styleOf(18, 800, false));
  auto* subtitle = new TextBlock(QString(), styleOf(13, 500, true));
  auto* ratingLabel = new TextBlock(QString(), styleOf(13.5, 700, false));
  c->addWidget(title);
  c->addWidget(subtitle);
  c->addWidget(ratingLabel);
  std::array<StarButton*, 5> stars{};
  auto* starRow = new QWidget(card);
  auto* starLayout = new QHBoxLayout(starRow);
  starLayout->setContentsMargins(0, 0, 0, 0);
  starLayout->setSpacing(2);
  for (int i = 0; i < 5; ++i) {
    stars[std::size_t(i)] = new StarButton(starRow);
    stars[std::size_t(i)]->setObjectName(QStringLiteral("settings-star-") + QString::number(i + 1));
    starLayout->addWidget(stars[std::size_t(i)]);
    // Ratings run from 1 to 5, so 0 is left to mean that no star has been chosen, which the submit
    // button relies on.
    connect(stars[std::size_t(i)], &QAbstractButton::clicked, this,
            [this, i] { controller_->setFeedbackRating(i + 1); });
  }
  starLayout->addStretch(1);
  c->addWidget(starRow);
  auto* field = new FieldFrame(card);
  auto* fieldLayout = new QVBoxLayout(field);
  fieldLayout->setContentsMargins(10, 6, 10, 6);
  comment_ = new QPlainTextEdit(field);
  comment_->setObjectName(QStringLiteral("settings-feedback-comment"));
  comment_->setFrameShape(QFrame::NoFrame);
  makeTransparent(comment_);
  const int lineHeight = comment_->fontMetrics().lineSpacing();
  // Room for three lines of text and 12 pixels for the editor's own margins; longer comments
  // scroll inside.
  comment_->setFixedHeight(lineHeight * 3 + 12);
  fieldLayout->addWidget(comment_);
  c->addWidget(field);
  connect(comment_, &QPlainTextEdit::textChanged, this, [this] {
    QString text = comment_->toPlainText();
    // The limit counts UTF-16 units, so an emoji outside the basic plane uses two of the 4000. A
    // long paste is cut and the rest is lost.
    if (text.size() > 4000) {
      text.truncate(4000);
      // Without the blocker, setPlainText would emit textChanged and enter this handler again. The
      // shortened text still reaches the controller below. Replacing the text also puts the cursor
      // at the start, so it is moved back to the end.
      const QSignalBlocker quiet(comment_);
      comment_->setPlainText(text);
      comment_->moveCursor(QTextCursor::End);
    }
    controller_->setFeedbackComment(text);
  });
  auto* thanks = new TextBlock(QString(), successStyle(13));
  thanks->setObjectName(QStringLiteral("settings-feedback-thanks"));
  auto* failed = new TextBlock(QString(), dangerStyle(13));
  failed->setObjectName(QStringLiteral("settings-feedback-failed"));
  c->addWidget(thanks);
  c->addWidget(failed);
  auto* submit = new AppButton(AppButton::Kind::filled, QString(), card);
  submit->setObjectName(QStringLiteral("settings-feedback-submit"));
  c->addWidget(submit, 0, Qt::AlignLeading);
  connect(submit, &QAbstractButton::clicked, this, [this] {
    QPointer<SettingsScreen> self(this);
    // Takes its data as parameters for the same reason as the loading coroutine in the
    // constructor: the lambda object is gone before the reply comes.
    auto sending = [](std::shared_ptr<SettingsController> c,
                      QPointer<SettingsScreen> screen) -> QCoro::Task<void> {
      auto submitting = c->submitFeedback();
      const bool sent = co_await submitting;
      // Cleared only after success, so a comment that could not be sent stays in the field for
      // another try. Clearing also emits textChanged, which empties the comment held by the
      // controller.
      if (sent && screen && screen->comment_) {
        screen->comment_->clear();
      }
    }(controller_, self);
    Q_UNUSED(sending);
  });

  syncers_.push_back([=, this] {
    const AppLocalizations& l = texts();
    const SettingsState& s = controller_->state();
    title->setText(l.feedback());
    subtitle->setText(l.feedbackSubtitle());
    ratingLabel->setText(l.yourRating());
    for (int i = 0; i < 5; ++i) {
      stars[std::size_t(i)]->setFilled(s.feedbackRating >= i + 1);
    }
    comment_->setPlaceholderText(l.feedbackHint());
    // The editor is a plain Qt widget and takes its colours from the palette, so they have to be
    // set again from the current theme; the text blocks work theirs out through their style
    // functions.
    QPalette colours = comment_->palette();
    const AppPalette pal = appPaletteOf(comment_);
    colours.setColor(QPalette::Text, kit::rgba(pal.textPrimary));
    colours.setColor(QPalette::PlaceholderText, kit::rgba(pal.textSecondary));
    comment_->setPalette(colours);
    thanks->setText(QStringLiteral("✓ ") + l.feedbackThanks());
    // Both messages take part in the layout only while they apply, so neither leaves a gap in the
    // card.
    thanks->setVisible(s.feedbackSent);
    failed->setText(l.feedbackFailed());
    failed->setVisible(s.feedbackError.has_value());
    if (s.isSubmittingFeedback) {
      submit->setBusy(l.submitting());
    } else {
      submit->setBusy(std::nullopt);
      submit->setText(l.submitFeedback());
    }
    // Needs a rating but no comment. It is also off while a submission runs, which prevents
    // sending the same feedback twice.
    submit->setEnabled(s.feedbackRating != 0 && !s.isSubmittingFeedback);
    submit->updateGeometry();
  });
  return card;
}

QWidget* SettingsScreen::buildLogOutCard() {
  auto* card = new Card;
  card->setObjectName(QStringLiteral("settings-logout-card"));
  auto* c = card->column();
  auto* title = new TextBlock(QString(), styleOf(18, 800, false));
  auto* text = new TextBlock(QString(), styleOf(13, 500, true));
  auto* error = new TextBlock(QString(), dangerStyle(13));
  error->setObjectName(QStringLiteral("settings-logout-error"));
  c->addWidget(title);
  c->addWidget(text);
  c->addWidget(error);
  auto* button = new AppButton(AppButton::Kind::outlined, QString(), card);
  button->setObjectName(QStringLiteral("settings-logout"));
  button->setLeadingIcon(kLogout);
  c->addWidget(button, 0, Qt::AlignLeading);
  connect(button, &QAbstractButton::clicked, this, [this] {
    // The number of unsent answers is needed before the dialog can be written, so the dialog opens
    // only after the count has come in. If the screen has closed meanwhile, no dialog appears.
    // Logging out itself waits for the confirmation.
    auto opening = [](QPointer<SettingsScreen> screen,
                      std::shared_ptr<SettingsController> controller) -> QCoro::Task<void> {
      auto counting = controller->unsentAnswerCount();
      const int unsent = co_await counting;
      if (screen) {
        screen->openLogOutDialog(unsent);
      }
    }(QPointer<SettingsScreen>(this), controller_);
    Q_UNUSED(opening);
  });
  syncers_.push_back([=, this] {
    const AppLocalizations& l = texts();
    const SettingsState& s = controller_->state();
    title->setText(l.logOut());
    text->setText(l.logOutDescription());
    error->setText(s.logoutError.value_or(QString()));
    // Hidden without an error, so the empty text takes no space. A failed log-out shows its
    // message here, since the dialog is closed by then.
    error->setVisible(s.logoutError.has_value());
    button->setText(s.isLoggingOut ? l.loggingOut() : l.logOut());
    button->setEnabled(!s.isLoggingOut);
    button->updateGeometry();
  });
  return card;
}

void SettingsScreen::openLogOutDialog(int unsentAnswers) {
  const AppLocalizations& l = texts();
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("settings-logout-dialog"));
  // The content has no parent yet and so inherits no direction; the one belonging to the chosen
  // language is set by hand. The texts are fixed at opening, because the dialog is not part of the
  // syncers.
  content->setLayoutDirection(l.layoutDirection());
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 22, 24, 18);
  column->setSpacing(12);
  column->addWidget(new TextBlock(l.confirmLogout(), styleOf(18, 800, false)));
  column->addWidget(new TextBlock(l.logoutWarning(), styleOf(13.5, 500, true)));
  // The warning is added only when answers would be affected; a count of 0 leaves the plain
  // confirmation.
  if (unsentAnswers > 0) {
    auto* unsent = new TextBlock(l.unsentAnswersWarning(unsentAnswers), dangerStyle(13.5));
    unsent->setObjectName(QStringLiteral("settings-logout-unsent"));
    column->addWidget(unsent);
  }
  auto* cancel = new AppButton(AppButton::Kind::text, l.cancel(), content);
  cancel->setObjectName(QStringLiteral("settings-logout-cancel"));
  auto* confirm = new AppButton(AppButton::Kind::filled, l.logOut(), content);
  confirm->setObjectName(QStringLiteral("settings-logout-confirm"));
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  actions->addWidget(cancel);
  actions->addWidget(confirm);
  column->addLayout(actions);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Tells a surrounding layout that the height depends on the width, so wrapped texts get the
  // lines they need.
  policy.setHeightForWidth(true);
  content->setSizePolicy(policy);
  connect(cancel, &QAbstractButton::clicked, content,
          [content] { closeEnclosingOverlay(content); });
  // The handler holds its own share of the controller, so logging out can start and go on even
  // when the screen is removed meanwhile.
  const auto controller = controller_;
  connect(confirm, &QAbstractButton::clicked, content, [content, controller] {
    // The dialog closes first; the progress of the log-out is shown by the button on the card,
    // which is disabled until it ends.
    closeEnclosingOverlay(content);
    auto leaving = controller->logOut();
    Q_UNUSED(leaving);
  });
  openDashboardDialog(window(), content, 440);
}

void SettingsScreen::openLicencesPage() {
  const AppLocalizations& l = texts();
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("settings-licences-page"));
  page->setLayoutDirection(l.layoutDirection());
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 22, 24, 22);
  column->setSpacing(6);
  column->addWidget(new TextBlock(l.licences(), styleOf(20, 800, false), page));
  column->addWidget(new TextBlock(l.licencesIntroduction(), styleOf(13, 500, true), page));
  // Collected anew on each opening. The entries keep the registry's order, and each one gives a
  // line with its package and below it the full text.
  for (const karvex::LicenceEntry& entry : allLicenceNotices()) {
    column->addSpacing(10);
    auto* package = new TextBlock(entry.package, styleOf(11.5, 700, true), page);
    package->setObjectName(QStringLiteral("settings-licence-package"));
    column->addWidget(package);
    // Licence texts are English in both languages.
    auto* text = new TextBlock(entry.text, styleOf(12, 500, false), page);
    text->setObjectName(QStringLiteral("settings-licence-text"));
    // Overrides the direction inherited from the page, which is right-to-left in Arabic.
    text->setLayoutDirection(Qt::LeftToRight);
    column->addWidget(text);
  }
  auto* close = new AppButton(AppButton::Kind::text, l.closeLicences(), page);
  close->setObjectName(QStringLiteral("settings-licences-close"));
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  actions->addWidget(close);
  column->addSpacing(8);
  column->addLayout(actions);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  page->setSizePolicy(policy);
  // The page is the context of the connection, so the handler is dropped along with the page. The
  // screen is not involved in closing it.
  connect(close, &QAbstractButton::clicked, page, [page] { closeEnclosingOverlay(page); });
  openDashboardDialog(window(), page, 720);
}

QWidget* SettingsScreen::buildFooter() {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 4, 0, 0);
  layout->setSpacing(8);
  // Reuses the pill for its look. It is not marked as chosen here, and a click starts the same
  // check as the button in the update row.
  auto* chip = new ChoicePill(box);
  chip->setObjectName(QStringLiteral("settings-version-chip"));
  // Decided once, because updates_ is set by the constructor and not replaced later. Without it
  // the chip still shows the version.
  chip->setEnabled(updates_ != nullptr);
  auto* dot = new TextBlock(QStringLiteral("•"), styleOf(13, 600, true));
  dot->setAlignment(Qt::AlignCenter);
  auto* link = new AppButton(AppButton::Kind::text, QString(), box);
  link->setObjectName(QStringLiteral("settings-maker-link"));
  layout->addStretch(1);
  layout->addWidget(chip, 0, Qt::AlignVCenter);
  layout->addWidget(dot, 0, Qt::AlignVCenter);
  layout->addWidget(link, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  connect(chip, &QAbstractButton::clicked, this, [this] {
    auto checking = checkUpdatesFromSettings();
    Q_UNUSED(checking);
  });
  connect(link, &QAbstractButton::clicked, this, [this] {
    const QUrl url(QString::fromUtf8(LUMORA_MAKER_WEBSITE));
    try {
      // The hook takes the place of the system's browser when it is set, so a caller can decide
      // how the address is opened.
      if (hooks_.openWebsite) {
        hooks_.openWebsite(url);
      } else {
        QDesktopServices::openUrl(url);
      }
    } catch (...) {
      // Nothing opens; nothing to show.
    }
  });
  syncers_.push_back([=, this] {
    chip->setText(QStringLiteral("v") + controller_->state().appVersion);
    chip->updateGeometry();
    link->setText(texts().taviskoTeam());
    link->updateGeometry();
  });
  return box;
}

// Registers a builder, not a screen: a new SettingsScreen is made whenever the route is built. The
// hooks and the companion maker are copied into the builder, so the caller need not keep them.
void registerSettingsPages(PageBuilderTable& pages, SettingsScreenHooks hooks,
                           CompanionCardMaker companionCard) {
  pages.add(RouteId::settings,
            [hooks, companionCard](const RouteMatch&, ProviderScope& scope) -> QWidget* {
              // A fresh copy for each screen, as the captured hooks are constant inside this
              // lambda and the companion hook is filled in below. When companionCard is set, it
              // replaces a makeCompanionCard that came with the hooks.
              SettingsScreenHooks screenHooks = hooks;
              if (companionCard) {
                // The scope lives for the whole run, longer than any screen.
                ProviderScope* run = &scope;
                // Binds the scope, so the screen can ask for its card with nothing but a parent
                // and needs no knowledge of providers.
                screenHooks.makeCompanionCard = [companionCard, run](QWidget* parent) {
                  return companionCard(*run, parent);
                };
              }
              std::shared_ptr<UpdateController> updates;
              try {
                updates = scope.read(updateControllerProvider);
              } catch (...) {
                // The update row shows the version and a disabled check.
              }
              // The screen has no parent yet; whoever called the builder takes it over. Only the
              // update controller is optional: a failure to read the settings controller or the
              // sound player goes on to the caller.
              return new SettingsScreen(scope.read(settingsControllerProvider), std::move(updates),
                                        scope.read(soundCuePlayerProvider), screenHooks);
            });
}

}  // namespace lumora
