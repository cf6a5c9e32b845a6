// Session calls through real HTTP: login, /auth/me, recovery through the
// outbox, reset, invitations and the push token.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "server_fixture.hpp"

using namespace tavelo_test;

namespace {

// Logs in as the board and returns the first directory entry whose registro_token is a string,
// that is, a pending invitation. Returns "" if there is none.
std::string pending_invitation_token(const TestServer& s) {
  auto r = s.get("/api/vecinos", s.login("admin@demo.test"));
  for (auto& v : body_of(r))
    if (v["registro_token"].is_string()) return v["registro_token"];
  return "";
}

}  // namespace

TEST(Auth, LoginRightWrongAndMe) {
  TestServer s;
  // E-mail is case-insensitive.
  auto ok = s.post("/api/auth/login", {{"email", "  Vecino1@Demo.TEST"}, {"password", kDemoPassword}});
  ASSERT_EQ(ok->status, 200);
  json b = body_of(ok);
  std::string token = b["token"];
  EXPECT_GE(token.size(), 32u);
  EXPECT_EQ(b["usuario"]["email"], "vecino1@demo.test");
  EXPECT_EQ(b["usuario"]["rol"], "vecino");
  EXPECT_EQ(b["usuario"]["piso"], "2º B");
  // The password hash never appears in the user object sent back.
  EXPECT_FALSE(b["usuario"].contains("password_hash"));

  auto me = s.get("/api/auth/me", token);
  ASSERT_EQ(me->status, 200);
  EXPECT_EQ(body_of(me)["usuario"]["id"], b["usuario"]["id"]);
  EXPECT_EQ(body_of(me)["usuario"]["comunidad_id"], b["usuario"]["comunidad_id"]);

  // A wrong password and an unknown address get the same 401 and message, so the reply does not
  // tell which accounts exist.
  for (auto [email, password] : std::vector<std::pair<std::string, std::string>>{
           {"vecino1@demo.test", "wrong-pass"}, {"nadie@demo.test", kDemoPassword}}) {
    auto bad = s.post("/api/auth/login", {{"email", email}, {"password", password}});
    EXPECT_EQ(bad->status, 401) << email;
    EXPECT_EQ(mensaje_of(bad), "Email o contraseña incorrectos");
    EXPECT_FALSE(body_of(bad).contains("token"));
  }
  // Missing fields are a 400 with a message, not a crash.
  auto missing = s.post("/api/auth/login", {{"email", "vecino1@demo.test"}});
  EXPECT_EQ(missing->status, 400);
  EXPECT_FALSE(mensaje_of(missing).empty());
  // The pending resident (no password) cannot sign in with its placeholder address.
  auto vecinos = body_of(s.get("/api/vecinos", s.login("admin@demo.test")));
  // A pending resident signing in with an empty password gets 400, not 401: the empty field is
  // refused before any credential check.
  for (auto& v : vecinos)
    if (v["registro_token"].is_string()) {
      auto r = s.post("/api/auth/login", {{"email", v["email"]}, {"password", ""}});
      EXPECT_EQ(r->status, 400);
    }
}

TEST(Auth, MissingOrUnknownTokenIs401) {
  TestServer s(false);
  // Every malformed, empty or unknown Authorization value, including the "Basic" scheme, must give
  // 401 with a message.
  for (std::string header : {"", "Bearer null", "Bearer ", "Bearer 0123456789abcdef", "Basic abc"}) {
    httplib::Headers h;
    if (!header.empty()) h.emplace("Authorization", header);
    auto r = s.client().Get("/api/auth/me", h);
    EXPECT_EQ(r->status, 401) << header;
    EXPECT_FALSE(mensaje_of(r).empty());
  }
}

TEST(Auth, RecoveryOutboxResetAndReuse) {
  TestServer s;
  // A baseline, because seeding may already have written mail to the outbox.
  size_t before = s.outbox().size();
  // Unknown address: same reply, nothing written.
  auto unknown = s.post("/api/auth/recuperar-password", {{"email", "nadie@demo.test"}});
  auto known = s.post("/api/auth/recuperar-password", {{"email", "VECINO2@demo.test"}});
  ASSERT_EQ(unknown->status, 200);
  ASSERT_EQ(known->status, 200);
  // The same message whether or not the address exists. Only the known one, matched in any case,
  // adds a mail.
  EXPECT_EQ(mensaje_of(unknown), mensaje_of(known));
  EXPECT_FALSE(mensaje_of(known).empty());

  auto mails = s.outbox();
  ASSERT_EQ(mails.size(), before + 1);
  json mail = mails.back();
  EXPECT_EQ(mail["para"], "vecino2@demo.test");
  std::string link = mail["enlace"];
  // The link must be the page origin followed by "/?reset="; everything after that is the one-time
  // token.
  ASSERT_EQ(link.rfind(kPageOrigin + "/?reset=", 0), 0u) << link;
  std::string token = link.substr((kPageOrigin + "/?reset=").size());
  EXPECT_NE(std::string(mail["cuerpo"]).find(link), std::string::npos);

  // Owner-only files; the token never reaches the request log.
  struct stat st {};
  ASSERT_EQ(stat((s.data_dir() + "/data/outbox").c_str(), &st), 0);
  // The 0077 mask means no read, write or execute bits for group or others on the outbox folder.
  EXPECT_EQ(st.st_mode & 0077, 0u);

  // A five-character password is refused, and the token stays usable: the reset below still
  // succeeds with it.
  auto shortpw = s.post("/api/auth/restablecer-password", {{"token", token}, {"password", "12345"}});
  EXPECT_EQ(shortpw->status, 400);
  EXPECT_EQ(mensaje_of(shortpw), "La contraseña debe tener al menos 6 caracteres.");

  auto reset = s.post("/api/auth/restablecer-password", {{"token", token}, {"password", "nueva-123"}});
  ASSERT_EQ(reset->status, 200);
  EXPECT_FALSE(mensaje_of(reset).empty());

  // The old password stops working and the new one signs in.
  EXPECT_EQ(s.post("/api/auth/login", {{"email", "vecino2@demo.test"}, {"password", kDemoPassword}})->status, 401);
  EXPECT_EQ(s.post("/api/auth/login", {{"email", "vecino2@demo.test"}, {"password", "nueva-123"}})->status, 200);

  // The link works once.
  auto again = s.post("/api/auth/restablecer-password", {{"token", token}, {"password", "otra-1234"}});
  // A used token gives 400, the same as an unknown one.
  EXPECT_EQ(again->status, 400);
  EXPECT_FALSE(mensaje_of(again).empty());
  EXPECT_EQ(s.post("/api/auth/restablecer-password", {{"token", "nope"}, {"password", "otra-1234"}})->status, 400);

  // The log records the path and status but neither the token nor the new password.
  std::string log = s.log();
  EXPECT_EQ(log.find(token), std::string::npos);
  EXPECT_EQ(log.find("nueva-123"), std::string::npos);
  EXPECT_NE(log.find("POST /api/auth/restablecer-password 200"), std::string::npos);
}

TEST(Auth, InvitationInfoCompleteAndReuse) {
  TestServer s;
  std::string token = pending_invitation_token(s);
  ASSERT_FALSE(token.empty());

  auto info = s.get("/api/auth/invite/info?token=" + token);
  ASSERT_EQ(info->status, 200);
  json inv = body_of(info);
  EXPECT_EQ(inv["comunidad_nombre"], "Comunidad de Propietarios Los Olivos");
  EXPECT_EQ(inv["piso"], "4º D");
  EXPECT_EQ(inv["nombre"], "Familia Pérez");
  std::string placeholder = inv["email"];
  // Pending residents carry a placeholder address on this domain.
  EXPECT_NE(placeholder.find("@sin-email.tavelo.invalid"), std::string::npos);

  auto unknown = s.get("/api/auth/invite/info?token=deadbeef");
  EXPECT_EQ(unknown->status, 404);
  EXPECT_FALSE(mensaje_of(unknown).empty());

  // A complete, valid request. Each refusal below changes one field of it.
  json base = {{"token", token},         {"nombre", "Familia Pérez"}, {"nombre_contacto", "Ana"},
               {"email", "ana@correo.test"}, {"telefono", ""},          {"password", "secreto1"}};
  // Refusals, each with its message; none of them uses up the code.
  struct Case {
    const char* field;
    json value;
    int status;
  };
  // Refused in turn: a malformed address, the placeholder domain in any case, an address already
  // in use written in other case (409), a short password, an empty name and an unknown code (404).
  // The code still completes afterwards, so none of them used it up.
  for (const auto& c : std::vector<Case>{{"email", "no-es-un-email", 400},
                                         {"email", "x@SIN-EMAIL.tavelo.invalid", 400},
                                         {"email", "ADMIN@demo.test", 409},
                                         {"password", "12345", 400},
                                         {"nombre", "", 400},
                                         {"token", "deadbeef", 404}}) {
    json body = base;
    body[c.field] = c.value;
    auto r = s.post("/api/auth/invite/complete", body);
    EXPECT_EQ(r->status, c.status) << c.field << "=" << c.value;
    EXPECT_FALSE(mensaje_of(r).empty());
  }

  auto done = s.post("/api/auth/invite/complete", base);
  ASSERT_EQ(done->status, 200) << done->body;
  json reply = body_of(done);
  EXPECT_EQ(reply["usuario"]["email"], "ana@correo.test");
  // The token in the reply is a working session.
  EXPECT_EQ(s.get("/api/auth/me", reply["token"])->status, 200);

  // The directory shows the resident registered: code and initial password gone, last access set.
  for (auto& v : body_of(s.get("/api/vecinos", s.login("admin@demo.test"))))
    if (v["email"] == "ana@correo.test") {
      EXPECT_TRUE(v["registro_token"].is_null());
      EXPECT_TRUE(v["password_inicial"].is_null());
      EXPECT_TRUE(v["ultimo_acceso"].is_string());
    }
  // The new address signs in whatever its case.
  s.login("Ana@Correo.test", "secreto1");

  // Once used, the code is unknown to both the info and the complete calls.
  EXPECT_EQ(s.get("/api/auth/invite/info?token=" + token)->status, 404);
  auto reuse = s.post("/api/auth/invite/complete", base);
  EXPECT_EQ(reuse->status, 404);
  EXPECT_FALSE(mensaje_of(reuse).empty());
  EXPECT_EQ(s.log().find(token), std::string::npos);
}

TEST(Auth, PushTokenStoredForCaller) {
  TestServer s;
  std::string token = s.login("vecino1@demo.test");
  // Without a session the call is 401; an empty device token is 400.
  EXPECT_EQ(s.post("/api/auth/perfil/fcm-token", {{"token", "fcm-device-1"}})->status, 401);
  EXPECT_EQ(s.post("/api/auth/perfil/fcm-token", {{"token", ""}}, token)->status, 400);
  ASSERT_EQ(s.post("/api/auth/perfil/fcm-token", {{"token", "fcm-device-1"}}, token)->status, 200);
  json me = body_of(s.get("/api/auth/me", token))["usuario"];
  EXPECT_EQ(me["push_subscription"]["activated"], true);
  EXPECT_EQ(me["push_subscription"]["fcm_token"], "fcm-device-1");
  // The board sees that push is on, not the device token.
  for (auto& v : body_of(s.get("/api/vecinos", s.login("admin@demo.test"))))
    if (v["email"] == "vecino1@demo.test") {
      EXPECT_EQ(v["push_subscription"]["activated"], true);
      EXPECT_FALSE(v["push_subscription"].contains("fcm_token"));
    }
}

TEST(Auth, SeedingTwiceChangesNothing) {
  // A second start with --seed-demo on the same data folder.
  TestServer s;
  auto first = body_of(s.get("/api/vecinos", s.login("admin@demo.test")));
  std::string data = s.data_dir() + "/data";
  // Runs the server binary a second time on the same data folder, with seeding on and port 0.
  // timeout stops it after three seconds.
  std::string cmd = std::string("TAVELO_DEMO_PASSWORD=") + kDemoPassword + " timeout 3 " + TAVELO_SERVER_BIN +
                    " --listen 127.0.0.1:0 --data " + data + " --seed-demo > /dev/null 2>&1";
  // timeout ends it after it has started and seeded (exit 124).
  int rc = std::system(cmd.c_str());
  // Only checks that the command ran. The real check is that the residents' ids are unchanged, in
  // count and in order.
  EXPECT_NE(rc, -1);
  auto second = body_of(s.get("/api/vecinos", s.login("admin@demo.test")));
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i]["id"], second[i]["id"]);
}

TEST(Auth, OneTimeCodesSurviveRaces) {
  TestServer s;
  ASSERT_EQ(s.post("/api/auth/recuperar-password", {{"email", "vecino1@demo.test"}})->status, 200);
  std::string link = s.outbox().back()["enlace"];
  // The token is everything after "reset=", skipping its six characters.
  std::string reset = link.substr(link.find("reset=") + 6);
  std::string invite = pending_invitation_token(s);

  // Eight threads post at once, each with body(i), and the count of 200 replies is returned.
  // statuses is sized before the threads start, so each thread writes only its own slot.
  auto race = [&](const std::string& path, std::function<json(int)> body) {
    std::vector<int> statuses(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&, i] { statuses[i] = s.post(path, body(i))->status; });
    for (auto& t : threads) t.join();
    return std::count(statuses.begin(), statuses.end(), 200);
  };
  // Passwords "aaaaaa", "bbbbbb" and so on, all valid, so exactly one success means the code is
  // used once.
  EXPECT_EQ(race("/api/auth/restablecer-password",
                 [&](int i) { return json{{"token", reset}, {"password", std::string(6, static_cast<char>('a' + i))}}; }),
            1);
  EXPECT_EQ(race("/api/auth/invite/complete",
                 [&](int i) {
                   // Each thread uses its own address ("a@…", "b@…"), so the other seven fail
                   // because the code was used, not because of a clash of addresses.
                   return json{{"token", invite},         {"nombre", "Familia Pérez"}, {"nombre_contacto", ""},
                               {"email", std::string(1, static_cast<char>('a' + i)) + "@correo.test"}, {"telefono", ""},
                               {"password", "secreto1"}};
                 }),
            1);
}

// Every call that sets a password (profile, recovery link, invitation, the back office's first
// administrator) applies one rule: six characters or more, and not blanks alone. A refusal
// changes nothing; a password with blanks around other characters is kept exactly as typed.
TEST(Auth, OnePasswordRuleOnEveryPathThatSetsOne) {
  TestServer s;
  std::string op = s.login("operador@demo.test");
  std::string vecino1 = s.login("vecino1@demo.test");
  ASSERT_EQ(s.post("/api/auth/recuperar-password", {{"email", "vecino2@demo.test"}})->status, 200);
  std::string link = s.outbox().back()["enlace"];
  std::string reset = link.substr(link.find("reset=") + 6);
  std::string invite = pending_invitation_token(s);
  ASSERT_FALSE(invite.empty());
  // Counting communities shows whether the administrator path created anything.
  auto communities = [&] { return body_of(s.get("/api/master/comunidades", op)).size(); };
  const size_t communities_before = communities();

  enum Via { kPerfil, kRestablecer, kInvitacion, kAdministrador };
  // kAdministrador breaks out of the switch into the community creation after it, so every path
  // returns a result.
  auto set = [&](Via via, const std::string& password, const std::string& email = "") {
    switch (via) {
      case kPerfil:
        return s.put("/api/auth/perfil/password", {{"passwordActual", kDemoPassword}, {"passwordNueva", password}},
                     vecino1);
      case kRestablecer:
        return s.post("/api/auth/restablecer-password", {{"token", reset}, {"password", password}});
      case kInvitacion:
        return s.post("/api/auth/invite/complete", {{"token", invite},
                                                    {"nombre", "Familia Pérez"},
                                                    {"email", email.empty() ? "ana@correo.test" : email},
                                                    {"password", password}});
      case kAdministrador:
        break;
    }
    return s.post("/api/master/comunidades", {{"nombre", "Residencial Nuevo"},
                                              {"crear_admin", true},
                                              {"admin_email", email.empty() ? "gestora@nuevo.test" : email},
                                              {"admin_password", password}},
                  op);
  };
  const Via vias[] = {kPerfil, kRestablecer, kInvitacion, kAdministrador};
  // Indexed by the Via value, so its order must follow the enum's.
  const char* const names[] = {"perfil", "restablecer", "invitacion", "administrador"};
  // "ñandú" is five characters in seven bytes.
  const std::string refused[] = {"      ", "\t \n \r\n  ", "12345", "ñandú", ""};
  for (Via via : vias)
    for (const auto& password : refused) {
      auto r = set(via, password);
      EXPECT_EQ(r->status, 400) << names[via] << " " << json(password).dump();
      EXPECT_FALSE(mensaje_of(r).empty()) << names[via] << " " << json(password).dump();
    }
  // Nothing changed: both residents keep their password, the link and the code still work
  // (below), and no community or account was made.
  s.login("vecino1@demo.test");
  s.login("vecino2@demo.test");
  // Neither the reset token nor the invitation code was used by a refusal; the reset link is used
  // below for vecino2.
  EXPECT_EQ(s.get("/api/auth/invite/info?token=" + invite)->status, 200);
  EXPECT_EQ(communities(), communities_before);

  // Blanks around other characters are part of the password, on every path alike.
  struct Accepted {
    Via via;
    std::string password;
    std::string email;  // the account that signs in with it
  };
  // Leading and trailing blanks are kept. "ñandú" plus a no-break space makes six characters, so
  // it passes; it would sign in only if stored with that space.
  const Accepted accepted[] = {{kPerfil, "  clave uno  ", "vecino1@demo.test"},
                               {kRestablecer, "\tclave dos ", "vecino2@demo.test"},
                               {kInvitacion, " clave tres", "ana@correo.test"},
                               {kAdministrador, "ñandú\u00a0", "gestora@nuevo.test"}};
  for (const auto& a : accepted) {
    auto r = set(a.via, a.password, a.email);
    ASSERT_EQ(r->status / 100, 2) << names[a.via] << " " << r->body;
    // Signing in works with the exact string as typed, blanks included.
    s.login(a.email, a.password);
  }
  // The trimmed form is refused, so the stored password kept its blanks.
  EXPECT_EQ(s.post("/api/auth/login", {{"email", "vecino1@demo.test"}, {"password", "clave uno"}})->status, 401);
}
