#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace lumora {

// Links of the application's URL scheme. The launch link is held until the app root asks for
// it; later links go to the current listener, or wait for one.
class DeepLinkSource {
 public:
  static constexpr const char* kScheme = "tavisko-lumora";

  // The launch link among the entry arguments: the first argument of the app's scheme.
  static std::optional<QString> launchLinkFrom(const std::vector<QString>& arguments);

  void setInitialLink(std::optional<QString> link) { initial_ = std::move(link); }
  // Returns the launch link once; later calls give nothing.
  std::optional<QString> takeInitialLink();

  void deliver(const QString& link);
  void setListener(std::function<void(const QString&)> listener);

 private:
  std::optional<QString> initial_;
  std::vector<QString> waiting_;
  std::function<void(const QString&)> listener_;
};

}  // namespace lumora
