#pragma once
// Polls for a state that comes about outside the test's control (a file a
// child writes, a zombie reaped), with an upper bound.
#include <chrono>
#include <thread>

namespace kv::testing {

// True once predicate() holds; false when timeout passed first.
template <typename Predicate>
bool wait_for(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace kv::testing
