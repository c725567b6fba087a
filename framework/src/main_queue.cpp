#include <kv/fw/main_queue.hpp>

#include <glib.h>

#include <deque>
#include <mutex>
#include <thread>

namespace kv::fw {
namespace {

struct Queue {
  std::mutex mutex;
  std::deque<MainTask> tasks;
  bool open = false;
  bool scheduled = false;
  std::thread::id main_thread;
};

Queue& queue() {
  static Queue q;
  return q;
}

gboolean drain(gpointer) {
  auto& q = queue();
  std::deque<MainTask> batch;
  {
    std::lock_guard lock(q.mutex);
    batch.swap(q.tasks);
    q.scheduled = false;
  }
  for (auto& task : batch) task();
  return G_SOURCE_REMOVE;
}

}  // namespace

void main_queue_open() {
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  q.main_thread = std::this_thread::get_id();
  q.open = true;
}

void main_queue_close() {
  auto& q = queue();
  std::deque<MainTask> dropped;
  {
    std::lock_guard lock(q.mutex);
    q.open = false;
    dropped.swap(q.tasks);
  }
  // Dropped outside the lock: destroying a task may drop a call record,
  // whose resolver then tries to post here.
}

bool on_main_thread() {
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  return q.main_thread == std::this_thread::get_id();
}

bool post_to_main(MainTask task) {
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  if (!q.open) return false;
  q.tasks.push_back(std::move(task));
  if (!q.scheduled) {
    q.scheduled = true;
    // One source drains the whole queue, so work runs in the order it came.
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
  return true;
}

bool run_on_main(MainTask task) {
  if (on_main_thread()) {
    task();
    return true;
  }
  return post_to_main(std::move(task));
}

}  // namespace kv::fw
