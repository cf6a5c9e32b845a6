// Classified ads through real HTTP: publishing with a photo, categories and
// report reasons checked, one report per user and ad, renewal by the author,
// deletion by the author or the board, expired ads, and community scoping.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/db.hpp"
#include "server_fixture.hpp"

using namespace tavelo_test;
namespace fs = std::filesystem;

namespace {

// Default fields of a valid ad in category "venta", so `{}` publishes without fault. Brace lists
// fill the fields by position (titulo, categoria, descripcion, contacto), as in the bad-input
// cases, where one field at a time is made wrong.
struct Campos {
  std::string titulo = "Bicicleta";
  std::string categoria = "venta";
  std::string descripcion = "Poco uso";
  std::string contacto = "600 000 000";
};

// POST /api/anuncios as the page sends it: multipart, `imagen` only when chosen.
httplib::Result publish(const TestServer& s, const std::string& token, const Campos& c,
                        const std::optional<std::string>& imagen = std::nullopt) {
  // Each item is {name, content, filename, content type}. The text fields carry an empty filename
  // and type, so they go as plain form fields rather than files.
  httplib::MultipartFormDataItems items = {{"titulo", c.titulo, "", ""},
                                           {"categoria", c.categoria, "", ""},
                                           {"descripcion", c.descripcion, "", ""},
                                           {"datos_contacto", c.contacto, "", ""}};
  // The "foto.png" filename is the one the photo test checks never appears in the stored URL.
  if (imagen) items.push_back({"imagen", *imagen, "foto.png", "image/png"});
  // Sent through client() with a hand-made Bearer header, because the body is multipart rather
  // than the JSON that s.post sends.
  return s.client().Post("/api/anuncios", {{"Authorization", "Bearer " + token}}, items);
}

// Returns the new id on 201. Otherwise it records a failure and returns -1, so later calls hit an
// id that does not exist instead of crashing. r is checked before use because a failed connection
// gives an empty Result.
int64_t published(const httplib::Result& r) {
  EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "no reply");
  return r && r->status == 201 ? body_of(r)["id"].get<int64_t>() : -1;
}

// Example: path_of(7, "/renew") gives "/api/anuncios/7/renew". The empty tail is the ad itself,
// which DELETE uses.
std::string path_of(int64_t id, const std::string& tail = "") {
  return "/api/anuncios/" + std::to_string(id) + tail;
}

// Posts the JSON {"motivo": ...} that the report route reads.
httplib::Result report(const TestServer& s, int64_t id, const std::string& motivo, const std::string& token) {
  return s.post(path_of(id, "/report"), {{"motivo", motivo}}, token);
}
// Renewal carries no body, so the content type is empty too.
httplib::Result renew(const TestServer& s, int64_t id, const std::string& token) {
  return s.raw("PATCH", path_of(id, "/renew"), "", "", token);
}
httplib::Result remove(const TestServer& s, int64_t id, const std::string& token) {
  return s.raw("DELETE", path_of(id), "", "", token);
}

// Returns null json when the id is absent. The tests use is_null() to assert that an ad is hidden.
json find_by_id(const json& list, int64_t id) {
  for (const auto& a : list)
    if (a["id"] == id) return a;
  return json();
}

// Counts only the direct entries of dir. A folder not yet created counts as 0, so it compares
// equal to an empty one.
size_t files_in(const std::string& dir) {
  if (!fs::exists(dir)) return 0;
  size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// Moves an ad's expiry into the past, as 30 days would.
void expire(const TestServer& s, int64_t id) {
  // Writes straight to the database the server uses, with a fixed past date, so expiry is tested
  // without waiting.
  tavelo::Db db(s.data_dir() + "/data/tavelo.db");
  db.exec("UPDATE anuncios SET fecha_expiracion = '2000-01-01T00:00:00Z' WHERE id = ?1", id);
}

std::string expiry(const TestServer& s, int64_t id) {
  tavelo::Db db(s.data_dir() + "/data/tavelo.db");
  auto q = db.query("SELECT fecha_expiracion FROM anuncios WHERE id = ?1", id);
  // An empty string when no row has that id.
  return q.step() ? q.text(0) : "";
}

}  // namespace

TEST(Anuncios, PublishWithPhotoAsRelativePath) {
  TestServer s;
  std::string vecino1 = s.login("vecino1@demo.test");
  json me = body_of(s.get("/api/auth/me", vecino1))["usuario"];
  const std::string uploads = s.data_dir() + "/data/uploads";
  // The baseline is taken first because the seeded data may already hold uploads; every check
  // below is relative to it.
  size_t files_before = files_in(uploads);

  // The newline in the description checks that multi-line text comes back unchanged.
  Campos c{"Gatitos en adopción", "mascotas", "Tres gatitos.\nYa comen solos.", "Ana, 2º B"};
  int64_t id = published(publish(s, vecino1, c, tiny_png()));
  json mascotas = body_of(s.get("/api/anuncios?categoria=mascotas", vecino1));
  // Exactly one match requires that nothing else this user can see is in "mascotas".
  ASSERT_EQ(mascotas.size(), 1u);
  json a = mascotas[0];
  EXPECT_EQ(a["id"], id);
  EXPECT_EQ(a["titulo"], c.titulo);
  EXPECT_EQ(a["descripcion"], c.descripcion);
  EXPECT_EQ(a["datos_contacto"], c.contacto);
  EXPECT_EQ(a["autor"], me["nombre"]);
  EXPECT_EQ(a["usuario_id"], me["id"]);
  // A path on this server's origin, not an absolute address, under a name the server made.
  std::string url = a["imagen_url"];
  // An rfind at position 0 is a prefix test: the URL must start with "/uploads/".
  ASSERT_EQ(url.rfind("/uploads/", 0), 0u) << url;
  EXPECT_EQ(url.find("foto"), std::string::npos);
  // Fetched with no token, and the bytes must equal the PNG that was sent.
  EXPECT_EQ(s.get(url)->body, tiny_png());
  EXPECT_EQ(files_in(uploads), files_before + 1);
  // The newest ad heads the unfiltered list (the wall's "Último Anuncio").
  EXPECT_EQ(body_of(s.get("/api/anuncios", s.login("vecino2@demo.test")))[0]["id"], id);
  // Logged for the feed.
  EXPECT_EQ(body_of(s.get("/api/actividad/reciente", vecino1))[0]["titulo"], c.titulo);

  // Removed with its ad, and the feed entry with it.
  ASSERT_EQ(remove(s, id, vecino1)->status, 200);
  // Both the route and the stored file go once the ad is deleted.
  EXPECT_EQ(s.get(url)->status, 404);
  EXPECT_EQ(files_in(uploads), files_before);
  for (const auto& e : body_of(s.get("/api/actividad/reciente", vecino1))) EXPECT_NE(e["titulo"], c.titulo);
}

TEST(Anuncios, BadInputIsRefusedAndNothingStored) {
  TestServer s;
  std::string vecino1 = s.login("vecino1@demo.test");
  const std::string uploads = s.data_dir() + "/data/uploads";
  size_t files_before = files_in(uploads);
  // Counted before the refusals, so a stored ad among them would show up as an extra item.
  size_t before = body_of(s.get("/api/anuncios", vecino1)).size();
  struct Case {
    Campos campos;
    std::optional<std::string> imagen;
    int status;
  };
  // Unknown, "todas" and empty categories are refused, and a title or description of blanks alone
  // counts as missing. Where the fields are `{}` they are valid, so only the image is at fault. A
  // tiny PNG padded with 6 MiB of zeros gets 413, so the size limit lies below that total.
  const Case cases[] = {
      {{"Bici", "coches", "x", "y"}, std::nullopt, 400},
      {{"Bici", "todas", "x", "y"}, std::nullopt, 400},
      {{"Bici", "", "x", "y"}, std::nullopt, 400},
      {{"  ", "venta", "x", "y"}, std::nullopt, 400},
      {{"Bici", "venta", "\n", "y"}, std::nullopt, 400},
      {{"Bici", "venta", "x", ""}, std::nullopt, 400},
      {{}, std::string("esto no es una imagen\n"), 400},
      {{}, tiny_png() + std::string(6 * 1024 * 1024, '\0'), 413},
  };
  for (const auto& c : cases) {
    auto r = publish(s, vecino1, c.campos, c.imagen);
    EXPECT_EQ(r->status, c.status) << c.campos.titulo << "/" << c.campos.categoria;
    EXPECT_FALSE(mensaje_of(r).empty());
  }
  EXPECT_EQ(body_of(s.get("/api/anuncios", vecino1)).size(), before);
  EXPECT_EQ(files_in(uploads), files_before);
  // No token and no body gives 401, so authentication is checked before the fields.
  EXPECT_EQ(s.client().Post("/api/anuncios")->status, 401);
}

TEST(Anuncios, ReportOncePerUserWithAKnownReason) {
  TestServer s;
  std::string vecino1 = s.login("vecino1@demo.test");
  std::string vecino2 = s.login("vecino2@demo.test");
  std::string admin = s.login("admin@demo.test");
  std::string operador = s.login("operador@demo.test");
  int64_t id = published(publish(s, vecino1, {}));

  // Reasons must match exactly: unknown text, other letter case, a trailing blank and the empty
  // string are all 400.
  for (const char* bad : {"Otro motivo", "spam / publicidad", "", "Spam / Publicidad "}) {
    auto r = report(s, id, bad, vecino2);
    EXPECT_EQ(r->status, 400) << bad;
    EXPECT_FALSE(mensaje_of(r).empty());
  }
  // A body with no motivo field at all is also 400.
  EXPECT_EQ(s.post(path_of(id, "/report"), json::object(), vecino2)->status, 400);
  // Each of the three reasons is accepted, from different people.
  EXPECT_EQ(report(s, id, "Spam / Publicidad", vecino2)->status / 100, 2);
  EXPECT_EQ(report(s, id, "Contenido ofensivo", admin)->status / 100, 2);
  EXPECT_EQ(report(s, id, "Falso / Estafa", operador)->status / 100, 2);
  // The same user reporting again is 409 even with a different reason: one report per user and ad,
  // whatever the reason.
  auto again = report(s, id, "Falso / Estafa", vecino2);
  EXPECT_EQ(again->status, 409);
  EXPECT_FALSE(mensaje_of(again).empty());
  // The author does not report his own ad.
  auto own = report(s, id, "Spam / Publicidad", vecino1);
  EXPECT_EQ(own->status, 403);
  EXPECT_FALSE(mensaje_of(own).empty());

  tavelo::Db db(s.data_dir() + "/data/tavelo.db");
  auto q = db.query("SELECT COUNT(*) FROM anuncio_reportes WHERE anuncio_id = ?1", id);
  ASSERT_TRUE(q.step());
  // Three rows: the refused reports, the repeat and the author's own report stored nothing.
  EXPECT_EQ(q.int64(0), 3);
  // An id assumed to match no ad.
  EXPECT_EQ(report(s, 999999, "Spam / Publicidad", vecino2)->status, 404);
}

TEST(Anuncios, RenewAndDeleteRights) {
  TestServer s;
  std::string vecino1 = s.login("vecino1@demo.test");
  std::string vecino2 = s.login("vecino2@demo.test");
  std::string admin = s.login("admin@demo.test");
  std::string operador = s.login("operador@demo.test");
  int64_t id = published(publish(s, vecino1, {}));

  // Only the author renews; not even the board.
  for (const auto& token : {vecino2, admin, operador}) {
    // Renewal is refused with 403 for everyone but the author, whatever their role.
    auto r = renew(s, id, token);
    EXPECT_EQ(r->status, 403);
    EXPECT_FALSE(mensaje_of(r).empty());
  }
  // Expired, the ad is gone for the others, but its author still receives it and renews it.
  expire(s, id);
  // Once expired, the ad is hidden from other residents and from the board.
  EXPECT_TRUE(find_by_id(body_of(s.get("/api/anuncios", vecino2)), id).is_null());
  EXPECT_TRUE(find_by_id(body_of(s.get("/api/anuncios", admin)), id).is_null());
  // The author still gets the ad, in both the unfiltered list and the category filter.
  EXPECT_FALSE(find_by_id(body_of(s.get("/api/anuncios", vecino1)), id).is_null());
  EXPECT_FALSE(find_by_id(body_of(s.get("/api/anuncios?categoria=venta", vecino1)), id).is_null());
  // Others cannot report an expired ad; it reads as not found.
  EXPECT_EQ(report(s, id, "Spam / Publicidad", vecino2)->status, 404);
  ASSERT_EQ(renew(s, id, vecino1)->status, 200);
  // 30 days from now, give or take the seconds the call took.
  std::string nueva = expiry(s, id);
  {
    tavelo::Db db(s.data_dir() + "/data/tavelo.db");
    // The julianday difference is in days; the 0.01 tolerance is about 14 minutes.
    auto q = db.query("SELECT CAST(julianday(?1) - julianday('now') AS REAL)", nueva);
    ASSERT_TRUE(q.step());
    EXPECT_NEAR(q.real(0), 30.0, 0.01);
  }
  // Renewal makes the ad visible to others again.
  EXPECT_FALSE(find_by_id(body_of(s.get("/api/anuncios", vecino2)), id).is_null());

  // Deleting: the author or the board; the operator and other residents are refused.
  for (const auto& token : {vecino2, operador}) EXPECT_EQ(remove(s, id, token)->status, 403);
  // A second ad is used for the board's deletion, so the first one remains for the author to
  // delete.
  int64_t otro = published(publish(s, vecino1, {}));
  EXPECT_EQ(remove(s, otro, admin)->status, 200);
  EXPECT_EQ(remove(s, id, vecino1)->status, 200);
  json list = body_of(s.get("/api/anuncios", vecino1));
  EXPECT_TRUE(find_by_id(list, id).is_null());
  EXPECT_TRUE(find_by_id(list, otro).is_null());
  // Deleting again gives 404, not 200.
  EXPECT_EQ(remove(s, id, vecino1)->status, 404);
  // The operator deletes his own ad like any resident.
  EXPECT_EQ(remove(s, published(publish(s, operador, {})), operador)->status, 200);
}

TEST(Anuncios, AnotherCommunitysAdIsNotFound) {
  TestServer s;
  std::string vecino1 = s.login("vecino1@demo.test");
  std::string admin2 = s.login("admin2@demo.test");
  int64_t id = published(publish(s, vecino1, {}));
  EXPECT_TRUE(find_by_id(body_of(s.get("/api/anuncios", admin2)), id).is_null());
  // Another community's ad gets 404 with a message, not 403, so it reads the same as an ad that
  // does not exist.
  auto not_found = [](const httplib::Result& r) {
    EXPECT_EQ(r->status, 404);
    EXPECT_FALSE(mensaje_of(r).empty());
  };
  not_found(report(s, id, "Spam / Publicidad", admin2));
  not_found(renew(s, id, admin2));
  not_found(remove(s, id, admin2));
  // The refused calls left the ad in place for its author.
  EXPECT_FALSE(find_by_id(body_of(s.get("/api/anuncios", vecino1)), id).is_null());
}
