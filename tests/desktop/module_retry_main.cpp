// A feature whose code failed to load once loads at its next use in the desktop engine, which
// remembers a module script that failed for its address. The program's own page runs in a
// WebKitGTK view on the local origin, served by a small server that answers the first request
// for one feature's chunk with 503; a script in the page signs in, opens views and reports.
//
//   tavelo-module-retry-probe polls|settings EMAIL PASSWORD COMMUNITY
//
// polls: opening "Votaciones" fails once with "Error de conexión"; the next opening shows the polls.
// settings: the settings' code fails during the sign-in's hooks; nothing is thrown uncaught, and
// the header shows COMMUNITY once the home view has loaded it. Needs the back end on
// 127.0.0.1:8787 and a display. Prints "ok - …" / "not ok - …" per check; exits 0 when all pass.

#include <gtk/gtk.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "embed/embedded_file_table.h"
#include "embed/local_origin.h"
#include "embed/serve_embedded_file.h"

namespace {

// Collects what the page throws and nobody catches, before any of its scripts runs.
constexpr const char* kCollector = R"JS(
window.__errores = [];
addEventListener('error', (e) => __errores.push(String(e.message)));
addEventListener('unhandledrejection', (e) => __errores.push('rechazo: ' + String(e.reason && e.reason.message || e.reason)));
)JS";

// The scenario; ESCENARIO, EMAIL, CLAVE and COMUNIDAD are set before it. Reports
// [[check, passed, detail], …] through the "sonda" message handler.
constexpr const char* kScenario = R"JS(
(async () => {
  const informar = (o) => window.webkit.messageHandlers.sonda.postMessage(JSON.stringify(o));
  const $ = (id) => document.getElementById(id);
  const hasta = async (cond, ms = 90000) => {
    const fin = Date.now() + ms;
    for (;;) {
      let v = false;
      try { v = cond(); } catch (e) { v = false; }
      if (v || Date.now() >= fin) return Boolean(v);
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  const resultados = [];
  const anotar = (que, bien, detalle = '') => resultados.push([que, Boolean(bien), String(detalle)]);
  const toastError = () => $('toast-message')?.textContent === 'Error de conexión';
  try {
    await hasta(() => $('login-form') && window.switchTab);
    $('email').value = EMAIL;
    $('password').value = CLAVE;
    $('login-form').requestSubmit();
    anotar('signs in', await hasta(() => $('app-content').getClientRects().length > 0 && $('login-screen').getClientRects().length === 0));
    if (ESCENARIO === 'polls') {
      $('nav-votaciones').click();
      anotar('the first opening of "Votaciones" reports "Error de conexión"', await hasta(toastError));
      await hasta(() => !$('view-votaciones').hasAttribute('aria-busy'));
      $('nav-avisos').click();
      $('nav-votaciones').click();
      anotar('the next opening shows the polls', await hasta(() => document.querySelector('#view-votaciones-content [onclick^="toggleComentarios("]')));
    } else {
      anotar('the failed load during the sign-in reports "Error de conexión"', await hasta(toastError));
      $('nav-dashboard').click();
      anotar('the header shows the community once the settings have loaded',
        await hasta(() => $('header-community-name').textContent === COMUNIDAD), $('header-community-name').textContent);
    }
    anotar('nothing is thrown uncaught', window.__errores.length === 0, window.__errores.join(' | '));
  } catch (e) {
    anotar('the scenario runs', false, e && e.stack || e);
  }
  informar(resultados);
})();
)JS";

std::string js_string(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'') out += '\\';
    if (c == '\n') { out += "\\n"; continue; }
    out += c;
  }
  return out + "'";
}

struct Probe {
  int failed = -1;  // -1 while no report has come
};

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The report is a JSON text: print its checks one per line.
  JSCContext* context = jsc_value_get_context(value);
  JSCValue* parsed = jsc_value_new_from_json(context, jsc_value_to_string(value));
  int failed = 0;
  const int count = jsc_value_to_int32(jsc_value_object_get_property(parsed, "length"));
  for (int i = 0; i < count; ++i) {
    JSCValue* row = jsc_value_object_get_property_at_index(parsed, i);
    g_autofree char* what = jsc_value_to_string(jsc_value_object_get_property_at_index(row, 0));
    const bool ok = jsc_value_to_boolean(jsc_value_object_get_property_at_index(row, 1));
    g_autofree char* detail = jsc_value_to_string(jsc_value_object_get_property_at_index(row, 2));
    std::cout << (ok ? "ok - " : "not ok - ") << what << (ok || !*detail ? "" : std::string(" (") + detail + ")") << "\n";
    if (!ok) ++failed;
  }
  if (count == 0) failed = 1;
  probe->failed = failed;
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (std::string(argv[1]) != "polls" && std::string(argv[1]) != "settings")) {
    std::cerr << "usage: tavelo-module-retry-probe polls|settings EMAIL PASSWORD COMMUNITY\n";
    return 2;
  }
  const std::string scenario = argv[1];
  gtk_init(&argc, &argv);

  // The local origin, failing the first request for the feature's chunk.
  const tavelo::EmbeddedFileTable& table = tavelo::builtin_embedded_file_table();
  const tavelo::LocalOrigin origin;
  const std::string cut = "/assets/" + scenario + "-";
  std::atomic<int> cut_requests{0};
  httplib::Server server;
  server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    if (request.path.rfind(cut, 0) == 0 && request.path.ends_with(".js") && cut_requests++ == 0) {
      response.status = 503;
      return;
    }
    tavelo::EmbeddedResponse answer = tavelo::serve_embedded_file(table, origin.origin(), {"GET", request.path});
    response.status = answer.status;
    std::string type = "application/octet-stream";
    for (auto& [name, value] : answer.headers) {
      if (name == "Content-Type") type = value;
      else response.set_header(name, value);
    }
    response.set_content(std::move(answer.body), type);
  });
  // The origin's own choice: SO_REUSEADDR (a port left in TIME_WAIT by the tests before binds
  // again), never SO_REUSEPORT, the library's default.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (!server.bind_to_port("127.0.0.1", origin.port)) {
    std::cerr << "port " << origin.port << " on 127.0.0.1 is taken\n";
    return 1;
  }
  std::thread serving([&] { server.listen_after_bind(); });

  Probe probe;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::sonda", G_CALLBACK(on_report), &probe);
  webkit_user_content_manager_register_script_message_handler(content, "sonda");
  webkit_user_content_manager_add_script(content, webkit_user_script_new(
      kCollector, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  const std::string scenario_script = "const ESCENARIO = " + js_string(scenario) + ", EMAIL = " + js_string(argv[2]) +
                                      ", CLAVE = " + js_string(argv[3]) + ", COMUNIDAD = " + js_string(argv[4]) + ";\n" +
                                      kScenario;
  webkit_user_content_manager_add_script(content, webkit_user_script_new(
      scenario_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr));

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "module-retry-probe");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, origin.start_address().c_str());

  // A page that never reports fails the probe instead of hanging the suite.
  g_timeout_add_seconds(240, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  gtk_main();

  server.stop();
  serving.join();
  if (probe.failed < 0) std::cout << "not ok - the page reported within 240 s\n";
  const int requests = cut_requests.load();
  const bool fetched_again = requests >= 2;
  std::cout << (fetched_again ? "ok - " : "not ok - ") << "the " << scenario << " chunk was requested again ("
            << requests << " requests)\n";
  return probe.failed == 0 && fetched_again ? 0 : 1;
}
