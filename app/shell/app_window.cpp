#include "app/shell/app_window.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "app/shell/core/core_providers.h"

namespace lumora {

AppWindow::AppWindow(ProviderScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
  setWindowTitle(QStringLiteral("Lumora"));
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("Lumora"), this);
  title->setAlignment(Qt::AlignCenter);
  QFont font = title->font();
  font.setPointSize(28);
  title->setFont(font);
  layout->addWidget(title);
  if (const auto error = *scope_.read(startupErrorProvider)) {
    auto* status = new QLabel(QStringLiteral("Sign-in unavailable: ") + error->code(), this);
    status->setAlignment(Qt::AlignCenter);
    layout->addWidget(status);
  }
}

bool AppWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::Paint && !firstFrameReported_) {
    firstFrameReported_ = true;
    // Report after the paint has reached the backing store.
    QTimer::singleShot(0, this, [this] {
      if (firstFrame_) {
        firstFrame_();
      }
    });
  }
  return handled;
}

}  // namespace lumora
