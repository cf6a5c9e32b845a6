// Download names that never leave the download folder nor replace a file, and the web view's
// storage folders that only their owner may enter.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "shell/download_name.h"
#include "shell/private_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(DownloadFileName, KeepsOnlyAPlainNameInsideTheFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"Presupuesto 2026.pdf", "Presupuesto 2026.pdf"},
      {"Acta \"final\" d'Olivos.pdf", "Acta \"final\" d'Olivos.pdf"},
      {"Remesa_Tavelo_2026-12-14.csv", "Remesa_Tavelo_2026-12-14.csv"},
      {"../../.bashrc", "descarga.bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\informe.pdf", "informe.pdf"},
      {"a/b/", "descarga"},
      {"..", "descarga"},
      {"", "descarga"},
      {" . ", "descarga"},
      {"acta\nfalsa\t.pdf", "acta_falsa_.pdf"},
      {"informe.pdf. ", "informe.pdf"},
      {"Año 2026 ñandú.pdf", "Año 2026 ñandú.pdf"},
      // Marks that would show the name turned round ("fdp.exe.png") or broken go.
      {"\u202Egnp.exe.pdf", "gnp.exe.pdf"},
      {"a\u2067b\u2069\u200Fc\u061C\u2028.pdf", "abc.pdf"},
      // So do characters that show nothing, whatever their length in bytes, and bytes that are
      // not text; a bare extension is no hidden file.
      {"fac\u00ADtura\u200B\uFEFF\u2060.pdf", "factura.pdf"},
      {"acta\U000E0041\u180E.pdf", "acta.pdf"},
      {"acta\xC0\xAE\xED\xA0\x80.pdf", "acta_____.pdf"},
      {".pdf", "descarga.pdf"},
      {"\u200B..pdf", "descarga.pdf"},
      {".informe.pdf", "informe.pdf"},
      // The names the back end gives documents are saved as they are.
      {"informe.pdf", "informe.pdf"},
      {"acta.PDF", "acta.PDF"},
      {"línea_nueva.pdf", "línea_nueva.pdf"},
  };
  for (const auto& [suggested, saved] : cases) EXPECT_EQ(tavelo::download_file_name(suggested), saved) << suggested;
}

TEST(DownloadFileName, CutsALongNameOnACharacterKeepingTheExtension) {
  std::string stem;
  for (int i = 0; i < 150; ++i) stem += "ñ";  // two bytes each
  std::string name = tavelo::download_file_name("x" + stem + ".pdf");
  EXPECT_LE(name.size(), 200u);
  EXPECT_TRUE(name.ends_with("ñ.pdf")) << name;
  EXPECT_EQ(name.size(), 199u);  // 200 would split the last "ñ"
}

TEST(FreeDownloadPath, NumbersATakenNameBeforeItsExtension) {
  const struct {
    std::string name;
    std::set<std::string> taken;
    std::string expected;
  } cases[] = {
      {"Presupuesto 2026.pdf", {}, "/d/Presupuesto 2026.pdf"},
      {"Presupuesto 2026.pdf", {"/d/Presupuesto 2026.pdf"}, "/d/Presupuesto 2026 (1).pdf"},
      {"Presupuesto 2026.pdf",
       {"/d/Presupuesto 2026.pdf", "/d/Presupuesto 2026 (1).pdf"},
       "/d/Presupuesto 2026 (2).pdf"},
      {"LEEME", {"/d/LEEME"}, "/d/LEEME (1)"},
      {"Acta 3.5 final", {"/d/Acta 3.5 final"}, "/d/Acta 3.5 final (1)"},
  };
  for (const auto& c : cases) {
    auto path = tavelo::free_download_path("/d", c.name, [&](const std::string& p) { return c.taken.count(p) > 0; });
    EXPECT_EQ(path.value_or("none"), c.expected) << c.name;
  }
  EXPECT_EQ(tavelo::free_download_path("/d/", "a.csv", [](const std::string&) { return false; }), "/d/a.csv");
  EXPECT_EQ(tavelo::free_download_path("/d", "a.csv", [](const std::string&) { return true; }), std::nullopt);
}

class OnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavelo-shell-files-XXXXXX";
    root = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(root); }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  fs::path root;
};

TEST_F(OnDisk, ADanglingLinkCountsAsTaken) {
  fs::create_symlink(root / "elsewhere.pdf", root / "link.pdf");
  EXPECT_TRUE(tavelo::path_taken(root / "link.pdf"));
  EXPECT_FALSE(tavelo::path_taken(root / "free.pdf"));
}

TEST_F(OnDisk, StorageFoldersAreCreatedAndTightenedOwnerOnly) {
  fs::path fresh = root / "share" / "com.oskavent.tavelo";
  EXPECT_EQ(tavelo::make_private_folder(fresh), std::nullopt);
  EXPECT_EQ(mode(fresh), 0700u);
  EXPECT_EQ(mode(root / "share") & 0700, 0700u);  // parents keep the usual mode

  fs::path old = root / "cache";
  fs::create_directory(old);
  ::chmod(old.c_str(), 0775);
  std::ofstream(old / "kept") << "x";
  EXPECT_EQ(tavelo::make_private_folder(old), std::nullopt);
  EXPECT_EQ(mode(old), 0700u);
  EXPECT_TRUE(fs::exists(old / "kept"));

  std::ofstream(root / "file") << "x";
  auto error = tavelo::make_private_folder(root / "file");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find(root / "file"), std::string::npos) << *error;
}

}  // namespace
