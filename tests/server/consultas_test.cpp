// Questions to the board through real HTTP: who reads which questions, the one
// official answer, who may delete, bad input, community scoping and the
// activity entries (a private question never reaches the community feed).
#include <gtest/gtest.h>

#include "db/db.hpp"
#include "server_fixture.hpp"

using namespace tavelo_test;

namespace {

// Sends a DELETE with no body and no content type through the fixture's raw request, carrying the
// caller's token.
httplib::Result remove(const TestServer& s, const std::string& path, const std::string& token) {
  return s.raw("DELETE", path, "", "", token);
}

// Records a failure unless the reply is a 201 and returns -1 in that case, so later id lookups
// find nothing instead of reading a missing reply.
int64_t asked(const httplib::Result& r) {
  EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "no reply");
  return r && r->status == 201 ? body_of(r)["id"].get<int64_t>() : -1;
}

// Sets es_publica explicitly and derives the message from the title, so "Privada de vecino1"
// carries "Mensaje de Privada de vecino1".
json consulta(const std::string& titulo, bool publica) {
  return {{"titulo", titulo}, {"mensaje", "Mensaje de " + titulo}, {"es_publica", publica}};
}

// Scans a list reply by id and returns a null json when absent. The tests read that null as
// deleted or out of reach.
json find_by_id(const json& list, int64_t id) {
  for (const auto& c : list)
    if (c["id"] == id) return c;
  return json();
}

// The path of the PUT that records a question's official answer.
std::string answer_path(int64_t id) { return "/api/consultas/" + std::to_string(id) + "/responder"; }

}  // namespace

// Four questions with different authors and visibility show which questions each role can list.
// Residents and the operator see their own plus the public ones; the administrator and the
// president see all.
TEST(Consultas, EachUserReadsHisOwnAndThePublicOnes) {
  TestServer s;
  std::string vecino1 = s.login("vecino1@demo.test");
  std::string vecino2 = s.login("vecino2@demo.test");
  std::string operador = s.login("operador@demo.test");
  std::string admin = s.login("admin@demo.test");
  int64_t privada1 = asked(s.post("/api/consultas", consulta("Privada de vecino1", false), vecino1));
  int64_t publica2 = asked(s.post("/api/consultas", consulta("Pública de vecino2", true), vecino2));
  int64_t privada2 = asked(s.post("/api/consultas", consulta("Privada de vecino2", false), vecino2));
  int64_t privada_op = asked(s.post("/api/consultas", consulta("Privada del operador", false), operador));

  // Collects the ids of the list a token can read. Along the way it checks that every list is
  // newest first by fecha_creacion, compared as strings.
  auto ids = [&](const std::string& token) {
    std::set<int64_t> out;
    json list = body_of(s.get("/api/consultas", token));
    for (size_t i = 1; i < list.size(); ++i) EXPECT_GE(list[i - 1]["fecha_creacion"], list[i]["fecha_creacion"]);
    for (const auto& c : list) out.insert(c["id"].get<int64_t>());
    return out;
  };
  std::set<int64_t> v1 = ids(vecino1), v2 = ids(vecino2), op = ids(operador), board = ids(admin);
  EXPECT_TRUE(v1.count(privada1) && v1.count(publica2));
  EXPECT_FALSE(v1.count(privada2) || v1.count(privada_op));
  EXPECT_TRUE(v2.count(privada2) && v2.count(publica2));
  EXPECT_FALSE(v2.count(privada1));
  EXPECT_TRUE(op.count(privada_op) && op.count(publica2));
  EXPECT_FALSE(op.count(privada1) || op.count(privada2));
  for (int64_t id : {privada1, publica2, privada2, privada_op}) EXPECT_TRUE(board.count(id)) << id;
  EXPECT_TRUE(ids(s.login("presidente@demo.test")).count(privada1));

  // Fields as the page reads them: the author's name and dwelling from the account.
  json me = body_of(s.get("/api/auth/me", vecino1))["usuario"];
  json c = find_by_id(body_of(s.get("/api/consultas", vecino1)), privada1);
  EXPECT_EQ(c["autor"], me["nombre"]);
  EXPECT_EQ(c["piso"], "2º B");
  EXPECT_TRUE(c["bloque"].is_null());
  EXPECT_EQ(c["es_publica"], false);
  EXPECT_EQ(c["estado"], "pendiente");
  EXPECT_TRUE(c["respuesta"].is_null());
  EXPECT_TRUE(c["fecha_respuesta"].is_null());
  EXPECT_EQ(c["usuario_id"], me["id"]);
  EXPECT_EQ(c["mensaje"], "Mensaje de Privada de vecino1");
  // Private unless asked otherwise.
  int64_t sin_switch = asked(s.post("/api/consultas", {{"titulo", "t"}, {"mensaje", "m"}}, vecino1));
  // Posted without es_publica, the question stays private: vecino2's list does not contain it.
  EXPECT_FALSE(ids(vecino2).count(sin_switch));

  // Nor can another resident reach a private question by its id.
  auto r = remove(s, "/api/consultas/" + std::to_string(privada1), vecino2);
  // Deleting someone else's private question answers 404, not 403, because it cannot be read. A
  // readable public one answers 403 instead (see AuthorOrBoardDelete).
  EXPECT_EQ(r->status, 404);
  EXPECT_FALSE(mensaje_of(r).empty());
}

// A public question may be answered once, only by the board, with a non-blank string. After that
// its state, text and date are fixed.
TEST(Consultas, OneOfficialAnswerFromTheBoard) {
  TestServer s;
  std::string vecino1 = s.login("vecino1@demo.test");
  std::string admin = s.login("admin@demo.test");
  std::string operador = s.login("operador@demo.test");
  int64_t id = asked(s.post("/api/consultas", consulta("¿Hay derrama?", true), vecino1));

  // Neither the operator nor a resident (the author included) answers.
  for (const auto& token : {operador, vecino1, s.login("vecino2@demo.test")}) {
    // Each refused answer is a 403 with a message, including from the question's own author.
    auto r = s.put(answer_path(id), {{"respuesta", "No"}}, token);
    EXPECT_EQ(r->status, 403);
    EXPECT_FALSE(mensaje_of(r).empty());
  }
  // A blank answer, a missing answer and a numeric answer are refused, and the question stays
  // pendiente.
  for (const json& body : {json{{"respuesta", "  "}}, json::object(), json{{"respuesta", 3}}}) {
    auto r = s.put(answer_path(id), body, admin);
    EXPECT_EQ(r->status, 400) << body.dump();
    EXPECT_FALSE(mensaje_of(r).empty());
  }
  EXPECT_EQ(find_by_id(body_of(s.get("/api/consultas", vecino1)), id)["estado"], "pendiente");

  // Quotes, an apostrophe and a newline must be stored and returned unchanged.
  const std::string texto = "Sí, la \"derrama\" de l'ascensor.\nSe votó en marzo.";
  ASSERT_EQ(s.put(answer_path(id), {{"respuesta", texto}}, admin)->status, 200);
  // Read by another resident, which works because the question is public.
  json c = find_by_id(body_of(s.get("/api/consultas", s.login("vecino2@demo.test"))), id);
  EXPECT_EQ(c["estado"], "respondida");
  EXPECT_EQ(c["respuesta"], texto);
  ASSERT_TRUE(c["fecha_respuesta"].is_string());
  // The answer date is not earlier than the question's date, compared as strings.
  EXPECT_GE(c["fecha_respuesta"], c["fecha_creacion"]);

  // A second answer, even from another board member, is a 409, and the first text stays in place.
  auto second = s.put(answer_path(id), {{"respuesta", "Otra"}}, s.login("presidente@demo.test"));
  EXPECT_EQ(second->status, 409);
  EXPECT_FALSE(mensaje_of(second).empty());
  EXPECT_EQ(find_by_id(body_of(s.get("/api/consultas", admin)), id)["respuesta"], texto);
  // An id that does not exist answers 404.
  EXPECT_EQ(s.put(answer_path(999999), {{"respuesta", "x"}}, admin)->status, 404);
}

// Only the author or the board may delete. The operator deletes its own question as its author,
// but not a resident's.
TEST(Consultas, AuthorOrBoardDelete) {
  TestServer s;
  std::string vecino1 = s.login("vecino1@demo.test");
  std::string vecino2 = s.login("vecino2@demo.test");
  std::string operador = s.login("operador@demo.test");
  std::string admin = s.login("admin@demo.test");
  int64_t mia = asked(s.post("/api/consultas", consulta("Mía", true), vecino1));
  int64_t otra = asked(s.post("/api/consultas", consulta("Otra", true), vecino1));
  int64_t del_operador = asked(s.post("/api/consultas", consulta("Del operador", true), operador));

  // A public question another resident (or the operator) can read but not delete.
  for (const auto& token : {vecino2, operador}) {
    auto r = remove(s, "/api/consultas/" + std::to_string(mia), token);
    EXPECT_EQ(r->status, 403);
    EXPECT_FALSE(mensaje_of(r).empty());
  }
  EXPECT_EQ(remove(s, "/api/consultas/" + std::to_string(mia), vecino1)->status, 200);
  EXPECT_EQ(remove(s, "/api/consultas/" + std::to_string(otra), admin)->status, 200);
  EXPECT_EQ(remove(s, "/api/consultas/" + std::to_string(del_operador), operador)->status, 200);
  json list = body_of(s.get("/api/consultas", admin));
  for (int64_t id : {mia, otra, del_operador}) EXPECT_TRUE(find_by_id(list, id).is_null());
  // A deleted question answers 404 on a second delete, even to the board.
  EXPECT_EQ(remove(s, "/api/consultas/" + std::to_string(mia), admin)->status, 404);
}

TEST(Consultas, BadInputScopingAndActivity) {
  TestServer s;
  std::string vecino1 = s.login("vecino1@demo.test");
  std::string admin2 = s.login("admin2@demo.test");
  size_t before = body_of(s.get("/api/consultas", vecino1)).size();
  // A blank title, an empty message, a missing message, a string where the public flag should be a
  // boolean, and a 201-character title.
  for (const json& body : {json{{"titulo", " "}, {"mensaje", "m"}}, json{{"titulo", "t"}, {"mensaje", ""}},
                           json{{"titulo", "t"}}, json{{"titulo", "t"}, {"mensaje", "m"}, {"es_publica", "true"}},
                           json{{"titulo", std::string(201, 'x')}, {"mensaje", "m"}}}) {
    auto r = s.post("/api/consultas", body, vecino1);
    EXPECT_EQ(r->status, 400) << body.dump();
    EXPECT_FALSE(mensaje_of(r).empty());
  }
  // The list length is unchanged, so no refused body was stored. Without a token the list answers
  // 401.
  EXPECT_EQ(body_of(s.get("/api/consultas", vecino1)).size(), before);
  EXPECT_EQ(s.get("/api/consultas")->status, 401);

  int64_t publica = asked(s.post("/api/consultas", consulta("Pública visible en el muro", true), vecino1));
  int64_t privada = asked(s.post("/api/consultas", consulta("Privada fuera del muro", false), vecino1));
  // Another community's board reads neither and cannot answer or delete them.
  EXPECT_EQ(body_of(s.get("/api/consultas", admin2)), json::array());
  EXPECT_EQ(s.put(answer_path(publica), {{"respuesta", "x"}}, admin2)->status, 404);
  EXPECT_EQ(remove(s, "/api/consultas/" + std::to_string(privada), admin2)->status, 404);

  // Read by another resident: the public question appears as a consulta entry in state pendiente,
  // and the private one never appears.
  json feed = body_of(s.get("/api/actividad/reciente", s.login("vecino2@demo.test")));
  bool has_public = false;
  for (const auto& e : feed) {
    EXPECT_NE(e["titulo"], "Privada fuera del muro");
    if (e["titulo"] == "Pública visible en el muro") {
      has_public = true;
      EXPECT_EQ(e["tipo"], "consulta");
      EXPECT_EQ(e["estado"], "pendiente");
    }
  }
  EXPECT_TRUE(has_public);
  // The private one is logged all the same, for its author's own timeline.
  {
    // Opens the server's database file directly to show the private question was logged anyway,
    // with publica 0 and an author id. The braces end the Db object's lifetime before more
    // requests are made.
    tavelo::Db db(s.data_dir() + "/data/tavelo.db");
    auto q = db.query("SELECT publica, usuario_id IS NOT NULL FROM actividad_log WHERE tipo = 'consulta' AND ref_id = ?1",
                      privada);
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.int64(0), 0);
    EXPECT_EQ(q.int64(1), 1);
  }
  // The entry follows the answer, and goes with the question.
  ASSERT_EQ(s.put(answer_path(publica), {{"respuesta", "Hecho"}}, s.login("admin@demo.test"))->status, 200);
  // After the answer, the public question's feed entry reports respondida.
  for (const auto& e : body_of(s.get("/api/actividad/reciente", vecino1)))
    if (e["titulo"] == "Pública visible en el muro") {
      EXPECT_EQ(e["estado"], "respondida");
    }
  // The author deletes the question, and its feed entry goes with it.
  ASSERT_EQ(remove(s, "/api/consultas/" + std::to_string(publica), vecino1)->status, 200);
  for (const auto& e : body_of(s.get("/api/actividad/reciente", vecino1)))
    EXPECT_NE(e["titulo"], "Pública visible en el muro");
}
