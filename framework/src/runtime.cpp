#include <kv/fw/runtime.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kv::fw {
namespace {

// Detached tasks: a few workers started on first use.
class TaskPool {
 public:
  void push(std::function<void()> task) {
    std::call_once(started_, [this] {
      unsigned n = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
      for (unsigned i = 0; i < n; ++i) std::thread([this] { work(); }).detach();
    });
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      run_guarded(task);
    }
  }
  static void run_guarded(std::function<void()>& task) {
    try {
      task();
    } catch (...) {
      // A task's failure stays inside the task; its call record, if any,
      // answers the page when it is destroyed.
    }
  }

  std::once_flag started_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
};

// Blocking work: idle threads are reused, new ones are started up to a bound,
// beyond it the work waits for a free thread.
class BlockingPool {
 public:
  void push(std::function<void()> job) {
    std::function<void()> unrunnable;
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      // An idle thread that was already woken still counts as idle until it
      // takes its job, so compare the waiting jobs with the idle threads.
      if (jobs_.size() > idle_ && threads_ < kMaxThreads) {
        try {
          std::thread([this] { work(); }).detach();
          ++threads_;
        } catch (const std::system_error&) {
          // No thread to spare: the job waits for a running one, or, when
          // there is none, ends without a result.
          if (threads_ == 0) {
            unrunnable = std::move(jobs_.back());
            jobs_.pop_back();
          }
        }
      }
    }
    cv_.notify_one();
    // Dropped outside the lock: its promise breaks, a join error to the waiter.
    unrunnable = nullptr;
  }

 private:
  static constexpr std::size_t kMaxThreads = 64;
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      bool got = cv_.wait_for(lock, std::chrono::seconds(10), [this] { return !jobs_.empty(); });
      --idle_;
      if (!got) {
        --threads_;
        return;
      }
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

TaskPool& task_pool() {
  static auto* pool = new TaskPool;  // lives until the process ends
  return *pool;
}
BlockingPool& blocking_pool() {
  static auto* pool = new BlockingPool;
  return *pool;
}

}  // namespace

void spawn(std::function<void()> task) { task_pool().push(std::move(task)); }

namespace detail {
void spawn_blocking_raw(std::function<void()> job) { blocking_pool().push(std::move(job)); }
}  // namespace detail

}  // namespace kv::fw
