/*
 * Builds the two modal dialogs that save and remove the companion's API key, and shows each inside
 * a ModalOverlay. A submit sets a busy flag, refreshes the widgets through sync(), signals busy
 * and awaits the controller; it then clears the flag and either emits finished(true) or shows an
 * error line. The dialogs touch their overlay only to ask for a new layout. showDialog wires their
 * signals to it, so that it is not dismissible during the wait and closes on finished. The
 * caller's callback runs when the overlay is destroyed, with whatever result was recorded by then.
 */
#include "app/ai/yenna/yenna_key_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ai/yenna/gemini_client.h"
#include "app/ai/yenna/yenna_controller.h"
#include "app/ui/app_button.h"
#include "app/ui/app_text_field.h"
#include "app/ui/kit_paint.h"
#include "app/ui/overlays.h"
#include "app/ui/styled_views.h"

namespace lumora::yenna {
namespace {

// The dialog card: the theme's dialog colour, rounded.
class DialogCard : public QWidget {
 public:
  explicit DialogCard(QWidget* parent = nullptr) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& t = appThemeOf(this);
    kit::fillRounded(p, QRectF(rect()), 24, kit::rgba(t.components.dialog.color));
  }
};

// Only draws the state it is told: a click does not flip obscured_ here. The dialog's click
// handler does that and passes the new value to both the field and this button.
class EyeButton : public QAbstractButton {
 public:
  explicit EyeButton(QRgb colour) : colour_(colour) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(32, 32);
    // Goes through the setter, although the field already starts as true, so that the tooltip and
    // accessible name are set from the start.
    setObscured(true);
  }
  void setObscured(bool obscured) {
    obscured_ = obscured;
    setToolTip(obscured ? QStringLiteral("Show API key") : QStringLiteral("Hide API key"));
    setAccessibleName(toolTip());
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    kit::drawIcon(p, QRectF(rect()), obscured_ ? Icon::visibility : Icon::visibilityOff, 20,
                  kit::withOpacity(colour_, isEnabled() ? 1.0 : 0.38));
  }

 private:
  QRgb colour_;
  bool obscured_ = true;
};

// The dialog's layer places it again once its new height is known (an error line came or
// went).
void relayoutLater(QWidget* dialog) {
  QPointer<QWidget> guard(dialog);
  // The zero delay lets the current event finish first, so the changed labels can report their new
  // size. With the dialog as context object, the call is dropped if the dialog is destroyed before
  // it runs.
  QTimer::singleShot(0, dialog, [guard] {
    // Climbs from the parent to the nearest overlay; a dialog shown without one is left as it is.
    for (QWidget* w = guard ? guard->parentWidget() : nullptr; w; w = w->parentWidget()) {
      if (auto* overlay = qobject_cast<ModalOverlay*>(w)) {
        overlay->relayout();
        return;
      }
    }
  });
}

// Obscured keys show "•" for each character.
void useBulletEcho(AppTextField* field) {
  // 8226 is the decimal code point of "•". A style sheet set here replaces an earlier one on the
  // same line edit, so further rules for it belong in this string.
  field->lineEdit()->setStyleSheet(QStringLiteral(
      "QLineEdit { lineedit-password-character: 8226; background: transparent; border: none; }"));
}

QLabel* wrapLabel(const QString& text, const TextStyle& style, QWidget* parent) {
  return styledLabel(text, style, parent, true);
}

FlatButton* makeCancelButton(QWidget* parent) {
  const AppTheme& t = appThemeOf(parent);
  auto* cancel = new FlatButton(QStringLiteral("Cancel"), std::nullopt, parent);
  cancel->setObjectName(QStringLiteral("yenna-dialog-cancel"));
  cancel->setLook(t.textTheme.labelLarge, kit::rgba(t.colorScheme.primary), 16);
  return cancel;
}

}  // namespace

// Reads the first two entries of kStudioKeyPrefixes, so that array must keep at least two. The
// dialog's explanation uses the same entries, which keeps both texts in step.
QString yennaKeyHint() {
  return QString::fromLatin1(kStudioKeyPrefixes[0]) + QStringLiteral("... or ") +
         QString::fromLatin1(kStudioKeyPrefixes[1]) + QStringLiteral("...");
}

// ---- YennaKeyDialog ----

YennaKeyDialog::YennaKeyDialog(std::shared_ptr<YennaController> controller, bool replacing,
                               QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)), replacing_(replacing) {
  setObjectName(QStringLiteral("yenna-key-dialog"));
  // The text styles and colours below are taken once, at construction, while DialogCard looks its
  // colour up at each paint.
  const AppTheme& t = appThemeOf(parent ? parent : this);
  const AppPalette pal = paletteOfTheme(t);
  auto* card = new DialogCard(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(card);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(24, 24, 24, 20);
  column->setSpacing(0);
  column->addWidget(
      wrapLabel(replacing ? QStringLiteral("Replace API key") : QStringLiteral("Connect Yenna"),
                t.textTheme.titleLarge, card));
  column->addSpacing(12);
  const QString prefixes = QString::fromLatin1(kStudioKeyPrefixes[0]) + QStringLiteral(" or ") +
                           QString::fromLatin1(kStudioKeyPrefixes[1]);
  // The promise about the current key rests on saveYennaKey, which changes nothing when it fails.
  explanation_ = wrapLabel(
      replacing
          ? QStringLiteral("Enter a new Google AI Studio API key. Your current key stays active "
                           "unless the new key passes verification.")
          : QStringLiteral("Paste your Google AI Studio API key (starts with ") + prefixes +
                QStringLiteral("). It is encrypted on this device and never sent to Tavisko "
                               "servers."),
      t.textTheme.bodyMedium.withColor(pal.textSecondary), card);
  explanation_->setObjectName(QStringLiteral("yenna-key-explanation"));
  column->addWidget(explanation_);
  column->addSpacing(16);
  field_ = new AppTextField(QStringLiteral("Google AI Studio API key"), card);
  field_->setObjectName(QStringLiteral("yenna-key-field"));
  field_->setHelperText(yennaKeyHint());
  // Asks the input method not to remember or predict the key, and not to capitalise its first
  // letter, which would alter what was typed.
  field_->lineEdit()->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                          Qt::ImhNoAutoUppercase);
  field_->setObscured(true);
  useBulletEcho(field_);
  auto* eye = new EyeButton(t.colorScheme.onSurfaceVariant);
  eye->setObjectName(QStringLiteral("yenna-key-visibility"));
  eye_ = eye;
  field_->setTrailing(eye);
  connect(eye, &QAbstractButton::clicked, this, [this, eye] {
    obscured_ = !obscured_;
    field_->setObscured(obscured_);
    eye->setObscured(obscured_);
  });
  // The first edit after a failure removes the error. Testing errorText_ first spares a sync and a
  // relayout at each further keystroke.
  connect(field_, &AppTextField::textChanged, this, [this] {
    if (errorText_) {
      errorText_.reset();
      sync();
    }
  });
  // The returned task is dropped at once; a QCoro coroutine starts on the call and runs on without
  // it. Failures must therefore be handled inside submitYennaKeyForm.
  connect(field_, &AppTextField::submitted, this, [this] { auto s = submitYennaKeyForm(); });
  column->addWidget(field_);
  column->addSpacing(20);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  cancel_ = makeCancelButton(card);
  connect(cancel_, &QAbstractButton::clicked, this, [this] {
    if (!saving_) {
      emit finished(false);
    }
  });
  main_ = new AppButton(
      AppButton::Kind::filled,
      replacing ? QStringLiteral("Verify & Replace") : QStringLiteral("Verify & Save"), card);
  main_->setObjectName(QStringLiteral("yenna-key-save"));
  connect(main_, &QAbstractButton::clicked, this, [this] { auto s = submitYennaKeyForm(); });
  actions->addWidget(cancel_);
  actions->addSpacing(8);
  actions->addWidget(main_);
  column->addLayout(actions);
}

QAbstractButton* YennaKeyDialog::cancelButton() const {
  return cancel_;
}

// Copies saving_ and errorText_ to the widgets, so it must follow each change of either. An absent
// error is passed on as empty text.
void YennaKeyDialog::sync() {
  field_->setEnabled(!saving_);
  eye_->setEnabled(!saving_);
  cancel_->setEnabled(!saving_);
  main_->setBusy(saving_ ? std::optional<QString>(QStringLiteral("Verifying...")) : std::nullopt);
  field_->setErrorText(errorText_.value_or(QString()));
  relayoutLater(this);
}

QCoro::Task<void> YennaKeyDialog::submitYennaKeyForm() {
  // Enter in the field and the main button both lead here, so a second submit during the wait ends
  // at this test.
  if (saving_) {
    co_return;
  }
  const QString text = field_->text();
  // A message means the text was rejected locally: it is shown without the busy state and without
  // calling the controller.
  if (const std::optional<QString> message = validateStudioApiKey(text)) {
    errorText_ = message;
    sync();
    co_return;
  }
  // The dialog can be destroyed during the wait. The guard reveals that afterwards, and the local
  // shared pointer keeps the controller alive until the save has ended.
  QPointer<YennaKeyDialog> self(this);
  std::shared_ptr<YennaController> controller = controller_;
  // Set before the signal, so that a submit made by a slot of savingChanged is already refused.
  saving_ = true;
  errorText_.reset();
  sync();
  emit savingChanged(true);
  std::optional<QString> failure;
  try {
    auto saving = controller->saveYennaKey(text);
    co_await saving;
  } catch (const GeminiApiException& e) {
    failure = e.message();
  } catch (...) {
    // Any failure other than the API's own is reported as a storage failure. Catching everything
    // also matters because no caller awaits the task.
    failure = kKeyStorageFailedText;
  }
  // No member may be touched before this test, since `this` may be gone.
  if (!self) {
    co_return;
  }
  saving_ = false;
  errorText_ = failure;
  sync();
  // Sent before finished, so the overlay is dismissible again by the time it is asked to close.
  emit savingChanged(false);
  if (!failure) {
    emit finished(true);
  }
}

// ---- RemoveYennaKeyDialog ----

RemoveYennaKeyDialog::RemoveYennaKeyDialog(std::shared_ptr<YennaController> controller,
                                           QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)) {
  setObjectName(QStringLiteral("yenna-remove-dialog"));
  const AppTheme& t = appThemeOf(parent ? parent : this);
  const AppPalette pal = paletteOfTheme(t);
  auto* card = new DialogCard(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(card);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(24, 24, 24, 20);
  column->setSpacing(0);
  column->addWidget(
      wrapLabel(QStringLiteral("Remove Yenna API key?"), t.textTheme.titleLarge, card));
  column->addSpacing(12);
  column->addWidget(wrapLabel(
      QStringLiteral("This removes your Google AI Studio key from this device and clears the "
                     "current Yenna chat. You can add a key again anytime."),
      t.textTheme.bodyMedium.withColor(pal.textSecondary), card));
  error_ = wrapLabel(QString(), t.textTheme.bodyMedium.withColor(t.colorScheme.error), card);
  error_->setObjectName(QStringLiteral("yenna-remove-error"));
  // Both spacings stay when the error label is hidden, leaving a gap of 12 + 20 = 32 above the
  // buttons.
  column->addSpacing(12);
  column->addWidget(error_);
  column->addSpacing(20);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  cancel_ = makeCancelButton(card);
  connect(cancel_, &QAbstractButton::clicked, this, [this] {
    if (!removing_) {
      emit finished(false);
    }
  });
  remove_ = new SolidButton(QStringLiteral("Remove key"), card);
  remove_->setObjectName(QStringLiteral("yenna-remove-confirm"));
  remove_->setLook(kit::rgba(t.colorScheme.error), kit::rgba(t.colorScheme.onError),
                   t.textTheme.labelLarge.withColor(t.colorScheme.onError), 20, 40);
  connect(remove_, &QAbstractButton::clicked, this, [this] { auto r = confirmRemoveYennaKey(); });
  actions->addWidget(cancel_);
  actions->addSpacing(8);
  actions->addWidget(remove_);
  column->addLayout(actions);

  // Hides the still empty error label. The relayout queued here runs after showDialog has put the
  // dialog in its overlay, as both happen within one call.
  sync();
}

void RemoveYennaKeyDialog::sync() {
  cancel_->setEnabled(!removing_);
  remove_->setEnabled(!removing_);
  remove_->setBusy(removing_);
  error_->setVisible(errorText_.has_value());
  error_->setText(errorText_.value_or(QString()));
  relayoutLater(this);
}

// Follows the same steps as the key form, but each failure gives the same fixed text, so a flag is
// enough to carry it past the wait.
QCoro::Task<void> RemoveYennaKeyDialog::confirmRemoveYennaKey() {
  if (removing_) {
    co_return;
  }
  QPointer<RemoveYennaKeyDialog> self(this);
  std::shared_ptr<YennaController> controller = controller_;
  removing_ = true;
  errorText_.reset();
  sync();
  emit removingChanged(true);
  bool failed = false;
  try {
    auto removing = controller->removeYennaKey();
    co_await removing;
  } catch (...) {
    failed = true;
  }
  if (!self) {
    co_return;
  }
  removing_ = false;
  if (failed) {
    errorText_ = kKeyRemoveFailedText;
  }
  sync();
  emit removingChanged(false);
  if (!failed) {
    emit finished(true);
  }
}

// ---- showing ----

namespace {

// The busy signal is passed as a member pointer because the two dialogs name theirs differently.
template <class Dialog>
ModalOverlay* showDialog(QWidget* context, Dialog* dialog, DialogDone done,
                         void (Dialog::*busyChanged)(bool)) {
  QWidget* host = context->window();
  // The window's width less 48, at most kMaxWidth, but never below 240: a window of 1000 gives
  // 420, one of 400 gives 352, and one of 250 gives 240 rather than 202.
  dialog->setFixedWidth(std::max(240, std::min(YennaKeyDialog::kMaxWidth, host->width() - 48)));
  auto* overlay = new ModalOverlay(host, dialog, ModalOverlay::Placement::centre, true);
  // Shared by the two handlers below, it starts empty and is filled only by finished, so closing
  // the overlay in another way leaves no value.
  auto result = std::make_shared<std::optional<bool>>();
  QPointer<ModalOverlay> o(overlay);
  QObject::connect(dialog, &Dialog::finished, overlay, [o, result](bool ok) {
    *result = ok;
    if (o) {
      o->dismiss();
    }
  });
  QObject::connect(dialog, busyChanged, overlay, [o](bool busy) {
    if (o) {
      o->setDismissible(!busy);
    }
  });
  // Connected without a context object, as the overlay itself is going away. The lambda owns
  // copies of the callback and the result, so it needs neither the dialog nor the overlay.
  QObject::connect(overlay, &QObject::destroyed, [done, result] {
    if (done) {
      done(*result);
    }
  });
  overlay->show();
  overlay->raise();
  return overlay;
}

}  // namespace

ModalOverlay* showConnectYennaKeyDialog(QWidget* context,
                                        std::shared_ptr<YennaController> controller, bool replacing,
                                        DialogDone done) {
  // Without a context or controller nothing is shown and `done` is not called, so callers must
  // check for null.
  if (!context || !controller) {
    return nullptr;
  }
  auto* dialog = new YennaKeyDialog(std::move(controller), replacing, context->window());
  return showDialog(context, dialog, std::move(done), &YennaKeyDialog::savingChanged);
}

ModalOverlay* showRemoveYennaKeyDialog(QWidget* context,
                                       std::shared_ptr<YennaController> controller,
                                       DialogDone done) {
  if (!context || !controller) {
    return nullptr;
  }
  auto* dialog = new RemoveYennaKeyDialog(std::move(controller), context->window());
  return showDialog(context, dialog, std::move(done), &RemoveYennaKeyDialog::removingChanged);
}

}  // namespace lumora::yenna
