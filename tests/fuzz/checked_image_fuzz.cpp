// libFuzzer entry for the image check every upload passes: any input must give a type or a
// 400, never a crash, a hang, another exception or a leak (tests/fuzz/run.sh builds and runs it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/image_check.hpp"
#include "http/reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    tavelo::checked_image(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const tavelo::ApiError& e) {
    if (e.status != 400) std::abort();
  }
  return 0;
}
