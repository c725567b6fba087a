// kolva_update_install end to end: a signed file sent in base64 chunks, checked, cut back to
// the installer and started as a real process.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "kv/shell/update/installer_signature.hpp"
#include "kv/shell/update/update_commands.hpp"
#include "test_support.hpp"

namespace upd = kv::shell::update;
using upd::testing::exists;
using upd::testing::file_mode;
using upd::testing::read_file;
using upd::testing::wait_for;

namespace {

// Gives each test its own directory, signing key and slot, and stubs for the outside tools. The
// two counters tell how far an install came: 0 and 0 for a refusal before the exit was armed, 1
// and 0 for a start, 1 and 1 for a start that failed afterwards.
class Install : public ::testing::Test {
protected:
    upd::testing::TempDir tmp;
    upd::testing::EnvGuard tmpdir{"TMPDIR", tmp.path()};
    upd::testing::EnvGuard stub_log{"KV_STUB_LOG", tmp / "stub.log"};
    // The stub directory comes first, so xdg-open resolves to the stub. The rest of PATH stays,
    // because the marker scripts need tools such as readlink and mv.
    upd::testing::EnvGuard path{"PATH", std::string(KV_STUBS_DIR) + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
    upd::testing::TestKeyPair key = upd::testing::make_key_pair(tmp, "publisher");
    upd::UpdateSlot slot;
    std::atomic<int> exits_armed{0};
    std::atomic<int> exits_called_off{0};

    upd::InstallHooks hooks() {
        upd::InstallHooks h;
        // The policy holds the key, the product and the version of the running shell, against
        // which the signed statement is judged.
        h.policy = upd::InstallerPolicy{key.public_key, upd::testing::TEST_PRODUCT, upd::testing::TEST_VERSION};
        // Stands in for the timer that ends the shell. It arms nothing real, and the answered
        // function counts a cancellation. Both closures capture `this`, so the hooks must not
        // outlive the fixture.
        h.schedule_exit = [this]() -> std::expected<upd::CancelExit, std::string> {
            ++exits_armed;
            return [this] { ++exits_called_off; };
        };
        return h;
    }

    // Sends `bytes` like the page does: begin with the full size, then base64 chunks.
    std::string send(const std::string& name, const std::string& bytes, std::size_t chunk_size = 1000) {
        auto path = upd::update_begin(slot, name, bytes.size());
        // The helper answers a value, and googletest allows ASSERT only in functions returning
        // void. A failure is therefore recorded and the helper carries on, answering an empty path
        // if begin failed.
        EXPECT_TRUE(path.has_value()) << path.error();
        // Chunks need not be multiples of three bytes. With 1000 = 3 * 333 + 1, a full chunk ends
        // in padding, so each must be decoded on its own and the encoded pieces cannot simply be
        // joined.
        for (std::size_t at = 0; at < bytes.size(); at += chunk_size) {
            auto r = upd::update_chunk(slot, upd::testing::encode_base64(bytes.substr(at, chunk_size)), {});
            EXPECT_TRUE(r.has_value()) << r.error();
        }
        return path.value_or("");
    }

    std::string signed_bytes(const std::string& bytes, const std::string& product = upd::testing::TEST_PRODUCT,
                             const std::string& version = upd::testing::TEST_VERSION) {
        return upd::testing::sign_bytes(tmp, key, bytes, product, version);
    }

    std::size_t xdg_open_calls() {
        // The count relies on the stub writing one line per call.
        const std::string log = read_file(tmp / "stub.log");
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    }

    // A look for something that did not start needs a signal that comes later: a good
    // installer sent and started after the refusals. Once its xdg-open call is logged,
    // no other start may have been.
    void expect_next_start_to_be_the_only_one(std::size_t calls_before) {
        // This replaces the slot's download and arms another exit, so a test must look at its own
        // slot and counters before calling the helper.
        send("later.deb", signed_bytes("later"));
        ASSERT_TRUE(upd::update_install(slot, hooks()).has_value());
        ASSERT_TRUE(wait_for([&] { return xdg_open_calls() > calls_before; }));
        EXPECT_EQ(xdg_open_calls(), calls_before + 1);
    }
};

// Records where its output went and how many arguments it got, to show what ran.
std::string marker_script(const std::string& marker) {
    // $$ remains the script's own process id inside $( ), so the links show the script's output
    // and not the pipe of the substitution. The text goes to a .part file that is then renamed, so
    // a test that sees the marker also sees all of it.
    return "#!/bin/sh\nout=$(readlink /proc/$$/fd/1)\nerr=$(readlink /proc/$$/fd/2)\n"
           "printf 'args:%s\\n%s\\n%s\\n' \"$#\" \"$out\" \"$err\" > '" + marker + ".part'\n"
           "mv '" + marker + ".part' '" + marker + "'\n";
}

TEST_F(Install, SignedAppImageIsMadeExecutableAndRunsFromTheCheckedFile) {
    const std::string marker = tmp / "marker";
    const std::string script = marker_script(marker);
    // Chunks of 64 bytes spread the file and its trailer over many calls.
    const std::string path = send("Kolva-1.1.AppImage", signed_bytes(script), 64);

    const auto result = upd::update_install(slot, hooks());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, path);
    // Executable, and writable by nobody.
    EXPECT_EQ(file_mode(path), 0555u);
    EXPECT_EQ(read_file(path), script);  // the signature trailer is gone
    ASSERT_TRUE(wait_for([&] { return exists(marker); }));
    // The script was started with no arguments and with both output streams on /dev/null, so it
    // holds nothing of the shell's terminal.
    EXPECT_EQ(read_file(marker), "args:0\n/dev/null\n/dev/null\n");
    EXPECT_EQ(exits_armed.load(), 1);
    EXPECT_EQ(exits_called_off.load(), 0);
    // Nobody waits for the installer, yet it does not stay behind as a zombie.
    EXPECT_TRUE(wait_for([] { return upd::testing::zombie_children().empty(); }));
}

TEST_F(Install, CompiledAppImageRunsFromTheCheckedFile) {
    // A real executable (no interpreter in between) that writes its marker.
    const std::string marker = tmp / "compiled-marker";
    // The installer gets no arguments, so the marker's path reaches it through the environment it
    // inherits.
    const upd::testing::EnvGuard where("KV_INSTALLER_MARKER", marker);
    const std::string path = send("Kolva-1.1.AppImage", signed_bytes(read_file(KV_INSTALLER_STAND_IN)), 256 * 1024);
    ASSERT_TRUE(upd::update_install(slot, hooks()).has_value());
    ASSERT_TRUE(wait_for([&] { return exists(marker); }));
    EXPECT_EQ(read_file(marker), "args:0\n");
    EXPECT_EQ(file_mode(path), 0555u);
}

TEST_F(Install, SignedDebIsOpenedWithXdgOpen) {
    const std::string path = send("app.deb", signed_bytes("!<arch>\ndebian-binary\n"));
    const auto result = upd::update_install(slot, hooks());
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_TRUE(wait_for([&] { return xdg_open_calls() == 1; }));
    // parse takes the whole log as one JSON value, so a second line would fail here as well.
    const auto line = nlohmann::json::parse(read_file(tmp / "stub.log"));
    EXPECT_EQ(line, (nlohmann::json{{"argv0", "xdg-open"}, {"args", nlohmann::json::array({path})}}));
    EXPECT_EQ(read_file(path), "!<arch>\ndebian-binary\n");
    // Handed on by its path, so writable by nobody.
    EXPECT_EQ(file_mode(path), 0400u);
    EXPECT_EQ(exits_armed.load(), 1);
}

TEST_F(Install, SecondInstallChecksAndStartsTheInstallerAgain) {
    const std::string path = send("app.deb", signed_bytes("payload"));
    ASSERT_TRUE(upd::update_install(slot, hooks()).has_value());
    // The first install cut the trailer off, so the file no longer carries its signature. The
    // second has to judge the bytes by what was kept from the first.
    ASSERT_TRUE(upd::update_install(slot, hooks()).has_value());
    ASSERT_TRUE(wait_for([&] { return xdg_open_calls() == 2; }));
    EXPECT_EQ(exits_armed.load(), 2);
    EXPECT_EQ(read_file(path), "payload");
}

// The file replaced from outside after a first install, with bytes of the same size, is
// checked again and refused; nothing starts a second time.
TEST_F(Install, DebReplacedAfterAnInstallIsRefused) {
    const std::string path = send("app.deb", signed_bytes("!<arch>\ngood\n"));
    ASSERT_TRUE(upd::update_install(slot, hooks()).has_value());
    ASSERT_TRUE(wait_for([&] { return xdg_open_calls() == 1; }));

    // The install left the file at 0400, so it has to be made writable before it can be replaced.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // "good" and "evil" are equally long, so a look at the size could not tell the files apart;
    // the contents have to be hashed again.
    upd::testing::write_file(path, "!<arch>\nevil\n", 0600);
    EXPECT_EQ(upd::update_install(slot, hooks()).error(), "installer signature invalid");
    EXPECT_EQ(exits_armed.load(), 1);
    expect_next_start_to_be_the_only_one(1);
}

TEST_F(Install, AppImageReplacedAfterAnInstallIsRefused) {
    const std::string marker = tmp / "marker";
    const std::string script = marker_script(marker);
    const std::string path = send("app.AppImage", signed_bytes(script));
    ASSERT_TRUE(upd::update_install(slot, hooks()).has_value());
    ASSERT_TRUE(wait_for([&] { return exists(marker); }));
    // The first run's marker is removed, so that a marker found at the end could only come from a
    // second run.
    ASSERT_EQ(::unlink(marker.c_str()), 0);

    std::string replaced = script;
    // Swaps four letters for four, which keeps the size. The changed script would still write its
    // marker if it ran.
    replaced.replace(replaced.find("args"), 4, "evil");
    ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
    upd::testing::write_file(path, replaced, 0700);
    EXPECT_EQ(upd::update_install(slot, hooks()).error(), "installer signature invalid");
    EXPECT_EQ(exits_armed.load(), 1);
    // The count before is 0 because an AppImage is run directly and makes no xdg-open call.
    expect_next_start_to_be_the_only_one(0);
    // Looked at last, once the later installer has started, which gives a wrongly started script
    // time to leave its marker.
    EXPECT_FALSE(exists(marker));
}

// Begin checked the directory; chunk and install keep to that directory even when its
// path is made to lead elsewhere, and the path is handed on only while it still leads
// to the checked file.
TEST_F(Install, LaterStepsKeepToTheDirectoryThatBeginChecked) {
    const std::string bytes = signed_bytes("payload");
    const std::string dir = tmp / "kolva-update";
    ASSERT_TRUE(upd::update_begin(slot, "app.deb", bytes.size()).has_value());
    // The first ten bytes go in while the path still leads to the checked directory; the rest
    // follows after the swap.
    ASSERT_TRUE(upd::update_chunk(slot, upd::testing::encode_base64(bytes.substr(0, 10)), {}).has_value());

    const std::string moved = tmp / "moved-away";
    const std::string planted = tmp / "planted";
    // Renaming keeps the directory itself, so an open descriptor still leads to it while its old
    // path becomes free for the planted link.
    ASSERT_EQ(::rename(dir.c_str(), moved.c_str()), 0);
    std::filesystem::create_directory(planted);
    upd::testing::write_file(planted + "/app.deb", "planted", 0644);
    ASSERT_EQ(::symlink(planted.c_str(), dir.c_str()), 0);

    // Opening by path would append to the planted file instead. The next two checks show that the
    // bytes reached the moved directory.
    ASSERT_TRUE(upd::update_chunk(slot, upd::testing::encode_base64(bytes.substr(10)), {}).has_value());
    EXPECT_EQ(read_file(moved + "/app.deb"), bytes);
    EXPECT_EQ(read_file(planted + "/app.deb"), "planted");

    const auto result = upd::update_install(slot, hooks());
    ASSERT_FALSE(result.has_value());
    // xdg-open would get a path, and that path now leads to the planted file, so a valid signature
    // is not enough to start.
    EXPECT_EQ(result.error(), "Failed to start installer: its path no longer leads to the checked file");
    EXPECT_EQ(read_file(moved + "/app.deb"), "payload");  // checked and cut where it lies
    EXPECT_EQ(read_file(planted + "/app.deb"), "planted");
    EXPECT_EQ(exits_armed.load(), 1);
    // The exit is armed before the start is tried, so a start that fails has to call it off, or
    // the shell would close with no installer running.
    EXPECT_EQ(exits_called_off.load(), 1);
}

TEST_F(Install, LinkInPlaceOfTheFileIsNeverFollowed) {
    const std::string bytes = signed_bytes("payload");
    const std::string path = send("app.deb", bytes);
    const std::string victim = tmp / "victim";
    // The target holds the complete signed file. If the link were followed, the install would
    // succeed, so the refusal is owed to the link alone.
    upd::testing::write_file(victim, bytes, 0644);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);

    // A chunk passes on the system's error, while install reports the same link as an incomplete
    // download.
    EXPECT_EQ(upd::update_chunk(slot, "QUJD", {}).error(), "Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(upd::update_install(slot, hooks()).error(), "incomplete download");
    EXPECT_EQ(read_file(victim), bytes);
    EXPECT_EQ(file_mode(victim), 0644u);
    EXPECT_EQ(exits_armed.load(), 0);
}

TEST_F(Install, InstallerLargerThanTheHashBufferIsChecked) {
    // The size is 3145733 bytes, five over a round 3 MiB, so the last read is a short one.
    std::string installer(3 * 1024 * 1024 + 5, '\0');
    // The pattern repeats every 251 bytes, a prime, so it does not line up with blocks of a power
    // of two. A block skipped or read twice would change the hash.
    for (std::size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<char>(i * 31 % 251);
    const std::string path = send("big.deb", signed_bytes(installer), 256 * 1024);
    ASSERT_TRUE(upd::update_install(slot, hooks()).has_value());
    EXPECT_EQ(read_file(path), installer);

    // One changed byte far into the file is noticed.
    std::string tampered = signed_bytes(installer);
    // Flips one bit just past 2 MiB. The size and the trailer stay as they were, so only hashing
    // that far can notice it.
    tampered[2 * 1024 * 1024 + 1] ^= 1;
    // The name is used again, so begin also has to take over a file that the install before left
    // read-only.
    send("big.deb", tampered, 256 * 1024);
    EXPECT_EQ(upd::update_install(slot, hooks()).error(), "installer signature invalid");
}

TEST_F(Install, UnknownTotalStillStarts) {
    // With a total of 0 there is no announced size to compare, so that check must be passed over
    // while the signature is still verified.
    auto path = upd::update_begin(slot, "app.deb", 0);
    ASSERT_TRUE(path.has_value());
    ASSERT_TRUE(upd::update_chunk(slot, upd::testing::encode_base64(signed_bytes("payload")), {}).has_value());
    EXPECT_TRUE(upd::update_install(slot, hooks()).has_value());
}

// `make` gets two signed files for the same installer bytes, one by the trusted key and one by
// another, and answers the bytes to send.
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
    // Cutting the trailer and changing the mode must wait until the signature holds. A refused
    // file keeps all its bytes and the mode 0600 from begin.
    EXPECT_EQ(read_file(path), bytes);
    EXPECT_EQ(file_mode(path), 0600u);
    // Refused again, for the same reason, on a second try.
    EXPECT_EQ(upd::update_install(slot, hooks()).error(), "installer signature invalid");
    EXPECT_EQ(exits_armed.load(), 0);
    expect_next_start_to_be_the_only_one(0);
}

// The trailer's last 16 bytes: 8 digits of the statement's length, then the magic.
std::string with_byte(std::string s, std::size_t from_end, char c) {
    // `from_end` counts from 1, the last byte. A value of 12 hits the fifth length digit, and 16 +
    // 5 lands five bytes ahead of the sixteen-byte tail, inside the signature.
    s[s.size() - from_end] = c;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallRefusesSignature,
    ::testing::Values(
        BadFile{"unsigned", [](const std::string&, const std::string&) { return std::string("echo installer\n"); }},
        BadFile{"tampered_installer",
                [](const std::string& good, const std::string&) {
                    std::string bad = good;
                    // Changes one letter of the installer and nothing in the trailer, so the
                    // statement's digest no longer fits the bytes.
                    bad[0] = 'E';
                    return bad;
                }},
        BadFile{"tampered_statement",
                [](const std::string& good, const std::string&) {
                    std::string bad = good;
                    // "version=" has eight characters, so this is the first digit of the version.
                    // The statement still parses, and the signature over it has to fail.
                    bad[bad.find("version=2.1.0") + 8] = '9';  // claims 9.1.0
                    return bad;
                }},
        BadFile{"tampered_signature",
                [](const std::string& good, const std::string&) { return with_byte(good, 16 + 5, good[good.size() - 21] ^ 1); }},
        BadFile{"wrong_key", [](const std::string&, const std::string& wrong) { return wrong; }},
        BadFile{"bad_magic", [](const std::string& good, const std::string&) { return with_byte(good, 1, '1'); }},
        BadFile{"length_not_digits", [](const std::string& good, const std::string&) { return with_byte(good, 12, 'x'); }},
        BadFile{"length_off_by_one",
                [](const std::string& good, const std::string&) {
                    // The statement's length, one more than it is.
                    std::string bad = good;
                    const std::size_t at = bad.size() - 16;
                    const std::string digits = bad.substr(at, 8);
                    const std::string more = std::to_string(std::stoul(digits) + 1);
                    // to_string drops the leading zeros, so they are put back to keep the field at
                    // eight digits: "00000120" becomes 121 and then "00000121".
                    bad.replace(at, 8, std::string(8 - more.size(), '0') + more);
                    return bad;
                }},
        BadFile{"trailer_only",
                [](const std::string& good, const std::string&) {
                    // The statement opens the trailer, so cutting there leaves a whole trailer
                    // with no installer in front of it.
                    return good.substr(good.find("format="));
                }},
        BadFile{"cut_short", [](const std::string& good, const std::string&) { return good.substr(0, good.size() - 1); }}),
    [](const auto& info) { return std::string(info.param.what); });

struct SignedFor {
    const char* what;
    const char* product;
    const char* version;
    // Compared with the full error text, so the wording is part of what the test holds fixed.
    const char* answer;  // empty: accepted
};

class InstallChecksProductAndVersion : public Install, public ::testing::WithParamInterface<SignedFor> {};

// Signed by the right key, yet for another product or an older build: refused with a plain
// reason, and nothing starts. The same version is accepted, to install again.
TEST_P(InstallChecksProductAndVersion, AgainstTheRunningShell) {
    const auto& c = GetParam();
    const std::string path = send("app.deb", signed_bytes("payload", c.product, c.version));
    const auto result = upd::update_install(slot, hooks());
    // Rows with no answer end in this branch. The checks after it are for refusals.
    if (std::string(c.answer).empty()) {
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(exits_armed.load(), 1);
        return;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.answer);
    EXPECT_EQ(exits_armed.load(), 0);
    // The product and version are judged before the file is cut or made read-only, so its mode is
    // still the one from begin.
    EXPECT_EQ(file_mode(path), 0600u);
    expect_next_start_to_be_the_only_one(0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallChecksProductAndVersion,
    ::testing::Values(
        SignedFor{"same_version", upd::testing::TEST_PRODUCT, "2.1.0", ""},
        SignedFor{"same_version_other_build", upd::testing::TEST_PRODUCT, "2.1.0+build.7", ""},
        SignedFor{"newer_patch", upd::testing::TEST_PRODUCT, "2.1.1", ""},
        SignedFor{"newer_major", upd::testing::TEST_PRODUCT, "10.0.0", ""},
        SignedFor{"other_product", "qz.example.other-product", "2.1.0",
                  "installer is for another product: qz.example.other-product"},
        SignedFor{"older_patch", upd::testing::TEST_PRODUCT, "2.0.9",
                  "installer version 2.0.9 is older than this shell's version 2.1.0"},
        SignedFor{"pre_release_of_this_version", upd::testing::TEST_PRODUCT, "2.1.0-rc.1",
                  "installer version 2.1.0-rc.1 is older than this shell's version 2.1.0"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Install, BeforeBeginIsRefused) {
    EXPECT_EQ(upd::update_install(slot, hooks()).error(), "no download in progress");
}

TEST_F(Install, EmptyMissingOrShortFileIsIncomplete) {
    auto path = upd::update_begin(slot, "app.deb", 0);
    // Begin has created an empty file and the total is unknown, so the emptiness alone has to be
    // noticed.
    EXPECT_EQ(upd::update_install(slot, hooks()).error(), "incomplete download");

    const std::string bytes = signed_bytes("payload");
    path = send("app.deb", bytes);
    // The record is complete here, with announced and received sizes equal. Only the file on disk
    // is one byte short, so its real size has to be compared as well.
    ASSERT_EQ(::truncate(path->c_str(), static_cast<off_t>(bytes.size() - 1)), 0);
    EXPECT_EQ(upd::update_install(slot, hooks()).error(), "incomplete download");

    ASSERT_EQ(::unlink(path->c_str()), 0);
    EXPECT_EQ(upd::update_install(slot, hooks()).error(), "incomplete download");
    EXPECT_EQ(exits_armed.load(), 0);
}

TEST_F(Install, FifoInPlaceOfTheFileIsIncompleteAtOnce) {
    const std::string path = send("app.deb", signed_bytes("payload"));
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // A plain open for reading waits on a FIFO until a writer comes, and none does here. The
    // install must answer at once, or this test would hang.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(upd::update_install(slot, hooks()).error(), "incomplete download");
}

TEST_F(Install, AnnouncedTotalNotReachedOrExceededIsSizeMismatch) {
    const std::string bytes = signed_bytes("payload");
    // One byte more is announced than arrives. The file agrees with the received count, so this is
    // a size mismatch and not an incomplete download.
    ASSERT_TRUE(upd::update_begin(slot, "app.deb", bytes.size() + 1).has_value());
    ASSERT_TRUE(upd::update_chunk(slot, upd::testing::encode_base64(bytes), {}).has_value());
    EXPECT_EQ(upd::update_install(slot, hooks()).error(), "size mismatch");

    // The opposite case: the chunk itself is accepted although it goes beyond the announced total,
    // and the install then refuses.
    ASSERT_TRUE(upd::update_begin(slot, "app.deb", bytes.size() - 1).has_value());
    ASSERT_TRUE(upd::update_chunk(slot, upd::testing::encode_base64(bytes), {}).has_value());
    EXPECT_EQ(upd::update_install(slot, hooks()).error(), "size mismatch");
    EXPECT_EQ(exits_armed.load(), 0);
}

TEST_F(Install, MissingXdgOpenIsReportedAndTheExitCalledOff) {
    // An empty directory as the whole PATH hides the stub and any real xdg-open alike.
    const std::string empty = tmp / "empty-bin";
    ASSERT_EQ(::mkdir(empty.c_str(), 0755), 0);
    const upd::testing::EnvGuard no_tools("PATH", empty);
    send("app.deb", signed_bytes("payload"));
    EXPECT_EQ(upd::update_install(slot, hooks()).error(),
              "Failed to start installer: No such file or directory (os error 2)");
    // The missing program comes to light only at the start, after the exit was armed, so it must
    // be called off again.
    EXPECT_EQ(exits_armed.load(), 1);
    EXPECT_EQ(exits_called_off.load(), 1);
}

TEST_F(Install, ExitThatCannotBeScheduledIsReportedAndNothingStarts) {
    send("app.deb", signed_bytes("payload"));
    auto h = hooks();
    // If the shell could not end afterwards, the installer must not start, so this failure has to
    // come before the start.
    h.schedule_exit = []() -> std::expected<upd::CancelExit, std::string> {
        return std::unexpected("the main loop took no timer");
    };
    EXPECT_EQ(upd::update_install(slot, h).error(),
              "the shell's exit after the installer cannot be scheduled: the main loop took no timer");
    // An empty hook is refused like a failing one. There is no reason to pass on, so the message
    // ends without a colon and detail.
    h.schedule_exit = nullptr;
    EXPECT_EQ(upd::update_install(slot, h).error(), "the shell's exit after the installer cannot be scheduled");
    // The helper builds fresh hooks, so its own install can arm the exit and start.
    expect_next_start_to_be_the_only_one(0);
}

TEST_F(Install, WindowsInstallerThatCannotRunIsReported) {
    const std::string path = send("Setup.EXE", signed_bytes("MZ not for this system"));
    // The file is executed directly and not through xdg-open. With no execute bit the system
    // answers EACCES, which is error 13.
    EXPECT_EQ(upd::update_install(slot, hooks()).error(),
              "Failed to start installer: Permission denied (os error 13)");
    EXPECT_EQ(file_mode(path), 0400u);  // checked, cut and read-only, but not executable
    EXPECT_EQ(exits_armed.load(), 1);
    EXPECT_EQ(exits_called_off.load(), 1);
}

TEST_F(Install, WindowsInstallerGetsSilentUpdateArguments) {
    // Made executable by hand, a .msi stand-in shows the arguments it is started with.
    const std::string marker = tmp / "msi-args";
    const std::string script = "#!/bin/sh\necho \"$@\" > '" + marker + "'\n";
    const std::string path = send("setup.msi", signed_bytes(script));
    // Cut and verified by a first install that cannot execute the file...
    EXPECT_EQ(upd::update_install(slot, hooks()).error(),
              "Failed to start installer: Permission denied (os error 13)");
    // The failed install left the file without an execute bit. This adds one, and the write bit
    // that the next install must take away.
    ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
    // ...and checked again and run by the second once it may; still writable by nobody.
    ASSERT_TRUE(upd::update_install(slot, hooks()).has_value());
    // The script writes straight to the marker, and the shell creates that file before echo fills
    // it, so waiting for it to exist could read it while empty.
    ASSERT_TRUE(wait_for([&] { return !read_file(marker).empty(); }));
    EXPECT_EQ(read_file(marker), "/S /UPDATE /R\n");
    // The execute bit set by hand survives while the write bit goes: 0700 becomes 0500.
    EXPECT_EQ(file_mode(path), 0500u);
}

}  // namespace
