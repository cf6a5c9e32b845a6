// Incident reports through real HTTP: states, who may manage them, community
// scoping, photos checked by content and removed with their incident, and text
// kept exactly as typed.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "server_fixture.hpp"

using namespace tavelo_test;
namespace fs = std::filesystem;

namespace {

// One file part as the page would send it: the bytes and the file name the browser reports, which
// the server gets separately, so a test can pair PNG bytes with a misleading name.
struct Foto {
  std::string content;
  std::string filename;
};

// POST /api/incidencias as the page sends it: multipart, `imagen` only when chosen.
httplib::Result report(const TestServer& s, const std::string& token, const std::string& titulo,
                       const std::string& descripcion, const std::optional<Foto>& foto = std::nullopt) {
  // Title and description go as plain form fields (empty file name and content type), and both are
  // sent even when blank so that the server's own refusal is what gets tested.
  httplib::MultipartFormDataItems items = {{"titulo", titulo, "", ""}, {"descripcion", descripcion, "", ""}};
  // The part always claims image/png whatever the name or bytes, so any acceptance or refusal has
  // to come from the server reading the content itself.
  if (foto) items.push_back({"imagen", foto->content, foto->filename, "image/png"});
  return s.client().Post("/api/incidencias", {{"Authorization", "Bearer " + token}}, items);
}

// Records a test failure unless the reply is a 201, and then returns -1 instead of reading a body,
// so the test goes on against an id no row has.
int64_t reported_id(const httplib::Result& r) {
  EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "no reply");
  return r && r->status == 201 ? body_of(r)["id"].get<int64_t>() : -1;
}

httplib::Result remove(const TestServer& s, const std::string& path, const std::string& token) {
  return s.raw("DELETE", path, "", "", token);
}

// Returns a null json when no element has that id; tests rely on this to show that a deleted
// incident, or another community's, is absent from a list.
json find_by_id(const json& list, int64_t id) {
  for (const auto& i : list)
    if (i["id"] == id) return i;
  return json();
}

// Counts every directory entry, so a stored photo or a leftover file of any kind both move the
// number.
size_t files_in(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

}  // namespace

TEST(Incidencias, NewIsPendingAndStateRules) {
  TestServer s;
  std::string vecino1 = s.login("vecino1@demo.test");
  // The account as the server sees it, used to check that the new report is tied to this user by
  // id and carries his current name.
  json me = body_of(s.get("/api/auth/me", vecino1))["usuario"];

  auto created = report(s, vecino1, "Luz fundida", "En el rellano");
  int64_t id = reported_id(created);
  json i = find_by_id(body_of(s.get("/api/incidencias", vecino1)), id);
  EXPECT_EQ(i["estado"], "pendiente");
  EXPECT_EQ(i["autor"], me["nombre"]);
  // The door comes from the reporter's account in the demo data, not from the request, which sends
  // only title and description.
  EXPECT_EQ(i["puerta"], "2º B");
  EXPECT_EQ(i["usuario_id"], me["id"]);
  EXPECT_TRUE(i["foto_url"].is_null());
  // Creation time is UTC to the second with a trailing Z and no fraction, for example a value
  // shaped 2000-01-01T00:00:00Z.
  EXPECT_TRUE(std::regex_match(i["fecha_creacion"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  // Newest first: the new report heads the list.
  EXPECT_EQ(body_of(s.get("/api/incidencias", vecino1))[0]["id"], id);

  const std::string path = "/api/incidencias/" + std::to_string(id);
  struct Case {
    json body;
    int status;
  };
  // The three valid states are accepted in any order, including a return to pendiente; unknown
  // words, a different letter case, an empty string, a number or a missing key are each a 400.
  const Case cases[] = {
      {{{"estado", "en_proceso"}}, 200},  {{{"estado", "solucionado"}}, 200}, {{{"estado", "pendiente"}}, 200},
      {{{"estado", "resuelto"}}, 400},    {{{"estado", "cerrado"}}, 400},     {{{"estado", ""}}, 400},
      {{{"estado", "PENDIENTE"}}, 400},   {{{"estado", 3}}, 400},             {json::object(), 400},
  };
  for (const auto& c : cases) {
    auto r = s.put(path, c.body, vecino1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.body.dump();
    // After each accepted change the list must show exactly the value just sent.
    if (c.status == 200) {
      EXPECT_EQ(find_by_id(body_of(s.get("/api/incidencias", vecino1)), id)["estado"], c.body["estado"]);
    } else {
      EXPECT_FALSE(mensaje_of(r).empty()) << c.body.dump();
    }
  }
  // Refusals left the last good state in place.
  EXPECT_EQ(find_by_id(body_of(s.get("/api/incidencias", vecino1)), id)["estado"], "pendiente");
  // A body that is not JSON at all is refused like a bad value, not with a server error.
  EXPECT_EQ(s.raw("PUT", path, "no es json", "application/json", vecino1)->status, 400);

  // Blank title or description is refused, and nothing is stored.
  size_t before = body_of(s.get("/api/incidencias", vecino1)).size();
  // A title of only spaces and a newline counts as blank, while the description test further down
  // keeps trailing spaces, so whitespace is judged for emptiness but not trimmed from what is
  // stored.
  for (auto [t, d] : std::vector<std::pair<std::string, std::string>>{{"", "x"}, {"  \n", "x"}, {"x", ""}}) {
    auto r = report(s, vecino1, t, d);
    EXPECT_EQ(r->status, 400);
    EXPECT_FALSE(mensaje_of(r).empty());
  }
  // No refused report left a row behind.
  EXPECT_EQ(body_of(s.get("/api/incidencias", vecino1)).size(), before);
}

TEST(Incidencias, ReporterOrBoardManageOthersAreRefused) {
  TestServer s;
  std::string vecino1 = s.login("vecino1@demo.test");
  std::string vecino2 = s.login("vecino2@demo.test");
  std::string admin = s.login("admin@demo.test");
  std::string presidente = s.login("presidente@demo.test");
  std::string operador = s.login("operador@demo.test");

  int64_t id = reported_id(report(s, vecino1, "Ascensor parado", "Planta baja"));
  const std::string path = "/api/incidencias/" + std::to_string(id);

  // Another resident, and the operator on someone else's report: 403, nothing changes.
  for (const auto& token : {vecino2, operador}) {
    auto put = s.put(path, {{"estado", "solucionado"}}, token);
    // Refusals still carry a message for the page to show.
    EXPECT_EQ(put->status, 403);
    EXPECT_FALSE(mensaje_of(put).empty());
    EXPECT_EQ(remove(s, path, token)->status, 403);
  }
  // Read through another resident, which also shows that the report is visible to the whole
  // community.
  EXPECT_EQ(find_by_id(body_of(s.get("/api/incidencias", vecino2)), id)["estado"], "pendiente");

  // The reporter, an admin and the president may each change the state, one after another on the
  // same report.
  EXPECT_EQ(s.put(path, {{"estado", "en_proceso"}}, vecino1)->status, 200);
  EXPECT_EQ(s.put(path, {{"estado", "solucionado"}}, admin)->status, 200);
  EXPECT_EQ(s.put(path, {{"estado", "pendiente"}}, presidente)->status, 200);
  EXPECT_EQ(remove(s, path, presidente)->status, 200);
  EXPECT_TRUE(find_by_id(body_of(s.get("/api/incidencias", vecino1)), id).is_null());
  // A second delete of the same id finds nothing, a 404 and not a 200.
  EXPECT_EQ(remove(s, path, presidente)->status, 404);

  // The reporter deletes his own; the operator manages his own reports.
  int64_t own = reported_id(report(s, vecino2, "Timbre roto", "3º C"));
  EXPECT_EQ(remove(s, "/api/incidencias/" + std::to_string(own), vecino2)->status, 200);
  // The operator, refused on someone else's report above, may manage one he filed himself.
  int64_t op = reported_id(report(s, operador, "Revisión", "Cuadro eléctrico"));
  EXPECT_EQ(s.put("/api/incidencias/" + std::to_string(op), {{"estado", "solucionado"}}, operador)->status, 200);

  // No token: 401 on every call.
  EXPECT_EQ(s.get("/api/incidencias")->status, 401);
  EXPECT_EQ(s.put(path, {{"estado", "pendiente"}})->status, 401);
  EXPECT_EQ(remove(s, path, "")->status, 401);
  // A token that was never issued is treated like no token at all.
  EXPECT_EQ(report(s, "nada", "t", "d")->status, 401);
}

TEST(Incidencias, AnotherCommunitysIncidentIsNotFound) {
  TestServer s;
  std::string vecino1 = s.login("vecino1@demo.test");
  std::string admin2 = s.login("admin2@demo.test");
  int64_t id = reported_id(report(s, vecino1, "Humedad", "Trastero 4"));
  const std::string path = "/api/incidencias/" + std::to_string(id);

  // admin2 belongs to the second community, so this list must hold only that community's
  // incidents.
  json other = body_of(s.get("/api/incidencias", admin2));
  ASSERT_TRUE(other.is_array());
  EXPECT_FALSE(other.empty());  // the second community's own demo incident
  for (const auto& i : other) EXPECT_NE(i["autor"], "Familia Gómez");
  EXPECT_TRUE(find_by_id(other, id).is_null());

  // Another community's incident answers 404 exactly as an id that does not exist, and its state
  // stays untouched.
  EXPECT_EQ(s.put(path, {{"estado", "solucionado"}}, admin2)->status, 404);
  EXPECT_EQ(remove(s, path, admin2)->status, 404);
  EXPECT_EQ(find_by_id(body_of(s.get("/api/incidencias", vecino1)), id)["estado"], "pendiente");
  // Ids that are too large, not numeric or negative all get the same 404.
  for (const char* bad : {"/api/incidencias/999999", "/api/incidencias/abc", "/api/incidencias/-1"})
    EXPECT_EQ(s.put(bad, {{"estado", "pendiente"}}, admin2)->status, 404) << bad;
}

TEST(Incidencias, PhotoCheckedByContentAndRemovedWithItsIncident) {
  TestServer s;
  std::string vecino1 = s.login("vecino1@demo.test");
  const std::string uploads = s.data_dir() + "/data/uploads";
  size_t files_before = files_in(uploads);

  // PNG bytes under a .jpg name are accepted, and further down they are served as image/png, so
  // the type comes from the content.
  int64_t id = reported_id(report(s, vecino1, "Cristal roto", "Portal", Foto{tiny_png(), "cristal.jpg"}));
  json i = find_by_id(body_of(s.get("/api/incidencias", vecino1)), id);
  std::string url = i["foto_url"];
  // An absolute address on this server, under a name the server made.
  ASSERT_EQ(url.rfind(s.origin() + "/uploads/", 0), 0u) << url;
  // The stored name is generated by the server, so the uploaded file name must not appear in it.
  EXPECT_EQ(url.find("cristal"), std::string::npos);
  // Dropping the origin leaves the path that the test client can fetch.
  std::string upload_path = url.substr(s.origin().size());
  auto served = s.get(upload_path);
  ASSERT_EQ(served->status, 200);
  EXPECT_EQ(served->body, tiny_png());
  EXPECT_EQ(served->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(files_in(uploads), files_before + 1);

  // A text file named like a picture, and an oversized picture: refused, nothing stored.
  size_t count = body_of(s.get("/api/incidencias", vecino1)).size();
  auto text = report(s, vecino1, "Con texto", "x", Foto{"esto no es una imagen\n", "foto.png"});
  EXPECT_EQ(text->status, 400);
  EXPECT_FALSE(mensaje_of(text).empty());
  // Six MiB of zeros after a valid PNG is refused as too large (413) rather than as not an image.
  auto big = report(s, vecino1, "Muy grande", "x", Foto{tiny_png() + std::string(6 * 1024 * 1024, '\0'), "a.png"});
  EXPECT_EQ(big->status, 413);
  EXPECT_FALSE(mensaje_of(big).empty());
  EXPECT_EQ(body_of(s.get("/api/incidencias", vecino1)).size(), count);
  // Neither refusal left a file in the uploads folder.
  EXPECT_EQ(files_in(uploads), files_before + 1);

  // An empty file part (a file input left empty) is no photo.
  int64_t empty = reported_id(report(s, vecino1, "Sin foto", "x", Foto{"", ""}));
  EXPECT_TRUE(find_by_id(body_of(s.get("/api/incidencias", vecino1)), empty)["foto_url"].is_null());

  // Deleting the incident also deletes its photo: the address answers 404 and the file count
  // returns to where it started.
  ASSERT_EQ(remove(s, "/api/incidencias/" + std::to_string(id), vecino1)->status, 200);
  EXPECT_EQ(s.get(upload_path)->status, 404);
  EXPECT_EQ(files_in(uploads), files_before);
}

TEST(Incidencias, TextIsStoredExactlyAsTyped) {
  TestServer s;
  std::string vecino1 = s.login("vecino1@demo.test");
  // Markup and SQL-looking text must come back byte for byte, including the CR LF, the tab and the
  // trailing spaces.
  const std::string titulo = "<img src=x onerror=alert(1)>";
  const std::string descripcion =
      "Primera línea\nSegunda línea\r\n\tcon tabulador y 'comillas' \"dobles\"; DROP TABLE incidencias;--  ";
  int64_t id = reported_id(report(s, vecino1, titulo, descripcion));
  json i = find_by_id(body_of(s.get("/api/incidencias", vecino1)), id);
  EXPECT_EQ(i["titulo"], titulo);
  EXPECT_EQ(i["descripcion"], descripcion);
  // The table is still there and still answers.
  EXPECT_GE(body_of(s.get("/api/incidencias", vecino1)).size(), 2u);
}

// The page reads the list again with the validator of the reply it holds: unchanged, the answer
// is a 304 without a body (for any reader of the community); a new state, a new report or an
// author's new name is a fresh reply.
TEST(Incidencias, ListReadAgainByItsValidator) {
  TestServer s;
  const std::string vecino = s.login("vecino1@demo.test");
  const std::string presidente = s.login("presidente@demo.test");
  // Sends the page's Origin so the CORS headers appear, and adds If-None-Match only when a
  // validator is given.
  auto leer = [&](const std::string& token, const std::string& validador) {
    httplib::Headers h = {{"Authorization", "Bearer " + token}, {"Origin", kPageOrigin}};
    if (!validador.empty()) h.emplace("If-None-Match", validador);
    return s.client().Get("/api/incidencias", h);
  };
  auto primera = leer(vecino, "");
  ASSERT_EQ(primera->status, 200);
  const std::string v1 = primera->get_header_value("ETag");
  ASSERT_FALSE(v1.empty());
  // no-store together with an ETag makes the page revalidate on every read instead of reusing a
  // stored copy.
  EXPECT_EQ(primera->get_header_value("Cache-Control"), "no-store");
  // The ETag has to be exposed, or script on the page could not read it to send back.
  EXPECT_NE(primera->get_header_value("Access-Control-Expose-Headers").find("ETag"), std::string::npos);

  // The same validator works for another reader of the community, and inside a list where its weak
  // W/ form follows a tag that does not match.
  for (const auto& [token, validador] : {std::pair{vecino, v1}, {presidente, v1}, {vecino, "\"x\", W/" + v1}}) {
    auto igual = leer(token, validador);
    EXPECT_EQ(igual->status, 304) << validador;
    EXPECT_TRUE(igual->body.empty());
    EXPECT_EQ(igual->get_header_value("ETag"), v1);
    // Only the 200's own length could be given; none is.
    EXPECT_FALSE(igual->has_header("Content-Length")) << igual->get_header_value("Content-Length");
  }
  // A tag that does not match gets the full list again.
  EXPECT_EQ(leer(vecino, "\"otro\"")->status, 200);

  const json lista = body_of(primera);
  const int64_t id = lista[0]["id"];
  // A state change made by someone else must produce a new validator for the resident.
  ASSERT_EQ(s.put("/api/incidencias/" + std::to_string(id), {{"estado", "en_proceso"}}, presidente)->status, 200);
  auto cambiada = leer(vecino, v1);
  ASSERT_EQ(cambiada->status, 200);
  const std::string v2 = cambiada->get_header_value("ETag");
  EXPECT_NE(v2, v1);

  // The reporter's name comes from his account as it is now.
  const json autor = find_by_id(lista, id);
  ASSERT_TRUE(autor["usuario_id"].is_number());
  json cuenta;
  for (const auto& v : body_of(s.get("/api/vecinos", presidente)))
    if (v["id"] == autor["usuario_id"]) cuenta = v;
  ASSERT_FALSE(cuenta.is_null());
  // Only the name changes; email, floor and role are copied from the account and the other fields
  // are sent empty.
  json cambio = {{"nombre", "Nombre Nuevo"}, {"nombre_contacto", ""}, {"email", cuenta["email"]}, {"telefono", ""},
                 {"bloque", ""}, {"piso", cuenta["piso"]}, {"rol", cuenta["rol"]}};
  ASSERT_EQ(s.put("/api/vecinos/" + std::to_string(cuenta["id"].get<int64_t>()), cambio, presidente)->status, 200);
  // The author's name is part of the reply, so renaming the account is enough to make the old
  // validator stale.
  auto renombrada = leer(vecino, v2);
  ASSERT_EQ(renombrada->status, 200);
  EXPECT_EQ(find_by_id(body_of(renombrada), id)["autor"], "Nombre Nuevo");

  // Refusals carry no validator.
  auto rechazo = s.client().Get("/api/incidencias", {{"If-None-Match", v1}});
  // Without a token the request is refused before any validator is computed or sent.
  EXPECT_EQ(rechazo->status, 401);
  EXPECT_FALSE(rechazo->has_header("ETag"));
}
