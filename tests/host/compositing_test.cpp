// GL compositing is turned off only where the machine renders in software; the GL query runs
// only when the cheaper signs leave the question open.
#include <gtest/gtest.h>

#include <map>

#include "shell/compositing.h"

using tavelo::Compositing;

namespace {

// Fake host for choose_compositing. env stands in for the process environment, render_node says
// whether a render node exists, and renderer is the GL renderer string, or nullopt when the
// display has no GL. gl_queries counts calls to the third callback, so a test can see whether the
// costly query ran.
struct Machine {
  std::map<std::string, std::string> env;
  bool render_node = true;
  std::optional<std::string> renderer = "iris";
  int gl_queries = 0;

  // The lambdas capture this, so the Machine must outlive the call. An unset variable yields
  // nullptr, as getenv does.
  Compositing choose() {
    tavelo::GlFacts facts{
        [this](const char* name) -> const char* {
          auto it = env.find(name);
          return it == env.end() ? nullptr : it->second.c_str();
        },
        [this] { return render_node; },
        [this] {
          ++gl_queries;
          return renderer;
        }};
    return tavelo::choose_compositing(facts);
  }
};

}  // namespace

// Names with extra text after the renderer's name, such as llvmpipe with its LLVM version, still
// count as software.
TEST(Compositing, SoftwareRenderersAreRecognised) {
  for (const char* name : {"swrast", "kms_swrast", "llvmpipe (LLVM 19.1.7, 256 bits)", "softpipe", "SwiftShader Device",
                           "Software Rasterizer"})
    EXPECT_TRUE(tavelo::is_software_renderer(name)) << name;
  for (const char* name : {"iris", "radeonsi", "NVIDIA GeForce RTX 3060/PCIe/SSE2", "virtio_gpu", "Mesa Intel(R) UHD Graphics 620"})
    EXPECT_FALSE(tavelo::is_software_renderer(name)) << name;
}

// A case expects 0 queries wherever a variable or a missing render node settles the answer first.
// TAVELO_GL_COMPOSITING wins over LIBGL_ALWAYS_SOFTWARE ("forced on" queries nothing).
// WEBKIT_DISABLE_COMPOSITING_MODE leaves WebKit's default even with no render node.
// LIBGL_ALWAYS_SOFTWARE=0 does not ask for software.
TEST(Compositing, OffOnlyWhereTheMachineRendersInSoftware) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    bool render_node;
    std::optional<std::string> renderer;
    Compositing expected;
    int gl_queries;
  };
  const Case cases[] = {
      {"a GPU renders", {}, true, "iris", Compositing::webkit_default, 1},
      {"the display's GL is the software rasterizer", {}, true, "swrast", Compositing::off, 1},
      {"the display has no GL", {}, true, std::nullopt, Compositing::off, 1},
      {"no render node", {}, false, "iris", Compositing::off, 0},
      {"software asked for", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, true, "iris", Compositing::off, 0},
      {"software not asked for", {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, true, "iris", Compositing::webkit_default, 1},
      {"WebKit told directly", {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}, false, std::nullopt, Compositing::webkit_default, 0},
      {"forced on", {{"TAVELO_GL_COMPOSITING", "on"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}}, false, std::nullopt,
       Compositing::webkit_default, 0},
      {"forced off", {{"TAVELO_GL_COMPOSITING", "off"}}, true, "iris", Compositing::off, 0},
  };
  for (const Case& c : cases) {
    // The aggregate leaves gl_queries at 0, so each case counts only its own queries.
    Machine m{c.env, c.render_node, c.renderer};
    EXPECT_EQ(m.choose(), c.expected) << c.what;
    EXPECT_EQ(m.gl_queries, c.gl_queries) << c.what;
  }
}
