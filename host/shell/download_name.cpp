#include "shell/download_name.h"

#include <sys/stat.h>

namespace tavelo {
namespace {

constexpr std::size_t kMaxNameBytes = 200;  // room left for " (9999)" within NAME_MAX

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The dot that starts the extension, or npos: not the first byte, and no blank after it
// ("Acta 3.5 final" has none).
std::size_t extension_dot(std::string_view name) {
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

// The length of the layout mark `text` starts with, or 0: direction marks (U+061C, U+200E,
// U+200F), embeddings and overrides (U+202A to U+202E), isolates (U+2066 to U+2069) and the line
// and paragraph separators (U+2028, U+2029). They would show the name turned round or broken
// ("\u202Egnp.exe.pdf" reads "fdp.exe.png") in the notice and in the file manager.
std::size_t layout_mark(std::string_view text) {
  auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
  if (at(0) == 0xD8 && at(1) == 0x9C) return 2;
  if (at(0) != 0xE2) return 0;
  if (at(1) == 0x80 && (at(2) == 0x8E || at(2) == 0x8F || (at(2) >= 0xA8 && at(2) <= 0xAE))) return 3;
  if (at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9) return 3;
  return 0;
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (std::size_t i = 0; i < suggested.size(); ++i) {
    if (std::size_t mark = layout_mark(suggested.substr(i))) {
      i += mark - 1;
      continue;
    }
    auto u = static_cast<unsigned char>(suggested[i]);
    name += u < 0x20 || u == 0x7F ? '_' : suggested[i];
  }
  std::size_t start = name.find_first_not_of(". \t");
  name.erase(0, start == std::string::npos ? name.size() : start);
  while (!name.empty() && (is_blank(name.back()) || name.back() == '.')) name.pop_back();
  if (name.size() > kMaxNameBytes) {
    std::size_t dot = extension_dot(name);
    std::string_view ext = dot != std::string::npos && name.size() - dot <= 32 ? std::string_view(name).substr(dot)
                                                                               : std::string_view();
    std::string stem(cut_utf8(std::string_view(name).substr(0, name.size() - ext.size()), kMaxNameBytes - ext.size()));
    name = stem + std::string(ext);
  }
  return name.empty() ? "descarga" : name;
}

std::optional<std::string> free_download_path(std::string_view folder, std::string_view name,
                                              const std::function<bool(const std::string&)>& taken) {
  std::string base(folder);
  if (base.empty() || base.back() != '/') base += '/';
  std::string path = base + std::string(name);
  if (!taken(path)) return path;
  std::size_t dot = extension_dot(name);
  std::string_view stem = name.substr(0, dot), ext = dot == std::string_view::npos ? "" : name.substr(dot);
  for (int n = 1; n <= 9999; ++n) {
    path = base + std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
    if (!taken(path)) return path;
  }
  return std::nullopt;
}

bool path_taken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace tavelo
