#pragma once
// The web application as compiled into the executable: one Brotli stream per file of dist/,
// keyed by "/" + the file's path. Generated at build time; read-only for the whole process.

#include <cstddef>
#include <span>
#include <string_view>

namespace tavelo {

struct EmbeddedFile {
  std::string_view key;     // "/index.html", "/assets/index-….js", …
  std::string_view brotli;  // one complete Brotli stream (22-bit window)
  std::size_t size = 0;     // bytes once inflated, so answers allocate once
};

struct EmbeddedFileTable {
  std::span<const EmbeddedFile> files;  // sorted by key, byte order
  // Hash sources ("'sha256-<Base64>'") of the application script, "/sw.js" and
  // "/firebase-messaging-sw.js", in that order. No policy uses them today.
  std::span<const std::string_view> script_hashes;

  // Exact, case-sensitive match; nullptr when the key is not in the table.
  const EmbeddedFile* find(std::string_view key) const;
};

// The table generated from dist/ for the program.
const EmbeddedFileTable& builtin_embedded_file_table();

}  // namespace tavelo
