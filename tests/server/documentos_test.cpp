// The document archive through real HTTP: files checked by their bytes, stored
// under server-made names outside the public uploads, downloaded byte for byte
// with their real type and the user's own file name, the size cap, rights and
// community scoping, and deletion of the file with its record.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "db/db.hpp"
#include "server_fixture.hpp"

using namespace tavelo_test;
namespace fs = std::filesystem;

namespace {

const std::string kPdf = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";

httplib::Result upload(const TestServer& s, const std::string& token, const std::string& content,
                       const std::string& filename, const std::string& titulo = "Acta",
                       const std::string& categoria = "actas") {
  httplib::MultipartFormDataItems items = {{"titulo", titulo, "", ""}, {"categoria", categoria, "", ""}};
  items.push_back({"archivo", content, filename, "application/octet-stream"});
  return s.client().Post("/api/documentos", {{"Authorization", "Bearer " + token}}, items);
}

json uploaded(const httplib::Result& r) {
  EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "no reply");
  return r && r->status == 201 ? body_of(r) : json();
}

std::string doc_path(const json& d, const std::string& rest = "") {
  return "/api/documentos/" + std::to_string(d["id"].get<int64_t>()) + rest;
}

size_t files_in(const std::string& dir) {
  if (!fs::exists(dir)) return 0;
  size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

struct RawReply {
  std::string head;  // status line and headers, up to the blank line
  std::string body;
};

// Sends every request at once on one connection and reads the replies in turn,
// each body as long as its Content-Length says (none after a HEAD).
std::vector<RawReply> pipelined(const TestServer& s, const std::vector<std::pair<bool, std::string>>& head_and_request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(s.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<RawReply> replies;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return replies;
  }
  std::string all;
  for (const auto& [head_only, req] : head_and_request) all += req;
  (void)!::write(fd, all.data(), all.size());
  std::string in;
  char buf[65536];
  auto fill = [&](size_t want) {
    for (ssize_t n; in.size() < want && (n = ::read(fd, buf, sizeof buf)) > 0;) in.append(buf, static_cast<size_t>(n));
    return in.size() >= want;
  };
  for (const auto& [head_only, req] : head_and_request) {
    size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos)
      if (!fill(in.size() + 1)) break;
    if (end == std::string::npos) break;
    RawReply r{in.substr(0, end + 4), ""};
    const std::string key = "\r\nContent-Length: ";
    size_t at = r.head.find(key);
    size_t length = head_only || at == std::string::npos ? 0 : std::stoul(r.head.substr(at + key.size()));
    fill(end + 4 + length);
    r.body = in.substr(end + 4, length);
    in.erase(0, end + 4 + length);
    replies.push_back(std::move(r));
  }
  ::close(fd);
  return replies;
}

// The reply's Content-Disposition line exactly as sent: the HTTP client library
// percent-decodes header values, which would hide the encoding under test.
std::string raw_disposition(const TestServer& s, const std::string& path, const std::string& token) {
  auto replies = pipelined(s, {{false, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                                           token + "\r\n\r\n"}});
  if (replies.empty()) return "";
  const std::string& head = replies[0].head;
  const std::string key = "\r\nContent-Disposition: ";
  auto at = head.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return head.substr(at, head.find("\r\n", at) - at);
}

json feed_entry(const TestServer& s, const std::string& token, const std::string& titulo) {
  for (const auto& a : body_of(s.get("/api/actividad/reciente", token)))
    if (a["tipo"] == "documento" && a["titulo"] == titulo) return a;
  return json();
}

}  // namespace

// The page writes '%' as "%25" before the browser escapes '"', CR and LF: a name holding a
// literal "%22" (or a bare '%') comes back as typed, each escape decoded once.
TEST(Documentos, PercentSignsInTheNameAreDecodedOnce) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  const std::pair<const char*, const char*> names[] = {
      {"Informe 100%2522.pdf", "Informe 100%22.pdf"},
      {"50%25 %22pagado%22 %250A.pdf", "50% \"pagado\" %0A.pdf"},
      {"%2525.pdf", "%25.pdf"},
  };
  for (const auto& [sent, kept] : names) EXPECT_EQ(uploaded(upload(s, admin, kPdf, sent))["nombre_original"], kept) << sent;
}

TEST(Documentos, UploadedAndDownloadedByteForByteUnderTheUsersOwnName) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  std::string vecino1 = s.login("vecino1@demo.test");
  const std::string dir = s.data_dir() + "/data/documentos";

  // The browser percent-encodes '"' in a multipart file name; an apostrophe travels as is.
  json d = uploaded(upload(s, admin, kPdf, "Acta %22final%22 d'Olivos.pdf", "Acta de junta", "actas"));
  EXPECT_EQ(d["nombre_original"], "Acta \"final\" d'Olivos.pdf");
  EXPECT_TRUE(std::regex_match(d["nombre_archivo"].get<std::string>(), std::regex(R"([0-9a-f]{32}\.pdf)")));
  EXPECT_EQ(d["peso_bytes"], kPdf.size());
  EXPECT_EQ(d["categoria"], "actas");
  EXPECT_EQ(d["autor"], body_of(s.get("/api/auth/me", admin))["usuario"]["nombre"]);
  const std::string stored = dir + "/" + d["nombre_archivo"].get<std::string>();
  ASSERT_TRUE(fs::exists(stored));
  struct stat st{};
  ASSERT_EQ(::stat(stored.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0007, 0u);  // nothing for other users
  // Never reachable through the public uploads.
  EXPECT_EQ(s.get("/uploads/" + d["nombre_archivo"].get<std::string>())->status, 404);

  // Every user of the community downloads it, with its real type and a safe name header.
  auto file = s.get(doc_path(d, "/archivo"), vecino1);
  ASSERT_EQ(file->status, 200);
  EXPECT_EQ(file->body, kPdf);
  EXPECT_EQ(file->get_header_value("Content-Type"), "application/pdf");
  EXPECT_EQ(raw_disposition(s, doc_path(d, "/archivo"), vecino1),
            "attachment; filename=\"Acta _final_ d'Olivos.pdf\"; filename*=UTF-8''Acta%20%22final%22%20d%27Olivos.pdf");

  // Non-ASCII letters survive in the record, a line break does not; the header stays on one line.
  json nl = uploaded(upload(s, admin, kPdf, "línea%0Anueva.pdf"));
  EXPECT_EQ(nl["nombre_original"], "línea_nueva.pdf");
  EXPECT_EQ(raw_disposition(s, doc_path(nl, "/archivo"), admin),
            "attachment; filename=\"l_nea_nueva.pdf\"; filename*=UTF-8''l%C3%ADnea_nueva.pdf");

  // A path in the name is never a path: the file goes under a server-made name.
  json trav = uploaded(upload(s, admin, kPdf, "../../etc/passwd.pdf"));
  EXPECT_EQ(trav["nombre_original"], "passwd.pdf");
  json blank = uploaded(upload(s, admin, kPdf, ".."));
  EXPECT_EQ(blank["nombre_original"], "documento.pdf");
  EXPECT_EQ(files_in(dir), 4u + 4u);  // the four demo documents and these four

  // Newest first, and announced in the community's feed.
  EXPECT_EQ(body_of(s.get("/api/documentos", vecino1))[0]["id"], blank["id"]);
  EXPECT_FALSE(feed_entry(s, vecino1, "Acta de junta").is_null());
}

// A document is saved under a name of the type its bytes are: a PDF named "informe.html" (with a
// script inside) would be saved and opened as a web page. Marks that turn a name around on screen,
// control characters and path parts go. Records kept before are read under the same rules.
TEST(Documentos, TheSavedNameEndsInTheTypeOfItsBytesWithoutMarksOrPaths) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  const std::string pdf = kPdf + "<script>alert(1)</script>\n";
  const std::string jpeg = fixture_file("imagenes/foto.jpg");
  const struct {
    std::string sent, content, kept;
  } cases[] = {
      {"informe.html", pdf, "informe.pdf"},
      {"\u202Egnp.exe.pdf", pdf, "gnp.exe.pdf"},
      {"a\u2067b\u2069c\u200F.pdf", pdf, "abc.pdf"},
      {"../../../etc/passwd", pdf, "passwd.pdf"},
      {"..\\..\\acta.pdf", pdf, "acta.pdf"},
      {"acta.PDF.exe", pdf, "acta.PDF"},
      {"acta.pdf.", pdf, "acta.pdf"},
      {"Acta 3.5 final", pdf, "Acta 3.5 final.pdf"},
      {"tab%0D%0A.pdf", pdf, "tab__.pdf"},
      {".html", pdf, "documento.pdf"},
      // Characters that show nothing go, whatever their length in bytes; a bare extension is no
      // hidden file.
      {"a\u061Cgnp.exe.pdf", pdf, "agnp.exe.pdf"},
      {"fac\u00ADtura\u200B\uFEFF\u2060.pdf", pdf, "factura.pdf"},
      {"acta\U000E0041\U000E007F\u180E.pdf", pdf, "acta.pdf"},
      {".pdf", pdf, "documento.pdf"},
      {"\u200B .PDF", pdf, "documento.PDF"},
      {"foto.JPEG", jpeg, "foto.JPEG"},
      {"foto.png", jpeg, "foto.jpg"},
  };
  for (const auto& c : cases) {
    json d = uploaded(upload(s, admin, c.content, c.sent));
    EXPECT_EQ(d["nombre_original"], c.kept) << c.sent;
    const std::string disposition = raw_disposition(s, doc_path(d, "/archivo"), admin);
    EXPECT_TRUE(disposition.starts_with("attachment; filename=\"")) << disposition;
    EXPECT_NE(disposition.find(c.kept.substr(c.kept.rfind('.')) + "\"; filename*="), std::string::npos) << disposition;
    if (c.kept == "factura.pdf") {
      EXPECT_EQ(disposition, "attachment; filename=\"factura.pdf\"; filename*=UTF-8''factura.pdf");
    }
  }

  // A record kept with the name its user gave it is downloaded under the name its type gives.
  json old = uploaded(upload(s, admin, pdf, "viejo.pdf"));
  {
    tavelo::Db db(s.data_dir() + "/data/tavelo.db");
    db.exec("UPDATE documentos SET nombre_original = ?1 WHERE id = ?2", "\u202Evie\u00ADjo\u200B.html",
            old["id"].get<int64_t>());
  }
  EXPECT_EQ(raw_disposition(s, doc_path(old, "/archivo"), admin),
            "attachment; filename=\"viejo.pdf\"; filename*=UTF-8''viejo.pdf");
  for (const auto& d : body_of(s.get("/api/documentos", admin))) {
    if (d["id"] == old["id"]) {
      EXPECT_EQ(d["nombre_original"], "viejo.pdf");
    }
  }
}

TEST(Documentos, FileRepliesCarryTheFileExactlyUnderTheirUsualHeaders) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  // Far larger than a socket's buffers, so it goes out in many writes; no byte repeats its neighbour's.
  std::string content = kPdf;
  for (size_t i = 0; content.size() < 6 * 1024 * 1024; ++i) content += static_cast<char>((i * 131 + i / 257) & 0xff);
  json d = uploaded(upload(s, admin, content, "Acta ñ.pdf"));
  const std::string doc = doc_path(d, "/archivo");
  auto foto = s.upload("/api/configuracion/foto", "foto", tiny_png(), "plano.png", admin);
  ASSERT_EQ(foto->status, 200);
  const std::string image = body_of(foto)["foto_url"].get<std::string>();
  const std::string png = tiny_png();

  const std::string n = std::to_string(content.size());
  const std::string doc_headers =
      "Cache-Control: private, no-store\r\n"
      "Content-Disposition: attachment; filename=\"Acta _.pdf\"; filename*=UTF-8''Acta%20%C3%B1.pdf\r\n";
  const std::string tail = "Keep-Alive: timeout=5, max=1000\r\nX-Content-Type-Options: nosniff\r\n\r\n";
  const std::string image_headers = "Cache-Control: public, max-age=86400\r\n";
  auto get = [&](const std::string& method, const std::string& path, const std::string& extra = "") {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + admin + "\r\n" + extra +
           "\r\n";
  };
  struct Case {
    const char* what;
    std::string request, head, body;
  };
  const Case cases[] = {
      {"whole", get("GET", doc),
       "HTTP/1.1 200 OK\r\n" + doc_headers + "Content-Length: " + n + "\r\nContent-Type: application/pdf\r\n" + tail,
       content},
      {"one range", get("GET", doc, "Range: bytes=1000-1999\r\n"),
       "HTTP/1.1 206 Partial Content\r\n" + doc_headers + "Content-Length: 1000\r\nContent-Range: bytes 1000-1999/" + n +
           "\r\nContent-Type: application/pdf\r\n" + tail,
       content.substr(1000, 1000)},
      {"range past the end", get("GET", doc, "Range: bytes=" + std::to_string(content.size() - 5) + "-99999999\r\n"),
       "HTTP/1.1 206 Partial Content\r\n" + doc_headers + "Content-Length: 5\r\nContent-Range: bytes " +
           std::to_string(content.size() - 5) + "-" + std::to_string(content.size() - 1) + "/" + n +
           "\r\nContent-Type: application/pdf\r\n" + tail,
       content.substr(content.size() - 5)},
      // A range beyond any number still means "to the end"; another unit is ignored.
      {"last position past every number", get("GET", doc, "Range: bytes=1000-99999999999999999999999\r\n"),
       "HTTP/1.1 206 Partial Content\r\n" + doc_headers + "Content-Length: " + std::to_string(content.size() - 1000) +
           "\r\nContent-Range: bytes 1000-" + std::to_string(content.size() - 1) + "/" + n +
           "\r\nContent-Type: application/pdf\r\n" + tail,
       content.substr(1000)},
      {"unknown unit", get("GET", doc, "Range: items=0-1\r\n"),
       "HTTP/1.1 200 OK\r\n" + doc_headers + "Content-Length: " + n + "\r\nContent-Type: application/pdf\r\n" + tail,
       content},
      {"HEAD", get("HEAD", doc),
       "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\n" + doc_headers + "Content-Length: " + n +
           "\r\nContent-Type: application/pdf\r\n" + tail,
       ""},
      // Several ranges get the whole file: they could ask for the same bytes over and over.
      {"several ranges", get("GET", doc, "Range: bytes=0-,0-,0-\r\n"),
       "HTTP/1.1 200 OK\r\n" + doc_headers + "Content-Length: " + n + "\r\nContent-Type: application/pdf\r\n" + tail,
       content},
      {"upload", get("GET", image),
       "HTTP/1.1 200 OK\r\n" + image_headers + "Content-Length: " + std::to_string(png.size()) +
           "\r\nContent-Type: image/png\r\n" + tail,
       png},
      {"upload range", get("GET", image, "Range: bytes=-8\r\n"),
       "HTTP/1.1 206 Partial Content\r\n" + image_headers + "Content-Length: 8\r\nContent-Range: bytes " +
           std::to_string(png.size() - 8) + "-" + std::to_string(png.size() - 1) + "/" + std::to_string(png.size()) +
           "\r\nContent-Type: image/png\r\n" + tail,
       png.substr(png.size() - 8)},
  };
  // All on one connection: a reply one byte off would throw every later one out.
  std::vector<std::pair<bool, std::string>> requests;
  for (const auto& c : cases) requests.emplace_back(c.request.rfind("HEAD", 0) == 0, c.request);
  auto replies = pipelined(s, requests);
  ASSERT_EQ(replies.size(), std::size(cases));
  for (size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(replies[i].head, cases[i].head) << cases[i].what;
    EXPECT_TRUE(replies[i].body == cases[i].body) << cases[i].what << ": " << replies[i].body.size() << " bytes";
  }
  // A range past the end, or one that cannot be read, is refused by either route, naming the size.
  for (const auto& [path, size] : {std::pair{doc, n}, std::pair{image, std::to_string(png.size())}}) {
    for (const char* range : {"bytes=99999999-", "bytes=abc", "bytes=5-3", "bytes=-0", "bytes=99999999999999999999-"}) {
      auto refused = s.client().Get(path.c_str(), {{"Authorization", "Bearer " + admin}, {"Range", range}});
      ASSERT_TRUE(refused) << path << ' ' << range;
      EXPECT_EQ(refused->status, 416) << path << ' ' << range;
      EXPECT_EQ(refused->get_header_value("Content-Range"), "bytes */" + size) << path << ' ' << range;
      EXPECT_FALSE(body_of(refused).value("mensaje", "").empty()) << path << ' ' << range;
    }
  }
  // Any other reply comes whole.
  auto list = s.client().Get("/api/documentos", {{"Authorization", "Bearer " + admin}, {"Range", "bytes=0-3"}});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);
  EXPECT_EQ(body_of(list)[0]["id"], d["id"]);
}

TEST(Documentos, TypesCheckedByContentAndTheSizeCap) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  const std::string dir = s.data_dir() + "/data/documentos";

  std::string doc = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0') +
                    std::string("W\0o\0r\0d\0D\0o\0c\0u\0m\0e\0n\0t\0", 24);
  std::string docx = "PK\x03\x04....[Content_Types].xml....PK\x03\x04....word/document.xml....";
  struct Accepted {
    std::string content, name, tipo, ext;
  };
  const Accepted accepted[] = {
      {kPdf, "a.PDF", "application/pdf", "pdf"},
      {doc, "viejo.doc", "application/msword", "doc"},
      {docx, "nuevo.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
      {tiny_png(), "plano.png", "image/png", "png"},
      {"GIF89a\x01\x00\x01\x00", "a.gif", "image/gif", "gif"},
  };
  for (const auto& a : accepted) {
    json d = uploaded(upload(s, admin, a.content, a.name));
    EXPECT_EQ(d["tipo"], a.tipo) << a.name;
    EXPECT_EQ(d["nombre_archivo"].get<std::string>().substr(33), a.ext) << a.name;
    auto f = s.get(doc_path(d, "/archivo"), admin);
    EXPECT_EQ(f->body, a.content) << a.name;
    EXPECT_EQ(f->get_header_value("Content-Type"), a.tipo) << a.name;
  }

  const size_t docs_before = body_of(s.get("/api/documentos", admin)).size();
  const size_t files_before = files_in(dir);
  struct Refused {
    const char* what;
    std::string content, name, titulo, categoria;
    int status;
  };
  const Refused refused[] = {
      {"11 MB", kPdf + std::string(11 * 1024 * 1024, 'x'), "grande.pdf", "Grande", "actas", 413},
      {"text named .pdf", "hola, no soy un PDF", "falso.pdf", "Falso", "actas", 400},
      {"program", "MZ\x90\x00", "virus.pdf", "Programa", "actas", 400},
      {"zip that is no Word file", "PK\x03\x04....[Content_Types].xml....", "x.docx", "Zip", "actas", 400},
      {"JSON", "42", "datos.json", "Datos", "actas", 400},
      {"empty file", "", "vacio.pdf", "Vacío", "actas", 400},
      {"blank title", kPdf, "a.pdf", "  ", "actas", 400},
      {"unknown category", kPdf, "a.pdf", "Acta", "varios", 400},
  };
  for (const auto& r : refused) {
    auto res = upload(s, admin, r.content, r.name, r.titulo, r.categoria);
    ASSERT_TRUE(res) << r.what;
    EXPECT_EQ(res->status, r.status) << r.what;
    EXPECT_FALSE(mensaje_of(res).empty()) << r.what;
  }
  EXPECT_EQ(body_of(s.get("/api/documentos", admin)).size(), docs_before);
  EXPECT_EQ(files_in(dir), files_before);
  // Exactly 10 MB is still taken.
  uploaded(upload(s, admin, kPdf + std::string(10 * 1024 * 1024 - kPdf.size(), ' '), "justo.pdf"));
}

TEST(Documentos, RightsScopingAndDeletionWithTheFile) {
  TestServer s;
  std::string admin = s.login("admin@demo.test");
  std::string vecino1 = s.login("vecino1@demo.test");
  std::string operador = s.login("operador@demo.test");
  std::string admin2 = s.login("admin2@demo.test");
  const std::string dir = s.data_dir() + "/data/documentos";

  EXPECT_EQ(upload(s, vecino1, kPdf, "a.pdf")->status, 403);
  json d = uploaded(upload(s, operador, kPdf, "seguro.pdf", "Póliza 2027", "contratos"));
  const std::string stored = dir + "/" + d["nombre_archivo"].get<std::string>();

  // Another community neither lists, downloads nor deletes it.
  for (const auto& other : body_of(s.get("/api/documentos", admin2))) EXPECT_NE(other["id"], d["id"]);
  EXPECT_EQ(s.get(doc_path(d, "/archivo"), admin2)->status, 404);
  EXPECT_EQ(s.raw("DELETE", doc_path(d), "", "", admin2)->status, 404);
  // Residents and the operator may not delete.
  EXPECT_EQ(s.raw("DELETE", doc_path(d), "", "", vecino1)->status, 403);
  EXPECT_EQ(s.raw("DELETE", doc_path(d), "", "", operador)->status, 403);
  EXPECT_EQ(s.get("/api/documentos")->status, 401);
  EXPECT_EQ(s.get(doc_path(d, "/archivo"))->status, 401);
  EXPECT_EQ(s.get(doc_path(d, "/archivo"), vecino1)->status, 200);
  EXPECT_TRUE(fs::exists(stored));

  ASSERT_EQ(s.raw("DELETE", doc_path(d), "", "", admin)->status, 200);
  EXPECT_FALSE(fs::exists(stored));
  auto gone = s.get(doc_path(d, "/archivo"), vecino1);
  EXPECT_EQ(gone->status, 404);
  EXPECT_FALSE(mensaje_of(gone).empty());
  EXPECT_TRUE(feed_entry(s, vecino1, "Póliza 2027").is_null());
  EXPECT_EQ(s.raw("DELETE", doc_path(d), "", "", admin)->status, 404);
}
