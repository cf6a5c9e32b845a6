#include "shell/gtk_signin_watch.h"

#include <string>

namespace tavelo {
namespace {

// The host's own script world: the page shares its document and storage, not its scripts.
constexpr const char* kWorld = "tavelo-host";
constexpr const char* kHandler = "signin";

// The session token the page stores (web/src/core/store.js, CLAVE_TOKEN): removed at a sign-out,
// replaced at a switch of community and at a sign-in. The page redraws in the same turn as it
// writes it (the login screen, the views emptied), so the redraw wakes the check and nothing
// polls. Only the fact of a change reaches the host, never the token.
constexpr const char* kScript = R"JS(
(() => {
  const read = () => { try { return localStorage.getItem('tavelo_token'); } catch { return null; } };
  let seen = read();
  new MutationObserver(() => {
    const now = read();
    if (now === seen) return;
    seen = now;
    window.webkit.messageHandlers.signin.postMessage('');
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
})();
)JS";

struct Watch {
  SigninChanged changed;
  void* data;
  WebKitWebView* view;
};

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  watch->changed(watch->view, watch->data);
}

}  // namespace

void watch_signin(WebKitWebView* view, SigninChanged changed, void* data) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* script =
      webkit_user_script_new_for_world(kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, kHandler, kWorld);
  auto* watch = new Watch{changed, data, view};
  g_object_set_data_full(G_OBJECT(view), "tavelo-signin-watch", watch, [](gpointer w) { delete static_cast<Watch*>(w); });
  g_signal_connect(manager, (std::string("script-message-received::") + kHandler).c_str(), G_CALLBACK(on_message), watch);
}

}  // namespace tavelo
