// A real tavelo-server on a temporary data folder and a free port, and the
// small HTTP helpers the tests share.
#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tavelo_test {

using json = nlohmann::json;

inline const std::string kPageOrigin = "http://tavelo.localhost:18470";
inline const std::string kDemoPassword = "demo-test-pw";

class TestServer {
 public:
  // Starts the server with --seed-demo (demo password kDemoPassword) unless told not to;
  // `env` adds NAME=value entries to its environment (such as a fixed local clock);
  // `launcher` runs it through another program (its path and arguments, such as prlimit's).
  explicit TestServer(bool seed_demo = true, const std::vector<std::string>& env = {},
                      const std::vector<std::string>& launcher = {});
  // Also `prepare` gets the data folder (made, still empty) before the server starts, to put a
  // database or files there; `args` go on its command line, `env` as above.
  TestServer(bool seed_demo, const std::function<void(const std::string& data_dir)>& prepare,
             const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& data_dir() const { return data_dir_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Everything the server wrote to stdout so far, then its request log.
  std::string log() const;

  httplib::Client client() const;

  // JSON requests; `token` empty sends no Authorization header.
  httplib::Result get(const std::string& path, const std::string& token = "") const;
  httplib::Result post(const std::string& path, const json& body, const std::string& token = "") const;
  httplib::Result put(const std::string& path, const json& body, const std::string& token = "") const;
  httplib::Result raw(const std::string& method, const std::string& path, const std::string& body,
                      const std::string& content_type, const std::string& token = "") const;
  httplib::Result upload(const std::string& path, const std::string& field, const std::string& content,
                         const std::string& filename, const std::string& token) const;

  // Logs in and returns the session token (fails the test on refusal).
  std::string login(const std::string& email, const std::string& password = kDemoPassword) const;

  // The outbox messages, oldest first.
  std::vector<json> outbox() const;

 private:
  void start(bool seed_demo, const std::vector<std::string>& env, const std::vector<std::string>& extra_args,
             const std::vector<std::string>& launcher = {});
  pid_t pid_ = -1;
  int port_ = 0;
  std::string data_dir_;
  std::string log_path_;
};

// Stops the server and starts another on a copy of its database, with `env` (another day of the
// fixed clock, say): the same records and sign-ins, a fresh process.
void restart_on_copy(std::optional<TestServer>& s, const std::vector<std::string>& env);

json body_of(const httplib::Result& r);
std::string mensaje_of(const httplib::Result& r);

// The activity-log entry about a record ({"titulo", "estado", "publica"}), or null: the wall's
// feed shows only some kinds, the timelines read the rest.
json logged_activity(const TestServer& s, const std::string& tipo, int64_t ref_id);

// A tiny but valid PNG (1x1).
std::string tiny_png();
// The bytes of a file under tests/server/fixtures/.
std::string fixture_file(const std::string& name);

// A process's memory from /proc/<pid>/status: "VmRSS" resident now, "VmHWM" its peak.
size_t resident_bytes(pid_t pid, const char* field = "VmRSS");
// A raw connection to the server on loopback (-1 when refused). `receive_buffer`, when set, makes a
// client whose socket takes almost nothing until it reads: what it is sent stays with the server.
int connect_to(int port, int receive_buffer = 0);

}  // namespace tavelo_test
