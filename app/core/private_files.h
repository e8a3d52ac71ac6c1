#pragma once

#include <QByteArray>
#include <QString>

namespace lumora {

// The app's files are for their owner only. On Linux files are made 0600 and folders 0700 as
// they are created, never widened after; what an older run left wider is tightened. On other
// systems these fall back to Qt's defaults.

// Creates `path` and any missing parent, each new folder 0700. `own`: the folder is the app's
// own, so an existing one is tightened as well (a shared one such as Documents is left alone).
bool makePrivateFolder(const QString& path, bool own);
// Creates an empty file 0600 when there is none; an existing one is tightened.
bool preparePrivateFile(const QString& path);
// Drops the group's and others' rights on an existing file; nothing when it is missing.
void tightenPrivateFile(const QString& path);
// Replaces `path` with `bytes` through a 0600 temporary file renamed into place.
bool writePrivateFile(const QString& path, const QByteArray& bytes, QString* error);

}  // namespace lumora
