// The shared record's entry in the desktop's Secret Service, through libsecret.
//
// Every shell of the user finds the entry by the three attributes service,
// username and target; the "application" attribute differs between them.
// So the entry is worked on as the items that match those three, whoever
// filed them: a store replaces the secret of the item that is there (and
// folds any duplicates into it) instead of filing one of its own beside it,
// and a locked item is unlocked first, never taken for a missing one.
#include <kv/signin/vault.hpp>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include <libsecret/secret.h>

#include "record_rules.hpp"
#include "text.hpp"

namespace kv::signin {
namespace {

constexpr const char* TARGET = "default";
constexpr const char* APPLICATION = "kolva-shared-signin";
constexpr const char* LABEL = "Kolva shared sign-in";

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

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectUnref>;
using ItemPtr = std::unique_ptr<SecretItem, GObjectUnref>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct HashUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashPtr = std::unique_ptr<GHashTable, HashUnref>;

// Cancels a call after its limit.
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

// One operation on the entry ("read", "store", "delete"): its limits and
// the wording of its errors.
class Operation {
 public:
  Operation(const char* what, const SecretStoreLimits& limits) : what_(what), limits_(limits) {}

  std::string failure(std::string_view reason) const {
    std::string text = "secret store: ";
    text += what_;
    text += ": ";
    text += reason;
    return text;
  }

  // The error of a call that ran under `cancel`.
  std::string failure(const GError* error, DeadlineCancel& cancel, std::chrono::milliseconds limit,
                      std::string_view expired) const {
    if (cancel.expired()) return failure(std::string(expired) + " within " + std::to_string(limit.count()) + " ms");
    return failure(error != nullptr && error->message != nullptr ? error->message : "unknown error");
  }

  std::chrono::milliseconds call_limit() const { return limits_.call; }
  std::chrono::milliseconds prompt_limit() const { return limits_.prompt; }

 private:
  const char* what_;
  SecretStoreLimits limits_;
};

std::expected<ServicePtr, std::string> open_service(const Operation& op) {
  DeadlineCancel cancel(op.call_limit());
  ErrorSlot err;
  ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancel.get(), &err.error));
  if (!service) return std::unexpected(op.failure(err.error, cancel, op.call_limit(), "no answer"));
  return service;
}

HashPtr lookup_attributes(const VaultIdentity& identity) {
  HashPtr attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(attributes.get(), g_strdup("service"), g_strdup(identity.service.c_str()));
  g_hash_table_insert(attributes.get(), g_strdup("username"), g_strdup(identity.user.c_str()));
  g_hash_table_insert(attributes.get(), g_strdup("target"), g_strdup(TARGET));
  return attributes;
}

// Every item that matches the three lookup attributes, locked or not,
// the most recently modified first.
std::expected<std::vector<ItemPtr>, std::string> find_items(SecretService* service, const VaultIdentity& identity,
                                                            const Operation& op) {
  DeadlineCancel cancel(op.call_limit());
  ErrorSlot err;
  HashPtr attributes = lookup_attributes(identity);
  GList* found = secret_service_search_sync(service, &SCHEMA, attributes.get(), SECRET_SEARCH_ALL,
                                            cancel.get(), &err.error);
  if (err.error != nullptr) {
    g_list_free_full(found, g_object_unref);
    return std::unexpected(op.failure(err.error, cancel, op.call_limit(), "no answer"));
  }
  std::vector<ItemPtr> items;
  for (GList* l = found; l != nullptr; l = l->next) items.emplace_back(static_cast<SecretItem*>(l->data));
  g_list_free(found);
  std::stable_sort(items.begin(), items.end(), [](const ItemPtr& a, const ItemPtr& b) {
    return secret_item_get_modified(a.get()) > secret_item_get_modified(b.get());
  });
  return items;
}

// Unlocks the locked ones of `objects` (items or collections). The store
// may show an unlock prompt: the user gets the prompt limit to answer it.
// A dismissed prompt, or one that cannot be shown, leaves them locked,
// which is an error.
std::expected<void, std::string> unlock(SecretService* service, const std::vector<GDBusProxy*>& locked,
                                        const Operation& op) {
  if (locked.empty()) return {};
  GList* objects = nullptr;
  for (GDBusProxy* object : locked) objects = g_list_prepend(objects, object);
  DeadlineCancel cancel(op.prompt_limit());
  ErrorSlot err;
  GList* unlocked = nullptr;
  const gint count = secret_service_unlock_sync(service, objects, cancel.get(), &unlocked, &err.error);
  g_list_free(objects);
  g_list_free_full(unlocked, g_object_unref);
  if (err.error != nullptr) {
    return std::unexpected(op.failure(err.error, cancel, op.prompt_limit(), "the unlock prompt was not answered"));
  }
  if (count < static_cast<gint>(locked.size())) {
    return std::unexpected(op.failure("the keyring is locked and was not unlocked"));
  }
  return {};
}

std::expected<void, std::string> unlock_items(SecretService* service, const std::vector<ItemPtr>& items,
                                              const Operation& op) {
  std::vector<GDBusProxy*> locked;
  for (const auto& item : items) {
    if (secret_item_get_locked(item.get())) locked.push_back(G_DBUS_PROXY(item.get()));
  }
  return unlock(service, locked, op);
}

std::expected<void, std::string> delete_items(std::span<const ItemPtr> items, const Operation& op) {
  for (const auto& item : items) {
    DeadlineCancel cancel(op.call_limit());
    ErrorSlot err;
    if (!secret_item_delete_sync(item.get(), cancel.get(), &err.error)) {
      return std::unexpected(op.failure(err.error, cancel, op.call_limit(), "no answer"));
    }
  }
  return {};
}

ValuePtr text_value(const std::string& secret) {
  return ValuePtr(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
}

// Files a new item in the default collection, unlocking it first.
std::expected<void, std::string> create_item(SecretService* service, const VaultIdentity& identity,
                                             const std::string& secret, const Operation& op) {
  HashPtr attributes = lookup_attributes(identity);
  g_hash_table_insert(attributes.get(), g_strdup("application"), g_strdup(APPLICATION));
  ValuePtr value = text_value(secret);

  CollectionPtr collection;
  {
    DeadlineCancel cancel(op.call_limit());
    ErrorSlot err;
    collection.reset(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                      cancel.get(), &err.error));
    if (err.error != nullptr) return std::unexpected(op.failure(err.error, cancel, op.call_limit(), "no answer"));
  }
  if (!collection) {
    // No default collection yet: the store asks the user to make one, a
    // prompt that gets the prompt limit.
    DeadlineCancel cancel(op.prompt_limit());
    ErrorSlot err;
    if (!secret_service_store_sync(service, &SCHEMA, attributes.get(), SECRET_COLLECTION_DEFAULT, LABEL,
                                   value.get(), cancel.get(), &err.error)) {
      return std::unexpected(op.failure(err.error, cancel, op.prompt_limit(), "the prompt was not answered"));
    }
    return {};
  }
  if (secret_collection_get_locked(collection.get())) {
    if (auto opened = unlock(service, {G_DBUS_PROXY(collection.get())}, op); !opened) return opened;
  }
  DeadlineCancel cancel(op.call_limit());
  ErrorSlot err;
  ItemPtr created(secret_item_create_sync(collection.get(), &SCHEMA, attributes.get(), LABEL, value.get(),
                                          SECRET_ITEM_CREATE_NONE, cancel.get(), &err.error));
  if (!created) return std::unexpected(op.failure(err.error, cancel, op.call_limit(), "no answer"));
  return {};
}

}  // namespace

std::expected<std::optional<std::string>, std::string> vault_load_text(const VaultIdentity& identity,
                                                                       const SecretStoreLimits& limits) {
  const Operation op("read", limits);
  auto service = open_service(op);
  if (!service) return std::unexpected(std::move(service.error()));
  auto items = find_items(service->get(), identity, op);
  if (!items) return std::unexpected(std::move(items.error()));
  if (items->empty()) return std::optional<std::string>{};

  // The newest one holds the latest rotation if an older store left two.
  std::vector<ItemPtr> newest;
  newest.push_back(std::move(items->front()));
  if (auto opened = unlock_items(service->get(), newest, op); !opened) return std::unexpected(opened.error());
  SecretItem* item = newest.front().get();
  {
    DeadlineCancel cancel(op.call_limit());
    ErrorSlot err;
    if (!secret_item_load_secret_sync(item, cancel.get(), &err.error)) {
      return std::unexpected(op.failure(err.error, cancel, op.call_limit(), "no answer"));
    }
  }
  ValuePtr value(secret_item_get_secret(item));
  if (!value) return std::unexpected(op.failure("the item gave no secret"));
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string secret(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  if (!text::is_utf8(secret)) return std::unexpected(op.failure("the secret is not UTF-8 text"));
  return std::optional<std::string>(std::move(secret));
}

std::expected<std::optional<SharedRecord>, std::string> load_shared_record(const VaultIdentity& identity,
                                                                           const SecretStoreLimits& limits) {
  auto text = vault_load_text(identity, limits);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::optional<SharedRecord>{};
  return parse_shared_record(**text);
}

std::expected<std::optional<SharedRecord>, std::string> load_shared_record(const SigninContext& context) {
  return load_shared_record(context.vault);
}

std::expected<void, std::string> vault_store(const VaultIdentity& identity, std::string_view record_text,
                                             const SecretStoreLimits& limits) {
  const Operation op("store", limits);
  const std::string secret(record_text);
  auto service = open_service(op);
  if (!service) return std::unexpected(std::move(service.error()));
  auto items = find_items(service->get(), identity, op);
  if (!items) return std::unexpected(std::move(items.error()));
  if (items->empty()) return create_item(service->get(), identity, secret, op);

  // The newest item keeps its attributes (another shell's "application"
  // included) and takes the new secret; the others go.
  if (auto opened = unlock_items(service->get(), *items, op); !opened) return opened;
  {
    ValuePtr value = text_value(secret);
    DeadlineCancel cancel(op.call_limit());
    ErrorSlot err;
    if (!secret_item_set_secret_sync(items->front().get(), value.get(), cancel.get(), &err.error)) {
      return std::unexpected(op.failure(err.error, cancel, op.call_limit(), "no answer"));
    }
  }
  return delete_items(std::span<const ItemPtr>(*items).subspan(1), op);
}

std::expected<void, std::string> vault_delete(const VaultIdentity& identity, const SecretStoreLimits& limits) {
  const Operation op("delete", limits);
  auto service = open_service(op);
  if (!service) return std::unexpected(std::move(service.error()));
  auto items = find_items(service->get(), identity, op);
  if (!items) return std::unexpected(std::move(items.error()));
  if (items->empty()) return {};
  if (auto opened = unlock_items(service->get(), *items, op); !opened) return opened;
  if (auto deleted = delete_items(*items, op); !deleted) return deleted;

  // Deleted means gone: an item that is still there is a failure.
  auto left = find_items(service->get(), identity, op);
  if (!left) return std::unexpected(std::move(left.error()));
  if (!left->empty()) return std::unexpected(op.failure("the entry is still there"));
  return {};
}

}  // namespace kv::signin
