#include <cstdio>
#include <cstdlib>

#include "shell/shell.h"

namespace tavelo {

void fatal_error(const std::string& text) {
  std::fprintf(stderr, "tavelo: fatal error: %s\n", text.c_str());
  std::fflush(stderr);
  // No unwinding: nothing built so far needs tearing down, and a half-built state must not run on.
  std::_Exit(101);
}

}  // namespace tavelo
