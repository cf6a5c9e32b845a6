/*
 * Starts the program: run makes the shell builder, builds the application context on a separate
 * thread with an 8 MiB stack and waits for it, then moves the context into the builder and runs
 * the shell's event loop, which does not return. The thread runner and the context builder come
 * from RunSeams. A context failure is reported on stderr twice, once by the context thread and
 * once by run, and the process then exits with status 101.
 */
#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace tavelo {
namespace {

struct ThreadStart {
  const char* name;
  const std::function<void()>* body;
};

// Names the calling thread, then runs the body; the body run passes in catches every exception, so
// none leaves the thread.
void* thread_entry(void* argument) {
  auto* start = static_cast<ThreadStart*>(argument);
  pthread_setname_np(pthread_self(), start->name);
  (*start->body)();
  return nullptr;
}

// The context thread's own failure report; the run sequence adds one line of its own.
void report_context_failure(const char* what) {
  std::fprintf(stderr, "tavelo: thread '%s' failed: %s\n", context_thread_name, what);
  std::fflush(stderr);
}

}  // namespace

std::optional<std::string> run_on_new_thread(std::size_t stack_bytes, const char* name,
                                             const std::function<void()>& body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread;
  // start lives on this stack, and the new thread can still read it because pthread_join below
  // waits for the thread to end.
  ThreadStart start{name, &body};
  if (error == 0) error = pthread_create(&thread, &attributes, thread_entry, &start);
  pthread_attr_destroy(&attributes);
  // pthread functions return the error number instead of setting errno, hence strerror(error);
  // when setting the stack size fails, pthread_create is skipped and that error is returned.
  if (error != 0) return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
  pthread_join(thread, nullptr);
  return std::nullopt;
}

bool show_main_window_on_setup(ShellApplication& app) {
  if (ShellWindow* window = app.get_webview_window("main")) {
    (void)window->maximize();  // shown even when maximizing failed
    (void)window->show();
  }
  return true;
}

void run(const RunSeams& seams) {
  std::unique_ptr<ShellBuilder> builder = seams.create_builder();
  builder->set_setup(show_main_window_on_setup);

  std::optional<ApplicationContext> context;
  bool context_failed = false;
  auto build = [&] {
    try {
      context.emplace(seams.build_context(seams.files));
    } catch (const std::exception& e) {
      report_context_failure(e.what());
      context_failed = true;
    } catch (...) {
      report_context_failure("unknown error");
      context_failed = true;
    }
  };
  if (auto error = seams.run_on_thread(context_thread_stack_bytes, context_thread_name, build))
    fatal_error("unable to create thread with 8MiB stack: " + *error);
  if (context_failed || !context) {
    std::fprintf(stderr, "tavelo: the generated application context failed during its creation\n");
    std::fflush(stderr);
    // _Exit ends the process at once, running no destructors and no atexit handlers.
    std::_Exit(101);
  }

  std::string error;
  std::unique_ptr<ShellApplication> app = builder->build(std::move(*context), error);
  if (!app) fatal_error("building the application failed: " + error);
  app->run();
  __builtin_unreachable();  // the shell ends the process
}

}  // namespace tavelo
