// Serving from the embedded table against raw Brotli decoding of the same streams: the page,
// the application script and the logo, per request and in MB/s of inflated output.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <string>

#include "embed/local_origin.h"
#include "embed/serve_embedded_file.h"

namespace {

using tavelo::EmbeddedFile;

const tavelo::EmbeddedFileTable& table() { return tavelo::builtin_embedded_file_table(); }

const EmbeddedFile& file_named(const std::string& which) {
  for (const EmbeddedFile& f : table().files) {
    if (which == "page" && f.key == "/index.html") return f;
    if (which == "logo" && f.key == "/logo_tavelo.png") return f;
    if (which == "script" && f.key.starts_with("/assets/index-") && f.key.ends_with(".js")) return f;
  }
  throw std::runtime_error("no " + which + " in the table");
}

void serve(benchmark::State& state, const std::string& which) {
  const EmbeddedFile& file = file_named(which);
  const std::string origin = tavelo::LocalOrigin{}.origin();
  const std::string url = which == "page" ? "/" : std::string(file.key);
  for (auto _ : state) {
    tavelo::EmbeddedResponse r = tavelo::serve_embedded_file(table(), origin, {"GET", url});
    benchmark::DoNotOptimize(r.body.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size));
  state.counters["served_bytes"] = static_cast<double>(file.size);
  state.counters["stored_bytes"] = static_cast<double>(file.brotli.size());
}

// The floor: one-shot decoding of the same stream into a buffer allocated per call.
void raw_brotli(benchmark::State& state, const std::string& which) {
  const EmbeddedFile& file = file_named(which);
  for (auto _ : state) {
    std::string out(file.size, '\0');
    size_t size = out.size();
    BrotliDecoderDecompress(file.brotli.size(), reinterpret_cast<const uint8_t*>(file.brotli.data()), &size,
                            reinterpret_cast<uint8_t*>(out.data()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size));
}

BENCHMARK_CAPTURE(serve, page, std::string("page"));
BENCHMARK_CAPTURE(raw_brotli, page, std::string("page"));
BENCHMARK_CAPTURE(serve, script, std::string("script"));
BENCHMARK_CAPTURE(raw_brotli, script, std::string("script"));
BENCHMARK_CAPTURE(serve, logo, std::string("logo"));
BENCHMARK_CAPTURE(raw_brotli, logo, std::string("logo"));

}  // namespace

BENCHMARK_MAIN();
