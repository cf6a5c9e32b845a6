/*
 * Downloads hooks the context's download-started; each download then gets an entry in
 * State::running, which holds a reference, and its own four handlers. decide-destination picks a
 * free path and reserves it, created-destination records that the file exists, failed removes
 * partial files, and finished shows a notice on the view's bar and ends the entry, dropping the
 * reservation and the reference. frame builds that bar per view and stores its Notice on the view
 * as object data, where show_notice finds it.
 */
#include "shell/gtk_downloads.h"

#include <glib/gstdio.h>

#include <map>
#include <set>
#include <string>

#include "shell/download_name.h"

namespace tavelo {
namespace {

constexpr int kOpenFolder = 1;

// The user's download folder, or home when none is set up or it is missing.
std::string download_folder() {
  // Falls back to home when the download directory is not configured or is not a directory.
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (folder && g_file_test(folder, G_FILE_TEST_IS_DIR)) return folder;
  return g_get_home_dir();
}

struct Notice {
  GtkWidget* bar;
  GtkWidget* label;
  std::string folder;
};

Notice* notice_of(WebKitWebView* view) {
  // A download without a view, or a view not built by frame, has no notice and shows nothing.
  return view ? static_cast<Notice*>(g_object_get_data(G_OBJECT(view), "tavelo-download-notice")) : nullptr;
}

void show_notice(WebKitWebView* view, GtkMessageType type, const std::string& text, const std::string& folder) {
  Notice* notice = notice_of(view);
  if (!notice) return;
  notice->folder = folder;
  gtk_label_set_text(GTK_LABEL(notice->label), text.c_str());
  gtk_widget_set_tooltip_text(notice->label, text.c_str());
  gtk_info_bar_set_message_type(GTK_INFO_BAR(notice->bar), type);
  // Failure notices pass an empty folder, which greys out "Abrir carpeta".
  gtk_info_bar_set_response_sensitive(GTK_INFO_BAR(notice->bar), kOpenFolder, !folder.empty());
  gtk_widget_show(notice->bar);
}

void on_notice_response(GtkInfoBar* bar, int response, gpointer data) {
  auto* notice = static_cast<Notice*>(data);
  // The close button, or any other response, only hides the bar; the Notice stays for the next
  // download.
  if (response != kOpenFolder) {
    gtk_widget_hide(GTK_WIDGET(bar));
    return;
  }
  gchar* uri = g_filename_to_uri(notice->folder.c_str(), nullptr, nullptr);
  GError* error = nullptr;
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(bar)));
  // A path that cannot become a URI, or a launch that fails, leaves the bar up with a warning
  // instead.
  if (!uri || !gtk_show_uri_on_window(window, uri, GDK_CURRENT_TIME, &error)) {
    gtk_label_set_text(GTK_LABEL(notice->label), ("No se pudo abrir la carpeta " + notice->folder).c_str());
    gtk_info_bar_set_message_type(bar, GTK_MESSAGE_WARNING);
  }
  if (error) g_error_free(error);
  g_free(uri);
}

// base selects the last component; both forms are converted to UTF-8 for display in labels.
std::string display_name(const std::string& path, bool base) {
  gchar* name = base ? g_filename_display_basename(path.c_str()) : g_filename_display_name(path.c_str());
  std::string text = name;
  g_free(name);
  return text;
}

}  // namespace

// One running download: where it goes and whether its file exists yet.
struct Running {
  std::string path;
  bool created = false;
  bool failed = false;
  bool quiet = false;  // started in a sign-in that has ended
};

struct Downloads::State {
  // Entries are created in on_started and removed only by end.
  std::map<WebKitDownload*, Running> running;  // each holds a reference to its download
  std::set<std::string> reserved;              // destinations of running downloads

  // Reservations are checked as well as the disk, so two running downloads suggesting "x.pdf" get
  // "x.pdf" and "x (1).pdf" even before either file exists.
  bool taken(const std::string& path) const { return reserved.count(path) || path_taken(path); }

  // A download that failed or was cancelled leaves no partial file: the engine creates the
  // destination empty and exclusively, writes "<destination>.wkdownload" and renames it at the
  // end. It cleans up after a failure itself, but not when the program ends first. One that
  // never created its destination (taken after all, say) must not remove what is there.
  void remove_partial(const Running& r) {
    if (!r.created || r.path.empty()) return;
    g_unlink((r.path + ".wkdownload").c_str());
    g_unlink(r.path.c_str());
  }

  void end(WebKitDownload* download) {
    auto it = running.find(download);
    // An unknown download is a no-op, so a second end does nothing.
    if (it == running.end()) return;
    // The reservation goes before the entry that owns the path string; the reference is dropped
    // last.
    reserved.erase(it->second.path);
    running.erase(it);
    g_object_unref(download);
  }

  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* self = static_cast<State*>(data);
    std::string folder = download_folder();
    auto path = free_download_path(folder, download_file_name(suggested ? suggested : ""),
                                   [self](const std::string& p) { return self->taken(p); });
    // All 9999 names taken: the path stays empty, so remove_partial deletes nothing and a failure
    // notice names "el archivo".
    if (!path) {
      self->running[download].failed = true;
      webkit_download_cancel(download);
      return TRUE;
    }
    self->running[download].path = *path;
    self->reserved.insert(*path);
    gchar* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
    // With overwrite off, a name taken between the check and the write fails the download instead
    // of replacing the file.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
  }

  static void on_created_destination(WebKitDownload* download, gchar*, gpointer data) {
    static_cast<State*>(data)->running[download].created = true;
  }

  static void on_failed(WebKitDownload* download, GError*, gpointer data) {
    auto* self = static_cast<State*>(data);
    Running& r = self->running[download];
    r.failed = true;
    // Partial files are removed at the moment of failure, using the created flag recorded earlier.
    self->remove_partial(r);
  }

  static void on_finished(WebKitDownload* download, gpointer data) {
    auto* self = static_cast<State*>(data);
    // r is read before end, which erases it.
    const Running& r = self->running[download];
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (r.quiet) {
      // Nothing to tell: the user who asked for it has left.
    } else if (r.failed) {
      std::string name = r.path.empty() ? "el archivo" : "«" + display_name(r.path, true) + "»";
      show_notice(view, GTK_MESSAGE_ERROR, "No se pudo descargar " + name, "");
    } else {
      // The folder passed to show_notice is what "Abrir carpeta" later opens.
      gchar* dir = g_path_get_dirname(r.path.c_str());
      std::string folder = dir;
      g_free(dir);
      show_notice(view, GTK_MESSAGE_INFO,
                  "Descargado «" + display_name(r.path, true) + "» en " + display_name(folder, false), folder);
    }
    self->end(download);
  }

  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<State*>(data);
    // operator[] default-inserts the entry; g_object_ref returns the same pointer, so the key is
    // the referenced download.
    self->running[g_object_ref(download)];
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
    g_signal_connect(download, "created-destination", G_CALLBACK(on_created_destination), self);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), self);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), self);
  }
};

Downloads::Downloads() : state_(std::make_unique<State>()) {}

// Cancelling here keeps the handlers, which hold state_, from running after State is freed.
Downloads::~Downloads() { abandon_running(); }

void Downloads::watch(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(&State::on_started), state_.get());
}

void Downloads::abandon_running() {
  // begin() is taken afresh each pass because end erases that entry; r is a copy for the same
  // reason.
  while (!state_->running.empty()) {
    auto [download, r] = *state_->running.begin();
    // Handlers are disconnected before cancelling, so the cancel reaches none of them: no notice
    // and no second end.
    g_signal_handlers_disconnect_by_data(download, state_.get());
    webkit_download_cancel(download);
    state_->remove_partial(r);
    state_->end(download);
  }
}

void Downloads::signin_ended(WebKitWebView* view) {
  // Downloads stay running; only their finish is silenced.
  for (auto& [download, r] : state_->running)
    if (webkit_download_get_web_view(download) == view) r.quiet = true;
  if (Notice* notice = notice_of(view)) gtk_widget_hide(notice->bar);
}

GtkWidget* Downloads::frame(WebKitWebView* view) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);

  GtkWidget* bar = gtk_info_bar_new();
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_hexpand(label, TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), "Abrir carpeta", kOpenFolder);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
  // show_all then hide then no_show_all: a later show_all of the window leaves the bar hidden.
  gtk_widget_show_all(bar);
  // Shown by a download only, not by the window's first show_all.
  gtk_widget_hide(bar);
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_box_pack_end(GTK_BOX(box), bar, FALSE, FALSE, 0);

  // The view owns the Notice through the destroy function and deletes it when the data is dropped.
  auto* notice = new Notice{bar, label, {}};
  g_object_set_data_full(G_OBJECT(view), "tavelo-download-notice", notice,
                         [](gpointer n) { delete static_cast<Notice*>(n); });
  g_signal_connect(bar, "response", G_CALLBACK(on_notice_response), notice);
  return box;
}

}  // namespace tavelo
