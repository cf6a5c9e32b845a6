// A grey progressive JPEG of w x h pixels in `scans` scans: the DC coefficients, then each AC
// coefficient alone, first at reduced precision, then its refinements (successive approximation),
// cut off at `scans`. A hostile upload that weighs little and is decoded once per scan; the tests
// make it, and so does the probe's tool (bench/server/jpeg_pasadas.cpp).
#pragma once

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace tavelo_test {

inline std::string progressive_jpeg(int width, int height, int scans) {
  // Enough refinement steps for every scan asked for: 63 AC scans per step.
  const int steps = (scans - 1 + 62) / 63;
  std::vector<jpeg_scan_info> script;
  script.push_back({1, {0}, 0, 0, 0, 0});
  for (int step = 0; step < steps; ++step)
    for (int k = 1; k < 64 && static_cast<int>(script.size()) < scans; ++k) {
      const int al = steps - 1 - step;
      script.push_back({1, {0}, k, k, step == 0 ? 0 : al + 1, al});
    }
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  c.scan_info = script.data();
  c.num_scans = static_cast<int>(script.size());
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width));
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < width; ++x) row[x] = static_cast<unsigned char>((x * 7 + c.next_scanline * 3) & 0xFF);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  return bytes;
}

}  // namespace tavelo_test
