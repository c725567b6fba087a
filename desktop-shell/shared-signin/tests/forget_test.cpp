// Sign-out everywhere against real parts: the keyring on a private session
// bus, the stand-in platform in a private network namespace, a real lock
// holder process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include <kv/signin/clock.hpp>
#include <kv/signin/context.hpp>
#include <kv/signin/forget.hpp>
#include <kv/signin/marker.hpp>
#include <kv/signin/record.hpp>
#include <kv/signin/vault.hpp>

#include <kv/testing/child.hpp>
#include <kv/testing/files.hpp>
#include <kv/testing/temp_dir.hpp>

#include "support/keyring.hpp"
#include "support/platform_server.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using kv::signin::SigninError;
using kv::signin::testing::PlatformServer;
using kv::signin::vault_identity;
using kv::testing::Child;
using kv::testing::file_mode;
using kv::testing::read_file;
using kv::testing::TempDir;
using kv::testing::write_file;

const std::string TOKEN = "refresh-token-0123456789";

// The status is the platform's answer to the logout call. The route is also served where no call
// is expected, so that an empty request list means that nothing was sent.
json logout_route(int status) {
  return json::array({{{"method", "POST"}, {"path", "/api/auth/logout"}, {"status", status}, {"body", "{}"}}});
}

// Has to return void, because ASSERT_TRUE returns from the function it stands in. A failure here
// ends the helper and marks the test as failed, but the test body goes on.
void store_record() {
  const auto record = kv::signin::new_shared_record("user-1", TOKEN);
  ASSERT_TRUE(kv::signin::vault_store(vault_identity(), kv::signin::shared_record_to_json(*record)));
}

// value() unwraps the outcome of the load first, so a nullopt from here means that the load worked
// and found nothing.
std::optional<std::string> stored_text() { return kv::signin::vault_load_text(vault_identity()).value(); }

// All these tests use the same vault identity, so a record left by one would change the next. The
// vault is therefore emptied on both sides of each test.
class Forget : public ::testing::Test {
 protected:
  // Usually there is nothing to delete, so this also relies on vault_delete succeeding for an
  // absent record.
  void SetUp() override { ASSERT_TRUE(kv::signin::vault_delete(vault_identity())); }
  void TearDown() override { (void)kv::signin::vault_delete(vault_identity()); }

  // The marker was written with a value taken between `before` and now.
  void expect_marker_now(std::int64_t before) {
    // The bounds are inclusive because the whole sign-out can fall within one millisecond. The
    // file must hold the same number in decimal with one newline.
    const std::int64_t m = kv::signin::read_signed_out_at(dir);
    EXPECT_GE(m, before);
    EXPECT_LE(m, kv::signin::now_ms());
    EXPECT_EQ(read_file(dir / "signed-out-at"), std::to_string(m) + "\n");
  }

  // Must be declared before dir, whose initializer calls tmp.path(). The "signin" directory itself
  // is not created here, so a sign-out may have to make it.
  TempDir tmp;
  fs::path dir = tmp.path() / "signin";
};

TEST_F(Forget, WithoutRecordCallsNobodyAndStillWritesTheMarker) {
  PlatformServer server(logout_route(200));
  ASSERT_EQ(server.error(), "");
  auto context = kv::signin::make_signin_context(dir);
  const std::int64_t before = kv::signin::now_ms();
  const auto result = kv::signin::forget_everywhere(context);
  ASSERT_TRUE(result) << result.error().text();
  // False is still a success: it says that there was no record to sign out.
  EXPECT_FALSE(*result);
  EXPECT_TRUE(server.requests().empty());
  expect_marker_now(before);
  // The lock file is gone once the call returns, so the next sign-out does not have to wait for
  // it.
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
  // The directory did not exist before, so this is the mode that the sign-out itself gives it.
  EXPECT_EQ(file_mode(dir), 0700u);
}

TEST_F(Forget, WithRecordSignsOutOnThePlatformAndDeletes) {
  store_record();
  PlatformServer server(logout_route(200));
  ASSERT_EQ(server.error(), "");
  auto context = kv::signin::make_signin_context(dir);
  const std::int64_t before = kv::signin::now_ms();
  const auto result = kv::signin::forget_everywhere(context);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_TRUE(*result);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/api/auth/logout");
  // The body is compared as text, so key order and spacing matter as well as the values.
  EXPECT_EQ(requests[0]["body"], "{\"everywhere\":true,\"refreshToken\":\"" + TOKEN + "\"}");
  EXPECT_EQ(stored_text(), std::nullopt);
  expect_marker_now(before);
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

// The platform's answer does not decide what happens locally: after a 401 the record is deleted
// and the result is still true.
TEST_F(Forget, RefusedLogoutStillDeletes) {
  store_record();
  PlatformServer server(logout_route(401));
  ASSERT_EQ(server.error(), "");
  auto context = kv::signin::make_signin_context(dir);
  const auto result = kv::signin::forget_everywhere(context);
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  EXPECT_EQ(stored_text(), std::nullopt);
}

TEST_F(Forget, PlatformUnreachableStillDeletesAndWritesTheMarker) {
  store_record();  // no server runs: the connection is refused
  auto context = kv::signin::make_signin_context(dir);
  const std::int64_t before = kv::signin::now_ms();
  const auto result = kv::signin::forget_everywhere(context);
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  EXPECT_EQ(stored_text(), std::nullopt);
  expect_marker_now(before);
}

// The text is valid JSON but not a shared record, so there is no token to send. The result is
// false as if nothing were stored, yet the secret is removed.
TEST_F(Forget, SecretThatIsNoRecordIsDeletedWithoutACall) {
  ASSERT_TRUE(kv::signin::vault_store(vault_identity(), "{\"v\":2}"));
  PlatformServer server(logout_route(200));
  ASSERT_EQ(server.error(), "");
  auto context = kv::signin::make_signin_context(dir);
  const auto result = kv::signin::forget_everywhere(context);
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(stored_text(), std::nullopt);
}

struct MarkerCase {
  const char* name;
  std::string present;
  std::optional<std::int64_t> expected;  // nothing: the present time
};

// Takes the parameter through WithParamInterface, because TestWithParam would bring in
// ::testing::Test a second time beside the one from Forget.
class ForgetMarker : public Forget, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(ForgetMarker, MovesForward) {
  fs::create_directories(dir);
  write_file(dir / "signed-out-at", GetParam().present);
  auto context = kv::signin::make_signin_context(dir);
  const std::int64_t before = kv::signin::now_ms();
  ASSERT_TRUE(kv::signin::forget_everywhere(context));
  if (GetParam().expected) {
    EXPECT_EQ(kv::signin::read_signed_out_at(dir), *GetParam().expected);
  } else {
    expect_marker_now(before);
  }
}

// The new marker is the larger of the present time and the old value plus one. 4102444800000 lies
// ahead of the clock and becomes 4102444800001. "never" reads as 0, so the present time wins. The
// largest value plus one wraps round to the smallest, and the present time wins again.
INSTANTIATE_TEST_SUITE_P(Table, ForgetMarker,
                         ::testing::Values(MarkerCase{"future_plus_one", "4102444800000\n", 4102444800001},
                                           MarkerCase{"no_number_gives_now", "never\n", std::nullopt},
                                           MarkerCase{"largest_wraps_to_now", "9223372036854775807\n", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sign-in directory is a symbolic link to a real one. The sign-out refuses it before it
// reaches the vault, so the record stays and nothing is written through the link.
TEST_F(Forget, UnsafeDirectoryIsBusyAndTouchesNothing) {
  store_record();
  fs::create_directory(tmp.path() / "real");
  fs::create_directory_symlink(tmp.path() / "real", dir);
  auto context = kv::signin::make_signin_context(dir);
  const auto result = kv::signin::forget_everywhere(context);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), SigninError::busy());
  EXPECT_TRUE(stored_text().has_value());
  EXPECT_TRUE(fs::is_empty(tmp.path() / "real"));
}

// A locked keyring that cannot be unlocked is no "no record": the sign-out
// fails before anything is sent, and the record and the marker stay.
TEST_F(Forget, LockedKeyringIsNoVaultAndSendsNothing) {
  store_record();
  fs::create_directories(dir);
  write_file(dir / "signed-out-at", "5\n");
  PlatformServer server(logout_route(200));
  ASSERT_EQ(server.error(), "");
  kv::signin::testing::Keyring keyring;
  // Locked only after store_record and the server are ready, since storing needs an open keyring.
  ASSERT_EQ(keyring.lock(), "");
  auto context = kv::signin::make_signin_context(dir);
  const auto result = kv::signin::forget_everywhere(context);
  // Unlocked before the result is checked: a failed ASSERT would otherwise leave the keyring
  // locked for TearDown and later tests, and stored_text below has to read it.
  ASSERT_EQ(keyring.unlock(), "");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "no-vault");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(stored_text().has_value());
  EXPECT_EQ(read_file(dir / "signed-out-at"), "5\n");
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

TEST_F(Forget, LockHeldByAnotherShellIsBusyAndTouchesNothing) {
  store_record();
  fs::create_directories(dir);
  write_file(dir / "signed-out-at", "5\n");
  // The helper keeps the lock for 5000 ms, so the sign-out has to give up sooner than that for the
  // test to see "busy".
  Child holder({KV_LOCK_HELPER, "hold", dir.string(), "5000"});
  // The helper prints "held" only once it has the lock. Without this wait the sign-out could get
  // there first and succeed.
  ASSERT_EQ(holder.read_line(5000), "held");
  auto context = kv::signin::make_signin_context(dir);
  const auto result = kv::signin::forget_everywhere(context);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "busy");
  EXPECT_TRUE(stored_text().has_value());
  EXPECT_EQ(read_file(dir / "signed-out-at"), "5\n");
}

// Stands outside the Forget fixture, whose SetUp asserts a working vault and would fail here. The
// marker keeps its 5 because the sign-out stops at the missing vault before moving it.
TEST(ForgetWithoutSecretService, IsNoVaultAndLeavesTheMarker) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "signin";
  fs::create_directories(dir);
  write_file(dir / "signed-out-at", "5\n");
  auto context = kv::signin::make_signin_context(dir);
  const auto result = kv::signin::forget_everywhere(context);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "no-vault");
  EXPECT_EQ(read_file(dir / "signed-out-at"), "5\n");
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

}  // namespace
