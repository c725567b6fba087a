#pragma once
// The test's own view of the keyring, over D-Bus and without a client that
// could prompt: lock and unlock the login collection, and list the items
// that match the entry's three lookup attributes.
#include <string>
#include <vector>

#include <gio/gio.h>

namespace kv::signin::testing {

inline constexpr const char* LOGIN_COLLECTION = "/org/freedesktop/secrets/collection/login";

class Keyring {
 public:
  Keyring() { bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }
  Keyring(const Keyring&) = delete;
  Keyring& operator=(const Keyring&) = delete;
  ~Keyring() {
    if (bus_) g_object_unref(bus_);
  }

  // Empty on success, else the error.
  std::string lock() {
    return call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
                g_variant_new_parsed("([%o],)", LOGIN_COLLECTION), nullptr);
  }

  // Unlocks with the password the harness made the keyring with, as the
  // user would in the prompt.
  std::string unlock(const char* password = "test") {
    GVariant* opened = nullptr;
    std::string err = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                           g_variant_new("(sv)", "plain", g_variant_new_string("")), &opened);
    if (!err.empty()) return err;
    const gchar* session = nullptr;
    GVariant* output = nullptr;
    g_variant_get(opened, "(v&o)", &output, &session);
    GVariant* master = g_variant_new(
        "(o(o@ay@ays))", LOGIN_COLLECTION, session,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::char_traits<char>::length(password), 1),
        "text/plain");
    err = call("/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
               "UnlockWithMasterPassword", master, nullptr);
    g_variant_unref(output);
    g_variant_unref(opened);
    return err;
  }

  struct Items {
    std::vector<std::string> unlocked, locked;
  };
  Items matching() {
    Items items;
    GVariantBuilder attrs;
    g_variant_builder_init(&attrs, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attrs, "{ss}", "service", "zz.kolva.desktop.signin");
    g_variant_builder_add(&attrs, "{ss}", "username", "shared");
    g_variant_builder_add(&attrs, "{ss}", "target", "default");
    GVariant* reply = nullptr;
    if (!call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SearchItems",
              g_variant_new("(a{ss})", &attrs), &reply).empty()) {
      return items;
    }
    GVariantIter* unlocked = nullptr;
    GVariantIter* locked = nullptr;
    g_variant_get(reply, "(aoao)", &unlocked, &locked);
    const gchar* path = nullptr;
    while (g_variant_iter_next(unlocked, "&o", &path)) items.unlocked.emplace_back(path);
    while (g_variant_iter_next(locked, "&o", &path)) items.locked.emplace_back(path);
    g_variant_iter_free(unlocked);
    g_variant_iter_free(locked);
    g_variant_unref(reply);
    return items;
  }

  // An attribute of an item, "" when it has none.
  std::string attribute(const std::string& item, const char* name) {
    GVariant* reply = nullptr;
    if (!call(item.c_str(), "org.freedesktop.DBus.Properties", "Get",
              g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Attributes"), &reply).empty()) {
      return "";
    }
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    const gchar* value = nullptr;
    std::string out;
    if (g_variant_lookup(boxed, name, "&s", &value)) out = value;
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return out;
  }

 private:
  std::string call(const char* path, const char* iface, const char* method, GVariant* args, GVariant** reply) {
    if (!bus_) {
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return "no session bus";
    }
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.secrets", path, iface, method, args, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!r) {
      std::string text = error ? error->message : "unknown error";
      g_clear_error(&error);
      return text;
    }
    if (reply) {
      *reply = r;
    } else {
      g_variant_unref(r);
    }
    return "";
  }

  GDBusConnection* bus_ = nullptr;
};

}  // namespace kv::signin::testing
