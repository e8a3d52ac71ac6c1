/*
 * Builds the report form and runs at most one submit at a time from its button. Picking a cause
 * stores its key in cause_; the submit button starts runSubmit, which copies the key and the note,
 * awaits the report action and then shows the outcome on the host. submitting_ is the shared lock:
 * it is set before the await, sync() mirrors it onto the two buttons, and a caught failure clears
 * it for another try. openReportQuestionDialog joins the form to its overlay through a close
 * callback.
 */
#include "app/questions/player/report_question_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <exception>

#include "app/ui/app_drop_down.h"
#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"
#include "app/ui/overlays.h"
#include "app/ui/styled_views.h"

namespace lumora {

const std::vector<ReportCause>& reportCauses() {
  // Built on the first call and kept, so the returned reference stays valid. The order matters:
  // the drop-down's index is used as an index into this list, and the first entry must match the
  // initial value of cause_.
  static const std::vector<ReportCause> causes = {
      {QStringLiteral("typo"), QStringLiteral("Typo or Formatting Issue")},
      {QStringLiteral("wrong_answer"), QStringLiteral("Incorrect Answer Key")},
      {QStringLiteral("missing_image"), QStringLiteral("Missing or Broken Diagram")},
      {QStringLiteral("unclear_explanation"), QStringLiteral("Explanation Unclear")},
      {QStringLiteral("other"), QStringLiteral("Other Issue")},
  };
  return causes;
}

ReportQuestionDialog::ReportQuestionDialog(ReportSubmit submit, QWidget* host,
                                           std::function<void()> close, QWidget* parent)
    : QWidget(parent), submitAction_(std::move(submit)), host_(host), close_(std::move(close)) {
  setObjectName(QStringLiteral("report-question-dialog"));
  const AppTheme& t = appThemeOf(host);
  const AppPalette pal = paletteOfTheme(t);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 20);
  column->setSpacing(0);
  auto* title = new QHBoxLayout;
  title->setSpacing(8);
  title->addWidget(new IconGlyph(Icon::outlinedFlag, 24, kit::rgba(kKitAmber), false, this));
  title->addWidget(styledLabel(QStringLiteral("Report Question"), t.textTheme.titleLarge, this), 1);
  column->addLayout(title);
  column->addSpacing(16);
  column->addWidget(styledLabel(QStringLiteral("What issue did you encounter with this question?"),
                                t.textTheme.bodyMedium.withColor(pal.textPrimary), this, true));
  column->addSpacing(16);
  QStringList labels;
  for (const ReportCause& c : reportCauses()) {
    labels << c.label;
  }
  reason_ = new AppDropDown(QStringLiteral("Reason"), labels, this);
  reason_->setObjectName(QStringLiteral("report-reason"));
  // Runs before the connection below, so the handler does not see it; cause_ already starts as
  // "typo", the key at index 0.
  reason_->setCurrentIndex(0);
  connect(reason_, &AppDropDown::currentIndexChanged, this, [this](int index) {
    // An index outside the list, such as -1 for no selection, leaves the last valid cause in
    // place.
    if (index >= 0 && index < int(reportCauses().size())) {
      cause_ = reportCauses()[std::size_t(index)].key;
    }
  });
  column->addWidget(reason_);
  column->addSpacing(16);
  column->addWidget(styledLabel(QStringLiteral("Additional Details (Optional)"),
                                t.textTheme.labelMedium.withColor(pal.textSecondary), this));
  column->addSpacing(6);
  note_ = new QPlainTextEdit(this);
  note_->setObjectName(QStringLiteral("report-note"));
  note_->setPlaceholderText(QStringLiteral("Please describe the problem..."));
  note_->setFont(t.textTheme.bodyMedium.font());
  const int lineH = QFontMetrics(note_->font()).lineSpacing();
  // Room for three text lines plus 24 pixels: a line spacing of 20 gives a height of 84.
  note_->setFixedHeight(3 * lineH + 24);
  note_->setStyleSheet(
      QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; "
                     "padding: 6px; background: transparent; color: %2; }")
          .arg(kit::rgba(pal.borderStrong).name(), kit::rgba(pal.textPrimary).name()));
  column->addWidget(note_);
  column->addSpacing(20);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  cancel_ = new FlatButton(QStringLiteral("Cancel"), std::nullopt, this);
  cancel_->setObjectName(QStringLiteral("report-cancel"));
  cancel_->setLook(t.textTheme.labelLarge, kit::rgba(t.colorScheme.primary), 16);
  submit_ = new SolidButton(QStringLiteral("Submit Report"), this);
  submit_->setObjectName(QStringLiteral("report-submit"));
  submit_->setLook(kit::rgba(kKitOrange), Qt::white, t.textTheme.labelLarge, 20, 40);
  actions->addWidget(cancel_);
  actions->addSpacing(8);
  actions->addWidget(submit_);
  column->addLayout(actions);
  connect(cancel_, &QAbstractButton::clicked, this, [this] {
    if (!submitting_ && close_) {
      close_();
    }
  });
  // The returned task is dropped on purpose of no one awaiting it here: a QCoro task starts at
  // once and keeps running after its Task object is gone.
  connect(submit_, &QAbstractButton::clicked, this, [this] {
    if (!submitting_) {
      runSubmit();
    }
  });
}

// The reason and note fields stay editable during a submit; edits made then do not reach the
// report, because runSubmit has already copied both values.
void ReportQuestionDialog::sync() {
  cancel_->setEnabled(!submitting_);
  submit_->setEnabled(!submitting_);
  submit_->setBusy(submitting_);
}

QCoro::Task<void> ReportQuestionDialog::runSubmit() {
  // The dialog can be closed while the report action is suspended, so its survival is tracked by a
  // guarded pointer held in the coroutine itself.
  QPointer<ReportQuestionDialog> self(this);
  submitting_ = true;
  sync();
  const QString cause = cause_;
  // A note of nothing but white space goes out as an empty string.
  const QString note = note_->toPlainText().trimmed();
  QString failure;
  bool failed = false;
  try {
    co_await submitAction_(cause, note);
  } catch (const std::exception& e) {
    // The outcome is only recorded here, so that success and failure both pass the survival check
    // below before touching a member.
    failed = true;
    failure = QString::fromUtf8(e.what());
  }
  // Must come before any use of a member after the await. When the dialog is gone, neither message
  // is shown.
  if (!self) {
    co_return;
  }
  QWidget* host = host_;
  if (failed) {
    // Unlocks the form with its cause and note untouched, so the same report can be sent again.
    submitting_ = false;
    sync();
    if (host) {
      SnackBar::show(host, kReportFailedPrefix + failure, kit::rgba(kKitRed));
    }
    co_return;
  }
  if (host) {
    SnackBar::show(host, kReportSubmitted, kit::rgba(kKitGreen));
  }
  // Comes last: no member is read after the callback, which dismisses the overlay holding this
  // dialog.
  if (close_) {
    close_();
  }
}

QSize ReportQuestionDialog::sizeHint() const {
  // The question label wraps, so the height is asked of the layout for the fixed width instead of
  // taken from its plain size hint.
  return QSize(kWidth, layout()->totalHeightForWidth(kWidth));
}

void ReportQuestionDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  kit::fillRounded(p, QRectF(rect()), 12, kit::rgba(appThemeOf(this).components.dialog.color));
}

ModalOverlay* openReportQuestionDialog(QWidget* host, ReportSubmit submit) {
  // The dialog needs its close callback before the overlay exists, so the callback shares a holder
  // that is filled in once the overlay is built. The QPointer inside turns null when the overlay
  // is destroyed, and a late close then does nothing.
  auto overlayRef = std::make_shared<QPointer<ModalOverlay>>();
  auto close = [overlayRef] {
    if (*overlayRef) {
      (*overlayRef)->dismiss();
    }
  };
  auto* dialog = new ReportQuestionDialog(std::move(submit), host, close, host);
  auto* overlay = new ModalOverlay(host, dialog, ModalOverlay::Placement::centre, true);
  *overlayRef = overlay;
  return overlay;
}

}  // namespace lumora
