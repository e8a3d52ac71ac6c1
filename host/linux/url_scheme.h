#pragma once

#include <filesystem>
#include <string>

namespace lumora::host {

inline constexpr char kUrlHandlerDesktopFile[] = "lumora-url-handler.desktop";
inline constexpr char kSchemeMimeType[] = "x-scheme-handler/tavisko-lumora";

// The desktop entry that opens links of the scheme with the executable; empty when the path
// cannot be written into one (a control character in it).
std::string urlHandlerDesktopEntry(const std::filesystem::path& executable);

// The mimeapps.list text with the scheme's handler under [Default Applications]; every other
// line is kept as it was.
std::string withSchemeHandler(const std::string& mimeApps);

// Writes the text to a temporary file beside `path`, then renames it over `path`.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& text,
                         std::string& error);

// Makes the executable the user's handler of the scheme: the desktop entry in
// $XDG_DATA_HOME/applications and the default in $XDG_CONFIG_HOME/mimeapps.list. Returns an
// error text, empty on success.
std::string registerUrlScheme(const std::filesystem::path& executable);

}  // namespace lumora::host
