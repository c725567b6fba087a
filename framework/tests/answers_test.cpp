// Many calls answered from the runtime's threads while the GLib main loop
// runs: every answer reaches its sink exactly once, on the main thread, in
// the order each thread gave them, and a call dropped unanswered still
// answers. Built in the race detector's build too.
#include <kv/fw/invoke.hpp>
#include <kv/fw/main_queue.hpp>
#include <kv/fw/runtime.hpp>

#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using kv::fw::CommandResult;
using kv::fw::Invoke;
using kv::fw::Json;
using kv::fw::Resolver;

constexpr int kCalls = 600;

// What the sinks saw; touched on the main thread only, so any sink run
// elsewhere is a data race the detector reports, and a failed check here.
struct Seen {
  std::map<int, std::vector<std::string>> answers;
  std::vector<int> arrival;
  int off_main = 0;
  int total = 0;
};

class Answers : public testing::Test {
 protected:
  GMainLoop* loop_ = g_main_loop_new(nullptr, FALSE);
  Seen seen_;
  int expected_ = 0;

  ~Answers() override { g_main_loop_unref(loop_); }

  Resolver resolver(int id) {
    ++expected_;
    return Resolver([this, id](CommandResult result) {
      if (!kv::fw::on_main_thread()) ++seen_.off_main;
      seen_.answers[id].push_back(result ? result->dump() : "err:" + result.error());
      seen_.arrival.push_back(id);
      if (++seen_.total == expected_) g_main_loop_quit(loop_);
    });
  }

  Invoke call(int id, Json args) {
    return Invoke("cmd-" + std::to_string(id), std::move(args), nullptr, nullptr, resolver(id), {});
  }

  // Runs the loop until every sink has run once, or fails after a bound that
  // only a lost answer reaches.
  void run_until_all_answered() {
    auto* guard = g_timeout_source_new_seconds(60);
    g_source_set_callback(
        guard, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; }, loop_,
        nullptr);
    g_source_attach(guard, nullptr);
    g_main_loop_run(loop_);
    g_source_destroy(guard);
    g_source_unref(guard);
  }
};

TEST_F(Answers, FromTasksBlockingWorkAndDroppedCallsAllReachTheMainThread) {
  for (int id = 0; id < kCalls; ++id) {
    auto owned = std::make_shared<Invoke>(call(id, Json::object({{"n", static_cast<unsigned>(id)}})));
    switch (id % 4) {
      case 0:  // a task reads its argument and answers
        kv::fw::spawn([owned] {
          auto n = owned->optional_u64("n");
          owned->resolve(n && *n ? CommandResult(Json(**n)) : CommandResult(std::unexpected(std::string("no n"))));
        });
        break;
      case 1:  // blocking work, answered by the task that follows it
        kv::fw::spawn([owned] {
          kv::fw::spawn_blocking_then([owned] { return owned->command().size(); },
                                      [owned](std::expected<std::size_t, kv::fw::JoinError> size) {
                                        owned->resolve(Json(size ? *size : 0));
                                                                    });
        });
        break;
      case 2:  // the task drops the call without an answer
        kv::fw::spawn([owned]() mutable {
          owned.reset();
        });
        break;
      default:  // answered twice from a task: only the first counts
        kv::fw::spawn([owned] {
          owned->resolve(Json("first"));
          owned->resolve(Json("second"));
        });
    }
  }
  run_until_all_answered();

  EXPECT_EQ(seen_.total, kCalls);
  EXPECT_EQ(seen_.off_main, 0);
  ASSERT_EQ(static_cast<int>(seen_.answers.size()), kCalls);
  for (auto& [id, answers] : seen_.answers) {
    ASSERT_EQ(answers.size(), 1u) << id;
    std::string want;
    switch (id % 4) {
      case 0: want = std::to_string(id); break;
      case 1: want = std::to_string(("cmd-" + std::to_string(id)).size()); break;
      case 2: want = "err:command ended without an answer"; break;
      default: want = "\"first\"";
    }
    EXPECT_EQ(answers.front(), want) << id;
  }
}

TEST_F(Answers, AnswersFromOneThreadArriveInTheirOrder) {
  std::vector<std::shared_ptr<Invoke>> calls;
  for (int id = 0; id < kCalls; ++id) calls.push_back(std::make_shared<Invoke>(call(id, Json::object())));
  std::thread answering([calls = std::move(calls)]() mutable {
    for (std::size_t i = 0; i < calls.size(); ++i) calls[i]->resolve(Json(static_cast<int>(i)));
    calls.clear();
  });
  run_until_all_answered();
  answering.join();
  std::vector<int> in_turn;
  for (int id = 0; id < kCalls; ++id) in_turn.push_back(id);
  EXPECT_EQ(seen_.arrival, in_turn);
  for (auto& [id, answers] : seen_.answers) EXPECT_EQ(answers, std::vector<std::string>{std::to_string(id)});
  EXPECT_EQ(seen_.off_main, 0);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // This thread runs the loop: it is the main thread of the queue.
  kv::fw::main_queue_open();
  return RUN_ALL_TESTS();
}
