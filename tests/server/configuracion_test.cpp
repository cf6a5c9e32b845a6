// Community settings, the residents list's guard, CORS and the shared refusals.
#include <gtest/gtest.h>

#include <filesystem>

#include "server_fixture.hpp"

using namespace tavelo_test;
namespace fs = std::filesystem;

namespace {

// One seeded server for the whole suite; each test leaves the settings valid.
class Settings : public ::testing::Test {
 protected:
  // One server is created for the whole suite and deleted once at the end. Because tests share it,
  // each one must leave the settings in a state the others can read and save.
  static void SetUpTestSuite() { server = new TestServer(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  // Logs in once per email and reuses the token for every later call in the run. A login that
  // returned an empty token is retried on the next call, because an empty entry counts as not
  // cached.
  static std::string token(const std::string& email) {
    static std::map<std::string, std::string> cache;
    auto& t = cache[email];
    if (t.empty()) t = server->login(email);
    return t;
  }
  // Null outside the suite. All tests reach the shared server through this pointer.
  static inline TestServer* server = nullptr;
};

// A complete settings record. It includes every top-level field, push flags, facilities given
// either as a bare name or as an object with nombre, limite and periodo, and foto_inmueble set to
// null. Saving it with that null photo is how the photo tests remove a stored photo.
json full_record(const std::string& nombre) {
  return {{"nombre", nombre},
          {"direccion", "Calle Mayor 1"},
          {"cif", "H28000001"},
          {"saldo_cuenta", 12345.5},
          {"fecha_saldo", "2024-03-05"},
          {"es_mancomunidad", true},
          {"configuracion",
           {{"notificaciones_email", false},
            {"notificaciones_whatsapp", true},
            {"push_avisos", true},
            {"push_incidencias", false},
            {"push_reservas", true},
            {"push_sondeos", true},
            {"push_documentos", true},
            {"instalaciones", json::array({"Piscina", {{"nombre", "Pádel"}, {"limite", 2}, {"periodo", "semana"}}})},
            {"foto_inmueble", nullptr}}}};
}

}  // namespace

// Each row gives the expected status for reading settings, for writing them (both the PUT and the
// photo upload) and for the residents list.
TEST_F(Settings, RoleMatrix) {
  struct Row {
    const char* email;
    int read, write, residents;
  };
  for (const auto& r : std::vector<Row>{{"vecino1@demo.test", 200, 403, 403},
                                        {"presidente@demo.test", 200, 200, 200},
                                        {"admin@demo.test", 200, 200, 200},
                                        {"operador@demo.test", 200, 200, 200}}) {
    std::string t = token(r.email);
    EXPECT_EQ(server->get("/api/configuracion", t)->status, r.read) << r.email;
    // Every writer saves the same record, so the shared server keeps the name the other tests
    // start from.
    auto w = server->put("/api/configuracion", full_record("Comunidad Los Olivos"), t);
    EXPECT_EQ(w->status, r.write) << r.email;
    if (r.write == 403) {
      EXPECT_FALSE(mensaje_of(w).empty());
    }
    // The photo upload follows the same write column: 403 for a resident, 200 for the others.
    auto photo = server->upload("/api/configuracion/foto", "foto", tiny_png(), "f.png", t);
    EXPECT_EQ(photo->status, r.write) << r.email;
    EXPECT_EQ(server->get("/api/vecinos", t)->status, r.residents) << r.email;
  }
  for (const char* path : {"/api/configuracion", "/api/vecinos"})
    EXPECT_EQ(server->get(path, "")->status, 401) << path;
}

TEST_F(Settings, RecordStoredWholeAndTextUnchanged) {
  // Quotes, SQL, a comment marker, a backslash, LIKE wildcards, HTML, an entity and non-ASCII
  // characters must all come back byte for byte.
  std::string hostile = "O'Brien \"el Grande\"; DROP TABLE usuarios; -- \\ %_ <b>&amp;</b> ñ €";
  json rec = full_record(hostile);
  rec["direccion"] = "Calle 'Uno', 2\"; --";
  ASSERT_EQ(server->put("/api/configuracion", rec, token("admin@demo.test"))->status, 200);
  // A resident reads back the administrator's save, so reads are not limited to the writer.
  json got = body_of(server->get("/api/configuracion", token("vecino1@demo.test")));
  EXPECT_EQ(got["nombre"], hostile);
  EXPECT_EQ(got["direccion"], rec["direccion"]);
  EXPECT_EQ(got["saldo_cuenta"], 12345.5);
  EXPECT_EQ(got["fecha_saldo"], "2024-03-05");
  EXPECT_EQ(got["es_mancomunidad"], true);
  EXPECT_EQ(got["configuracion"]["push_incidencias"], false);
  EXPECT_EQ(got["configuracion"]["instalaciones"][0], "Piscina");
  EXPECT_EQ(got["configuracion"]["instalaciones"][1]["limite"], 2);
  // The accounts table is still there.
  EXPECT_EQ(server->get("/api/vecinos", token("admin@demo.test"))->status, 200);

  // Written whole: what a later save leaves out goes back to its default.
  json smaller = {{"nombre", "Los Olivos"}, {"saldo_cuenta", "99.5"}, {"fecha_saldo", "2024-03-05T00:00:00"},
                  {"configuracion", full_record("x")["configuracion"].dump()}};
  // This record omits direccion, cif and es_mancomunidad, and sends saldo as a numeric string,
  // fecha_saldo with a time part and configuracion as a JSON string. The reads show how each is
  // stored: omitted fields reset (cif to "", es_mancomunidad to false), "99.5" becomes 99.5, the
  // date is cut to "2024-03-05" and the string is parsed into an object.
  ASSERT_EQ(server->put("/api/configuracion", smaller, token("presidente@demo.test"))->status, 200);
  got = body_of(server->get("/api/configuracion", token("admin@demo.test")));
  EXPECT_EQ(got["cif"], "");
  EXPECT_EQ(got["saldo_cuenta"], 99.5);
  EXPECT_EQ(got["fecha_saldo"], "2024-03-05");
  EXPECT_EQ(got["es_mancomunidad"], false);
  EXPECT_TRUE(got["configuracion"].is_object());  // a JSON string is read like the object
  EXPECT_EQ(got["configuracion"]["push_incidencias"], false);
}

// Each case merges one bad value into an otherwise valid full record, so that value alone must
// cause the 400. merge_patch replaces arrays whole, so the facility case leaves a single facility
// with period "año".
TEST_F(Settings, WrongTypesAre400) {
  struct Case {
    const char* what;
    json patch;
  };
  for (const auto& c : std::vector<Case>{
           {"nombre number", {{"nombre", 5}}},
           {"saldo text", {{"saldo_cuenta", "mucho"}}},
           {"bad date", {{"fecha_saldo", "2024-02-30"}}},
           {"mancomunidad text", {{"es_mancomunidad", "si"}}},
           {"configuracion number", {{"configuracion", 7}}},
           {"configuracion bad string", {{"configuracion", "{no json"}}},
           {"push flag text", {{"configuracion", {{"push_avisos", "no"}}}}},
           {"facility period", {{"configuracion", {{"instalaciones", {{{"nombre", "A"}, {"periodo", "año"}}}}}}}},
           {"photo script", {{"configuracion", {{"foto_inmueble", "javascript:alert(1)"}}}}},
       }) {
    json rec = full_record("Comunidad Los Olivos");
    // The other cases cover an impossible calendar day (February 30), an unparsable configuracion
    // string, a text push flag and a javascript: photo URL.
    rec.merge_patch(c.patch);
    auto r = server->put("/api/configuracion", rec, token("admin@demo.test"));
    EXPECT_EQ(r->status, 400) << c.what;
    EXPECT_FALSE(mensaje_of(r).empty()) << c.what;
  }
  // Raw bodies that never reach field validation: malformed JSON, an array and an empty body. The
  // rfind(...,0)==0 check only requires the Content-Type to start with application/json, so a
  // charset suffix still passes.
  for (const char* body : {"{not json", "[1,2]", ""}) {
    auto r = server->raw("PUT", "/api/configuracion", body, "application/json", token("admin@demo.test"));
    EXPECT_EQ(r->status, 400) << body;
    EXPECT_EQ(r->get_header_value("Content-Type").rfind("application/json", 0), 0u);
    EXPECT_FALSE(mensaje_of(r).empty());
  }
}

// Covers upload checks, where the file is stored, how it is served, and removal of the file when
// the photo is replaced or cleared.
TEST_F(Settings, PhotoUploadCheckedStoredAndServed) {
  std::string admin = token("admin@demo.test");
  ASSERT_EQ(server->put("/api/configuracion", full_record("Comunidad Los Olivos"), admin)->status, 200);

  // A text file renamed to .png, and a file name that tries to climb out.
  auto fake = server->upload("/api/configuracion/foto", "foto", "hola, no soy una imagen", "foto.png", admin);
  EXPECT_EQ(fake->status, 400);
  EXPECT_EQ(mensaje_of(fake), "El archivo no es una imagen válida (JPG, PNG o WEBP)");
  // The file must arrive in the "foto" form field; the same PNG under "otro" answers 400.
  EXPECT_EQ(server->upload("/api/configuracion/foto", "otro", tiny_png(), "f.png", admin)->status, 400);

  // A file name full of ../ is accepted, but the stored name is chosen by the server. The URL sits
  // under /uploads/, does not contain the sent name, and nothing is written at /tmp/evil.png.
  auto first = server->upload("/api/configuracion/foto", "foto", tiny_png(), "../../../../tmp/evil.png", admin);
  ASSERT_EQ(first->status, 200);
  std::string url = body_of(first)["foto_url"];
  EXPECT_EQ(url.rfind("/uploads/", 0), 0u);
  EXPECT_EQ(url.find("evil"), std::string::npos);
  EXPECT_FALSE(fs::exists("/tmp/evil.png"));
  EXPECT_EQ(body_of(server->get("/api/configuracion", admin))["configuracion"]["foto_inmueble"], url);

  // The served bytes equal the upload, with the image type and nosniff set.
  auto served = server->client().Get(url.c_str());
  ASSERT_EQ(served->status, 200);
  EXPECT_EQ(served->body, tiny_png());
  EXPECT_EQ(served->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(served->get_header_value("X-Content-Type-Options"), "nosniff");
  // Neither an encoded ../ nor the database's own file name is served from /uploads.
  EXPECT_EQ(server->client().Get("/uploads/..%2Ftavelo.db")->status, 404);
  EXPECT_EQ(server->client().Get("/uploads/tavelo.db")->status, 404);

  // A new photo replaces the old file; removing it through a save deletes the file.
  auto second = server->upload("/api/configuracion/foto", "foto", tiny_png(), "b.png", admin);
  std::string url2 = body_of(second)["foto_url"];
  EXPECT_EQ(server->client().Get(url.c_str())->status, 404);
  ASSERT_EQ(server->put("/api/configuracion", full_record("Comunidad Los Olivos"), admin)->status, 200);
  EXPECT_EQ(server->client().Get(url2.c_str())->status, 404);
}

// The first body is a valid PNG header padded with 6 MiB. The second is 13 MiB of filler. Both
// must come back as a JSON 413 with a message rather than a dropped connection, and the server
// must keep answering afterwards.
TEST_F(Settings, OversizedUploadsAre413Json) {
  std::string admin = token("admin@demo.test");
  std::string png_6mb = tiny_png() + std::string(6 * 1024 * 1024, 'x');
  auto image = server->upload("/api/configuracion/foto", "foto", png_6mb, "big.png", admin);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->status, 413);
  EXPECT_FALSE(mensaje_of(image).empty());
  auto body = server->upload("/api/configuracion/foto", "foto", std::string(13 * 1024 * 1024, 'x'), "huge.png", admin);
  ASSERT_TRUE(body) << "connection dropped";
  EXPECT_EQ(body->status, 413);
  EXPECT_FALSE(mensaje_of(body).empty());
  // The server is still answering.
  EXPECT_EQ(server->get("/api/configuracion", admin)->status, 200);
}

TEST_F(Settings, Cors) {
  // Sends a CORS preflight for a PUT carrying authorization and content-type headers from the
  // given origin.
  auto preflight = [&](const std::string& origin) {
    httplib::Headers h = {{"Origin", origin},
                          {"Access-Control-Request-Method", "PUT"},
                          {"Access-Control-Request-Headers", "authorization,content-type"}};
    return server->client().Options("/api/configuracion", h);
  };
  // The page's origin gets 204 and is echoed back. The allowed headers include Authorization and
  // If-None-Match, and the allowed methods include PATCH, which this preflight did not request.
  auto ok = preflight(kPageOrigin);
  EXPECT_EQ(ok->status, 204);
  EXPECT_EQ(ok->get_header_value("Access-Control-Allow-Origin"), kPageOrigin);
  EXPECT_NE(ok->get_header_value("Access-Control-Allow-Headers").find("Authorization"), std::string::npos);
  EXPECT_NE(ok->get_header_value("Access-Control-Allow-Headers").find("If-None-Match"), std::string::npos);
  EXPECT_NE(ok->get_header_value("Access-Control-Allow-Methods").find("PATCH"), std::string::npos);

  // Any other origin gets 403 and no Allow-Origin header.
  auto other = preflight("http://evil.example");
  EXPECT_EQ(other->status, 403);
  EXPECT_FALSE(other->has_header("Access-Control-Allow-Origin"));

  // Ordinary requests follow the same rule: the page's origin is echoed, and a foreign one gets no
  // Allow-Origin. The foreign request's status is not checked.
  auto get = server->client().Get("/api/configuracion", {{"Origin", kPageOrigin},
                                                          {"Authorization", "Bearer " + token("vecino1@demo.test")}});
  EXPECT_EQ(get->get_header_value("Access-Control-Allow-Origin"), kPageOrigin);
  auto foreign = server->client().Get("/api/configuracion", {{"Origin", "http://evil.example"}});
  EXPECT_FALSE(foreign->has_header("Access-Control-Allow-Origin"));
}

// An unknown /api path answers a 404 that still carries a JSON message.
TEST_F(Settings, UnknownRouteIsJson404) {
  auto r = server->get("/api/no-existe", token("admin@demo.test"));
  EXPECT_EQ(r->status, 404);
  EXPECT_FALSE(mensaje_of(r).empty());
}

// A save names the photo it keeps, but never makes the server drop a file the caller doesn't own:
// not another community's upload, and not the photo someone uploaded after the form was loaded.
TEST_F(Settings, SavesNeverDropFilesTheyDidNotPutThere) {
  // A community may save a photo URL it does not own, but clearing that URL must not remove the
  // file. A form saved with the path from before an upload must also not overwrite or remove the
  // new photo.
  std::string admin = token("admin@demo.test");
  std::string admin2 = token("admin2@demo.test");
  // admin2, from another community, claims admin's upload both as a bare path and as an absolute
  // URL, then saves with a null photo. Either save could have removed the file, yet it must still
  // be served.
  auto foreign = body_of(server->upload("/api/configuracion/foto", "foto", tiny_png(), "a.png", admin))["foto_url"];
  std::string foreign_url = foreign.get<std::string>();

  json claim = full_record("Residencial Mirador del Puerto");
  for (std::string sent : {foreign_url, server->origin() + foreign_url}) {
    claim["configuracion"]["foto_inmueble"] = sent;
    ASSERT_EQ(server->put("/api/configuracion", claim, admin2)->status, 200);
    claim["configuracion"]["foto_inmueble"] = nullptr;
    ASSERT_EQ(server->put("/api/configuracion", claim, admin2)->status, 200);
    EXPECT_EQ(server->client().Get(foreign_url.c_str())->status, 200) << sent;
  }

  // A form loaded before a new upload still holds the old path: saving it keeps the new photo.
  json stale = full_record("Comunidad Los Olivos");
  // Built before the upload below, so it holds the earlier path. Saving it leaves foto_inmueble at
  // the fresh URL and keeps that file.
  stale["configuracion"]["foto_inmueble"] = foreign_url;
  std::string fresh = body_of(server->upload("/api/configuracion/foto", "foto", tiny_png(), "b.png", admin))["foto_url"];
  ASSERT_EQ(server->put("/api/configuracion", stale, admin)->status, 200);
  EXPECT_EQ(body_of(server->get("/api/configuracion", admin))["configuracion"]["foto_inmueble"], fresh);
  EXPECT_EQ(server->client().Get(fresh.c_str())->status, 200);
  // A save whose photo is null does remove the community's own photo, and it leaves the suite's
  // settings without one.
  ASSERT_EQ(server->put("/api/configuracion", full_record("Comunidad Los Olivos"), admin)->status, 200);
  EXPECT_EQ(server->client().Get(fresh.c_str())->status, 404);
}
