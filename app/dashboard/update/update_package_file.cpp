/*
 * Stores an update package in a private folder and computes its digest from the open file. The
 * calls build on each other: create opens a new file, write fills it, seal swaps the writing
 * handle for a read-only one, and sha256 reads through that handle. On Linux the steps go through
 * a held folder descriptor and file descriptor, so a renamed folder or a swapped name does not
 * redirect them; elsewhere a QFile reached by its path does the work. Failures leave as
 * std::runtime_error, except in remove, which reports nothing.
 */
#include "app/dashboard/update/update_package_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "app/core/private_files.h"

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lumora {
namespace {

[[noreturn]] void refuse(const QString& why) {
  throw std::runtime_error(why.toStdString());
}

#ifdef Q_OS_LINUX
[[noreturn]] void failWith(const QString& what, int code) {
  refuse(what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code)));
}
#endif

// The SHA-256 of what `read` gives until it returns 0, as lower-case hexadecimal digits;
// `read` returns a negative count on a failure.
QString sha256Of(const std::function<qint64(char*, qint64)>& read, const QString& path) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
    // Freed here because refuse throws; EVP_MD_CTX_free accepts null, so a failed allocation can
    // take this branch too.
    EVP_MD_CTX_free(context);
    refuse(QStringLiteral("the digest could not start"));
  }
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  bool ok = true;
  for (;;) {
    const qint64 n = read(buffer.data(), buffer.size());
    if (n <= 0) {
      // A count of 0 is the regular end of the data, a negative one a failed read; both leave the
      // loop, and only the first keeps the digest.
      ok = n == 0;
      break;
    }
    if (EVP_DigestUpdate(context, buffer.constData(), std::size_t(n)) != 1) {
      ok = false;
      break;
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (ok && EVP_DigestFinal_ex(context, digest, &length) != 1) {
    ok = false;
  }
  // Released before the check below, which may throw. A SHA-256 digest has 32 bytes, hence 64
  // digits in the result.
  EVP_MD_CTX_free(context);
  if (!ok) {
    refuse(QStringLiteral("cannot read ") + path);
  }
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

// Keeps the name inside the folder it is joined to: separators of either kind, "." and ".." are
// refused on each platform. Dots within a name, as in "a..zip", are allowed.
void checkPlainName(const QString& name) {
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
      name == QLatin1String(".") || name == QLatin1String("..")) {
    refuse(QStringLiteral("the package name is not a plain file name"));
  }
}

}  // namespace

// Closes what is held and leaves the file in its folder; deleting the name takes a call to remove.
// Descriptors start at -1, so an object that create abandoned halfway closes just what it had
// opened.
UpdatePackageFile::~UpdatePackageFile() {
#ifdef Q_OS_LINUX
  if (fd_ >= 0) {
    ::close(fd_);
  }
  if (dirFd_ >= 0) {
    ::close(dirFd_);
  }
#endif
}

// The path by name. On Linux the code here uses it for error texts, while the file work goes
// through the descriptors.
QString UpdatePackageFile::path() const {
  return QDir(folder_).filePath(name_);
}

#ifdef Q_OS_LINUX

std::shared_ptr<UpdatePackageFile> UpdatePackageFile::create(const QString& folder,
                                                             const QString& name) {
  // Comes first, so a bad name is refused before a folder is made or an old file deleted.
  checkPlainName(name);
  const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  // Missing folders are made 0700; an existing one is judged below, never changed by path.
  if (!makePrivateFolder(absolute, false)) {
    refuse(QStringLiteral("cannot create the folder ") + absolute);
  }
  // Owned from the start, so a throw in a later step runs the destructor and closes the
  // descriptors. Plain new is used because make_shared cannot reach the private constructor.
  std::shared_ptr<UpdatePackageFile> package(new UpdatePackageFile);
  package->folder_ = absolute;
  package->name_ = name;
  package->dirFd_ = ::open(QFile::encodeName(absolute).constData(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (package->dirFd_ < 0) {
    failWith(QStringLiteral("cannot open the folder ") + absolute, errno);
  }
  struct stat info {};
  // Asks about the opened folder, not the path, so owner and mode belong to the very folder used
  // below even if the path is exchanged meanwhile.
  if (::fstat(package->dirFd_, &info) != 0) {
    failWith(QStringLiteral("cannot read the folder ") + absolute, errno);
  }
  if (info.st_uid != ::geteuid()) {
    refuse(QStringLiteral("the folder ") + absolute + QStringLiteral(" belongs to another user"));
  }
  // 077 covers the rights of group and others: a folder of mode 0755 leaves 055 and is tightened,
  // one of mode 0700 leaves 0 and is not touched.
  if ((info.st_mode & 077) != 0 && ::fchmod(package->dirFd_, 0700) != 0) {
    failWith(QStringLiteral("cannot make the folder ") + absolute + QStringLiteral(" private"),
             errno);
  }
  const QByteArray file = QFile::encodeName(name);
  // A missing old package is the normal case, so ENOENT passes. The creation that follows uses
  // O_EXCL: a name that reappears in between makes it fail rather than open someone else's file.
  if (::unlinkat(package->dirFd_, file.constData(), 0) != 0 && errno != ENOENT) {
    failWith(QStringLiteral("cannot remove the old package ") + package->path(), errno);
  }
  package->fd_ = ::openat(package->dirFd_, file.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (package->fd_ < 0) {
    failWith(QStringLiteral("cannot create ") + package->path(), errno);
  }
  return package;
}

// The system may take fewer bytes than offered, so the loop continues from where it stopped. It
// needs the writing descriptor and therefore belongs before seal. Empty input writes nothing.
void UpdatePackageFile::write(const QByteArray& bytes) {
  qint64 written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.constData() + written, size_t(bytes.size() - written));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // A result of 0 sets no errno, so EIO stands in for it; treating 0 as progress would loop
      // forever.
      failWith(QStringLiteral("cannot write ") + path(), n < 0 ? errno : EIO);
    }
    written += n;
  }
}

void UpdatePackageFile::seal() {
  struct stat written {};
  // The data is forced to disk before the switch, and the identity of the written file is taken
  // from the descriptor that wrote it.
  if (::fsync(fd_) != 0 || ::fstat(fd_, &written) != 0) {
    failWith(QStringLiteral("cannot write ") + path(), errno);
  }
  // Started programs may not be open for writing: the name is opened again read-only, and it
  // must still be the file written.
  const int reading =
      ::openat(dirFd_, QFile::encodeName(name_).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat named {};
  // Device and inode number together identify a file. The writing descriptor is still open during
  // the comparison, so the inode cannot be freed and reused by another file.
  const bool same = reading >= 0 && ::fstat(reading, &named) == 0 && S_ISREG(named.st_mode) &&
                    named.st_dev == written.st_dev && named.st_ino == written.st_ino;
  if (!same) {
    if (reading >= 0) {
      ::close(reading);
    }
    refuse(QStringLiteral("the package ") + path() +
           QStringLiteral(" was replaced while it was written"));
  }
  ::close(fd_);
  // The number returned by descriptor() changes here, so a caller has to fetch it after sealing.
  fd_ = reading;
}

// Needs seal first, since the descriptor create opens is write-only. pread with an offset of its
// own leaves the descriptor's position alone, so repeated calls each start at byte 0.
QString UpdatePackageFile::sha256() const {
  off_t offset = 0;
  const int fd = fd_;
  return sha256Of(
      [fd, &offset](char* data, qint64 size) -> qint64 {
        for (;;) {
          const ssize_t n = ::pread(fd, data, size_t(size), offset);
          if (n < 0 && errno == EINTR) {
            continue;
          }
          if (n > 0) {
            offset += n;
          }
          return n;
        }
      },
      path());
}

// Only the name goes: the held descriptor still reaches the content until the destructor closes
// it. A failed removal is ignored.
void UpdatePackageFile::remove() {
  if (dirFd_ >= 0) {
    ::unlinkat(dirFd_, QFile::encodeName(name_).constData(), 0);
  }
}

#else

std::shared_ptr<UpdatePackageFile> UpdatePackageFile::create(const QString& folder,
                                                             const QString& name) {
  checkPlainName(name);
  if (!makePrivateFolder(folder, true)) {
    refuse(QStringLiteral("cannot create the folder ") + folder);
  }
  std::shared_ptr<UpdatePackageFile> package(new UpdatePackageFile);
  package->folder_ = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  package->name_ = name;
  if (QFileInfo::exists(package->path()) && !QFile::remove(package->path())) {
    refuse(QStringLiteral("cannot remove the old package ") + package->path());
  }
  package->file_ = std::make_unique<QFile>(package->path());
  // NewOnly fails if the name exists again after the removal above, so an existing file is not
  // overwritten.
  if (!package->file_->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    refuse(QStringLiteral("cannot create ") + package->path() + QStringLiteral(": ") +
           package->file_->errorString());
  }
  return package;
}

void UpdatePackageFile::write(const QByteArray& bytes) {
  if (file_->write(bytes) != bytes.size()) {
    refuse(QStringLiteral("cannot write ") + path() + QStringLiteral(": ") + file_->errorString());
  }
}

void UpdatePackageFile::seal() {
  // Closing flushes what QFile still buffers; the file is then opened again by its path. fd_ stays
  // -1 throughout on these platforms.
  file_->close();
  if (!file_->open(QIODevice::ReadOnly)) {
    refuse(QStringLiteral("cannot read ") + path() + QStringLiteral(": ") + file_->errorString());
  }
}

QString UpdatePackageFile::sha256() const {
  // QFile::read moves the position, so without this a second call would hash an empty rest.
  file_->seek(0);
  QFile* file = file_.get();
  return sha256Of([file](char* data, qint64 size) { return file->read(data, size); }, path());
}

void UpdatePackageFile::remove() {
  if (file_) {
    // Closed first because Windows refuses to delete a file that is open without delete sharing.
    // Unlike on Linux, the content cannot be read through this object afterwards.
    file_->close();
  }
  QFile::remove(path());
}

#endif

}  // namespace lumora
