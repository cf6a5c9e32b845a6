#include "http/image_check.hpp"

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "http/memory_budget.hpp"
#include "http/reply.hpp"

namespace tavelo {

namespace {

// All frames of an animation together: a bound on the time its check takes.
constexpr long long kMaxAnimationPixels = 100'000'000;
// A progressive JPEG is decoded once per scan; real ones have about ten.
constexpr int kMaxJpegScans = 100;
// What its scans cost: each passes over the whole image. A photo at the largest size with twice
// the scans an encoder writes fits.
constexpr long long kMaxJpegPixelScans = kMaxImagePixels * 20;
// What any decode needs besides what grows with the image: tables, zlib's window, rows.
constexpr size_t kDecoderOverhead = 4u * 1024u * 1024u;

[[noreturn]] void too_many_scans() {
  throw ApiError(400, "La imagen JPG tiene demasiadas pasadas (progresiva) para su tamaño: guárdala de nuevo como JPG normal");
}

[[noreturn]] void not_an_image() { throw ApiError(400, "El archivo no es una imagen válida (JPG, PNG o WEBP)"); }

[[noreturn]] void too_big() {
  throw ApiError(400, "La imagen es demasiado grande: como máximo " + std::to_string(kMaxImageSide) +
                          " píxeles por lado y " + std::to_string(kMaxImagePixels / 1'000'000) + " megapíxeles");
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

enum class Verdict { whole, broken, too_big, too_many_scans };

Verdict size_verdict(long long width, long long height, long long frames = 1) {
  if (width <= 0 || height <= 0) return Verdict::broken;
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels ||
      width * height * frames > kMaxAnimationPixels)
    return Verdict::too_big;
  return Verdict::whole;
}

void answer(Verdict v) {
  if (v == Verdict::broken) not_an_image();
  if (v == Verdict::too_big) too_big();
  if (v == Verdict::too_many_scans) too_many_scans();
}

// ---- JPEG (libjpeg-turbo) ----
// The library reports errors by calling back; each callback jumps out of the decode, and
// whatever the decode holds lives in JpegJob, cleaned up by its owner after the jump. A
// warning is an error here: libjpeg warns about damaged or cut-off data and then goes on
// with made-up pixels.

struct JpegJob {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  bool created = false;
  std::vector<unsigned char> row;
  MemoryReservation memory;

  ~JpegJob() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

JpegJob& job_of(j_common_ptr cinfo) { return *static_cast<JpegJob*>(cinfo->client_data); }

void jpeg_failed(j_common_ptr cinfo) { std::longjmp(job_of(cinfo).jump, 1); }
void jpeg_message(j_common_ptr cinfo, int level) {
  if (level < 0) std::longjmp(job_of(cinfo).jump, 1);
}
void jpeg_output_message(j_common_ptr) {}
void jpeg_scan_guard(j_common_ptr cinfo) {
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) std::longjmp(job_of(cinfo).jump, 1);
}

// What the whole-image coefficient buffer of a progressive or multi-scan JPEG takes: 64
// coefficients of 2 bytes per 8x8 block of each component, at its own sampling.
size_t jpeg_coefficient_bytes(const jpeg_decompress_struct& c) {
  int max_h = 1, max_v = 1;
  for (int i = 0; i < c.num_components; ++i) {
    max_h = std::max(max_h, c.comp_info[i].h_samp_factor);
    max_v = std::max(max_v, c.comp_info[i].v_samp_factor);
  }
  size_t bytes = 0;
  for (int i = 0; i < c.num_components; ++i) {
    const auto& comp = c.comp_info[i];
    auto blocks = [](size_t pixels, int samp, int max) {
      size_t n = (pixels * samp + 8 * max - 1) / (8 * max);
      return (n + samp - 1) / samp * samp;  // whole MCUs
    };
    bytes += blocks(c.image_width, comp.h_samp_factor, max_h) * blocks(c.image_height, comp.v_samp_factor, max_v) *
             DCTSIZE2 * sizeof(JCOEF);
  }
  return bytes;
}

// The scans of a JPEG counted from its markers, before any is decoded, up to `most` + 1: what
// follows a scan's header is entropy-coded data up to the next marker that is neither a stuffed
// byte (FF 00) nor a restart (FF D0 to D7). Damage ends the count; the decoder then finds it.
int jpeg_scans(std::string_view b, int most) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data());
  const size_t n = b.size();
  int scans = 0;
  size_t i = 2;  // past the start of image
  while (i + 1 < n && scans <= most) {
    if (p[i] != 0xFF) break;
    const unsigned char marker = p[i + 1];
    if (marker == 0xFF) {  // fill
      ++i;
      continue;
    }
    i += 2;
    if (marker == 0xD9) break;  // end of image
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no length
    if (i + 1 >= n) break;
    const size_t length = size_t{p[i]} << 8 | p[i + 1];
    if (length < 2) break;
    i += length;
    if (marker != 0xDA) continue;
    ++scans;
    while (i + 1 < n) {
      const void* ff = std::memchr(p + i, 0xFF, n - i - 1);
      if (!ff) {
        i = n;
        break;
      }
      i = static_cast<size_t>(static_cast<const unsigned char*>(ff) - p);
      const unsigned char next = p[i + 1];
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) i += 2;
      else if (next == 0xFF) ++i;
      else break;
    }
  }
  return scans;
}

// No C++ object is made in here: a jump out skips no destructor.
Verdict decode_jpeg(JpegJob& job, std::string_view b) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  cinfo.err = jpeg_std_error(&job.errors);
  job.errors.error_exit = jpeg_failed;
  job.errors.emit_message = jpeg_message;
  job.errors.output_message = jpeg_output_message;
  cinfo.client_data = &job;
  if (setjmp(job.jump)) return Verdict::broken;
  jpeg_create_decompress(&cinfo);
  job.created = true;
  job.progress.progress_monitor = jpeg_scan_guard;
  cinfo.progress = &job.progress;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(b.data()), static_cast<unsigned long>(b.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return Verdict::broken;
  if (Verdict v = size_verdict(cinfo.image_width, cinfo.image_height); v != Verdict::whole) return v;
  // Refused before any work when its scans are too many, or too many for its size.
  const int scans = jpeg_scans(b, kMaxJpegScans);
  if (scans > kMaxJpegScans ||
      static_cast<long long>(cinfo.image_width) * cinfo.image_height * scans > kMaxJpegPixelScans)
    return Verdict::too_many_scans;
  // One pass over a single interleaved scan needs a few rows of blocks; anything else keeps
  // every coefficient of the image until its last scan.
  const bool whole_image = cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
  const size_t needed = kDecoderOverhead + size_t{cinfo.image_width} * 3 * 64 +
                        (whole_image ? jpeg_coefficient_bytes(cinfo) : 0);
  job.memory = reserve_working_memory(needed);
  // The library refuses to allocate past it rather than trust the estimate.
  cinfo.mem->max_memory_to_use = static_cast<long>(needed);
  // The pixels are not kept: every coefficient is still read and checked, but the image is
  // put together at an eighth of its size.
  cinfo.scale_num = 1;
  cinfo.scale_denom = 8;
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  if (!jpeg_start_decompress(&cinfo)) return Verdict::broken;
  job.row.resize(size_t{cinfo.output_width} * cinfo.output_components);
  JSAMPROW rows[1] = {job.row.data()};
  while (cinfo.output_scanline < cinfo.output_height)
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) return Verdict::broken;
  if (!jpeg_finish_decompress(&cinfo)) return Verdict::broken;
  return Verdict::whole;
}

// ---- PNG (libpng) ----
// Read row by row into one row's buffer: a large image costs time, never its pixels' memory.

struct PngJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string_view bytes;
  size_t at = 0;
  std::vector<unsigned char> row;
  MemoryReservation memory;

  ~PngJob() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

void png_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warned(png_structp, png_const_charp) {}

void png_read_bytes(png_structp png, png_bytep out, size_t length) {
  auto& job = *static_cast<PngJob*>(png_get_io_ptr(png));
  if (job.bytes.size() - job.at < length) png_error(png, "cut short");
  std::memcpy(out, job.bytes.data() + job.at, length);
  job.at += length;
}

Verdict decode_png(PngJob& job) {
  png_structp png = job.png;
  png_infop info = job.info;
  if (setjmp(png_jmpbuf(png))) return Verdict::broken;
  // What the library may set aside for ancillary chunks: text, profiles, unknown ones.
  png_set_chunk_malloc_max(png, 8u * 1024u * 1024u);
  png_set_chunk_cache_max(png, 128);
  // Damage libpng would let pass (extra compressed data, a chunk out of place) is damage.
  png_set_benign_errors(png, 0);
  png_set_read_fn(png, &job, png_read_bytes);
  png_read_info(png, info);
  if (Verdict v = size_verdict(png_get_image_width(png, info), png_get_image_height(png, info)); v != Verdict::whole)
    return v;
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  job.memory = reserve_working_memory(kDecoderOverhead + 4 * row_bytes);
  job.row.resize(row_bytes);
  const png_uint_32 height = png_get_image_height(png, info);
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, job.row.data(), nullptr);
  // On to IEND, every chunk's checksum checked.
  png_read_end(png, nullptr);
  return Verdict::whole;
}

Verdict check_png(std::string_view b) {
  PngJob job;
  job.bytes = b;
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
  if (!job.png) throw std::bad_alloc();
  job.info = png_create_info_struct(job.png);
  if (!job.info) throw std::bad_alloc();
  return decode_png(job);
}

// ---- WEBP (libwebp) ----

Verdict check_webp(std::string_view b) {
  const auto* data = reinterpret_cast<const uint8_t*>(b.data());
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) throw std::runtime_error("libwebp de otra versión");
  if (WebPGetFeatures(data, b.size(), &config.input) != VP8_STATUS_OK) return Verdict::broken;
  const WebPBitstreamFeatures& f = config.input;
  // The canvas of an animation too: its decoder allocates it whole as soon as it is made.
  if (Verdict v = size_verdict(f.width, f.height); v != Verdict::whole) return v;
  if (!f.has_animation) {
    // Lossy images are decoded a few rows at a time (an alpha plane is kept whole); lossless
    // ones keep the whole image as 32-bit pixels.
    const size_t pixels = size_t(f.width) * size_t(f.height);
    MemoryReservation memory = reserve_working_memory(kDecoderOverhead + size_t(f.width) * 256 +
                                                      (f.format == 1 ? pixels : pixels * 4 + pixels / 2));
    // Decoded to an eighth of its size: every byte is still read.
    config.options.use_scaling = 1;
    config.options.scaled_width = std::max(1, f.width / 8);
    config.options.scaled_height = std::max(1, f.height / 8);
    config.output.colorspace = MODE_RGBA;
    VP8StatusCode status = WebPDecode(data, b.size(), &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK ? Verdict::whole : Verdict::broken;
  }
  WebPData whole{data, b.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) throw std::runtime_error("libwebp sin decodificador de animaciones");
  std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(WebPAnimDecoderNew(&whole, &options),
                                                                       WebPAnimDecoderDelete);
  if (!decoder) return Verdict::broken;
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.frame_count == 0) return Verdict::broken;
  if (Verdict v = size_verdict(info.canvas_width, info.canvas_height, info.frame_count); v != Verdict::whole) return v;
  // The canvas, the previous one, and a frame being decoded.
  MemoryReservation memory = reserve_working_memory(kDecoderOverhead +
                                                    size_t(info.canvas_width) * info.canvas_height * 4 * 3);
  while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
    uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp)) return Verdict::broken;
  }
  return Verdict::whole;
}

}  // namespace

std::optional<std::string> sniff_image(std::string_view b) {
  if (b.size() >= 3 && starts_with(b, "\xFF\xD8\xFF")) return "jpg";
  if (starts_with(b, std::string_view("\x89PNG\r\n\x1A\n", 8))) return "png";
  if (b.size() >= 12 && starts_with(b, "RIFF") && b.substr(8, 4) == "WEBP") return "webp";
  return std::nullopt;
}

std::string checked_image(std::string_view bytes) {
  auto ext = sniff_image(bytes);
  if (!ext) not_an_image();
  if (*ext == "jpg") {
    JpegJob job;
    answer(decode_jpeg(job, bytes));
  } else if (*ext == "png") {
    answer(check_png(bytes));
  } else {
    answer(check_webp(bytes));
  }
  return *ext;
}

}  // namespace tavelo
