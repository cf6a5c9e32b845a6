// A 2xx means the write survives a power cut: the server's own system calls, traced, show a
// stored file and its folder synced before the commit that names it, and that commit synced
// before the reply goes out.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "server_fixture.hpp"

using namespace tavelo_test;

namespace {

namespace fs = std::filesystem;

const char* const kStrace = "/usr/bin/strace";

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

bool has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

bool is_sync(const std::string& line) {
  // strace -f puts the thread's id first.
  return has(line, " fsync(") || has(line, " fdatasync(");
}

// The first line from `from` on that `match` takes; lines.size() when none does.
template <typename Match>
size_t find_from(const std::vector<std::string>& lines, size_t from, Match match) {
  for (size_t i = from; i < lines.size(); ++i)
    if (match(lines[i])) return i;
  return lines.size();
}

}  // namespace

TEST(Durabilidad, StoredFilesAndTheirRowsAreOnDiskBeforeTheReply) {
  if (!fs::exists(kStrace)) GTEST_SKIP() << "strace is not installed";
  if (std::system((std::string(kStrace) + " -o /dev/null true >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "this machine does not let strace trace a process";
  char dir[] = "/tmp/tavelo-traza-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string trace = std::string(dir) + "/traza";
  // Syscalls of every thread with the paths of their descriptors (-y), short strings.
  std::string pid_text;
  {
    TestServer s(true, std::vector<std::string>{},
                 {kStrace, "-f", "--seccomp-bpf", "-q", "-y", "-s", "12", "-e",
                  "trace=openat,fsync,fdatasync,pwrite64,sendto", "-o", trace});
    const std::string admin = s.login("admin@demo.test");
    auto avatar = s.upload("/api/auth/perfil/avatar", "avatar", tiny_png(), "yo.png", admin);
    ASSERT_EQ(avatar->status, 200) << avatar->body;
    httplib::MultipartFormDataItems items = {{"titulo", "Acta", "", ""}, {"categoria", "actas", "", ""}};
    items.push_back({"archivo", "%PDF-1.4\n%%EOF\n", "acta.pdf", "application/pdf"});
    auto doc = s.client().Post("/api/documentos", {{"Authorization", "Bearer " + admin}}, items);
    ASSERT_EQ(doc->status, 201) << doc->body;

    // The server is strace's child: ended first, so the trace is complete when strace ends.
    std::ifstream children("/proc/" + std::to_string(s.pid()) + "/task/" + std::to_string(s.pid()) + "/children");
    children >> pid_text;
    ASSERT_FALSE(pid_text.empty());
    kill(std::stoi(pid_text), SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(trace);
      std::stringstream all;
      all << in.rdbuf();
      if (has(all.str(), pid_text + " +++ ")) break;  // exited, or killed by the signal
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  const auto lines = lines_of(trace);
  ASSERT_FALSE(lines.empty());

  for (const std::string folder : {"uploads", "documentos"}) {
    SCOPED_TRACE(folder);
    // The file the request created: the last one made in its folder (the demo seed made others).
    std::string file;
    for (const auto& l : lines)
      if (has(l, " openat(") && has(l, "/" + folder + "/") && has(l, "O_EXCL")) {
        auto start = l.find('"') + 1;
        file = l.substr(start, l.find('"', start) - start);
      }
    ASSERT_FALSE(file.empty());
    size_t created = find_from(lines, 0, [&](const std::string& l) { return has(l, " openat(") && has(l, file); });
    size_t file_synced = find_from(lines, created,
                                   [&](const std::string& l) { return is_sync(l) && has(l, file + ">"); });
    ASSERT_LT(file_synced, lines.size()) << "the file is never synced";
    const std::string folder_path = fs::path(file).parent_path().string() + ">";
    size_t folder_synced = find_from(lines, file_synced,
                                     [&](const std::string& l) { return is_sync(l) && has(l, folder_path); });
    ASSERT_LT(folder_synced, lines.size()) << "its folder is never synced";
    size_t committed = find_from(lines, folder_synced,
                                 [&](const std::string& l) { return has(l, " pwrite64(") && has(l, "-wal>"); });
    ASSERT_LT(committed, lines.size()) << "no commit after the file is on disk";
    size_t commit_synced = find_from(lines, committed,
                                     [&](const std::string& l) { return is_sync(l) && has(l, "-wal>"); });
    size_t replied = find_from(lines, committed, [&](const std::string& l) { return has(l, "\"HTTP/1.1 2"); });
    ASSERT_LT(replied, lines.size());
    EXPECT_LT(commit_synced, replied) << "the commit is acknowledged before it is on disk";
  }
  fs::remove_all(dir);
}
