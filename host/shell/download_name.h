#pragma once
// Where a download is saved: a plain file name in the download folder that is free, so a
// download never replaces a file that is already there. Portable; the shell asks the disk.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavelo {

// The name a suggested download name is saved under: the name as people read it (visible_file_name:
// its last path component, no hidden characters, control characters as '_', no leading or trailing
// dots or blanks; "descarga" when nothing is left, "descarga.pdf" for a bare ".pdf"), at most 200
// bytes cut on a character boundary with the extension kept.
std::string download_file_name(std::string_view suggested);

// "<folder>/<name>" when `taken` says it is free, else the first free of "stem (1).ext",
// "stem (2).ext"…; none when the first 9999 are all taken. `name` is a download_file_name.
std::optional<std::string> free_download_path(std::string_view folder, std::string_view name,
                                              const std::function<bool(const std::string&)>& taken);

// Whether anything is at the path, a dangling symbolic link included (a download written
// through one would land wherever it points).
bool path_taken(const std::string& path);

}  // namespace tavelo
