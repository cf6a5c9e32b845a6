// Stored images are decoded whole before they are kept: a file that only opens like an image
// (its signature, a bare header, a cut-off download) is refused on every path that stores one.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "http/image_check.hpp"
#include "http/reply.hpp"
#include "jpeg_pasadas.hpp"
#include "server_fixture.hpp"

using namespace tavelo_test;

namespace {

namespace fs = std::filesystem;

constexpr const char* kNoImage = "El archivo no es una imagen válida (JPG, PNG o WEBP)";

// A PNG of zero-valued RGBA pixels: a few hundred kilobytes that decode to w x h x 4 x depth/8
// bytes. Written row by row, so making it costs no more memory than reading it should.
std::string zero_png(uint32_t width, uint32_t height, int depth) {
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  auto chunk = [&](const std::string& type, const std::string& data) {
    std::string body = type + data;
    return be32(static_cast<uint32_t>(data.size())) + body +
           be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  std::string ihdr = be32(width) + be32(height) + std::string{char(depth), 6, 0, 0, 0};
  z_stream z{};
  deflateInit(&z, 9);
  std::string row(1 + size_t(width) * 4 * depth / 8, '\0'), idat;
  char out[65536];
  for (uint32_t y = 0; y <= height; ++y) {
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
    int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      deflate(&z, flush);
      idat.append(out, sizeof out - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return std::string("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", "");
}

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

// A file can lay out the memory the next decode on the same thread starts from: a PNG stored
// without compression leaves its bytes there, and a JPEG whose scan names Huffman tables it never
// defines then finds them. No sequence of files may end the server; the broken one is a 400.
TEST(Imagenes, NothingAFileHoldsEndsTheServer) {
  TestServer s;
  const std::string token = s.login("vecino1@demo.test");
  const std::string layout = fixture_file("imagenes/hostiles/tablas_1_memoria_preparada.png");
  const std::string undefined_tables = fixture_file("imagenes/hostiles/tablas_2_sin_definir.jpg");
  // Several at once, so that every worker thread decodes one of each.
  auto send_all = [&](const std::string& bytes, int expected) {
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
      senders.emplace_back([&] {
        for (int i = 0; i < 6; ++i) {
          auto r = s.upload("/api/auth/perfil/avatar", "avatar", bytes, "a", token);
          ASSERT_TRUE(r) << "no reply: the server has ended";
          EXPECT_EQ(r->status, expected) << r->body;
        }
      });
    for (auto& t : senders) t.join();
  };
  send_all(layout, 200);
  send_all(undefined_tables, 400);
  auto me = s.get("/api/auth/me", token);
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200);
}

// Files that once broke a decoder (found by tests/fuzz/run.sh, or built by hand), checked in this
// process in name order, each after the one before: whatever they hold, the answer is a type or a 400.
TEST(Imagenes, FilesThatOnceBrokeADecoderGetAnAnswer) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(TAVELO_SERVER_FIXTURES) / "imagenes/hostiles"))
    files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (int round = 0; round < 2; ++round)
    for (const auto& file : files) {
      const std::string bytes = fixture_file(fs::relative(file, TAVELO_SERVER_FIXTURES).string());
      try {
        tavelo::checked_image(bytes);
      } catch (const tavelo::ApiError& e) {
        EXPECT_EQ(e.status, 400) << file.filename();
      }
    }
}

// Images that decode to far more than they weigh, many at once: the server decodes them within
// its memory budget whatever its core count, and another user's sign-in does not queue behind
// them.
TEST(Imagenes, DecodingKeepsToAMemoryBudgetAndSignInsDoNotWait) {
  using Clock = std::chrono::steady_clock;
  TestServer s;
  const std::string token = s.login("vecino1@demo.test");
  auto sign_in = [&] {
    auto started = Clock::now();
    s.login("vecino2@demo.test");
    return Clock::now() - started;
  };
  // What a sign-in takes on this machine now: a loaded one stretches every wait alike.
  const auto calm = sign_in();
  const auto allowed = std::max<Clock::duration>(std::chrono::seconds(3), 3 * calm);
  struct Case {
    const char* what;
    std::string bytes;
    int copies;
  };
  const Case cases[] = {
      {"PNGs of 11,000 x 2,000 at 16 bits", zero_png(11000, 2000, 16), 20},
      {"PNGs of 4,898 x 4,898", zero_png(4898, 4898, 8), 16},
      {"progressive JPEGs of 4,898 x 4,898", fixture_file("imagenes/gris_progresiva.jpg"), 12},
  };
  for (const auto& c : cases) {
    std::atomic<int> stored{0}, done{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < c.copies; ++i)
      senders.emplace_back([&] {
        auto r = s.upload("/api/auth/perfil/avatar", "avatar", c.bytes, "a", token);
        if (r && r->status == 200) ++stored;
        ++done;
      });
    Clock::duration slowest{};
    int sign_ins = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    while (done < c.copies || sign_ins == 0) {
      slowest = std::max(slowest, sign_in());
      ++sign_ins;
    }
    for (auto& t : senders) t.join();
    EXPECT_EQ(stored, c.copies) << c.what;
    EXPECT_LT(slowest, allowed) << c.what << ": a sign-in took "
                                << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms";
  }
  const size_t peak = resident_bytes(s.pid(), "VmHWM");
  EXPECT_LT(peak, 512u << 20) << "peak resident " << (peak >> 20) << " MiB";
}

// A progressive JPEG is decoded once per scan. One with more scans than any encoder writes, or
// with many scans at a large size, is refused from its markers before its decoder runs; as many
// scans on a small image are taken.
TEST(Imagenes, AJpegOfTooManyScansForItsSizeIsRefusedBeforeItIsDecoded) {
  const std::string too_many = "La imagen JPG tiene demasiadas pasadas (progresiva) para su tamaño: guárdala de nuevo como JPG normal";
  const struct {
    const char* what;
    std::string bytes;
    const char* refusal;  // null: taken
  } cases[] = {
      {"64 scans of 1,000 x 1,000", progressive_jpeg(1000, 1000, 64), nullptr},
      {"64 scans of 3,000 x 3,000", progressive_jpeg(3000, 3000, 64), too_many.c_str()},
      {"190 scans of 200 x 200", progressive_jpeg(200, 200, 190), too_many.c_str()},
  };
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(tavelo::checked_image(c.bytes), "jpg") << c.what;
      EXPECT_EQ(c.refusal, nullptr) << c.what << " was taken";
    } catch (const tavelo::ApiError& e) {
      EXPECT_EQ(e.status, 400) << c.what;
      EXPECT_EQ(e.what(), std::string(c.refusal ? c.refusal : "taken")) << c.what;
    }
  }
}

// The upload lane serves accounts in turn: another resident's avatar does not wait behind a
// burst of one resident's heavy images, and is answered before most of them.
TEST(Imagenes, AnotherAccountsUploadGoesAheadOfOneAccountsBurst) {
  TestServer s;
  const std::string burst_token = s.login("vecino1@demo.test");
  const std::string other_token = s.login("vecino2@demo.test");
  const std::string heavy = fixture_file("imagenes/gris_progresiva.jpg");
  const int copies = 12;
  std::atomic<int> answered{0}, stored{0};
  std::vector<std::thread> burst;
  for (int i = 0; i < copies; ++i)
    burst.emplace_back([&] {
      auto r = s.upload("/api/auth/perfil/avatar", "avatar", heavy, "a.jpg", burst_token);
      if (r && r->status == 200) ++stored;
      ++answered;
    });
  // Time for the burst to arrive and queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const int before = answered;
  auto other = s.upload("/api/auth/perfil/avatar", "avatar", tiny_png(), "yo.png", other_token);
  const int meanwhile = answered - before;
  for (auto& t : burst) t.join();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200) << other->body;
  EXPECT_EQ(stored, copies);
  EXPECT_LE(meanwhile, 3) << "of the burst's " << copies - before << " uploads still waiting, " << meanwhile
                          << " were answered before the other account's";
}
