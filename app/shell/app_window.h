/*
 * A top-level widget that takes a provider scope, optionally with its own auth gateway and root
 * services, and overrides the general event handler to do its first-frame work.
 */
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace lumora {

class AppRoot;
class AuthGateway;
class ProviderScope;
// An incomplete type is enough to declare the by-value parameter below; code that calls that
// constructor needs the full definition.
struct RootServices;

// The application's main window: hosts the app root and reports its first drawn frame once.
class AppWindow : public QWidget {
 public:
  explicit AppWindow(ProviderScope& scope, QWidget* parent = nullptr);
  AppWindow(ProviderScope& scope, std::shared_ptr<AuthGateway> auth, QWidget* parent = nullptr);
  AppWindow(ProviderScope& scope, std::shared_ptr<AuthGateway> auth, RootServices services,
            QWidget* parent = nullptr);

  // Replaces the callback set before, so one callback is held at a time.
  void setFirstFrameCallback(std::function<void()> callback) { firstFrame_ = std::move(callback); }
  AppRoot* root() const { return root_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void prepareFirstFrame();

  AppRoot* root_;
  std::function<void()> firstFrame_;
  bool firstFrameReported_ = false;
  bool firstFramePrepared_ = false;
};

}  // namespace lumora
