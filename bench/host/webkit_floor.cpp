// The floor of the desktop start-up: the smallest WebKitGTK program that opens a maximized
// window and paints a plain page in it, with nothing of ours in between (no configuration, no
// origin server, no page scripts). floor.sh measures the host against it.
//
//   webkit_floor      opens the window "Tavelo floor"; closing it ends the program with 0.
//
// On a display that renders in software, the case the benchmark runs, it composites as the
// host then chooses to (no GL compositing), so the two differ only in what the host does.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>

namespace {

// Plain text and a few flat colours: enough for the probe to tell a painted page from an empty one.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html lang="es"><head><meta charset="utf-8"><title>floor</title></head>
<body style="margin:0;font-family:sans-serif;background:#fff;display:flex;align-items:center;justify-content:center;height:100vh">
<div style="width:28rem;text-align:center">
<div style="margin:0 auto 1rem;width:4rem;height:4rem;border-radius:1rem;background:#003d80"></div>
<h2 style="font-size:1.5rem;color:#111827">Bienvenido</h2>
<p style="color:#6b7280">Accede a tu comunidad de vecinos</p>
<div style="margin-top:1rem;padding:0.75rem;border-radius:0.75rem;background:#003d80;color:#fff;font-weight:bold">Iniciar Sesión</div>
</div></body></html>)";

bool software_display() {
  const char* v = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool software = software_display();
  if (software) setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Tavelo floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  if (software)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_html(view, kPage, "http://floor.localhost/");
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
