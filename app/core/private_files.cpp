/*
 * Creates, tightens and replaces files that only their owner may use. The Linux half calls the
 * system directly so that the narrow mode applies from the moment of creation; the other half
 * relies on Qt. Both replace a file by filling a temporary one and renaming it, so a reader finds
 * either the old content or the complete new one.
 */
#include "app/core/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace lumora {

#ifdef Q_OS_LINUX
namespace {

// Clears group and other bits and keeps the rest: 0644 becomes 0600, 0755 becomes 0700, and 0600
// is left untouched. lstat looks at the link itself, so symbolic links are skipped. Failures are
// not reported.
void tighten(const QByteArray& path) {
  struct stat info {};
  if (::lstat(path.constData(), &info) == 0 && !S_ISLNK(info.st_mode) && (info.st_mode & 077)) {
    ::chmod(path.constData(), info.st_mode & 07700);
  }
}

}  // namespace

bool makePrivateFolder(const QString& path, bool own) {
  const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  const QByteArray target = QFile::encodeName(absolute);
  QByteArray prefix;
  // Parents come first: for /a/b this tries /a, then /a/b, and a folder that already exists is no
  // error.
  for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    prefix += '/' + QFile::encodeName(part);
    if (::mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST) {
      return false;
    }
  }
  struct stat info {};
  // EEXIST also occurs for a plain file, so the end result is checked; stat follows links, so a
  // link to a folder passes.
  if (::stat(target.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return false;
  }
  if (own) {
    tighten(target);
  }
  return true;
}

bool preparePrivateFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  // O_EXCL makes creation fail when the name exists, which separates a new file, already 0600,
  // from an old one that needs tightening.
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno != EEXIST) {
    return false;
  }
  tighten(name);
  return true;
}

void tightenPrivateFile(const QString& path) {
  tighten(QFile::encodeName(path));
}

bool writePrivateFile(const QString& path, const QByteArray& bytes, QString* error) {
  const QByteArray target = QFile::encodeName(path);
  // The temporary file sits beside the target because rename cannot cross file systems. mkostemp
  // writes the real name over the X's in this buffer.
  QByteArray temporary = target + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // always 0600
  auto fail = [&](int code) {
    if (error) {
      *error = QString::fromLocal8Bit(std::strerror(code));
    }
    return false;
  };
  if (fd < 0) {
    return fail(errno);
  }
  qint64 written = 0;
  // A write may take fewer bytes than asked, so the loop continues from `written`; an interrupted
  // call is simply repeated.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // The code is saved before close and unlink can overwrite errno; a zero-byte write sets
      // none, hence EIO.
      const int code = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(temporary.constData());
      return fail(code);
    }
    written += n;
  }
  // Data is flushed before the rename; otherwise a power loss could leave the new name on
  // incomplete content.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int code = errno;
    ::unlink(temporary.constData());
    return fail(code);
  }
  if (::rename(temporary.constData(), target.constData()) != 0) {
    const int code = errno;
    ::unlink(temporary.constData());
    return fail(code);
  }
  return true;
}

#else

bool makePrivateFolder(const QString& path, bool) {
  return QDir().mkpath(path);
}

bool preparePrivateFile(const QString&) {
  return true;
}

void tightenPrivateFile(const QString&) {}

bool writePrivateFile(const QString& path, const QByteArray& bytes, QString* error) {
  QSaveFile file(path);
  // Without a successful commit, QSaveFile discards its temporary file and the old target stays as
  // it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    if (error) {
      *error = file.errorString();
    }
    return false;
  }
  return true;
}

#endif

}  // namespace lumora
