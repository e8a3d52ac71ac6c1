#pragma once

#include <QSslConfiguration>
#include <QString>

namespace lumora {

// The system's certificates plus those of `extraCaFile` (a PEM file; empty: none). The backend
// client and the other HTTPS clients of the app trust the same set.
QSslConfiguration trustedSslConfiguration(const QString& extraCaFile, const QString& logTag);

}  // namespace lumora
