#pragma once

// The dialog in which a student reports a problem with the question on screen: one of five
// causes, an optional note, and a submit that hands both to the report action. English only;
// a tap outside closes it, also while a submit runs.

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QPlainTextEdit;

namespace lumora {

class AppDropDown;
class FlatButton;
class ModalOverlay;
class SolidButton;

struct ReportCause {
  QString key;
  QString label;
};
const std::vector<ReportCause>& reportCauses();

inline const QString kReportSubmitted = QStringLiteral("Report submitted successfully. Thank you!");
inline const QString kReportFailedPrefix = QStringLiteral("Failed to submit report: ");

using ReportSubmit = std::function<QCoro::Task<void>(QString cause, QString note)>;

class ReportQuestionDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 420;
  // `host` receives the messages; `close` closes the dialog after a success.
  ReportQuestionDialog(ReportSubmit submit, QWidget* host, std::function<void()> close,
                       QWidget* parent = nullptr);

  const QString& cause() const { return cause_; }
  bool submitting() const { return submitting_; }
  AppDropDown* reasonField() const { return reason_; }
  QPlainTextEdit* noteField() const { return note_; }
  FlatButton* cancelButton() const { return cancel_; }
  SolidButton* submitButton() const { return submit_; }
  QSize sizeHint() const override;

  QCoro::Task<void> runSubmit();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void sync();
  ReportSubmit submitAction_;
  QPointer<QWidget> host_;
  std::function<void()> close_;
  QString cause_ = QStringLiteral("typo");
  bool submitting_ = false;
  AppDropDown* reason_;
  QPlainTextEdit* note_;
  FlatButton* cancel_;
  SolidButton* submit_;
};

ModalOverlay* openReportQuestionDialog(QWidget* host, ReportSubmit submit);

}  // namespace lumora
