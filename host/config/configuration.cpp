/*
 * Assembles the compiled-in application context: product identity, the single window "main", build
 * and bundle settings, package information, the command authority and the default window icon. The
 * development address and product version are parsed here by small strict parsers that throw
 * std::invalid_argument, so a malformed constant fails the context build on its thread. The icon
 * is checked for consistent dimensions and dropped when unusable.
 */
#include "config/configuration.h"

#include <charconv>
#include <stdexcept>

namespace tavelo {
namespace {

constexpr const char* product_name = "Tavelo";
constexpr const char* product_version = "1.0.0";
constexpr const char* product_identifier = "com.oskavent.tavelo";
constexpr const char* development_address = "http://localhost:5173/";

// Accepts only a full run of decimal digits with no leading zero that fits in unsigned: "7" gives
// 7, while "", "07", "7a" or an overflowing value throw with the whole input in the message.
unsigned parse_number(std::string_view text, const std::string& whole) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() ||
      (text.size() > 1 && text.front() == '0'))
    throw std::invalid_argument("not a semantic version: " + whole);
  return value;
}

// The pixel buffer must hold exactly width*height*4 bytes, 65536 for a 128x128 icon; the size_t
// casts keep that product from overflowing int.
std::optional<IconImage> usable(std::optional<IconImage> icon) {
  if (!icon || icon->width <= 0 || icon->height <= 0 ||
      icon->rgba.size() != static_cast<std::size_t>(icon->width) * static_cast<std::size_t>(icon->height) * 4)
    return std::nullopt;
  return icon;
}

}  // namespace

Url parse_url(const std::string& text) {
  Url url;
  std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) throw std::invalid_argument("not an address: " + text);
  url.scheme = text.substr(0, scheme_end);
  std::size_t host_start = scheme_end + 3;
  std::size_t path_start = text.find('/', host_start);
  std::string authority = text.substr(host_start, path_start - host_start);
  // With no '/' after the host, npos minus host_start makes the substr take the rest of the text
  // as the authority, and the path becomes "/".
  url.path = path_start == std::string::npos ? "/" : text.substr(path_start);
  // The last ':' splits host from port; with no colon substr(0, npos) keeps the whole authority as
  // the host.
  std::size_t colon = authority.rfind(':');
  url.host = authority.substr(0, colon);
  if (colon != std::string::npos) {
    unsigned port = parse_number(authority.substr(colon + 1), text);
    if (port == 0 || port > 65535) throw std::invalid_argument("bad port in " + text);
    url.port = static_cast<std::uint16_t>(port);
  } else {
    // Without an explicit port, https gets 443 and any other scheme 80.
    url.port = url.scheme == "https" ? 443 : 80;
  }
  if (url.host.empty()) throw std::invalid_argument("no host in " + text);
  return url;
}

SemanticVersion parse_semantic_version(const std::string& text) {
  SemanticVersion v;
  std::string core = text;
  // Build metadata is cut off first so that a '-' inside it is not taken as the start of a
  // pre-release: "1.2.3-rc.1+b-7" gives build "b-7", pre-release "rc.1", core "1.2.3".
  if (std::size_t plus = core.find('+'); plus != std::string::npos) {
    v.build_metadata = core.substr(plus + 1);
    core.resize(plus);
  }
  if (std::size_t dash = core.find('-'); dash != std::string::npos) {
    v.pre_release = core.substr(dash + 1);
    core.resize(dash);
  }
  // When there is no first dot, searching from npos also yields npos, so a core without two dots
  // is rejected.
  std::size_t first = core.find('.'), second = core.find('.', first == std::string::npos ? first : first + 1);
  if (first == std::string::npos || second == std::string::npos)
    throw std::invalid_argument("not a semantic version: " + text);
  v.major = parse_number(std::string_view(core).substr(0, first), text);
  v.minor = parse_number(std::string_view(core).substr(first + 1, second - first - 1), text);
  v.patch = parse_number(std::string_view(core).substr(second + 1), text);
  return v;
}

WindowSettings main_window_settings() {
  WindowSettings w;
  w.label = "main";
  w.center = true;
  w.width = 1200;
  w.height = 800;
  w.min_width = 800;
  w.min_height = 600;
  w.title = product_name;
  w.maximized = true;
  w.visible = false;  // shown by the setup step once maximized
  w.theme = Theme::Light;
  w.background_color = Color{248, 250, 252, 255};
  return w;
}

ApplicationContext build_app_context(EmbeddedFileTable files) {
  return build_app_context(files, builtin_window_icon);
}

ApplicationContext build_app_context(EmbeddedFileTable files,
                                     const std::function<std::optional<IconImage>()>& load_icon) {
  BuiltInConfiguration config;
  config.product_name = product_name;
  config.version = product_version;
  config.identifier = product_identifier;
  config.app.windows = {main_window_settings()};
  config.build.development_url = parse_url(development_address);
  config.build.frontend_dist = "../dist";
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};

  PackageInformation package{product_name, parse_semantic_version(product_version), "you", "Tavelo host", "app"};

  // The icon loader runs here, and the command authority is built anew for each context.
  return ApplicationContext{std::move(config), files, usable(load_icon()), std::move(package),
                            build_command_authority()};
}

}  // namespace tavelo
