#pragma once
// The default window icon as 8-bit RGBA pixels, decoded from icons/ at build time.

#include <optional>
#include <string_view>

namespace tavelo {

struct IconImage {
  std::string_view rgba;  // width * height * 4 bytes, rows top to bottom
  int width = 0;
  int height = 0;
};

// Generated from icons/128x128.png; nothing when the build had no icon.
std::optional<IconImage> builtin_window_icon();

}  // namespace tavelo
