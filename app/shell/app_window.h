#pragma once

#include <QWidget>

#include <functional>

namespace lumora {

class ProviderScope;

// The application's main window; reports its first drawn frame once.
class AppWindow : public QWidget {
 public:
  explicit AppWindow(ProviderScope& scope, QWidget* parent = nullptr);

  void setFirstFrameCallback(std::function<void()> callback) { firstFrame_ = std::move(callback); }

 protected:
  bool event(QEvent* event) override;

 private:
  ProviderScope& scope_;
  std::function<void()> firstFrame_;
  bool firstFrameReported_ = false;
};

}  // namespace lumora
