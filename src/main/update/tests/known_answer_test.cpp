// The signed installer format against a vector made with the openssl command-line tool
// alone (data/known_answer/make_vector.sh), and the few lines of shell that check a file
// with stock OpenSSL (tools/verify_installer.sh) against the shell's own signing tool.
#include <fcntl.h>

#include <gtest/gtest.h>

#include "kv/base/hex_digit.hpp"
#include "kv/base/unique_fd.hpp"
#include "kv/shell/update/installer_signature.hpp"
#include "test_support.hpp"

namespace upd = kv::shell::update;
using upd::testing::read_file;
using upd::testing::run;

namespace {

const std::string VECTOR = std::string(KV_UPDATE_TEST_DATA) + "/known_answer";

std::string vector_key_hex() { return read_file(VECTOR + "/publisher.hex"); }

// Key and product stay fixed and only the running version varies, so a test can provoke the
// version rule alone. A key file that does not parse makes value() throw, which fails the calling
// test.
upd::InstallerPolicy vector_policy(const std::string& running_version) {
    return {upd::parse_publisher_key(vector_key_hex()).value(), "qz.kolva.desktop.plotweaver", running_version};
}

TEST(KnownAnswer, TheShellReadsAndAcceptsTheVector) {
    const std::string path = VECTOR + "/signed.bin";
    const kv::base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    const std::uint64_t size = read_file(path).size();
    const auto trailer = upd::read_trailer(fd.get(), size);
    ASSERT_TRUE(trailer.has_value()) << trailer.error();
    // The trailer sits at the end of the file, so what remains in front of it is the installer.
    // The next check compares that length with the unsigned original.
    const std::uint64_t installer_size = size - trailer->size();
    EXPECT_EQ(installer_size, read_file(VECTOR + "/installer.bin").size());

    // A version equal to the running one is accepted: 1.4.0 may be installed over 1.4.0.
    const auto statement = upd::check_installer(fd.get(), installer_size, *trailer, vector_policy("1.4.0"));
    ASSERT_TRUE(statement.has_value()) << statement.error();
    EXPECT_EQ(statement->product, "qz.kolva.desktop.plotweaver");
    EXPECT_EQ(statement->version, "1.4.0");
    // The signed hash covers the installer bytes alone, without the trailer that carries it.
    EXPECT_EQ(kv::base::hex_lower(statement->sha256), upd::testing::sha256_hex(read_file(VECTOR + "/installer.bin")));

    // The same file and trailer are refused once the shell is one patch release ahead, so the
    // refusal comes from the version and not from the signature.
    EXPECT_EQ(upd::check_installer(fd.get(), installer_size, *trailer, vector_policy("1.4.1")).error(),
              "installer version 1.4.0 is older than this shell's version 1.4.1");
}

TEST(KnownAnswer, TheSigningToolMakesTheVectorsBytes) {
    upd::testing::TempDir dir;
    const std::string out = dir / "signed.bin";
    const auto signed_run = run({KV_SIGN_TOOL, "--key", VECTOR + "/publisher.pem", "--product",
                                 "qz.kolva.desktop.plotweaver", "--version", "1.4.0", VECTOR + "/installer.bin", out});
    ASSERT_EQ(signed_run.exit_code, 0) << signed_run.output;
    // Ed25519 is deterministic: the same key and statement give the same signature.
    EXPECT_EQ(read_file(out), read_file(VECTOR + "/signed.bin"));
}

TEST(KnownAnswer, StockOpensslChecksWhatTheSigningToolMade) {
    upd::testing::TempDir dir;
    const auto key = upd::testing::make_key_pair(dir, "publisher");
    // 2 MiB and 3 bytes, so the length is not a round multiple of a block size.
    const std::string installer(2 * 1024 * 1024 + 3, 'q');
    upd::testing::write_file(dir / "signed.bin", upd::testing::sign_bytes(dir, key, installer, "qz.example.app", "3.0.0"));
    // The public key file ends in a line feed after its 64 hex digits; only the digits go to the
    // script.
    const std::string key_hex = read_file(dir / "publisher.pub").substr(0, 64);

    const auto good = run({"bash", KV_VERIFY_SCRIPT, key_hex, dir / "signed.bin"});
    EXPECT_EQ(good.exit_code, 0) << good.output;
    // The script prints the signed statement and nothing else, so its output is compared whole.
    EXPECT_EQ(good.output, "format=kolva-installer/2\nproduct=qz.example.app\nversion=3.0.0\nsha256=" +
                               upd::testing::sha256_hex(installer) + "\n");
    EXPECT_EQ(run({"bash", KV_VERIFY_SCRIPT, vector_key_hex(), VECTOR + "/signed.bin"}).exit_code, 0);

    // One changed installer byte, or a key that did not sign it, fails the check.
    std::string tampered = read_file(dir / "signed.bin");
    // Offset 1000 lies well inside the 2097155 installer bytes. The statement and signature stay
    // as they were, so the script has to hash the installer itself to notice the change from 'q'
    // to 'p'.
    tampered[1000] ^= 1;
    upd::testing::write_file(dir / "tampered.bin", tampered);
    EXPECT_NE(run({"bash", KV_VERIFY_SCRIPT, key_hex, dir / "tampered.bin"}).exit_code, 0);
    // Here the file is intact and the key is a well-formed one that passed above with its own
    // file; only the pairing is wrong.
    EXPECT_NE(run({"bash", KV_VERIFY_SCRIPT, vector_key_hex(), dir / "signed.bin"}).exit_code, 0);
}

}  // namespace
