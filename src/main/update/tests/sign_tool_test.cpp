// The signing tool as a publisher uses it.
#include <gtest/gtest.h>

#include "kv/shell/update/installer_signature.hpp"
#include "test_support.hpp"

namespace upd = kv::shell::update;
using upd::testing::read_file;
using upd::testing::run;

namespace {

// The second run names a new public key path, so the existing private key is the only file in its
// way.
TEST(SignTool, GeneratedPrivateKeyIsOwnerOnly) {
    upd::testing::TempDir dir;
    const auto pair = upd::testing::make_key_pair(dir, "k");
    EXPECT_EQ(upd::testing::file_mode(pair.private_pem), 0600u);
    EXPECT_EQ(read_file(dir / "k.pub").size(), 65u);  // 64 hex digits and a line feed
    // Never overwrites an existing private key.
    EXPECT_EQ(run({KV_SIGN_TOOL, "--generate-key", pair.private_pem, dir / "k2.pub"}).exit_code, 1);
}

// The order of the two runs matters. The first leaves "in" untouched and writes "out"; the second
// appends the trailer to "in" itself, so swapping them would make the other run sign an already
// signed file. Later checks therefore compare with the string in memory, not with "in".
TEST(SignTool, SignsInPlaceAndIntoAnotherFileAlike) {
    upd::testing::TempDir dir;
    const auto pair = upd::testing::make_key_pair(dir, "k");
    const std::string installer(3 * 1024 * 1024 + 17, 'i');  // spans several hashing blocks
    upd::testing::write_file(dir / "in", installer);
    ASSERT_EQ(run({KV_SIGN_TOOL, "--key", pair.private_pem, "--product", "qz.example.app", "--version", "1.2.3",
                   dir / "in", dir / "out"})
                  .exit_code,
              0);
    // The options in another order.
    ASSERT_EQ(run({KV_SIGN_TOOL, "--version", "1.2.3", "--product", "qz.example.app", "--key", pair.private_pem,
                   dir / "in"})
                  .exit_code,
              0);

    const std::string out = read_file(dir / "out");
    EXPECT_EQ(read_file(dir / "in"), out);  // Ed25519 signatures are deterministic
    // Stops the test on a short file, where substr with a start past the end would throw.
    ASSERT_GT(out.size(), installer.size());
    EXPECT_EQ(out.substr(0, installer.size()), installer);
    const std::string statement =
        "format=kolva-installer/2\nproduct=qz.example.app\nversion=1.2.3\nsha256=" + upd::testing::sha256_hex(installer) +
        "\n";
    EXPECT_EQ(out.substr(installer.size(), statement.size()), statement);
    // After the installer come the statement, a 64-byte Ed25519 signature and a 16-byte end mark.
    // The statement here has 25 + 23 + 14 + 72 = 134 bytes, so the trailer is 214 bytes long.
    EXPECT_EQ(out.size(), installer.size() + statement.size() + 64 + 16);
    // The end mark is the statement length as eight decimal digits, then eight fixed characters:
    // "00000134KVINSIG2". The five literal zeros fit only while the length has three digits.
    EXPECT_EQ(out.substr(out.size() - 16), "00000" + std::to_string(statement.size()) + "KVINSIG2");
}

TEST(SignTool, RefusesBadArgumentsAndKeys) {
    upd::testing::TempDir dir;
    upd::testing::write_file(dir / "in", "x");
    upd::testing::write_file(dir / "not-a-key.pem", "hello");
    const auto pair = upd::testing::make_key_pair(dir, "k");
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string says;  // part of what it prints
    };
    const std::string in = dir / "in";
    // Exit code 2 means the command line has the wrong shape, such as a missing or repeated
    // option; 1 means its shape is right but a key, value or path is refused. An empty product
    // counts as a bad value, not as a missing option. In the last case, naming the input again as
    // the output is refused, although leaving the output out signs in place.
    const std::vector<Case> cases = {
        {{}, 2, "usage"},
        {{"--key", pair.private_pem, in}, 2, "usage"},  // no product or version
        {{"--key", pair.private_pem, "--product", "a", "--version", "1.0.0", "--product", "b", in}, 2, "usage"},
        {{"--key", dir / "not-a-key.pem", "--product", "a", "--version", "1.0.0", in}, 1, "not-a-key.pem"},
        {{"--key", pair.private_pem, "--product", "a b", "--version", "1.0.0", in}, 1, "product identifier"},
        {{"--key", pair.private_pem, "--product", "", "--version", "1.0.0", in}, 1, "product identifier"},
        {{"--key", pair.private_pem, "--product", "a", "--version", "1.0", in}, 1, "version"},
        {{"--key", pair.private_pem, "--product", "a", "--version", "1.0.0", in, in}, 1, "is the input file"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{KV_SIGN_TOOL};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto result = run(argv);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
        // The cases share one input file, and most would sign it in place if accepted. A refused
        // run must leave it as it was, or the later cases would start from changed bytes.
        EXPECT_EQ(read_file(in), "x");
    }
}

}  // namespace
