// The generator's table: one 22-bit-window Brotli stream per file, the scripts' hash sources.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "embed/serve_embedded_file.h"
#include "fixture_table.h"

namespace tavelo {
namespace {

// Makes a Content-Security-Policy hash source. The 32-byte SHA-256 digest is base64-encoded into
// 44 characters with padding, and the 64-byte buffer leaves room for the terminating NUL. Wrapping
// it gives 8 + 44 + 1 = 53 characters, the length asserted below.
std::string hash_source(const std::string& data) {
  unsigned char digest[32];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), digest, &n, EVP_sha256(), nullptr);
  unsigned char b64[64];
  int len = EVP_EncodeBlock(b64, digest, static_cast<int>(n));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), len) + "'";
}

TEST(EmbedGenerator, KeysEveryFileOfTheFolderAndInflatesToIt) {
  const EmbeddedFileTable& table = fixture_embedded_file_table();
  std::vector<std::string> keys;
  for (const EmbeddedFile& f : table.files) {
    keys.push_back(std::string(f.key));
    // The key without its leading slash is the file's path in the fixture folder, and inflating
    // the entry must give back its bytes exactly.
    EXPECT_EQ(inflate(f), fixture_file(std::string(f.key.substr(1)))) << f.key;
    // Window size: first bit set, next three bits 5 give 17 + 5 = 22.
    ASSERT_FALSE(f.brotli.empty());
    EXPECT_EQ(static_cast<unsigned char>(f.brotli[0]) & 0x0F, 0x0B) << f.key;
  }
  // The expected keys are listed in byte order of key.
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/index-T3st.css", "/assets/index-T3st.js",
                                            "/firebase-messaging-sw.js", "/fragment.txt", "/index.html",
                                            "/logo_tavelo.png", "/manifest.json", "/sw.js"}));
  EXPECT_EQ(table.find("/sw.js")->key, "/sw.js");
  // find matches keys exactly, so a difference in case finds nothing.
  EXPECT_EQ(table.find("/Sw.js"), nullptr);
}

TEST(EmbedGenerator, HashesTheApplicationScriptThenTheTwoWorkers) {
  const EmbeddedFileTable& table = fixture_embedded_file_table();
  // The order is the application script, then sw.js, then the messaging worker, which is not the
  // order of their keys.
  ASSERT_EQ(table.script_hashes.size(), 3u);
  EXPECT_EQ(table.script_hashes[0], hash_source(fixture_file("assets/index-T3st.js")));
  EXPECT_EQ(table.script_hashes[1], hash_source(fixture_file("sw.js")));
  EXPECT_EQ(table.script_hashes[2], hash_source(fixture_file("firebase-messaging-sw.js")));
  for (std::string_view h : table.script_hashes) EXPECT_EQ(h.size(), 53u);
}

}  // namespace
}  // namespace tavelo
