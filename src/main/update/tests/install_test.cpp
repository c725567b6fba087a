// kolva_update_install end to end: a signed file sent in base64 chunks, checked, cut back to
// the installer and started as a real process.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include <nlohmann/json.hpp>

#include "kv/shell/update/delayed_exit.hpp"
#include "kv/shell/update/installer_signature.hpp"
#include "kv/shell/update/update_commands.hpp"
#include "test_support.hpp"

namespace upd = kv::shell::update;
using upd::testing::exists;
using upd::testing::file_mode;
using upd::testing::read_file;
using upd::testing::wait_for;

namespace {

class Install : public ::testing::Test {
protected:
    upd::testing::TempDir tmp;
    upd::testing::EnvGuard tmpdir{"TMPDIR", tmp.path()};
    upd::testing::EnvGuard stub_log{"KV_STUB_LOG", tmp / "stub.log"};
    upd::testing::EnvGuard path{"PATH", std::string(KV_STUBS_DIR) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
    upd::testing::TestKeyPair key = upd::testing::make_key_pair(tmp, "publisher");
    upd::UpdateSlot slot;
    std::atomic<int> exits{0};

    upd::InstallHooks hooks() {
        return upd::InstallHooks{[this] { ++exits; }, key.public_key};
    }

    // Sends `bytes` like the page does: begin with the full size, then base64 chunks.
    std::string send(const std::string& name, const std::string& bytes, std::size_t chunk_size = 1000) {
        auto path = upd::update_begin(slot, name, bytes.size());
        EXPECT_TRUE(path.has_value()) << path.error();
        for (std::size_t at = 0; at < bytes.size(); at += chunk_size) {
            auto r = upd::update_chunk(slot, upd::testing::encode_base64(bytes.substr(at, chunk_size)), {});
            EXPECT_TRUE(r.has_value()) << r.error();
        }
        return path.value_or("");
    }

    std::string signed_bytes(const std::string& bytes) { return upd::testing::sign_bytes(tmp, key, bytes); }
};

TEST_F(Install, SignedAppImageIsMadeExecutableAndRuns) {
    const std::string marker = tmp / "marker";
    // Records where its output went, to show that it was discarded.
    const std::string script =
        "#!/bin/sh\nout=$(readlink /proc/$$/fd/1)\nerr=$(readlink /proc/$$/fd/2)\n"
        "printf 'args:%s\\n%s\\n%s\\n' \"$#\" \"$out\" \"$err\" > '" + marker + ".part'\n"
        "mv '" + marker + ".part' '" + marker + "'\n";
    const std::string path = send("Kolva-1.1.AppImage", signed_bytes(script), 64);

    const auto result = upd::update_install(slot, hooks());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, path);
    EXPECT_EQ(file_mode(path), 0755u);
    EXPECT_EQ(read_file(path), script);  // the signature trailer is gone
    ASSERT_TRUE(wait_for([&] { return exists(marker); }));
    EXPECT_EQ(read_file(marker), "args:0\n/dev/null\n/dev/null\n");
    EXPECT_EQ(exits.load(), 1);
    // Nobody waits for the installer, yet it does not stay behind as a zombie.
    EXPECT_TRUE(wait_for([] { return upd::testing::zombie_children().empty(); }));
}

TEST_F(Install, SignedDebIsOpenedWithXdgOpen) {
    const std::string path = send("app.deb", signed_bytes("!<arch>\ndebian-binary\n"));
    const auto result = upd::update_install(slot, hooks());
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_TRUE(wait_for([&] { return !read_file(tmp / "stub.log").empty(); }));
    const auto line = nlohmann::json::parse(read_file(tmp / "stub.log"));
    EXPECT_EQ(line, (nlohmann::json{{"argv0", "xdg-open"}, {"args", nlohmann::json::array({path})}}));
    EXPECT_EQ(read_file(path), "!<arch>\ndebian-binary\n");
    EXPECT_EQ(exits.load(), 1);
}

TEST_F(Install, SecondInstallStartsTheCheckedInstallerAgain) {
    const std::string path = send("app.deb", signed_bytes("payload"));
    ASSERT_TRUE(upd::update_install(slot, hooks()).has_value());
    ASSERT_TRUE(upd::update_install(slot, hooks()).has_value());
    ASSERT_TRUE(wait_for([&] {
        const std::string log = read_file(tmp / "stub.log");
        return std::count(log.begin(), log.end(), '\n') == 2;
    }));
    EXPECT_EQ(exits.load(), 2);
    EXPECT_EQ(read_file(path), "payload");
}

TEST_F(Install, InstallerLargerThanTheHashBufferIsChecked) {
    std::string installer(3 * 1024 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<char>(i * 31 % 251);
    const std::string path = send("big.deb", signed_bytes(installer), 256 * 1024);
    ASSERT_TRUE(upd::update_install(slot, hooks()).has_value());
    EXPECT_EQ(read_file(path), installer);

    // One changed byte far into the file is noticed.
    std::string tampered = signed_bytes(installer);
    tampered[2 * 1024 * 1024 + 1] ^= 1;
    send("big.deb", tampered, 256 * 1024);
    EXPECT_EQ(upd::update_install(slot, hooks()).error(), "installer signature invalid");
}

TEST_F(Install, UnknownTotalStillStarts) {
    auto path = upd::update_begin(slot, "app.deb", 0);
    ASSERT_TRUE(path.has_value());
    ASSERT_TRUE(upd::update_chunk(slot, upd::testing::encode_base64(signed_bytes("payload")), {}).has_value());
    EXPECT_TRUE(upd::update_install(slot, hooks()).has_value());
}

struct BadFile {
    const char* what;
    std::string (*make)(const std::string& good, const std::string& wrong_key);
};

class InstallRefusesSignature : public Install, public ::testing::WithParamInterface<BadFile> {};

TEST_P(InstallRefusesSignature, StartsNothingAndLeavesFileAsReceived) {
    const std::string good = signed_bytes("echo installer\n");
    const upd::testing::TestKeyPair other = upd::testing::make_key_pair(tmp, "stranger");
    const std::string wrong = upd::testing::sign_bytes(tmp, other, "echo installer\n");
    const std::string bytes = GetParam().make(good, wrong);
    const std::string path = send("app.deb", bytes);

    const auto result = upd::update_install(slot, hooks());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "installer signature invalid");
    EXPECT_EQ(read_file(path), bytes);
    EXPECT_EQ(exits.load(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(exists(tmp / "stub.log"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallRefusesSignature,
    ::testing::Values(
        BadFile{"unsigned", [](const std::string&, const std::string&) { return std::string("echo installer\n"); }},
        BadFile{"tampered",
                [](const std::string& good, const std::string&) {
                    std::string bad = good;
                    bad[0] = 'E';
                    return bad;
                }},
        BadFile{"wrong_key", [](const std::string&, const std::string& wrong) { return wrong; }},
        BadFile{"bad_magic",
                [](const std::string& good, const std::string&) {
                    std::string bad = good;
                    bad[good.size() - upd::TRAILER_SIZE] = 'X';
                    return bad;
                }},
        BadFile{"bad_length_field",
                [](const std::string& good, const std::string&) {
                    std::string bad = good;
                    bad[good.size() - 8] = 81;
                    return bad;
                }},
        BadFile{"trailer_only",
                [](const std::string& good, const std::string&) { return good.substr(good.size() - upd::TRAILER_SIZE); }},
        BadFile{"cut_short", [](const std::string& good, const std::string&) { return good.substr(0, good.size() - 1); }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Install, BeforeBeginIsRefused) {
    EXPECT_EQ(upd::update_install(slot, hooks()).error(), "no download in progress");
}

TEST_F(Install, EmptyMissingOrShortFileIsIncomplete) {
    auto path = upd::update_begin(slot, "app.deb", 0);
    EXPECT_EQ(upd::update_install(slot, hooks()).error(), "incomplete download");

    const std::string bytes = signed_bytes("payload");
    path = send("app.deb", bytes);
    ASSERT_EQ(::truncate(path->c_str(), static_cast<off_t>(bytes.size() - 1)), 0);
    EXPECT_EQ(upd::update_install(slot, hooks()).error(), "incomplete download");

    ASSERT_EQ(::unlink(path->c_str()), 0);
    EXPECT_EQ(upd::update_install(slot, hooks()).error(), "incomplete download");
    EXPECT_EQ(exits.load(), 0);
}

TEST_F(Install, AnnouncedTotalNotReachedOrExceededIsSizeMismatch) {
    const std::string bytes = signed_bytes("payload");
    ASSERT_TRUE(upd::update_begin(slot, "app.deb", bytes.size() + 1).has_value());
    ASSERT_TRUE(upd::update_chunk(slot, upd::testing::encode_base64(bytes), {}).has_value());
    EXPECT_EQ(upd::update_install(slot, hooks()).error(), "size mismatch");

    ASSERT_TRUE(upd::update_begin(slot, "app.deb", bytes.size() - 1).has_value());
    ASSERT_TRUE(upd::update_chunk(slot, upd::testing::encode_base64(bytes), {}).has_value());
    EXPECT_EQ(upd::update_install(slot, hooks()).error(), "size mismatch");
    EXPECT_EQ(exits.load(), 0);
}

TEST_F(Install, MissingXdgOpenIsReported) {
    const std::string empty = tmp / "empty-bin";
    ASSERT_EQ(::mkdir(empty.c_str(), 0755), 0);
    const upd::testing::EnvGuard no_tools("PATH", empty);
    send("app.deb", signed_bytes("payload"));
    EXPECT_EQ(upd::update_install(slot, hooks()).error(),
              "Failed to start installer: No such file or directory (os error 2)");
    EXPECT_EQ(exits.load(), 0);
}

TEST_F(Install, WindowsInstallerThatCannotRunIsReported) {
    const std::string path = send("Setup.EXE", signed_bytes("MZ not for this system"));
    EXPECT_EQ(upd::update_install(slot, hooks()).error(),
              "Failed to start installer: Permission denied (os error 13)");
    EXPECT_EQ(file_mode(path), 0600u);
    EXPECT_EQ(exits.load(), 0);
}

TEST_F(Install, WindowsInstallerGetsSilentUpdateArguments) {
    // Made executable by hand, a .msi stand-in shows the arguments it is started with.
    const std::string marker = tmp / "msi-args";
    const std::string script = "#!/bin/sh\necho \"$@\" > '" + marker + "'\n";
    const std::string path = send("setup.msi", signed_bytes(script));
    // Cut and verified by a first install that cannot execute the file...
    EXPECT_EQ(upd::update_install(slot, hooks()).error(),
              "Failed to start installer: Permission denied (os error 13)");
    ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
    // ...and run by the second once it may.
    ASSERT_TRUE(upd::update_install(slot, hooks()).has_value());
    ASSERT_TRUE(wait_for([&] { return !read_file(marker).empty(); }));
    EXPECT_EQ(read_file(marker), "/S /UPDATE /R\n");
}

TEST(DelayedExit, RunsOnceAfterTheDelay) {
    std::promise<std::chrono::steady_clock::time_point> fired;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(upd::run_after(upd::INSTALL_EXIT_DELAY, [&] { fired.set_value(std::chrono::steady_clock::now()); }));
    auto future = fired.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    const auto elapsed = future.get() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1500));
}

}  // namespace
