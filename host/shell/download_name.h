#pragma once
// Where a download is saved: a plain file name in the download folder that is free, so a
// download never replaces a file that is already there. Portable; the shell asks the disk.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavelo {

// The name a suggested download name is saved under: its last path component (after '/' or
// '\'), control characters as '_', no direction marks or line separators, no leading dots (no
// hidden file, no "." or ".."), no leading or trailing blanks, at most 200 bytes cut on a
// character boundary with the extension kept; "descarga" when nothing is left.
std::string download_file_name(std::string_view suggested);

// "<folder>/<name>" when `taken` says it is free, else the first free of "stem (1).ext",
// "stem (2).ext"…; none when the first 9999 are all taken. `name` is a download_file_name.
std::optional<std::string> free_download_path(std::string_view folder, std::string_view name,
                                              const std::function<bool(const std::string&)>& taken);

// Whether anything is at the path, a dangling symbolic link included (a download written
// through one would land wherever it points).
bool path_taken(const std::string& path);

}  // namespace tavelo
