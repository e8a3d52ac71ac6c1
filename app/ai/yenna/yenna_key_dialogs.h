#pragma once

// The dialogs that connect, replace and remove the companion's Google AI Studio key. Their
// submits drive the dialog's fields; the key goes only to the controller's save.

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;

namespace lumora {
class AppButton;
class AppTextField;
class FlatButton;
class SolidButton;
class ModalOverlay;
class YennaController;
}  // namespace lumora

namespace lumora::yenna {

// Completion of a dialog: true when it did its work, false after "Cancel", none when it was
// dismissed otherwise.
using DialogDone = std::function<void(std::optional<bool>)>;

inline const QString kKeyStorageFailedText =
    QStringLiteral("Could not save your key to secure storage on this device. Please try again.");
inline const QString kKeyRemoveFailedText =
    QStringLiteral("Could not remove the saved key from secure storage. Please try again.");

// The key field's hint: the two accepted prefixes, each followed by dots.
QString yennaKeyHint();

class YennaKeyDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 420;

  YennaKeyDialog(std::shared_ptr<YennaController> controller, bool replacing,
                 QWidget* parent = nullptr);

  QCoro::Task<void> submitYennaKeyForm();

  bool replacing() const { return replacing_; }
  bool saving() const { return saving_; }
  std::optional<QString> errorText() const { return errorText_; }
  AppTextField* field() const { return field_; }
  QAbstractButton* visibilityButton() const { return eye_; }
  QAbstractButton* cancelButton() const;
  AppButton* mainButton() const { return main_; }
  QLabel* explanation() const { return explanation_; }

 signals:
  void finished(bool saved);
  void savingChanged(bool saving);

 private:
  void sync();
  std::shared_ptr<YennaController> controller_;
  bool replacing_;
  bool saving_ = false;
  bool obscured_ = true;
  std::optional<QString> errorText_;
  AppTextField* field_;
  QAbstractButton* eye_;
  QAbstractButton* cancel_;
  AppButton* main_;
  QLabel* explanation_;
};

class RemoveYennaKeyDialog : public QWidget {
  Q_OBJECT
 public:
  explicit RemoveYennaKeyDialog(std::shared_ptr<YennaController> controller,
                                QWidget* parent = nullptr);

  QCoro::Task<void> confirmRemoveYennaKey();

  bool removing() const { return removing_; }
  std::optional<QString> errorText() const { return errorText_; }
  QLabel* errorLabel() const { return error_; }
  QAbstractButton* cancelButton() const { return cancel_; }
  SolidButton* removeButton() const { return remove_; }

 signals:
  void finished(bool removed);
  void removingChanged(bool removing);

 private:
  void sync();
  std::shared_ptr<YennaController> controller_;
  bool removing_ = false;
  std::optional<QString> errorText_;
  QLabel* error_;
  QAbstractButton* cancel_;
  SolidButton* remove_;
};

// Shows the key dialog over `context`'s window (dismissible by a tap outside unless saving).
ModalOverlay* showConnectYennaKeyDialog(QWidget* context,
                                        std::shared_ptr<YennaController> controller, bool replacing,
                                        DialogDone done = {});
ModalOverlay* showRemoveYennaKeyDialog(QWidget* context,
                                       std::shared_ptr<YennaController> controller,
                                       DialogDone done = {});

}  // namespace lumora::yenna
