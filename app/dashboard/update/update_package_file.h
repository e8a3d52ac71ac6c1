#pragma once

// A downloaded update package in the updater's own folder, held open from its creation to its
// start: what is hashed and later started is the file this process created, whatever happens
// to its name meanwhile.
//
//   auto package = UpdatePackageFile::create(folder, name);  // throws when refused
//   package->write(bytes); package->seal(); package->sha256();

#include <QByteArray>
#include <QString>

#include <memory>

class QFile;

namespace lumora {

class UpdatePackageFile {
 public:
  // Creates `name` in `folder` (the folder 0700 and the file created new, never through a
  // link). Refuses a folder that is not a real folder of this user or that others may enter
  // and that cannot be tightened, and a name that exists after the old file was removed.
  // Throws std::runtime_error.
  static std::shared_ptr<UpdatePackageFile> create(const QString& folder, const QString& name);
  ~UpdatePackageFile();
  UpdatePackageFile(const UpdatePackageFile&) = delete;
  UpdatePackageFile& operator=(const UpdatePackageFile&) = delete;

  QString path() const;
  // Appends to the file. Throws std::runtime_error.
  void write(const QByteArray& bytes);
  // Ends writing: the file is held read-only from here on, and its name must still be this
  // file. Throws std::runtime_error.
  void seal();
  // The SHA-256 of the held file from its first byte, as 64 lower-case hexadecimal digits,
  // read through the held descriptor. Throws std::runtime_error.
  QString sha256() const;
  // Removes the name from the folder (a link planted there goes, never what it points to).
  void remove();
  // The descriptor that starting the package uses (-1 where files are reached by path).
  int descriptor() const { return fd_; }

 private:
  UpdatePackageFile() = default;
  QString folder_;
  QString name_;
  int dirFd_ = -1;
  int fd_ = -1;
  std::unique_ptr<QFile> file_;  // where files are reached by path
};

}  // namespace lumora
