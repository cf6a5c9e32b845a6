/*
 * Runs a real server process for each TestServer in a fresh temporary folder and talks to it over
 * loopback HTTP. start spawns the binary with stdout captured to a log, then polls that log until
 * the server prints the port it bound. Each request helper builds a new client and adds a bearer
 * header when given a token, and login turns demo credentials into such a token. The destructor
 * stops the process and deletes the folder, which restart_on_copy relies on after snapshotting the
 * database elsewhere.
 */
#include "server_fixture.hpp"

#include "db/db.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

// Declared so the child's environment can be built from the runner's own.
extern char** environ;

namespace tavelo_test {

namespace fs = std::filesystem;

// Only the parent folder is made here; unlike the other constructor, the data subfolder passed
// with --data is not created before start.
TestServer::TestServer(bool seed_demo, const std::vector<std::string>& env, const std::vector<std::string>& launcher) {
  char tmpl[] = "/tmp/tavelo-server-test-XXXXXX";
  data_dir_ = mkdtemp(tmpl);
  start(seed_demo, env, {}, launcher);
}

TestServer::TestServer(bool seed_demo, const std::function<void(const std::string&)>& prepare,
                       const std::vector<std::string>& args, const std::vector<std::string>& env) {
  char tmpl[] = "/tmp/tavelo-server-test-XXXXXX";
  data_dir_ = mkdtemp(tmpl);
  fs::create_directories(data_dir_ + "/data");
  // The folder is restricted to its owner before prepare runs, so whatever prepare writes sits in
  // an owner-only folder.
  fs::permissions(data_dir_ + "/data", fs::perms::owner_all);
  prepare(data_dir_ + "/data");
  start(seed_demo, env, args);
}

void TestServer::start(bool seed_demo, const std::vector<std::string>& env, const std::vector<std::string>& extra_args,
                       const std::vector<std::string>& launcher) {
  log_path_ = data_dir_ + "/server.log";
  // The launcher comes first, so the server path and its flags become the launcher's trailing
  // arguments; port 0 lets the system pick a free port, which the server then reports in its log.
  std::vector<std::string> args = launcher;
  args.insert(args.end(),
              {TAVELO_SERVER_BIN, "--listen", "127.0.0.1:0", "--data", data_dir_ + "/data", "--page-origin", kPageOrigin});
  if (seed_demo) args.push_back("--seed-demo");
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  // argv points into the strings of args, which stay alive until posix_spawn has returned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // What the test sets replaces what the runner's environment has under the same name (TZ...).
  std::vector<std::string> env_strings = env;
  env_strings.push_back("TAVELO_DEMO_PASSWORD=" + kDemoPassword);
  auto set_here = [&](const std::string& entry) {
    // The name keeps its '=', so a test's "TZ=UTC" gives "TZ=" and does not hide a runner entry
    // such as "TZX=1"; an entry without '=' gives npos + 1 = 0, an empty prefix that matches
    // everything.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    return std::any_of(env_strings.begin(), env_strings.end(), [&](const std::string& e) { return e.starts_with(name); });
  };
  for (char** e = environ; *e; ++e)
    if (!set_here(*e)) env_strings.push_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdout goes to the log that the port poll below reads; stderr goes to a separate file.
  posix_spawn_file_actions_addopen(&actions, 1, log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (data_dir_ + "/server.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // posix_spawn does not search PATH, so argv[0] (the launcher, when one is given) must be a
  // usable path.
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pid_ < 0) throw std::runtime_error("cannot start tavelo-server");

  static const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+))");
  // Generous: a loaded machine running many servers at once starts each one slowly.
  for (int i = 0; i < 1500 && port_ == 0; ++i) {
    std::smatch m;
    std::string text = log();
    if (std::regex_search(text, m, listening)) port_ = std::stoi(m[1]);
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (port_ == 0) throw std::runtime_error("tavelo-server did not start");
}

void restart_on_copy(std::optional<TestServer>& s, const std::vector<std::string>& env) {
  char tmpl[] = "/tmp/tavelo-copia-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string copia = dir + "/tavelo.db";
  // The copy is taken while the old server still runs, into a folder of its own, so resetting the
  // old server and deleting its folder leave the copy intact.
  tavelo::Db(s->data_dir() + "/data/tavelo.db").exec("VACUUM INTO ?1", copia);
  s.reset();
  // Not seeded again: the copied database already holds the records and sessions.
  s.emplace(false, [&](const std::string& datos) { fs::copy_file(copia, datos + "/tavelo.db"); },
            std::vector<std::string>{}, env);
  fs::remove_all(dir);
}

TestServer::~TestServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Waiting reaps the child, so the folder is removed only after the process has exited; the
    // error_code keeps the destructor from throwing.
    waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  fs::remove_all(data_dir_, ec);
}

std::string TestServer::log() const {
  std::stringstream ss;
  // Files that do not exist yet are skipped, so an early poll simply returns less text.
  for (const std::string& path : {log_path_, data_dir_ + "/data/requests.log"}) {
    std::ifstream in(path);
    if (in) ss << in.rdbuf();
  }
  return ss.str();
}

httplib::Client TestServer::client() const {
  httplib::Client c("127.0.0.1", port_);
  // A new client per request, with reads allowed up to 30 seconds.
  c.set_read_timeout(30, 0);
  return c;
}

namespace {
httplib::Headers auth(const std::string& token) {
  // An empty token, such as the one a failed login returns, sends the request anonymously.
  if (token.empty()) return {};
  return {{"Authorization", "Bearer " + token}};
}
}  // namespace

httplib::Result TestServer::get(const std::string& path, const std::string& token) const {
  return client().Get(path.c_str(), auth(token));
}
httplib::Result TestServer::post(const std::string& path, const json& body, const std::string& token) const {
  return client().Post(path.c_str(), auth(token), body.dump(), "application/json");
}
httplib::Result TestServer::put(const std::string& path, const json& body, const std::string& token) const {
  return client().Put(path.c_str(), auth(token), body.dump(), "application/json");
}
// Lets a test choose any method, body and content type, including none.
httplib::Result TestServer::raw(const std::string& method, const std::string& path, const std::string& body,
                                const std::string& content_type, const std::string& token) const {
  httplib::Request req;
  req.method = method;
  req.path = path;
  req.headers = auth(token);
  if (!content_type.empty()) req.headers.emplace("Content-Type", content_type);
  req.body = body;
  return client().send(req);
}
httplib::Result TestServer::upload(const std::string& path, const std::string& field, const std::string& content,
                                   const std::string& filename, const std::string& token) const {
  httplib::MultipartFormDataItems items = {{field, content, filename, "application/octet-stream"}};
  return client().Post(path.c_str(), auth(token), items);
}

std::string TestServer::login(const std::string& email, const std::string& password) const {
  auto r = post("/api/auth/login", {{"email", email}, {"password", password}});
  // EXPECT rather than ASSERT, so the test keeps running and later calls use the empty token.
  EXPECT_TRUE(r && r->status == 200) << email;
  if (!r || r->status != 200) return "";
  return body_of(r)["token"].get<std::string>();
}

std::vector<json> TestServer::outbox() const {
  std::vector<fs::path> files;
  std::error_code ec;
  // A missing outbox folder sets ec and yields an empty list; files are returned in file-name
  // order.
  for (auto& e : fs::directory_iterator(data_dir_ + "/data/outbox", ec)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<json> out;
  for (auto& f : files) {
    std::ifstream in(f);
    out.push_back(json::parse(in));
  }
  return out;
}

json body_of(const httplib::Result& r) {
  if (!r) return json();
  // With exceptions off, an unparsable body gives a discarded value instead of throwing; no reply
  // at all gives null.
  return json::parse(r->body, nullptr, false);
}

std::string mensaje_of(const httplib::Result& r) {
  json j = body_of(r);
  return j.is_object() && j.contains("mensaje") && j["mensaje"].is_string() ? j["mensaje"].get<std::string>() : "";
}

std::string tiny_png() {
  static const unsigned char png[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
      0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
      0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // The explicit size keeps the embedded zero bytes, which a plain char pointer constructor would
  // stop at.
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

std::string fixture_file(const std::string& name) {
  std::ifstream in(std::string(TAVELO_SERVER_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t resident_bytes(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  // A line reads like "VmHWM:    20480 kB": the prefix check finds it, the text after the colon
  // parses to 20480, and 20480 * 1024 = 20971520 bytes; no such line, or no such process, gives 0.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0 && line.size() > std::strlen(field))
      return std::stoul(line.substr(std::strlen(field) + 1)) * 1024;
  return 0;
}

int connect_to(int port, int receive_buffer) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The buffer is set before connecting, so it is in force when the connection is made.
  if (receive_buffer) ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

json logged_activity(const TestServer& s, const std::string& tipo, int64_t ref_id) {
  tavelo::Db db(s.data_dir() + "/data/tavelo.db");
  // Only the first matching row is read; publica is reported as true only when it is 1.
  auto q = db.query("SELECT titulo, estado, publica FROM actividad_log WHERE tipo = ?1 AND ref_id = ?2", tipo, ref_id);
  if (!q.step()) return json();
  return {{"titulo", q.text(0)}, {"estado", q.text(1)}, {"publica", q.int64(2) == 1}};
}

}  // namespace tavelo_test
