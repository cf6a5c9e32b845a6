/*
 * Stores uploaded bytes under random names in the uploads folder, syncing file and folder before
 * returning their "/uploads/<name>" path. It serves them back with a type taken from a fixed
 * extension table, removes them by path, and sweeps files that no stored text names. upload_name
 * is the gate between a path and a file name, so serving and removal reach only names of 32 hex
 * characters with a served extension.
 */
#include "http/uploads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <vector>

#include "core/crypto.hpp"
#include "db/archivos_guardados.hpp"
#include "http/file_reply.hpp"

namespace tavelo {

namespace {

const std::map<std::string, std::string>& served_types() {
  static const std::map<std::string, std::string> types = {
      {"jpg", "image/jpeg"}, {"png", "image/png"}, {"webp", "image/webp"}, {"pdf", "application/pdf"}};
  return types;
}

// Our own names: 32 hex characters and a known extension, under the path records keep. An
// absolute address never names one of our files: it may be anyone's text.
std::optional<std::string> upload_name(const std::string& path) {
  // The name may hold no '/' or '.' before the extension, so it always stays inside the uploads
  // folder.
  static const std::regex re(R"(^/uploads/([0-9a-f]{32}\.([a-z0-9]{1,5}))$)");
  std::smatch m;
  if (!std::regex_match(path, m, re)) return std::nullopt;
  // A well-formed name with an extension outside the table, such as "gif", is refused.
  if (!served_types().count(m[2])) return std::nullopt;
  return m[1].str();
}

}  // namespace

std::string store_image(const ServerSettings& settings, const httplib::MultipartFormData& part, size_t max_bytes) {
  // The size is shown in whole MiB by integer division: a 5 MiB limit reads "5 MB", and 1.5 MiB
  // reads "1 MB".
  if (part.content.size() > max_bytes)
    too_large("La imagen supera el tamaño máximo de " + std::to_string(max_bytes / (1024 * 1024)) + " MB");
  return store_upload(settings, part.content, checked_image(part.content));
}

std::string store_upload(const ServerSettings& settings, std::string_view bytes, const std::string& extension) {
  std::string name = random_token().substr(0, 32) + "." + extension;
  std::string path = settings.uploads_dir + "/" + name;
  // O_EXCL makes a name clash fail instead of overwriting another upload.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
  if (fd < 0) throw std::runtime_error("no se pudo crear " + path);
  // Closes the file if it is still open, removes the partial file and throws with the path in the
  // message.
  auto give_up = [&](const char* what) {
    if (fd >= 0) ::close(fd);
    ::unlink(path.c_str());
    throw std::runtime_error(what + path);
  };
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    // Short writes are resumed from the offset; zero or an error abandons the file.
    if (n <= 0) give_up("no se pudo escribir ");
    off += static_cast<size_t>(n);
  }
  // The row that names the file commits after this returns: the bytes and the folder's entry
  // are on disk first, so a power cut never leaves a record naming an empty or missing file.
  if (::fsync(fd) != 0) give_up("no se pudo guardar en disco ");
  ::close(fd);
  // Marks the file closed so a later give_up does not close it again.
  fd = -1;
  int dir = ::open(settings.uploads_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool synced = dir >= 0 && ::fsync(dir) == 0;
  if (dir >= 0) ::close(dir);
  if (!synced) give_up("no se pudo guardar en disco la carpeta de ");
  return "/uploads/" + name;
}

void remove_upload(const ServerSettings& settings, const std::string& path) {
  if (auto name = upload_name(path)) ::unlink((settings.uploads_dir + "/" + *name).c_str());
}

std::string absolute_url(const ServerSettings& settings, const std::string& path) {
  return settings.public_origin + path;
}

size_t sweep_orphan_uploads(Db& db, const ServerSettings& settings, std::chrono::seconds min_age) {
  namespace fs = std::filesystem;
  static const std::regex name_re(R"([0-9a-f]{32}\.[a-z0-9]{1,5})");
  size_t removed = 0;
  // Only files older than min_age are removed, so an upload whose naming row has not committed yet
  // survives; with one hour, a file written ten minutes ago stays.
  const auto cutoff = fs::file_time_type::clock::now() - min_age;
  for (const auto& carpeta : carpetas_de_archivos()) {
    std::set<std::string> named;
    // Collects every upload-shaped name found anywhere in the folder's stored texts.
    each_texto_de_archivos(db, carpeta, [&named](std::string_view text) {
      using It = std::string_view::const_iterator;
      for (std::regex_iterator<It> m(text.begin(), text.end(), name_re), end; m != end; ++m) named.insert(m->str());
    });
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(settings.data_dir + "/" + carpeta, ec)) {
      if (!entry.is_regular_file(ec)) continue;
      std::string name = entry.path().filename().string();
      if (!std::regex_match(name, name_re) || named.count(name)) continue;
      // A file whose time cannot be read is kept.
      if (entry.last_write_time(ec) > cutoff || ec) continue;
      if (fs::remove(entry.path(), ec)) ++removed;
    }
  }
  return removed;
}

void register_upload_serving(httplib::Server& server, const ServerSettings& settings) {
  // The route accepts any single segment; upload_name then turns away everything that is not one
  // of our names.
  server.Get(R"(/uploads/([^/]+))", [&settings](const httplib::Request& req, httplib::Response& res) {
    run_guarded(req, res, [&] {
      auto name = upload_name("/uploads/" + req.matches[1].str());
      if (!name) not_found("Archivo no encontrado");
      // at() finds the type, because upload_name already required the extension to be in the
      // table.
      const std::string& type = served_types().at(name->substr(name->find('.') + 1));
      if (!send_file(res, settings.uploads_dir + "/" + *name, type)) not_found("Archivo no encontrado");
      // "nosniff" is on every reply (set before routing).
      res.set_header("Cache-Control", "public, max-age=86400");
    });
  });
}

}  // namespace tavelo
