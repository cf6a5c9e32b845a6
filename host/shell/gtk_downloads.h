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
  // The view inside an overlay that shows the notice of the view's downloads: the widget to
  // put in the window.
  static GtkWidget* frame(WebKitWebView* view);
  // The program is ending: downloads still running are cancelled and their files removed.
  void abandon_running();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavelo
