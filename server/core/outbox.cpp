/*
 * Writes one outgoing message as a two-space-indented JSON file in the outbox folder, stamped with
 * the current UTC time, and returns its path. The file name is the current microseconds since the
 * epoch plus a per-process counter, and the file is opened with O_EXCL, so a clashing name throws
 * instead of overwriting a message.
 */
#include "core/outbox.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/text.hpp"

namespace tavelo {

std::string write_outbox(const std::string& data_dir, const OutboxMessage& msg) {
  std::string dir = data_dir + "/outbox";
  ::mkdir(dir.c_str(), 0700);
  // Atomic, so two threads writing in the same microsecond still get different names.
  static std::atomic<unsigned> seq{0};
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  std::string path = dir + "/" + std::to_string(micros) + "-" + std::to_string(seq++) + ".json";
  nlohmann::json j = {{"para", msg.para},     {"asunto", msg.asunto}, {"cuerpo", msg.cuerpo},
                      {"enlace", msg.enlace}, {"fecha", now_iso()}};
  std::string text = j.dump(2) + "\n";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("no se pudo escribir en la bandeja de salida");
  size_t off = 0;
  // write may accept fewer bytes than asked, so the loop resumes at the offset until the whole
  // text is out.
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("no se pudo escribir en la bandeja de salida");
    }
    off += static_cast<size_t>(n);
  }
  ::close(fd);
  return path;
}

}  // namespace tavelo
