// Everything is read inside the token's community: a session for another
// community (the operator's switch) sees that one, and ids of another
// community are not found.
#include <gtest/gtest.h>

#include "db/cuentas_store.hpp"
#include "db/db.hpp"
#include "db/sesiones_store.hpp"
#include "server_fixture.hpp"

using namespace tavelo_test;

TEST(Scoping, SessionCommunityDecidesWhatIsSeen) {
  TestServer s;
  std::string admin1 = s.login("admin@demo.test");
  std::string admin2 = s.login("admin2@demo.test");
  json c1 = body_of(s.get("/api/configuracion", admin1));
  json c2 = body_of(s.get("/api/configuracion", admin2));
  EXPECT_EQ(c1["nombre"], "Comunidad de Propietarios Los Olivos");
  EXPECT_EQ(c2["nombre"], "Residencial Mirador del Puerto");

  // Community 2's admin writes only community 2.
  json rec = c2;
  rec["nombre"] = "Mirador renombrado";
  ASSERT_EQ(s.put("/api/configuracion", rec, admin2)->status, 200);
  EXPECT_EQ(body_of(s.get("/api/configuracion", admin1))["nombre"], c1["nombre"]);
  for (auto& v : body_of(s.get("/api/vecinos", admin2))) EXPECT_NE(v["email"], "vecino1@demo.test");

  // A token issued for the operator in community 2, as the community switch does.
  tavelo::Db db(s.data_dir() + "/data/tavelo.db");
  auto operador = tavelo::find_account_by_email(db, "operador@demo.test");
  auto admin2_account = tavelo::find_account_by_email(db, "admin2@demo.test");
  ASSERT_TRUE(operador && admin2_account);
  std::string switched = tavelo::create_session(db, operador->id, admin2_account->comunidad_id);
  json me = body_of(s.get("/api/auth/me", switched))["usuario"];
  EXPECT_EQ(me["comunidad_id"], admin2_account->comunidad_id);
  EXPECT_EQ(me["rol"], "superadmin");
  EXPECT_EQ(body_of(s.get("/api/configuracion", switched))["nombre"], "Mirador renombrado");
  bool sees_admin2 = false;
  for (auto& v : body_of(s.get("/api/vecinos", switched))) {
    EXPECT_NE(v["email"], "vecino1@demo.test");
    sees_admin2 |= v["email"] == "admin2@demo.test";
  }
  EXPECT_TRUE(sees_admin2);
}
