// How a request on the local origin becomes a file of the table, its type and its headers.
#include <gtest/gtest.h>

#include "embed/serve_embedded_file.h"
#include "fixture_table.h"

namespace tavelo {
namespace {

constexpr std::string_view origin = "http://tavelo.localhost:18470";

struct Case {
  const char* method;
  const char* url;
  const char* file;  // fixture file expected as the body
  const char* type;
};

class ServeTable : public ::testing::TestWithParam<Case> {};

TEST_P(ServeTable, AnswersWithTheFileItsTypeAndExactlyTwoHeaders) {
  const Case& c = GetParam();
  EmbeddedResponse r = serve_embedded_file(fixture_embedded_file_table(), origin, {c.method, c.url});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, fixture_file(c.file));
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(r.headers, (Headers{{"Content-Type", c.type}, {"Access-Control-Allow-Origin", std::string(origin)}}));
}

INSTANTIATE_TEST_SUITE_P(
    RequestPaths, ServeTable,
    ::testing::Values(
        Case{"GET", "/", "index.html", "text/html"},
        Case{"GET", "http://tavelo.localhost:18470", "index.html", "text/html"},
        Case{"GET", "http://tavelo.localhost:18470/sw.js?v=2", "sw.js", "text/javascript"},
        Case{"GET", "/?invite=8f3a2c", "index.html", "text/html"},
        Case{"GET", "/#perfil", "index.html", "text/html"},
        Case{"GET", "/index.html", "index.html", "text/html"},
        Case{"GET", "/assets/index-T3st.js", "assets/index-T3st.js", "text/javascript"},
        Case{"GET", "/assets/index-T3st.css", "assets/index-T3st.css", "text/css"},
        Case{"GET", "/sw.js", "sw.js", "text/javascript"},
        Case{"GET", "/firebase-messaging-sw.js", "firebase-messaging-sw.js", "text/javascript"},
        Case{"GET", "/manifest.json", "manifest.json", "application/json"},
        Case{"GET", "/logo_tavelo.png", "logo_tavelo.png", "image/png"},
        // One trailing slash is dropped; a folder without its own page gives the page.
        Case{"GET", "/sw.js/", "sw.js", "text/javascript"},
        Case{"GET", "/assets/", "index.html", "text/html"},
        // Escapes are decoded before the lookup; keys are case-sensitive.
        Case{"GET", "/%73%77.js", "sw.js", "text/javascript"},
        Case{"GET", "/SW.JS", "index.html", "text/html"},
        Case{"GET", "/%FF%FEsw.js", "index.html", "text/html"},
        // Unknown names get the page, typed by its content, not by the name.
        Case{"GET", "/missing.js", "index.html", "text/html"},
        Case{"GET", "/manifest", "index.html", "text/html"},
        Case{"GET", "/firebase-cloud-messaging-push-scope", "index.html", "text/html"},
        // Separators and dot segments: "\" separates, "." and empty drop, ".." matches nothing.
        Case{"GET", "/assets\\index-T3st.js", "assets/index-T3st.js", "text/javascript"},
        Case{"GET", "//./sw.js", "sw.js", "text/javascript"},
        Case{"GET", "/../sw.js", "index.html", "text/html"},
        Case{"GET", "/assets/../sw.js", "index.html", "text/html"},
        // Content is sniffed first: a text file that opens like HTML is served as HTML.
        Case{"GET", "/fragment.txt", "fragment.txt", "text/html"},
        // The method is not looked at.
        Case{"POST", "/sw.js", "sw.js", "text/javascript"},
        Case{"DELETE", "/manifest.json", "manifest.json", "application/json"}));

TEST(PercentDecoding, InvalidUtf8BecomesReplacementCharacters) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"%E2%82%AC", "\u20AC"},
      {"%C3%28", "\uFFFD("},
      {"%F0%9F%98", "\uFFFD"},               // truncated sequence: one replacement
      {"%ED%A0%80", "\uFFFD\uFFFD\uFFFD"},   // a surrogate is not valid UTF-8
      {"a%zz%4", "a%zz%4"},                  // malformed escapes stay as written
      {"%2F%5c", "/\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode_lossy(c.in), c.out) << c.in;
}

TEST(LookupKey, JoinsSegmentsWithoutResolvingThem) {
  EXPECT_EQ(lookup_key("index.html"), "/index.html");
  EXPECT_EQ(lookup_key("a\\b//./c"), "/a/b/c");
  EXPECT_EQ(lookup_key("a/../b"), "/a/../b");
  EXPECT_EQ(lookup_key(""), "/");
}

TEST(ContentType, SniffsPngAndHtmlBeforeTheExtension) {
  EXPECT_EQ(content_type(std::string("\x89PNG\r\n\x1A\n....", 12), "x.js"), "image/png");
  EXPECT_EQ(content_type("\n \t<!DOCTYPE HTML>", "x.json"), "text/html");
  EXPECT_EQ(content_type("<HTML lang=es>", "x.js"), "text/html");
  EXPECT_EQ(content_type("<a-custom-element>", "x.js"), "text/javascript");  // not an HTML opening
  EXPECT_EQ(content_type("{}", "x.json"), "application/json");
  EXPECT_EQ(content_type("plain", "notes"), "text/html");
  EXPECT_EQ(content_type("plain", "font.woff2"), "font/woff2");
}

}  // namespace
}  // namespace tavelo
