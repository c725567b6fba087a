// The record's entry in a real Secret Service: gnome-keyring-daemon on a
// private session bus (ctest runs this under the desktop harness), or no
// Secret Service at all, or one that never answers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <kv/signin/record.hpp>
#include <kv/signin/vault.hpp>

#include "support/keyring.hpp"

namespace {

using namespace std::chrono_literals;
using kv::signin::vault_identity;

using kv::signin::testing::Keyring;

const std::string T16 = "abcdefghijklmnop";

// The three attributes every shell looks the entry up by, and one more of
// another client's, to file entries the way other shells do.
const SecretSchema OTHER_CLIENT = {
    "other.client.schema",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// The entries filed under the three lookup attributes, whoever filed them and
// whether locked or not, asked of the store over the bus. (libsecret's own
// search would build an item object for each entry, and GIO's set-up of each
// leaves a few bytes behind that the leak checker would report.)
int entries_in_store() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return -1;
  }
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&attributes, "{ss}", "service", "zz.kolva.desktop.signin");
  g_variant_builder_add(&attributes, "{ss}", "username", "shared");
  g_variant_builder_add(&attributes, "{ss}", "target", "default");
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SearchItems",
      g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return -1;
  }
  GVariant* unlocked = g_variant_get_child_value(reply, 0);
  GVariant* locked = g_variant_get_child_value(reply, 1);
  const int n = static_cast<int>(g_variant_n_children(unlocked) + g_variant_n_children(locked));
  g_variant_unref(locked);
  g_variant_unref(unlocked);
  g_variant_unref(reply);
  return n;
}

std::string record_text(const std::string& user, const std::string& token) {
  return kv::signin::shared_record_to_json(*kv::signin::new_shared_record(user, token));
}

// Files an item under the three lookup attributes the way another client
// does, with an "application" of its own.
void file_as_other_client(const std::string& text, const char* application) {
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_sync(&OTHER_CLIENT, SECRET_COLLECTION_DEFAULT, application, text.c_str(),
                                         nullptr, &error, "service", "zz.kolva.desktop.signin", "username",
                                         "shared", "target", "default", "application", application, nullptr))
      << (error ? error->message : "");
}

class Vault : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kv::signin::vault_delete(vault_identity())); }
  void TearDown() override {
    (void)keyring.unlock();
    (void)kv::signin::vault_delete(vault_identity());
  }
  Keyring keyring;
};

TEST_F(Vault, NoEntryIsNoRecordNotAnError) {
  const auto loaded = kv::signin::load_shared_record(vault_identity());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_FALSE(loaded->has_value());
}

TEST_F(Vault, StoresAndLoads) {
  const auto record = kv::signin::new_shared_record("user-1", T16 + "+/=");
  ASSERT_TRUE(record);
  ASSERT_TRUE(kv::signin::vault_store(vault_identity(), kv::signin::shared_record_to_json(*record)));
  const auto loaded = kv::signin::load_shared_record(vault_identity());
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ((*loaded)->user_id, "user-1");
  EXPECT_EQ((*loaded)->refresh_token, T16 + "+/=");
  EXPECT_EQ((*loaded)->updated_at, record->updated_at);
  EXPECT_EQ(entries_in_store(), 1);
}

TEST_F(Vault, StoreReplacesTheSecret) {
  ASSERT_TRUE(kv::signin::vault_store(vault_identity(), record_text("first", T16)));
  ASSERT_TRUE(kv::signin::vault_store(vault_identity(), record_text("second", T16 + "x")));
  const auto loaded = kv::signin::load_shared_record(vault_identity());
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((*loaded)->user_id, "second");
  EXPECT_EQ(entries_in_store(), 1);
}

TEST_F(Vault, DeleteRemovesAndDeleteWhenAbsentSucceeds) {
  ASSERT_TRUE(kv::signin::vault_store(vault_identity(), record_text("u", T16)));
  ASSERT_TRUE(kv::signin::vault_delete(vault_identity()));
  const auto loaded = kv::signin::load_shared_record(vault_identity());
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->has_value());
  EXPECT_EQ(entries_in_store(), 0);
  EXPECT_TRUE(kv::signin::vault_delete(vault_identity()));
}

TEST_F(Vault, SecretThatIsNoRecordIsLeftInPlace) {
  for (const std::string& bad : std::initializer_list<std::string>{"not json", "{\"v\":2,\"user_id\":\"u\",\"refresh_token\":\"" + T16 + "\"}",
                                "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":\"short\"}"}) {
    ASSERT_TRUE(kv::signin::vault_store(vault_identity(), bad));
    const auto loaded = kv::signin::load_shared_record(vault_identity());
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_FALSE(loaded->has_value()) << bad;
    EXPECT_EQ(kv::signin::vault_load_text(vault_identity()).value(), bad);
  }
}

TEST_F(Vault, ArrayFormFromAnotherShellLoads) {
  ASSERT_TRUE(kv::signin::vault_store(vault_identity(), "[1,\"u7\",\"" + T16 + "\"]"));
  const auto loaded = kv::signin::load_shared_record(vault_identity());
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((*loaded)->user_id, "u7");
  EXPECT_EQ((*loaded)->updated_at, 0);
}

// Another shell files the entry with its own "application"; the three
// lookup attributes still find it, and delete removes it.
TEST_F(Vault, EntryOfAnotherClientIsFoundAndDeleted) {
  file_as_other_client(record_text("theirs", T16), "another-shell");
  const auto loaded = kv::signin::load_shared_record(vault_identity());
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((*loaded)->user_id, "theirs");
  ASSERT_TRUE(kv::signin::vault_delete(vault_identity()));
  EXPECT_EQ(entries_in_store(), 0);
}

// A store replaces the secret of the item another shell filed instead of
// filing a second one beside it, so that shell reads the new record from
// its own item.
TEST_F(Vault, StoreReplacesTheSecretOfAnotherShellsItem) {
  file_as_other_client(record_text("theirs", T16), "another-shell");
  ASSERT_TRUE(kv::signin::vault_store(vault_identity(), record_text("rotated", T16 + "new")));
  const auto items = keyring.matching();
  ASSERT_EQ(items.unlocked.size(), 1u);
  EXPECT_TRUE(items.locked.empty());
  EXPECT_EQ(keyring.attribute(items.unlocked[0], "application"), "another-shell");
  const auto loaded = kv::signin::load_shared_record(vault_identity());
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((*loaded)->user_id, "rotated");
}

// Two items left by earlier stores of different shells become one, holding
// the new record.
TEST_F(Vault, StoreFoldsDuplicatesIntoOne) {
  file_as_other_client(record_text("older", T16), "another-shell");
  file_as_other_client(record_text("newer", T16), "kolva-shared-signin");
  ASSERT_EQ(entries_in_store(), 2);
  ASSERT_TRUE(kv::signin::vault_store(vault_identity(), record_text("latest", T16)));
  EXPECT_EQ(entries_in_store(), 1);
  const auto loaded = kv::signin::load_shared_record(vault_identity());
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((*loaded)->user_id, "latest");
}

// A locked keyring whose unlock prompt cannot be shown (there is no prompter
// on this desktop) is an error, never "no record"; the item stays, and a
// delete that leaves it there fails.
TEST_F(Vault, LockedEntryIsAnErrorAndIsKept) {
  ASSERT_TRUE(kv::signin::vault_store(vault_identity(), record_text("kept", T16)));
  ASSERT_EQ(keyring.lock(), "");
  const auto loaded = kv::signin::load_shared_record(vault_identity());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "secret store: read: the keyring is locked and was not unlocked");
  const auto deleted = kv::signin::vault_delete(vault_identity());
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), "secret store: delete: the keyring is locked and was not unlocked");
  const auto stored = kv::signin::vault_store(vault_identity(), record_text("other", T16));
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "secret store: store: the keyring is locked and was not unlocked");

  const auto items = keyring.matching();
  EXPECT_EQ(items.locked.size(), 1u);
  EXPECT_TRUE(items.unlocked.empty());
  ASSERT_EQ(keyring.unlock(), "");
  const auto after = kv::signin::load_shared_record(vault_identity());
  ASSERT_TRUE(after && after->has_value());
  EXPECT_EQ((*after)->user_id, "kept");
}

// With no item yet, a store into a locked default collection needs the
// unlock too; it fails and files nothing.
TEST_F(Vault, StoreIntoALockedCollectionFails) {
  ASSERT_EQ(keyring.lock(), "");
  const auto stored = kv::signin::vault_store(vault_identity(), record_text("new", T16));
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "secret store: store: the keyring is locked and was not unlocked");
  ASSERT_EQ(keyring.unlock(), "");
  EXPECT_EQ(entries_in_store(), 0);
}

TEST_F(Vault, SecretThatIsNotUtf8IsAnError) {
  SecretValue* value = secret_value_new("\xff\xfe{}", 4, "application/octet-stream");
  GError* error = nullptr;
  const gboolean stored = secret_password_store_binary_sync(
      &OTHER_CLIENT, SECRET_COLLECTION_DEFAULT, "binary", value, nullptr, &error, "service",
      "zz.kolva.desktop.signin", "username", "shared", "target", "default", "application", "x",
      nullptr);
  secret_value_unref(value);
  ASSERT_TRUE(stored) << (error ? error->message : "");
  const auto loaded = kv::signin::load_shared_record(vault_identity());
  ASSERT_FALSE(loaded);
  EXPECT_FALSE(loaded.error().empty());
}

// No Secret Service on the session bus: every call is an error text, and a
// load is never mistaken for "no record".
TEST(NoSecretService, EveryCallIsAnError) {
  const auto start = std::chrono::steady_clock::now();
  const auto loaded = kv::signin::load_shared_record(vault_identity());
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().find("secret store"), std::string::npos) << loaded.error();
  const auto stored = kv::signin::vault_store(vault_identity(), record_text("u", T16));
  ASSERT_FALSE(stored);
  EXPECT_FALSE(stored.error().empty());
  const auto deleted = kv::signin::vault_delete(vault_identity());
  ASSERT_FALSE(deleted);
  EXPECT_FALSE(deleted.error().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// A Secret Service that takes every call and never answers, as one blocked
// on an unlock prompt that nobody can answer.
class SilentSecretService {
 public:
  SilentSecretService() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) return;
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!connection_) return;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      owned_ = result == 1;
      g_variant_unref(reply);
    }
    if (error) g_error_free(error);
    filter_ = g_dbus_connection_add_filter(connection_, &swallow_calls, nullptr, nullptr);
  }
  ~SilentSecretService() {
    if (connection_) {
      g_dbus_connection_remove_filter(connection_, filter_);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }
  bool owned() const { return owned_; }

 private:
  static GDBusMessage* swallow_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      g_object_unref(message);
      return nullptr;
    }
    return message;
  }
  GDBusConnection* connection_ = nullptr;
  guint filter_ = 0;
  bool owned_ = false;
};

TEST(UnansweredSecretService, CallsEndWithAnErrorAtTheDeadline) {
  SilentSecretService service;
  ASSERT_TRUE(service.owned());
  const auto start = std::chrono::steady_clock::now();
  // The long prompt limit does not apply: nobody was asked anything.
  const kv::signin::SecretStoreLimits limits{1500ms, 300s};
  const auto loaded = kv::signin::load_shared_record(vault_identity(), limits);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().find("no answer within 1500 ms"), std::string::npos) << loaded.error();
  EXPECT_GE(waited, 1400ms);
  EXPECT_LT(waited, 4s);

  const auto stored = kv::signin::vault_store(vault_identity(), record_text("u", T16), limits);
  ASSERT_FALSE(stored);
  EXPECT_NE(stored.error().find("no answer"), std::string::npos) << stored.error();
  const auto deleted = kv::signin::vault_delete(vault_identity(), limits);
  ASSERT_FALSE(deleted);
  EXPECT_NE(deleted.error().find("no answer"), std::string::npos) << deleted.error();
}

}  // namespace
