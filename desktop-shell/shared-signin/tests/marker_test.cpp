/*
 * Checks the signed-out-at marker, a file holding one decimal number of milliseconds.
 * parse_signed_out_at turns its text into a number, read_signed_out_at does so for the file in a
 * directory, and advance_signed_out_at writes a newer value and returns it. Anything missing or
 * unreadable as a number counts as 0. The later tests plant links, FIFOs and a directory of
 * another user, where reading gives 0 and advancing must change nothing.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <kv/signin/clock.hpp>
#include <kv/signin/marker.hpp>

#include <kv/testing/files.hpp>
#include <kv/testing/temp_dir.hpp>

#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using kv::signin::testing::plant_unusable;
using kv::signin::testing::Unusable;
using kv::signin::testing::UnusableCase;
using kv::signin::testing::what_is_at;
using kv::testing::file_mode;
using kv::testing::read_file;
using kv::testing::TempDir;
using kv::testing::write_file;

struct ParseCase {
  const char* name;
  std::string text;
  std::int64_t value;
};

class MarkerText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MarkerText, Parses) {
  EXPECT_EQ(kv::signin::parse_signed_out_at(GetParam().text), GetParam().value) << GetParam().text;
}

// Unicode white space is trimmed, then one optional sign and digits must fill the whole text. Any
// failure gives 0, including a number too large: 9223372036854775808 is not cut down to the
// maximum. The "nul" row passes its length so that the NUL is part of the text.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkerText,
    ::testing::Values(ParseCase{"padded", " 1700000000000\n", 1700000000000},
                      ParseCase{"plus", "+5", 5}, ParseCase{"minus", "-5", -5},
                      ParseCase{"letter_after", "12a", 0}, ParseCase{"empty", "", 0},
                      ParseCase{"blank", " \n\t", 0}, ParseCase{"lone_plus", "+", 0},
                      ParseCase{"lone_minus", "-", 0}, ParseCase{"plus_minus", "+-5", 0},
                      ParseCase{"double_plus", "++5", 0},
                      ParseCase{"max", "9223372036854775807", INT64_MAX},
                      ParseCase{"over_max", "9223372036854775808", 0},
                      ParseCase{"min", "-9223372036854775808", INT64_MIN},
                      ParseCase{"inner_space", "1 2", 0}, ParseCase{"fraction", "1.5", 0},
                      ParseCase{"unicode_space", "\u00a07\u2003", 7},
                      ParseCase{"not_utf8", "5\xff", 0}, ParseCase{"nul", std::string("5\0", 2), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A directory without a marker and a directory that does not exist give the same 0.
TEST(MarkerFile, MissingReadsZero) {
  TempDir tmp;
  EXPECT_EQ(kv::signin::read_signed_out_at(tmp.path()), 0);
  EXPECT_EQ(kv::signin::read_signed_out_at(tmp.path() / "absent"), 0);
}

TEST(MarkerFile, ReadsTheDirectorysMarker) {
  TempDir tmp;
  write_file(tmp.path() / "signed-out-at", " 1700000000000\n");
  EXPECT_EQ(kv::signin::read_signed_out_at(tmp.path()), 1700000000000);
}

TEST(MarkerFile, AdvanceWithoutMarkerWritesNow) {
  TempDir tmp;
  // Neither "a" nor "signin" exists yet, so the advance has to create both levels.
  const fs::path dir = tmp.path() / "a" / "signin";
  const std::int64_t before = kv::signin::now_ms();
  const std::int64_t v = kv::signin::advance_signed_out_at(dir);
  EXPECT_GE(v, before);
  EXPECT_LE(v, kv::signin::now_ms());
  EXPECT_EQ(read_file(dir / "signed-out-at"), std::to_string(v) + "\n");
  EXPECT_EQ(file_mode(dir), 0700u);
  EXPECT_EQ(kv::signin::read_signed_out_at(dir), v);
}

struct AdvanceCase {
  const char* name;
  std::string present;
  bool expect_now;  // else present + 1
  // Read only when expect_now is false; the other rows put 0 here.
  std::int64_t plus_one;
};

class MarkerAdvance : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(MarkerAdvance, MovesForward) {
  const auto& c = GetParam();
  TempDir tmp;
  write_file(tmp.path() / "signed-out-at", c.present);
  const std::int64_t before = kv::signin::now_ms();
  const std::int64_t v = kv::signin::advance_signed_out_at(tmp.path());
  if (c.expect_now) {
    EXPECT_GE(v, before);
    EXPECT_LE(v, kv::signin::now_ms());
  } else {
    EXPECT_EQ(v, c.plus_one);
  }
  EXPECT_EQ(read_file(tmp.path() / "signed-out-at"), std::to_string(v) + "\n");
}

// The old value plus one wins only if it is ahead of the clock: 99999999999999 becomes
// 100000000000000, while 5 would give 6 and loses to the present time. Text that is no number
// counts as 0. The largest value wraps to a negative one when one is added, so it loses too.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkerAdvance,
    ::testing::Values(AdvanceCase{"future", "99999999999999\n", false, 100000000000000},
                      AdvanceCase{"past", "5\n", true, 0},
                      AdvanceCase{"not_a_number", "soon\n", true, 0},
                      AdvanceCase{"largest_wraps_to_now", "9223372036854775807\n", true, 0},
                      AdvanceCase{"negative", "-3\n", true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls this close together can see the same clock value. The marker then moves by one, so a later
// sign-out still has a larger number.
TEST(MarkerAdvance, SameMillisecondStillMovesForward) {
  TempDir tmp;
  const std::int64_t a = kv::signin::advance_signed_out_at(tmp.path());
  const std::int64_t b = kv::signin::advance_signed_out_at(tmp.path());
  const std::int64_t c = kv::signin::advance_signed_out_at(tmp.path());
  EXPECT_GT(b, a);
  EXPECT_GT(c, b);
}

// The 0700 mode is for a directory that the advance creates; one that is already there keeps its
// own mode.
TEST(MarkerAdvance, KeepsAnExistingDirectorysMode) {
  TempDir tmp;
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  kv::signin::advance_signed_out_at(tmp.path());
  EXPECT_EQ(file_mode(tmp.path()), 0755u);
}

// A sign-in directory planted as a symbolic link (for example in a shared
// /tmp) is never read through or written into.
TEST(MarkerUnsafeDirectory, SymlinkedDirectory) {
  TempDir tmp;
  const fs::path real = tmp.path() / "real";
  fs::create_directory(real);
  write_file(real / "signed-out-at", "42\n");
  const fs::path link = tmp.path() / "link";
  fs::create_directory_symlink(real, link);
  EXPECT_EQ(kv::signin::read_signed_out_at(link), 0);
  kv::signin::advance_signed_out_at(link);
  // The file behind the link is checked through its real path, because reading through the link
  // gives 0 whether or not the file was changed.
  EXPECT_EQ(read_file(real / "signed-out-at"), "42\n");
}

// Only a regular file is read or written as the marker: a FIFO would block
// the start-up's read forever, a link would lead elsewhere. Each reads as 0
// and is left as it was by a sign-out.
class MarkerUnusableFile : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(MarkerUnusableFile, ReadsZeroAndIsLeftAlone) {
  TempDir tmp;
  const fs::path marker = tmp.path() / "signed-out-at";
  ASSERT_TRUE(plant_unusable(marker, GetParam().kind, "42\n"));
  // Taken before the calls and compared after them, so a marker that was replaced, removed or
  // written to shows up as a difference.
  const std::string before = what_is_at(marker);
  EXPECT_EQ(kv::signin::read_signed_out_at(tmp.path()), 0);
  kv::signin::advance_signed_out_at(tmp.path());
  EXPECT_EQ(what_is_at(marker), before);
  // A linked file lives beside the marker under ".target" and must keep its 42. For the other
  // kinds nothing may have appeared at that path.
  EXPECT_EQ(what_is_at(marker.string() + ".target"),
            GetParam().kind == Unusable::SymlinkToFile ? "file 42\n" : "nothing");
}

INSTANTIATE_TEST_SUITE_P(Table, MarkerUnusableFile, ::testing::ValuesIn(kv::signin::testing::unusable_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A FIFO that another process holds open for writing still reads as 0 at
// once instead of waiting for its writer.
TEST(MarkerUnusableFile, FifoWithAWriter) {
  TempDir tmp;
  const fs::path marker = tmp.path() / "signed-out-at";
  ASSERT_TRUE(plant_unusable(marker, Unusable::Fifo, ""));
  // The reading end comes first and does not block. Opening a FIFO for writing waits for a reader,
  // and this one thread has to open both ends.
  const int reader = ::open(marker.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int writer = ::open(marker.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // Leaves a valid number waiting in the FIFO, so a result of 0 shows that the content was not
  // used.
  ASSERT_EQ(::write(writer, "7\n", 2), 2);
  EXPECT_EQ(kv::signin::read_signed_out_at(tmp.path()), 0);
  kv::signin::advance_signed_out_at(tmp.path());
  EXPECT_EQ(what_is_at(marker), "fifo");
  char buf[8];
  // Exactly the two bytes of "7\n" must be left: fewer would mean that the read took some, more
  // that the advance added to them. The buffer has room for eight so that extra bytes would be
  // seen.
  EXPECT_EQ(::read(reader, buf, sizeof buf), 2);  // the sign-out wrote nothing into it
  ::close(writer);
  ::close(reader);
}

TEST(MarkerUnsafeDirectory, DirectoryOfAnotherUser) {
  // Only root can give a directory away. Root can also read the file whatever its mode, so the 0
  // below comes from a check of the owner and not from a refused open.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a directory to another user";
  TempDir tmp;
  const fs::path dir = tmp.path() / "theirs";
  fs::create_directory(dir);
  write_file(dir / "signed-out-at", "42\n");
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  EXPECT_EQ(kv::signin::read_signed_out_at(dir), 0);
  kv::signin::advance_signed_out_at(dir);
  EXPECT_EQ(read_file(dir / "signed-out-at"), "42\n");
}

}  // namespace
