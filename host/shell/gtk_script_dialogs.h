#pragma once
// The page's alert, confirm and prompt boxes, shown by the host in dialogs of its own: titled
// "Tavelo" with Spanish buttons, the page's message as plain text. The engine's own boxes would
// carry the page's address as title and English buttons.

#include <webkit2/webkit2.h>

namespace tavelo {

constexpr const char* script_dialog_title = "Tavelo";
constexpr const char* script_dialog_accept = "Aceptar";
constexpr const char* script_dialog_cancel = "Cancelar";

void show_script_dialogs_in_host(WebKitWebView* view);

}  // namespace tavelo
