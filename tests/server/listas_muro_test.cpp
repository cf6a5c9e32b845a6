// The polls and ads lists the home wall reads: the demo records, their order,
// the per-user vote flag, the category filter and community scoping.
#include <gtest/gtest.h>

#include "server_fixture.hpp"

using namespace tavelo_test;

TEST(Votaciones, ListKeepsOptionOrderAndTellsWhoVoted) {
  TestServer s;
  auto r = s.get("/api/votaciones", s.login("vecino2@demo.test"));
  ASSERT_EQ(r->status, 200);
  // Parsed keeping key order: the page shows the options in the reply's order.
  auto list = nlohmann::ordered_json::parse(r->body);
  ASSERT_EQ(list.size(), 2u);
  const auto& activa = list[0];
  EXPECT_EQ(activa["estado"], "activa");
  EXPECT_EQ(activa["titulo"], "Renovación de plantas del portal");
  std::vector<std::string> keys;
  for (auto& [k, v] : activa["opciones"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"Sí, lo prefiero", "No, prefiero el actual", "Me es indiferente"}));
  EXPECT_EQ(activa["opciones"]["Sí, lo prefiero"], 2);
  EXPECT_EQ(activa["ya_votado"], true);
  EXPECT_EQ(list[1]["estado"], "finalizada");

  json for_vecino1 = body_of(s.get("/api/votaciones", s.login("vecino1@demo.test")));
  EXPECT_EQ(for_vecino1[0]["ya_votado"], false);
  EXPECT_EQ(for_vecino1[1]["ya_votado"], true);

  EXPECT_EQ(body_of(s.get("/api/votaciones", s.login("admin2@demo.test"))), json::array());
  EXPECT_EQ(s.get("/api/votaciones")->status, 401);
}

TEST(Anuncios, NewestFirstByCategoryAndScoped) {
  TestServer s;
  // vecino2 has no expired ad of his own, so he sees just the two live ones.
  std::string vecino = s.login("vecino2@demo.test");
  json all = body_of(s.get("/api/anuncios", vecino));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_GE(all[0]["fecha_creacion"], all[1]["fecha_creacion"]);
  EXPECT_EQ(all[0]["titulo"], "Clases de guitarra para niños");
  for (const char* key : {"id", "titulo", "categoria", "descripcion", "datos_contacto", "autor", "fecha_creacion",
                          "usuario_id"})
    EXPECT_TRUE(all[0].contains(key)) << key;

  json venta = body_of(s.get("/api/anuncios?categoria=venta", vecino));
  ASSERT_EQ(venta.size(), 1u);
  EXPECT_EQ(venta[0]["categoria"], "venta");
  EXPECT_EQ(body_of(s.get("/api/anuncios?categoria=mascotas", vecino)), json::array());
  auto bad = s.get("/api/anuncios?categoria=drop%27--", vecino);
  EXPECT_EQ(bad->status, 400);
  EXPECT_FALSE(mensaje_of(bad).empty());

  EXPECT_EQ(body_of(s.get("/api/anuncios", s.login("admin2@demo.test"))), json::array());
  EXPECT_EQ(s.get("/api/anuncios")->status, 401);
}
