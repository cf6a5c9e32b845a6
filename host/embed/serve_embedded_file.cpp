/*
 * Turns an HTTP request target into an embedded file's inflated bytes plus headers. request_name
 * strips query, fragment, origin and slashes and percent-decodes the rest into valid UTF-8;
 * resolve_request_name tries the name as given, with ".html" and with "/index.html", falling back
 * to "/index.html"; inflate decompresses the Brotli stream; content_type sniffs PNG and HTML
 * before going by extension. serve_embedded_file chains these steps and sets Content-Type and an
 * Access-Control-Allow-Origin of the origin.
 */
#include "embed/serve_embedded_file.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace tavelo {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at the start of `s`, or of its longest valid prefix
// (negated, at least -1) when the sequence is broken.
int utf8_sequence(std::string_view s) {
  // The lead byte's range fixes the length, and the ranges for the first continuation byte rule
  // out overlong forms (E0, F0), UTF-16 surrogates (ED) and code points above U+10FFFF (F4).
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) return 1;
  int length;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else
    return -1;
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= s.size()) return -i;
    const unsigned char lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
    // Example: "\xE2\x82A" fails at i == 2 and returns -2, so the two bytes become one replacement
    // character and 'A' is read next.
    if (b(i) < lo || b(i) > hi) return -i;
  }
  return length;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    int n = utf8_sequence(bytes);
    if (n > 0) {
      out.append(bytes.substr(0, n));
    } else {
      out.append(replacement_character);
      // Skipping the broken prefix, at least one byte, guarantees progress through the input.
      n = -n;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return out;
}

bool sniffs_as_png(std::string_view content) {
  return content.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8);
}

// The HTML openings a browser's sniffer knows, each followed by a space or ">".
bool sniffs_as_html(std::string_view content) {
  static constexpr std::array<std::string_view, 17> openings = {
      "<!doctype html", "<html", "<head", "<script", "<iframe", "<h1", "<div", "<font", "<table",
      "<a", "<style", "<title", "<b", "<body", "<br", "<p", "<!--"};
  std::size_t start = content.find_first_not_of(" \t\n\r\f");
  if (start == std::string_view::npos) return false;
  content.remove_prefix(start);
  for (std::string_view opening : openings) {
    if (!starts_with_ignoring_case(content, opening) || content.size() == opening.size()) continue;
    const char after = content[opening.size()];
    // Apart from "<!--", an opening must be followed by a space or '>', so "<b" does not match
    // "<body>" while the later "<body" does; input that is exactly an opening does not match.
    if (opening == "<!--" || after == ' ' || after == '>') return true;
  }
  return false;
}

std::string_view extension_of(std::string_view name) {
  std::size_t segment = name.find_last_of("/\\");
  // Both '/' and '\' end a segment, so a dot in a directory name is not taken as the extension;
  // "a.b/readme" has none.
  std::string_view last = segment == std::string_view::npos ? name : name.substr(segment + 1);
  // The text after the last dot: "x.tar.gz" gives "gz", ".hidden" gives "hidden".
  std::size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : last.substr(dot + 1);
}

// Beyond the page's own types, the bundled style sheets, fonts and images need theirs: a
// style sheet typed as HTML is refused by the engine.
std::string_view type_for_extension(std::string_view extension) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {"js", "text/javascript"},   {"mjs", "text/javascript"},  {"json", "application/json"},
      {"html", "text/html"},       {"css", "text/css"},         {"svg", "image/svg+xml"},
      {"png", "image/png"},        {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},        {"webp", "image/webp"},      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},     {"woff", "font/woff"},       {"ttf", "font/ttf"},
      {"webmanifest", "application/manifest+json"},             {"map", "application/json"},
      {"wasm", "application/wasm"}, {"txt", "text/plain"}};
  for (const auto& [ext, type] : types)
    if (extension.size() == ext.size() && starts_with_ignoring_case(extension, ext)) return type;
  return {};
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' starts an escape only when two hex digits follow; "%41" becomes 'A', while "%4" or
    // "%zz" stay as written.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  // Decoded escapes may form invalid UTF-8, so the bytes are made valid before use as a name.
  return utf8_lossy(bytes);
}

std::string request_name(std::string_view url, std::string_view origin) {
  url = url.substr(0, url.find_first_of("?#"));
  if (starts_with_ignoring_case(url, origin)) url.remove_prefix(origin.size());
  // Only one trailing '/' is removed, so "/docs/" names "docs", and "/" alone ends up as
  // "index.html".
  if (!url.empty() && url.back() == '/') url.remove_suffix(1);
  std::string path = percent_decode_lossy(url);
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

std::string lookup_key(std::string_view name) {
  std::string key;
  std::size_t start = 0;
  // Running while start <= size lets the last segment be read even when the name has no separator;
  // segments end at '/' or '\'.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view segment = name.substr(start, end - start);
    // Empty and "." segments are dropped, so "a//./b\c" gives "/a/b/c" and an empty name gives
    // "/".
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

const EmbeddedFile& resolve_request_name(const EmbeddedFileTable& table, std::string_view name) {
  // For "about" the keys tried are "/about", "/about.html" and "/about/index.html" before the page
  // "/index.html" answers any unknown name.
  const std::string candidates[] = {std::string(name), std::string(name) + ".html",
                                    std::string(name) + "/index.html"};
  for (const std::string& candidate : candidates)
    if (const EmbeddedFile* file = table.find(lookup_key(candidate))) return *file;
  if (const EmbeddedFile* page = table.find("/index.html")) return *page;
  throw std::logic_error("the embedded table has no /index.html");
}

std::string inflate(const EmbeddedFile& file) {
  // The stored inflated size lets the buffer be allocated once in the usual case.
  std::string out(file.size, '\0');
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) throw std::bad_alloc();
  std::size_t available_in = file.brotli.size();
  const auto* next_in = reinterpret_cast<const uint8_t*>(file.brotli.data());
  std::size_t produced = 0;
  BrotliDecoderResult result;
  do {
    // When the buffer is full it grows to twice its size plus 4096, so an empty starting buffer
    // still gets 4096 bytes on the first pass.
    if (produced == out.size()) out.resize(out.size() * 2 + 4096);
    std::size_t available_out = out.size() - produced;
    auto* next_out = reinterpret_cast<uint8_t*>(out.data() + produced);
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = out.size() - available_out;
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // The decoder is destroyed before any throw so it is released on every path.
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) throw std::runtime_error("corrupt embedded stream " + std::string(file.key));
  out.resize(produced);
  return out;
}

std::string content_type(std::string_view content, std::string_view name) {
  if (sniffs_as_png(content)) return "image/png";
  if (sniffs_as_html(content)) return "text/html";
  std::string_view by_extension = type_for_extension(extension_of(name));
  // A name with no known extension, and none that sniffs as PNG or HTML, is served as text/html.
  return by_extension.empty() ? "text/html" : std::string(by_extension);
}

EmbeddedResponse serve_embedded_file(const EmbeddedFileTable& table, std::string_view origin,
                                     const EmbeddedRequest& request) {
  // The name, not the resolved key, picks the type by extension, so a fallback to index.html for
  // "x.css" is still sniffed as HTML first.
  const std::string name = request_name(request.url, origin);
  EmbeddedResponse response;
  response.body = inflate(resolve_request_name(table, name));
  response.headers = {{"Content-Type", content_type(response.body, name)},
                      {"Access-Control-Allow-Origin", std::string(origin)}};
  return response;
}

}  // namespace tavelo
