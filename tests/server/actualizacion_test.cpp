// A database written by the previous release, opened by this one: what it billed, what was paid
// by card, the ids pages may still hold and the files its records name all stay as they were.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "db/db.hpp"
#include "server_fixture.hpp"

using namespace tavelo_test;

namespace {

namespace fs = std::filesystem;

// What the fixture holds: the ids deleted at the top of their tables before the upgrade, the
// card session that paid comunidad2's receipt, and files its records name, one per owner.
constexpr int64_t kAvisoBorrado = 6;
constexpr int64_t kIncidenciaBorrada = 6;
constexpr int64_t kFacturaBorrada = 9;
const std::string kSesionPagada = "6155f3c0fb43dedcbf13e8d6d836cdbf763035754ab030c2698bae17d96cb81f";
const std::vector<std::string> kNombrados = {
    "uploads/4973bb95c799feb93305a680109f77d9.png",     // an avatar
    "uploads/f3903448d9e24aa178e0c84a0d5c30ee.png",     // the community's photo, in its preferences
    "uploads/08d0a48f362bb1e63042d933566c1726.png",     // an ad's image
    "uploads/25cadecacbb9f2d9d2a60b6d4a13b177.png",     // an incident's photo
    "documentos/16b6994ef7726522b6661f0a1e39787a.pdf",  // a document
};

// Written through the previous release's API on its own demo data (see the fixture's head).
void write_previous_release(const std::string& data_dir) {
  std::ifstream in(std::string(TAVELO_SERVER_FIXTURES) + "/release_anterior.sql");
  std::stringstream sql;
  sql << in.rdbuf();
  ASSERT_FALSE(sql.str().empty());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data_dir + "/tavelo.db").c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

json by_name(const json& list, const std::string& nombre) {
  for (const auto& item : list)
    if (item["nombre"] == nombre) return item;
  ADD_FAILURE() << "no line " << nombre;
  return json();
}

// comunidad2's card session reads as paid, and posting its checkout page again as done.
void expect_paid_by_card(const TestServer& s, const std::string& sesion) {
  const std::string admin2 = s.login("admin2@demo.test");
  auto r = s.get("/api/pagos/verificar-sesion/" + sesion, admin2);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(body_of(r)["pagado"], true) << r->body;
  r = s.raw("POST", "/api/checkout/" + sesion + "/pagar", "", "");
  EXPECT_NE(r->status, 409) << r->body;
  EXPECT_NE(r->get_header_value("Location").find("pago_stripe=success"), std::string::npos);
}

// The number an invoice issued on `fecha` (to "Sin periodo", of the emission lines `items`) gets.
std::string numero_nuevo(const TestServer& s, const std::string& op, const json& items, const std::string& fecha) {
  auto r = s.post("/api/master/facturas",
                  {{"comunidad_id", by_name(items, "Sin periodo")["id"]}, {"concepto", "Numerada"},
                   {"base_imponible", 1}, {"fecha_emision", fecha}},
                  op);
  EXPECT_EQ(r->status, 201) << r->body;
  return body_of(r).value("numero_factura", "");
}

}  // namespace

TEST(Actualizacion, PeriodsPaymentsAndIdsOfThePreviousReleaseHold) {
  TestServer s(false, write_previous_release);
  const std::string op = s.login("operador@demo.test");

  // Each community is offered the period after the one its last receipt named, whatever its
  // issue date or the cycle it was issued in; none past its contract's end.
  const std::map<std::string, json> siguiente = {
      {"Mensual Enero", "Febrero de 2027"},              // "Enero de 2027", issued in December
      {"Anual ahora mensual", "Enero de 2027"},          // "Año 2026", the cycle monthly since
      {"Trimestral", "2º trimestre de 2027"},            // "1º trimestre de 2027", issued in December
      {"Renovada", nullptr},                             // renewed, and billed, until 15/03/2028, its end
      {"Sin periodo", "Enero de 2027"},                  // names none: its issue date's month
  };
  json items = body_of(s.get("/api/master/emisiones/previa", op))["items"];
  for (const auto& [nombre, periodo] : siguiente)
    EXPECT_EQ(by_name(items, nombre)["concepto_sugerido"],
              periodo.is_null() ? periodo : json("Cuota SaaS Tavelo (Estándar) - " + periodo.get<std::string>()))
        << nombre;

  // A receipt paid by card before the upgrade still reads as paid, and its page as done.
  expect_paid_by_card(s, kSesionPagada);

  // The automatic series goes on from the highest number the previous release gave.
  EXPECT_EQ(numero_nuevo(s, op, items, "2026-12-20"), "FAC-2026-009");

  // Records deleted at the top of their tables before the upgrade: a page opened then may still
  // hold their ids, so new records never get them.
  const std::string admin = s.login("admin@demo.test");
  struct Nuevo {
    const char* path;
    std::string body, tipo;
    const std::string& token;
    int64_t borrado;
  };
  const std::string json_tipo = "application/json";
  // The incident list, kept between reads by its version, is read first as it was left.
  const size_t incidencias = body_of(s.get("/api/incidencias", admin)).size();
  EXPECT_GT(incidencias, 0u);
  const Nuevo nuevos[] = {
      {"/api/avisos", json{{"titulo", "Nuevo"}, {"contenido", "Tras la actualización"}}.dump(), json_tipo, admin,
       kAvisoBorrado},
      {"/api/incidencias",
       "--f\r\nContent-Disposition: form-data; name=\"titulo\"\r\n\r\nNueva\r\n"
       "--f\r\nContent-Disposition: form-data; name=\"descripcion\"\r\n\r\nTras la actualización\r\n--f--\r\n",
       "multipart/form-data; boundary=f", admin, kIncidenciaBorrada},
      {"/api/master/facturas",
       json{{"comunidad_id", by_name(items, "Sin periodo")["id"]}, {"concepto", "Nueva"}, {"base_imponible", 1}}.dump(),
       json_tipo, op, kFacturaBorrada},
  };
  for (const auto& n : nuevos) {
    auto r = s.raw("POST", n.path, n.body, n.tipo, n.token);
    ASSERT_EQ(r->status, 201) << n.path << " " << r->body;
    EXPECT_GT(body_of(r)["id"].get<int64_t>(), n.borrado) << n.path;
  }
  json lista = body_of(s.get("/api/incidencias", admin));
  ASSERT_EQ(lista.size(), incidencias + 1);
  EXPECT_EQ(lista[0]["titulo"], "Nueva");
}

// Upgraded, then the previous release run again for a while (it knows nothing of the invoices'
// periods), then this one again: what the previous release billed and what it was paid by card
// read as they would have had it never left.
TEST(Actualizacion, ARollbackAndASecondUpgradeKeepPeriodsAndPayments) {
  const std::string pagada_alli = std::string(64, 'a');
  auto upgrade_then_roll_back = [&](const std::string& dir) {
    write_previous_release(dir);
    { tavelo::Db upgraded(dir + "/tavelo.db"); }
    // What the previous release writes meanwhile, with the columns it knows: "Mensual Enero"
    // billed February, and comunidad2 paying a new receipt by card.
    const std::string sql =
        "INSERT INTO facturas (comunidad_id, numero_factura, comunidad_nombre, concepto, base_cents, iva_porcentaje,"
        " iva_cents, total_cents, fecha_emision, fecha_pago, estado) VALUES"
        " (7, 'FAC-2026-101', 'Mensual Enero', 'Cuota SaaS Tavelo (Estándar) - Febrero de 2027', 4500, 21, 945, 5445,"
        "  '2026-12-20', '2026-12-20', 'pagada'),"
        " (2, 'FAC-2026-102', 'Residencial Mirador del Puerto', 'Cuota Mensual SaaS Plataforma Tavelo', 4500, 21, 945,"
        "  5445, '2026-12-20', NULL, 'pendiente');"
        "INSERT INTO sesiones_pago VALUES ('" +
        pagada_alli +
        "', (SELECT id FROM facturas WHERE numero_factura ="
        " 'FAC-2026-102'), 2, 5445, 'pagada', '2026-12-20T10:00:00Z', '2026-12-20T10:01:00Z');"
        "UPDATE facturas SET estado = 'pagada', fecha_pago = '2026-12-20', metodo_pago = 'tarjeta'"
        " WHERE numero_factura = 'FAC-2026-102';";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir + "/tavelo.db").c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
  };
  TestServer s(false, upgrade_then_roll_back);
  const std::string op = s.login("operador@demo.test");
  json items = body_of(s.get("/api/master/emisiones/previa", op))["items"];
  EXPECT_EQ(by_name(items, "Mensual Enero")["concepto_sugerido"], "Cuota SaaS Tavelo (Estándar) - Marzo de 2027");
  // The numbers the previous release gave meanwhile are never given again.
  EXPECT_EQ(numero_nuevo(s, op, items, "2026-12-21"), "FAC-2026-103");

  expect_paid_by_card(s, pagada_alli);
}

// The start-up sweep covers every folder of stored files: what no record names goes, what a
// record of any owner names stays.
TEST(Actualizacion, FilesNoRecordNamesAreSweptFromEveryFolder) {
  const std::vector<std::string> kept = kNombrados;
  const std::vector<std::string> orphans = {"uploads/0123456789abcdef0123456789abcdef.png",
                                            "documentos/fedcba9876543210fedcba9876543210.pdf"};
  std::string data;
  TestServer s(
      false,
      [&](const std::string& dir) {
        data = dir;
        write_previous_release(dir);
        for (const auto& list : {kept, orphans})
          for (const auto& f : list) {
            fs::create_directories(fs::path(dir) / fs::path(f).parent_path());
            std::ofstream(fs::path(dir) / f) << "x";
          }
      },
      {"--orphan-age", "0"});
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(fs::path(data) / f)) << f;
  for (const auto& f : orphans) EXPECT_FALSE(fs::exists(fs::path(data) / f)) << f;
}

// What is owed runs from a contract's start, but a database of an earlier release owes nothing
// before the first day it had billed (nothing before the period of the day it was upgraded,
// where it had billed nothing): no backlog of months billed outside the program.
TEST(Actualizacion, AnUpgradedDatabaseOwesNothingBeforeWhatItHadBilled) {
  TestServer s(false, write_previous_release, {}, {"TAVELO_RELOJ_FIJO=2027-02-10T10:00"});
  const std::string op = s.login("operador@demo.test");
  json items = body_of(s.get("/api/master/emisiones/previa", op))["items"];
  // Contracts from 01/01/2026, first billed in 2027 or late 2026: nothing of 2026 before it.
  EXPECT_EQ(by_name(items, "Mensual Enero")["concepto_sugerido"], "Cuota SaaS Tavelo (Estándar) - Febrero de 2027");
  EXPECT_EQ(by_name(items, "Trimestral")["concepto_sugerido"], "Cuota SaaS Tavelo (Estándar) - 2º trimestre de 2027");
  // Yearly from 09/11/2026, never billed: from the year of the upgrade, to the contract's end.
  EXPECT_EQ(by_name(items, "Urbanización Los Almendros")["concepto_sugerido"],
            "Cuota SaaS Tavelo (Estándar) - Año 2027, del 01/01/2027 al 09/11/2027 (313 días)");
}
