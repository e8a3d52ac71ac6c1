/*
 * Registers the program as the user's handler for its link scheme by keeping two files up to date.
 * registerUrlScheme finds the XDG folders, builds the desktop entry and the new mimeapps.list
 * text, and compares each with what is on disk. Only a text that differs goes to
 * writeFileAtomically, so a repeated start normally writes nothing. The two text builders touch no
 * files themselves.
 */
#include "host/linux/url_scheme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace lumora::host {
namespace {

// An XDG base folder: the variable when it holds an absolute path, else HOME joined with the
// fallback.
std::filesystem::path baseFolder(const char* variable, const char* fallback) {
  // A relative value is ignored as if unset. The result is empty when HOME is no absolute path
  // either, and registerUrlScheme then stops.
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') {
    return value;
  }
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') {
    return std::filesystem::path(home) / fallback;
  }
  return {};
}

std::string trimmed(const std::string& line) {
  // Stripping '\r' lets group headers match in files with CRLF line ends too.
  const auto first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) {
    return {};
  }
  const auto last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

bool isHandlerLine(const std::string& line) {
  const auto equals = line.find('=');
  return equals != std::string::npos && trimmed(line.substr(0, equals)) == kSchemeMimeType;
}

std::string readFile(const std::filesystem::path& path) {
  // A missing file reads as empty text, which differs from the wanted text and so leads to its
  // creation.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string urlHandlerDesktopEntry(const std::filesystem::path& executable) {
  // Inside the quoted argument '"', '`', '$' and '\' take a backslash; the value then doubles
  // every backslash and field codes need '%%'.
  std::string argument;
  for (const char c : executable.string()) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and pass
    // for control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return {};
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      argument += '\\';
    }
    argument += c;
  }
  std::string quoted;
  // Second pass over the result of the first: the path /a$b% becomes /a\$b% above and /a\\$b%%
  // here, and a single backslash in the path ends as four.
  for (const char c : argument) {
    quoted += c == '\\' ? std::string("\\\\") : c == '%' ? std::string("%%") : std::string(1, c);
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Lumora\n"
         "Exec=\"" +
         quoted +
         "\" %u\n"
         "MimeType=x-scheme-handler/tavisko-lumora;\n"
         "NoDisplay=true\n";
}

std::string withSchemeHandler(const std::string& mimeApps) {
  const std::string handler = std::string(kSchemeMimeType) + "=" + kUrlHandlerDesktopFile;
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final newline adds no empty line: "a\nb\n" and "a\nb" both give two lines, and the output
  // ends each line with a newline.
  while (start < mimeApps.size()) {
    const auto end = mimeApps.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(mimeApps.substr(start));
      break;
    }
    lines.push_back(mimeApps.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::string> out;
  bool inDefaults = false;
  bool written = false;
  for (const std::string& line : lines) {
    const std::string bare = trimmed(line);
    // A new header closes the previous group, so a default group without the handler gets it just
    // before this header. `written` spans the whole file: with two default groups only the first
    // receives the line. Handler lines in other groups are kept.
    if (!bare.empty() && bare.front() == '[') {
      if (inDefaults && !written) {
        out.push_back(handler);
        written = true;
      }
      inDefaults = bare == "[Default Applications]";
    } else if (inDefaults && isHandlerLine(line)) {
      if (!written) {
        out.push_back(handler);
        written = true;
      }
      continue;  // a second handler line of the scheme goes
    }
    out.push_back(line);
  }
  if (inDefaults && !written) {
    // The group runs to the end: the handler follows its last non-empty line.
    std::size_t at = out.size();
    // For a header, "a=b" and an empty line, `at` goes from 3 to 2 and the handler lands before
    // the empty line. The group's header is itself non-empty, so the scan stops there at the
    // latest.
    while (at > 0 && trimmed(out[at - 1]).empty()) {
      --at;
    }
    out.insert(out.begin() + std::ptrdiff_t(at), handler);
    written = true;
  }
  // No default group exists, so one is appended, after a separating empty line unless the text is
  // empty or already ends with one.
  if (!written) {
    if (!out.empty() && !trimmed(out.back()).empty()) {
      out.push_back("");
    }
    out.push_back("[Default Applications]");
    out.push_back(handler);
  }
  std::string text;
  for (const std::string& line : out) {
    text += line;
    text += '\n';
  }
  return text;
}

bool writeFileAtomically(const std::filesystem::path& path, const std::string& text,
                         std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // The process id keeps two starts from sharing a temporary file, and the same folder keeps the
  // rename within one file system, where it replaces the target in one step.
  const std::string temporary = path.string() + ".tmp-" + std::to_string(::getpid());
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    error = "cannot write " + temporary + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      error = "cannot write " + temporary + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(temporary.c_str());
      return false;
    }
    done += std::size_t(n);
  }
  // Synced before the rename, so that after a crash the final name does not point at data that
  // never reached the disk.
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path.string() + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::string registerUrlScheme(const std::filesystem::path& executable) {
  const std::filesystem::path data = baseFolder("XDG_DATA_HOME", ".local/share");
  const std::filesystem::path config = baseFolder("XDG_CONFIG_HOME", ".config");
  if (data.empty() || config.empty()) {
    return "no home folder to register the URL scheme in";
  }
  const std::string entry = urlHandlerDesktopEntry(executable);
  if (entry.empty()) {
    return "the program's path cannot be written into a desktop entry";
  }
  std::string error;
  // The entry is written first, so mimeapps.list is not changed to name it when that write fails.
  const std::filesystem::path entryPath = data / "applications" / kUrlHandlerDesktopFile;
  if (readFile(entryPath) != entry && !writeFileAtomically(entryPath, entry, error)) {
    return error;
  }
  const std::filesystem::path mimeAppsPath = config / "mimeapps.list";
  const std::string mimeApps = readFile(mimeAppsPath);
  const std::string updated = withSchemeHandler(mimeApps);
  if (updated != mimeApps && !writeFileAtomically(mimeAppsPath, updated, error)) {
    return error;
  }
  return {};
}

}  // namespace lumora::host
