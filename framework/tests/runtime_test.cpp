// The async runtime: blocking work runs side by side, and its outcome can be
// handed on without a waiting thread.
#include <kv/fw/runtime.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Lets n jobs go on only once all n have arrived; false when they did not
// all arrive within the limit (the jobs did not run at the same time).
class Meeting {
 public:
  explicit Meeting(int n) : left_(n) {}
  bool arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (--left_ == 0) cv_.notify_all();
    return cv_.wait_for(lock, 20s, [this] { return left_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int left_;
};

TEST(BlockingPool, LongJobsPushedTogetherRunSideBySide) {
  // A first job leaves an idle thread behind; each round then pushes one
  // more long job than the pool has idle threads.
  ASSERT_EQ(kv::fw::spawn_blocking([] { return 1; }).get().value(), 1);
  for (int round = 0; round < 40; ++round) {
    int n = 2 + round % 4;
    auto meeting = std::make_shared<Meeting>(n);
    std::vector<std::future<std::expected<bool, kv::fw::JoinError>>> jobs;
    for (int i = 0; i < n; ++i) jobs.push_back(kv::fw::spawn_blocking([meeting] { return meeting->arrive_and_wait(); }));
    for (auto& job : jobs) EXPECT_TRUE(job.get().value()) << n << " jobs at once";
  }
}

TEST(BlockingPool, WorkThatThrowsIsAJoinError) {
  auto outcome = kv::fw::spawn_blocking([]() -> int { throw std::runtime_error("gone"); }).get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().what, "gone");
}

// What a continuation was handed, and on which thread.
struct Handed {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::expected<std::string, kv::fw::JoinError>> outcomes;

  void add(std::expected<std::string, kv::fw::JoinError> outcome) {
    std::lock_guard lock(mutex);
    outcomes.push_back(std::move(outcome));
    cv.notify_all();
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 30s, [&] { return outcomes.size() >= n; });
  }
};

TEST(BlockingPool, OutcomesAreHandedOnWithoutAWaitingWorker) {
  // More long jobs than the task pool has workers: each continuation is a
  // task of its own, so none of them waits for its job meanwhile.
  constexpr int kJobs = 8;
  auto meeting = std::make_shared<Meeting>(kJobs);
  auto handed = std::make_shared<Handed>();
  for (int i = 0; i < kJobs; ++i) {
    kv::fw::spawn([handed, meeting, i] {
      kv::fw::spawn_blocking_then(
          [meeting, i] { return meeting->arrive_and_wait() ? "job " + std::to_string(i) : std::string("alone"); },
          [handed](std::expected<std::string, kv::fw::JoinError> outcome) { handed->add(std::move(outcome)); });
    });
  }
  kv::fw::spawn_blocking_then([]() -> std::string { throw std::runtime_error("failed"); },
                              [handed](std::expected<std::string, kv::fw::JoinError> outcome) {
                                handed->add(std::move(outcome));
                              });
  ASSERT_TRUE(handed->wait_for(kJobs + 1));
  std::lock_guard lock(handed->mutex);
  int jobs = 0, failed = 0;
  for (auto& outcome : handed->outcomes) {
    if (outcome) {
      EXPECT_TRUE(outcome->starts_with("job ")) << *outcome;
      ++jobs;
    } else {
      EXPECT_EQ(outcome.error().what, "failed");
      ++failed;
    }
  }
  EXPECT_EQ(jobs, kJobs);
  EXPECT_EQ(failed, 1);
}

}  // namespace
