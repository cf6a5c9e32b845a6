// Starts a program and measures, on the X display, how long until its window (titled "Tavelo"
// unless another title is given) is shown and until the page is painted in it (more than a flat
// background); then closes the window as a user would and waits for the program to end.
//
//   startup_probe <program> [window title]     prints "shown_ms painted_ms exit_code"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int ignore_errors(Display*, XErrorEvent*) { return 0; }

bool titled(Display* d, Window w, const char* title) {
  char* name = nullptr;
  bool match = XFetchName(d, w, &name) && name && std::strcmp(name, title) == 0;
  if (name) XFree(name);
  return match;
}

Window find_window(Display* d, Window w, const char* title, int depth) {
  if (titled(d, w, title)) return w;
  if (depth == 0) return 0;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) found = find_window(d, children[i], title, depth - 1);
    if (children) XFree(children);
  }
  return found;
}

bool viewable(Display* d, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// Counts distinct colours on a coarse grid of the window's content.
std::size_t colours(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return 0;
  XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  std::set<unsigned long> seen;
  for (int y = 0; y < a.height; y += 6)
    for (int x = 0; x < a.width; x += 6) seen.insert(XGetPixel(image, x, y));
  XDestroyImage(image);
  return seen.size();
}

void close_window(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[1] = 2;  // from a pager / user action
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(d);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: startup_probe <program> [window title]\n");
    return 2;
  }
  const char* title = argc == 3 ? argv[2] : "Tavelo";
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "startup_probe: no display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  const Clock::time_point start = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    execl(argv[1], argv[1], static_cast<char*>(nullptr));
    _exit(127);
  }
  double shown = -1, painted = -1;
  Window w = 0;
  while (ms_since(start) < 30000 && painted < 0) {
    if (!w) w = find_window(d, DefaultRootWindow(d), title, 3);
    if (w && shown < 0 && viewable(d, w)) shown = ms_since(start);
    if (shown >= 0 && colours(d, w) > 8) painted = ms_since(start);
    if (painted < 0) std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  if (w) close_window(d, w);
  int status = 0;
  waitpid(child, &status, 0);
  std::printf("%.1f %.1f %d\n", shown, painted, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  XCloseDisplay(d);
  return painted < 0;
}
