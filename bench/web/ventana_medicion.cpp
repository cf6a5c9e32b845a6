// The page's timings in the desktop engine: a WebKitGTK window as the host makes it under a
// display without a GPU (no GL compositing, no hardware acceleration), 1280 x 800, loading the
// page from the local origin. A measuring script is put in before the page's own scripts with
// its parameters; whatever it reports through the "sonda" message handler is printed on stdout.
//
//   tavelo-window-measure URL SCRIPT PARAMETERS_JSON [SECONDS]
//
// Exits 0 once the script has reported, 1 when it has not within SECONDS (default 900).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

bool reported = false;

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  g_autofree char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::cout << text << "\n";
  reported = true;
  gtk_main_quit();
}

bool software_display() {
  const char* v = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: tavelo-window-measure URL SCRIPT PARAMETERS_JSON [SECONDS]\n";
    return 2;
  }
  std::ifstream file(argv[2]);
  if (!file) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 2;
  }
  std::stringstream script;
  script << "window.__parametrosMedicion = " << argv[3] << ";\n" << file.rdbuf();
  const unsigned seconds = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 900;

  // As the host decides it on a display that renders in software.
  const bool software = software_display();
  if (software) setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  gtk_init(&argc, &argv);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::sonda", G_CALLBACK(on_report), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "sonda");
  webkit_user_content_manager_add_script(
      content, webkit_user_script_new(script.str().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  if (software)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "tavelo-window-measure");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, argv[1]);

  g_timeout_add_seconds(seconds, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  gtk_main();
  if (!reported) std::cerr << "the page did not report within " << seconds << " s\n";
  return reported ? 0 : 1;
}
