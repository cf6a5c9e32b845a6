#include "shell/gtk_script_dialogs.h"

#include <gtk/gtk.h>

namespace tavelo {
namespace {

// One open box; the page's script waits until the box is answered or goes with its window.
struct OpenBox {
  WebKitScriptDialog* dialog;
  GtkWidget* entry;  // prompt only
  bool answered = false;
};

void answer(OpenBox* box, bool accepted) {
  if (box->answered) return;
  box->answered = true;
  switch (webkit_script_dialog_get_dialog_type(box->dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(box->dialog, accepted);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Without a text set, the page's prompt gives null: a cancelled prompt.
      if (accepted) webkit_script_dialog_prompt_set_text(box->dialog, gtk_entry_get_text(GTK_ENTRY(box->entry)));
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  webkit_script_dialog_close(box->dialog);
  webkit_script_dialog_unref(box->dialog);
}

void on_response(GtkDialog* widget, int response, gpointer data) {
  answer(static_cast<OpenBox*>(data), response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(widget));
}

// Also when the window goes with the box still open: the page's script must not wait for ever.
void on_destroy(GtkWidget*, gpointer data) {
  auto* box = static_cast<OpenBox*>(data);
  answer(box, false);
  delete box;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  GtkWidget* parent = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* widget = gtk_dialog_new();
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, script_dialog_title);
  if (gtk_widget_is_toplevel(parent)) gtk_window_set_transient_for(window, GTK_WINDOW(parent));
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_destroy_with_parent(window, TRUE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);

  if (type != WEBKIT_SCRIPT_DIALOG_ALERT)
    gtk_dialog_add_button(GTK_DIALOG(widget), script_dialog_cancel, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(widget), script_dialog_accept, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);

  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(widget));
  gtk_box_set_spacing(GTK_BOX(content), 12);
  gtk_container_set_border_width(GTK_CONTAINER(content), 18);
  // The message may carry record text (a server's refusal, a community's name): text, never markup.
  // The engine has no message of the page before leaving it; its own catalogue has the question.
  const char* message = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM
                            ? g_dgettext("WebKitGTK-4.1", "Are you sure you want to leave this page?")
                            : webkit_script_dialog_get_message(dialog);
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_text(GTK_LABEL(label), message);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_container_add(GTK_CONTAINER(content), label);

  auto* box = new OpenBox{webkit_script_dialog_ref(dialog), nullptr};
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    box->entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(box->entry), webkit_script_dialog_prompt_get_default_text(dialog));
    gtk_entry_set_activates_default(GTK_ENTRY(box->entry), TRUE);
    gtk_container_add(GTK_CONTAINER(content), box->entry);
  }
  g_signal_connect(widget, "response", G_CALLBACK(on_response), box);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), box);
  gtk_widget_show_all(widget);
  // A selectable label takes the focus and selects its text; the default button gets it instead.
  if (!box->entry) gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(widget), GTK_RESPONSE_OK));
  return TRUE;
}

}  // namespace

void show_script_dialogs_in_host(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace tavelo
