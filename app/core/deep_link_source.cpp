/*
 * Picks the launch link out of the arguments and passes later links to one listener, queueing them
 * in arrival order while none is set.
 */
#include "app/core/deep_link_source.h"

namespace lumora {

std::optional<QString> DeepLinkSource::launchLinkFrom(const std::vector<QString>& arguments) {
  // The colon is part of the prefix, so an argument that merely begins with the scheme's name
  // doesn't match.
  const QString prefix = QString::fromLatin1(kScheme) + QLatin1Char(':');
  for (const QString& a : arguments) {
    if (a.startsWith(prefix, Qt::CaseInsensitive)) {
      return a;
    }
  }
  return std::nullopt;
}

std::optional<QString> DeepLinkSource::takeInitialLink() {
  return std::exchange(initial_, {});
}

void DeepLinkSource::deliver(const QString& link) {
  if (listener_) {
    listener_(link);
  } else {
    waiting_.push_back(link);
  }
}

void DeepLinkSource::setListener(std::function<void(const QString&)> listener) {
  listener_ = std::move(listener);
  if (listener_) {
    // The queue is emptied before the calls, so a listener that calls setListener again doesn't
    // receive the same links twice.
    const std::vector<QString> waiting = std::exchange(waiting_, {});
    for (const QString& link : waiting) {
      listener_(link);
    }
  }
}

}  // namespace lumora
