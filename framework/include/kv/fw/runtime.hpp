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

inline constexpr const char* kNoResult = "blocking work ended without a result";

// The work's result, or a JoinError when it threw.
template <typename Fn>
auto run_caught(Fn& fn) -> std::expected<decltype(fn()), JoinError> {
  try {
    return fn();
  } catch (const std::exception& e) {
    return std::unexpected(JoinError{e.what()});
  } catch (...) {
    return std::unexpected(JoinError{kNoResult});
  }
}
}  // namespace detail

// Runs fn on the blocking pool. The future holds its result, or a JoinError
// when the work ended without one.
template <typename Fn>
auto spawn_blocking(Fn fn) -> std::future<std::expected<decltype(fn()), JoinError>> {
  using R = decltype(fn());
  auto promise = std::make_shared<std::promise<std::expected<R, JoinError>>>();
  auto future = promise->get_future();
  detail::spawn_blocking_raw([promise, fn = std::move(fn)]() mutable { promise->set_value(detail::run_caught(fn)); });
  return future;
}

// Runs fn on the blocking pool, then hands its outcome (or a JoinError when
// the work ended without one) to then, as a task of the task pool. No thread
// waits in between, so a task that needs blocking work holds no worker.
template <typename Fn, typename Then>
void spawn_blocking_then(Fn fn, Then then) {
  using R = decltype(fn());
  using Outcome = std::expected<R, JoinError>;
  // Hands the outcome on exactly once; a job that is dropped unrun hands on
  // a join error when it goes.
  struct Continuation {
    explicit Continuation(Then t) : then(std::move(t)) {}
    Continuation(const Continuation&) = delete;
    Continuation& operator=(const Continuation&) = delete;
    Then then;
    bool done = false;
    void finish(Outcome outcome) {
      done = true;
      spawn([then = std::move(then), outcome = std::move(outcome)]() mutable { then(std::move(outcome)); });
    }
    ~Continuation() {
      if (!done) finish(std::unexpected(JoinError{detail::kNoResult}));
    }
  };
  auto next = std::make_shared<Continuation>(std::move(then));
  detail::spawn_blocking_raw([next, fn = std::move(fn)]() mutable { next->finish(detail::run_caught(fn)); });
}

}  // namespace kv::fw
