#include "kv/shell/tts/tts.hpp"

#include <kv/testing/env_guard.hpp>
#include <kv/testing/files.hpp>
#include <kv/testing/temp_dir.hpp>
#include <kv/testing/wait_for.hpp>
#include <kv/testing/zombies.hpp>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace tts = kv::shell::tts;
using Args = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

using kv::testing::wait_for;
using kv::testing::zombie_children;

// Mode 0750 makes the script executable, which `which` and the start by name both need.
void write_script(const fs::path& path, const std::string& body) { kv::testing::write_file(path, body, 0750); }

// PATH is made of directories set up here: the recording stand-in, a
// directory holding only `which`, so nothing else on the machine is found.
class TtsCommands : public ::testing::Test {
 protected:
  // Spawned programs inherit this process's environment, so the log path and PATH set here reach
  // both `which` and the tool.
  void SetUp() override {
    which_only_ = tmp_.path() / "which-only";
    fs::create_directory(which_only_);
    fs::create_symlink("/usr/bin/which", which_only_ / "which");
    log_ = tmp_.path() / "spd-say.log";
    env_.set("KV_STUB_LOG", log_.string());
    use_path({KV_STUBS_DIR, which_only_});
  }

  void use_path(std::initializer_list<fs::path> dirs) {
    std::string value;
    // The colon goes only between entries. A leading one would make an empty entry, which means
    // the current directory.
    for (const auto& d : dirs) value += (value.empty() ? "" : ":") + d.string();
    env_.set("PATH", value);
  }

  // Argument vectors recorded by the stand-in, in call order.
  std::vector<Args> recorded() const {
    std::vector<Args> out;
    // When nothing has run there is no log; the stream fails to open, the loop ends at once and
    // the result is empty.
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      const auto j = nlohmann::json::parse(line);
      // The tool must have been started by its bare name, not by a resolved path.
      EXPECT_EQ(j.at("argv0"), "spd-say");
      out.push_back(j.at("args").get<Args>());
    }
    return out;
  }

  // The speaking process runs on alone: wait until it has recorded.
  std::vector<Args> recorded_at_least(std::size_t n) const {
    std::vector<Args> calls;
    // The predicate stores each reading in calls, so the last one is returned even when n was
    // never reached, and the caller's comparison then shows what was missing.
    wait_for([&] { return (calls = recorded()).size() >= n; }, 10s);
    return calls;
  }

  kv::testing::TempDir tmp_;
  kv::testing::EnvGuard env_;
  fs::path which_only_;
  fs::path log_;
};

// name becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores. The strings are owned because the table is built inside a function.
struct SpeakCase {
  const char* name;
  std::string text;
  std::optional<std::string> lang;
  std::optional<float> rate;
  std::optional<Args> spoken;  // nothing: no process is run at all
};

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::vector<SpeakCase> speak_cases() {
  // One unit is four two-byte letters and a space: 5 values in 9 bytes. 100 units make 500 values,
  // and the limit of 400 keeps 80 units, hence the 80 * 9 bytes expected below.
  const std::string persian500 = repeat("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 ", 100);  // "salam " x100
  // In blanks_400_then_word the blank test sees the text after the cut: the word starts at value
  // 401, so only blanks remain and nothing is run. With blanks_around_words_kept the text is
  // passed on untrimmed.
  return {
      {"rate_5", "hello", std::nullopt, 5.0f, Args{"-r", "100", "--", "hello"}},
      {"rate_0", "hello", std::nullopt, 0.0f, Args{"-r", "-90", "--", "hello"}},
      {"rate_minus_3", "hello", std::nullopt, -3.0f, Args{"-r", "-90", "--", "hello"}},
      {"rate_absent", "hello", std::nullopt, std::nullopt, Args{"-r", "0", "--", "hello"}},
      {"rate_1_25", "hello", std::nullopt, 1.25f, Args{"-r", "25", "--", "hello"}},
      {"rate_0_105", "hello", std::nullopt, static_cast<float>(0.105), Args{"-r", "-90", "--", "hello"}},
      {"lang_fa_IR", "salam", "fa-IR", std::nullopt, Args{"-r", "0", "-l", "fa", "--", "salam"}},
      {"lang_en_US_UTF8", "hi", "en_US.UTF-8", std::nullopt, Args{"-r", "0", "-l", "en", "--", "hi"}},
      {"lang_empty", "hi", "", std::nullopt, Args{"-r", "0", "-l", "", "--", "hi"}},
      {"text_starting_with_dash", "-C --help", std::nullopt, std::nullopt,
       Args{"-r", "0", "--", "-C --help"}},
      {"ascii_500_cut_to_400", repeat("abcde", 100), std::nullopt, std::nullopt,
       Args{"-r", "0", "--", repeat("abcde", 80)}},
      {"persian_500_cut_to_400", persian500, "fa-IR", std::nullopt,
       Args{"-r", "0", "-l", "fa", "--", persian500.substr(0, 80 * 9)}},
      {"emoji_cut_by_scalar_values", repeat("a\xF0\x9F\x98\x80", 250), std::nullopt, std::nullopt,
       Args{"-r", "0", "--", repeat("a\xF0\x9F\x98\x80", 200)}},
      {"blanks_around_words_kept", "   two words \t", std::nullopt, std::nullopt,
       Args{"-r", "0", "--", "   two words \t"}},
      {"blanks_400_then_word", repeat(" ", 400) + "word", std::nullopt, 1.0f, std::nullopt},
      {"unicode_blanks_only", "\xC2\xA0\xE3\x80\x80\xE2\x80\x83\n", "fa-IR", std::nullopt,
       std::nullopt},
      {"empty", "", std::nullopt, std::nullopt, std::nullopt},
  };
}

// TtsCommands is already a Test, so the parameter comes from WithParamInterface; TestWithParam
// would add a second Test base.
class SpeakRequests : public TtsCommands, public ::testing::WithParamInterface<SpeakCase> {};

TEST_P(SpeakRequests, RecordedArgumentVectors) {
  const SpeakCase& c = GetParam();
  std::optional<std::string_view> lang;
  // The view points into the parameter object, which lives as long as the test.
  if (c.lang) lang = *c.lang;
  const auto result = tts::tts_speak(c.text, lang, c.rate);
  // The message is evaluated only on failure, which is when error() may be read.
  ASSERT_TRUE(result.has_value()) << result.error();
  if (!c.spoken) {
    // A blank text runs nothing, not even the cancel.
    std::this_thread::sleep_for(100ms);
    // An absence cannot be polled for, so the pause gives an unwanted process time to leave a
    // record.
    EXPECT_TRUE(recorded().empty());
    return;
  }
  const auto calls = recorded_at_least(2);
  // Stops here on a wrong count, because the lines below index both entries.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (Args{"-C"}));  // cancel first, waited for
  EXPECT_EQ(calls[1], *c.spoken);
}

INSTANTIATE_TEST_SUITE_P(Table, SpeakRequests, ::testing::ValuesIn(speak_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TtsCommands, BackendIsFoundByNameThroughWhich) {
  EXPECT_EQ(tts::find_tts_backend(), std::optional<std::string>("spd-say"));
  use_path({which_only_});
  EXPECT_EQ(tts::find_tts_backend(), std::nullopt);
  // Without `which` itself there is no way to look: no backend.
  use_path({KV_STUBS_DIR});
  // The start of `which` fails or ends with a non-zero status, and both count as no backend.
  EXPECT_EQ(tts::find_tts_backend(), std::nullopt);
}

TEST_F(TtsCommands, StopCancelsOnce) {
  tts::tts_stop();
  // No polling is needed: tts_stop returns after the cancel run has ended.
  EXPECT_EQ(recorded(), (std::vector<Args>{{"-C"}}));
}

TEST_F(TtsCommands, NoBackend) {
  use_path({which_only_});
  const auto result = tts::tts_speak("hello", std::nullopt, std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "no tts backend");
  // Even a blank text is refused first: the probe comes before the text.
  const auto blank = tts::tts_speak("  ", std::nullopt, std::nullopt);
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error(), "no tts backend");
  tts::tts_stop();
  // The missing log proves that neither the refused requests nor the stop started the tool.
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(TtsCommands, FailedStartAnswersTheSystemError) {
  // Found by `which` (it is executable) but its interpreter does not exist.
  const fs::path broken = tmp_.path() / "broken";
  fs::create_directory(broken);
  // The system reports a missing interpreter as "no such file", although the script itself exists.
  write_script(broken / "spd-say", "#!/nonexistent/interpreter\n");
  use_path({broken, which_only_});
  // The cancel run fails to start in the same way, but that failure is ignored; the error checked
  // here comes from the speaking run.
  const auto result = tts::tts_speak("hello", std::nullopt, std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
}

TEST_F(TtsCommands, TextWithNulByteIsRefusedNotCut) {
  // The length of 8 covers "say", the NUL and "this"; without it the string would end at the NUL.
  const auto result = tts::tts_speak(std::string("say\0this", 8), std::nullopt, std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Invalid argument (os error 22)");
  // The cancel runs before the text reaches spawn, so it is recorded although the text is then
  // refused.
  EXPECT_EQ(recorded(), (std::vector<Args>{{"-C"}}));
}

TEST_F(TtsCommands, SecondSpeakCancelsTheFirst) {
  ASSERT_TRUE(tts::tts_speak("one", std::nullopt, std::nullopt));
  // Without this wait the first speaking run could record itself after the second cancel and
  // change the order compared below.
  recorded_at_least(2);
  ASSERT_TRUE(tts::tts_speak("two", std::nullopt, std::nullopt));
  EXPECT_EQ(recorded_at_least(4), (std::vector<Args>{{"-C"},
                                                      {"-r", "0", "--", "one"},
                                                      {"-C"},
                                                      {"-r", "0", "--", "two"}}));
}

TEST_F(TtsCommands, SpeakingProcessLeavesNoZombie) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tts::tts_speak("hello", std::nullopt, std::nullopt));
  // Three requests give three cancels and three speaking runs.
  ASSERT_EQ(recorded_at_least(6).size(), 6u);
  std::vector<pid_t> zombies;
  // A process leaves its record before it exits and is reaped, so the list may take a moment to
  // become empty.
  wait_for([&] { return (zombies = zombie_children()).empty(); });
  EXPECT_TRUE(zombies.empty()) << zombies.size() << " zombie children left";
}

// Captures what this process writes to its standard output and error.
class StdioCapture {
 public:
  // Redirects the descriptors themselves, because child processes inherit those and not this
  // process's stream buffers. The flush first sends text that is already buffered to the old
  // output, where it belongs.
  explicit StdioCapture(const fs::path& file) {
    fflush(stdout);
    fflush(stderr);
    fd_ = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    saved_out_ = dup(STDOUT_FILENO);
    saved_err_ = dup(STDERR_FILENO);
    // Both descriptors share one open file and one offset, so output and error text line up in the
    // order written instead of overwriting each other.
    dup2(fd_, STDOUT_FILENO);
    dup2(fd_, STDERR_FILENO);
  }
  ~StdioCapture() {
    // The saved copies must be put back before they are closed.
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_err_, STDERR_FILENO);
    close(saved_out_);
    close(saved_err_);
    close(fd_);
  }
  // A copy would restore and close the same descriptors a second time.
  StdioCapture(const StdioCapture&) = delete;
  StdioCapture& operator=(const StdioCapture&) = delete;

 private:
  int fd_ = -1;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

TEST_F(TtsCommands, ToolOutputReachesTheConsoleOnlyForTheCancel) {
  const fs::path chatty = tmp_.path() / "chatty";
  fs::create_directory(chatty);
  const fs::path done = tmp_.path() / "done";
  // The script writes to the done file last, so a line there means that its output and error text
  // are already written.
  write_script(chatty / "spd-say",
               "#!/bin/sh\necho \"out $*\"\necho \"err $*\" >&2\necho \"$*\" >> '" +
                   done.string() + "'\n");
  use_path({chatty, which_only_});
  const fs::path console = tmp_.path() / "console";
  {
    // The inner scope restores the console before the result is checked, so test messages do not
    // end up in the captured file. An early return from the assertion restores it too.
    StdioCapture capture(console);
    ASSERT_TRUE(tts::tts_speak("hi", std::nullopt, std::nullopt));
    // Both runs have recorded their arguments.
    wait_for([&] {
      // Two lines are expected, one for the cancel and one for the speaking run.
      const std::string text = kv::testing::read_file(done);
      return std::count(text.begin(), text.end(), '\n') >= 2;
    }, 10s);
  }
  const std::string seen = kv::testing::read_file(console);
  // `which` printed its path to nowhere; the cancel run shares the console;
  // the speaking run is silent.
  EXPECT_EQ(seen, "out -C\nerr -C\n");
}

}  // namespace
