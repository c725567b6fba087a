#pragma once
// Work handed to the GTK main thread from any thread, run in the order it was
// queued.
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace kv::fw {

using MainTask = std::function<void()>;

// Marks the calling thread as the main thread and opens the queue.
void main_queue_open();
// Closes the queue: later posts fail, queued work is dropped.
void main_queue_close();
bool on_main_thread();
// Queues the work; false when the loop has ended. Never runs it inline.
bool post_to_main(MainTask task);
// Runs the work now on the main thread, else queues it.
bool run_on_main(MainTask task);

// Runs fn on the main thread and waits for its result: at once on the main
// thread, else queued; nothing when the loop ended before it ran.
template <typename Fn>
auto call_on_main(Fn fn) -> std::optional<decltype(fn())> {
  using R = decltype(fn());
  if (on_main_thread()) return fn();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  if (!post_to_main([promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); })) return std::nullopt;
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

}  // namespace kv::fw
