#pragma once

#include <QCoroTask>
#include <QUrl>

namespace lumora {

// Opens addresses in the external browser; a fake in tests.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // Whether the address was handed to an external application.
  virtual QCoro::Task<bool> openExternal(QUrl url) = 0;
};

// The platform's launcher (QDesktopServices).
class DesktopUrlLauncher : public UrlLauncher {
 public:
  QCoro::Task<bool> openExternal(QUrl url) override;
};

}  // namespace lumora
