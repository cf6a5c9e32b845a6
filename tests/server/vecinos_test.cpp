// The residents directory through real HTTP: who may use it, adding with and
// without an e-mail, editing, a new registration code, revocation, and the CSV
// import (header names, quoting, line ends, duplicates, refusals).
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "core/csv.hpp"
#include "db/db.hpp"
#include "server_fixture.hpp"

using namespace tavelo_test;

namespace {

const std::string kDomain = "@sin-email.tavelo.invalid";

json find_named(const json& list, const std::string& nombre) {
  for (const auto& v : list)
    if (v["nombre"] == nombre) return v;
  return json();
}

json residents(const TestServer& s, const std::string& token) { return body_of(s.get("/api/vecinos", token)); }

json created(const httplib::Result& r) {
  EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "no reply");
  return body_of(r)["usuario"];
}

httplib::Result import_csv(const TestServer& s, const std::string& token, const std::string& csv) {
  return s.upload("/api/vecinos/importar", "archivo", csv, "vecinos.csv", token);
}

json base(const std::string& nombre, const std::string& piso, const std::string& email = "") {
  return {{"nombre", nombre}, {"nombre_contacto", ""}, {"email", email}, {"telefono", ""},
          {"bloque", ""},     {"piso", piso},          {"rol", "vecino"}};
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(Vecinos, OnlyTheBoardAndTheOperatorUseTheDirectory) {
  TestServer s;
  std::string vecino = s.login("vecino1@demo.test");
  EXPECT_EQ(s.get("/api/vecinos", vecino)->status, 403);
  EXPECT_EQ(s.post("/api/vecinos", base("X", "1"), vecino)->status, 403);
  EXPECT_EQ(s.put("/api/vecinos/1", base("X", "1"), vecino)->status, 403);
  EXPECT_EQ(s.raw("DELETE", "/api/vecinos/1", "", "", vecino)->status, 403);
  EXPECT_EQ(import_csv(s, vecino, "nombre,piso\nA,1")->status, 403);
  EXPECT_EQ(s.get("/api/vecinos")->status, 401);

  // The operator is never listed, and his account cannot be edited or revoked from here.
  std::string admin = s.login("admin@demo.test");
  json list = residents(s, admin);
  for (const auto& v : list) EXPECT_NE(v["rol"], "superadmin");
  std::string op = s.login("operador@demo.test");
  int64_t op_id = body_of(s.get("/api/auth/me", op))["usuario"]["id"];
  auto put = s.put("/api/vecinos/" + std::to_string(op_id), base("Op", "1"), admin);
  EXPECT_EQ(put->status, 404);
  EXPECT_EQ(body_of(s.get("/api/auth/me", op))["usuario"]["rol"], "superadmin");
  EXPECT_EQ(s.raw("DELETE", "/api/vecinos/" + std::to_string(op_id), "", "", admin)->status, 404);
  // Another community's resident is not found either.
  std::string admin2 = s.login("admin2@demo.test");
  int64_t gomez = find_named(list, "Familia Gómez")["id"];
  EXPECT_EQ(s.put("/api/vecinos/" + std::to_string(gomez), base("X", "1"), admin2)->status, 404);
}

TEST(Vecinos, AddWithAndWithoutEmailAndTheRulesOfTheForm) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");

  json pendiente = created(s.post("/api/vecinos", base("  Familia Soto ", " 5º A "), admin));
  ASSERT_TRUE(pendiente["registro_token"].is_string());
  EXPECT_EQ(pendiente["nombre"], "Familia Soto");
  EXPECT_EQ(pendiente["piso"], "5º A");
  std::string email = pendiente["email"];
  EXPECT_TRUE(ends_with(email, kDomain)) << email;
  for (char c : email) EXPECT_FALSE(c >= 'A' && c <= 'Z') << email;  // placeholders are lower case only
  EXPECT_TRUE(pendiente["password_inicial"].is_null());

  json con_email = created(s.post("/api/vecinos", base("Ana", "6º", "Ana@Ejemplo.es"), admin));
  EXPECT_TRUE(con_email["registro_token"].is_null());
  EXPECT_EQ(con_email["email"], "Ana@Ejemplo.es");

  struct Case {
    json body;
    int status;
    std::string mensaje;
  };
  json sin_piso = base("Sin piso", "  ");
  json sin_nombre = base("", "1");
  json superadmin = base("Jefe", "1");
  superadmin["rol"] = "superadmin";
  json mal_email = base("M", "1", "no-es-un-email");
  json placeholder = base("P", "1", "x" + kDomain);
  const Case cases[] = {
      {sin_piso, 400, "El nombre y el piso son obligatorios"},
      {sin_nombre, 400, "El nombre y el piso son obligatorios"},
      {superadmin, 400, "Rol no válido: usa vecino, presidente o admin"},
      {mal_email, 400, "El email no es válido"},
      {placeholder, 400, "Ese email no se puede usar; déjalo vacío para el auto-registro con QR"},
      {base("Dup", "1", "ana@ejemplo.es"), 409, "Ese email ya está registrado en otra cuenta"},
      {json::array(), 400, ""},
  };
  for (const auto& c : cases) {
    auto r = s.post("/api/vecinos", c.body, admin);
    EXPECT_EQ(r->status, c.status) << c.body.dump();
    EXPECT_TRUE(body_of(r).is_object()) << r->body;
    if (!c.mensaje.empty()) {
      EXPECT_EQ(mensaje_of(r), c.mensaje);
    }
  }
}

TEST(Vecinos, EditsKeepThePendingCodeAndANewCodeHandsTheAccountOver) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  json perez = find_named(residents(s, admin), "Familia Pérez");
  std::string path = "/api/vecinos/" + std::to_string(perez["id"].get<int64_t>());
  std::string code = perez["registro_token"];

  // An ordinary edit (e-mail left empty, as the editor sends a placeholder) keeps the code and the address.
  json edit = base("Familia Pérez Gil", "4º D");
  edit["telefono"] = "600 1";
  edit["rol"] = "presidente";
  json saved = body_of(s.put(path, edit, admin))["usuario"];
  EXPECT_EQ(saved["registro_token"], code);
  EXPECT_EQ(saved["email"], perez["email"]);
  EXPECT_EQ(saved["rol"], "presidente");
  EXPECT_EQ(s.get("/api/auth/invite/info?token=" + code)->status, 200);

  // A new code: the old link stops working, the phone (not sent) stays.
  json nuevo = base("Familia Pérez Gil", "4º D");
  nuevo.erase("telefono");
  nuevo["resetear_qr"] = true;
  json renewed = body_of(s.put(path, nuevo, admin))["usuario"];
  ASSERT_TRUE(renewed["registro_token"].is_string());
  EXPECT_NE(renewed["registro_token"], code);
  EXPECT_EQ(renewed["telefono"], "600 1");
  EXPECT_EQ(s.get("/api/auth/invite/info?token=" + code)->status, 404);

  // An activated resident given a new code loses his password and his sessions.
  std::string vecino = s.login("vecino2@demo.test");
  json luis = find_named(residents(s, admin), "Luis Martín");
  std::string luis_path = "/api/vecinos/" + std::to_string(luis["id"].get<int64_t>());
  json luis_edit = base("Luis Martín", "3º C", "vecino2@demo.test");
  EXPECT_EQ(body_of(s.put(luis_path, luis_edit, admin))["usuario"]["registro_token"], nullptr);
  EXPECT_EQ(s.get("/api/auth/me", vecino)->status, 200);  // an ordinary edit ends nothing
  luis_edit["email"] = "";
  json handed = body_of(s.put(luis_path, luis_edit, admin))["usuario"];
  EXPECT_TRUE(handed["registro_token"].is_string());
  EXPECT_TRUE(ends_with(handed["email"], kDomain));
  EXPECT_EQ(s.get("/api/auth/me", vecino)->status, 401);
  auto login = s.post("/api/auth/login", {{"email", "vecino2@demo.test"}, {"password", kDemoPassword}});
  EXPECT_EQ(login->status, 401);

  // An initial password shows only while the account waits for its holder.
  {
    tavelo::Db db(s.data_dir() + "/data/tavelo.db");
    db.exec("UPDATE usuarios SET password_inicial = 'inicial-1' WHERE id = ?1", luis["id"].get<int64_t>());
  }
  EXPECT_EQ(find_named(residents(s, admin), "Luis Martín")["password_inicial"], "inicial-1");

  // The new code activates the account, which then lists as registered.
  auto done = s.post("/api/auth/invite/complete", {{"token", handed["registro_token"]},
                                                   {"nombre", "Luis Martín"},
                                                   {"email", "luis@nuevo.es"},
                                                   {"password", "otra-clave-1"}});
  EXPECT_EQ(done->status, 200) << done->body;
  json active = find_named(residents(s, admin), "Luis Martín");
  EXPECT_TRUE(active["registro_token"].is_null());
  EXPECT_EQ(active["email"], "luis@nuevo.es");
  {
    tavelo::Db db(s.data_dir() + "/data/tavelo.db");
    db.exec("UPDATE usuarios SET password_inicial = 'inicial-2' WHERE id = ?1", luis["id"].get<int64_t>());
  }
  EXPECT_TRUE(find_named(residents(s, admin), "Luis Martín")["password_inicial"].is_null());

  // The board may not hand its own account over.
  int64_t me = body_of(s.get("/api/auth/me", admin))["usuario"]["id"];
  json own = base("Administración de Fincas Olivos", "Oficina");
  own["resetear_qr"] = true;
  EXPECT_EQ(s.put("/api/vecinos/" + std::to_string(me), own, admin)->status, 409);
}

TEST(Vecinos, RevokingEndsTheSessionsAndRepliesWithJson) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  std::string vecino = s.login("vecino1@demo.test");
  int64_t id = find_named(residents(s, admin), "Familia Gómez")["id"];
  auto del = s.raw("DELETE", "/api/vecinos/" + std::to_string(id), "", "", admin);
  EXPECT_EQ(del->status, 200);
  EXPECT_TRUE(body_of(del).is_object());
  EXPECT_EQ(s.get("/api/auth/me", vecino)->status, 401);
  EXPECT_EQ(s.post("/api/auth/login", {{"email", "vecino1@demo.test"}, {"password", kDemoPassword}})->status, 401);
  auto again = s.raw("DELETE", "/api/vecinos/" + std::to_string(id), "", "", admin);
  EXPECT_EQ(again->status, 404);
  EXPECT_FALSE(mensaje_of(again).empty());
  int64_t me = body_of(s.get("/api/auth/me", admin))["usuario"]["id"];
  EXPECT_EQ(s.raw("DELETE", "/api/vecinos/" + std::to_string(me), "", "", admin)->status, 409);
}

namespace {

// Every row the reader gives, why it stopped, and the line it names.
struct ReadRows {
  std::vector<tavelo::CsvRow> rows;
  tavelo::CsvReader::Result result;
  size_t line;
};
ReadRows read_rows(std::string_view text, char sep, tavelo::CsvLimits limits = {}) {
  tavelo::CsvReader reader(text, sep, limits);
  ReadRows out;
  tavelo::CsvRow row;
  while ((out.result = reader.next(row)) == tavelo::CsvReader::Result::row) out.rows.push_back(row);
  out.line = reader.trouble_line();
  // Once stopped, it stays stopped.
  EXPECT_EQ(reader.next(row), tavelo::CsvReader::Result::end);
  return out;
}

}  // namespace

TEST(Vecinos, CsvReaderHandlesQuotesAndMixedLineEnds) {
  using Result = tavelo::CsvReader::Result;
  std::string text = "a;\"b;\"\"c\"\"\r\nd\";e\r\n\n;;\rf;\"\"\ng";
  EXPECT_EQ(tavelo::guess_csv_separator(text), ';');
  auto [rows, result, line] = read_rows(text, ';');
  EXPECT_EQ(result, Result::end);
  ASSERT_EQ(rows.size(), 3u);  // the blank line and the one of bare separators are left out
  EXPECT_EQ(rows[0].fields, (std::vector<std::string>{"a", "b;\"c\"\r\nd", "e"}));
  EXPECT_EQ(rows[1].fields, (std::vector<std::string>{"f", ""}));
  EXPECT_EQ(rows[1].line, 5u);
  EXPECT_EQ(rows[2].fields, (std::vector<std::string>{"g"}));
  EXPECT_EQ(tavelo::guess_csv_separator("nombre,piso,\"x;y;z\""), ',');

  // It stops at the first trouble, with the rows before it read and the line it is on.
  const struct {
    std::string text;
    Result result;
    size_t rows, line;
  } stops[] = {
      {"a,b\n1,\"op\n2", Result::unclosed_quote, 1, 2},
      {"a,b,c\n1,2,3\n1,2,3,4\n1,2", Result::too_many_fields, 2, 3},
      {"a,b,c\n,,,\n", Result::too_many_fields, 1, 2},
      {"a,b\n\"1,\n2\",3\n1,2,3,4\n", Result::too_many_fields, 2, 4},
      {"a,b\nñññññ,1\n1,\" ñññññ\"\n", Result::field_too_long, 2, 3},
      {"a,b\n1,123456\n", Result::field_too_long, 1, 2},
  };
  for (const auto& c : stops) {
    auto read = read_rows(c.text, ',', {.max_fields = 3, .max_field_chars = 5});
    EXPECT_EQ(read.result, c.result) << c.text;
    EXPECT_EQ(read.rows.size(), c.rows) << c.text;
    EXPECT_EQ(read.line, c.line) << c.text;
  }
}

// A file of a million tiny rows, or one row of two million fields, is refused at the first row past
// its limits, a row at a time: four at once take little more than their own bodies, and give it back.
TEST(Vecinos, AnImportPastItsLimitsIsRefusedWhileItIsRead) {
  TestServer s;
  std::vector<std::string> tokens;
  for (const char* email : {"admin@demo.test", "presidente@demo.test", "operador@demo.test", "admin2@demo.test"})
    tokens.push_back(s.login(email));
  ASSERT_EQ(import_csv(s, tokens[0], "nombre,piso\nAna,1")->status, 200);
  const size_t before = resident_bytes(s.pid());
  const size_t size = 4 * 1024 * 1024 - 64;
  std::string tiny_rows = "nombre,piso\n", wide_row = "nombre,piso\n";
  while (tiny_rows.size() + 4 <= size) tiny_rows += "a,1\n";
  while (wide_row.size() + 2 <= size) wide_row += "a,";
  const struct {
    const char* what;
    const std::string& csv;
    const char* says;
  } cases[] = {
      {"a million tiny rows", tiny_rows, "El archivo CSV tiene demasiadas filas (máximo 20.000)"},
      {"a row of two million fields", wide_row, "El archivo CSV tiene demasiadas columnas en la línea 2 (máximo 100)"},
  };
  for (const auto& c : cases) {
    std::vector<std::thread> senders;
    for (const std::string& token : tokens)
      senders.emplace_back([&] {
        auto r = import_csv(s, token, c.csv);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, 413) << c.what;
        EXPECT_EQ(mensaje_of(r), c.says) << c.what;
      });
    for (auto& t : senders) t.join();
  }
  const size_t peak = resident_bytes(s.pid(), "VmHWM"), after = resident_bytes(s.pid());
  std::printf("resident %zu MiB before, peak %zu MiB, %zu MiB after\n", before >> 20, peak >> 20, after >> 20);
  // Each request holds its 4 MiB body and the form's copy of it, a few times over at most.
  EXPECT_LT(peak, before + (96u << 20)) << "peak " << (peak >> 20) << " MiB from " << (before >> 20) << " MiB";
  EXPECT_LT(after, before + (32u << 20)) << "after " << (after >> 20) << " MiB from " << (before >> 20) << " MiB";
}

TEST(Vecinos, ImportByHeaderNamesSkipsDuplicatesAndIsIdempotent) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  // A BOM, columns in another order and letter case, quoted fields, CRLF and LF mixed, a
  // blank e-mail, an existing address, a superadmin role, a row without floor, and a repeat.
  std::string csv =
      "\xEF\xBB\xBFPiso,Nombre,EMAIL,rol,nombre_contacto,bloque\r\n"
      "7º A,\"García, Ana\",ana@csv.es,Presidente,\"Dice \"\"hola\"\"\",B1\n"
      "7º B,Familia Sin Correo,,,Inquilino,\r\n"
      "7º C,Duplicado,vecino1@DEMO.test,vecino,,\n"
      "7º D,Jefe,jefe@csv.es,superadmin,,\n"
      ",Sin Piso,sinpiso@csv.es,vecino,,\n"
      "7º B,Familia Sin Correo,,vecino,,\n";
  auto r = import_csv(s, admin, csv);
  ASSERT_EQ(r->status, 200) << r->body;
  json stats = body_of(r)["estadisticas"];
  EXPECT_EQ(stats["insertados"], 2);
  EXPECT_EQ(stats["duplicados"], 2);
  EXPECT_EQ(stats["invalidos"], 2);
  EXPECT_EQ(stats["filas"], 6);
  EXPECT_EQ(body_of(r)["omitidos"].size(), 4u);

  json list = residents(s, admin);
  json ana = find_named(list, "García, Ana");
  EXPECT_EQ(ana["rol"], "presidente");
  EXPECT_EQ(ana["nombre_contacto"], "Dice \"hola\"");
  EXPECT_EQ(ana["bloque"], "B1");
  EXPECT_TRUE(ana["registro_token"].is_null());
  json sin = find_named(list, "Familia Sin Correo");
  EXPECT_TRUE(sin["registro_token"].is_string());
  EXPECT_TRUE(ends_with(sin["email"], kDomain));
  EXPECT_TRUE(sin["bloque"].is_null());
  EXPECT_TRUE(find_named(list, "Jefe").is_null());

  // The same file again inserts nobody.
  auto twice = import_csv(s, admin, csv);
  EXPECT_EQ(body_of(twice)["estadisticas"]["insertados"], 0);
  EXPECT_EQ(residents(s, admin).size(), list.size());

  // The semicolon form a Spanish spreadsheet writes.
  auto semi = import_csv(s, admin, "nombre;piso;email\n\"Pons; Luis\";8º;pons@csv.es");
  EXPECT_EQ(body_of(semi)["estadisticas"]["insertados"], 1);
  EXPECT_FALSE(find_named(residents(s, admin), "Pons; Luis").is_null());
}

TEST(Vecinos, ImportRefusesWhatItCannotReadAndImportsNothing) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  size_t before = residents(s, admin).size();
  struct Case {
    std::string csv;
    int status;
  };
  const Case cases[] = {
      {"name,floor\nAna,1", 400},                          // wrong header
      {"", 400},                                           // empty
      {"\xEF\xBB\xBF\r\n\r\n", 400},                       // only a BOM and blank lines
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 400},  // binary
      {"nombre,piso\n\"Ana,1\nLuis,2", 400},               // a quote never closed
      {"nombre,piso\n" + std::string(5 * 1024 * 1024, 'a'), 413},
  };
  for (const auto& c : cases) {
    auto r = import_csv(s, admin, c.csv);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.csv.substr(0, 40) << " → " << r->body.substr(0, 200);
    EXPECT_FALSE(mensaje_of(r).empty()) << r->body.substr(0, 200);
  }
  auto no_file = s.client().Post("/api/vecinos/importar", {{"Authorization", "Bearer " + admin}},
                                 httplib::MultipartFormDataItems{{"otro", "x", "", ""}});
  EXPECT_EQ(no_file->status, 400);
  EXPECT_EQ(residents(s, admin).size(), before);

  // Ten thousand rows go in whole.
  std::string big = "nombre,email,piso\n";
  for (int i = 0; i < 10000; ++i) big += "Vecino " + std::to_string(i) + ",v" + std::to_string(i) + "@big.es,P" + std::to_string(i) + "\n";
  auto r = import_csv(s, admin, big);
  ASSERT_EQ(r->status, 200) << r->body.substr(0, 300);
  EXPECT_EQ(body_of(r)["estadisticas"]["insertados"], 10000);
  EXPECT_EQ(residents(s, admin).size(), before + 10000);
}
