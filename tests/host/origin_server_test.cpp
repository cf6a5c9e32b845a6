// The loopback server behind the local origin, spoken to over real sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "embed/origin_server.h"
#include "fixture_table.h"

namespace tavelo {
namespace {

// Binds port 0 on loopback so the kernel picks a free port, reads the port back and closes the
// socket. The port is then likely, not certain, to be free when the server binds it.
std::uint16_t free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// Sends the raw request text and gives everything the server sends until it closes.
std::string http_exchange(std::uint16_t port, const std::string& request) {
  // One connection and one send, then reads until the server closes. Every request passed in must
  // therefore end with Connection: close or be one the server refuses and closes, or the read
  // never ends.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connect comes back as text, so the status assertions fail rather than the test
  // crashing.
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return "connect failed";
  }
  ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[8192];
  for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  ::close(s);
  return reply;
}

// Each test gets a fresh server on a fresh port. start returns nullopt on success and an error
// message otherwise.
class OriginServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    origin.port = free_port();
    server = std::make_unique<OriginServer>(fixture_embedded_file_table(), origin);
    ASSERT_EQ(server->start(), std::nullopt);
  }
  // The Host line with the expected name and port, which the server accepts.
  std::string host() const { return "Host: tavelo.localhost:" + std::to_string(origin.port) + "\r\n"; }

  LocalOrigin origin;
  std::unique_ptr<OriginServer> server;
};

TEST_F(OriginServerTest, AnswersTheOriginWithTypeOriginAndLengthOnly) {
  std::string reply = http_exchange(origin.port, "GET /sw.js HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n");
  const std::string body = fixture_file("sw.js");
  // An exact byte comparison, so the reply may carry only these headers, in this order.
  EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nContent-Type: text/javascript\r\n"
                   "Access-Control-Allow-Origin: http://tavelo.localhost:" + std::to_string(origin.port) +
                       "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n" + body);
}

TEST_F(OriginServerTest, RefusesOtherHostNamesWith421) {
  // A foreign name, the IP literal and the right name without its port are all misdirected.
  for (std::string host_line : {std::string("Host: evil.example:") + std::to_string(origin.port) + "\r\n",
                                std::string("Host: 127.0.0.1:") + std::to_string(origin.port) + "\r\n",
                                std::string("Host: tavelo.localhost\r\n")}) {
    std::string reply = http_exchange(origin.port, "GET / HTTP/1.1\r\n" + host_line + "Connection: close\r\n\r\n");
    // 34 is the length of the status line with its CRLF. The missing <title> shows no HTML error
    // page follows.
    EXPECT_EQ(reply.substr(0, 34), "HTTP/1.1 421 Misdirected Request\r\n") << host_line;
    EXPECT_EQ(reply.find("<title>"), std::string::npos);
  }
  // HTTP/1.1 without any Host is malformed before it is misdirected.
  std::string reply = http_exchange(origin.port, "GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
  // 26 is the length of this status line with its CRLF.
  EXPECT_EQ(reply.substr(0, 26), "HTTP/1.1 400 Bad Request\r\n");
  EXPECT_EQ(reply.find("<title>"), std::string::npos);
}

TEST_F(OriginServerTest, KeepsTheConnectionAcrossRequestsWithBodies) {
  // Three requests pipelined in one write. A POST whose 5-byte body the server must skip, a HEAD,
  // and a GET with a query string and a Host header mixed in case in both its name and its value.
  std::string reply = http_exchange(origin.port,
                               "POST /sw.js HTTP/1.1\r\n" + host() + "Content-Length: 5\r\n\r\nhello"
                               "HEAD /manifest.json HTTP/1.1\r\n" + host() + "\r\n"
                               "GET /?invite=abc HTTP/1.1\r\nhOsT: TAVELO.localhost:" +
                                   std::to_string(origin.port) + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(reply.find("HTTP/1.1 200 OK"), 0u);
  // Searching from one past each match finds the next status line.
  std::size_t second = reply.find("HTTP/1.1 200 OK", 1);
  ASSERT_NE(second, std::string::npos);
  std::size_t third = reply.find("HTTP/1.1 200 OK", second + 1);
  ASSERT_NE(third, std::string::npos);
  EXPECT_NE(reply.find(fixture_file("sw.js")), std::string::npos);
  // HEAD: the manifest's length, no body before the next answer.
  std::string head = reply.substr(second, third - second);
  EXPECT_NE(head.find("Content-Length: " + std::to_string(fixture_file("manifest.json").size())), std::string::npos);
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
  // The reply ends with index.html, so "/?invite=abc" is served as the root and the query is
  // ignored.
  EXPECT_EQ(reply.substr(reply.size() - fixture_file("index.html").size()), fixture_file("index.html"));
}

// Each probe needs an answer and a close within 2 seconds, without the server waiting for a body.
// 13 characters cover "HTTP/1.1 ", the status code and a space.
TEST_F(OriginServerTest, AmbiguousOrUnboundedRequestsAreRefusedAtOnce) {
  struct Probe {
    const char* what;
    std::string request;
    const char* status_line;
  } probes[] = {
      {"two Host headers", "GET / HTTP/1.1\r\n" + host() + "Host: evil.example\r\n\r\n", "HTTP/1.1 400 "},
      {"negative length", "POST / HTTP/1.1\r\n" + host() + "Content-Length: -1\r\n\r\n", "HTTP/1.1 400 "},
      {"chunked body", "POST / HTTP/1.1\r\n" + host() + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", "HTTP/1.1 411 "},
      {"large body", "POST / HTTP/1.1\r\n" + host() + "Content-Length: 100000000\r\n\r\n", "HTTP/1.1 413 "},
  };
  for (const auto& p : probes) {
    auto started = std::chrono::steady_clock::now();
    std::string reply = http_exchange(origin.port, p.request);  // returns once the server closes
    EXPECT_EQ(reply.substr(0, 13), p.status_line) << p.what;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << p.what;
  }
}

// Out of descriptors (a limit of 256, 300 clients): one thread serves them all, new
// clients are still answered, nothing spins, and all is well once they leave.
TEST(OriginServerLimits, SurvivesRunningOutOfDescriptors) {
  // The server runs in a child process so the descriptor limit does not touch the test runner. The
  // pipe tells the parent when start has succeeded.
  LocalOrigin origin;
  origin.port = free_port();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    rlimit rl{256, 256};
    ::setrlimit(RLIMIT_NOFILE, &rl);
    OriginServer server(fixture_embedded_file_table(), origin);
    if (server.start()) _exit(1);
    char c = 'r';
    [[maybe_unused]] auto n = ::write(ready[1], &c, 1);
    ::pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const std::string get = "GET / HTTP/1.1\r\nHost: tavelo.localhost:" + std::to_string(origin.port) +
                          "\r\nConnection: close\r\n\r\n";
  // Reads the child's CPU time from /proc/<pid>/stat. Splitting after the last ')' skips the
  // command name, which may hold spaces. Counting then starts at field 3, and fields 14 and 15 are
  // user and system ticks, divided by _SC_CLK_TCK to give seconds.
  auto cpu_seconds = [child] {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14) utime = std::stol(f);
      if (i == 15) stime = std::stol(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  };

  std::vector<int> clients;
  // 300 clients each send a partial request and stay open, more than the limit of 256 descriptors
  // allows.
  for (int i = 0; i < 300; ++i) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(origin.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) ::send(s, "GET", 3, MSG_NOSIGNAL);
    clients.push_back(s);
  }
  // Gives the server time to accept what it can before the fresh request.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(http_exchange(origin.port, get).substr(0, 15), "HTTP/1.1 200 OK");
  // Each entry under /proc/<pid>/task is one thread of the child.
  std::size_t threads = std::distance(std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/task"),
                                      std::filesystem::directory_iterator{});
  EXPECT_LE(threads, 3u);
  double before = cpu_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Less than 0.3 s of CPU over one second of waiting.
  EXPECT_LT(cpu_seconds() - before, 0.3);  // not spinning
  // Once the clients close, their descriptors are freed and a new request must succeed again.
  for (int s : clients) ::close(s);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(http_exchange(origin.port, get).substr(0, 15), "HTTP/1.1 200 OK");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

// A second server on the occupied port must fail with a message naming the port and 127.0.0.1.
TEST_F(OriginServerTest, ASecondServerOnTheSamePortStopsWithAClearMessage) {
  OriginServer second(fixture_embedded_file_table(), origin);
  auto error = second.start();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("port " + std::to_string(origin.port) + " on 127.0.0.1 is already in use"), std::string::npos)
      << *error;
  // The first keeps answering.
  EXPECT_EQ(http_exchange(origin.port, "GET / HTTP/1.1\r\n" + host() + "Connection: close\r\n\r\n").substr(0, 15),
            "HTTP/1.1 200 OK");
}

TEST_F(OriginServerTest, StopEndsOpenConnectionsAndFreesThePort) {
  // An idle connection that is open when stop runs.
  int idle = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(origin.port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  server->stop();
  char c;
  // A return of 0 or less means the connection was closed or reset.
  EXPECT_LE(::recv(idle, &c, 1, 0), 0);  // ended by the server (EOF, or reset if never accepted)
  ::close(idle);
  // The port must be free again at once after stop.
  OriginServer again(fixture_embedded_file_table(), origin);
  EXPECT_EQ(again.start(), std::nullopt);
}

}  // namespace
}  // namespace tavelo
