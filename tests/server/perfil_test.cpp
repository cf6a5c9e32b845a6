// The own profile: contact data, password change and avatar, always the
// caller's own record, with refusals that change nothing.
#include <gtest/gtest.h>

#include "server_fixture.hpp"

using namespace tavelo_test;

namespace {

// Returns the caller's own record as /api/auth/me reports it; the tests compare whole records with
// it to show that a refused request changed no field.
json me(const TestServer& s, const std::string& token) { return body_of(s.get("/api/auth/me", token))["usuario"]; }

}  // namespace

TEST(Perfil, ContactSaveValidatesAndChangesOnlyTheCaller) {
  TestServer s;
  std::string vecino1 = s.login("vecino1@demo.test");
  // Snapshot taken before any refusal, so that the comparison after the refused loop proves none
  // of them stored anything.
  json antes = me(s, vecino1);

  struct Caso {
    const char* what;
    json body;
    int status;
  };
  // Bad input gets 400 and an address that belongs to another user gets 409; that address is
  // written in capitals, so the server is expected to find it regardless of letter case.
  const std::vector<Caso> refused = {
      {"no e-mail", {{"nombre_contacto", "Ana"}, {"email", "  "}, {"telefono", nullptr}}, 400},
      {"malformed", {{"email", "no-es-un-correo"}}, 400},
      {"placeholder", {{"email", "yo@SIN-EMAIL.tavelo.invalid"}}, 400},
      {"taken by another", {{"email", "VECINO2@demo.test"}}, 409},
      {"not a string", {{"email", 7}}, 400},
  };
  // Every refusal must also carry a non-empty mensaje, not just the right status.
  for (const auto& c : refused) {
    auto r = s.put("/api/auth/perfil", c.body, vecino1);
    EXPECT_EQ(r->status, c.status) << c.what;
    EXPECT_FALSE(mensaje_of(r).empty()) << c.what;
  }
  EXPECT_EQ(me(s, vecino1), antes);

  // The accepted save is expected to trim nombre_contacto (" Ana Gil " becomes "Ana Gil") and to
  // store an empty telefono as null.
  auto r = s.put("/api/auth/perfil",
                 {{"nombre_contacto", " Ana Gil "}, {"email", "ana.gil@demo.test"}, {"telefono", ""}}, vecino1);
  ASSERT_EQ(r->status, 200);
  json usuario = body_of(r)["usuario"];
  EXPECT_EQ(usuario["nombre_contacto"], "Ana Gil");
  EXPECT_EQ(usuario["email"], "ana.gil@demo.test");
  EXPECT_TRUE(usuario["telefono"].is_null());
  // The stored record is exactly the one the PUT answered with.
  EXPECT_EQ(me(s, vecino1), usuario);
  // The new address signs in; keeping one's own address is no conflict.
  s.login("ana.gil@demo.test");
  // Rewriting one's own address with different letter case is accepted, so the uniqueness check
  // must leave out the caller's own row.
  EXPECT_EQ(s.put("/api/auth/perfil", {{"email", "Ana.Gil@demo.test"}, {"telefono", "600 111 222"}}, vecino1)->status,
            200);
  // Another user's record is untouched by the caller's changes.
  EXPECT_EQ(me(s, s.login("vecino2@demo.test"))["email"], "vecino2@demo.test");
  // Without a token the profile cannot be saved.
  EXPECT_EQ(s.put("/api/auth/perfil", {{"email", "x@demo.test"}})->status, 401);
}

TEST(Perfil, PasswordChangeChecksTheCurrentOneAndEndsOtherSessions) {
  TestServer s;
  std::string here = s.login("vecino2@demo.test");
  // A second login of the same user opens a separate session, standing for another device.
  std::string elsewhere = s.login("vecino2@demo.test");

  // A wrong current password is refused with this exact message.
  auto wrong = s.put("/api/auth/perfil/password", {{"passwordActual", "otra"}, {"passwordNueva", "nueva-clave"}}, here);
  EXPECT_EQ(wrong->status, 400);
  EXPECT_EQ(mensaje_of(wrong), "La contraseña actual no es correcta");
  // "12345" has five characters; the refusal message names the six-character minimum.
  auto corta = s.put("/api/auth/perfil/password", {{"passwordActual", kDemoPassword}, {"passwordNueva", "12345"}}, here);
  EXPECT_EQ(corta->status, 400);
  EXPECT_NE(mensaje_of(corta).find("6 caracteres"), std::string::npos);
  // Refused changes leave the other session alive.
  EXPECT_EQ(s.get("/api/auth/me", elsewhere)->status, 200);

  // "123456" has exactly six characters, so the minimum itself is accepted.
  ASSERT_EQ(s.put("/api/auth/perfil/password", {{"passwordActual", kDemoPassword}, {"passwordNueva", "123456"}}, here)
                ->status,
            200);
  // The session that made the change stays valid while every other session of the user ends.
  EXPECT_EQ(s.get("/api/auth/me", here)->status, 200);
  EXPECT_EQ(s.get("/api/auth/me", elsewhere)->status, 401);
  // After the change the old password no longer signs in and the new one does.
  EXPECT_EQ(s.post("/api/auth/login", {{"email", "vecino2@demo.test"}, {"password", kDemoPassword}})->status, 401);
  s.login("vecino2@demo.test", "123456");
}

TEST(Perfil, AvatarIsCheckedByContentAndServedFromTheBackEnd) {
  TestServer s;
  std::string token = s.login("presidente@demo.test");

  // Text sent under a .png file name is refused, so the check looks at the bytes, not the name.
  auto fake = s.upload("/api/auth/perfil/avatar", "avatar", "esto no es una imagen", "foto.png", token);
  EXPECT_EQ(fake->status, 400);
  EXPECT_FALSE(mensaje_of(fake).empty());
  // A real PNG under a field other than "avatar" is refused too.
  EXPECT_EQ(s.upload("/api/auth/perfil/avatar", "otro", tiny_png(), "foto.png", token)->status, 400);
  // A body of 6 MiB is refused as too large with 413.
  EXPECT_EQ(s.upload("/api/auth/perfil/avatar", "avatar", std::string(6 * 1024 * 1024, 'x'), "big.png", token)->status,
            413);
  // None of the refused uploads set an avatar.
  EXPECT_TRUE(me(s, token)["avatar_url"].is_null());

  auto first = s.upload("/api/auth/perfil/avatar", "avatar", tiny_png(), "foto.png", token);
  ASSERT_EQ(first->status, 200);
  std::string path = body_of(first)["avatar_url"];
  // rfind with position 0 only matches at the start, so this asserts the URL begins with
  // /uploads/.
  ASSERT_EQ(path.rfind("/uploads/", 0), 0u);
  EXPECT_EQ(me(s, token)["avatar_url"], path);
  // The stored path is fetched with the plain client from the same server and must return the
  // exact uploaded bytes.
  auto served = s.client().Get(path);
  ASSERT_EQ(served->status, 200);
  EXPECT_EQ(served->body, tiny_png());

  // A new avatar replaces the old file.
  auto second = s.upload("/api/auth/perfil/avatar", "avatar", tiny_png(), "otra.png", token);
  ASSERT_EQ(second->status, 200);
  // The replacement gets a new URL, and the old file is no longer served.
  EXPECT_NE(body_of(second)["avatar_url"], path);
  EXPECT_EQ(s.client().Get(path)->status, 404);
}
