// kolva_update_begin and kolva_update_chunk against a real temporary directory.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "kv/shell/update/download_dir.hpp"
#include "kv/shell/update/update_commands.hpp"
#include "test_support.hpp"

namespace upd = kv::shell::update;
using upd::testing::exists;
using upd::testing::file_mode;
using upd::testing::read_file;

namespace {

// Gives each test its own temporary directory as TMPDIR, an empty slot and an empty event list.
// `tmp` must stay above `tmpdir`, because members are initialised in the order of declaration and
// the guard reads tmp.path().
class Download : public ::testing::Test {
protected:
    upd::testing::TempDir tmp;
    upd::testing::EnvGuard tmpdir{"TMPDIR", tmp.path()};
    upd::UpdateSlot slot;
    std::vector<upd::UpdateProgress> events;

    [[nodiscard]] std::string dir() const { return tmp / "kolva-update"; }

    // Keeps each progress report in `events`, so a test can tell from the list's size whether a
    // call reported anything.
    std::expected<std::uint64_t, std::string> chunk(std::string_view data) {
        return upd::update_chunk(slot, std::string(data), [this](const upd::UpdateProgress& p) { events.push_back(p); });
    }
};

TEST_F(Download, BeginCreatesPrivateDirectoryAndEmptyFile) {
    const auto path = upd::update_begin(slot, "../../Setup Tool 2.EXE", 0);
    ASSERT_TRUE(path.has_value()) << path.error();
    // The leading "../../" and the spaces are dropped, so the name cannot lead out of the
    // directory. The ending keeps its capitals and still counts as a known kind.
    EXPECT_EQ(*path, dir() + "/SetupTool2.EXE");
    EXPECT_EQ(file_mode(dir()), 0700u);
    EXPECT_EQ(file_mode(*path), 0600u);
    EXPECT_EQ(read_file(*path), "");
}

TEST_F(Download, BeginCreatesMissingParentsOfTmpdir) {
    // Overrides the fixture's TMPDIR. Neither a nor a/b exists yet, so begin has to create both as
    // well as its own directory.
    const upd::testing::EnvGuard nested("TMPDIR", tmp / "a/b");
    const auto path = upd::update_begin(slot, "app.deb", 0);
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, tmp / "a/b/kolva-update/app.deb");
}

TEST_F(Download, BeginWithoutTmpdirUsesSlashTmp) {
    const upd::testing::EnvGuard unset("TMPDIR", std::nullopt);
    // Asks only for the path, so the test creates nothing in the real /tmp.
    EXPECT_EQ(upd::download_dir_path(), "/tmp/kolva-update");
}

TEST_F(Download, BeginTightensExistingDirectoryAndFile) {
    // Both the directory and the file start out open to other users. Begin has to narrow the modes
    // of what it finds and also empty the file.
    ASSERT_EQ(::mkdir(dir().c_str(), 0755), 0);
    upd::testing::write_file(dir() + "/app.deb", "old contents", 0644);
    const auto path = upd::update_begin(slot, "app.deb", 0);
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(file_mode(dir()), 0700u);
    EXPECT_EQ(file_mode(*path), 0600u);
    EXPECT_EQ(read_file(*path), "");
}

TEST_F(Download, BeginRefusesBadNamesAndKindsAndLeavesSlotAlone) {
    // A valid download comes first, so that a refused begin which cleared or changed the slot
    // would show in the checks at the end.
    ASSERT_TRUE(upd::update_begin(slot, "first.deb", 10).has_value());
    EXPECT_EQ(upd::update_begin(slot, "setup.zip", 0).error(), "unsupported installer kind");
    EXPECT_EQ(upd::update_begin(slot, "///", 0).error(), "bad installer name");
    EXPECT_EQ(upd::update_begin(slot, "...", 0).error(), "bad installer name");
    // The ending is a supported one and the characters are plain, so the length of 129 is what
    // gets this name refused.
    EXPECT_EQ(upd::update_begin(slot, std::string(125, 'x') + ".deb", 0).error(), "bad installer name");
    ASSERT_TRUE(slot.download.has_value());
    EXPECT_EQ(slot.download->path, dir() + "/first.deb");
    EXPECT_EQ(slot.download->total, 10u);
}

// The directory checks themselves are tested with the private-directory library;
// here, what the page is told when begin meets each of them, and that the slot and
// whatever stood in the directory's place are left alone.
struct PlantedDir {
    // Also used as the test's name, so it may hold only letters, digits and underscores.
    const char* what;
    // Plants something at `dir`; false when this process cannot (another owner).
    bool (*plant)(const std::string& dir, const std::string& elsewhere);
    const char* refusal;  // after "update directory DIR "
};

class DownloadDirRefused : public Download, public ::testing::WithParamInterface<PlantedDir> {};

TEST_P(DownloadDirRefused, BeginAnswersWhyAndTouchesNothing) {
    // The symbolic link case points here. The directory has to stay empty and keep mode 0755,
    // which shows that begin did not work through the link.
    const std::string elsewhere = tmp / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);
    // Giving a directory to another user normally needs root, so without that right the case is
    // skipped and does not fail.
    if (!GetParam().plant(dir(), elsewhere)) GTEST_SKIP() << "cannot hand a directory to another user here";
    // Taken after planting, so that the comparison below shows changes made by begin alone.
    const unsigned mode_before = file_mode(dir());

    const auto result = upd::update_begin(slot, "app.deb", 0);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "update directory " + dir() + " " + GetParam().refusal);
    EXPECT_FALSE(slot.download.has_value());
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    EXPECT_EQ(file_mode(elsewhere), 0755u);
    EXPECT_EQ(file_mode(dir()), mode_before);
    EXPECT_FALSE(exists(dir() + "/app.deb"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadDirRefused,
    ::testing::Values(
        PlantedDir{"symbolic_link",
                   [](const std::string& dir, const std::string& elsewhere) {
                       return ::symlink(elsewhere.c_str(), dir.c_str()) == 0;
                   },
                   "is a symbolic link"},
        PlantedDir{"another_users_directory",
                   [](const std::string& dir, const std::string&) {
                       // Picks a user id that differs from the one running the test, even when
                       // that one is 65534.
                       const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
                       // The umask can take bits away from mkdir's mode, so chmod sets 0777
                       // exactly. chown comes last, because without root the test could no longer
                       // change the mode once the owner is another.
                       return ::mkdir(dir.c_str(), 0777) == 0 && ::chmod(dir.c_str(), 0777) == 0 &&
                              ::chown(dir.c_str(), other, other) == 0;
                   },
                   "is owned by another user"},
        PlantedDir{"plain_file",
                   [](const std::string& dir, const std::string&) {
                       upd::testing::write_file(dir, "not a directory");
                       return true;
                   },
                   "is not a directory"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Download, SymlinkInPlaceOfFileIsNotFollowed) {
    // The directory itself is in order, so the refusal can only come from the link at the file's
    // name.
    ASSERT_EQ(::mkdir(dir().c_str(), 0700), 0);
    const std::string victim = tmp / "victim";
    upd::testing::write_file(victim, "precious", 0644);
    ASSERT_EQ(::symlink(victim.c_str(), (dir() + "/app.deb").c_str()), 0);

    const auto result = upd::update_begin(slot, "app.deb", 0);
    ASSERT_FALSE(result.has_value());
    // This is ELOOP, the error that open gives for a symbolic link under O_NOFOLLOW.
    EXPECT_EQ(result.error(), "Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_EQ(file_mode(victim), 0644u);
}

TEST_F(Download, UnwritableTmpdirGivesTheSystemText) {
    // Directories cannot be made in /proc even by root, so this also fails in a test run with full
    // rights. Only the error suffix is compared, which leaves the system's choice of error open.
    const upd::testing::EnvGuard bad("TMPDIR", "/proc/kv-no-such-dir");
    const auto result = upd::update_begin(slot, "app.deb", 0);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("(os error "), std::string::npos) << result.error();
}

TEST_F(Download, PathWithInvalidUtf8IsAnsweredWithReplacementCharacter) {
    // The byte E9 opens a three-byte sequence, but a slash follows it, so that single byte is
    // replaced in the answer. The file on disk keeps the raw byte, which means the answered path
    // is text to show and does not open the file.
    const upd::testing::EnvGuard odd("TMPDIR", tmp / "caf\xe9");
    const auto path = upd::update_begin(slot, "app.deb", 0);
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, tmp / "caf\xef\xbf\xbd/kolva-update/app.deb");
    EXPECT_TRUE(exists(tmp / "caf\xe9/kolva-update/app.deb"));
}

TEST_F(Download, ChunksAppendDecodedBytesAndReportProgress) {
    const auto path = upd::update_begin(slot, "app.deb", 7);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(chunk("QUJD").value(), 3u);
    EXPECT_EQ(chunk("QU\nJD").value(), 6u);
    // Decoding stops at the padding, so this chunk adds one byte, 6 + 1 = 7, and the digits after
    // it are dropped.
    EXPECT_EQ(chunk("QQ==QUJD").value(), 7u);
    // An empty chunk succeeds and still reports progress, which is why four events are expected.
    EXPECT_EQ(chunk("").value(), 7u);
    EXPECT_EQ(read_file(*path), "ABCABCA");
    ASSERT_EQ(events.size(), 4u);
    // 3 of 7 is 42.86 percent, which is rounded to 43 and not cut to 42.
    EXPECT_EQ(events[0].to_json_text(), R"({"received":3,"total":7,"percent":43})");
    EXPECT_EQ(events[3].to_json_text(), R"({"received":7,"total":7,"percent":100})");
}

TEST_F(Download, BadBase64WritesNothing) {
    const auto path = upd::update_begin(slot, "app.deb", 0);
    ASSERT_TRUE(chunk("QUJD").has_value());
    EXPECT_EQ(chunk("QU-D").error(), "bad base64");
    EXPECT_EQ(read_file(*path), "ABC");
    // The count must stay in step with the file, so a refused chunk changes neither, and it
    // reports no event.
    EXPECT_EQ(slot.download->received, 3u);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(Download, BadByteAtTheEndOfALargeChunkWritesNothingAndLaterChunksFollowOn) {
    const auto path = upd::update_begin(slot, "app.deb", 0);
    ASSERT_TRUE(chunk("QUJD").has_value());
    // A megabyte of good text before the one bad byte: none of it reaches the file.
    const std::string good = upd::testing::encode_base64(std::string(3 * 1024 * 1024 / 4, 'x'));
    // The 786432 bytes encode to 1048576 digits with no padding. Padding would end the decoding
    // before the bad character was reached.
    EXPECT_EQ(chunk(good + "-").error(), "bad base64");
    EXPECT_EQ(read_file(*path), "ABC");
    EXPECT_EQ(slot.download->received, 3u);
    EXPECT_EQ(chunk("QUJD").value(), 6u);
    EXPECT_EQ(read_file(*path), "ABCABC");
}

TEST_F(Download, PercentsWithTotal1000AndChunksOf333) {
    ASSERT_TRUE(upd::update_begin(slot, "app.deb", 1000).has_value());
    const std::string piece = upd::testing::encode_base64(std::string(333, 'x'));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(chunk(piece).has_value());
    EXPECT_EQ(chunk(upd::testing::encode_base64("y")).value(), 1000u);
    std::vector<int> percents;
    for (const auto& e : events) percents.push_back(e.percent);
    // The shares are 33.3, 66.6, 99.9 and 100 percent. Rounding makes the third one 100 with 999
    // of 1000 bytes received, so a percent of 100 does not prove that the download is complete.
    EXPECT_EQ(percents, (std::vector<int>{33, 67, 100, 100}));
    EXPECT_EQ(events[2].received, 999u);
}

TEST_F(Download, UnknownTotalGivesMinusOneEveryTime) {
    // A total of 0 stands for an unknown size, for which no percentage can be worked out.
    ASSERT_TRUE(upd::update_begin(slot, "app.deb", 0).has_value());
    ASSERT_TRUE(chunk("QUJD").has_value());
    ASSERT_TRUE(chunk("QUJD").has_value());
    ASSERT_EQ(events.size(), 2u);
    for (const auto& e : events) EXPECT_EQ(e.percent, -1);
}

TEST_F(Download, ChunkBeforeBeginIsRefused) {
    EXPECT_EQ(chunk("QUJD").error(), "no download in progress");
    EXPECT_TRUE(events.empty());
}

TEST_F(Download, ChunkToVanishedFileFailsWithoutCreatingIt) {
    const auto path = upd::update_begin(slot, "app.deb", 0);
    ASSERT_TRUE(chunk("QUJD").has_value());
    // The slot still holds its record while the file is gone. A chunk must not create the file
    // anew, since it would then lack the first three bytes.
    ASSERT_EQ(::unlink(path->c_str()), 0);
    EXPECT_EQ(chunk("QUJD").error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(exists(*path));
    EXPECT_EQ(slot.download->received, 3u);
}

TEST_F(Download, NewBeginReplacesRecordAndLeavesOldFile) {
    const auto first = upd::update_begin(slot, "one.deb", 0);
    ASSERT_TRUE(chunk("QUJD").has_value());
    const auto second = upd::update_begin(slot, "two.deb", 5);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(slot.download->path, *second);
    EXPECT_EQ(slot.download->received, 0u);
    EXPECT_EQ(slot.download->total, 5u);
    // The second begin resets the record but does not clean up: the first download's file stays on
    // disk with its contents.
    EXPECT_EQ(read_file(*first), "ABC");
}

}  // namespace
