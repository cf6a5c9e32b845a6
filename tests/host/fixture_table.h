#pragma once
// The table generated from tests/host/fixture-web by the same generator as the program's.
#include <string>
#include "embed/embedded_file_table.h"

namespace tavelo {
const EmbeddedFileTable& fixture_embedded_file_table();
}

inline std::string fixture_file(const std::string& relative) {
  std::string path = std::string(TAVELO_FIXTURE_WEB) + "/" + relative;
  FILE* f = std::fopen(path.c_str(), "rb");
  std::string data;
  if (!f) return data;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) data.append(buf, n);
  std::fclose(f);
  return data;
}
