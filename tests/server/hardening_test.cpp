// The back end under hostile input and load, spoken to over raw sockets where a
// well-behaved client could not send what is tried: oversize and unbounded bodies,
// deep JSON, smuggled requests, slow clients; then sessions, brakes and readers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "core/crypto.hpp"
#include "db/db.hpp"
#include "net/front.hpp"
#include "http/refusals.hpp"
#include "http/uploads.hpp"
#include "server_fixture.hpp"

namespace tavelo_test {
namespace {

using Clock = std::chrono::steady_clock;

void send_all(int s, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(s, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;  // the server may close early on a refusal: that is the point
    off += static_cast<size_t>(n);
  }
}

// Everything the server sends until it closes (or `limit` passes); `closed` tells which.
std::string read_until_close(int s, bool& closed, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  std::string out;
  char buf[65536];
  auto end = Clock::now() + limit;
  closed = false;
  while (Clock::now() < end) {
    pollfd p{s, POLLIN, 0};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (::poll(&p, 1, std::max(left, 1)) <= 0) break;
    ssize_t n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) {
      closed = true;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

int status_of(const std::string& reply) {
  if (reply.rfind("HTTP/1.1 ", 0) != 0 || reply.size() < 12) return 0;
  return std::stoi(reply.substr(9, 3));
}

json body_json(const std::string& reply) {
  auto at = reply.find("\r\n\r\n");
  return at == std::string::npos ? json() : json::parse(reply.substr(at + 4), nullptr, false);
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string request(const std::string& method, const std::string& path, const std::string& headers,
                    const std::string& body = "") {
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n" + body;
}

TEST(Hardening, UnboundedOrOversizeRequestsAreRefusedBeforeReadingAndTheConnectionCloses) {
  TestServer s;
  std::string many_headers;
  for (int i = 0; i < 500; ++i) many_headers += "X-Relleno-" + std::to_string(i) + ": a\r\n";
  const std::string json_type = "Content-Type: application/json\r\n";
  struct Probe {
    const char* what;
    std::string bytes;
    int status;
  } probes[] = {
      // Read whole, so the connection could stay: this client asks for it to end.
      {"deep JSON", request("POST", "/api/auth/login", json_type + "Connection: close\r\nContent-Length: 60000\r\n", std::string(60000, '[')), 400},
      {"chunked body", request("POST", "/api/auth/login", json_type + "Transfer-Encoding: chunked\r\n", "ffffff\r\n" + std::string(100000, 'a')), 411},
      {"compressed body", request("POST", "/api/auth/login", json_type + "Content-Encoding: gzip\r\nContent-Length: 4\r\n", "\x1f\x8b\x08\x00"), 415},
      {"too many headers", request("GET", "/api/auth/me", many_headers), 431},
      {"one huge header", request("GET", "/api/auth/me", "X-Grande: " + std::string(100000, 'a') + "\r\n"), 431},
      {"negative length", request("POST", "/api/auth/login", json_type + "Content-Length: -1\r\n", "{}"), 400},
      {"two lengths", request("POST", "/api/auth/login", json_type + "Content-Length: 2\r\nContent-Length: 3\r\n", "{}"), 400},
      {"body over the cap", request("POST", "/api/auth/login", json_type + "Content-Length: 200000000\r\n", std::string(65536, 'a')), 413},
      {"two Host headers", request("GET", "/api/auth/me", "Host: otro.example\r\n"), 400},
  };
  for (const auto& p : probes) {
    int sock = connect_to(s.port());
    ASSERT_GE(sock, 0);
    auto started = Clock::now();
    send_all(sock, p.bytes);
    bool closed = false;
    std::string reply = read_until_close(sock, closed);
    ::close(sock);
    EXPECT_EQ(status_of(reply), p.status) << p.what << ": " << reply.substr(0, 200);
    EXPECT_TRUE(closed) << p.what;
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3)) << p.what;
    json body = body_json(reply);
    EXPECT_TRUE(body.is_object() && body["mensaje"].is_string() && !body["mensaje"].get<std::string>().empty())
        << p.what;
    // Still answering, at once.
    auto me = s.get("/api/auth/me");
    ASSERT_TRUE(me) << "after " << p.what;
    EXPECT_EQ(me->status, 401);
  }
  // JSON up to 64 levels is read; one more is not.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  std::string ok_body = R"({"email":"a@b.c","password":"x","x":)" + nested(63) + "}";
  std::string deep_body = R"({"email":"a@b.c","password":"x","x":)" + nested(64) + "}";
  EXPECT_EQ(s.raw("POST", "/api/auth/login", ok_body, "application/json")->status, 401);
  EXPECT_EQ(s.raw("POST", "/api/auth/login", deep_body, "application/json")->status, 400);
  // Refusals made before any route ran are in the log, with a time measured for them.
  std::string log = s.log();
  EXPECT_NE(log.find("POST /api/auth/login 411 "), std::string::npos) << log;
  EXPECT_NE(log.find("GET /api/auth/me 431 "), std::string::npos);
}

TEST(Hardening, ARefusedBodyIsNeverReadAsFurtherRequests) {
  TestServer s;
  // Past 1,024 parts the body is refused; what follows inside it must not run.
  std::string smuggled = "\r\n\r\nGET /api/auth/me?contrabando=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                         "POST /api/auth/recuperar-password HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                         "Content-Type: application/json\r\nContent-Length: 31\r\n\r\n{\"email\":\"vecino1@demo.test\"}  ";
  std::string body;
  for (int i = 0; i < 1100; ++i)
    body += "--b\r\nContent-Disposition: form-data; name=\"c" + std::to_string(i) + "\"\r\n\r\nv\r\n";
  body += smuggled + "\r\n--b--\r\n";
  size_t mails = s.outbox().size();
  int sock = connect_to(s.port());
  send_all(sock, request("POST", "/api/configuracion/foto",
                         "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n",
                         body));
  bool closed = false;
  std::string reply = read_until_close(sock, closed);
  ::close(sock);
  EXPECT_EQ(count_of(reply, "HTTP/1.1 "), 1u) << reply;
  EXPECT_TRUE(closed);
  EXPECT_EQ(s.log().find("contrabando"), std::string::npos);
  EXPECT_EQ(count_of(s.log(), "recuperar-password"), 0u);
  EXPECT_EQ(s.outbox().size(), mails);
}

TEST(Hardening, SlowClientsDoNotDelayOthers) {
  TestServer s;
  // 200 clients that each send part of a request and then dribble: a head, and a
  // body announced but never finished.
  std::vector<int> slow;
  for (int i = 0; i < 200; ++i) {
    int sock = connect_to(s.port());
    ASSERT_GE(sock, 0) << i;
    if (i % 2) send_all(sock, "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lento: ");
    else send_all(sock, request("POST", "/api/auth/login", "Content-Type: application/json\r\nContent-Length: 100\r\n", "{\"em"));
    slow.push_back(sock);
  }
  std::string token = s.login("vecino1@demo.test");
  for (int round = 0; round < 3; ++round) {
    for (int sock : slow) send_all(sock, "a");
    auto started = Clock::now();
    auto me = s.get("/api/auth/me", token);
    auto took = Clock::now() - started;
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 200);
    EXPECT_LT(took, std::chrono::seconds(1)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  }
  for (int sock : slow) ::close(sock);
}

// Reads up to the end of a reply's head, and no further than that much.
std::string read_head(int s) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0 || ::recv(s, &c, 1, 0) != 1) break;
    head += c;
  }
  return head;
}

// Each route takes the body its largest real request needs: a sign-in or a query a few kilobytes,
// an upload its file. A larger one is answered 413 from its head, with the route's own words,
// before a byte of it is sent; one within the cap is asked for (100 Continue).
TEST(Hardening, EachRouteTakesTheBodyItDeclaresAndIsRefusedPastItBeforeTheBody) {
  TestServer s;
  const std::string admin = s.login("admin@demo.test");
  const std::string generic = "El contenido enviado es demasiado grande";
  const struct {
    const char* method;
    const char* path;
    size_t length;
    int status;
    std::string mensaje;
  } cases[] = {
      {"POST", "/api/auth/login", 70 * 1024, 413, generic},
      {"POST", "/api/auth/%6Cogin", 12 * 1024 * 1024, 413, generic},
      {"POST", "/api/consultas", 6 * 1024 * 1024, 413, generic},
      {"GET", "/api/auth/me", 1024 * 1024, 413, generic},
      {"POST", "/api/no-existe", 1024 * 1024, 413, generic},
      {"POST", "/api/auth/login", 60 * 1024, 100, ""},
      {"POST", "/api/auth/perfil/avatar", 6 * 1024 * 1024, 413, "La imagen supera el tamaño máximo de 5 MB"},
      {"POST", "/api/auth/perfil/avatar", 5 * 1024 * 1024, 100, ""},
      {"POST", "/api/documentos", 11 * 1024 * 1024, 413, "El archivo supera el tamaño máximo de 10 MB"},
      {"POST", "/api/documentos", 10 * 1024 * 1024 + 1024, 100, ""},
      {"POST", "/api/vecinos/importar", 5 * 1024 * 1024, 413, "El archivo CSV supera el tamaño máximo de 4 MB"},
      {"PUT", "/api/configuracion", 3 * 1024 * 1024, 100, ""},
  };
  for (const auto& c : cases) {
    int sock = connect_to(s.port());
    ASSERT_GE(sock, 0);
    send_all(sock, request(c.method, c.path,
                           "Authorization: Bearer " + admin + "\r\nContent-Type: application/json\r\n"
                           "Expect: 100-continue\r\nContent-Length: " + std::to_string(c.length) + "\r\n"));
    std::string reply = read_head(sock);
    if (c.status == 413) {
      bool closed = false;
      reply += read_until_close(sock, closed, std::chrono::seconds(3));
      EXPECT_EQ(body_json(reply).value("mensaje", ""), c.mensaje) << c.method << ' ' << c.path;
    }
    ::close(sock);
    EXPECT_EQ(status_of(reply), c.status) << c.method << ' ' << c.path << ' ' << c.length;
  }
}

// A body sent after the interim reply, and one pipelined behind it, reach their routes whole:
// the Expect line is taken out of the buffer the request is handed on in, and what follows the
// body stays for the next request.
TEST(Hardening, BodiesAfterAnInterimReplyAndPipelinedBehindItArriveWhole) {
  TestServer s;
  const std::string admin = s.login("admin@demo.test");
  // Past 256 KiB, so the first is handled off the event loop, by a route that takes that much.
  const std::string large = R"({"nombre":"Los Olivos","relleno":")" + std::string(300 * 1024, 'x') + "\"}";
  const std::string small = R"({"email":"vecino1@demo.test","password":")" + kDemoPassword + "\"}";
  const std::string json_type = "Content-Type: application/json\r\n";
  int sock = connect_to(s.port());
  send_all(sock, request("PUT", "/api/configuracion",
                         json_type + "Authorization: Bearer " + admin +
                             "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(large.size()) + "\r\n"));
  EXPECT_EQ(status_of(read_head(sock)), 100);
  send_all(sock,
           large + request("POST", "/api/auth/login",
                           json_type + "Connection: close\r\nContent-Length: " + std::to_string(small.size()) + "\r\n",
                           small));
  bool closed = false;
  std::string replies = read_until_close(sock, closed);
  ::close(sock);
  EXPECT_EQ(count_of(replies, "HTTP/1.1 200 "), 2u) << replies.substr(0, 300);
  EXPECT_EQ(count_of(replies, "Los Olivos"), 1u) << replies.substr(0, 300);
  EXPECT_EQ(count_of(replies, "\"token\""), 1u) << replies.substr(0, 300);
}

TEST(Hardening, DownloadsNobodyReadsHoldNoMemory) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  httplib::MultipartFormDataItems items = {{"titulo", "Presupuesto", "", ""}, {"categoria", "cuentas", "", ""},
                                           {"archivo", "%PDF-1.4\n" + std::string(9 * 1024 * 1024, 'x'), "p.pdf", ""}};
  auto up = s.client().Post("/api/documentos", {{"Authorization", "Bearer " + admin}}, items);
  ASSERT_EQ(up->status, 201);
  const std::string path = "/api/documentos/" + std::to_string(body_of(up)["id"].get<int64_t>()) + "/archivo";
  std::string token = s.login("vecino1@demo.test");
  const std::string ask = request("GET", path, "Authorization: Bearer " + token + "\r\n");
  // One download read in full first, so what it leaves behind is in the baseline.
  ASSERT_EQ(s.get(path, token)->status, 200);
  const size_t before = resident_bytes(s.pid());

  // Four clients ask three times each and read nothing past the first head: held
  // in memory, that is over 35 MB.
  std::vector<int> hogs;
  for (int i = 0; i < 4; ++i) {
    int sock = connect_to(s.port(), 4096);
    ASSERT_GE(sock, 0);
    send_all(sock, ask + ask + ask);
    EXPECT_EQ(status_of(read_head(sock)), 200) << i;
    hogs.push_back(sock);
  }
  size_t peak = 0;
  for (int i = 0; i < 5; ++i) {
    peak = std::max(peak, resident_bytes(s.pid()));
    auto started = Clock::now();
    auto me = s.get("/api/auth/me", token);
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 200);
    // Loose on purpose: a loaded machine takes seconds, a server blocked on the hogs never answers (the client gives up at 30 s).
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LT(peak, before + 24 * 1024 * 1024) << "from " << before / 1048576 << " MB to " << peak / 1048576 << " MB";
  for (int sock : hogs) ::close(sock);
}

TEST(Hardening, LargeBodiesDoNotStayResident) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  const std::string content = "%PDF-1.4\n" + std::string(9 * 1024 * 1024, 'x');
  // Forty 9 MB uploads, four at a time (so several threads take them), each deleted again.
  std::vector<std::thread> senders;
  std::atomic<int> stored{0};
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        httplib::MultipartFormDataItems items = {
            {"titulo", "Carga", "", ""}, {"categoria", "actas", "", ""}, {"archivo", content, "c.pdf", ""}};
        auto up = s.client().Post("/api/documentos", {{"Authorization", "Bearer " + admin}}, items);
        if (!up || up->status != 201) continue;
        ++stored;
        s.raw("DELETE", "/api/documentos/" + std::to_string(body_of(up)["id"].get<int64_t>()), "", "", admin);
      }
    });
  for (auto& t : senders) t.join();
  EXPECT_EQ(stored, 40);
  // Given back within a short idle.
  size_t rss = resident_bytes(s.pid());
  for (auto end = Clock::now() + std::chrono::seconds(10); rss >= 150u << 20 && Clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rss = resident_bytes(s.pid());
  }
  EXPECT_LT(rss, 150u << 20) << rss / 1048576 << " MiB resident";
}

// Medians: a loaded machine stretches single calls now and then, whatever the server does.
Clock::duration median(std::vector<Clock::duration> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

long long ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// Twenty of the largest JSON bodies at once: past what the route takes, each refused 413 before it
// is read; within what a route takes, parsed within the working-memory budget a few at a time and
// answered 400, while each body is held once. Another user's sign-in does not wait for them.
TEST(Hardening, LargeJsonBodiesAtOnceKeepToTheMemoryBudget) {
  TestServer s;
  // Four accounts that may send the settings form, so the bulk lane runs several at once.
  std::vector<std::string> senders_tokens;
  for (const char* email : {"admin@demo.test", "presidente@demo.test", "operador@demo.test", "admin2@demo.test"})
    senders_tokens.push_back(s.login(email));
  auto sign_in = [&] {
    auto started = Clock::now();
    s.login("vecino2@demo.test");
    return Clock::now() - started;
  };
  const auto calm = median({sign_in(), sign_in(), sign_in()});
  const auto allowed = std::max<Clock::duration>(std::chrono::seconds(2), 3 * calm);
  // `{"nombre":[v,v,...]}` of `size` bytes.
  auto body_of_values = [](const std::string& value, size_t size) {
    std::string body = R"({"nombre":[)" + value;
    while (body.size() + value.size() + 3 <= size) body += "," + value;
    return body + "]}";
  };
  const struct {
    const char* what;
    const char* method;
    const char* path;
    std::string body;
    int status;
  } cases[] = {
      // Past what a sign-in takes: refused from its head, never read.
      {"12 MiB sign-ins of six million numbers", "POST", "/api/auth/login",
       body_of_values("0", 12 * 1024 * 1024 - 16), 413},
      // The settings form takes up to 4 MiB: a million numbers each, parsed within the budget (a
      // few trees at a time) and refused by the route.
      {"2 MiB settings of a million numbers", "PUT", "/api/configuracion", body_of_values("0", 2 * 1024 * 1024), 400},
  };
  for (const auto& c : cases) {
    std::atomic<int> refused{0}, done{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 20; ++i)
      senders.emplace_back([&, i] {
        auto r = s.raw(c.method, c.path, c.body, "application/json", senders_tokens[i % senders_tokens.size()]);
        if (r && r->status == c.status && !mensaje_of(r).empty()) ++refused;
        ++done;
      });
    std::vector<Clock::duration> beside;
    while (done < 20 || beside.empty()) beside.push_back(sign_in());
    for (auto& t : senders) t.join();
    EXPECT_EQ(refused, 20) << c.what;
    EXPECT_LT(median(beside), allowed) << c.what << ": sign-ins took "
                                       << ms(median(beside)) << " ms (median of " << beside.size() << "), against " << ms(calm)
                                       << " ms before";
  }
  const size_t peak = resident_bytes(s.pid(), "VmHWM");
  EXPECT_LT(peak, 512u << 20) << "peak resident " << (peak >> 20) << " MiB";
}

// Replies held in memory for clients that do not read them are capped: past the
// cap a new request is refused before it runs, and the bytes are given back as
// their clients read them or go.
TEST(Hardening, RepliesHeldForClientsNotReadingAreCapped) {
  const size_t size = 8 * 1024 * 1024;  // past what the kernel's buffers take
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" +
                            std::string(size, 'x');
  tavelo::FrontLimits limits;
  limits.max_queued_reply_bytes = 1024 * 1024;
  tavelo::FrontHandlers handlers;
  handlers.request = [&reply](tavelo::FrontRequest&&, tavelo::FrontReply answer) { answer(reply, false); };
  tavelo::Front front(limits, handlers);
  int error = 0;
  int port = front.bind("127.0.0.1", 0, error);
  ASSERT_GT(port, 0);
  std::thread loop([&front] { front.run(); });
  auto queued_reaches = [&front](auto test) {
    for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
      if (test(front.queued_reply_bytes())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  const std::string ask = request("GET", "/", "");

  int idle = connect_to(port, 4096);
  send_all(idle, ask);
  EXPECT_EQ(status_of(read_head(idle)), 200);
  EXPECT_TRUE(queued_reaches([&](size_t q) { return q >= limits.max_queued_reply_bytes; }));
  int refused = connect_to(port);
  send_all(refused, ask);
  bool closed = false;
  EXPECT_EQ(status_of(read_until_close(refused, closed)), 503);
  EXPECT_TRUE(closed);
  ::close(refused);

  // The client reads its reply: the bytes are given back and requests run again.
  size_t got = 0;
  char buf[65536];
  for (ssize_t n; got < size && (n = ::recv(idle, buf, sizeof buf, 0)) > 0;) got += static_cast<size_t>(n);
  EXPECT_EQ(got, size);
  EXPECT_TRUE(queued_reaches([](size_t q) { return q == 0; }));
  int again = connect_to(port);
  send_all(again, ask);
  EXPECT_EQ(status_of(read_head(again)), 200);
  // It goes before reading it: the bytes are given back too.
  ::close(again);
  ::close(idle);
  EXPECT_TRUE(queued_reaches([](size_t q) { return q == 0; }));

  front.stop();
  loop.join();
}

// A front of its own on a free port, run on a thread of the test; `reply` answers every request.
struct LocalFront {
  tavelo::Front front;
  int port = 0;
  std::thread loop;
  LocalFront(tavelo::FrontLimits limits, std::string reply)
      : front(limits, handlers_for(std::move(reply))) {
    int error = 0;
    port = front.bind("127.0.0.1", 0, error);
    EXPECT_GT(port, 0);
    loop = std::thread([this] { front.run(); });
  }
  ~LocalFront() {
    front.stop();
    loop.join();
  }
  static tavelo::FrontHandlers handlers_for(std::string reply) {
    tavelo::FrontHandlers handlers;
    handlers.request = [reply](tavelo::FrontRequest&&, tavelo::FrontReply answer) { answer(reply, false); };
    return handlers;
  }
};

std::string ok_reply(size_t size) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(size, 'x');
}

std::string bearer(const std::string& who) { return "Authorization: Bearer " + who + "\r\n"; }

int port_of(int sock, bool peer) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if ((peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&a), &len)
            : ::getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len)) != 0)
    return -1;
  return ntohs(a.sin_port);
}

// A client of a front in this process whose server side keeps a small send buffer: the kernel's
// own (which grows to megabytes on loopback) would hide what the front holds and how fast the
// client reads. Waits for the front to take the connection.
int connect_narrow(int port) {
  int sock = connect_to(port, 4096);
  const int mine = port_of(sock, false);
  for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      const int fd = std::atoi(entry.path().filename().c_str());
      if (fd == sock || port_of(fd, false) != port || port_of(fd, true) != mine) continue;
      int size = 16 * 1024;
      ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      return sock;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the front did not take the connection";
  return sock;
}

// Bodies take memory as their bytes come, not as their heads declare; and what one client (its
// credentials, or its address without any) holds of the budget is a share of it: past its share
// its own requests are refused, while another client's body is still taken.
TEST(Hardening, BodiesTakeMemoryAsTheyArriveWithinEachClientsShare) {
  tavelo::FrontLimits limits;
  limits.max_buffered_bytes = 8 * 1024 * 1024;
  limits.max_body_bytes = 1024 * 1024;
  LocalFront f(limits, ok_reply(2));
  const size_t size = 1024 * 1024;
  const std::string body(size, 'b');
  auto head = [&](const std::string& who) {
    return request("POST", "/", bearer(who) + "Content-Length: " + std::to_string(size) + "\r\n");
  };
  auto other_client_is_answered = [&](const std::string& what) {
    int other = connect_to(f.port);
    send_all(other, head("otro") + body);
    EXPECT_EQ(status_of(read_head(other)), 200) << what;
    ::close(other);
  };
  // Sixteen heads declaring twice the budget, and no body byte: they hold nothing.
  std::vector<int> hogs;
  for (int i = 0; i < 16; ++i) {
    hogs.push_back(connect_to(f.port));
    send_all(hogs.back(), head("a"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  other_client_is_answered("beside sixteen declared bodies");
  // The bodies come, all but their last byte: past his share, his own requests are refused.
  for (int sock : hogs) send_all(sock, body.substr(1));
  int refused = 0;
  for (int sock : hogs) {
    pollfd p{sock, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) continue;
    std::string reply = read_head(sock);
    EXPECT_NE(reply.find("Retry-After: "), std::string::npos) << reply;
    refused += status_of(reply) == 503;
  }
  EXPECT_GE(refused, 8);
  other_client_is_answered("beside one client holding his share");
  for (int sock : hogs) ::close(sock);
}

// One client's unread replies never refuse another: past his share of the memory held for
// replies, his own further requests are refused (even those sent at once), another client's are
// answered.
TEST(Hardening, OneClientsUnreadRepliesNeverRefuseAnother) {
  tavelo::FrontLimits limits;
  limits.max_queued_reply_bytes = 4 * 1024 * 1024;
  LocalFront f(limits, ok_reply(2 * 1024 * 1024));
  const std::string ask_a = request("GET", "/", bearer("a"));
  std::vector<int> unread;
  for (int i = 0; i < 6; ++i) {
    unread.push_back(connect_narrow(f.port));
  }
  // Sent at once: all of them are let in before any reply is held.
  for (int sock : unread) send_all(sock, ask_a);
  std::map<int, int> his;
  for (int sock : unread) ++his[status_of(read_head(sock))];
  EXPECT_GE(his[503], 1) << "his replies past his share";
  for (const std::string& other : {bearer("b"), std::string()}) {
    int sock = connect_to(f.port);
    send_all(sock, request("GET", "/", other));
    bool closed = false;
    std::string reply = read_until_close(sock, closed, std::chrono::seconds(3));
    EXPECT_EQ(status_of(reply), 200) << (other.empty() ? "no credentials" : other);
    ::close(sock);
  }
  for (int sock : unread) ::close(sock);
}

// The write floor measures progress: a reader well below the old floor of 16 KiB a second (a
// throttled line) finishes a reply far larger than its first deadline, while one that stops
// reading is cut once a window passes without it taking enough.
TEST(Hardening, AnHonestSlowReaderFinishesWhileAStalledOneIsCut) {
  tavelo::FrontLimits limits;
  limits.write_deadline = std::chrono::seconds(2);
  const size_t size = 256 * 1024;
  LocalFront f(limits, ok_reply(size));
  int stalled = connect_narrow(f.port);
  send_all(stalled, request("GET", "/", bearer("a")));
  int slow = connect_narrow(f.port);
  send_all(slow, request("GET", "/", bearer("b")));
  // 1 KiB each tenth of a second: 10 KiB/s.
  std::string got;
  char buf[1024];
  const auto started = Clock::now();
  bool stalled_cut = false;
  for (auto next = Clock::now(); Clock::now() - started < std::chrono::seconds(60);) {
    next += std::chrono::milliseconds(100);
    std::this_thread::sleep_until(next);
    ssize_t n = ::recv(slow, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) break;
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    if (got.size() >= size + 30 && got.find("\r\n\r\n") + 4 + size <= got.size()) break;
    if (!stalled_cut) {
      pollfd p{stalled, POLLRDHUP, 0};
      stalled_cut = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }
  }
  const size_t head = got.find("\r\n\r\n");
  EXPECT_EQ(status_of(got), 200);
  EXPECT_EQ(head == std::string::npos ? 0 : got.size() - head - 4, size)
      << "cut after " << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count() << " s";
  EXPECT_TRUE(stalled_cut);
  ::close(slow);
  ::close(stalled);
}

// Every 503 the front gives says when to try again and why.
TEST(Hardening, TheFrontsBusyRefusalsSayWhenToRetry) {
  const std::string bare = tavelo::refusal_reply(tavelo::FrontRefusal::busy, {});
  EXPECT_NE(bare.find("\r\nRetry-After: "), std::string::npos) << bare;
  const std::string ours = tavelo::json_refusal(tavelo::ServerSettings{}, tavelo::FrontRequest{}, tavelo::FrontRefusal::busy);
  EXPECT_EQ(status_of(ours), 503);
  EXPECT_NE(ours.find("\r\nRetry-After: "), std::string::npos) << ours;
  EXPECT_FALSE(body_json(ours).value("mensaje", "").empty()) << ours;
}

// Heads of large uploads (and of halving sizes, to leave no room) from clients with no session,
// their bodies never sent, hold no memory and refuse nobody's sign-in or write.
TEST(Hardening, DeclaredUploadsThatNeverComeLockNobodyOut) {
  TestServer s;
  const std::string admin = s.login("admin@demo.test");
  const size_t before = resident_bytes(s.pid());
  auto head = [](size_t size) {
    return request("POST", "/api/documentos",
                   "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: " + std::to_string(size) + "\r\n");
  };
  // Sixty of 10 MiB, then halving sizes down to a few bytes, twice: more than the whole budget.
  std::vector<size_t> sizes(60, 10u << 20);
  for (int round = 0; round < 2; ++round)
    for (int k = 1; k < 24; ++k) sizes.push_back((10u << 20) >> k);
  std::vector<int> heads;
  for (size_t size : sizes) {
    heads.push_back(connect_to(s.port()));
    send_all(heads.back(), head(size));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::map<int, int> statuses;
  for (int i = 0; i < 5; ++i) {
    auto in = s.post("/api/auth/login", {{"email", "vecino1@demo.test"}, {"password", kDemoPassword}});
    ++statuses[in ? in->status : 0];
    auto write = s.post("/api/avisos", {{"titulo", "Corte"}, {"contenido", "Martes."}, {"tipo", "general"}}, admin);
    ++statuses[write ? write->status : 0];
  }
  const size_t during = resident_bytes(s.pid());
  EXPECT_EQ(statuses[200] + statuses[201], 10) << statuses[503] << " x 503";
  EXPECT_LT(during, before + (64u << 20)) << (before >> 20) << " -> " << (during >> 20) << " MiB";
  for (int sock : heads) ::close(sock);
}

TEST(Hardening, HeadsThatCannotBeHttpAreRefusedAtOnce) {
  TestServer s;
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"HTTP/1.1 without Host", "GET /api/auth/me HTTP/1.1\r\n\r\n"},
      {"a TLS handshake", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(64, 'r')},
      {"bare LF line ends", "GET /api/auth/me HTTP/1.1\nHost: 127.0.0.1\n"},
  };
  for (const auto& c : cases) {
    int sock = connect_to(s.port());
    auto started = Clock::now();
    send_all(sock, c.bytes);
    bool closed = false;
    // Well within the head's 10 s deadline: these are refused on sight.
    std::string reply = read_until_close(sock, closed, std::chrono::seconds(5));
    ::close(sock);
    EXPECT_EQ(status_of(reply), 400) << c.what << ": " << reply.substr(0, 60);
    EXPECT_FALSE(body_json(reply).value("mensaje", "").empty()) << c.what;
    EXPECT_TRUE(closed) << c.what;
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5)) << c.what;
  }
  // HTTP/1.0 may leave Host out.
  int sock = connect_to(s.port());
  send_all(sock, "GET /api/auth/me HTTP/1.0\r\n\r\n");
  bool closed = false;
  EXPECT_EQ(status_of(read_until_close(sock, closed)), 401);
  ::close(sock);
}

constexpr const char* kPrlimit = "/usr/bin/prlimit";

// A server limited to `descriptors` (through prlimit), this process's own limit raised first:
// the tests that use it hold several hundred sockets of their own.
std::unique_ptr<TestServer> server_with_descriptors(int descriptors) {
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  own.rlim_cur = own.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &own);
  EXPECT_GE(own.rlim_cur, 1024u);
  const std::string limit = "--nofile=" + std::to_string(descriptors) + ":" + std::to_string(descriptors);
  const std::vector<std::string> launcher = {kPrlimit, limit, "--"};
  return std::make_unique<TestServer>(true, std::vector<std::string>{}, launcher);
}

TEST(Hardening, ADescriptorShortageIsA503AndPassesByItself) {
  if (!std::filesystem::exists(kPrlimit)) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  auto server = server_with_descriptors(512);
  TestServer& s = *server;

  // Every call below runs on a fresh connection, so they reach every event loop and
  // every pool thread, each of which opens its database connection on first use.
  auto calls = [&](std::map<int, int>& statuses, std::string& bad) {
    for (int i = 0; i < 64; ++i) {
      auto r = s.get("/api/auth/me", "x");  // 401 after the session lookup
      int st = r ? r->status : 0;
      ++statuses[st];
      if (st == 503 && mensaje_of(r).empty()) bad = "a 503 without mensaje";
    }
    for (int i = 0; i < 24; ++i) {
      auto r = s.post("/api/auth/login", {{"email", "vecino1@demo.test"}, {"password", kDemoPassword}});
      int st = r ? r->status : 0;
      ++statuses[st];
      if (st == 503 && mensaje_of(r).empty()) bad = "a 503 without mensaje";
    }
  };
  auto text = [](const std::map<int, int>& m) {
    std::string out;
    for (auto [st, n] : m) out += std::to_string(n) + " x " + std::to_string(st) + " ";
    return out;
  };

  // More idle clients than the server has descriptors: the oldest make room for new ones.
  std::vector<int> idle;
  for (int i = 0; i < 700; ++i) {
    int sock = connect_to(s.port());
    if (sock >= 0) idle.push_back(sock);
  }
  std::map<int, int> during;
  std::string bad;
  calls(during, bad);
  for (auto [st, n] : during) EXPECT_TRUE(st == 401 || st == 200 || st == 503) << text(during);
  EXPECT_TRUE(bad.empty()) << bad;

  // Once they have gone, everything answers again, without a restart.
  for (int sock : idle) ::close(sock);
  // The server's loops see those closes in their own time on a loaded machine: wait until one
  // call gets through before counting, so that only a thread left broken fails the counts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    auto r = s.get("/api/auth/me", "x");
    if ((r && r->status == 401) || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::map<int, int> after;
  calls(after, bad);
  EXPECT_EQ(after[401], 64) << text(after);
  EXPECT_EQ(after[200], 24) << text(after);
}

// A few hundred descriptors leave room for a few dozen connections, spread over more loops
// than that: silent clients holding them all make room for another user's call at once,
// whichever loops took them, and a crowd of them is no worse than a few.
TEST(Hardening, SilentConnectionsGiveWayToAnotherUsersCallAtOnce) {
  if (!std::filesystem::exists(kPrlimit)) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  auto server = server_with_descriptors(256);
  TestServer& s = *server;
  for (int silent : {100, 600}) {
    std::vector<int> idle;
    for (int i = 0; i < silent; ++i) {
      int sock = connect_to(s.port());
      if (sock >= 0) idle.push_back(sock);
    }
    for (int i = 0; i < 10; ++i) {
      const auto started = std::chrono::steady_clock::now();
      auto r = s.get("/api/auth/me", "x");
      const auto took = std::chrono::steady_clock::now() - started;
      const int st = r ? r->status : 0;
      EXPECT_TRUE(st == 401 || (st == 503 && !mensaje_of(r).empty())) << silent << " silent: " << st;
      EXPECT_LT(took, std::chrono::seconds(3)) << silent << " silent, call " << i;
      if (HasFailure()) break;  // each further call would wait out the client's timeout too
    }
    for (int sock : idle) ::close(sock);
  }
}

// A low descriptor limit still leaves room for dozens of connections, said at start-up; and a
// crowd of silent clients that come back a second after each drop gives way to one that speaks.
TEST(Hardening, AFloodOfSilentClientsGivesWayToOneThatSpeaks) {
  if (!std::filesystem::exists(kPrlimit)) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  auto server = server_with_descriptors(256);
  TestServer& s = *server;
  const std::string log = s.log();
  const size_t at = log.find("takes up to ");
  ASSERT_NE(at, std::string::npos) << log.substr(0, 400);
  EXPECT_GE(std::stoul(log.substr(at + 12)), 48u) << log.substr(at, 80);

  std::atomic<bool> flooding{true};
  std::vector<std::thread> silent;
  for (int i = 0; i < 100; ++i)
    silent.emplace_back([&] {
      while (flooding) {
        int sock = connect_to(s.port());
        if (sock < 0) {
          std::this_thread::sleep_for(std::chrono::seconds(1));
          continue;
        }
        // Held until the server drops it (or the test ends), then back a second later.
        for (char c; flooding;) {
          pollfd p{sock, POLLIN, 0};
          if (::poll(&p, 1, 200) > 0 && ::recv(sock, &c, 1, MSG_PEEK) <= 0) break;
          if (p.revents & POLLIN) {
            char buf[4096];
            if (::recv(sock, buf, sizeof buf, 0) <= 0) break;
          }
        }
        ::close(sock);
        std::this_thread::sleep_for(std::chrono::seconds(1));
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::map<int, int> statuses;
  for (int i = 0; i < 30; ++i) {
    auto r = s.get("/api/auth/me", "x");
    ++statuses[r ? r->status : 0];
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  flooding = false;
  for (auto& t : silent) t.join();
  EXPECT_GE(statuses[401], 28) << statuses[503] << " x 503, " << statuses[0] << " unanswered";
}

// One whole reply on a kept-alive connection, read by its Content-Length; "" when the server
// closed first or `limit` passed.
std::string read_reply(int s, Clock::duration limit) {
  std::string in;
  char buf[65536];
  const auto end = Clock::now() + limit;
  size_t want = std::string::npos;
  while (in.size() < want) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{s, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return "";
    const ssize_t n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) return "";
    in.append(buf, static_cast<size_t>(n));
    const size_t head = in.find("\r\n\r\n");
    if (want == std::string::npos && head != std::string::npos) {
      const size_t at = in.find("\r\nContent-Length: ");
      want = head + 4 + (at < head ? std::stoul(in.substr(at + 18)) : 0);
    }
  }
  return in;
}

std::string new_notice(const std::string& token) {
  const std::string body = R"({"titulo":"Corte de agua","contenido":"El martes de 9 a 11.","tipo":"general"})";
  return request("POST", "/api/avisos",
                 "Authorization: Bearer " + token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n",
                 body);
}

// Writes waiting for the database's lock (held here by another connection) hold none of the
// threads that read requests: a kept-alive client's next request, sent while they wait, is read
// and answered before the lock is let go, and every write is answered once it is.
TEST(Hardening, RequestsAreAnsweredWhileWritesWaitForTheDatabase) {
  TestServer s;
  const std::string token = s.login("admin@demo.test");
  const std::string me = request("GET", "/api/auth/me", "Authorization: Bearer " + token + "\r\n");
  std::vector<int> kept;
  for (int i = 0; i < 8; ++i) {
    kept.push_back(connect_to(s.port()));
    send_all(kept.back(), me);
    ASSERT_EQ(status_of(read_reply(kept.back(), std::chrono::seconds(30))), 200);
  }
  tavelo::Db db(s.data_dir() + "/data/tavelo.db");
  db.exec_script("BEGIN IMMEDIATE");
  const auto locked = Clock::now();
  // More writes than the server has threads, so every thread that would run them waits.
  std::vector<int> writers;
  for (int i = 0; i < 160; ++i) {
    writers.push_back(connect_to(s.port()));
    send_all(writers.back(), new_notice(token));
  }
  // Idle a while (less than the idle timeout) before their next request.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  for (int sock : kept) send_all(sock, me);
  size_t answered = 0;
  for (int sock : kept)
    if (status_of(read_reply(sock, locked + std::chrono::seconds(4) - Clock::now())) == 200) ++answered;
  EXPECT_EQ(answered, kept.size()) << "answered while the lock was held";
  db.exec_script("ROLLBACK");

  std::map<int, int> statuses;
  for (int sock : writers) {
    const std::string reply = read_reply(sock, std::chrono::seconds(60));
    ++statuses[status_of(reply)];
    const json body = body_json(reply);
    if (status_of(reply) == 503) EXPECT_TRUE(body.is_object() && body["mensaje"].is_string()) << reply;
    ::close(sock);
  }
  for (int sock : kept) ::close(sock);
  for (auto [st, n] : statuses) EXPECT_TRUE(st == 201 || st == 503) << n << " x " << st << " (0: no reply)";
}

// A write that cannot have the database within the busy timeout is told to come back (503 with
// a mensaje and Retry-After), never answered 500; once the lock is free the same write goes through.
TEST(Hardening, AWriteThatCannotHaveTheDatabaseInTimeIsA503) {
  TestServer s;
  const std::string token = s.login("admin@demo.test");
  tavelo::Db db(s.data_dir() + "/data/tavelo.db");
  db.exec_script("BEGIN IMMEDIATE");
  int sock = connect_to(s.port());
  send_all(sock, new_notice(token));
  const std::string busy = read_reply(sock, std::chrono::seconds(60));
  db.exec_script("ROLLBACK");
  EXPECT_EQ(status_of(busy), 503) << busy;
  EXPECT_NE(busy.find("\r\nRetry-After: "), std::string::npos) << busy;
  const json body = body_json(busy);
  EXPECT_TRUE(body.is_object() && body["mensaje"].is_string() && !body["mensaje"].get<std::string>().empty()) << busy;
  send_all(sock, new_notice(token));
  EXPECT_EQ(status_of(read_reply(sock, std::chrono::seconds(30))), 201);
  ::close(sock);
}

// Another community's board publishes notices (each call timed) while `load` runs; the load
// starts after a calm median of the same call is taken. The notices must not wait for the load.
void notices_keep_their_pace_beside(TestServer& s, const char* what, const std::function<void(std::atomic<bool>&)>& load) {
  const std::string other = s.login("admin2@demo.test");
  const json notice = {{"titulo", "Corte de agua"}, {"contenido", "El martes de 9 a 11."}, {"tipo", "general"}};
  std::map<int, int> statuses;
  auto publish = [&] {
    const auto started = Clock::now();
    auto r = s.post("/api/avisos", notice, other);
    ++statuses[r ? r->status : 0];
    return Clock::now() - started;
  };
  std::vector<Clock::duration> calm_times;
  for (int i = 0; i < 7; ++i) calm_times.push_back(publish());
  const auto calm = median(calm_times);
  std::atomic<bool> stop{false};
  std::thread loader([&] { load(stop); });
  // Time for the load to build up.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  std::vector<Clock::duration> beside;
  const auto until = Clock::now() + std::chrono::seconds(3);
  while (beside.size() < 7 || Clock::now() < until) {
    beside.push_back(publish());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop = true;
  loader.join();
  EXPECT_EQ(statuses[201], static_cast<int>(calm_times.size() + beside.size())) << what;
  const auto allowed = 3 * calm + std::chrono::milliseconds(100);
  EXPECT_LT(median(beside), allowed) << what << ": another community's notices took " << ms(median(beside))
                                     << " ms (median of " << beside.size() << ", slowest "
                                     << ms(*std::max_element(beside.begin(), beside.end())) << "), against "
                                     << ms(calm) << " ms before";
}

// A password is hashed before the write that stores it: one resident changing his own
// password over and over, eight at a time, does not hold the database's lock for others.
TEST(Hardening, PasswordChangesDoNotHoldUpOtherWrites) {
  TestServer s;
  const std::string resident = s.login("vecino1@demo.test");
  int changed = 0;
  notices_keep_their_pace_beside(s, "eight loops of password changes", [&](std::atomic<bool>& stop) {
    std::vector<std::thread> loops;
    std::atomic<int> ok{0};
    for (int i = 0; i < 8; ++i)
      loops.emplace_back([&] {
        while (!stop) {
          auto r = s.put("/api/auth/perfil/password",
                         {{"passwordActual", kDemoPassword}, {"passwordNueva", kDemoPassword}}, resident);
          if (r && r->status == 200) ++ok;
        }
      });
    for (auto& t : loops) t.join();
    changed = ok;
  });
  EXPECT_GE(changed, 8) << "the resident's changes went through meanwhile";
}

// Takes the whole replies at the front of `in` off it; returns their statuses.
std::vector<int> take_replies(std::string& in) {
  std::vector<int> statuses;
  for (size_t head = in.find("\r\n\r\n"); head != std::string::npos; head = in.find("\r\n\r\n")) {
    const size_t at = in.find("\r\nContent-Length: ");
    const size_t end = head + 4 + (at < head ? std::stoul(in.substr(at + 18)) : 0);
    if (in.size() < end) break;
    statuses.push_back(status_of(in));
    in.erase(0, end);
  }
  return statuses;
}

// The write lane serves accounts in turn: one resident's flood of cheap writes on 2,000
// connections, each sending its next as soon as its last is answered, never stands ahead of
// another account's write.
TEST(Hardening, AnotherAccountsWriteGoesAheadOfOneAccountsFlood) {
  TestServer s;
  const std::string resident = s.login("vecino1@demo.test");
  const std::string body = R"({"titulo":"Ruido","mensaje":"Se oye un golpe cada noche.","es_publica":false})";
  const std::string query = request("POST", "/api/consultas",
                                    "Authorization: Bearer " + resident +
                                        "\r\nContent-Type: application/json\r\nContent-Length: " +
                                        std::to_string(body.size()) + "\r\n",
                                    body);
  std::map<int, int> flood_statuses;
  notices_keep_their_pace_beside(s, "a flood of one resident's queries", [&](std::atomic<bool>& stop) {
    std::vector<pollfd> flood;
    std::vector<std::string> in;
    for (int i = 0; i < 2000; ++i) {
      const int sock = connect_to(s.port());
      if (sock < 0) continue;
      flood.push_back({sock, POLLIN, 0});
      in.emplace_back();
      send_all(sock, query);
    }
    size_t waiting = flood.size();
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    char buf[65536];
    while (waiting > 0 && Clock::now() < deadline && ::poll(flood.data(), flood.size(), 1000) >= 0) {
      for (size_t i = 0; i < flood.size(); ++i) {
        if (flood[i].fd < 0 || !(flood[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::recv(flood[i].fd, buf, sizeof buf, 0);
        if (n > 0) in[i].append(buf, static_cast<size_t>(n));
        bool done = n <= 0;
        for (int st : take_replies(in[i])) {
          ++flood_statuses[st];
          if (stop) done = true;
          else send_all(flood[i].fd, query);
        }
        if (done) {
          ::close(flood[i].fd);
          flood[i].fd = -1;
          --waiting;
        }
      }
    }
    for (auto& p : flood)
      if (p.fd >= 0) ::close(p.fd);
  });
  for (auto [st, n] : flood_statuses) EXPECT_TRUE(st == 201 || st == 503) << n << " x " << st;
  EXPECT_GT(flood_statuses[201], 2000) << "the flood was served meanwhile";
}

TEST(Sessions, SignOutRecoveryAndResetEndSessions) {
  TestServer s;
  std::string first = s.login("vecino1@demo.test");
  std::string second = s.login("vecino1@demo.test");
  // Signing out ends that session only.
  EXPECT_EQ(s.post("/api/auth/logout", json::object(), first)->status, 200);
  EXPECT_EQ(s.get("/api/auth/me", first)->status, 401);
  EXPECT_EQ(s.get("/api/auth/me", second)->status, 200);

  // Two links: the newer voids the older, before and after it is used.
  for (int i = 0; i < 2; ++i) s.post("/api/auth/recuperar-password", {{"email", "vecino1@demo.test"}});
  auto mails = s.outbox();
  ASSERT_GE(mails.size(), 2u);
  auto token_of = [](const json& mail) {
    std::string link = mail["enlace"];
    return link.substr(link.find("reset=") + 6);
  };
  std::string older = token_of(mails[mails.size() - 2]), newer = token_of(mails.back());
  EXPECT_EQ(s.post("/api/auth/restablecer-password", {{"token", older}, {"password", "nueva-clave-1"}})->status, 400);
  EXPECT_EQ(s.post("/api/auth/restablecer-password", {{"token", newer}, {"password", "nueva-clave-2"}})->status, 200);
  EXPECT_EQ(s.post("/api/auth/restablecer-password", {{"token", older}, {"password", "nueva-clave-3"}})->status, 400);
  // The reset ended every session opened with the old password.
  EXPECT_EQ(s.get("/api/auth/me", second)->status, 401);
  EXPECT_EQ(s.post("/api/auth/login", {{"email", "vecino1@demo.test"}, {"password", "nueva-clave-2"}})->status, 200);

  // Recovery e-mails for one address stop after a few; the reply never tells.
  size_t before = s.outbox().size();
  for (int i = 0; i < 8; ++i) {
    auto r = s.post("/api/auth/recuperar-password", {{"email", "vecino2@demo.test"}});
    EXPECT_EQ(r->status, 200);
  }
  EXPECT_EQ(s.outbox().size() - before, 3u);
}

TEST(Sessions, SigningOutAfterCommunitySwitchesEndsEveryTokenOfThatSignIn) {
  TestServer s;
  std::string laptop = s.login("operador@demo.test");
  std::string phone = s.login("operador@demo.test");
  s.post("/api/auth/perfil/fcm-token", {{"token", "movil"}}, phone);
  s.post("/api/auth/perfil/fcm-token", {{"token", "portatil"}}, laptop);
  // The page keeps only the newest token of each switch.
  std::vector<std::string> chain = {laptop};
  for (const char* comunidad : {"2", "3", "1"}) {
    auto r = s.post(std::string("/api/master/switch/") + comunidad, json::object(), chain.back());
    ASSERT_EQ(r->status, 200) << r->body;
    chain.push_back(body_of(r)["token"]);
  }
  ASSERT_EQ(s.post("/api/auth/logout", json::object(), chain.back())->status, 200);
  for (size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(s.get("/api/auth/me", chain[i])->status, 401) << "token " << i;
  // The other device stays signed in, and only the signed-out one stops getting notifications.
  auto me = s.get("/api/auth/me", phone);
  ASSERT_EQ(me->status, 200);
  EXPECT_EQ(body_of(me)["usuario"]["push_subscription"]["fcm_token"], "movil");
}

TEST(Sessions, PasswordGuessingIsBraked) {
  TestServer s;
  auto login = [&](const std::string& password) {
    return s.post("/api/auth/login", {{"email", "vecino1@demo.test"}, {"password", password}});
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(login("mala-" + std::to_string(i))->status, 401) << i;
  // Now even the right password waits, told so with 429 and how long.
  auto braked = login(kDemoPassword);
  ASSERT_EQ(braked->status, 429);
  EXPECT_FALSE(mensaje_of(braked).empty());
  int wait = std::stoi(braked->get_header_value("Retry-After"));
  EXPECT_GE(wait, 1);
  EXPECT_LE(wait, 30);
  // Other accounts are not held up by it.
  EXPECT_EQ(s.post("/api/auth/login", {{"email", "vecino2@demo.test"}, {"password", kDemoPassword}})->status, 200);
  std::this_thread::sleep_for(std::chrono::seconds(wait));
  EXPECT_EQ(login(kDemoPassword)->status, 200);
}

TEST(Sessions, WrongCurrentPasswordsAreBrakedLikeSignIns) {
  TestServer s;
  std::string token = s.login("vecino1@demo.test");
  auto guess = [&](const std::string& password) {
    return s.put("/api/auth/perfil/password", {{"passwordActual", password}, {"passwordNueva", "otra-clave-1"}}, token);
  };
  // A few wrong guesses are answered as such; then they wait, growing.
  std::optional<httplib::Result> braked;
  for (int i = 0; i < 12 && !braked; ++i) {
    auto r = guess("mala-" + std::to_string(i));
    if (r->status == 429) braked = std::move(r);
    else EXPECT_EQ(r->status, 400) << i;
  }
  ASSERT_TRUE(braked) << "never braked";
  EXPECT_FALSE(mensaje_of(*braked).empty());
  EXPECT_GE(std::stoi((*braked)->get_header_value("Retry-After")), 1);
  // The same brake as the sign-in's: guessing here holds up guessing there.
  EXPECT_EQ(s.post("/api/auth/login", {{"email", "vecino1@demo.test"}, {"password", "mala"}})->status, 429);
  EXPECT_EQ(s.login("vecino2@demo.test").empty(), false);
}

// One address guessing many accounts is braked by its own count, which falls with time alone:
// a right password of the guesser's own, or a change of it that fails, lifts nothing.
TEST(Sessions, AGuesserCannotLiftTheBrakeOnHisAddress) {
  TestServer s(true, [](const std::string&) {}, {"--behind-proxy"});
  const std::string own = s.login("vecino1@demo.test");
  auto send = [&](const char* method, const std::string& path, const json& body, httplib::Headers headers) {
    auto r = std::string(method) == "POST"
                 ? s.client().Post(path, headers, body.dump(), "application/json")
                 : s.client().Put(path, headers, body.dump(), "application/json");
    return r ? r->status : 0;
  };
  const std::pair<const char*, std::function<int(const httplib::Headers&)>> lifts[] = {
      {"a right sign-in of his own",
       [&](const httplib::Headers& from) {
         return send("POST", "/api/auth/login", {{"email", "vecino1@demo.test"}, {"password", kDemoPassword}}, from);
       }},
      {"a change of his own password that fails",
       [&](httplib::Headers from) {
         from.emplace("Authorization", "Bearer " + own);
         return send("PUT", "/api/auth/perfil/password", {{"passwordActual", kDemoPassword}, {"passwordNueva", "x"}},
                     from);
       }},
  };
  int address = 0;
  for (const auto& [what, lift] : lifts) {
    // Each case from an address of its own (the proxy's X-Real-IP).
    const httplib::Headers from{{"X-Real-IP", "203.0.113." + std::to_string(++address)}};
    auto wrong = [&](int i) {
      return send("POST", "/api/auth/login",
                  {{"email", "nadie-" + std::to_string(address) + "-" + std::to_string(i) + "@demo.test"},
                   {"password", "mala"}},
                  from);
    };
    // Just below the address's brake, then the guesser's own call, then on.
    for (int i = 0; i < 19; ++i) ASSERT_EQ(wrong(i), 401) << what << ", guess " << i;
    EXPECT_LT(lift(from), 429) << what;
    bool braked = false;
    for (int i = 19; i < 38 && !braked; ++i) braked = wrong(i) == 429;
    EXPECT_TRUE(braked) << what << " lifted the brake on his address";
  }
}

TEST(Readers, NumbersDatesAndTextAreReadStrictly) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  const json base = {{"nombre", "Los Olivos"}};
  auto save = [&](const char* key, const json& value) {
    json body = base;
    body[key] = value;
    return s.put("/api/configuracion", body, admin);
  };
  for (const char* bad : {"0x10", "1e3", "12abc", "inf", "nan", " 1 2"})
    EXPECT_EQ(save("saldo_cuenta", bad)->status, 400) << bad;
  for (const char* bad : {"2024-02-03Tjunk", "2024-02-30", "2024-02-03 10:00", "03/02/2024"})
    EXPECT_EQ(save("fecha_saldo", bad)->status, 400) << bad;
  ASSERT_EQ(save("saldo_cuenta", "-12.50")->status, 200);
  EXPECT_EQ(body_of(s.get("/api/configuracion", admin))["saldo_cuenta"], -12.5);
  ASSERT_EQ(save("fecha_saldo", "2024-02-03T10:20:00+01:00")->status, 200);
  EXPECT_EQ(body_of(s.get("/api/configuracion", admin))["fecha_saldo"], "2024-02-03");
  // Control characters (NUL above all) are no text; tabs and line breaks are.
  EXPECT_EQ(save("nombre", std::string("Comunidad\0Oculta", 16))->status, 400);
  EXPECT_EQ(save("nombre", "Comunidad\x1b[31m")->status, 400);
  EXPECT_EQ(save("direccion", "Calle Mayor 1\n2º B\tportal")->status, 200);
}

TEST(Sessions, OnePushTokenPerDeviceNewestReported) {
  TestServer s;
  std::string phone = s.login("vecino1@demo.test");
  std::string laptop = s.login("vecino1@demo.test");
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(s.post("/api/auth/perfil/fcm-token", {{"token", "telefono-" + std::to_string(i)}}, phone)->status, 200);
  s.post("/api/auth/perfil/fcm-token", {{"token", "portatil-1"}}, laptop);
  EXPECT_EQ(body_of(s.get("/api/auth/me", phone))["usuario"]["push_subscription"]["fcm_token"], "portatil-1");
  s.post("/api/auth/perfil/fcm-token", {{"token", "telefono-final"}}, phone);
  EXPECT_EQ(body_of(s.get("/api/auth/me", laptop))["usuario"]["push_subscription"]["fcm_token"], "telefono-final");
  // Two devices, two tokens: the phone's 51 registrations left one.
  tavelo::Db db(s.data_dir() + "/data/tavelo.db");
  auto rows = db.query("SELECT COUNT(*) FROM push_tokens p JOIN usuarios u ON u.id = p.usuario_id WHERE u.email = ?1",
                       std::string("vecino1@demo.test"));
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.int64(0), 2);
  // Signing out forgets the device's token.
  s.post("/api/auth/logout", json::object(), phone);
  EXPECT_EQ(body_of(s.get("/api/auth/me", laptop))["usuario"]["push_subscription"]["fcm_token"], "portatil-1");
}

TEST(Uploads, OrphansOlderThanTheGraceAreSweptAtStart) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/tavelo-sweep-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  tavelo::ServerSettings settings;
  settings.data_dir = dir;
  settings.uploads_dir = dir + "/uploads";
  settings.public_origin = "http://127.0.0.1:8787";
  fs::create_directories(settings.uploads_dir);
  {
    tavelo::Db db(dir + "/tavelo.db");
    std::string named = tavelo::store_upload(settings, "a", "png");
    std::string named_absolute = tavelo::store_upload(settings, "b", "jpg");
    std::string orphan = tavelo::store_upload(settings, "c", "png");
    std::string fresh_orphan = tavelo::store_upload(settings, "d", "webp");
    // Named by their owners' rows: a photo by its path, another by its absolute address.
    db.exec("INSERT INTO comunidades (nombre) VALUES ('C')");
    db.exec("INSERT INTO incidencias (comunidad_id, titulo, foto, fecha_creacion) VALUES (1, 'a', ?1, ''), (1, 'b', ?2, '')",
            named, tavelo::absolute_url(settings, named_absolute));
    auto file = [&](const std::string& path) { return fs::path(settings.uploads_dir) / path.substr(9); };
    auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    for (const auto& p : {named, named_absolute, orphan}) fs::last_write_time(file(p), old);
    std::ofstream(settings.uploads_dir + "/leeme.txt") << "not ours";
    fs::last_write_time(settings.uploads_dir + "/leeme.txt", old);

    EXPECT_EQ(tavelo::sweep_orphan_uploads(db, settings, std::chrono::hours(1)), 1u);
    EXPECT_TRUE(fs::exists(file(named)));
    EXPECT_TRUE(fs::exists(file(named_absolute)));
    EXPECT_FALSE(fs::exists(file(orphan)));
    EXPECT_TRUE(fs::exists(file(fresh_orphan)));  // may belong to a record on its way
    EXPECT_TRUE(fs::exists(settings.uploads_dir + "/leeme.txt"));
  }
  fs::remove_all(dir);
}

TEST(Crypto, APasswordCheckWithoutMemoryIsAnErrorNotAWrongPassword) {
  tavelo::init_crypto();
  std::string hash = tavelo::hash_password("clave-correcta");
  EXPECT_TRUE(tavelo::verify_password(hash, "clave-correcta"));
  EXPECT_FALSE(tavelo::verify_password(hash, "otra"));
  EXPECT_FALSE(tavelo::verify_password("$argon2id$v=19$basura", "clave-correcta"));
  // In a child whose address space has no room for the hash's 32 MiB.
  pid_t child = fork();
  if (child == 0) {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    rlimit rl{};
    rl.rlim_cur = rl.rlim_max = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + 8u * 1024u * 1024u;
    setrlimit(RLIMIT_AS, &rl);
    try {
      tavelo::verify_password(hash, "clave-correcta");
      _exit(1);
    } catch (const std::bad_alloc&) {
      _exit(0);
    } catch (...) {
      _exit(2);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tavelo_test
