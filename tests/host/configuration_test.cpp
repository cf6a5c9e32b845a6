// The compiled-in configuration record and what build_app_context assembles.
#include <gtest/gtest.h>

#include "config/configuration.h"
#include "fixture_table.h"

namespace tavelo {
namespace {

// The fixture table stands in for the program's files. Everything else asserted here comes from
// the compiled-in configuration record.
TEST(Configuration, IdentityBuildAndPackagingValues) {
  ApplicationContext c = build_app_context(fixture_embedded_file_table());
  EXPECT_EQ(c.config.product_name, "Tavelo");
  EXPECT_EQ(c.config.version, "1.0.0");
  EXPECT_EQ(c.config.identifier, "com.oskavent.tavelo");
  EXPECT_EQ(c.config.app.content_security_policy, std::nullopt);
  EXPECT_EQ(c.config.app.development_content_security_policy, std::nullopt);
  EXPECT_FALSE(c.config.app.freeze_prototype);
  EXPECT_EQ(c.config.build.frontend_dist, "../dist");
  // The development address is stored already split into host, port and path.
  EXPECT_EQ(c.config.build.development_url.host, "localhost");
  EXPECT_EQ(c.config.build.development_url.port, 5173);
  EXPECT_EQ(c.config.build.development_url.path, "/");
  EXPECT_EQ(c.config.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                             "icons/128x128@2x.png", "icons/icon.icns",
                                                             "icons/icon.ico"}));
  EXPECT_EQ(c.config.bundle.fixed_webview_runtime, std::nullopt);
  EXPECT_EQ(c.package.name, "Tavelo");
  // SemanticVersion holds major, minor, patch, pre-release and build, as the parse of
  // "2.10.3-beta.1+build.7" below shows.
  EXPECT_EQ(c.package.version, (SemanticVersion{1, 0, 0, "", ""}));
  EXPECT_EQ(c.package.authors, "you");
  // Only the length of the description is pinned, not its text.
  EXPECT_EQ(c.package.description.size(), 11u);
  EXPECT_EQ(c.package.package_name, "app");
  // Comparing data() pointers shows the context refers to the same file array, not a copy.
  EXPECT_EQ(c.files.files.data(), fixture_embedded_file_table().files.data());  // carried unchanged
}

TEST(Configuration, TheWindowMainDiffersFromTheDefaultsInTenSettings) {
  ApplicationContext c = build_app_context(fixture_embedded_file_table());
  ASSERT_EQ(c.config.app.windows.size(), 1u);
  const WindowSettings& w = c.config.app.windows[0];
  // A default-constructed WindowSettings is the baseline the ten differences are measured against.
  const WindowSettings d;
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  // The ten.
  EXPECT_TRUE(w.center);
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 800);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_EQ(w.title, "Tavelo");
  EXPECT_TRUE(w.maximized);
  EXPECT_FALSE(w.visible);
  EXPECT_EQ(w.theme, Theme::Light);
  EXPECT_EQ(w.background_color, (Color{248, 250, 252, 255}));
  // Everything else keeps the default.
  WindowSettings rest = w;
  rest.label = d.label;
  // The comma operator chains several assignments into one statement.
  rest.center = d.center, rest.width = d.width, rest.height = d.height;
  rest.min_width = d.min_width, rest.min_height = d.min_height, rest.title = d.title;
  rest.maximized = d.maximized, rest.visible = d.visible, rest.theme = d.theme;
  rest.background_color = d.background_color;
  EXPECT_TRUE(rest == d);
  // These spell out defaults the whole-struct comparison already covers, one by one.
  EXPECT_FALSE(w.incognito);
  EXPECT_FALSE(w.zoom_hotkeys_enabled);
  EXPECT_FALSE(w.use_https_scheme);
  EXPECT_TRUE(w.javascript_enabled);
  EXPECT_EQ(w.data_directory, std::nullopt);
  EXPECT_EQ(w.user_agent, std::nullopt);
  EXPECT_EQ(w.devtools, std::nullopt);
  EXPECT_EQ(w.max_width, std::nullopt);
  EXPECT_EQ(w.x, std::nullopt);
}

// The optional second argument of build_app_context supplies the icon. The default one gives a 128
// by 128 RGBA image, which needs 128 × 128 × 4 = 65536 bytes.
TEST(Configuration, TheDefaultIconIsEmbeddedAndAMissingOneIsSilentlyLeftOut) {
  ApplicationContext with = build_app_context(fixture_embedded_file_table());
  ASSERT_TRUE(with.default_window_icon.has_value());
  EXPECT_EQ(with.default_window_icon->width, 128);
  EXPECT_EQ(with.default_window_icon->rgba.size(), 128u * 128u * 4u);

  // Captures stderr to show that neither a missing icon nor a malformed one prints anything.
  testing::internal::CaptureStderr();
  ApplicationContext without = build_app_context(fixture_embedded_file_table(), [] { return std::nullopt; });
  // Five bytes of pixel data for a 16 by 16 image, far fewer than 16 × 16 × 4 = 1024, so the icon
  // is dropped rather than used.
  ApplicationContext broken =
      build_app_context(fixture_embedded_file_table(), [] { return IconImage{"short", 16, 16}; });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(without.default_window_icon.has_value());
  EXPECT_FALSE(broken.default_window_icon.has_value());
  // The rest of the context is still built when the icon is missing.
  EXPECT_EQ(without.config.app.windows.size(), 1u);
}

TEST(Configuration, ParsesVersionsAndAddressesAndRejectsMalformedOnes) {
  EXPECT_EQ(parse_semantic_version("2.10.3-beta.1+build.7"), (SemanticVersion{2, 10, 3, "beta.1", "build.7"}));
  // Refused: two components, a non-numeric part, a leading zero, an empty string and an empty
  // component.
  for (const char* bad : {"1.0", "1.0.x", "01.0.0", "", "1..0"})
    EXPECT_THROW(parse_semantic_version(bad), std::invalid_argument) << bad;
  // An address with no path gets "/".
  EXPECT_EQ(parse_url("http://tavelo.localhost:18470").path, "/");
  // Refused: no scheme, an empty host, port 0, and a port above 65535.
  for (const char* bad : {"localhost:5173", "http://:80/", "http://h:0/", "http://h:99999/"})
    EXPECT_THROW(parse_url(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace tavelo
