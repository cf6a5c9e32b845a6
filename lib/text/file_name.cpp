#include "text/file_name.hpp"

namespace tavelo {

namespace {

struct Range {
  char32_t first, last;
};

// Unicode 15.1's Cf, and U+2028 and U+2029 (Zl, Zp).
constexpr Range kHidden[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// The character `text` starts with and its length in bytes; length 0 when the bytes are not the
// shortest UTF-8 form of a character (a stray continuation byte, an overlong form, a surrogate).
std::pair<char32_t, size_t> next_char(std::string_view text) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) return {lead, 1};
  const size_t len = lead >= 0xC2 && lead <= 0xDF   ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
  if (len == 0 || text.size() < len) return {0, 0};
  char32_t c = lead & (0xFF >> (len + 1));
  for (size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (b(i) & 0x3F);
  }
  const bool overlong = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
  if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return {0, 0};
  return {c, len};
}

bool is_blank_or_dot(char c) { return c == ' ' || c == '.'; }

}  // namespace

bool is_hidden_char(char32_t c) {
  for (const Range& r : kHidden)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

std::string visible_file_name(std::string_view chosen, std::string_view default_stem) {
  if (auto slash = chosen.find_last_of("/\\"); slash != std::string_view::npos) chosen.remove_prefix(slash + 1);
  std::string name;
  for (size_t i = 0; i < chosen.size();) {
    auto [c, len] = next_char(chosen.substr(i));
    if (len == 0) {
      name += '_';
      ++i;
      continue;
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) name += '_';
    else if (!is_hidden_char(c)) name.append(chosen.substr(i, len));
    i += len;
  }
  while (!name.empty() && is_blank_or_dot(name.back())) name.pop_back();
  size_t start = 0;
  while (start < name.size() && is_blank_or_dot(name[start])) ++start;
  // Only an extension: what follows the leading dots has none of its own (".pdf", not ".informe.pdf").
  const bool only_extension = name.find('.') < start && name.find('.', start) == std::string::npos;
  name.erase(0, start);
  if (name.empty()) return std::string(default_stem);
  if (only_extension) return std::string(default_stem) + "." + name;
  return name;
}

}  // namespace tavelo
