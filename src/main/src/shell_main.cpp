// The process entry: configuration first, then the command line, the
// environment, and the window framework's loop.
#include <kv/config/app_context.hpp>
#include <kv/shell/shell.hpp>
#include <kv/shell/startup_rules.hpp>
#include <kv/signin/cli.hpp>

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kv::shell {
namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

struct ContextJob {
  kv::config::EmbeddedAssetTable assets;
  std::optional<kv::fw::AppContext> context;
};

// The configuration is built on a thread of its own with an 8 MiB stack,
// whatever the main thread was given, and the main thread waits for it: the
// context exists before anything else happens, and no other thread of the
// program runs when the switches are set afterwards.
kv::fw::AppContext build_context_on_own_thread() {
  ContextJob job{kv::config::EmbeddedAssetTable::built_in(), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto& j = *static_cast<ContextJob*>(data);
        pthread_setname_np(pthread_self(), "app-context");
        j.context = context_thread_body(std::move(j.assets));
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

void set_env_flag(const char* name) {
  if (setenv(name, "1", 1) != 0)
    fatal(std::string("failed to set environment variable ") + name + "=1: " + std::strerror(errno));
}

}  // namespace

kv::fw::AppContext context_thread_body(kv::config::EmbeddedAssetTable assets) {
  return kv::config::build_app_context(std::move(assets));
}

void set_rendering_switches() {
  for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"})
    if (!std::getenv(name)) set_env_flag(name);
}

void shell_main(int argc, char** argv) {
  auto context = build_context_on_own_thread();

  std::vector<std::string_view> args(argv, argv + argc);
  // The command-line sign-in modes end the process here, before anything of
  // the window or the display.
  kv::signin::signin_cli(args);

  set_rendering_switches();

  std::string start_address = choose_start_address(args);
  std::string title = display_title(process_environment());

  auto app = kv::fw::App::build(
      std::move(context), invoke_handler,
      [title = std::move(title), start = std::move(start_address)](const kv::fw::AppHandle& handle) mutable {
        return setup_app(handle, std::move(title), std::move(start));
      });
  if (!app) fatal("error while running kolva desktop shell: " + app.error());
  app->run();
}

}  // namespace kv::shell
