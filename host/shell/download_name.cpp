/*
 * Turns a suggested name into a visible file name of at most kMaxNameBytes, then finds a free path
 * by trying the plain name and then numbered variants, asking the caller's `taken` predicate each
 * time; path_taken is the predicate backed by the disk. Both steps use extension_dot, so the
 * extension kept when cutting is the same one the numbering goes in front of.
 */
#include "shell/download_name.h"

#include <sys/stat.h>

#include "text/file_name.hpp"

namespace tavelo {
namespace {

constexpr std::size_t kMaxNameBytes = 200;  // room left for " (9999)" within NAME_MAX

// The dot that starts the extension, or npos: not the first byte, and no blank after it
// ("Acta 3.5 final" has none).
std::size_t extension_dot(std::string_view name) {
  // "foto.tar.gz" gives the dot of ".gz"; ".bashrc" (dot at 0) and "nota." (dot last) give npos.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string_view::npos;
  if (name.find(' ', dot) != std::string_view::npos) return std::string_view::npos;
  return dot;
}

// Cuts `text` to at most `bytes`, never inside a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  std::string name = visible_file_name(suggested, "descarga");
  if (name.size() > kMaxNameBytes) {
    std::size_t dot = extension_dot(name);
    // An extension is kept only when it is at most 32 bytes with its dot; a longer tail is cut as
    // part of the stem. A 250-byte name ending ".pdf" keeps ".pdf" and a 196-byte stem: 200 bytes.
    std::string_view ext = dot != std::string::npos && name.size() - dot <= 32 ? std::string_view(name).substr(dot)
                                                                               : std::string_view();
    std::string stem(cut_utf8(std::string_view(name).substr(0, name.size() - ext.size()), kMaxNameBytes - ext.size()));
    name = stem + std::string(ext);
  }
  return name;
}

std::optional<std::string> free_download_path(std::string_view folder, std::string_view name,
                                              const std::function<bool(const std::string&)>& taken) {
  std::string base(folder);
  // An empty folder yields "/" + name.
  if (base.empty() || base.back() != '/') base += '/';
  std::string path = base + std::string(name);
  if (!taken(path)) return path;
  std::size_t dot = extension_dot(name);
  // Without an extension, substr(0, npos) is the whole name and ext is empty; "informe.pdf"
  // becomes "informe (1).pdf", "notas" becomes "notas (1)".
  std::string_view stem = name.substr(0, dot), ext = dot == std::string_view::npos ? "" : name.substr(dot);
  for (int n = 1; n <= 9999; ++n) {
    path = base + std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
    if (!taken(path)) return path;
  }
  return std::nullopt;
}

bool path_taken(const std::string& path) {
  struct stat st {};
  // lstat, not stat: a symbolic link counts as taken even when it points nowhere.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace tavelo
