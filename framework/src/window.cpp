// Native windows and web views, and the thread-safe handles over them.
#include "app_core.hpp"

#include <kv/fw/main_queue.hpp>

#include <algorithm>

namespace kv::fw {
namespace {

constexpr const char* kCoreKey = "kv-window-core";
const std::string kGone = "window is gone";
const std::string kLoopEnded = "the event loop has ended";

void notify(WindowCore& core, const WindowEvent& event) {
  // Listeners may add listeners; iterate over a copy.
  auto listeners = core.listeners;
  for (auto& l : listeners) l(event);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  notify(*static_cast<WindowCore*>(data), {WindowEventKind::FocusGained});
  return FALSE;
}
gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  notify(*static_cast<WindowCore*>(data), {WindowEventKind::FocusLost});
  return FALSE;
}
// GTK sends one event for moves and resizes alike, so the last known values tell them apart. A
// window still 800 by 600 whose x goes from 0 to 10 gives Moved alone; a change of both gives
// Resized first, and an unchanged repeat gives nothing.
gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
  auto& core = *static_cast<WindowCore*>(data);
  if (e->width != core.last_w || e->height != core.last_h) {
    core.last_w = e->width;
    core.last_h = e->height;
    notify(core, {WindowEventKind::Resized, e->x, e->y, e->width, e->height});
  }
  if (e->x != core.last_x || e->y != core.last_y) {
    core.last_x = e->x;
    core.last_y = e->y;
    notify(core, {WindowEventKind::Moved, e->x, e->y, e->width, e->height});
  }
  return FALSE;
}
// Listeners are told but cannot stop the close: FALSE leaves GTK's default in place, which
// destroys the window and so leads to on_destroy.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  notify(*static_cast<WindowCore*>(data), {WindowEventKind::CloseRequested});
  return FALSE;
}
// The pointers are cleared before the listeners run, so a handle used inside one finds the window
// gone. The list is emptied after that last event, which releases what the listeners captured.
// Leaving the registry comes last, since it may hold the last reference to the core.
void on_destroy(GtkWidget*, gpointer data) {
  auto& core = *static_cast<WindowCore*>(data);
  core.alive = false;
  core.window = nullptr;
  core.webview = nullptr;
  notify(core, {WindowEventKind::Destroyed});
  core.listeners.clear();
  if (auto app = core.app.lock()) app->remove_window(core.label);
}

// A new page has none of the old page's event handlers.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<WindowCore*>(data)->page_listeners.clear();
}

// An external address is used as it stands. Others become a path on the local origin: "index.html"
// and "/index.html" give the same address, and an empty one gives "/".
std::string page_address(const AppCore& app, const WindowDesc& desc) {
  if (desc.target_kind == WindowDesc::Target::External) return desc.address;
  std::string path = desc.address;
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return local_origin(app) + path;
}

}  // namespace

// Without a world the script runs among the page's own scripts; with one it runs in that isolated
// world, sharing the document but not the script globals. Either way it starts before the page's
// own scripts.
void add_top_frame_script(WebKitUserContentManager* manager, const std::string& source, const char* world) {
  auto* script = world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                          nullptr, nullptr)
                       : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// Null when the view carries no pointer or its core has been released. The returned pointer keeps
// the core alive, though its window may be gone already.
std::shared_ptr<WindowCore> window_of(WebKitWebView* view) {
  auto* weak = static_cast<std::weak_ptr<WindowCore>*>(g_object_get_data(G_OBJECT(view), kCoreKey));
  return weak ? weak->lock() : nullptr;
}

// Runs on the main thread, as GTK needs. The registry takes a strong reference to the core, while
// the view and the page channel hold weak ones, so neither of them keeps a closed window's core
// alive.
std::expected<std::shared_ptr<Window>, std::string> build_window_on_main(const std::shared_ptr<AppCore>& app,
                                                                         WindowDesc desc) {
  {
    std::lock_guard lock(app->windows_mutex);
    if (app->windows.contains(desc.label))
      return std::unexpected("a window with the label `" + desc.label + "` already exists");
  }
  auto core = std::make_shared<WindowCore>();
  core->label = desc.label;
  core->app = app;

  auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  install_page_channel(*app, manager.get(), core);
  for (const auto& s : desc.init_scripts) add_top_frame_script(manager.get(), s);

  // The view must use the app's own context: the invoke scheme is registered there.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app->web_context.get(),
                                            "user-content-manager", manager.get(), nullptr));
  g_object_set_data_full(G_OBJECT(view), kCoreKey, new std::weak_ptr<WindowCore>(core),
                         [](gpointer p) { delete static_cast<std::weak_ptr<WindowCore>*>(p); });

  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, desc.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(desc.inner_size.width),
                              static_cast<int>(desc.inner_size.height));
  if (desc.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(desc.min_inner_size->width);
    geometry.min_height = static_cast<int>(desc.min_inner_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    // Width in the upper 16 bits, height in the lower: 400 by 300 is stored as 26214700. center()
    // reads it back.
    g_object_set_data(G_OBJECT(window), "kv-min-size", GINT_TO_POINTER((geometry.min_width << 16) | geometry.min_height));
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  core->window = window;
  core->webview = view;

  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), core.get());
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), core.get());
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), core.get());
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), core.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), core.get());
  // The registry holds the core until the window is destroyed, so the raw
  // pointer in these handlers stays valid for as long as they can run.
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), core.get());

  {
    std::lock_guard lock(app->windows_mutex);
    app->windows.emplace(core->label, core);
  }
  if (desc.maximized) gtk_window_maximize(window);
  // Loading starts only after the signals are connected and the core is registered, so the first
  // commit reaches on_load_changed and calls from the page find their window.
  webkit_web_view_load_uri(view, page_address(*app, desc).c_str());
  if (desc.visible) gtk_widget_show_all(GTK_WIDGET(window));
  if (desc.focused) {
    gtk_window_present(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
  }
  return std::make_shared<Window>(core);
}

// --- Window ---

const std::string& Window::label() const { return core_->label; }
bool Window::alive() const { return core_->alive; }
GtkWindow* Window::native() const { return core_->window; }
std::shared_ptr<Webview> Window::webview() const { return std::make_shared<Webview>(core_); }

// On the main thread the operation runs at once. From another thread it is only queued: success
// means accepted, not done, and a window destroyed in the meantime makes the task do nothing. The
// task shares ownership of the core, so it can still check the pointer then.
OpResult Window::request(std::function<void(GtkWindow*)> op) {
  auto core = core_;
  if (on_main_thread()) {
    if (!core->window) return std::unexpected(kGone);
    op(core->window);
    return {};
  }
  if (!core->alive) return std::unexpected(kGone);
  bool queued = post_to_main([core, op = std::move(op)] {
    if (core->window) op(core->window);
  });
  if (!queued) return std::unexpected(kLoopEnded);
  return {};
}

OpResult Window::show() {
  return request([](GtkWindow* w) { gtk_widget_show_all(GTK_WIDGET(w)); });
}
OpResult Window::hide() {
  return request([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
}
OpResult Window::set_focus() {
  auto core = core_;
  return request([core](GtkWindow* w) {
    gtk_window_present(w);
    if (core->webview) gtk_widget_grab_focus(GTK_WIDGET(core->webview));
  });
}
// Takes the same path as the close button, so CloseRequested is sent before the window goes.
OpResult Window::close() {
  return request([](GtkWindow* w) { gtk_window_close(w); });
}
OpResult Window::maximize() {
  return request([](GtkWindow* w) { gtk_window_maximize(w); });
}
OpResult Window::unmaximize() {
  return request([](GtkWindow* w) { gtk_window_unmaximize(w); });
}
OpResult Window::set_fullscreen(bool on) {
  return request([on](GtkWindow* w) { on ? gtk_window_fullscreen(w) : gtk_window_unfullscreen(w); });
}
OpResult Window::set_decorations(bool on) {
  return request([on](GtkWindow* w) { gtk_window_set_decorated(w, on); });
}
OpResult Window::set_size(Size size) {
  int width = static_cast<int>(size.width), height = static_cast<int>(size.height);
  return request([width, height](GtkWindow* w) {
    gtk_window_resize(w, width, height);
    // Kept for a center() called before the resize takes effect, packed like the minimum size.
    g_object_set_data(G_OBJECT(w), "kv-requested-size", GINT_TO_POINTER((width << 16) | height));
  });
}
// With a work area of 1920 by 1040 at (0, 40), a window of 800 by 600 goes to x = 560 and y = 40 +
// 220 = 260. The requested size is removed as it is read, so it counts for one call; later calls
// use the size GTK reports.
OpResult Window::center() {
  return request([](GtkWindow* w) {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    // A resize asked for just before may not have reached the window yet:
    // centre the size that was asked for.
    if (auto packed = GPOINTER_TO_INT(g_object_steal_data(G_OBJECT(w), "kv-requested-size"))) {
      width = packed >> 16;
      height = packed & 0xffff;
      // The window will not go below its smallest size.
      if (auto min = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "kv-min-size"))) {
        width = std::max(width, min >> 16);
        height = std::max(height, min & 0xffff);
      }
    }
    auto* display = gtk_widget_get_display(GTK_WIDGET(w));
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(w));
    // An unrealized window has no GDK window, so the primary monitor stands in, then the first
    // one; with none the window stays put.
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                     : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  });
}
OpResult Window::set_title(std::string title) {
  return request([title = std::move(title)](GtkWindow* w) { gtk_window_set_title(w, title.c_str()); });
}

// The list is changed on the main thread, where the events also arrive, so it needs no lock. Added
// from another thread, a listener misses events sent before its task runs; one for a destroyed
// window is dropped silently.
void Window::on_event(WindowListener listener) {
  auto core = core_;
  run_on_main([core, listener = std::move(listener)]() mutable {
    if (core->alive) core->listeners.push_back(std::move(listener));
  });
}

std::expected<std::shared_ptr<Window>, std::string> Invoke::window() const {
  if (webview_) {
    if (auto w = webview_->window()) return w;
  }
  return std::unexpected("command " + std::string(command_) + " was not called from a window");
}

// --- Webview ---

const std::string& Webview::label() const { return core_->label; }
const std::string& Webview::window_label() const { return core_->label; }
std::shared_ptr<Window> Webview::window() const { return std::make_shared<Window>(core_); }
WebKitWebView* Webview::native() const { return core_->webview; }

// An empty outer result means the main loop could not run the read; the inner one tells of a
// missing view or address. The alive check spares other threads the trip, and read looks again
// because the window can go before it runs.
std::expected<std::string, std::string> Webview::current_url() const {
  auto read = [](WindowCore& core) -> std::expected<std::string, std::string> {
    if (!core.webview) return std::unexpected(kGone);
    const char* uri = webkit_web_view_get_uri(core.webview);
    if (!uri) return std::unexpected(std::string("the web view has no address"));
    return std::string(uri);
  };
  if (!on_main_thread() && !core_->alive) return std::unexpected(kGone);
  auto core = core_;
  auto address = call_on_main([core, read] { return read(*core); });
  if (!address) return std::unexpected(kLoopEnded);
  return std::move(*address);
}

OpResult Webview::with_webview(std::function<void(WebKitWebView*)> fn) {
  auto core = core_;
  if (on_main_thread()) {
    if (!core->webview) return std::unexpected(kGone);
    fn(core->webview);
    return {};
  }
  if (!core->alive) return std::unexpected(kGone);
  if (!post_to_main([core, fn = std::move(fn)] {
        if (core->webview) fn(core->webview);
      }))
    return std::unexpected(kLoopEnded);
  return {};
}

OpResult Webview::navigate(std::string address) {
  return with_webview([address = std::move(address)](WebKitWebView* v) { webkit_web_view_load_uri(v, address.c_str()); });
}

// The script runs in the page's own world. No callback is given, so its result and any exception
// are dropped, and success says nothing about how the script ended.
OpResult Webview::eval(std::string script) {
  return with_webview([script = std::move(script)](WebKitWebView* v) {
    webkit_web_view_evaluate_javascript(v, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

// Clears the data of the context that the app's windows share, whatever its age, not just this
// page's. The outcome reaches done on the main thread; when an error is returned here, done is not
// called.
OpResult Webview::clear_all_browsing_data(std::function<void(bool)> done) {
  return with_webview([done = std::move(done)](WebKitWebView* v) mutable {
    auto* manager = webkit_web_view_get_website_data_manager(v);
    if (!manager) {
      if (done) done(false);
      return;
    }
    // The C callback takes a plain pointer, so the function moves to the heap; the unique_ptr in
    // the callback frees it.
    auto* slot = new std::function<void(bool)>(std::move(done));
    webkit_website_data_manager_clear(
        manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(bool)>> cb(static_cast<std::function<void(bool)>*>(data));
          GError* error = nullptr;
          bool ok = webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
          if (error) g_error_free(error);
          if (*cb) (*cb)(ok);
        },
        slot);
  });
}

}  // namespace kv::fw
