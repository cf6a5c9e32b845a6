// The residents' activity: the own timeline, the board's table per period with
// every resident listed, and one resident's timeline.
#include <gtest/gtest.h>

#include "core/text.hpp"
#include "db/activity_log.hpp"
#include "db/cuentas_store.hpp"
#include "db/db.hpp"
#include "server_fixture.hpp"

using namespace tavelo_test;

namespace {

// The number of seconds in one day.
constexpr long long kDay = 24 * 3600;

// When no row has the id, this returns null. Indexing that non-const null turns it into an object
// whose fields are null, so a missing row fails the field checks instead of crashing.
json row_of(const json& rows, int64_t id) {
  for (const auto& r : rows)
    if (r["id"] == id) return r;
  return json();
}

}  // namespace

TEST(ActividadVecinos, TimelinesAndTablePerPeriod) {
  TestServer s;
  int64_t vecino1 = 0, vecino2 = 0;
  {
    tavelo::Db db(s.data_dir() + "/data/tavelo.db");
    auto v1 = tavelo::find_account_by_email(db, "vecino1@demo.test");
    auto v2 = tavelo::find_account_by_email(db, "vecino2@demo.test");
    auto admin2 = tavelo::find_account_by_email(db, "admin2@demo.test");
    vecino1 = v1->id;
    vecino2 = v2->id;
    // vecino2's activity is cleared so the counts below are exact.
    db.exec("DELETE FROM actividad_log WHERE usuario_id = ?1", vecino2);
    // Each entry's date is iso_in of minus days_ago days minus 60 seconds. For example, days_ago 1
    // gives an offset of -86460 seconds.
    auto add = [&](int64_t comunidad, int64_t usuario, const char* tipo, const char* titulo, long long days_ago,
                   const char* estado = "", bool publica = true) {
      tavelo::ActivityEntry e;
      e.comunidad_id = comunidad;
      e.usuario_id = usuario;
      e.tipo = tipo;
      e.titulo = titulo;
      e.estado = estado;
      e.publica = publica;
      e.fecha = tavelo::iso_in(-days_ago * kDay - 60);
      tavelo::log_activity(db, e);
    };
    add(v2->comunidad_id, vecino2, "incidencia", "Gotera", 1, "pendiente");
    add(v2->comunidad_id, vecino2, "sondeo", "Pintar la fachada", 2, "Sí, de blanco");
    add(v2->comunidad_id, vecino2, "consulta", "Mi recibo", 3, "pendiente", false);
    add(v2->comunidad_id, vecino2, "reserva", "Pádel", 45, "confirmada");
    add(v2->comunidad_id, vecino2, "anuncio", "Vendo bici", 200);
    add(v2->comunidad_id, vecino2, "votacion", "Encuesta creada", 1);  // the wall's kind, not a resident's act
    add(admin2->comunidad_id, admin2->id, "incidencia", "Del Mirador", 1);
  }
  std::string v2 = s.login("vecino2@demo.test");
  std::string admin = s.login("admin@demo.test");

  json mine = body_of(s.get("/api/actividad/mi-actividad", v2));
  // vecino2 has six entries added; the votacion entry is left out, which leaves five. They come
  // newest first (1, 2, 3, 45 and 200 days old), and the private query is included.
  ASSERT_EQ(mine.size(), 5u);
  std::vector<std::string> tipos;
  for (const auto& e : mine) tipos.push_back(e["tipo"]);
  EXPECT_EQ(tipos, (std::vector<std::string>{"incidencia", "sondeo", "consulta", "reserva", "anuncio"}));
  // The sondeo entry was stored with the option chosen as its estado, yet its estado comes back
  // null.
  EXPECT_TRUE(mine[1]["estado"].is_null()) << "a vote never shows the option chosen";
  EXPECT_EQ(mine[0]["estado"], "pendiente");

  struct Periodo {
    const char* period;
    int incidencias, sondeos, reservas, consultas;
    const char* nivel;
  };
  // Only the reserva entry, 45 days old, tells 30d apart from the longer periods. The private
  // query still counts as a consulta, and the anuncio adds to none of the four counts.
  for (const Periodo& p : std::vector<Periodo>{{"30d", 1, 1, 0, 1, "activo"},
                                              {"90d", 1, 1, 1, 1, "activo"},
                                              {"1year", 1, 1, 1, 1, "activo"},
                                              {"year", 1, 1, 1, 1, "activo"}}) {
    auto r = s.get(std::string("/api/actividad/admin?period=") + p.period, admin);
    ASSERT_EQ(r->status, 200) << p.period;
    json row = row_of(body_of(r), vecino2);
    EXPECT_EQ(row["incidencias"], p.incidencias) << p.period;
    EXPECT_EQ(row["sondeos"], p.sondeos) << p.period;
    EXPECT_EQ(row["reservas"], p.reservas) << p.period;
    EXPECT_EQ(row["consultas"], p.consultas) << p.period;
    EXPECT_EQ(row["nivel_actividad"], p.nivel) << p.period;
    EXPECT_EQ(row["piso"], "3º C");
    EXPECT_EQ(row["email"], "vecino2@demo.test");
  }
  // Every resident is listed, the pending one too (with the address as stored), never the operator
  // nor another community's.
  json rows = body_of(s.get("/api/actividad/admin", admin));
  bool pendiente = false;
  for (const auto& r : rows) {
    EXPECT_NE(r["email"], "operador@demo.test");
    EXPECT_NE(r["email"], "admin2@demo.test");
    // Residents with no e-mail of their own carry this placeholder domain. With no activity, they
    // show zero counts, a null last date and the inactivo level.
    if (r["email"].get<std::string>().find("@sin-email.tavelo.invalid") != std::string::npos) {
      pendiente = true;
      EXPECT_EQ(r["incidencias"], 0);
      EXPECT_TRUE(r["ultima_actividad"].is_null());
      EXPECT_EQ(r["nivel_actividad"], "inactivo");
    }
  }
  EXPECT_TRUE(pendiente);
  // The newest entry of the resident's own timeline gives the table's last-activity date.
  EXPECT_EQ(row_of(rows, vecino2)["ultima_actividad"], mine[0]["fecha"]);

  // A new entry, and a deleted one, show at once.
  httplib::MultipartFormDataItems items = {{"titulo", "Buzón roto", "", ""}, {"descripcion", "Portal A", "", ""}};
  auto created = s.client().Post("/api/incidencias", {{"Authorization", "Bearer " + v2}}, items);
  ASSERT_EQ(created->status, 201);
  // The 30d count goes from 1 to 2 with the new incident, and back to 1 after the delete.
  EXPECT_EQ(row_of(body_of(s.get("/api/actividad/admin?period=30d", admin)), vecino2)["incidencias"], 2);
  ASSERT_EQ(s.raw("DELETE", "/api/incidencias/" + std::to_string(body_of(created)["id"].get<int64_t>()), "", "", admin)
                ->status,
            200);
  EXPECT_EQ(row_of(body_of(s.get("/api/actividad/admin?period=30d", admin)), vecino2)["incidencias"], 1);
  // So does an account's new e-mail.
  ASSERT_EQ(s.put("/api/auth/perfil", {{"email", "luis.martin@demo.test"}}, v2)->status, 200);
  EXPECT_EQ(row_of(body_of(s.get("/api/actividad/admin?period=30d", admin)), vecino2)["email"], "luis.martin@demo.test");

  // Only the listed period names are accepted; any other value gets a 400 with a message.
  for (const char* bad : {"7d", "1year;DROP", "todo"}) {
    auto r = s.get(std::string("/api/actividad/admin?period=") + bad, admin);
    EXPECT_EQ(r->status, 400) << bad;
    EXPECT_FALSE(mensaje_of(r).empty());
  }

  auto detalle = s.get("/api/actividad/admin/" + std::to_string(vecino2), admin);
  ASSERT_EQ(detalle->status, 200);
  // The board's view of one resident is exactly that resident's own timeline.
  EXPECT_EQ(body_of(detalle)["actividad"], mine);
  EXPECT_EQ(body_of(s.get("/api/actividad/admin/" + std::to_string(vecino1), admin))["actividad"].size(),
            body_of(s.get("/api/actividad/mi-actividad", s.login("vecino1@demo.test"))).size());

  // The board's views are the board's; another community's resident is not found.
  EXPECT_EQ(s.get("/api/actividad/admin", v2)->status, 403);
  EXPECT_EQ(s.get("/api/actividad/admin/" + std::to_string(vecino1), v2)->status, 403);
  // A board from another community gets 404 rather than 403.
  EXPECT_EQ(s.get("/api/actividad/admin/" + std::to_string(vecino2), s.login("admin2@demo.test"))->status, 404);
  EXPECT_EQ(s.get("/api/actividad/mi-actividad")->status, 401);
}

TEST(ActividadVecinos, OnlyTheCommunitysResidentsAreReachedById) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  std::string operador = s.login("operador@demo.test");
  std::string admin2 = s.login("admin2@demo.test");
  auto id_of = [&](const std::string& token) {
    return std::to_string(body_of(s.get("/api/auth/me", token))["usuario"]["id"].get<int64_t>());
  };
  // Ids come from /api/auth/me, so they match whatever the seed assigned.
  const std::string op = id_of(operador), vecino1 = id_of(s.login("vecino1@demo.test"));
  // The operator's home is community 1, yet he is nobody's resident; nor is one community's
  // resident another's.
  struct Case {
    const char* method;
    std::string path;
    // This reference binds to the test's local tokens, which outlive the array.
    const std::string& token;
    int status;
  };
  const json edit = {{"nombre", "Cambiado"}, {"piso", "9º Z"}, {"email", "cambiado@demo.test"}, {"rol", "vecino"}};
  const Case cases[] = {
      {"GET", "/api/actividad/admin/" + op, admin, 404},
      {"GET", "/api/actividad/admin/" + op, operador, 404},
      {"PUT", "/api/vecinos/" + op, admin, 404},
      {"DELETE", "/api/vecinos/" + op, admin, 404},
      {"GET", "/api/actividad/admin/" + vecino1, admin2, 404},
      {"PUT", "/api/vecinos/" + vecino1, admin2, 404},
      {"GET", "/api/actividad/admin/" + vecino1, admin, 200},
  };
  for (const auto& c : cases) {
    // Only PUT sends the edit body; the other methods send an empty one.
    auto r = s.raw(c.method, c.path, std::string(c.method) == "PUT" ? edit.dump() : "", "application/json", c.token);
    ASSERT_TRUE(r) << c.method << ' ' << c.path;
    EXPECT_EQ(r->status, c.status) << c.method << ' ' << c.path;
    // A 404 must carry a message and must not leak an actividad list.
    if (c.status == 404) {
      EXPECT_FALSE(mensaje_of(r).empty()) << c.path;
      EXPECT_FALSE(body_of(r).contains("actividad")) << c.path;
    }
  }
  // The operator's account still works, so the refused PUT and DELETE changed nothing.
  EXPECT_EQ(s.get("/api/auth/me", operador)->status, 200);
}
