#include "app/shell/app_window.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "app/shell/app_root.h"
#include "app/shell/auth_gateway.h"
#include "app/ui/app_fonts.h"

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
  if (event->type() == QEvent::Show && !firstFramePrepared_) {
    firstFramePrepared_ = true;
    // Queued: runs once show() has asked for the window to be mapped.
    QTimer::singleShot(0, this, [this] { prepareFirstFrame(); });
  }
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::Paint && !firstFrameReported_) {
    firstFrameReported_ = true;
    // Report after the paint has reached the backing store.
    QTimer::singleShot(0, this, [this] {
      if (firstFrame_) {
        firstFrame_();
      }
      registerOtherAppFontsInBackground();
    });
  }
  return handled;
}

void AppWindow::prepareFirstFrame() {
  if (firstFrameReported_) {
    return;
  }
  // While the window manager maps the window, the content is drawn once into a pixel at the
  // window's resolution: the first frame then finds its fonts loaded and its glyphs cached.
  QImage scratch(1, 1, QImage::Format_RGB32);
  scratch.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
  scratch.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
  scratch.setDevicePixelRatio(devicePixelRatioF());
  QPainter painter(&scratch);
  root_->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
}

}  // namespace lumora
