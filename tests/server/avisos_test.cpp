// The notice board through real HTTP: order (pinned first, newest first within
// each group), who may publish, edit, pin and delete, what an edit may change,
// bad input and community scoping.
#include <gtest/gtest.h>

#include "server_fixture.hpp"

using namespace tavelo_test;

namespace {

// Sends a DELETE with no body and no content type through the fixture's raw request, carrying the
// caller's token.
httplib::Result remove(const TestServer& s, const std::string& path, const std::string& token) {
  return s.raw("DELETE", path, "", "", token);
}

// Records a test failure unless the reply is a 201, but still returns. On failure it yields -1, so
// later lookups by that id find nothing instead of reading a missing reply. The failure message is
// the reply body, or "no reply" when the connection gave none.
int64_t published(const httplib::Result& r) {
  EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "no reply");
  return r && r->status == 201 ? body_of(r)["id"].get<int64_t>() : -1;
}

// Builds the four keys that publish and edit take. The contenido is derived from the title, so
// aviso("Editado") carries "Texto de Editado"; later checks compare against that derived text.
json aviso(const std::string& titulo, const std::string& tipo = "general", bool destacado = false) {
  return {{"titulo", titulo}, {"contenido", "Texto de " + titulo}, {"tipo", tipo}, {"es_destacado", destacado}};
}

// Scans a list reply by id and returns a null json when the id is absent. The tests use that null
// as the sign that a notice was deleted or is out of reach. Indexing the returned temporary with a
// key then compares as null, so the expectation fails instead of throwing.
json find_by_id(const json& list, int64_t id) {
  for (const auto& a : list)
    if (a["id"] == id) return a;
  return json();
}

}  // namespace

// Publishes one pinned and two unpinned notices, then checks the order of the list as a resident
// reads it, plus the author and fields of one entry.
TEST(Avisos, PinnedFirstThenNewestAndAuthorFromToken) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  json me = body_of(s.get("/api/auth/me", admin))["usuario"];
  // The demo board already holds notices; new ones are later than all of them.
  int64_t a = published(s.post("/api/avisos", aviso("A sin fijar", "urgente"), admin));
  int64_t b = published(s.post("/api/avisos", aviso("B fijado", "general", true), admin));
  int64_t c = published(s.post("/api/avisos", aviso("C sin fijar", "evento"), admin));
  // The list is read with a resident's token, so the order and fields checked here are what any
  // member sees, not only the publisher.
  json list = body_of(s.get("/api/avisos", s.login("vecino1@demo.test")));
  ASSERT_GE(list.size(), 3u);
  // Pinned before unpinned; newest first within each group.
  bool seen_unpinned = false;
  // Walks the list once. After the first unpinned notice, any pinned one fails the check. Adjacent
  // notices in the same group must have non-increasing fecha_creacion, compared as JSON strings,
  // that is lexicographically.
  for (size_t i = 0; i < list.size(); ++i) {
    bool pinned = list[i]["es_destacado"];
    EXPECT_FALSE(pinned && seen_unpinned) << "pinned notice after an unpinned one at " << i;
    seen_unpinned |= !pinned;
    if (i > 0 && list[i - 1]["es_destacado"] == list[i]["es_destacado"]) {
      EXPECT_GE(list[i - 1]["fecha_creacion"], list[i]["fecha_creacion"]);
    }
  }
  // b is the only pinned notice created here, and it is later than every seeded one, so it must
  // head the pinned group and therefore the whole list.
  EXPECT_EQ(list[0]["id"], b);
  size_t pos_a = 0, pos_c = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i]["id"] == a) pos_a = i;
    if (list[i]["id"] == c) pos_c = i;
  }
  // a and c can be created within the same second, so their dates may tie. The server must then
  // break the tie by id, putting c, the later id, before a.
  EXPECT_LT(pos_c, pos_a) << "same second: the later id comes first";
  json got = find_by_id(list, a);
  // The body sent no author, so autor must come from the publishing account's name as /api/auth/me
  // reports it.
  EXPECT_EQ(got["autor"], me["nombre"]);
  EXPECT_EQ(got["tipo"], "urgente");
  EXPECT_EQ(got["contenido"], "Texto de A sin fijar");
  // Every key the list reply is expected to carry for each notice.
  for (const char* key : {"id", "titulo", "contenido", "tipo", "es_destacado", "fecha_creacion", "autor"})
    EXPECT_TRUE(got.contains(key)) << key;
  // A missing tipo is the dialog's default.
  int64_t d = published(s.post("/api/avisos", {{"titulo", "D"}, {"contenido", "x"}}, admin));
  // D was posted without tipo or es_destacado, so its stored tipo is read back from the list.
  EXPECT_EQ(find_by_id(body_of(s.get("/api/avisos", admin)), d)["tipo"], "general");
}

// Walks one notice through the role checks: who may publish, who may edit or delete, how a pin
// toggle and a full edit change it, and what deleting leaves behind.
TEST(Avisos, RolesPublishEditPinDelete) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  std::string presidente = s.login("presidente@demo.test");
  std::string operador = s.login("operador@demo.test");
  std::string vecino = s.login("vecino1@demo.test");

  // The board and the operator publish; a resident may not.
  published(s.post("/api/avisos", aviso("De la presidenta"), presidente));
  int64_t del_operador = published(s.post("/api/avisos", aviso("Del operador"), operador));
  // A resident is refused with a 403 that carries a message, and nothing is published.
  auto refused = s.post("/api/avisos", aviso("De un vecino"), vecino);
  EXPECT_EQ(refused->status, 403);
  EXPECT_FALSE(mensaje_of(refused).empty());

  int64_t id = published(s.post("/api/avisos", aviso("Original"), admin));
  const std::string path = "/api/avisos/" + std::to_string(id);
  // Per-notice controls are the board's alone: not the operator's, not a resident's.
  for (const auto& token : {operador, vecino}) {
    EXPECT_EQ(s.put(path, aviso("Cambiado"), token)->status, 403);
    EXPECT_EQ(remove(s, path, token)->status, 403);
  }
  EXPECT_EQ(find_by_id(body_of(s.get("/api/avisos", admin)), id)["titulo"], "Original");

  // The pin switch sends the whole record back; id, author and date in the body change nothing.
  json record = find_by_id(body_of(s.get("/api/avisos", admin)), id);
  // A copy of the stored record with the pin set, plus a forged id, author, date, owner and an
  // unknown key. The checks below show that only es_destacado takes effect and the title sent back
  // unchanged stays as it was.
  json pin = record;
  pin["es_destacado"] = true;
  pin["id"] = 999999;
  pin["autor"] = "Otro";
  pin["fecha_creacion"] = "2001-01-01T00:00:00Z";
  pin["usuario_id"] = 1;
  pin["extra"] = "ignorado";
  // The president, as a board member, may edit a notice the administrator published.
  ASSERT_EQ(s.put(path, pin, presidente)->status, 200);
  json after = find_by_id(body_of(s.get("/api/avisos", admin)), id);
  EXPECT_EQ(after["es_destacado"], true);
  EXPECT_EQ(after["autor"], record["autor"]);
  EXPECT_EQ(after["fecha_creacion"], record["fecha_creacion"]);
  EXPECT_EQ(after["titulo"], "Original");

  // The dialog's edit: the four keys.
  ASSERT_EQ(s.put(path, aviso("Editado", "urgente", false), admin)->status, 200);
  // All four keys sent by the edit replace the stored ones, including un-pinning the notice.
  after = find_by_id(body_of(s.get("/api/avisos", admin)), id);
  EXPECT_EQ(after["titulo"], "Editado");
  EXPECT_EQ(after["tipo"], "urgente");
  EXPECT_EQ(after["es_destacado"], false);
  EXPECT_EQ(after["contenido"], "Texto de Editado");

  // Deleting is not idempotent: a second delete and an edit of the same id both answer 404.
  ASSERT_EQ(remove(s, path, admin)->status, 200);
  EXPECT_TRUE(find_by_id(body_of(s.get("/api/avisos", admin)), id).is_null());
  EXPECT_EQ(remove(s, path, admin)->status, 404);
  EXPECT_EQ(s.put(path, aviso("x"), admin)->status, 404);
  // The board removes the operator's notice too.
  EXPECT_EQ(remove(s, "/api/avisos/" + std::to_string(del_operador), presidente)->status, 200);
}

// Each refused POST must answer 400 with a message, and the list length must not change, so a
// rejected body stores nothing.
TEST(Avisos, BadInputIsRefusedAndNothingStored) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  size_t before = body_of(s.get("/api/avisos", admin)).size();
  struct Case {
    json body;
    int status;
  };
  // Cases: an unknown tipo; a tipo in capitals, so the check is case-sensitive; a title or content
  // made only of whitespace; a missing title; a non-boolean pin; a numeric title; a 201-character
  // title; and an array where an object is expected.
  const Case cases[] = {
      {aviso("Tipo raro", "aviso"), 400},
      {aviso("Mayúsculas", "URGENTE"), 400},
      {{{"titulo", "   "}, {"contenido", "x"}}, 400},
      {{{"titulo", "x"}, {"contenido", "\n\t "}}, 400},
      {{{"contenido", "sin título"}}, 400},
      {{{"titulo", "x"}, {"contenido", "y"}, {"es_destacado", "si"}}, 400},
      {{{"titulo", 5}, {"contenido", "y"}}, 400},
      {{{"titulo", std::string(201, 'a')}, {"contenido", "y"}}, 400},
      {json::array(), 400},
  };
  for (const auto& c : cases) {
    auto r = s.post("/api/avisos", c.body, admin);
    EXPECT_EQ(r->status, c.status) << c.body.dump();
    EXPECT_FALSE(mensaje_of(r).empty()) << c.body.dump();
  }
  EXPECT_EQ(body_of(s.get("/api/avisos", admin)).size(), before);

  int64_t id = published(s.post("/api/avisos", aviso("Bueno"), admin));
  const std::string path = "/api/avisos/" + std::to_string(id);
  // Edits are validated too. Each body carries a single bad key, and the title still reads "Bueno"
  // afterwards.
  for (const json& body : {json{{"tipo", "otro"}}, json{{"titulo", ""}}, json{{"contenido", " "}}}) {
    auto r = s.put(path, body, admin);
    EXPECT_EQ(r->status, 400) << body.dump();
    EXPECT_FALSE(mensaje_of(r).empty());
  }
  EXPECT_EQ(find_by_id(body_of(s.get("/api/avisos", admin)), id)["titulo"], "Bueno");
}

// admin2 belongs to another community. Its reads and writes must neither see nor touch the first
// community's notice, and the notice must follow its edits and deletion in the activity feed.
TEST(Avisos, ScopedToTheCommunityAndLoggedInTheFeed) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  std::string admin2 = s.login("admin2@demo.test");
  int64_t id = published(s.post("/api/avisos", aviso("Solo para Los Olivos"), admin));
  const std::string path = "/api/avisos/" + std::to_string(id);
  for (const auto& a : body_of(s.get("/api/avisos", admin2))) EXPECT_NE(a["id"], id);
  // A foreign edit or delete answers 404, not 403, so the reply is the same as for an id that does
  // not exist.
  auto put = s.put(path, aviso("Secuestrado"), admin2);
  EXPECT_EQ(put->status, 404);
  EXPECT_FALSE(mensaje_of(put).empty());
  EXPECT_EQ(remove(s, path, admin2)->status, 404);
  EXPECT_EQ(find_by_id(body_of(s.get("/api/avisos", admin)), id)["titulo"], "Solo para Los Olivos");
  // Without a token the list is refused with a 401.
  EXPECT_EQ(s.get("/api/avisos")->status, 401);

  // The wall's feed shows the notice under its current title, and drops it with the notice.
  ASSERT_EQ(s.put(path, aviso("Renombrado"), admin)->status, 200);
  // A different resident reads the feed. Its first entry is the newest activity, this notice, and
  // it carries the edited title, not the one it was published with.
  json feed = body_of(s.get("/api/actividad/reciente", s.login("vecino2@demo.test")));
  ASSERT_FALSE(feed.empty());
  EXPECT_EQ(feed[0]["tipo"], "aviso");
  EXPECT_EQ(feed[0]["titulo"], "Renombrado");
  ASSERT_EQ(remove(s, path, admin)->status, 200);
  // Once the notice is deleted, no feed entry keeps its title.
  for (const auto& e : body_of(s.get("/api/actividad/reciente", admin))) EXPECT_NE(e["titulo"], "Renombrado");
}

// Deletes the newest notice and publishes another, then acts on the old path as an administrator
// whose page still shows the deleted card.
TEST(Avisos, ADeletedNoticesIdIsNeverGivenToTheNextOne) {
  TestServer s;
  std::string presidente = s.login("presidente@demo.test");
  std::string admin = s.login("admin@demo.test");
  // The president replaces the newest notice while the administrator's board still shows it.
  int64_t viejo = published(s.post("/api/avisos", aviso("Aviso antiguo"), presidente));
  const std::string path_viejo = "/api/avisos/" + std::to_string(viejo);
  ASSERT_EQ(remove(s, path_viejo, presidente)->status, 200);
  int64_t nuevo = published(s.post("/api/avisos", aviso("Aviso nuevo"), presidente));
  // The new id must be strictly greater even though the deleted one was the highest. If the id
  // were reused, the stale path would reach the new notice.
  EXPECT_GT(nuevo, viejo);

  // The stale card's actions find nothing, and the new notice stays as published.
  auto put = s.put(path_viejo, aviso("Editado desde la tarjeta vieja"), admin);
  EXPECT_EQ(put->status, 404);
  EXPECT_FALSE(mensaje_of(put).empty());
  auto del = remove(s, path_viejo, admin);
  EXPECT_EQ(del->status, 404);
  EXPECT_FALSE(mensaje_of(del).empty());
  EXPECT_EQ(find_by_id(body_of(s.get("/api/avisos", admin)), nuevo)["titulo"], "Aviso nuevo");
}
