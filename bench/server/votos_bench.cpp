// 200 residents vote at the same moment on one poll: every vote must be counted
// exactly once. Run by votaciones.sh against a started server; the voters'
// accounts and sessions are made directly in the server's database (the same
// file, WAL mode), then every vote goes over HTTP on its own connection, all
// released together; the wall time runs from the release to the last reply.
//
//   votos_bench DATA_DIR PORT [VOTERS]
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <latch>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "db/cuentas_store.hpp"
#include "db/db.hpp"
#include "db/sesiones_store.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;
const char* const kOpciones[] = {"Sí", "No", "Me es indiferente", "Prefiero debatirlo en junta"};

struct Round {
  std::vector<double> ms;
  std::vector<int> status;
  double wall_ms = 0;
};

// A loopback connection opened before the clock starts. Debian's HTTP library
// listens with a backlog of 5: 200 connects at once overflow the accept queue and
// many of those connections are closed unanswered, which measures the handshake,
// not the vote. So the connections are opened first, a few milliseconds apart,
// and then every vote is sent at once.
int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    ::usleep(20000);
  }
  std::perror("connect");
  std::exit(1);
}

// One request on an open connection ("Connection: close"); returns the status, -1 when none came.
int send_vote(int fd, int64_t poll, const std::string& token, const std::string& opcion) {
  const std::string body = json{{"opcion", opcion}}.dump();
  const std::string req = "POST /api/votaciones/" + std::to_string(poll) + "/votar HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                          "Authorization: Bearer " + token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  if (::write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) return -1;
  std::string reply;
  char buf[2048];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<size_t>(n));
  if (reply.size() < 12 || reply.compare(0, 5, "HTTP/") != 0) return -1;
  return std::stoi(reply.substr(9, 3));
}

// All voters start together on a latch; each sends one vote on its own connection.
Round vote_round(int port, int64_t poll, const std::vector<std::string>& tokens) {
  Round r;
  r.ms.resize(tokens.size());
  r.status.resize(tokens.size());
  std::vector<int> fds;
  for (size_t i = 0; i < tokens.size(); ++i) {
    fds.push_back(connect_loopback(port));
    ::usleep(3000);  // lets the server accept each one: its accept queue holds 5
  }
  std::latch ready(static_cast<std::ptrdiff_t>(tokens.size()) + 1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < tokens.size(); ++i) {
    threads.emplace_back([&, i] {
      ready.arrive_and_wait();
      auto t0 = Clock::now();
      r.status[i] = send_vote(fds[i], poll, tokens[i], kOpciones[i % 4]);
      r.ms[i] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      ::close(fds[i]);
    });
  }
  const auto start = Clock::now();
  ready.arrive_and_wait();
  for (auto& t : threads) t.join();
  r.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return r;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(k, v.size() - 1)];
}

void report(const char* what, const Round& r, int expected_status) {
  int ok = static_cast<int>(std::count(r.status.begin(), r.status.end(), expected_status));
  std::map<int, int> by_status;
  for (int s : r.status) ++by_status[s];
  if (by_status.size() > 1) {
    std::printf("  statuses:");
    for (auto [s, n] : by_status) std::printf(" %d x%d", s, n);
    std::printf("\n");
  }
  std::printf("%-26s wall %7.1f ms   p50 %6.1f ms   p99 %6.1f ms   max %6.1f ms   %d/%zu answered %d\n", what,
              r.wall_ms, percentile(r.ms, 0.50), percentile(r.ms, 0.99), percentile(r.ms, 1.0), ok, r.status.size(),
              expected_status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DATA_DIR PORT [VOTERS]\n", argv[0]);
    return 2;
  }
  const std::string data = argv[1];
  const int port = std::stoi(argv[2]);
  const int voters = argc > 3 ? std::stoi(argv[3]) : 200;

  tavelo::Db db(data + "/tavelo.db");
  auto admin = tavelo::find_account_by_email(db, "admin@demo.test");
  if (!admin) {
    std::fprintf(stderr, "the demo accounts are missing (start the server with --seed-demo)\n");
    return 2;
  }
  const int64_t comunidad = admin->comunidad_id;
  std::vector<std::string> tokens;
  db.transaction([&] {
    for (int i = 0; i < voters; ++i) {
      tavelo::NuevaCuenta n;
      n.comunidad_id = comunidad;
      n.nombre = "Votante " + std::to_string(i + 1);
      n.email = "votante" + std::to_string(i + 1) + "@bench.test";
      n.piso = std::to_string(i / 8 + 1) + "º " + static_cast<char>('A' + i % 8);
      tokens.push_back(tavelo::create_session(db, tavelo::create_account(db, n), comunidad));
    }
  });
  const std::string admin_token = tavelo::create_session(db, admin->id, comunidad);

  httplib::Client c("127.0.0.1", port);
  json opciones = json::array();
  for (auto* o : kOpciones) opciones.push_back(o);
  httplib::MultipartFormDataItems form = {{"titulo", "Sondeo de carga", "", ""},
                                          {"descripcion", "", "", ""},
                                          {"fecha_fin", "", "", ""},
                                          {"opciones", opciones.dump(), "", ""}};
  auto created = c.Post("/api/votaciones", {{"Authorization", "Bearer " + admin_token}}, form);
  if (!created || created->status != 201) {
    std::fprintf(stderr, "could not create the poll: %s\n", created ? created->body.c_str() : "no reply");
    return 1;
  }
  const int64_t poll = json::parse(created->body)["id"];

  Round first = vote_round(port, poll, tokens);
  Round again = vote_round(port, poll, tokens);  // everyone a second time: all refused

  auto list = json::parse(c.Get("/api/votaciones", {{"Authorization", "Bearer " + admin_token}})->body);
  int64_t counted = -1;
  std::vector<int64_t> per_option;
  for (const auto& v : list)
    if (v["id"] == poll) {
      counted = 0;
      for (auto* o : kOpciones) {
        per_option.push_back(v["opciones"][o].get<int64_t>());
        counted += per_option.back();
      }
    }

  std::printf("%d voters, one poll, one connection each (%u cores)\n", voters, std::thread::hardware_concurrency());
  report("first vote of each", first, 201);
  report("second vote of each", again, 409);
  bool exact = counted == voters;
  for (size_t k = 0; k < per_option.size(); ++k)
    exact = exact && per_option[k] == voters / 4 + (static_cast<int>(k) < voters % 4 ? 1 : 0);
  std::printf("counted %lld of %d votes, per option", static_cast<long long>(counted), voters);
  for (auto n : per_option) std::printf(" %lld", static_cast<long long>(n));
  std::printf(": %s\n", exact ? "each counted exactly once" : "MISMATCH");
  const bool all_ok = std::count(first.status.begin(), first.status.end(), 201) == voters &&
                      std::count(again.status.begin(), again.status.end(), 409) == voters;
  return exact && all_ok ? 0 : 1;
}
