// Opinion polls and their comments through real HTTP: creation checks, one vote
// per user (also under two requests at once), edits that keep options, votes
// and photo, deletion of everything a poll owns, anonymous comments counted as
// the browser counts them, rights and community scoping.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "db/db.hpp"
#include "server_fixture.hpp"

using namespace tavelo_test;
namespace fs = std::filesystem;

namespace {

using ordered_json = nlohmann::ordered_json;

// Each field becomes a plain text part, so an edit sends only the keys it lists. The optional
// image bytes go as a file part named "imagen".
struct Form {
  std::vector<std::pair<std::string, std::string>> fields;
  std::optional<std::string> imagen;
};

// Any method other than "POST" is sent as PUT. The image part always declares "foto.png" and
// image/png whatever its bytes are. The "image that is text" case relies on that: it expects a 400
// although the declared type is an image.
httplib::Result send_form(const TestServer& s, const std::string& method, const std::string& path,
                          const std::string& token, const Form& f) {
  httplib::MultipartFormDataItems items;
  for (const auto& [k, v] : f.fields) items.push_back({k, v, "", ""});
  if (f.imagen) items.push_back({"imagen", *f.imagen, "foto.png", "image/png"});
  // The bearer header is sent even with a token that is not valid, such as "nada", which is how
  // the tests tell 401 apart from 403.
  httplib::Headers h = {{"Authorization", "Bearer " + token}};
  auto c = s.client();
  return method == "POST" ? c.Post(path.c_str(), h, items) : c.Put(path.c_str(), h, items);
}

// The options travel as one JSON-encoded text field. An empty fecha_fin is still sent as an empty
// field rather than left out.
Form poll_form(const std::string& titulo, const json& opciones, const std::string& fecha_fin = "") {
  return {{{"titulo", titulo}, {"descripcion", "Contexto"}, {"fecha_fin", fecha_fin}, {"opciones", opciones.dump()}},
          std::nullopt};
}

// On failure it records a non-fatal expectation with the reply body and returns -1, so the test
// goes on. Later lookups of -1 then find nothing.
int64_t create_poll(const TestServer& s, const std::string& token, const Form& f) {
  auto r = send_form(s, "POST", "/api/votaciones", token, f);
  EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "no reply");
  return r && r->status == 201 ? body_of(r)["id"].get<int64_t>() : -1;
}

// For example, poll_path(7, "/votar") gives "/api/votaciones/7/votar", and poll_path(7) gives
// "/api/votaciones/7".
std::string poll_path(int64_t id, const std::string& rest = "") { return "/api/votaciones/" + std::to_string(id) + rest; }

// The chosen option is sent as the "opcion" field, compared by the server as the exact string.
httplib::Result vote(const TestServer& s, int64_t id, const std::string& opcion, const std::string& token) {
  return s.post(poll_path(id, "/votar"), {{"opcion", opcion}}, token);
}

// Parsed keeping key order, as the page reads the options.
ordered_json find_poll(const TestServer& s, const std::string& token, int64_t id) {
  // ordered_json keeps the keys in the order the server wrote them, whereas plain json would sort
  // them. If no poll has the id, it returns a null value, which the deletion test checks with
  // is_null.
  auto list = ordered_json::parse(s.get("/api/votaciones", token)->body);
  for (auto& v : list)
    if (v["id"] == id) return v;
  return ordered_json();
}

// Keys come back in reply order: {"C":0,"A":0} gives ["C","A"].
std::vector<std::string> option_keys(const ordered_json& v) {
  std::vector<std::string> keys;
  for (auto& [k, n] : v["opciones"].items()) keys.push_back(k);
  return keys;
}

// A DELETE with an empty body and content type.
httplib::Result remove(const TestServer& s, const std::string& path, const std::string& token) {
  return s.raw("DELETE", path, "", "", token);
}

// Reads the server's database file directly, binding id as ?1. It returns -1 when no row comes
// back, which keeps that case apart from a real count of 0.
int64_t count_rows(const TestServer& s, const std::string& sql, int64_t id) {
  tavelo::Db db(s.data_dir() + "/data/tavelo.db");
  auto q = db.query(sql, id);
  return q.step() ? q.int64(0) : -1;
}

}  // namespace

// The server trims options, drops blank ones and keeps their order: {"  Sí ", "", " No", comillas,
// "\t"} becomes Sí, No, comillas. Quotes, the apostrophe and the tag stay verbatim as a key.
TEST(Votaciones, CreationTrimsOptionsKeepsOrderAndRefusesBadInput) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  const std::string comillas = "Con \"comillas\" y l'apóstrofo <b>";
  int64_t id = create_poll(s, admin, poll_form("¿Pintamos el portal?", {"  Sí ", "", " No", comillas, "\t"}, "2026-12-31"));
  auto v = find_poll(s, admin, id);
  EXPECT_EQ(option_keys(v), (std::vector<std::string>{"Sí", "No", comillas}));
  EXPECT_EQ(v["estado"], "activa");
  EXPECT_EQ(v["fecha_fin"], "2026-12-31");  // a plain date, never a date-time
  EXPECT_EQ(v["descripcion"], "Contexto");
  EXPECT_EQ(v["ya_votado"], false);
  EXPECT_TRUE(v["imagen_url"].is_null());

  // Without a date, the end is null; the operator may create polls too.
  int64_t op = create_poll(s, s.login("operador@demo.test"), poll_form("Sin fecha", {"A", "B"}));
  EXPECT_TRUE(find_poll(s, admin, op)["fecha_fin"].is_null());

  // Taken before the refused cases; the size check after the loop shows that no refused request
  // created a poll.
  const size_t before = body_of(s.get("/api/votaciones", admin)).size();
  struct Case {
    const char* what;
    Form form;
  };
  // After trimming, "blank lines only" leaves just "A", and " A " equals "A". "impossible date" is
  // February 30. A date-time is refused even though its date part is valid.
  const Case cases[] = {
      {"one option", poll_form("T", {"Solo una"})},
      {"blank lines only", poll_form("T", {"A", " ", ""})},
      {"same option twice", poll_form("T", {"A", " A "})},
      {"not JSON", {{{"titulo", "T"}, {"opciones", "A\nB"}}, std::nullopt}},
      {"not texts", poll_form("T", {1, 2})},
      {"no options", {{{"titulo", "T"}}, std::nullopt}},
      {"blank title", poll_form("   ", {"A", "B"})},
      {"impossible date", poll_form("T", {"A", "B"}, "2026-02-30")},
      {"date-time", poll_form("T", {"A", "B"}, "2026-12-31T00:00:00Z")},
      {"image that is text", {poll_form("T", {"A", "B"}).fields, std::string("no soy una imagen")}},
  };
  // Each case must be refused with a 400 and a non-empty message.
  for (const auto& c : cases) {
    auto r = send_form(s, "POST", "/api/votaciones", admin, c.form);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, 400) << c.what;
    EXPECT_FALSE(mensaje_of(r).empty()) << c.what;
  }
  EXPECT_EQ(body_of(s.get("/api/votaciones", admin)).size(), before);

  // Residents cannot create; no token is 401.
  EXPECT_EQ(send_form(s, "POST", "/api/votaciones", s.login("vecino1@demo.test"), poll_form("T", {"A", "B"}))->status, 403);
  // A token that is not valid yields 401, while a real resident's token yields 403.
  EXPECT_EQ(send_form(s, "POST", "/api/votaciones", "nada", poll_form("T", {"A", "B"}))->status, 401);
}

TEST(Votaciones, OneVotePerUserOnAnOpenPollAndOneOfItsOptions) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  std::string vecino1 = s.login("vecino1@demo.test");
  const std::string comillas = "La \"B\" d'abajo";
  int64_t id = create_poll(s, admin, poll_form("Bancos del jardín", {"A", comillas}));
  int64_t otra = create_poll(s, admin, poll_form("Otra", {"Solo aquí", "X"}));

  // The option containing quotes and an apostrophe must match byte for byte.
  ASSERT_EQ(vote(s, id, comillas, vecino1)->status, 201);
  // A second vote by the same user is refused with 409 even for a different option, and the first
  // vote's count is left unchanged.
  auto again = vote(s, id, "A", vecino1);
  EXPECT_EQ(again->status, 409);
  EXPECT_FALSE(mensaje_of(again).empty());
  auto v = find_poll(s, vecino1, id);
  EXPECT_EQ(v["opciones"][comillas], 1);
  EXPECT_EQ(v["opciones"]["A"], 0);
  EXPECT_EQ(v["ya_votado"], true);
  // ya_votado is per requesting user: the admin has not voted.
  EXPECT_EQ(find_poll(s, admin, id)["ya_votado"], false);

  struct Case {
    int64_t poll;
    json body;
    int status;
  };
  // vecino2 never casts a valid vote here. "Solo aquí" belongs to the other poll, "a" differs from
  // "A" in case, and 999999 names no poll, hence 404.
  const Case cases[] = {
      {id, {{"opcion", "Solo aquí"}}, 400},  // another poll's option
      {id, {{"opcion", "a"}}, 400},          // options match exactly
      {id, {{"opcion", ""}}, 400},
      {id, {{"opcion", 3}}, 400},
      {id, json::object(), 400},
      {999999, {{"opcion", "A"}}, 404},
  };
  std::string vecino2 = s.login("vecino2@demo.test");
  for (const auto& c : cases) {
    auto r = s.post(poll_path(c.poll, "/votar"), c.body, vecino2);
    EXPECT_EQ(r->status, c.status) << c.body.dump();
    EXPECT_FALSE(mensaje_of(r).empty()) << c.body.dump();
  }
  // The refused attempts left no vote for vecino2 on either poll.
  EXPECT_EQ(find_poll(s, vecino2, id)["ya_votado"], false);
  EXPECT_EQ(find_poll(s, vecino2, otra)["ya_votado"], false);

  // Another community's poll is not found; a closed poll takes no vote.
  EXPECT_EQ(vote(s, id, "A", s.login("admin2@demo.test"))->status, 404);
  // The edit carries only estado, closing the poll.
  ASSERT_EQ(send_form(s, "PUT", poll_path(id), admin, {{{"estado", "finalizada"}}, std::nullopt})->status, 200);
  // vecino2 has not voted yet, so this 409 comes from the closed state rather than from a repeated
  // vote.
  auto closed = vote(s, id, "A", vecino2);
  EXPECT_EQ(closed->status, 409);
  EXPECT_FALSE(mensaje_of(closed).empty());

  // The voter's timeline gets a private "sondeo" entry that never names the option.
  tavelo::Db db(s.data_dir() + "/data/tavelo.db");
  // Exactly one row is expected, since the second step must fail.
  auto q = db.query("SELECT titulo, estado, publica FROM actividad_log WHERE tipo = 'sondeo' AND ref_id = ?1", id);
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.text(0), "Bancos del jardín");
  // An empty estado keeps the chosen option out of the log, and publica 0 keeps the entry private.
  EXPECT_EQ(q.text(1), "");
  EXPECT_EQ(q.int64(2), 0);
  EXPECT_FALSE(q.step());
}

// Five rounds, each on a new poll, give the two requests several chances to interleave.
TEST(Votaciones, TwoVotesAtOnceFromOneUserCountOnce) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  std::string vecino1 = s.login("vecino1@demo.test");
  for (int round = 0; round < 5; ++round) {
    int64_t id = create_poll(s, admin, poll_form("Doble clic " + std::to_string(round), {"A", "B"}));
    int statuses[2] = {0, 0};
    // Each thread writes only its own slot; both are joined before the array is read.
    std::thread a([&] { statuses[0] = vote(s, id, "A", vecino1)->status; });
    std::thread b([&] { statuses[1] = vote(s, id, "B", vecino1)->status; });
    a.join();
    b.join();
    // Either thread may win. min and max require one 201 and one 409 in any order, and the counts
    // must add up to exactly 1.
    EXPECT_EQ(std::min(statuses[0], statuses[1]), 201);
    EXPECT_EQ(std::max(statuses[0], statuses[1]), 409);
    auto v = find_poll(s, vecino1, id);
    EXPECT_EQ(v["opciones"]["A"].get<int>() + v["opciones"]["B"].get<int>(), 1);
  }
}

TEST(Votaciones, EditKeepsOptionsVotesAndPhotoUnlessNewOnesCome) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  std::string presidente = s.login("presidente@demo.test");
  Form f = poll_form("Ascensor", {"Reparar", "Sustituir"}, "2026-06-01");
  f.imagen = tiny_png();
  int64_t id = create_poll(s, admin, f);
  // One vote, so that later option changes on this poll are refused.
  ASSERT_EQ(vote(s, id, "Sustituir", s.login("vecino1@demo.test"))->status, 201);
  std::string foto = find_poll(s, admin, id)["imagen_url"];
  // rfind with position 0 checks the prefix only.
  ASSERT_EQ(foto.rfind("/uploads/", 0), 0u) << foto;
  ASSERT_EQ(s.get(foto)->status, 200);

  // The editor's request: title, description, a cleared date, the state; no options, no photo.
  auto r = send_form(s, "PUT", poll_path(id), presidente,
                     {{{"titulo", "Ascensor (cerrado)"}, {"descripcion", ""}, {"fecha_fin", ""}, {"estado", "finalizada"}},
                      std::nullopt});
  // The board's president may edit.
  ASSERT_EQ(r->status, 200) << r->body;
  auto v = find_poll(s, admin, id);
  EXPECT_EQ(v["titulo"], "Ascensor (cerrado)");
  EXPECT_EQ(v["estado"], "finalizada");
  // An empty fecha_fin and an empty descripcion are stored as null, not as empty strings.
  EXPECT_TRUE(v["fecha_fin"].is_null());
  EXPECT_TRUE(v["descripcion"].is_null());
  // Options, their order and the vote survive because the form had no opciones field. The photo
  // survives because there was no image part.
  EXPECT_EQ(option_keys(v), (std::vector<std::string>{"Reparar", "Sustituir"}));
  EXPECT_EQ(v["opciones"]["Sustituir"], 1);
  EXPECT_EQ(v["imagen_url"], foto);
  EXPECT_EQ(s.get(foto)->status, 200);

  // New options on a voted poll: refused, nothing changes.
  auto opts = send_form(s, "PUT", poll_path(id), admin, {{{"opciones", json({"X", "Y"}).dump()}}, std::nullopt});
  // The poll has a vote, so new options are refused with 409.
  EXPECT_EQ(opts->status, 409);
  EXPECT_FALSE(mensaje_of(opts).empty());
  EXPECT_EQ(find_poll(s, admin, id)["opciones"]["Sustituir"], 1);

  // A new photo replaces the old file; bad state or date refused.
  auto photo = send_form(s, "PUT", poll_path(id), admin, {{{"estado", "activa"}}, tiny_png()});
  // This edit also sets estado back to "activa", which the last check of the test depends on.
  ASSERT_EQ(photo->status, 200);
  std::string nueva = find_poll(s, admin, id)["imagen_url"];
  EXPECT_NE(nueva, foto);
  // The replaced file is no longer served.
  EXPECT_EQ(s.get(foto)->status, 404);
  EXPECT_EQ(s.get(nueva)->status, 200);
  // "cerrada" is not an accepted state, a day/month/year date is refused, and so is a blank title.
  for (auto [k, val] : std::vector<std::pair<std::string, std::string>>{
           {"estado", "cerrada"}, {"fecha_fin", "31/12/2026"}, {"titulo", " "}}) {
    auto bad = send_form(s, "PUT", poll_path(id), admin, {{{k, val}}, std::nullopt});
    EXPECT_EQ(bad->status, 400) << k;
    EXPECT_FALSE(mensaje_of(bad).empty()) << k;
  }

  // A poll nobody voted in may get new options.
  int64_t fresh = create_poll(s, admin, poll_form("Nuevo", {"A", "B"}));
  // With no votes the options are replaced outright and keep the order sent: C before A.
  ASSERT_EQ(send_form(s, "PUT", poll_path(fresh), admin, {{{"opciones", json({"C", "A"}).dump()}}, std::nullopt})->status,
            200);
  EXPECT_EQ(option_keys(find_poll(s, admin, fresh)), (std::vector<std::string>{"C", "A"}));

  // Only the board edits: residents and the operator get 403, another community 404.
  Form edit{{{"estado", "finalizada"}}, std::nullopt};
  EXPECT_EQ(send_form(s, "PUT", poll_path(id), s.login("vecino2@demo.test"), edit)->status, 403);
  EXPECT_EQ(send_form(s, "PUT", poll_path(id), s.login("operador@demo.test"), edit)->status, 403);
  EXPECT_EQ(send_form(s, "PUT", poll_path(id), s.login("admin2@demo.test"), edit)->status, 404);
  // Still "activa", as set with the new photo, so none of the three refused edits got through.
  EXPECT_EQ(find_poll(s, admin, id)["estado"], "activa");
}

TEST(Votaciones, DeletionRemovesVotesCommentsPhotoAndFeedEntries) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  std::string vecino1 = s.login("vecino1@demo.test");
  Form f = poll_form("Toldos", {"Verde", "Gris"});
  f.imagen = tiny_png();
  int64_t id = create_poll(s, admin, f);
  std::string foto = find_poll(s, admin, id)["imagen_url"];
  ASSERT_EQ(vote(s, id, "Gris", vecino1)->status, 201);
  ASSERT_EQ(s.post(poll_path(id, "/comentarios"), {{"contenido", "Mejor gris"}}, vecino1)->status, 201);

  // Every refused delete comes before the one that succeeds, so each sees the poll still present.
  EXPECT_EQ(remove(s, poll_path(id), vecino1)->status, 403);
  EXPECT_EQ(remove(s, poll_path(id), s.login("operador@demo.test"))->status, 403);
  EXPECT_EQ(remove(s, poll_path(id), s.login("admin2@demo.test"))->status, 404);
  ASSERT_EQ(remove(s, poll_path(id), admin)->status, 200);

  EXPECT_TRUE(find_poll(s, admin, id).is_null());
  EXPECT_EQ(s.get(foto)->status, 404);
  // Its comments route disappears with the poll.
  EXPECT_EQ(s.get(poll_path(id, "/comentarios"), admin)->status, 404);
  // These checks go straight to the tables, since the API no longer exposes the poll.
  EXPECT_EQ(count_rows(s, "SELECT COUNT(*) FROM votos WHERE votacion_id = ?1", id), 0);
  EXPECT_EQ(count_rows(s, "SELECT COUNT(*) FROM votacion_comentarios WHERE votacion_id = ?1", id), 0);
  EXPECT_EQ(count_rows(s, "SELECT COUNT(*) FROM actividad_log WHERE ref_id = ?1 AND tipo IN ('votacion','sondeo')", id), 0);
  // A repeated delete finds nothing.
  EXPECT_EQ(remove(s, poll_path(id), admin)->status, 404);
}

TEST(ComentariosSondeo, AnonymousCountedAsTheBrowserCountsAndClosedWithThePoll) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  std::string vecino1 = s.login("vecino1@demo.test");
  int64_t id = create_poll(s, admin, poll_form("Jardín", {"Sí", "No"}));
  const std::string path = poll_path(id, "/comentarios");

  // Only the outer spaces are trimmed; the markup comes back verbatim.
  auto r = s.post(path, {{"contenido", "  hola <script>x</script>  "}}, vecino1);
  ASSERT_EQ(r->status, 201);
  EXPECT_EQ(body_of(r)["contenido"], "hola <script>x</script>");

  // 280 code units pass, 281 do not; an emoji outside the basic plane counts twice.
  std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600
  std::string e140, n280;
  // 140 emoji are 560 bytes and 140 code points but 280 UTF-16 code units. e141 is 281 code units.
  for (int k = 0; k < 140; ++k) e140 += emoji;
  // 280 "ñ" are also 560 bytes but 280 code units. Both strings pass only if the limit counts
  // UTF-16 units, not bytes or code points.
  for (int k = 0; k < 280; ++k) n280 += "ñ";  // two bytes each, one code unit
  const std::string e141 = e140 + "a";
  struct Case {
    std::string contenido;
    int status;
  };
  const Case cases[] = {{std::string(280, 'a'), 201}, {std::string(281, 'a'), 400}, {e140, 201},
                        {e141, 400}, {n280, 201}, {n280 + "ñ", 400}, {"   ", 400}, {"", 400}};
  for (const auto& c : cases) {
    auto res = s.post(path, {{"contenido", c.contenido}}, vecino1);
    EXPECT_EQ(res->status, c.status) << c.contenido.size();
    // Only the refused cases must carry a message.
    if (c.status != 201) {
      EXPECT_FALSE(mensaje_of(res).empty());
    }
  }
  EXPECT_EQ(s.post(path, {{"contenido", 5}}, vecino1)->status, 400);

  // Nobody, the board included, learns who wrote a comment; newest first.
  json list = body_of(s.get(path, admin));
  // Four comments: the first one plus the three accepted cases (280 "a", e140, n280).
  ASSERT_EQ(list.size(), 4u);
  // The oldest comment comes last.
  EXPECT_EQ(list.back()["contenido"], "hola <script>x</script>");
  for (const auto& c : list) {
    std::vector<std::string> keys;
    for (auto& [k, v] : c.items()) keys.push_back(k);
    // json sorts keys, so this compares the exact key set: no author or user field is returned.
    EXPECT_EQ(keys, (std::vector<std::string>{"contenido", "fecha_creacion", "id"}));
  }

  // A finished poll keeps its comments readable, takes no new one, and the board still deletes.
  ASSERT_EQ(send_form(s, "PUT", poll_path(id), admin, {{{"estado", "finalizada"}}, std::nullopt})->status, 200);
  auto closed = s.post(path, {{"contenido", "tarde"}}, vecino1);
  EXPECT_EQ(closed->status, 409);
  // The message is checked word for word.
  EXPECT_EQ(mensaje_of(closed), "El sondeo ha finalizado. No se admiten nuevos comentarios.");
  // Closing the poll leaves its four comments readable.
  EXPECT_EQ(body_of(s.get(path, vecino1)).size(), 4u);
  // list[0] is the newest comment.
  const std::string one = path + "/" + std::to_string(list[0]["id"].get<int64_t>());
  EXPECT_EQ(remove(s, one, vecino1)->status, 403);
  EXPECT_EQ(remove(s, one, s.login("operador@demo.test"))->status, 403);
  EXPECT_EQ(remove(s, one, s.login("admin2@demo.test"))->status, 404);
  // A comment id under another poll's path is not found.
  int64_t other = create_poll(s, admin, poll_form("Otro", {"A", "B"}));
  // The id exists, but under another poll, so 404.
  EXPECT_EQ(remove(s, poll_path(other, "/comentarios/") + std::to_string(list[0]["id"].get<int64_t>()), admin)->status,
            404);
  ASSERT_EQ(remove(s, one, admin)->status, 200);
  EXPECT_EQ(body_of(s.get(path, vecino1)).size(), 3u);
  // A second delete of the same comment finds nothing.
  EXPECT_EQ(remove(s, one, admin)->status, 404);

  // Another community sees nothing of it.
  std::string admin2 = s.login("admin2@demo.test");
  EXPECT_EQ(s.get(path, admin2)->status, 404);
  // admin2 is also refused when commenting on the other poll of the first community.
  EXPECT_EQ(s.post(poll_path(other, "/comentarios"), {{"contenido", "x"}}, admin2)->status, 404);
  // Without a token the reply is 401, not 404.
  EXPECT_EQ(s.get(path)->status, 401);
}
