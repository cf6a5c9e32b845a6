// The program with its real page, the page driven by one extra script (download-probe/driver.js)
// that signs in and clicks the page's download buttons as a user would. The desktop test runs it
// against the back end's demo data to see where the downloads land.
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "embed/embedded_file_table.h"

namespace {

std::string inflate(const tavelo::EmbeddedFile& f) {
  std::string out(f.size, '\0');
  size_t size = out.size();
  BrotliDecoderDecompress(f.brotli.size(), reinterpret_cast<const uint8_t*>(f.brotli.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

std::string deflate(const std::string& text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, 22, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// Kept for the life of the process: the table points into them.
std::vector<std::string> texts;
std::vector<tavelo::EmbeddedFile> files;

tavelo::EmbeddedFile text_file(std::string_view key, const std::string& text) {
  texts.push_back(std::string(key));
  std::string_view stored_key = texts.back();
  texts.push_back(deflate(text));
  return {stored_key, texts.back(), text.size()};
}

tavelo::EmbeddedFileTable probe_table() {
  texts.reserve(4);
  const auto& page = tavelo::builtin_embedded_file_table();
  std::ifstream in(TAVELO_DOWNLOAD_DRIVER);
  std::string driver((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const auto& f : page.files) {
    if (f.key != "/index.html") {
      files.push_back(f);
      continue;
    }
    std::string html = inflate(f);
    html.insert(html.rfind("</body>"), "<script type=\"module\" src=\"/download-driver.js\"></script>");
    files.push_back(text_file(f.key, html));
  }
  files.push_back(text_file("/download-driver.js", driver));
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return {files, page.script_hashes};
}

}  // namespace

int main() { tavelo::run({.files = probe_table(), .create_builder = tavelo::create_gtk_shell_builder}); }
