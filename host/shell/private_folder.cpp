/*
 * Creates a folder and its missing parents, then leaves only owner rights on it; each failure
 * comes back as text naming the step, the path and errno's message.
 */
#include "shell/private_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tavelo {

std::optional<std::string> make_private_folder(const std::string& path) {
  auto failure = [&](const char* what) { return std::string(what) + " " + path + ": " + std::strerror(errno); };
  // Searching from index 1 skips a leading slash: for "/a/b/c" it makes "/a", then "/a/b", and an
  // existing parent is accepted.
  for (std::size_t i = path.find('/', 1); i != std::string::npos; i = path.find('/', i + 1))
    if (::mkdir(path.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST) return failure("cannot create");
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return failure("cannot create");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return failure("cannot read");
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return failure("cannot use");
  }
  // Owner bits stay as they were, so 0755 becomes 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), st.st_mode & 0700) != 0) return failure("cannot restrict");
  return std::nullopt;
}

}  // namespace tavelo
