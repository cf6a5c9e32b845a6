// Writes a grey progressive JPEG of W x H pixels in SCANS scans to standard output (see
// tests/server/jpeg_pasadas.hpp): a hostile upload that weighs little and is decoded once per
// scan. Used by probes.sh.
//
//   jpeg_pasadas W H SCANS > file.jpg
#include "jpeg_pasadas.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: jpeg_pasadas W H SCANS > file.jpg\n");
    return 2;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]), scans = std::atoi(argv[3]);
  if (width < 1 || height < 1 || scans < 1 || scans > 640) return 2;
  const std::string bytes = tavelo_test::progressive_jpeg(width, height, scans);
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() ? 0 : 1;
}
