// The Linux shell: GTK 3 windows holding WebKitGTK web views. Pages come from the embedded
// table through the loopback origin server; the web view keeps its storage in the per-user
// folder named after the identifier, so the sign-in survives restarts, and only the user may
// enter it: it holds the sign-in's token. The shell decides where downloads go. The engine
// speaks Spanish whatever the system's locale: the page writes dates in its default locale, the
// engine's own texts come from its Spanish catalogue, and the page's alert, confirm and prompt
// boxes are the host's.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "embed/origin_server.h"
#include "shell/compositing.h"
#include "shell/engine_language.h"
#include "shell/gtk_downloads.h"
#include "shell/gtk_script_dialogs.h"
#include "shell/gtk_signin_watch.h"
#include "shell/private_folder.h"
#include "shell/shell.h"

namespace tavelo {
namespace {

// The window keeps the light appearance whatever the desktop's setting: a dark variant named
// in GTK_THEME would override every setting made after start-up.
void prefer_light_theme_before_init() {
  if (const char* theme = std::getenv("GTK_THEME")) {
    std::string name = theme;
    if (auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
    setenv("GTK_THEME", name.c_str(), 1);
  }
}

void prefer_light_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-theme-name", &theme, nullptr);
  if (theme && g_str_has_suffix(theme, "-dark")) {
    std::string light(theme, std::strlen(theme) - 5);
    g_object_set(settings, "gtk-theme-name", light.c_str(), nullptr);
  }
  g_free(theme);
}

void set_default_icon(const std::optional<IconImage>& icon) {
  if (!icon) return;
  GBytes* bytes = g_bytes_new_static(icon->rgba.data(), icon->rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height,
                                                icon->width * 4);
  g_bytes_unref(bytes);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
}

// GL_RENDERER of a throwaway context, for drivers without EGL_MESA_query_driver.
std::optional<std::string> renderer_from_context(EGLDisplay display) {
  const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config;
  EGLint found = 0;
  if (!eglBindAPI(EGL_OPENGL_ES_API) || !eglChooseConfig(display, wanted, &config, 1, &found) || found < 1)
    return std::nullopt;
  const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
  const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, size);
  std::optional<std::string> renderer;
  using GetString = const unsigned char* (*)(unsigned);
  auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
  if (context != EGL_NO_CONTEXT && surface != EGL_NO_SURFACE && get_string &&
      eglMakeCurrent(display, surface, surface, context)) {
    constexpr unsigned kGlRenderer = 0x1F01;
    if (const unsigned char* text = get_string(kGlRenderer)) renderer = reinterpret_cast<const char*>(text);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
  if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
  return renderer;
}

// The GL driver (Mesa's name for it, e.g. "iris" or "swrast") or renderer of the display the
// window opens on; none when that display has no GL. The EGL display is left initialized:
// it is the one the web view uses, and the window system may already share it.
std::optional<std::string> display_gl_renderer() {
  GdkDisplay* gdk = gdk_display_get_default();
  EGLenum platform = 0;
  void* native = nullptr;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(gdk)) platform = EGL_PLATFORM_X11_KHR, native = gdk_x11_display_get_xdisplay(gdk);
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(gdk)) platform = EGL_PLATFORM_WAYLAND_KHR, native = gdk_wayland_display_get_wl_display(gdk);
#endif
  if (!native) return std::nullopt;
  EGLDisplay display = eglGetPlatformDisplay(platform, native, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return std::nullopt;
  auto driver_name = reinterpret_cast<PFNEGLGETDISPLAYDRIVERNAMEPROC>(eglGetProcAddress("eglGetDisplayDriverName"));
  if (driver_name)
    if (const char* name = driver_name(display)) return std::string(name);
  return renderer_from_context(display);
}

GdkRGBA to_gdk(const Color& c) { return {c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0}; }

void paint_window_background(GtkWidget* window, const Color& c) {
  char css[96];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%.3f); }", c.red, c.green, c.blue,
                c.alpha / 255.0);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

class GtkShellWindow final : public ShellWindow {
 public:
  explicit GtkShellWindow(GtkWidget* window) : window_(window) {}
  bool maximize() override {
    if (!window_) return false;
    gtk_window_maximize(GTK_WINDOW(window_));
    return true;
  }
  bool show() override {
    if (!window_) return false;
    gtk_widget_show_all(window_);
    return true;
  }
  void forget() { window_ = nullptr; }

 private:
  GtkWidget* window_;
};

class GtkShellApplication final : public ShellApplication {
 public:
  GtkShellApplication(ApplicationContext context, SetupStep setup, std::unique_ptr<OriginServer> server,
                      Compositing compositing)
      : context_(std::move(context)), setup_(std::move(setup)), server_(std::move(server)), compositing_(compositing) {}

  ShellWindow* get_webview_window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }

  [[noreturn]] void run() override {
    g_idle_add_full(G_PRIORITY_HIGH, &GtkShellApplication::on_loop_ready, this, nullptr);
    gtk_main();
    downloads_.abandon_running();
    server_->stop();
    std::exit(0);
  }

 private:
  static gboolean on_loop_ready(gpointer self) {
    auto* app = static_cast<GtkShellApplication*>(self);
    for (const WindowSettings& settings : app->context_.config.app.windows) {
      if (!settings.create) continue;
      if (auto error = app->create_window(settings)) fatal_error("Failed to setup app: " + *error);
    }
    if (!app->setup_(*app)) fatal_error("Failed to setup app: the setup step failed");
    return G_SOURCE_REMOVE;
  }

  static void on_window_destroyed(GtkWidget* window, gpointer self) {
    auto* app = static_cast<GtkShellApplication*>(self);
    for (auto& [label, w] : app->windows_)
      if (g_object_get_data(G_OBJECT(window), "tavelo-label") == label.c_str()) w->forget();
    if (--app->open_windows_ == 0) gtk_main_quit();
  }

  static void on_signin_changed(WebKitWebView* view, void* self) {
    static_cast<GtkShellApplication*>(self)->downloads_.signin_ended(view);
  }

  WebKitWebContext* web_context() {
    if (!web_context_) {
      const std::string& id = context_.config.identifier;
      gchar* data = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
      gchar* cache = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
      // Made before the web view writes there, so no file is ever created where others can read it.
      for (const char* folder : {data, cache})
        if (auto error = make_private_folder(folder)) std::fprintf(stderr, "tavelo: %s\n", error->c_str());
      WebKitWebsiteDataManager* manager =
          webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
      g_free(data);
      g_free(cache);
      web_context_ = webkit_web_context_new_with_website_data_manager(manager);
      g_object_unref(manager);
      // The page's language (navigator.language, Accept-Language) and its scripts' default
      // locale, so a date reads day first under LANG=C or an English locale too.
      const char* languages[] = {"es-ES", nullptr};
      webkit_web_context_set_preferred_languages(web_context_, languages);
      downloads_.watch(web_context_);
    }
    return web_context_;
  }

  std::optional<std::string> create_window(const WindowSettings& s) {
    if (s.url != "index.html") return "window \"" + s.label + "\" asks for " + s.url + ", not the embedded page";
    if (s.theme == Theme::Light) prefer_light_theme();

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window);
    gtk_window_set_title(w, s.title.c_str());
    gtk_window_set_default_size(w, static_cast<int>(s.width), static_cast<int>(s.height));
    GdkGeometry limits{};
    int hints = 0;
    if (s.min_width || s.min_height) {
      limits.min_width = static_cast<int>(s.min_width.value_or(0));
      limits.min_height = static_cast<int>(s.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (s.max_width || s.max_height) {
      limits.max_width = static_cast<int>(s.max_width.value_or(G_MAXINT));
      limits.max_height = static_cast<int>(s.max_height.value_or(G_MAXINT));
      hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints) gtk_window_set_geometry_hints(w, nullptr, &limits, static_cast<GdkWindowHints>(hints));
    if (s.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    if (s.x && s.y) gtk_window_move(w, static_cast<int>(*s.x), static_cast<int>(*s.y));
    gtk_window_set_resizable(w, s.resizable);
    gtk_window_set_decorated(w, s.decorations);
    gtk_window_set_deletable(w, s.closable);
    gtk_window_set_skip_taskbar_hint(w, s.skip_taskbar);
    gtk_window_set_keep_above(w, s.always_on_top);
    gtk_window_set_keep_below(w, s.always_on_bottom);
    gtk_window_set_focus_on_map(w, s.focus);
    if (s.background_color) paint_window_background(window, *s.background_color);

    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(web_context()));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, s.javascript_enabled);
    if (compositing_ == Compositing::off)
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifndef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, s.devtools.value_or(true));
#else
    webkit_settings_set_enable_developer_extras(settings, s.devtools.value_or(false));
#endif
    // The web view has no keyboard zoom of its own and we add none (zoom shortcuts stay off).
    if (s.background_color) {
      GdkRGBA color = to_gdk(*s.background_color);
      webkit_web_view_set_background_color(view, &color);
    }
    gtk_container_add(GTK_CONTAINER(window), Downloads::frame(view));
    watch_signin(view, &GtkShellApplication::on_signin_changed, this);
    show_script_dialogs_in_host(view);

    auto& entry = windows_[s.label];
    entry = std::make_unique<GtkShellWindow>(window);
    g_object_set_data(G_OBJECT(window), "tavelo-label", const_cast<char*>(windows_.find(s.label)->first.c_str()));
    ++open_windows_;
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkShellApplication::on_window_destroyed), this);

    if (s.maximized) gtk_window_maximize(w);
    if (s.fullscreen) gtk_window_fullscreen(w);
    webkit_web_view_load_uri(view, server_->origin().start_address().c_str());
    if (s.visible) gtk_widget_show_all(window);
    return std::nullopt;
  }

  ApplicationContext context_;
  SetupStep setup_;
  std::unique_ptr<OriginServer> server_;
  Compositing compositing_;
  WebKitWebContext* web_context_ = nullptr;
  Downloads downloads_;
  std::map<std::string, std::unique_ptr<GtkShellWindow>> windows_;
  int open_windows_ = 0;
};

class GtkShellBuilder final : public ShellBuilder {
 public:
  void set_setup(SetupStep step) override { setup_ = std::move(step); }

  std::unique_ptr<ShellApplication> build(ApplicationContext context, std::string& error) override {
    speak_spanish_before_init();
    prefer_light_theme_before_init();
    if (!gtk_init_check(nullptr, nullptr)) {
      error = "cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)";
      return nullptr;
    }
    // Decided before any web view exists and before the origin server's threads start: WebKit's
    // own switch is read by this process and inherited by the web process, and turns off more
    // of the GL set-up than the per-view policy alone (about 250 ms less to the painted login
    // under Xvfb).
    Compositing compositing = choose_compositing(machine_gl_facts(display_gl_renderer));
    if (compositing == Compositing::off) setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    auto server = std::make_unique<OriginServer>(context.files, LocalOrigin{});
    if (auto failure = server->start()) {
      error = *failure;
      return nullptr;
    }
    set_default_icon(context.default_window_icon);
    return std::make_unique<GtkShellApplication>(std::move(context), std::move(setup_), std::move(server),
                                                 compositing);
  }

 private:
  SetupStep setup_ = [](ShellApplication&) { return true; };
};

}  // namespace

std::unique_ptr<ShellBuilder> create_gtk_shell_builder() { return std::make_unique<GtkShellBuilder>(); }

}  // namespace tavelo
