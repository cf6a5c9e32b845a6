// Facilities and bookings through real HTTP: schedules stored as sent and
// checked, unique names, the slot rules and limits re-checked on every booking,
// who may see and cancel what, and one winner when many book the same slot.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/calendario.hpp"
#include "core/text.hpp"
#include "server_fixture.hpp"

using namespace tavelo_test;

namespace {

// Day names in Monday-to-Sunday order, spelled as the API expects them.
const char* const kDias[] = {"lunes", "martes", "miercoles", "jueves", "viernes", "sabado", "domingo"};

// Builds a seven-day schedule, every day active with one slice from inicio to fin, by default
// 08:00 to 22:00.
json week(const std::string& inicio = "08:00", const std::string& fin = "22:00") {
  json dias = json::array();
  for (const char* d : kDias) dias.push_back({{"dia", d}, {"activo", true}, {"tramos", {{{"inicio", inicio}, {"fin", fin}}}}});
  return dias;
}

// A valid facility body with 60-minute slots and empty normas; callers change single keys to build
// faulty cases.
json facility(const std::string& nombre, int limite = 1, const std::string& periodo = "dia", json horarios = week()) {
  return {{"nombre", nombre},       {"duracion_minutos", 60}, {"limite_reservas", limite},
          {"periodo_limite", periodo}, {"normas", ""},          {"horarios", std::move(horarios)}};
}

// Expects 201 but still returns -1 on failure, so a test can go on and report its other checks.
int64_t create(const TestServer& s, const std::string& token, const json& body) {
  auto r = s.post("/api/instalaciones", body, token);
  EXPECT_EQ(r->status, 201) << r->body;
  return r->status == 201 ? body_of(r)["id"].get<int64_t>() : -1;
}

// A day `n` days from today on the server's clock.
std::string day(int64_t n) { return tavelo::iso_of_days(*tavelo::days_of_iso(tavelo::today_iso()) + n); }

// The next Monday at least a week ahead, so that its whole week lies in the future.
int64_t monday_ahead() {
  // Starting the search at 7 keeps the whole week ahead; if today is a Tuesday, n runs from 7 up
  // to 13, where the weekday is Monday.
  int64_t today = *tavelo::days_of_iso(tavelo::today_iso());
  int64_t n = 7;
  while (tavelo::weekday_of_days(today + n) != 1) ++n;
  return n;
}

// One booking attempt of a table and the status it must get.
struct BookingCase {
  // Label printed with a failing expectation.
  const char* what;
  // Facility name, ISO date and the two times, sent as given.
  std::string instalacion, fecha, inicio, fin;
  // Status the booking attempt must get.
  int status;
};

// Posts one booking with the facility named, not referenced by id.
httplib::Result book(const TestServer& s, const std::string& token, const std::string& instalacion,
                     const std::string& fecha, const std::string& inicio, const std::string& fin) {
  return s.post("/api/reservas", {{"instalacion", instalacion}, {"fecha", fecha}, {"hora_inicio", inicio}, {"hora_fin", fin}},
                token);
}

std::string query(const std::string& path, const std::string& instalacion, const std::string& fecha) {
  // Facility names hold accents and blanks, so they are encoded; the date goes in as given.
  return path + "?instalacion=" + httplib::detail::encode_query_param(instalacion) + "&fecha=" + fecha;
}

httplib::Result del(const TestServer& s, const std::string& path, const std::string& token) {
  // DELETE through the raw request with no body and no content type.
  return s.raw("DELETE", path, "", "", token);
}

}  // namespace

TEST(Instalaciones, SchedulesRoundTripAndBadInputStoresNothing) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  std::string vecino = s.login("vecino1@demo.test");
  std::string operador = s.login("operador@demo.test");
  // Count before creating, so a later count can prove only one facility was added.
  size_t seeded = body_of(s.get("/api/instalaciones", vecino)).size();

  // An inactive day keeps slices the editor would refuse on an open day, and a day may have none.
  json horarios = week();
  // Tuesday is inactive, so its reversed slice and its slice with an empty start must be kept
  // without being checked.
  horarios[1] = {{"dia", "martes"}, {"activo", false}, {"tramos", {{{"inicio", "22:00"}, {"fin", "08:00"}}, {{"inicio", ""}, {"fin", "10:00"}}}}};
  // Wednesday has no slices at all, and Thursday lists its afternoon before its morning; both must
  // come back exactly as sent.
  horarios[2]["tramos"] = json::array();
  horarios[3]["tramos"] = {{{"inicio", "16:00"}, {"fin", "20:00"}}, {{"inicio", "09:00"}, {"fin", "13:00"}}};
  // Quotes, HTML and an apostrophe in the name must be stored verbatim, as must the newline in
  // normas.
  json body = facility("Pista \"1\" de <b>Pádel</b> d'Ana", 2, "semana", horarios);
  body["normas"] = "Zapatillas\nde suela blanca";
  int64_t id = create(s, admin, body);
  json stored;
  for (const auto& i : body_of(s.get("/api/instalaciones", vecino)))
    if (i["id"] == id) stored = i;
  // Each sent key comes back unchanged, horarios in its sent order and as an array, not as text.
  for (const char* key : {"nombre", "duracion_minutos", "limite_reservas", "periodo_limite", "normas", "horarios"})
    EXPECT_EQ(stored[key], body[key]) << key;
  EXPECT_TRUE(stored["horarios"].is_array());

  struct Case {
    const char* what;
    json body;
    int status;
  };
  // Copies a valid body named "Nueva" and replaces one key, so each case carries a single fault.
  auto with = [&](const char* key, json value) {
    json b = facility("Nueva");
    b[key] = std::move(value);
    return b;
  };
  // Replaces Monday with one slice, active by default, so the slice is checked.
  auto slice = [&](const char* inicio, const char* fin, bool activo = true) {
    json h = week();
    h[0] = {{"dia", "lunes"}, {"activo", activo}, {"tramos", {{{"inicio", inicio}, {"fin", fin}}}}};
    return with("horarios", h);
  };
  // dup_day renames Tuesday to lunes, giving Monday twice; bad_day capitalises Sunday, which must
  // not match the lower-case name.
  json dup_day = week();
  dup_day[1]["dia"] = "lunes";
  json bad_day = week();
  bad_day[6]["dia"] = "Domingo";
  // Times need two-digit hours, so "9:00" is refused; the two taken-name cases get 409, all others
  // 400.
  const Case cases[] = {
      {"horarios as text", with("horarios", week().dump()), 400},
      {"horarios object", with("horarios", json::object()), 400},
      {"no horarios", [&] { json b = facility("Nueva"); b.erase("horarios"); return b; }(), 400},
      {"25:00", slice("08:00", "25:00"), 400},
      {"9:00", slice("9:00", "12:00"), 400},
      {"end before start", slice("22:00", "08:00"), 400},
      {"end equals start", slice("10:00", "10:00"), 400},
      {"empty end", slice("08:00", ""), 400},
      {"empty start", slice("", "12:00"), 400},
      {"same day twice", with("horarios", dup_day), 400},
      {"unknown day", with("horarios", bad_day), 400},
      {"oversized schedule", [&] { json h = week(); h[0]["nota"] = std::string(40000, 'x'); return with("horarios", h); }(), 400},
      {"activo as text", [&] { json h = week(); h[0]["activo"] = "si"; return with("horarios", h); }(), 400},
      {"slot length 0", with("duracion_minutos", 0), 400},
      {"slot length as text", with("duracion_minutos", "60"), 400},
      {"limit 0", with("limite_reservas", 0), 400},
      {"period year", with("periodo_limite", "anio"), 400},
      {"blank name", with("nombre", "  "), 400},
      {"taken name", with("nombre", body["nombre"]), 409},
      {"taken name in other letter case, with blanks", with("nombre", " PISTA \"1\" DE <B>PÁDEL</B> D'ANA\t"), 409},
  };
  // Each case must get its status and a non-empty message.
  for (const auto& c : cases) {
    auto r = s.post("/api/instalaciones", c.body, admin);
    EXPECT_EQ(r->status, c.status) << c.what;
    EXPECT_FALSE(mensaje_of(r).empty()) << c.what;
  }
  // A body that is not JSON is refused too.
  EXPECT_EQ(s.raw("POST", "/api/instalaciones", "no es json", "application/json", admin)->status, 400);
  // Exactly the one facility created above exists beyond the seeded ones.
  EXPECT_EQ(body_of(s.get("/api/instalaciones", vecino)).size(), seeded + 1);
  // A bad edit leaves the stored record as it was.
  json bad_edit = body;
  // Monday's first slice now ends at 07:00, before its 08:00 start.
  bad_edit["horarios"][0]["tramos"][0]["fin"] = "07:00";
  EXPECT_EQ(s.put("/api/instalaciones/" + std::to_string(id), bad_edit, admin)->status, 400);
  for (const auto& i : body_of(s.get("/api/instalaciones", vecino))) {
    if (i["id"] == id) {
      // The record still holds the schedule first stored.
      EXPECT_EQ(i["horarios"], horarios);
    }
  }

  // Roles: residents read only; the operator manages like the board.
  EXPECT_EQ(s.post("/api/instalaciones", facility("De un vecino"), vecino)->status, 403);
  EXPECT_EQ(s.put("/api/instalaciones/" + std::to_string(id), facility("X"), vecino)->status, 403);
  EXPECT_EQ(del(s, "/api/instalaciones/" + std::to_string(id), vecino)->status, 403);
  EXPECT_EQ(s.get("/api/instalaciones/" + std::to_string(id) + "/reservas", vecino)->status, 403);
  // The operator creates with 201, as the admin does.
  int64_t op = create(s, operador, facility("Del operador"));
  // Without a token even the list is refused.
  EXPECT_EQ(s.get("/api/instalaciones")->status, 401);

  // Another community sees none of them.
  std::string admin2 = s.login("admin2@demo.test");
  // Facilities of another community are missing from the list, and editing or deleting them
  // answers 404.
  for (const auto& i : body_of(s.get("/api/instalaciones", admin2))) EXPECT_NE(i["id"], id);
  EXPECT_EQ(s.put("/api/instalaciones/" + std::to_string(op), facility("Robada"), admin2)->status, 404);
  EXPECT_EQ(del(s, "/api/instalaciones/" + std::to_string(op), admin2)->status, 404);

  // A rename onto a taken name is refused; onto its own name is fine.
  EXPECT_EQ(s.put("/api/instalaciones/" + std::to_string(op), facility(body["nombre"]), admin)->status, 409);
  // Its own name with a new limit and period saves.
  EXPECT_EQ(s.put("/api/instalaciones/" + std::to_string(op), facility("Del operador", 3, "mes"), admin)->status, 200);

  // Names are kept trimmed and compared ignoring letter case, accented capitals too; a
  // facility may change the letter case of its own name.
  auto sauna = s.post("/api/instalaciones", facility("  Sauna Ñandú Ÿ Ł  "), admin);
  ASSERT_EQ(sauna->status, 201) << sauna->body;
  EXPECT_EQ(body_of(sauna)["nombre"], "Sauna Ñandú Ÿ Ł");
  const std::string sauna_path = "/api/instalaciones/" + std::to_string(body_of(sauna)["id"].get<int64_t>());
  // Lower-case forms, including ÿ for Ÿ and ł for Ł, and a capitalised form with a newline all
  // clash, on create and on renaming another facility.
  for (const char* nombre : {"sauna ñandú ÿ ł", " SAUNA ÑANDÚ Ÿ Ł\n"}) {
    EXPECT_EQ(s.post("/api/instalaciones", facility(nombre), admin)->status, 409) << nombre;
    EXPECT_EQ(s.put("/api/instalaciones/" + std::to_string(op), facility(nombre), admin)->status, 409) << nombre;
  }
  // The facility itself may change the case of its own name.
  EXPECT_EQ(s.put(sauna_path, facility("SAUNA ÑANDÚ Ÿ Ł"), admin)->status, 200);
  // Letters that differ by more than case are other names.
  EXPECT_EQ(s.post("/api/instalaciones", facility("Sauna Nandu Y L"), admin)->status, 201);
}

TEST(Reservas, SlotRulesAreCheckedOnEveryBooking) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  std::string v1 = s.login("vecino1@demo.test");
  std::string v2 = s.login("vecino2@demo.test");
  json horarios = week();
  // Wednesday is closed but keeps its slices; Monday lists 16:00–20:00 before 09:00–13:00, with
  // 90-minute slots and five bookings a week.
  int64_t monday = monday_ahead();
  horarios[2]["activo"] = false;  // closed on Wednesdays, slices kept
  horarios[0]["tramos"] = {{{"inicio", "16:00"}, {"fin", "20:00"}}, {{"inicio", "09:00"}, {"fin", "13:00"}}};
  json body = facility("Pádel", 5, "semana", horarios);
  body["duracion_minutos"] = 90;
  create(s, admin, body);
  const std::string lunes = day(monday);

  // Accepted, and the stored times come back cut to hours and minutes.
  auto r = book(s, v1, "Pádel", lunes, "09:00:00", "10:30:00");  // seconds are ignored
  ASSERT_EQ(r->status, 201) << r->body;
  json reserva = body_of(r);
  EXPECT_EQ(reserva["hora_inicio"], "09:00");
  EXPECT_EQ(reserva["hora_fin"], "10:30");
  EXPECT_EQ(reserva["instalacion"], "Pádel");

  // The morning grid is 09:00–10:30 and 10:30–12:00, so 12:00–13:30 runs past 13:00 and 09:30 is
  // off the grid; v2 stays under the weekly limit of five while these are refused.
  const BookingCase cases[] = {
      {"taken by another", "Pádel", lunes, "09:00", "10:30", 409},
      {"the slice's short remainder", "Pádel", lunes, "12:00", "13:30", 400},
      {"not on the grid", "Pádel", lunes, "09:30", "11:00", 400},
      {"two slots at once", "Pádel", lunes, "16:00", "19:00", 400},
      {"before opening", "Pádel", lunes, "07:30", "09:00", 400},
      {"closed day", "Pádel", day(monday + 2), "09:00", "10:30", 400},
      {"yesterday", "Pádel", day(-1), "09:00", "10:30", 400},
      {"over a year ahead", "Pádel", day(400), "09:00", "10:30", 400},
      {"not a date", "Pádel", "2025-02-30", "09:00", "10:30", 400},
      {"bad time", "Pádel", lunes, "25:00", "26:30", 400},
      {"no slot chosen", "Pádel", lunes, "", "", 400},
      {"unknown facility", "Tenis", lunes, "09:00", "10:30", 404},
  };
  for (const auto& c : cases) {
    auto rr = book(s, v2, c.instalacion, c.fecha, c.inicio, c.fin);
    EXPECT_EQ(rr->status, c.status) << c.what;
    EXPECT_FALSE(mensaje_of(rr).empty()) << c.what;
  }
  // The afternoon slice, listed first in the schedule, books as well.
  EXPECT_EQ(book(s, v2, "Pádel", lunes, "17:30", "19:00")->status, 201);

  // The day's bookings are times only, never who booked.
  json dia = body_of(s.get(query("/api/reservas/dia", "Pádel", lunes), v2));
  ASSERT_EQ(dia.size(), 2u);
  EXPECT_EQ(dia[0], json({{"hora_inicio", "09:00"}, {"hora_fin", "10:30"}}));
  // An unknown facility gives 404 and a date that does not parse gives 400.
  EXPECT_EQ(s.get(query("/api/reservas/dia", "Tenis", lunes), v2)->status, 404);
  EXPECT_EQ(s.get(query("/api/reservas/dia", "Pádel", "ayer"), v2)->status, 400);

  // Own active bookings; only the owner cancels, and the slot is free again.
  json mine = body_of(s.get("/api/reservas/mis-reservas", v1));
  ASSERT_EQ(mine.size(), 1u);
  const std::string path = "/api/reservas/" + std::to_string(mine[0]["id"].get<int64_t>());
  // The admin and another resident of the same community get 403; the admin of another community
  // gets 404.
  for (const auto& other : {v2, admin}) EXPECT_EQ(del(s, path, other)->status, 403);
  EXPECT_EQ(del(s, path, s.login("admin2@demo.test"))->status, 404);
  // A cancelled booking is gone, so cancelling again gives 404.
  EXPECT_EQ(del(s, path, v1)->status, 200);
  EXPECT_EQ(del(s, path, v1)->status, 404);
  EXPECT_TRUE(body_of(s.get("/api/reservas/mis-reservas", v1)).empty());
  // The cancelled slot can be booked by someone else.
  EXPECT_EQ(book(s, v2, "Pádel", lunes, "09:00", "10:30")->status, 201);
}

TEST(Reservas, LimitsPerDayWeekAndMonth) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  std::string v1 = s.login("vecino1@demo.test");
  std::string v2 = s.login("vecino2@demo.test");
  create(s, admin, facility("Diaria", 1, "dia"));
  create(s, admin, facility("Semanal", 2, "semana"));
  create(s, admin, facility("Mensual", 2, "mes"));
  int64_t monday = monday_ahead();
  // Asks the limit check for v1 unless another token is passed.
  auto verdict = [&](const std::string& inst, const std::string& fecha, const std::string& token = "") {
    return body_of(s.get(query("/api/reservas/verificar-limite", inst, fecha), token.empty() ? v1 : token));
  };

  // One booking fills the daily limit of one, and the check then gives the message shown.
  EXPECT_EQ(verdict("Diaria", day(monday))["excedido"], false);
  EXPECT_EQ(book(s, v1, "Diaria", day(monday), "08:00", "09:00")->status, 201);
  json v = verdict("Diaria", day(monday));
  EXPECT_EQ(v["excedido"], true);
  EXPECT_EQ(v["mensaje"], "Has alcanzado el límite de 1 reserva por día para esta instalación.");
  // The refused booking carries the same message the check gave.
  auto refused = book(s, v1, "Diaria", day(monday), "10:00", "11:00");
  EXPECT_EQ(refused->status, 409);
  EXPECT_EQ(mensaje_of(refused), v["mensaje"]);
  // Another day has its own count.
  EXPECT_EQ(book(s, v1, "Diaria", day(monday + 1), "10:00", "11:00")->status, 201);
  EXPECT_EQ(verdict("Diaria", day(monday), v2)["excedido"], false);  // per user

  // Monday and Sunday share a week; the next Monday starts a new one.
  EXPECT_EQ(book(s, v1, "Semanal", day(monday), "08:00", "09:00")->status, 201);
  EXPECT_EQ(book(s, v1, "Semanal", day(monday + 6), "08:00", "09:00")->status, 201);
  EXPECT_EQ(verdict("Semanal", day(monday + 3))["excedido"], true);
  EXPECT_EQ(book(s, v1, "Semanal", day(monday + 3), "08:00", "09:00")->status, 409);
  EXPECT_EQ(verdict("Semanal", day(monday + 7))["excedido"], false);
  EXPECT_EQ(book(s, v1, "Semanal", day(monday + 7), "08:00", "09:00")->status, 201);
  // Per facility: the weekly one does not count on the daily one's week.
  EXPECT_EQ(verdict("Diaria", day(monday + 2))["excedido"], false);

  // The calendar month of the date: its first and last day count together.
  std::string next = day(40).substr(0, 8);
  int64_t first = *tavelo::days_of_iso(next + "01");
  std::string last = tavelo::iso_of_days(*tavelo::days_of_iso(tavelo::iso_of_days(first + 31).substr(0, 8) + "01") - 1);
  // Its first and last days fill the limit of two, so mid-month is over it and the next month is
  // not.
  EXPECT_EQ(book(s, v1, "Mensual", next + "01", "08:00", "09:00")->status, 201);
  EXPECT_EQ(book(s, v1, "Mensual", last, "08:00", "09:00")->status, 201);
  EXPECT_EQ(verdict("Mensual", next + "15")["excedido"], true);
  EXPECT_EQ(verdict("Mensual", tavelo::iso_of_days(first + 31))["excedido"], false);

  // Unknown facility gives 404 and a date that does not parse gives 400.
  EXPECT_EQ(s.get(query("/api/reservas/verificar-limite", "Nada", day(1)), v1)->status, 404);
  EXPECT_EQ(s.get(query("/api/reservas/verificar-limite", "Diaria", "x"), v1)->status, 400);
}

TEST(Reservas, UsageActivityAndDeletionGoTogether) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  std::string v2 = s.login("vecino2@demo.test");
  // Two bookings on different days, since the daily limit is one.
  int64_t id = create(s, admin, facility("Sala"));
  ASSERT_EQ(book(s, v2, "Sala", day(1), "10:00", "11:00")->status, 201);
  ASSERT_EQ(book(s, v2, "Sala", day(2), "10:00", "11:00")->status, 201);

  // The usage list puts the latest date first and names the booker, the flat and the creation
  // time.
  json uso = body_of(s.get("/api/instalaciones/" + std::to_string(id) + "/reservas", admin));
  ASSERT_EQ(uso.size(), 2u);
  EXPECT_EQ(uso[0]["fecha"], day(2));  // latest first
  EXPECT_EQ(uso[0]["usuario_nombre"], "Luis Martín");
  EXPECT_EQ(uso[0]["piso"], "3º C");
  EXPECT_FALSE(uso[0]["fecha_creacion"].get<std::string>().empty());

  // Each booking is an activity entry naming its facility; a rename follows.
  auto entries = [&] {
    json out = json::array();
    for (const auto& a : body_of(s.get("/api/actividad/reciente", admin)))
      if (a["tipo"] == "reserva") out.push_back(a);
    return out;
  };
  ASSERT_EQ(entries().size(), 2u);
  // Both instalacion and titulo name the facility, and after a rename they show the new name.
  EXPECT_EQ(entries()[0]["instalacion"], "Sala");
  EXPECT_EQ(entries()[0]["titulo"], "Sala");
  ASSERT_EQ(s.put("/api/instalaciones/" + std::to_string(id), facility("Sala Grande"), admin)->status, 200);
  EXPECT_EQ(entries()[0]["instalacion"], "Sala Grande");
  EXPECT_EQ(body_of(s.get("/api/reservas/mis-reservas", v2))[0]["instalacion"], "Sala Grande");

  // A cancellation removes its entry; deleting the facility removes the rest.
  int64_t first = body_of(s.get("/api/reservas/mis-reservas", v2))[0]["id"];
  ASSERT_EQ(del(s, "/api/reservas/" + std::to_string(first), v2)->status, 200);
  EXPECT_EQ(entries().size(), 1u);
  // Deleting the facility removes its remaining entry and the booking; a second delete answers
  // 404.
  ASSERT_EQ(del(s, "/api/instalaciones/" + std::to_string(id), admin)->status, 200);
  EXPECT_TRUE(entries().empty());
  EXPECT_TRUE(body_of(s.get("/api/reservas/mis-reservas", v2)).empty());
  EXPECT_EQ(del(s, "/api/instalaciones/" + std::to_string(id), admin)->status, 404);
}

TEST(Reservas, ConcurrentBookingsOfOneSlotHaveOneWinner) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  // One booking a week per user.
  create(s, admin, facility("Frontón", 1, "semana"));
  const std::vector<std::string> tokens = {s.login("vecino1@demo.test"), s.login("vecino2@demo.test"),
                                           s.login("presidente@demo.test"), admin};
  std::atomic<int> created{0}, conflicts{0};
  std::vector<std::thread> threads;
  // k below 12 all want 10:00–11:00; the rest get 11 + k%8, for k=12 that is 15:00–16:00; k%4
  // picks the user, six attempts each.
  for (int k = 0; k < 24; ++k)
    threads.emplace_back([&, k] {
      // Everyone wants 10:00; each user also tries other slots against his weekly limit of one.
      std::string hora = k < 12 ? "10" : std::to_string(11 + k % 8);
      auto r = book(s, tokens[k % tokens.size()], "Frontón", day(3), hora + ":00", std::to_string(std::stoi(hora) + 1) + ":00");
      // Only 201 and 409 are counted, so the total of 24 requires every attempt to end in one of
      // them.
      if (r && r->status == 201) ++created;
      if (r && r->status == 409) ++conflicts;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(created + conflicts, 24);
  // Four users with a weekly limit of one can win at most four bookings.
  EXPECT_LE(created, 4);  // at most one per user, and 10:00 once
  // The day lists exactly the bookings that were answered 201.
  EXPECT_EQ(body_of(s.get(query("/api/reservas/dia", "Frontón", day(3)), admin)).size(), static_cast<size_t>(created));
  int at_ten = 0;
  // Exactly one booking holds 10:00.
  for (const auto& b : body_of(s.get(query("/api/reservas/dia", "Frontón", day(3)), admin))) at_ten += b["hora_inicio"] == "10:00";
  EXPECT_EQ(at_ten, 1);
}

// With the server's local clock stopped at 19:04, today's slots that have begun are refused
// like earlier days, later ones book, and a refusal never counts against the limit.
TEST(Reservas, TodaysSlotsThatHaveBegunAreRefused) {
  // The environment variable stops the server's clock at 19:04 on hoy.
  const std::string hoy = "2031-03-10";
  TestServer s(true, {"TAVELO_RELOJ_FIJO=" + hoy + "T19:04"});
  std::string admin = s.login("admin@demo.test");
  std::string v1 = s.login("vecino1@demo.test");
  create(s, admin, facility("Pista", 1, "dia"));
  // Five-minute slots from 19:00 to 19:15, ten a day.
  json cinco = facility("Cinco", 10, "dia", week("19:00", "19:15"));
  cinco["duracion_minutos"] = 5;
  create(s, admin, cinco);
  // One slot that starts exactly at the stopped time.
  create(s, admin, facility("Justo", 10, "dia", week("19:04", "20:04")));
  const std::string ayer = tavelo::iso_of_days(*tavelo::days_of_iso(hoy) - 1);
  const std::string manana = tavelo::iso_of_days(*tavelo::days_of_iso(hoy) + 1);

  // A slot that starts at 19:04 counts as begun; 19:05 is still ahead.
  const BookingCase cases[] = {
      {"ended this morning", "Pista", hoy, "10:00", "11:00", 400},
      {"begun four minutes ago", "Pista", hoy, "19:00", "20:00", 400},
      {"begins this very minute", "Justo", hoy, "19:04", "20:04", 400},
      {"five-minute slot begun", "Cinco", hoy, "19:00", "19:05", 400},
      {"yesterday evening", "Pista", ayer, "20:00", "21:00", 400},
      {"five-minute slot a minute ahead", "Cinco", hoy, "19:05", "19:10", 201},
      {"later today, the refusals did not use the daily limit", "Pista", hoy, "20:00", "21:00", 201},
      {"tomorrow morning", "Pista", manana, "10:00", "11:00", 201},
  };
  for (const auto& c : cases) {
    // Before the later Pista booking, the limit is not yet reached, so the refused Pista attempts
    // did not count.
    if (c.status == 201 && c.instalacion == "Pista" && c.fecha == hoy) {
      EXPECT_EQ(body_of(s.get(query("/api/reservas/verificar-limite", "Pista", hoy), v1))["excedido"], false);
    }
    auto r = book(s, v1, c.instalacion, c.fecha, c.inicio, c.fin);
    EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
    if (c.status == 400) {
      EXPECT_FALSE(mensaje_of(r).empty()) << c.what;
    }
  }
  // Three bookings were made, and the Cinco one at 19:05 comes first.
  json mine = body_of(s.get("/api/reservas/mis-reservas", v1));
  ASSERT_EQ(mine.size(), 3u);
  EXPECT_EQ(mine[0]["hora_inicio"], "19:05");
  // The 20:00 booking now fills Pista's daily limit.
  EXPECT_EQ(body_of(s.get(query("/api/reservas/verificar-limite", "Pista", hoy), v1))["excedido"], true);
}
