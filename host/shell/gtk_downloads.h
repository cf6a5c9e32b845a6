#pragma once
// The host decides where every download of its web views goes (see download_name.h) and tells
// the user in the window; the engine's own default would replace a file of the same name.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace tavelo {

class Downloads {
 public:
  Downloads();
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Takes every download the context starts.
  void watch(WebKitWebContext* context);
  // The view above the notice of the view's downloads: the widget to put in the window. The
  // notice takes its own strip at the foot, so the page (its toasts at the foot too) shrinks
  // above it instead of being covered.
  static GtkWidget* frame(WebKitWebView* view);
  // The view's sign-in ended (see gtk_signin_watch.h): its notice closes, and downloads it
  // started before then finish without one; what they told was the user's who left.
  void signin_ended(WebKitWebView* view);
  // The program is ending: downloads still running are cancelled and their files removed.
  void abandon_running();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavelo
