/*
 * Draws the student card and wires it to the live progress. StudentCard keeps one set of inputs,
 * and setInputs is the single path by which a change reaches the chip, the tooltips, the visible
 * children and their positions. The avatar row reads the card's inputs at each paint, and the
 * click handlers read them at each click, so replaced texts and callbacks need no rewiring.
 * makeSidebarStudentCard rebuilds the inputs whenever the progress controller notifies, and
 * removes its listener when the card is destroyed.
 */
#include "app/dashboard/home/student_card.h"

#include <QPainter>

#include "app/core/subject_slug.h"
#include "app/dashboard/dashboard_kit.h"
#include "app/dashboard/home/home_header.h"
#include "app/dashboard/settings_controller.h"
#include "app/ui/app_localizations.h"
#include "app/ui/kit_paint.h"

namespace lumora {
namespace {

// The avatar (and, expanded, the whole row of initials, name and subtitle).
class AvatarRow : public QAbstractButton {
 public:
  // The card is also the parent and must not be null. It is still under construction when it
  // passes itself here, so this constructor may store the pointer but not read the inputs.
  explicit AvatarRow(const StudentCard* card, QWidget* parent)
      : QAbstractButton(parent), card_(card) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    const StudentCardInputs& in = card_->inputs();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The compact form is a single circle filling the widget. The initials are centred in it, so
    // it needs no mirroring.
    if (in.compact) {
      const QRectF a = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
      p.setPen(Qt::NoPen);
      p.setBrush(kit::rgba(pal.accentSoft));
      p.drawEllipse(a);
      kit::drawText(p, a, dashboardText(this, 16, 800, pal.accent), in.initials, Qt::AlignCenter);
      return;
    }
    if (underMouse()) {
      kit::fillRounded(p, QRectF(rect()), 12, kit::withOpacity(pal.textPrimary, 0.05));
    }
    const QRectF a = kit::mirrored(QRectF(6, (height() - 40) / 2.0, 40, 40), width(), rtl);
    p.setPen(Qt::NoPen);
    p.setBrush(kit::rgba(pal.accentSoft));
    p.drawEllipse(a);
    kit::drawText(p, a, dashboardText(this, 14, 800, pal.accent), in.initials, Qt::AlignCenter);
    // Starts 10 after the avatar, which ends at 46, and leaves 6 at the far edge. A 232 wide row
    // gives the text 170.
    const QRectF text = kit::mirrored(QRectF(56, 4, width() - 62, height() - 8), width(), rtl);
    const TextStyle nameStyle = dashboardText(this, 14, 700, pal.textPrimary);
    const TextStyle subStyle = dashboardText(this, 12, 500, pal.textSecondary);
    const double nh = kit::clampedHeight(nameStyle, in.name, text.width(), 2);
    const double sh = kit::clampedHeight(subStyle, in.subtitle, text.width(), 2);
    // Centres name and subtitle as one block. In a 56 high row the box is 48, so heights of 18 and
    // 16 leave 7 above and the name starts at 11. When both wrap and exceed the box, the maximum
    // pins the name to the top instead of moving it above the box.
    const double top = text.top() + std::max(0.0, (text.height() - nh - sh) / 2);
    kit::drawClamped(p, QRectF(text.left(), top, text.width(), nh), nameStyle, in.name, 2,
                     Qt::AlignLeading | Qt::AlignTop);
    kit::drawClamped(p, QRectF(text.left(), top + nh, text.width(), sh), subStyle, in.subtitle, 2,
                     Qt::AlignLeading | Qt::AlignTop);
  }

 private:
  const StudentCard* card_;
};

}  // namespace

PointsChip::PointsChip(std::int64_t points, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), points_(points) {
  setObjectName(QStringLiteral("points-chip"));
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [onTap] {
    // Calling an empty std::function throws, so a chip without a handler ignores the click.
    if (onTap) {
      onTap();
    }
  });
}

// The preferred width depends on the number. Inside StudentCard no layout reacts to
// updateGeometry, so the card calls place() afterwards to resize the chip.
void PointsChip::setPoints(std::int64_t points) {
  points_ = points;
  updateGeometry();
  update();
}

QSize PointsChip::sizeHint() const {
  // Font and wording must match paintEvent, or the pill would not fit its text. The colour is 0
  // because the style is only measured. A text 50.3 wide gives 98.3, rounded up to 99.
  const TextStyle s = dashboardText(this, 13, 800, 0);
  return QSize(
      int(std::ceil(
          8 + 22 + 6 +
          kit::textWidth(s, countText(points_, QStringLiteral("pt"), QStringLiteral("pts"))) + 12)),
      32);
}

void PointsChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  kit::fillRounded(p, pill, pill.height() / 2, kit::withOpacity(0xFFF59E0B, 0.14),
                   kit::withOpacity(0xFFF59E0B, 0.4), 1);
  const QRectF star = kit::mirrored(QRectF(6, (height() - 22) / 2.0, 22, 22), width(), rtl);
  p.setPen(Qt::NoPen);
  p.setBrush(kit::rgba(0xFFF59E0B));
  p.drawEllipse(star);
  kit::drawIcon(p, star, dashboard_icons::kStar, 15, Qt::white);
  // 34 is the star's left edge 6, its width 22 and a gap of 6. The box is 40 narrower than the
  // chip while sizeHint adds 48 to the text, so 8 are spare.
  const QRectF text = kit::mirrored(QRectF(34, 0, width() - 40, height()), width(), rtl);
  kit::drawText(p, text, dashboardText(this, 13, 800, pal.textPrimary),
                countText(points_, QStringLiteral("pt"), QStringLiteral("pts")));
}

StudentCard::StudentCard(StudentCardInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("student-card"));
  avatar_ = new AvatarRow(this, this);
  avatar_->setObjectName(QStringLiteral("topbar-avatar-button"));
  connect(avatar_, &QAbstractButton::clicked, this, [this] {
    if (inputs_.onAvatar) {
      inputs_.onAvatar();
    }
  });
  // The chip keeps its first callback for life. Going through inputs_ at click time lets setInputs
  // replace the real one.
  chip_ = new PointsChip(
      inputs_.points,
      [this] {
        if (inputs_.onPoints) {
          inputs_.onPoints();
        }
      },
      this);
  auto* icon = new RoundIconButton(dashboard_icons::kStar, QString(), 40, this);
  icon->setColours(0xFFF59E0B, 0x24F59E0B);
  icon->setObjectName(QStringLiteral("points-icon"));
  connect(icon, &QAbstractButton::clicked, this, [this] {
    if (inputs_.onPoints) {
      inputs_.onPoints();
    }
  });
  pointsIcon_ = icon;
  // Must come last, because setInputs uses all three children. The parameter is taken by value, so
  // passing the member hands over a copy.
  setInputs(inputs_);
}

void StudentCard::setInputs(StudentCardInputs inputs) {
  inputs_ = std::move(inputs);
  // The chip needs the new points before place() asks for its size hint.
  chip_->setPoints(inputs_.points);
  // The name is not drawn in compact form, so the tooltip carries it there; the empty string
  // clears it otherwise.
  avatar_->setToolTip(inputs_.compact ? inputs_.name : QString());
  pointsIcon_->setToolTip(
      countText(inputs_.points, QStringLiteral("point"), QStringLiteral("points")));
  chip_->setVisible(!inputs_.compact);
  pointsIcon_->setVisible(inputs_.compact);
  updateGeometry();
  place();
  update();
}

// Both buttons exist at all times and this returns the one in use, so a caller must ask again
// after compact changes.
QAbstractButton* StudentCard::pointsButton() const {
  return inputs_.compact ? pointsIcon_ : static_cast<QAbstractButton*>(chip_);
}

// Both forms are 96 high, so collapsing changes only the width. The sums are repeated in place():
// the avatar starts at 40 + 8 = 48, the chip at 56 + 8 = 64.
QSize StudentCard::sizeHint() const {
  return inputs_.compact ? QSize(56, 40 + 8 + 48) : QSize(232, 56 + 8 + 32);
}

void StudentCard::place() {
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  if (inputs_.compact) {
    pointsIcon_->move((width() - 40) / 2, 0);
    avatar_->setGeometry((width() - 48) / 2, 48, 48, 48);
    return;
  }
  avatar_->setGeometry(0, 0, width(), 56);
  const QSize chip = chip_->sizeHint();
  chip_->setGeometry(
      kit::mirrored(QRectF(6, 64, chip.width(), chip.height()), width(), rtl).toRect());
}

void StudentCard::resizeEvent(QResizeEvent*) {
  place();
}

// The children draw everything, so the card itself leaves its background untouched.
void StudentCard::paintEvent(QPaintEvent*) {}

StudentCard* makeSidebarStudentCard(ProviderScope& scope, bool compact,
                                    std::function<void()> onPoints, std::function<void()> onAvatar,
                                    QWidget* parent) {
  const auto progress = scope.read(dailyProgressControllerProvider);
  const auto account = scope.read(settingsAccountProvider);
  // Collects everything from the current state on each call; a null controller or account falls
  // back to defaults. compact is a parameter because the card may have been switched since it was
  // made.
  auto inputsNow = [progress, account, onPoints, onAvatar](bool compactNow) {
    const auto user = account ? account->signedInUser() : std::nullopt;
    const QString email = user ? user->email : QString();
    const DailyProgressState s = progress ? progress->state() : DailyProgressState{};
    StudentCardInputs in;
    in.compact = compactNow;
    in.initials = initialsFromEmail(email);
    const QString name = s.displayName.value_or(QString()).trimmed();
    // A name of blanks trims to empty and falls back to the e-mail address as well.
    in.name = name.isEmpty() ? displayNameFromEmail(email) : name;
    in.subtitle = curriculumLabel(s);
    in.points = s.points;
    in.onPoints = onPoints;
    in.onAvatar = onAvatar;
    return in;
  };
  auto* card = new StudentCard(inputsNow(compact), parent);
  if (progress) {
    const ListenerId id = progress->addListener(
        [card, inputsNow] { card->setInputs(inputsNow(card->inputs().compact)); });
    // The listener holds a plain pointer to the card, so it has to go when the card does. The
    // handler shares ownership of the controller, which keeps it alive for the removal.
    QObject::connect(card, &QObject::destroyed, [progress, id] { progress->removeListener(id); });
  }
  return card;
}

}  // namespace lumora
