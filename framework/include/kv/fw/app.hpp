#pragma once
// The application: GTK main loop, windows by label, managed state, events and
// the command channel. Built once from the AppContext, then run on the thread
// that built it.
#include <kv/fw/app_context.hpp>
#include <kv/fw/invoke.hpp>
#include <kv/fw/window.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace kv::fw {

struct AppCore;

// A copyable handle to the running application, usable from any thread.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  const AppContext& context() const;

  // Asks the loop to end with the code; false when the loop is already gone.
  bool request_exit(int code) const;
  // Ends the application: through the loop when it runs, else clean-up and
  // _exit with the code at once.
  void exit(int code) const;
  // The framework's clean-up before a process exit.
  void cleanup() const;

  std::shared_ptr<Window> get_window(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> windows() const;
  // Builds a window with its web view; from another thread it waits for the
  // main thread to build it.
  std::expected<std::shared_ptr<Window>, std::string> build_window(WindowDesc desc) const;

  // Sends the event to every page listening through the event commands and
  // to every native listener.
  void emit(std::string_view event, const Json& payload) const;
  void emit_to(std::string_view label, std::string_view event, const Json& payload) const;
  using EventListener = std::function<void(std::string_view event, const Json& payload)>;
  void listen(std::string event, EventListener listener) const;

  template <typename T>
  void manage(std::shared_ptr<T> value) const {
    put_state(std::type_index(typeid(T)), std::move(value));
  }
  template <typename T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(get_state(std::type_index(typeid(T))));
  }

  const std::shared_ptr<AppCore>& core() const { return core_; }

 private:
  void put_state(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> get_state(std::type_index type) const;
  std::shared_ptr<AppCore> core_;
};

using SetupFn = std::function<std::expected<void, std::string>(const AppHandle&)>;

class App {
 public:
  // Initialises GTK on the calling thread and registers the built-in command
  // groups; the returned app runs on this thread.
  static std::expected<App, std::string> build(AppContext context, CommandHandler handler, SetupFn setup);
  // Runs the main loop; calls the set-up step once when the loop is ready.
  // Ends the process when the application exits.
  [[noreturn]] void run();

  AppHandle handle() const { return AppHandle(core_); }

 private:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  std::shared_ptr<AppCore> core_;
};

}  // namespace kv::fw
