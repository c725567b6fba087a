// The signing tool as a publisher uses it.
#include <gtest/gtest.h>

#include "kv/shell/update/installer_signature.hpp"
#include "test_support.hpp"

namespace upd = kv::shell::update;
using upd::testing::read_file;
using upd::testing::run;

namespace {

TEST(SignTool, GeneratedPrivateKeyIsOwnerOnly) {
    upd::testing::TempDir dir;
    const auto pair = upd::testing::make_key_pair(dir, "k");
    EXPECT_EQ(upd::testing::file_mode(pair.private_pem), 0600u);
    EXPECT_EQ(read_file(dir / "k.pub").size(), 65u);  // 64 hex digits and a line feed
    // Never overwrites an existing private key.
    EXPECT_EQ(run({KV_SIGN_TOOL, "--generate-key", pair.private_pem, dir / "k2.pub"}).exit_code, 1);
}

TEST(SignTool, SignsInPlaceAndIntoAnotherFileAlike) {
    upd::testing::TempDir dir;
    const auto pair = upd::testing::make_key_pair(dir, "k");
    const std::string installer(3 * 1024 * 1024 + 17, 'i');  // spans several hashing blocks
    upd::testing::write_file(dir / "in", installer);
    ASSERT_EQ(run({KV_SIGN_TOOL, "--key", pair.private_pem, dir / "in", dir / "out"}).exit_code, 0);
    ASSERT_EQ(run({KV_SIGN_TOOL, "--key", pair.private_pem, dir / "in"}).exit_code, 0);

    const std::string out = read_file(dir / "out");
    EXPECT_EQ(read_file(dir / "in"), out);  // Ed25519 signatures are deterministic
    ASSERT_EQ(out.size(), installer.size() + upd::TRAILER_SIZE);
    EXPECT_EQ(out.substr(0, installer.size()), installer);
    EXPECT_EQ(out.substr(installer.size(), 8), "KVINSIG1");
    EXPECT_EQ(out.substr(out.size() - 8), std::string("\x50\0\0\0\0\0\0\0", 8));
}

TEST(SignTool, RefusesBadArgumentsAndKeys) {
    upd::testing::TempDir dir;
    upd::testing::write_file(dir / "in", "x");
    upd::testing::write_file(dir / "not-a-key.pem", "hello");
    EXPECT_EQ(run({KV_SIGN_TOOL}).exit_code, 2);
    EXPECT_EQ(run({KV_SIGN_TOOL, "--key", dir / "not-a-key.pem", dir / "in"}).exit_code, 1);
    EXPECT_EQ(read_file(dir / "in"), "x");
    const auto pair = upd::testing::make_key_pair(dir, "k");
    const auto same = run({KV_SIGN_TOOL, "--key", pair.private_pem, dir / "in", dir / "in"});
    EXPECT_EQ(same.exit_code, 1);
    EXPECT_EQ(read_file(dir / "in"), "x");
}

}  // namespace
