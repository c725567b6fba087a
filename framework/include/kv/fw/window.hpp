#pragma once
// Windows and their web views, addressed by label. Handles may be used from
// any thread: off the main thread an operation is a request carried to the
// main thread in order, and it fails only when it cannot be delivered.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWindow GtkWindow;

namespace kv::fw {

using OpResult = std::expected<void, std::string>;

struct Size {
  double width = 0;
  double height = 0;
};

struct WindowDesc {
  std::string label;
  // An external address, or a path of the app's own pages ("index.html").
  enum class Target { External, AppPage } target_kind = Target::External;
  std::string address;
  std::string title;
  Size inner_size{800, 600};
  std::optional<Size> min_inner_size;
  bool maximized = false;
  bool visible = true;
  bool focused = false;
  bool drag_drop_handler = true;
  // Scripts run at document start in the main frame of every page.
  std::vector<std::string> init_scripts;
};

enum class WindowEventKind { FocusGained, FocusLost, Resized, Moved, CloseRequested, Destroyed };
struct WindowEvent {
  WindowEventKind kind;
  int x = 0, y = 0, width = 0, height = 0;
};
using WindowListener = std::function<void(const WindowEvent&)>;

struct WindowCore;

class Webview;

class Window : public std::enable_shared_from_this<Window> {
 public:
  explicit Window(std::shared_ptr<WindowCore> core) : core_(std::move(core)) {}
  const std::string& label() const;
  bool alive() const;

  OpResult show();
  OpResult hide();
  OpResult set_focus();
  OpResult close();
  OpResult maximize();
  OpResult unmaximize();
  OpResult set_fullscreen(bool on);
  OpResult set_decorations(bool on);
  OpResult set_size(Size logical);
  OpResult center();
  OpResult set_title(std::string title);

  void on_event(WindowListener listener);
  std::shared_ptr<Webview> webview() const;

  // Main thread only: the native window, or null once it is gone.
  GtkWindow* native() const;
  const std::shared_ptr<WindowCore>& core() const { return core_; }

 private:
  OpResult request(std::function<void(GtkWindow*)> op);
  std::shared_ptr<WindowCore> core_;
};

class Webview {
 public:
  explicit Webview(std::shared_ptr<WindowCore> core) : core_(std::move(core)) {}
  const std::string& label() const;
  const std::string& window_label() const;
  std::shared_ptr<Window> window() const;

  // The main frame's current address; waits for the main thread when called
  // elsewhere and fails once the window or the loop is gone.
  std::expected<std::string, std::string> current_url() const;
  OpResult navigate(std::string address);
  // Removes every kind of website data (cookies, storage, caches) and calls
  // done on the main thread when it is gone.
  OpResult clear_all_browsing_data(std::function<void(bool ok)> done = {});
  // Runs the closure on the main thread with the native web view.
  OpResult with_webview(std::function<void(WebKitWebView*)> fn);
  OpResult eval(std::string script);

  // Main thread only.
  WebKitWebView* native() const;

 private:
  std::shared_ptr<WindowCore> core_;
};

}  // namespace kv::fw
