// The private directory against a real temporary directory.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <kv/testing/files.hpp>
#include <kv/testing/temp_dir.hpp>

#include "kv/base/private_dir.hpp"

namespace fs = std::filesystem;
using kv::base::PrivateDirError;
using kv::testing::file_mode;
using kv::testing::write_file;

namespace {

// Hands `dir` to another user; false where this process may not.
bool give_away(const fs::path& dir) {
  const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
  return ::chown(dir.c_str(), other, other) == 0;
}

class PrivateDir : public ::testing::Test {
 protected:
  kv::testing::TempDir tmp;
  const fs::path root = tmp.path();
};

TEST_F(PrivateDir, MakeCreatesMissingParentsAndAnOwnerOnlyDirectory) {
  const fs::path dir = root / "a" / "b" / "private";
  auto fd = kv::base::make_private_dir(dir);
  ASSERT_TRUE(fd) << fd.error().path;
  EXPECT_EQ(file_mode(dir), 0700u);
  // The descriptor is the directory itself: a file made through it shows up there.
  struct stat by_fd {}, by_path {};
  ASSERT_EQ(::fstat(fd->get(), &by_fd), 0);
  ASSERT_EQ(::stat(dir.c_str(), &by_path), 0);
  EXPECT_EQ(by_fd.st_ino, by_path.st_ino);
}

TEST_F(PrivateDir, MakeTightensAnExistingDirectoryButOpenAndCreateLeaveItsMode) {
  const fs::path dir = root / "existing";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_TRUE(kv::base::create_private_dir(dir));
  ASSERT_TRUE(kv::base::open_private_dir(dir));
  EXPECT_EQ(file_mode(dir), 0755u);
  ASSERT_TRUE(kv::base::make_private_dir(dir));
  EXPECT_EQ(file_mode(dir), 0700u);
}

struct Planted {
  const char* what;
  void (*plant)(const fs::path& dir, const fs::path& elsewhere);
  PrivateDirError::Kind kind;
};

class PrivateDirRefuses : public PrivateDir, public ::testing::WithParamInterface<Planted> {};

// Whatever stands in the directory's place is refused before anything is
// made in it, and its mode stays.
TEST_P(PrivateDirRefuses, WhatWasPlantedInItsPlace) {
  const fs::path dir = root / "private";
  const fs::path elsewhere = root / "elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
  GetParam().plant(dir, elsewhere);

  for (auto* step : {&kv::base::open_private_dir, &kv::base::make_private_dir}) {
    auto fd = step(dir);
    ASSERT_FALSE(fd);
    EXPECT_EQ(fd.error().kind, GetParam().kind);
    EXPECT_EQ(fd.error().path, dir);
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(file_mode(elsewhere), 0755u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrivateDirRefuses,
    ::testing::Values(
        Planted{"link_to_a_directory",
                [](const fs::path& dir, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, dir); },
                PrivateDirError::Kind::SymbolicLink},
        Planted{"dangling_link",
                [](const fs::path& dir, const fs::path& elsewhere) { fs::create_symlink(elsewhere / "none", dir); },
                PrivateDirError::Kind::SymbolicLink},
        Planted{"plain_file", [](const fs::path& dir, const fs::path&) { write_file(dir, "not a directory"); },
                PrivateDirError::Kind::NotDirectory},
        Planted{"link_to_a_file",
                [](const fs::path& dir, const fs::path& elsewhere) {
                  write_file(elsewhere.parent_path() / "file", "x");
                  fs::create_symlink(elsewhere.parent_path() / "file", dir);
                },
                PrivateDirError::Kind::SymbolicLink}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(PrivateDir, DirectoryOfAnotherUserIsRefusedAndKeepsItsMode) {
  const fs::path dir = root / "theirs";
  ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  if (!give_away(dir)) GTEST_SKIP() << "cannot hand a directory to another user here";
  for (auto* step : {&kv::base::open_private_dir, &kv::base::make_private_dir}) {
    auto fd = step(dir);
    ASSERT_FALSE(fd);
    EXPECT_EQ(fd.error().kind, PrivateDirError::Kind::OtherOwner);
  }
  EXPECT_EQ(file_mode(dir), 0777u);
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(PrivateDir, SystemFailuresNameTheEntryAndTheError) {
  auto parent = kv::base::create_private_dir("/proc/kv-no-such-dir/private");
  ASSERT_FALSE(parent);
  EXPECT_EQ(parent.error().kind, PrivateDirError::Kind::System);
  EXPECT_EQ(parent.error().path, "/proc/kv-no-such-dir");
  EXPECT_NE(parent.error().code, 0);

  auto missing = kv::base::open_private_dir(root / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, PrivateDirError::Kind::System);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_EQ(missing.error().path, root / "missing");
}

}  // namespace
