#pragma once
// Work handed to the GTK main thread from any thread, run in the order it was
// queued.
#include <functional>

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

}  // namespace kv::fw
