// The shared record's entry in the desktop's Secret Service, through libsecret.
#include <kv/signin/vault.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <libsecret/secret.h>

#include "record_rules.hpp"
#include "text.hpp"

namespace kv::signin {
namespace {

constexpr const char* TARGET = "default";
constexpr const char* APPLICATION = "kolva-shared-signin";
constexpr const char* LABEL = "Kolva shared sign-in";

// Lookups match service, username and target only, so entries that other
// shells filed with their own "application" are found as well.
const SecretSchema SCHEMA = {
    "zz.kolva.desktop.signin",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct ErrorSlot {
  GError* error = nullptr;
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() { g_clear_error(&error); }
};

struct SecretValueRef {
  SecretValue* value;
  ~SecretValueRef() {
    if (value) secret_value_unref(value);
  }
};

// Cancels the store call after the deadline: a store that waits for an
// unlock prompt that nobody answers would otherwise block forever.
class DeadlineCancel {
 public:
  explicit DeadlineCancel(std::chrono::milliseconds deadline) : cancellable_(g_cancellable_new()) {
    timer_ = std::thread([this, deadline] {
      std::unique_lock lock(mutex_);
      if (!cv_.wait_for(lock, deadline, [this] { return done_; })) {
        expired_ = true;
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  DeadlineCancel(const DeadlineCancel&) = delete;
  DeadlineCancel& operator=(const DeadlineCancel&) = delete;
  ~DeadlineCancel() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_one();
    timer_.join();
    g_object_unref(cancellable_);
  }

  GCancellable* get() const { return cancellable_; }
  bool expired() {
    std::lock_guard lock(mutex_);
    return expired_;
  }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool expired_ = false;
  std::thread timer_;
};

std::string error_text(const char* what, const GError* error, DeadlineCancel& deadline,
                       std::chrono::milliseconds limit) {
  std::string text = "secret store: ";
  text += what;
  text += ": ";
  if (deadline.expired()) {
    text += "no answer within " + std::to_string(limit.count()) + " ms";
  } else {
    text += error != nullptr && error->message != nullptr ? error->message : "unknown error";
  }
  return text;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> vault_load_text(
    const VaultIdentity& identity, std::chrono::milliseconds deadline) {
  DeadlineCancel cancel(deadline);
  ErrorSlot err;
  SecretValueRef value{secret_password_lookup_binary_sync(
      &SCHEMA, cancel.get(), &err.error, "service", identity.service.c_str(), "username",
      identity.user.c_str(), "target", TARGET, nullptr)};
  if (err.error != nullptr) return std::unexpected(error_text("read", err.error, cancel, deadline));
  if (value.value == nullptr) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.value, &length);
  std::string secret(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  if (!text::is_utf8(secret)) return std::unexpected("secret store: read: the secret is not UTF-8 text");
  return std::optional<std::string>(std::move(secret));
}

std::expected<std::optional<SharedRecord>, std::string> load_shared_record(
    const VaultIdentity& identity, std::chrono::milliseconds deadline) {
  auto text = vault_load_text(identity, deadline);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::optional<SharedRecord>{};
  return parse_shared_record(**text);
}

std::expected<std::optional<SharedRecord>, std::string> load_shared_record(
    const SigninContext& context) {
  return load_shared_record(context.vault);
}

std::expected<void, std::string> vault_store(const VaultIdentity& identity,
                                             std::string_view record_text,
                                             std::chrono::milliseconds deadline) {
  const std::string secret(record_text);
  DeadlineCancel cancel(deadline);
  ErrorSlot err;
  const gboolean stored = secret_password_store_sync(
      &SCHEMA, SECRET_COLLECTION_DEFAULT, LABEL, secret.c_str(), cancel.get(), &err.error,
      "service", identity.service.c_str(), "username", identity.user.c_str(), "target", TARGET,
      "application", APPLICATION, nullptr);
  if (!stored || err.error != nullptr) {
    return std::unexpected(error_text("store", err.error, cancel, deadline));
  }
  return {};
}

std::expected<void, std::string> vault_delete(const VaultIdentity& identity,
                                              std::chrono::milliseconds deadline) {
  DeadlineCancel cancel(deadline);
  ErrorSlot err;
  // FALSE without an error means there was no entry, which is success.
  (void)secret_password_clear_sync(&SCHEMA, cancel.get(), &err.error, "service",
                                   identity.service.c_str(), "username", identity.user.c_str(),
                                   "target", TARGET, nullptr);
  if (err.error != nullptr) return std::unexpected(error_text("delete", err.error, cancel, deadline));
  return {};
}

}  // namespace kv::signin
