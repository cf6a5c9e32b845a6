// The program with its real page, driven from inside the process under the system's locale
// (the desktop test runs it under LANG=C.UTF-8): reads the engine's own texts through the page
// (the validation messages of an empty required field, an invalid e-mail, a missing file),
// opens the file chooser of a file field, and opens the page's confirm, prompt and alert, reading
// the boxes that show (a window of their own, or the engine's box inside the web view).
//
//   tavelo-window-texts-probe FOLDER
//
// While the confirm box is open it writes FOLDER/confirm-shown and waits (up to 60 s) for
// FOLDER/confirm-seen, so the test can take its screenshot. Prints "ok - …" / "not ok - …" per
// check, then closes the window.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/run.h"

namespace {

std::string folder;
WebKitWebView* view = nullptr;
GtkWidget* main_window = nullptr;

void report(bool ok, const std::string& what, const std::string& detail = "") {
  std::printf("%s - %s%s\n", ok ? "ok" : "not ok", what.c_str(), detail.empty() ? "" : (" (" + detail + ")").c_str());
  std::fflush(stdout);
}

void end() {
  if (main_window) gtk_widget_destroy(main_window);  // the program ends with its last window
}

// Every widget below `widget`, the toolkit's internal ones included.
void walk(GtkWidget* widget, const std::function<bool(GtkWidget*)>& visit) {
  if (!visit(widget) || !GTK_IS_CONTAINER(widget)) return;
  gtk_container_forall(GTK_CONTAINER(widget), [](GtkWidget* child, gpointer f) {
    walk(child, *static_cast<const std::function<bool(GtkWidget*)>*>(f));
  }, const_cast<std::function<bool(GtkWidget*)>*>(&visit));
}

std::string without_mnemonic(const char* label) {
  std::string out;
  for (const char* c = label; *c; ++c)
    if (*c != '_') out += *c;
  return out;
}

// What a box shows: its title, its texts and its buttons.
struct Box {
  GtkWidget* widget = nullptr;
  std::string title;
  std::vector<std::string> texts;
  std::vector<std::pair<std::string, GtkWidget*>> buttons;
  bool markup = false;
  GtkWidget* entry = nullptr;

  std::string button_list() const {
    std::string out;
    for (auto& [label, _] : buttons) out += (out.empty() ? "" : "|") + label;
    return out;
  }
  GtkWidget* button(const std::string& label) const {
    for (auto& [text, b] : buttons)
      if (text == label) return b;
    return nullptr;
  }
};

Box read_box(GtkWidget* widget) {
  Box box;
  box.widget = widget;
  if (GTK_IS_WINDOW(widget) && gtk_window_get_title(GTK_WINDOW(widget))) box.title = gtk_window_get_title(GTK_WINDOW(widget));
  walk(widget, [&](GtkWidget* w) {
    if (!gtk_widget_get_visible(w)) return false;
    if (GTK_IS_BUTTON(w)) {
      if (const char* label = gtk_button_get_label(GTK_BUTTON(w))) box.buttons.emplace_back(without_mnemonic(label), w);
      return false;
    }
    if (GTK_IS_ENTRY(w)) box.entry = w;
    if (GTK_IS_LABEL(w)) {
      box.texts.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
      box.markup = box.markup || gtk_label_get_use_markup(GTK_LABEL(w));
    }
    return true;
  });
  // The engine's own box inside the web view has its title as its first text.
  if (box.title.empty() && !box.texts.empty()) box.title = box.texts.front();
  return box;
}

// A box the page opened: a window of its own beside the main one, or a box inside the web view.
GtkWidget* find_box(GType type) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w && !found; w = w->next)
    if (w->data != main_window && G_TYPE_CHECK_INSTANCE_TYPE(w->data, type) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      found = GTK_WIDGET(w->data);
  g_list_free(windows);
  if (found || type != GTK_TYPE_DIALOG) return found;
  walk(GTK_WIDGET(view), [&](GtkWidget* w) {
    if (w != GTK_WIDGET(view) && GTK_IS_CONTAINER(w) && gtk_widget_get_visible(w) && !found) {
      bool has_button = false;
      walk(w, [&](GtkWidget* b) { has_button = has_button || GTK_IS_BUTTON(b); return !has_button; });
      if (has_button) found = w;
    }
    return !found && w == GTK_WIDGET(view);
  });
  return found;
}

// Calls `then` with what `find` gives once it gives something, or with nothing after `seconds`.
void wait_for(std::function<GtkWidget*()> find, int seconds, std::function<void(GtkWidget*)> then) {
  struct Wait {
    std::function<GtkWidget*()> find;
    std::function<void(GtkWidget*)> then;
    gint64 deadline;
  };
  auto* wait = new Wait{std::move(find), std::move(then), g_get_monotonic_time() + seconds * G_USEC_PER_SEC};
  g_timeout_add(100, [](gpointer data) -> gboolean {
    auto* wait = static_cast<Wait*>(data);
    GtkWidget* found = wait->find();
    if (!found && g_get_monotonic_time() < wait->deadline) return G_SOURCE_CONTINUE;
    wait->then(found);
    delete wait;
    return G_SOURCE_REMOVE;
  }, wait);
}

// Runs an async function body in the page with `text` as its argument; gives its result as text.
void in_page(const char* body, const std::string& text, std::function<void(std::string)> then) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "texto", g_variant_new_string(text.c_str()));
  auto* next = new std::function<void(std::string)>(std::move(then));
  webkit_web_view_call_async_javascript_function(
      view, body, -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(std::string)>> then(static_cast<std::function<void(std::string)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        std::string text;
        if (value) {
          g_autofree char* s = jsc_value_to_string(value);
          text = s;
          g_object_unref(value);
        } else {
          text = std::string("error: ") + error->message;
          g_error_free(error);
        }
        (*then)(text);
      },
      next);
}

// The engine's texts read through the page, one per line: the empty required e-mail, the
// invalid one, the empty required file field of the documents' form.
constexpr const char* kValidation = R"JS(
const fin = Date.now() + 90000;
while (!document.getElementById('login-form') || !document.getElementById('input-doc-archivo')) {
  if (Date.now() > fin) return 'the page did not load';
  await new Promise((r) => setTimeout(r, 100));
}
const email = document.getElementById('email');
email.value = '';
const vacio = email.validationMessage;
email.value = 'vecino';
const invalido = email.validationMessage;
email.value = '';
return [vacio, invalido, document.getElementById('input-doc-archivo').validationMessage].join('\n');
)JS";

// A file field shown at the top of the page, for the screenshot and the file chooser.
constexpr const char* kFileField = R"JS(
const campo = document.createElement('input');
campo.type = 'file';
campo.id = 'sonda-archivo';
campo.style.cssText = 'position:fixed;top:12px;left:12px;z-index:99999;background:#fff;padding:8px';
document.body.append(campo);
campo.click();
return 'ok';
)JS";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') out.push_back(line), line.clear();
    else line += c;
  }
  out.push_back(line);
  return out;
}

void check_text(const std::string& what, const std::string& got, const std::string& expected) {
  report(got == expected, what + " reads \"" + expected + "\"", "got \"" + got + "\"");
}

// One of the page's boxes: opened with `body`, read, answered with the button `answer` or with
// the keyboard ("Intro": the default button; "Escape"), typing `typed` first in a prompt, and the
// page's value checked. The first is held open for the screenshot.
struct BoxCase {
  const char* name;
  const char* body;
  std::string message;
  std::string buttons;
  std::string answer;
  std::string typed;
  std::string returned;
};

void run_boxes(std::vector<BoxCase> cases, size_t index);

void answer_box(const Box& box, const BoxCase& c) {
  if (box.entry && !c.typed.empty()) gtk_entry_set_text(GTK_ENTRY(box.entry), c.typed.c_str());
  if (GTK_IS_DIALOG(box.widget) && c.answer == "Intro") {
    const bool taken = gtk_window_activate_default(GTK_WINDOW(box.widget));
    report(taken, "the box has a default button for Intro");
    if (taken) return;
  }
  if (GTK_IS_DIALOG(box.widget) && c.answer == "Escape") {
    g_signal_emit_by_name(box.widget, "close");  // the dialog's binding of the Escape key
    return;
  }
  GtkWidget* button = box.button(c.answer);
  if (!button && !box.buttons.empty()) button = box.buttons.back().second;
  if (button) gtk_button_clicked(GTK_BUTTON(button));
}

void read_and_answer(std::vector<BoxCase> cases, size_t index, GtkWidget* widget) {
  const BoxCase& c = cases[index];
  if (!widget) {
    report(false, std::string("the page's ") + c.name + " opens a box");
    return end();
  }
  const Box box = read_box(widget);
  report(GTK_IS_WINDOW(widget) && box.title == "Tavelo",
         std::string("the ") + c.name + " box is a window of its own titled \"Tavelo\"", "got \"" + box.title + "\"");
  report(box.button_list() == c.buttons, std::string("its buttons read ") + c.buttons, "got " + box.button_list());
  bool shown = false;
  for (auto& t : box.texts) shown = shown || t == c.message;
  report(shown && !box.markup, std::string("its message shows as plain text"), shown ? "" : "not found");
  if (index > 0) return answer_box(box, c);
  // The test takes its screenshot while the box is open.
  std::ofstream(folder + "/confirm-shown").put('\n');
  wait_for([] { return std::filesystem::exists(folder + "/confirm-seen") ? main_window : nullptr; }, 60,
           [box, c](GtkWidget*) { answer_box(box, c); });
}

void run_boxes(std::vector<BoxCase> cases, size_t index) {
  if (index == cases.size()) return end();
  const BoxCase c = cases[index];
  in_page(c.body, c.message, [cases, index, c](std::string got) {
    report(got == c.returned, std::string("the page's ") + c.name + " gives " + c.returned + " when answered with " + c.answer,
           "got " + got);
    run_boxes(cases, index + 1);
  });
  wait_for([] { return find_box(GTK_TYPE_DIALOG); }, 30,
           [cases, index](GtkWidget* widget) { read_and_answer(cases, index, widget); });
}

void check_file_chooser() {
  in_page(kFileField, "", [](std::string) {});
  wait_for([] { return find_box(GTK_TYPE_FILE_CHOOSER_DIALOG); }, 30, [](GtkWidget* widget) {
    if (!widget) {
      report(false, "a click on a file field opens the file chooser");
    } else {
      const Box box = read_box(widget);
      report(box.title == "Seleccionar archivo", "the file chooser's title reads \"Seleccionar archivo\"",
             "got \"" + box.title + "\"");
      report(box.button("Cancelar") && box.button("Abrir") && !box.button("Cancel") && !box.button("Open"),
             "its buttons read \"Cancelar\" and \"Abrir\"", "got " + box.button_list());
      gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
    }
    const std::string message = "¿Borrar <b>Portal 3</b> & su plaza?\nSe avisará a los vecinos.";
    run_boxes({{"confirm", "return String(confirm(texto));", message, "Cancelar|Aceptar", "Intro", "", "true"},
               {"confirm", "return String(confirm(texto));", "¿Renovar el contrato?", "Cancelar|Aceptar", "Escape", "",
                "false"},
               {"confirm", "return String(confirm(texto));", "¿Emitir las cuotas?", "Cancelar|Aceptar", "Cancelar", "",
                "false"},
               {"prompt", "return String(prompt(texto, 'Portal'));", "Nombre del portal <i>nuevo</i>:",
                "Cancelar|Aceptar", "Aceptar", "Portal 3", "Portal 3"},
               {"alert", "return String(alert(texto));", "Contrato renovado con éxito <script>", "Aceptar",
                "Aceptar", "", "undefined"}},
              0);
  });
}

// A call made while the first page is still loading goes with it: made again.
void check_validation(int attempts) {
  in_page(kValidation, "", [attempts](std::string got) {
    if (got.starts_with("error: ") && attempts > 1) {
      g_timeout_add(500, [](gpointer left) -> gboolean {
        check_validation(GPOINTER_TO_INT(left));
        return G_SOURCE_REMOVE;
      }, GINT_TO_POINTER(attempts - 1));
      return;
    }
    auto texts = lines(got);
    texts.resize(3);
    check_text("an empty required field's validation message", texts[0], "Rellene este campo");
    check_text("an invalid e-mail's validation message", texts[1], "Introduzca una dirección de correo-e");
    check_text("an empty required file field's validation message", texts[2], "Seleccione un archivo");
    check_file_chooser();
  });
}

void start() {
  wait_for(
      [] {
        GtkWidget* found = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w && !found; w = w->next) {
          const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
          if (!title || std::string(title) != "Tavelo") continue;
          walk(GTK_WIDGET(w->data), [&](GtkWidget* child) {
            if (WEBKIT_IS_WEB_VIEW(child)) view = WEBKIT_WEB_VIEW(child), found = GTK_WIDGET(w->data);
            return !found;
          });
        }
        g_list_free(windows);
        return found;
      },
      120,
      [](GtkWidget* window) {
        main_window = window;
        if (!window) return report(false, "the window shows the page");
        check_validation(5);
      });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tavelo-window-texts-probe FOLDER\n");
    return 2;
  }
  folder = argv[1];
  // A probe that never finishes fails instead of hanging the suite.
  g_timeout_add_seconds(400, [](gpointer) -> gboolean {
    report(false, "the probe finished within 400 s");
    std::exit(1);
  }, nullptr);
  start();
  tavelo::run({.files = tavelo::builtin_embedded_file_table(), .create_builder = tavelo::create_gtk_shell_builder});
}
