/*
 * Passes a URL to QDesktopServices and co_returns its bool result.
 */
#include "app/auth/url_launcher.h"

#include <QDesktopServices>

namespace lumora {

QCoro::Task<bool> DesktopUrlLauncher::openExternal(QUrl url) {
  co_return QDesktopServices::openUrl(url);
}

}  // namespace lumora
