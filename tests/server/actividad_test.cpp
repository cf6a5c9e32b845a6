// The home wall's feed: the community's public entries, newest first, following
// the records they are about, never a private entry nor another community's.
#include <gtest/gtest.h>

#include "db/activity_log.hpp"
#include "db/cuentas_store.hpp"
#include "db/db.hpp"
#include "server_fixture.hpp"

using namespace tavelo_test;

namespace {

json feed(const TestServer& s, const std::string& token) {
  auto r = s.get("/api/actividad/reciente", token);
  EXPECT_EQ(r->status, 200);
  return body_of(r);
}

json entry_for(const json& list, const std::string& tipo, const std::string& titulo) {
  for (const auto& a : list)
    if (a["tipo"] == tipo && a["titulo"] == titulo) return a;
  return json();
}

}  // namespace

TEST(Actividad, FeedFollowsIncidentsNewestFirst) {
  TestServer s;
  std::string vecino2 = s.login("vecino2@demo.test");
  std::string admin = s.login("admin@demo.test");

  json seeded = feed(s, vecino2);
  ASSERT_GE(seeded.size(), 3u);
  for (size_t k = 1; k < seeded.size(); ++k) EXPECT_GE(seeded[k - 1]["fecha"], seeded[k]["fecha"]);

  httplib::MultipartFormDataItems items = {{"titulo", "Buzones forzados", "", ""},
                                           {"descripcion", "Los del portal B", "", ""}};
  auto created = s.client().Post("/api/incidencias", {{"Authorization", "Bearer " + vecino2}}, items);
  ASSERT_EQ(created->status, 201);
  int64_t id = body_of(created)["id"];

  json first = feed(s, admin)[0];
  EXPECT_EQ(first["tipo"], "incidencia");
  EXPECT_EQ(first["titulo"], "Buzones forzados");
  EXPECT_EQ(first["estado"], "pendiente");
  EXPECT_EQ(first["usuario_nombre"], "Luis Martín");
  EXPECT_EQ(first["usuario_piso"], "3º C");

  // A state change shows on the entry; it does not add an entry in the board's name.
  size_t before = feed(s, admin).size();
  ASSERT_EQ(s.put("/api/incidencias/" + std::to_string(id), {{"estado", "en_proceso"}}, admin)->status, 200);
  json after = feed(s, vecino2);
  EXPECT_EQ(after.size(), before);
  EXPECT_EQ(entry_for(after, "incidencia", "Buzones forzados")["estado"], "en_proceso");

  ASSERT_EQ(s.raw("DELETE", "/api/incidencias/" + std::to_string(id), "", "", admin)->status, 200);
  EXPECT_TRUE(entry_for(feed(s, vecino2), "incidencia", "Buzones forzados").is_null());
  EXPECT_EQ(s.get("/api/actividad/reciente")->status, 401);
}

TEST(Actividad, PrivateEntriesAndOtherCommunitiesNeverShow) {
  TestServer s;
  {
    tavelo::Db db(s.data_dir() + "/data/tavelo.db");
    auto vecino1 = tavelo::find_account_by_email(db, "vecino1@demo.test");
    auto admin2 = tavelo::find_account_by_email(db, "admin2@demo.test");
    ASSERT_TRUE(vecino1 && admin2);
    // The newest entries of all: a private query, and another community's incident.
    tavelo::ActivityEntry privada;
    privada.comunidad_id = vecino1->comunidad_id;
    privada.usuario_id = vecino1->id;
    privada.tipo = "consulta";
    privada.titulo = "Consulta privada sobre mi recibo";
    privada.publica = false;
    tavelo::log_activity(db, privada);
    tavelo::ActivityEntry ajena;
    ajena.comunidad_id = admin2->comunidad_id;
    ajena.usuario_id = admin2->id;
    ajena.tipo = "incidencia";
    ajena.titulo = "Incidencia del Mirador";
    tavelo::log_activity(db, ajena);
    // More public entries than the feed returns.
    for (int k = 0; k < 30; ++k) {
      tavelo::ActivityEntry e;
      e.comunidad_id = vecino1->comunidad_id;
      e.tipo = "aviso";
      e.titulo = "Aviso " + std::to_string(k);
      e.fecha = "2000-01-01T00:00:" + std::string(k < 10 ? "0" : "") + std::to_string(k) + "Z";
      tavelo::log_activity(db, e);
    }
  }
  for (const char* email : {"vecino1@demo.test", "vecino2@demo.test", "admin@demo.test"}) {
    json list = feed(s, s.login(email));
    EXPECT_TRUE(entry_for(list, "consulta", "Consulta privada sobre mi recibo").is_null()) << email;
    EXPECT_TRUE(entry_for(list, "incidencia", "Incidencia del Mirador").is_null()) << email;
    EXPECT_EQ(list.size(), 20u);
    // Newest first and capped: the newest system entry shows, without an actor; the oldest does not.
    json newest_notice = entry_for(list, "aviso", "Aviso 29");
    ASSERT_FALSE(newest_notice.is_null()) << email;
    EXPECT_TRUE(newest_notice["usuario_nombre"].is_null());
    EXPECT_TRUE(entry_for(list, "aviso", "Aviso 0").is_null());
  }
  json mirador = feed(s, s.login("admin2@demo.test"));
  EXPECT_FALSE(entry_for(mirador, "incidencia", "Incidencia del Mirador").is_null());
  for (const auto& a : mirador) EXPECT_NE(a["usuario_nombre"], "Familia Gómez");
}

// The wall draws incidents, documents, notices, polls and bookings; an ad or another kind
// would read as a generic "acción comunitaria", so the feed leaves them to their own views.
TEST(Actividad, FeedKeepsOnlyTheKindsOfTheWall) {
  TestServer s;
  std::string vecino1 = s.login("vecino1@demo.test");
  {
    tavelo::Db db(s.data_dir() + "/data/tavelo.db");
    auto cuenta = tavelo::find_account_by_email(db, "vecino1@demo.test");
    ASSERT_TRUE(cuenta);
    for (const char* tipo : {"incidencia", "documento", "aviso", "votacion", "reserva", "anuncio", "consulta", "otro"}) {
      tavelo::ActivityEntry e;
      e.comunidad_id = cuenta->comunidad_id;
      e.usuario_id = cuenta->id;
      e.tipo = tipo;
      e.titulo = std::string("Entrada de tipo ") + tipo;
      tavelo::log_activity(db, e);
    }
  }
  json list = feed(s, vecino1);
  for (const char* tipo : {"incidencia", "documento", "aviso", "votacion", "reserva"})
    EXPECT_FALSE(entry_for(list, tipo, std::string("Entrada de tipo ") + tipo).is_null()) << tipo;
  for (const auto& a : list) {
    EXPECT_NE(a["tipo"], "anuncio");
    EXPECT_NE(a["tipo"], "consulta");
    EXPECT_NE(a["tipo"], "otro");
  }
}
