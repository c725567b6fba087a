#pragma once
// The resolved permission set the framework consults on every command call:
// which command keys are granted, to which callers, in which windows.
#include <kv/fw/acl/bytes_equal.hpp>
#include <kv/fw/acl/label_pattern.hpp>
#include <kv/fw/acl/permission_manifest.hpp>
#include <kv/fw/acl/remote_pattern.hpp>

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv::fw::acl {

// The framework's own command that fetches data sent over a command channel;
// it is never refused by the permission set.
inline constexpr std::string_view CHANNEL_FETCH_KEY = "plugin:channel|fetch";

// The application's own pages: its embedded pages and its custom schemes.
struct LocalOrigin {};
// Pages whose address a compiled pattern matches. Patterns are immutable and
// shared between grants.
struct RemoteOrigin {
  std::shared_ptr<const RemotePattern> pattern;
};
using CallerOrigin = std::variant<LocalOrigin, RemoteOrigin>;

using ScopeKey = std::uint64_t;

struct CommandGrant {
  CallerOrigin origin;
  std::vector<std::shared_ptr<const LabelPattern>> windows;
  std::vector<std::shared_ptr<const LabelPattern>> webviews;
  std::optional<ScopeKey> scope;
};

using GrantList = std::vector<CommandGrant>;
// Keyed by command key: a shell command's bare name, or
// "plugin:" + group + "|" + command.
using CommandGrants = std::map<std::string, GrantList, std::less<>>;

struct ResolvedScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};
using CommandScopes = std::map<ScopeKey, ResolvedScope>;
using GlobalScopes = std::map<std::string, ResolvedScope, std::less<>>;

// Who is calling. The address is the remote caller's origin (or the page's
// own address on the fallback channel); null for a local caller.
struct CallerInfo {
  std::string_view window_label;
  std::string_view webview_label;
  bool local = false;
  const kv::url::Url* address = nullptr;
};

// The grants a call matched, pointing into the authority. Holds a few
// inline and only allocates when more than that match.
class MatchedGrants {
 public:
  static constexpr std::size_t kInline = 4;

  void push_back(const CommandGrant* grant) {
    if (size_ < kInline) {
      inline_[size_] = grant;
    } else {
      overflow_.push_back(grant);
    }
    ++size_;
  }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const CommandGrant& operator[](std::size_t i) const noexcept {
    return i < kInline ? *inline_[i] : *overflow_[i - kInline];
  }

 private:
  std::array<const CommandGrant*, kInline> inline_;  // the first size_ are set
  std::vector<const CommandGrant*> overflow_;
  std::size_t size_ = 0;
};

namespace detail {
// The grant table as the check walks it, built beside the ordered map: an
// open-addressing table from command key to a run of planned grants, each
// with plain pointers to its patterns, so that a call costs one hash, one
// key compare and a short linear walk.
class KeyIndex {
 public:
  struct PlannedGrant {
    const CommandGrant* grant;
    const RemotePattern* remote;  // null: the local origin
    std::uint32_t labels;         // into labels_: webviews first, then windows
    std::uint32_t webview_count;
    std::uint32_t window_count;
    bool new_labels;  // other label patterns than the grant before it
  };
  struct Slot {
    std::size_t hash = 0;
    std::string_view key;
    std::uint32_t first = 0;  // into plan_
    std::uint32_t count = 0;
    bool used = false;
  };

  void build(const CommandGrants& grants);

  const Slot* find(std::string_view key, std::size_t h) const noexcept {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.hash == h && equal(s.key, key)) return &s;
    }
  }
  bool empty() const noexcept { return slots_.empty(); }
  const PlannedGrant* plan(const Slot& s) const noexcept { return plan_.data() + s.first; }
  const LabelPattern* const* labels(const PlannedGrant& g) const noexcept {
    return labels_.data() + g.labels;
  }

  // The length and the first and last eight bytes: command keys are short
  // and differ in their ends, and a collision only costs a probe.
  static std::size_t hash(std::string_view key) noexcept {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    const std::size_t n = key.size();
    if (n >= 8) {
      std::memcpy(&a, key.data(), 8);
      std::memcpy(&b, key.data() + n - 8, 8);
    } else if (n > 0) {
      std::memcpy(&a, key.data(), n);
    }
    std::uint64_t h = (a ^ (n * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 31) ^ b) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

 private:
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::vector<PlannedGrant> plan_;
  std::vector<const LabelPattern*> labels_;
};
}  // namespace detail

class CommandAuthority {
 public:
  CommandAuthority();
  CommandAuthority(Manifests manifests, CommandGrants allowed, CommandGrants denied,
                   CommandScopes command_scopes, GlobalScopes global_scopes,
                   bool has_app_permissions);
  CommandAuthority(const CommandAuthority& other);
  CommandAuthority& operator=(const CommandAuthority& other);
  CommandAuthority(CommandAuthority&&) noexcept;
  CommandAuthority& operator=(CommandAuthority&&) noexcept;
  ~CommandAuthority();

  const Manifests& manifests() const noexcept { return manifests_; }
  const CommandGrants& allowed() const noexcept { return allowed_; }
  const CommandGrants& denied() const noexcept { return denied_; }
  const CommandScopes& command_scopes() const noexcept { return command_scopes_; }
  const GlobalScopes& global_scopes() const noexcept { return global_scopes_; }
  bool has_app_permissions() const noexcept { return has_app_permissions_; }

  // The grants of `key` that fit the caller, or the refusal text
  // "Command <key> not allowed by ACL". A granted call allocates nothing and
  // compiles nothing.
  std::expected<MatchedGrants, std::string> check(std::string_view key,
                                                  const CallerInfo& caller) const;

 private:
  void reindex();

  Manifests manifests_;
  CommandGrants allowed_;
  CommandGrants denied_;
  CommandScopes command_scopes_;
  GlobalScopes global_scopes_;
  bool has_app_permissions_ = false;
  detail::KeyIndex allowed_index_;
  detail::KeyIndex denied_index_;
};

}  // namespace kv::fw::acl
