#include "app/shell/app_window.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/shell/app_root.h"
#include "app/shell/auth_gateway.h"

namespace lumora {

// Until the sign-in service is wired through its adapter, the window runs signed out.
AppWindow::AppWindow(ProviderScope& scope, QWidget* parent)
    : AppWindow(scope, std::make_shared<ManualAuthGateway>(), parent) {}

AppWindow::AppWindow(ProviderScope& scope, std::shared_ptr<AuthGateway> auth, QWidget* parent)
    : AppWindow(scope, std::move(auth), RootServices{}, parent) {}

AppWindow::AppWindow(ProviderScope& scope, std::shared_ptr<AuthGateway> auth, RootServices services,
                     QWidget* parent)
    : QWidget(parent) {
  setWindowTitle(QStringLiteral("Lumora"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  root_ = new AppRoot(scope, std::move(auth), std::move(services), this);
  layout->addWidget(root_);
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
