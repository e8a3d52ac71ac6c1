/*
 * Shows the companion's switches and key buttons and keeps them in step with the controller. A
 * click goes to the controller or opens a key dialog, and rebuild() reads controller_->state()
 * back into the widgets, so the card holds no copy of that state. Fonts and colours take a
 * separate path through restyle(), at construction and again on a palette change. The controller's
 * listener runs rebuild() on later changes until the destructor removes it.
 */
#include "app/ai/yenna/yenna_settings_card.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/ai/yenna/yenna_controller.h"
#include "app/ai/yenna/yenna_key_dialogs.h"
#include "app/ai/yenna/yenna_launcher.h"
#include "app/ai/yenna/yenna_providers.h"
#include "app/ui/illustrations/blurred_shadow.h"
#include "app/ui/kit_paint.h"
#include "app/ui/overlays.h"
#include "app/ui/styled_views.h"

namespace lumora::yenna {
namespace {

// A switch row: title and subtitle; a tap anywhere on it toggles the switch.
class SwitchRow : public QWidget {
 public:
  SwitchRow(YennaSwitch* sw, QWidget* parent) : QWidget(parent), switch_(sw) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // Accepting the press makes the row receive the matching release. An ignored press would travel
  // on to the parent widget, and the release would go there too.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  // A press that slides off the row before the release does nothing. click() toggles the switch
  // and emits clicked, so the card's handler runs just as it does for a click on the switch
  // itself.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->pos()) && switch_->isEnabled()) {
      switch_->click();
    }
  }

 private:
  YennaSwitch* switch_;
};

}  // namespace

YennaSwitch::YennaSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

void YennaSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& t = appThemeOf(this);
  const bool on = isChecked();
  // At the fixed size of 46 by 28 the track spans x 1 to 45 and is 22 high, so half its height
  // gives a radius of 11 and fully round ends.
  const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
  const QRgb trackColour = on ? t.colorScheme.primary : t.colorScheme.surface;
  kit::fillRounded(p, track, track.height() / 2,
                   kit::withOpacity(trackColour, isEnabled() ? 1 : 0.5),
                   on ? QColor() : kit::rgba(t.colorScheme.outline), on ? 0 : 2);
  // The thumb is larger when on: 22 - 8 = 14 wide, starting at x = 45 - 4 - 14 = 27. When off it
  // is 22 - 12 = 10 wide, starting at x = 1 + 6 = 7.
  const double d = on ? track.height() - 8 : track.height() - 12;
  const double x = on ? track.right() - 4 - d : track.left() + 6;
  p.setPen(Qt::NoPen);
  p.setBrush(kit::rgba(on ? t.colorScheme.onPrimary : t.colorScheme.outline));
  p.drawEllipse(QRectF(x, track.center().y() - d / 2, d, d));
}

YennaSettingsCard::YennaSettingsCard(std::shared_ptr<YennaController> controller, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)) {
  setObjectName(QStringLiteral("yenna-settings-card"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(10);

  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  top->addWidget(new YennaGlyph(this));
  title_ = styledLabel(QStringLiteral("Yenna AI"), TextStyle{}, this);
  title_->setObjectName(QStringLiteral("yenna-settings-title"));
  top->addWidget(title_, 1);
  enabled_ = new YennaSwitch(this);
  enabled_->setObjectName(QStringLiteral("yenna-enabled-switch"));
  enabled_->setAccessibleName(QStringLiteral("Yenna AI"));
  top->addWidget(enabled_);
  column->addLayout(top);

  status_ = styledLabel(QString(), TextStyle{}, this, true);
  status_->setObjectName(QStringLiteral("yenna-settings-status"));
  column->addWidget(status_);

  // Made without a parent because the row takes the switch in its own constructor; setParent()
  // below hands it over once the row exists.
  proactive_ = new YennaSwitch;
  proactive_->setObjectName(QStringLiteral("yenna-proactive-switch"));
  proactive_->setAccessibleName(QStringLiteral("Proactive study nudges"));
  proactiveRow_ = new SwitchRow(proactive_, this);
  proactiveRow_->setObjectName(QStringLiteral("yenna-proactive-row"));
  {
    auto* row = new QHBoxLayout(proactiveRow_);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    proactiveTitle_ =
        styledLabel(QStringLiteral("Proactive study nudges"), TextStyle{}, proactiveRow_, true);
    proactiveText_ = styledLabel(
        QStringLiteral("Show quick bubble nudges for streaks, Socratic clues, app tips, and "
                       "study breaks."),
        TextStyle{}, proactiveRow_, true);
    texts->addWidget(proactiveTitle_);
    texts->addWidget(proactiveText_);
    row->addLayout(texts, 1);
    proactive_->setParent(proactiveRow_);
    row->addWidget(proactive_, 0, Qt::AlignVCenter);
  }
  column->addWidget(proactiveRow_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  keyButton_ = new FlatButton(QString(), Icon::key, this);
  keyButton_->setObjectName(QStringLiteral("yenna-key-button"));
  remove_ = new FlatButton(QStringLiteral("Remove key"), std::nullopt, this);
  remove_->setObjectName(QStringLiteral("yenna-remove-button"));
  buttons->addWidget(keyButton_);
  buttons->addWidget(remove_);
  buttons->addStretch(1);
  column->addLayout(buttons);

  // clicked is used rather than toggled because setChecked() in rebuild() emits toggled but not
  // clicked. With toggled, each refresh from the state would call the controller again.
  connect(enabled_, &QAbstractButton::clicked, this, [this](bool on) {
    auto setting = controller_->setYennaEnabled(on);
    rebuild();  // a failed save leaves the switch as the state says
  });
  connect(proactive_, &QAbstractButton::clicked, this, [this](bool on) {
    auto setting = controller_->setYennaProactive(on);
    rebuild();
  });
  connect(keyButton_, &QAbstractButton::clicked, this, [this] {
    // Read before the dialog opens: once a first key has been stored, hasKey would no longer tell
    // adding from replacing, and the message would be the wrong one.
    const bool replacing = controller_->state().hasKey;
    QPointer<YennaSettingsCard> self(this);
    showConnectYennaKeyDialog(
        this, controller_, replacing, [self, replacing](std::optional<bool> r) {
          // The QPointer is null if the card was destroyed while the dialog was open. An empty
          // answer and false both fail the comparison, so only a confirmed result shows a message.
          if (self && r == true) {
            SnackBar::show(self->window(),
                           replacing ? QStringLiteral("Yenna API key replaced and verified.")
                                     : QStringLiteral("Yenna API key verified and connected."),
                           4000);
          }
        });
  });
  connect(remove_, &QAbstractButton::clicked, this, [this] {
    QPointer<YennaSettingsCard> self(this);
    showRemoveYennaKeyDialog(this, controller_, [self](std::optional<bool> r) {
      if (self && r == true) {
        SnackBar::show(self->window(), QStringLiteral("Yenna API key removed."), 4000);
      }
    });
  });

  QPointer<YennaSettingsCard> self(this);
  listener_ = controller_->addListener([self] {
    if (self) {
      self->rebuild();
    }
  });
  // The labels were made with empty styles and the status and key button with empty texts, so
  // these two calls give the card its first look and content.
  restyle();
  rebuild();
}

void YennaSettingsCard::restyle() {
  const AppTheme& t = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(t);
  TextStyle title = t.textTheme.titleMedium;
  title.weight = 800;
  applyTextStyle(title_, title);
  applyTextStyle(status_, t.textTheme.bodyMedium.withColor(pal.textSecondary));
  applyTextStyle(proactiveTitle_, t.textTheme.titleSmall);
  applyTextStyle(proactiveText_, t.textTheme.bodySmall.withColor(pal.textSecondary));
  keyButton_->setLook(t.textTheme.labelLarge, kit::rgba(t.colorScheme.primary), 18);
  remove_->setLook(t.textTheme.labelLarge, kit::rgba(t.colorScheme.error), 18);
}

void YennaSettingsCard::changeEvent(QEvent* event) {
  // The card's background and the switches read the theme each time they paint. The labels and
  // buttons were handed their styles, so they need them applied again.
  if (event->type() == QEvent::PaletteChange) {
    restyle();
  }
  QWidget::changeEvent(event);
}

// The controller is shared and can outlive the card, so the listener has to be taken out here.
// controller_ still holds its reference at this point.
YennaSettingsCard::~YennaSettingsCard() {
  controller_->removeListener(listener_);
}

// The disabled case is tested first: with enabled false and hasKey true the status says that Yenna
// is hidden, not that a key is connected. The nudge row needs both flags, while the remove button
// depends on the key alone and so stays usable with the companion switched off.
void YennaSettingsCard::rebuild() {
  const YennaState& s = controller_->state();
  enabled_->setChecked(s.enabled);
  proactive_->setChecked(s.proactive);
  if (!s.enabled) {
    status_->setText(QStringLiteral(
        "Yenna AI is hidden from the side of your screen. Turn it on anytime to bring it back."));
  } else if (s.hasKey) {
    status_->setText(QStringLiteral(
        "Google AI Studio key connected securely on this device (gemini-flash-latest)."));
  } else {
    status_->setText(
        QStringLiteral("Connect a Google AI Studio API key to use Yenna in your study sessions."));
  }
  proactiveRow_->setVisible(s.enabled && s.hasKey);
  keyButton_->setText(s.hasKey ? QStringLiteral("Replace key")
                               : QStringLiteral("Add Google AI Studio key"));
  keyButton_->setIcon(s.hasKey ? Icon::refresh : Icon::key);
  // The two captions differ in width, so the layout is told to ask for the button's size again.
  keyButton_->updateGeometry();
  remove_->setVisible(s.hasKey);
}

void YennaSettingsCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& t = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(t);
  // The larger bottom margin leaves room for the shadow, which is drawn 2 px lower. In a widget
  // 200 high the card ends at 197 and its shadow, before blurring, at 199.
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -3);
  illustration::drawBlurredRoundedRect(p, r.translated(0, 2), 16, 3, QColor(0, 0, 0, 30));
  kit::fillRounded(p, r, 16, kit::rgba(t.components.card.color), kit::rgba(pal.border), 1);
}

// The first read of the provider creates the controller and starts loading its settings. The card
// can appear before that ends; the listener then brings in the loaded values.
QWidget* makeYennaSettingsCard(ProviderScope& scope, QWidget* parent) {
  return new YennaSettingsCard(scope.read(yennaControllerProvider), parent);
}

}  // namespace lumora::yenna
