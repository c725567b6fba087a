#pragma once
// The async runtime: a few worker threads for detached tasks, and a bounded,
// growing pool for blocking work whose outcome can be awaited.
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace kv::fw {

struct JoinError {
  std::string what;
};

// Runs the task on a worker thread; nothing waits for it.
void spawn(std::function<void()> task);

namespace detail {
void spawn_blocking_raw(std::function<void()> job);
}

// Runs fn on the blocking pool. The future holds its result, or a JoinError
// when the work ended without one.
template <typename Fn>
auto spawn_blocking(Fn fn) -> std::future<std::expected<decltype(fn()), JoinError>> {
  using R = decltype(fn());
  auto promise = std::make_shared<std::promise<std::expected<R, JoinError>>>();
  auto future = promise->get_future();
  detail::spawn_blocking_raw([promise, fn = std::move(fn)]() mutable {
    try {
      promise->set_value(fn());
    } catch (const std::exception& e) {
      promise->set_value(std::unexpected(JoinError{e.what()}));
    } catch (...) {
      promise->set_value(std::unexpected(JoinError{"blocking work ended without a result"}));
    }
  });
  return future;
}

}  // namespace kv::fw
