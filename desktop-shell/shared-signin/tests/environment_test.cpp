// The sign-in directory's name and the shared sign-in switch, both read from
// the environment.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <kv/signin/signin_dir.hpp>
#include <kv/signin/switch.hpp>

#include <kv/testing/env_guard.hpp>

namespace {

using kv::testing::EnvGuard;
using Opt = std::optional<std::string>;

// An empty Opt means the variable is unset, while "" means it is set but empty. The rows rely on
// that difference, and they are filled by position: override, runtime, TMPDIR, HOME.
struct DirCase {
  const char* name;
  Opt signin_dir, runtime, tmpdir, home;
  std::string expected;
};

class SigninDir : public ::testing::TestWithParam<DirCase> {};

// Each row states all four variables, so nothing from the environment of the test run can decide
// the result.
TEST_P(SigninDir, Path) {
  const auto& c = GetParam();
  EnvGuard env;
  env.set("KOLVA_SIGNIN_DIR", c.signin_dir);
  env.set("XDG_RUNTIME_DIR", c.runtime);
  env.set("TMPDIR", c.tmpdir);
  env.set("HOME", c.home);
  EXPECT_EQ(kv::signin::signin_dir().string(), c.expected);
}

// A non-empty override is returned as it stands, with no suffix. Otherwise the parent is a
// non-empty XDG_RUNTIME_DIR, then TMPDIR if set, then /tmp. An empty TMPDIR still counts as set
// and leaves a bare relative name. The suffix depends on HOME alone: /root gives d5b83f0a under
// each parent, and an unset, empty or non-UTF-8 HOME share 84222325.
INSTANTIATE_TEST_SUITE_P(
    Table, SigninDir,
    ::testing::Values(
        DirCase{"home_unset", {}, "/run/user/1000", {}, {}, "/run/user/1000/kolva-signin-84222325"},
        DirCase{"home_root", {}, "/run/user/0", {}, "/root", "/run/user/0/kolva-signin-d5b83f0a"},
        DirCase{"home_empty_same_as_unset", {}, "/r", {}, "", "/r/kolva-signin-84222325"},
        DirCase{"home_not_utf8_same_as_unset", {}, "/r", {}, "/home/\xff", "/r/kolva-signin-84222325"},
        DirCase{"override", "/custom/dir", "/r", "/t", "/root", "/custom/dir"},
        DirCase{"override_relative", "rel/dir", "/r", {}, "/root", "rel/dir"},
        DirCase{"override_empty_ignored", "", "/r", {}, "/root", "/r/kolva-signin-d5b83f0a"},
        DirCase{"runtime_empty_falls_back_to_tmpdir", {}, "", "/var/tmp", "/root", "/var/tmp/kolva-signin-d5b83f0a"},
        DirCase{"no_runtime_no_tmpdir", {}, {}, {}, "/root", "/tmp/kolva-signin-d5b83f0a"},
        DirCase{"tmpdir_empty_gives_bare_name", {}, {}, "", "/root", "kolva-signin-d5b83f0a"},
        DirCase{"runtime_trailing_slash", {}, "/run/user/0/", {}, "/root", "/run/user/0/kolva-signin-d5b83f0a"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SigninDirName, HashIsPaddedLowerHex) {
  // A HOME whose hash has leading zero digits keeps all eight digits.
  EnvGuard env;
  // An override would replace the whole path, and there would be no hash to look at.
  env.set("KOLVA_SIGNIN_DIR", std::nullopt);
  env.set("XDG_RUNTIME_DIR", "/r");
  for (const char* home : {"a", "/home/user", "/home/\xd8\xa7"}) {
    env.set("HOME", home);
    const std::string name = kv::signin::signin_dir().filename().string();
    // Must come before the digit check: searching from beyond the end of a short name also gives
    // npos and would pass.
    ASSERT_EQ(name.size(), std::string("kolva-signin-").size() + 8) << name;
    // 13 is the length of "kolva-signin-", so the search covers just the hash. An upper-case digit
    // would be found and fail.
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 13), std::string::npos) << name;
  }
  env.set("HOME", "a");  // FNV-1a of "a": low 32 bits of 0xaf63dc4c8601ec8c
  EXPECT_EQ(kv::signin::signin_dir().string(), "/r/kolva-signin-8601ec8c");
}

struct SwitchCase {
  const char* name;
  Opt value;
  bool enabled;
};

class SharedSigninSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SharedSigninSwitch, Reads) {
  EnvGuard env;
  env.set("KOLVA_SHARED_SIGNIN", GetParam().value);
  EXPECT_EQ(kv::signin::shared_signin_enabled(), GetParam().enabled);
}

// Only a value that is exactly "0" after trimming white space turns the switch off. "00", "false",
// the empty string and "0\xff" all leave it on, as does an unset variable.
INSTANTIATE_TEST_SUITE_P(
    Table, SharedSigninSwitch,
    ::testing::Values(SwitchCase{"unset", {}, true}, SwitchCase{"zero", "0", false},
                      SwitchCase{"zero_padded", " 0 ", false}, SwitchCase{"zero_tabs_lines", "\t0\n", false},
                      SwitchCase{"double_zero", "00", true}, SwitchCase{"false_word", "false", true},
                      SwitchCase{"empty", "", true}, SwitchCase{"one", "1", true},
                      SwitchCase{"not_utf8", "0\xff", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Both reads happen in one process, so a value cached at the first call would fail the second
// check.
TEST(SharedSigninSwitchLive, ReadAnewEachCall) {
  EnvGuard env;
  env.set("KOLVA_SHARED_SIGNIN", "0");
  EXPECT_FALSE(kv::signin::shared_signin_enabled());
  env.set("KOLVA_SHARED_SIGNIN", "1");
  EXPECT_TRUE(kv::signin::shared_signin_enabled());
}

}  // namespace
