// Each test here runs in its own process (see CMakeLists.txt): the answer of
// tts_available is fixed by the first call of a process.
#include "kv/shell/tts/tts.hpp"

#include <kv/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
namespace tts = kv::shell::tts;

namespace {

// A directory holding only `which`, so nothing else on the machine is found.
class WhichOnlyDir {
 public:
  WhichOnlyDir() { fs::create_symlink("/usr/bin/which", dir_.path() / "which"); }
  const fs::path& path() const { return dir_.path(); }

 private:
  kv::testing::TempDir dir_;
};

TEST(TtsAvailable, PresentAtFirstCallStaysPresent) {
  WhichOnlyDir which_only;
  const std::string with_tool = std::string(KV_STUBS_DIR) + ":" + which_only.path().string();
  setenv("PATH", with_tool.c_str(), 1);
  EXPECT_TRUE(tts::tts_available());
  setenv("PATH", which_only.path().c_str(), 1);
  ASSERT_EQ(tts::find_tts_backend(), std::nullopt);  // the tool is gone now
  EXPECT_TRUE(tts::tts_available());
}

TEST(TtsAvailable, AbsentAtFirstCallStaysAbsent) {
  WhichOnlyDir which_only;
  setenv("PATH", which_only.path().c_str(), 1);
  EXPECT_FALSE(tts::tts_available());
  const std::string with_tool = std::string(KV_STUBS_DIR) + ":" + which_only.path().string();
  setenv("PATH", with_tool.c_str(), 1);
  ASSERT_EQ(tts::find_tts_backend(), std::optional<std::string>("spd-say"));
  EXPECT_FALSE(tts::tts_available());
}

}  // namespace
