// Stored images are decoded whole before they are kept: a file that only opens like an image
// (its signature, a bare header, a cut-off download) is refused on every path that stores one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "server_fixture.hpp"

using namespace tavelo_test;

namespace {

namespace fs = std::filesystem;

constexpr const char* kNoImage = "El archivo no es una imagen válida (JPG, PNG o WEBP)";

size_t stored_files(const TestServer& s) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(s.data_dir() + "/data/uploads")) n += e.is_regular_file();
  return n;
}

}  // namespace

TEST(Imagenes, OnlyWholeImagesOfSaneSizeAreStored) {
  TestServer s;
  const std::string token = s.login("vecino1@demo.test");
  const std::string jpeg = fixture_file("imagenes/foto.jpg");
  const std::string png = tiny_png();
  const std::string webp = fixture_file("imagenes/foto.webp");
  const size_t before = stored_files(s);

  struct Case {
    const char* what;
    std::string bytes;
    const char* mensaje;
  };
  const Case refused[] = {
      {"the PNG signature alone", png.substr(0, 8), kNoImage},
      {"a PNG without its image data", png.substr(0, 33), kNoImage},
      {"a PNG cut before its end", png.substr(0, png.size() - 12), kNoImage},
      {"a bare JPEG header", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20), kNoImage},
      {"a JPEG cut before its end", jpeg.substr(0, jpeg.size() - 2), kNoImage},
      {"a bare WEBP header", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), kNoImage},
      {"a WEBP cut before its end", webp.substr(0, webp.size() - 6), kNoImage},
      {"a PNG signature before JPEG data", png.substr(0, 8) + jpeg, kNoImage},
      {"a PNG 13,000 pixels wide", fixture_file("imagenes/ancha.png"),
       "La imagen es demasiado grande: como máximo 12000 píxeles por lado y 24 megapíxeles"},
  };
  for (const auto& c : refused) {
    auto r = s.upload("/api/auth/perfil/avatar", "avatar", c.bytes, "foto.png", token);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, 400) << c.what;
    EXPECT_EQ(mensaje_of(r), c.mensaje) << c.what;
  }
  EXPECT_EQ(stored_files(s), before);

  for (const auto& [bytes, ext] : {std::pair{jpeg, "jpg"}, std::pair{png, "png"}, std::pair{webp, "webp"},
                                   std::pair{fixture_file("imagenes/animada.webp"), "webp"}}) {
    auto r = s.upload("/api/auth/perfil/avatar", "avatar", bytes, "foto", token);
    ASSERT_TRUE(r && r->status == 200) << ext << ": " << (r ? r->body : "no reply");
    const std::string url = body_of(r)["avatar_url"];
    EXPECT_EQ(url.substr(url.size() - std::string(ext).size()), ext);
    EXPECT_EQ(s.get(url.substr(url.find("/uploads/")))->body, bytes) << ext;
  }
}

// Each family that keeps an image goes through the same check.
TEST(Imagenes, EveryPathThatStoresAnImageDecodesIt) {
  TestServer s;
  const std::string admin = s.login("admin@demo.test");
  const std::string bare = tiny_png().substr(0, 8);
  auto form = [&](const char* path, httplib::MultipartFormDataItems items, const std::string& image) {
    items.push_back({"imagen", image, "foto.png", "image/png"});
    return s.client().Post(path, {{"Authorization", "Bearer " + admin}}, items);
  };
  const std::pair<const char*, std::function<httplib::Result(const std::string&)>> paths[] = {
      {"avatar",
       [&](const std::string& b) { return s.upload("/api/auth/perfil/avatar", "avatar", b, "a.png", admin); }},
      {"community photo",
       [&](const std::string& b) { return s.upload("/api/configuracion/foto", "foto", b, "a.png", admin); }},
      {"incident",
       [&](const std::string& b) {
         return form("/api/incidencias", {{"titulo", "Grieta", "", ""}, {"descripcion", "En el portal", "", ""}}, b);
       }},
      {"ad",
       [&](const std::string& b) {
         return form("/api/anuncios",
                     {{"titulo", "Bici", "", ""},
                      {"categoria", "venta", "", ""},
                      {"descripcion", "Poco uso", "", ""},
                      {"datos_contacto", "600 000 000", "", ""}},
                     b);
       }},
      {"poll",
       [&](const std::string& b) {
         return form("/api/votaciones",
                     {{"titulo", "Pintura", "", ""},
                      {"descripcion", "Color", "", ""},
                      {"fecha_fin", "", "", ""},
                      {"opciones", R"(["Blanco","Gris"])", "", ""}},
                     b);
       }},
  };
  for (const auto& [what, send] : paths) {
    auto refused = send(bare);
    ASSERT_TRUE(refused) << what;
    EXPECT_EQ(refused->status, 400) << what;
    EXPECT_EQ(mensaje_of(refused), kNoImage) << what;
    auto taken = send(tiny_png());
    ASSERT_TRUE(taken) << what;
    EXPECT_LT(taken->status, 300) << what << ": " << taken->body;
  }
}
