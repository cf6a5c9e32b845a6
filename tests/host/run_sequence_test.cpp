// The run sequence with a fake shell: the context thread, the setup step, exit codes and the
// error-stream texts of the start-up failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "app/run.h"
#include "fixture_table.h"

namespace tavelo {
namespace {

using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;

// Records what the host asks, in order; the record goes to the error stream so that death
// tests (which run in a child process) can see it.
std::string calls;

// Each call appends its name to calls and then returns its flag, because the comma operator yields
// the flag. A false flag therefore still leaves its mark in the record, which is how the tests
// check that a failed step does not stop the sequence.
struct FakeWindow : ShellWindow {
  bool maximize_ok = true, show_ok = true;
  bool maximize() override { return calls += "maximize ", maximize_ok; }
  bool show() override { return calls += "show ", show_ok; }
};

// The window is found only when the label matches "main" exactly. run() runs the step the builder
// stored, prints the whole record to the error stream and exits with 0, so EXPECT_EXIT sees both
// the code and the order of calls.
struct FakeApp : ShellApplication {
  FakeWindow window;
  std::string label = "main";
  SetupStep setup;
  ShellWindow* get_webview_window(std::string_view l) override { return l == label ? &window : nullptr; }
  [[noreturn]] void run() override {
    calls += setup(*this) ? "setup-ok" : "setup-failed";
    std::fprintf(stderr, "%s\n", calls.c_str());
    std::exit(0);  // the user closed the window
  }
};

// build first prints the first window's title, so every run that reaches it leaves a BUILT line.
// With failure set, it fills error and returns null; otherwise it hands the stored setup step to a
// new FakeApp and then applies adjust.
struct FakeBuilder : ShellBuilder {
  std::function<void(FakeApp&)> adjust = [](FakeApp&) {};
  const char* failure = nullptr;
  SetupStep setup;
  void set_setup(SetupStep step) override { setup = std::move(step); }
  std::unique_ptr<ShellApplication> build(ApplicationContext context, std::string& error) override {
    std::fprintf(stderr, "BUILT title=%s\n", context.config.app.windows.at(0).title.c_str());
    if (failure) {
      error = failure;
      return nullptr;
    }
    auto app = std::make_unique<FakeApp>();
    app->setup = setup;
    adjust(*app);
    return app;
  }
};

// Every call of create_builder makes a fresh FakeBuilder and passes it to configure. The remaining
// seams keep their defaults, so only the fixture table and the builder are faked.
RunSeams seams_with(std::function<void(FakeBuilder&)> configure = [](FakeBuilder&) {}) {
  RunSeams seams{.files = fixture_embedded_file_table(), .create_builder = [configure] {
                   auto builder = std::make_unique<FakeBuilder>();
                   configure(*builder);
                   return builder;
                 }};
  return seams;
}

TEST(RunSequence, BuildsTheContextThenMaximizesThenShowsAndExitsWith0) {
  EXPECT_EXIT(run(seams_with()), ExitedWithCode(0),
              AllOf(HasSubstr("BUILT title=Tavelo\n"), HasSubstr("maximize show setup-ok\n")));
}

TEST(RunSequence, ShowsEvenWhenMaximizeFailsAndIgnoresAMissingWindow) {
  EXPECT_EXIT(run(seams_with([](FakeBuilder& b) { b.adjust = [](FakeApp& a) { a.window.maximize_ok = false; }; })),
              ExitedWithCode(0), HasSubstr("maximize show setup-ok\n"));
  EXPECT_EXIT(run(seams_with([](FakeBuilder& b) { b.adjust = [](FakeApp& a) { a.window.show_ok = false; }; })),
              ExitedWithCode(0), HasSubstr("maximize show setup-ok\n"));
  // With the label "Main", the lookup fails because it is case-sensitive. The expected text
  // "\nsetup-ok\n" then proves the record holds only setup-ok, with neither maximize nor show,
  // right after the BUILT line's newline.
  EXPECT_EXIT(run(seams_with([](FakeBuilder& b) { b.adjust = [](FakeApp& a) { a.label = "Main"; }; })),
              ExitedWithCode(0), HasSubstr("\nsetup-ok\n"));
}

TEST(RunSequence, AContextThreadThatCannotStartStopsWith101BeforeAnyBuild) {
  RunSeams seams = seams_with();
  // The replacement reports an error without ever calling the function. The
  // Not(HasSubstr("BUILT")) check then proves no build was attempted after the failure.
  seams.run_on_thread = [](std::size_t, const char*, const std::function<void()>&) {
    return std::optional<std::string>("Resource temporarily unavailable (os error 11)");
  };
  EXPECT_EXIT(run(seams), ExitedWithCode(101),
              AllOf(HasSubstr("unable to create thread with 8MiB stack: Resource temporarily unavailable (os error 11)\n"),
                    Not(HasSubstr("BUILT"))));
}

TEST(RunSequence, AFailingContextBuilderAddsExactlyOneLineAndExitsWith101) {
  RunSeams seams = seams_with();
  // Eq compares the whole error stream, so the thrown message must produce exactly these two lines
  // and nothing else, not even a BUILT line.
  seams.build_context = [](EmbeddedFileTable) -> ApplicationContext { throw std::runtime_error("bad constant"); };
  EXPECT_EXIT(run(seams), ExitedWithCode(101),
              ::testing::Eq("tavelo: thread 'gen-app-context' failed: bad constant\n"
                            "tavelo: the generated application context failed during its creation\n"));
}

TEST(RunSequence, AFailingApplicationBuildStopsWith101AndTheShellsDescription) {
  EXPECT_EXIT(run(seams_with([](FakeBuilder& b) { b.failure = "cannot open the display"; })), ExitedWithCode(101),
              HasSubstr("fatal error: building the application failed: cannot open the display\n"));
}

// This test uses the real thread starter and reads the attributes from inside the new thread. The
// 16-byte buffer fits the 15-character name plus its terminator. GE allows a stack that is rounded
// up above 8 MiB.
TEST(RunSequence, TheContextThreadHasAn8MiBStackAndItsName) {
  std::size_t stack = 0;
  char name[16] = {};
  auto error = run_on_new_thread(context_thread_stack_bytes, context_thread_name, [&] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    pthread_getname_np(pthread_self(), name, sizeof name);
  });
  EXPECT_EQ(error, std::nullopt);
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_STREQ(name, "gen-app-context");
}

}  // namespace
}  // namespace tavelo
