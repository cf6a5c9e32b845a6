// Races on bookings against a running tavelo-server: 100 residents POST the
// same slot at once (exactly one may win, the rest must get 409), and one
// resident a booking short of his weekly limit fires 20 bookings of different
// slots at once (exactly one may be accepted). Prints the outcome and the wall
// time of each round.
//
// Usage: bench_reservas_carrera DATA_DIR BASE_URL [rounds]
// The residents and their sessions are written straight into the server's
// database (the directory has no call to create residents with a password).
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "api/registry.hpp"
#include "core/calendario.hpp"
#include "core/text.hpp"
#include "db/cuentas_store.hpp"
#include "db/db.hpp"
#include "db/sesiones_store.hpp"

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

struct Host {
  std::string host;
  int port;
};

Host parse_base(const std::string& base) {
  auto rest = base.substr(base.find("://") + 3);
  auto colon = rest.rfind(':');
  return {rest.substr(0, colon), std::stoi(rest.substr(colon + 1))};
}

httplib::Result post(const Host& h, const std::string& path, const json& body, const std::string& token) {
  httplib::Client c(h.host, h.port);
  c.set_read_timeout(30, 0);
  return c.Post(path, {{"Authorization", "Bearer " + token}}, body.dump(), "application/json");
}

// One connection opened ahead, so that all the requests are in flight together:
// opening 100 connections at the same instant would measure the listen backlog
// instead of the booking rules.
int open_connection(const Host& h) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(h.port));
  ::inet_pton(AF_INET, h.host.c_str(), &addr.sin_addr);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  return fd;
}

// Sends one POST on an open connection and reads the reply's status (-1 on failure).
int post_on(int fd, const Host& h, const std::string& token, const std::string& body) {
  std::string req = "POST /api/reservas HTTP/1.1\r\nHost: " + h.host + ":" + std::to_string(h.port) +
                    "\r\nAuthorization: Bearer " + token +
                    "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
  for (size_t sent = 0; sent < req.size();) {
    ssize_t n = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return -1;
    sent += static_cast<size_t>(n);
  }
  std::string reply;
  char buf[4096];
  while (reply.find("\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return -1;
    reply.append(buf, static_cast<size_t>(n));
  }
  // "HTTP/1.1 409 Conflict"
  return std::atoi(reply.c_str() + reply.find(' ') + 1);
}

// Opens a connection per request, then sends them all at once (every thread
// waits at one gate); returns each status and the wall time from the gate's
// opening to the last reply.
std::pair<std::vector<int>, double> fire(const Host& h, const std::vector<std::pair<std::string, json>>& requests) {
  std::vector<int> status(requests.size(), 0);
  std::vector<int> fds;
  // A short pause after each: the server's accept queue is only a few connections deep.
  for (size_t k = 0; k < requests.size(); ++k) {
    fds.push_back(open_connection(h));
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (size_t k = 0; k < requests.size(); ++k)
    threads.emplace_back([&, k] {
      std::string body = requests[k].second.dump();
      {
        std::unique_lock<std::mutex> lock(m);
        ++ready;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
      }
      status[k] = post_on(fds[k], h, requests[k].first, body);
      ::close(fds[k]);
    });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return ready == static_cast<int>(requests.size()); });
  }
  auto start = Clock::now();
  {
    std::lock_guard<std::mutex> lock(m);
    open = true;
  }
  cv.notify_all();
  for (auto& t : threads) t.join();
  return {status, std::chrono::duration<double, std::milli>(Clock::now() - start).count()};
}

std::string summary(const std::vector<int>& status) {
  std::map<int, int> count;
  for (int s : status) ++count[s];
  std::string out;
  for (auto [s, n] : count) out += (out.empty() ? "" : ", ") + std::to_string(n) + "x" + std::to_string(s);
  return out;
}

json week() {
  json dias = json::array();
  for (const char* d : {"lunes", "martes", "miercoles", "jueves", "viernes", "sabado", "domingo"})
    dias.push_back({{"dia", d}, {"activo", true}, {"tramos", {{{"inicio", "00:00"}, {"fin", "23:30"}}}}});
  return dias;
}

std::string hhmm(int minutes) { return tavelo::time_of_minutes(minutes); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DATA_DIR BASE_URL [rounds]\n", argv[0]);
    return 2;
  }
  const std::string data = argv[1];
  const Host h = parse_base(argv[2]);
  const int rounds = argc > 3 ? std::stoi(argv[3]) : 5;

  tavelo::Db db(data + "/tavelo.db");
  int64_t comunidad = 0;
  {
    auto s = db.query("SELECT id FROM comunidades WHERE cif = ?1", tavelo::kDemoCif1);
    if (!s.step()) {
      std::fprintf(stderr, "the demo community is missing (start the server with --seed-demo)\n");
      return 1;
    }
    comunidad = s.int64(0);
  }
  auto admin = tavelo::find_account_by_email(db, "admin@demo.test");
  std::string admin_token = tavelo::create_session(db, admin->id, comunidad);
  std::vector<std::string> tokens;
  for (int k = 0; k < 100; ++k) {
    tavelo::NuevaCuenta n;
    n.comunidad_id = comunidad;
    n.nombre = "Vecino de prueba " + std::to_string(k);
    n.email = "carrera" + std::to_string(k) + "@bench.test";
    n.piso = std::to_string(k / 4 + 1) + "º " + static_cast<char>('A' + k % 4);
    tokens.push_back(tavelo::create_session(db, tavelo::create_account(db, n), comunidad));
  }

  // One facility with a generous limit for the slot race, one with three a week for the limit race.
  for (auto [nombre, limite, periodo] : {std::tuple{"Carrera", 1000, "dia"}, std::tuple{"Semanal", 3, "semana"}}) {
    auto r = post(h, "/api/instalaciones",
                  {{"nombre", nombre}, {"duracion_minutos", 30}, {"limite_reservas", limite}, {"periodo_limite", periodo},
                   {"normas", ""}, {"horarios", week()}},
                  admin_token);
    if (!r || r->status != 201) {
      std::fprintf(stderr, "could not create the facility %s: %s\n", nombre, r ? r->body.c_str() : "no reply");
      return 1;
    }
  }

  int64_t today = *tavelo::days_of_iso(tavelo::today_iso());
  bool ok = true;
  std::vector<double> slot_ms, limit_ms;
  for (int round = 0; round < rounds; ++round) {
    // 100 residents, one slot.
    const std::string fecha = tavelo::iso_of_days(today + 1 + round);
    std::vector<std::pair<std::string, json>> same_slot;
    for (const auto& t : tokens)
      same_slot.push_back({t, {{"instalacion", "Carrera"}, {"fecha", fecha}, {"hora_inicio", "10:00"}, {"hora_fin", "10:30"}}});
    auto [s1, ms1] = fire(h, same_slot);
    int won = static_cast<int>(std::count(s1.begin(), s1.end(), 201));
    int refused = static_cast<int>(std::count(s1.begin(), s1.end(), 409));
    bool good1 = won == 1 && refused == 99;
    ok = ok && good1;
    slot_ms.push_back(ms1);
    std::printf("round %d  same slot, 100 residents:     %-18s %8.1f ms  %s\n", round + 1, summary(s1).c_str(), ms1,
                good1 ? "ok" : "WRONG");

    // One resident, two of three weekly bookings made (in a week of its own), 20 slots at once.
    const std::string semana = tavelo::iso_of_days(today + 14 + 7 * round);
    const std::string& yo = tokens[round % tokens.size()];
    for (int k = 0; k < 2; ++k)
      post(h, "/api/reservas",
           {{"instalacion", "Semanal"}, {"fecha", semana}, {"hora_inicio", hhmm(k * 30)}, {"hora_fin", hhmm(k * 30 + 30)}},
           yo);
    std::vector<std::pair<std::string, json>> at_limit;
    for (int k = 0; k < 20; ++k)
      at_limit.push_back({yo, {{"instalacion", "Semanal"}, {"fecha", semana}, {"hora_inicio", hhmm(120 + k * 30)},
                               {"hora_fin", hhmm(150 + k * 30)}}});
    auto [s2, ms2] = fire(h, at_limit);
    int accepted = static_cast<int>(std::count(s2.begin(), s2.end(), 201));
    bool good2 = accepted == 1 && std::count(s2.begin(), s2.end(), 409) == 19;
    ok = ok && good2;
    limit_ms.push_back(ms2);
    std::printf("round %d  one resident, 1 left, 20 slots: %-18s %8.1f ms  %s\n", round + 1, summary(s2).c_str(), ms2,
                good2 ? "ok" : "WRONG");
  }
  std::printf("wall time, median of %d: same slot %.1f ms (max %.1f), weekly limit %.1f ms (max %.1f)\n", rounds,
              median(slot_ms), *std::max_element(slot_ms.begin(), slot_ms.end()), median(limit_ms),
              *std::max_element(limit_ms.begin(), limit_ms.end()));
  return ok ? 0 : 1;
}
