#pragma once
// The resolved permission set the framework consults on every command call:
// which command keys are granted, to which callers, in which windows.
#include <kv/fw/acl/caller_profile.hpp>
#include <kv/fw/acl/command_grant.hpp>
#include <kv/fw/acl/grant_index.hpp>
#include <kv/fw/acl/permission_manifest.hpp>
#include <kv/fw/acl/refusal.hpp>
#include <kv/url/url.hpp>

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv::fw::acl {

// The framework's own command that fetches data sent over a command channel;
// it is never refused by the permission set.
inline constexpr std::string_view CHANNEL_FETCH_KEY = "plugin:channel|fetch";

struct ResolvedScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};
using CommandScopes = std::map<ScopeKey, ResolvedScope>;
using GlobalScopes = std::map<std::string, ResolvedScope, std::less<>>;

// Who is calling. The address is the caller's origin, parsed; null for a
// local caller and for an origin that does not parse.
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

  // Leaves the inline room unset: only the first size_ are ever read.
  MatchedGrants() noexcept {}
  MatchedGrants(const MatchedGrants& other)
      : inline_(other.inline_),
        overflow_(other.overflow_ ? std::make_unique<std::vector<const CommandGrant*>>(*other.overflow_) : nullptr),
        size_(other.size_) {}
  MatchedGrants& operator=(const MatchedGrants& other) {
    if (this != &other) *this = MatchedGrants(other);
    return *this;
  }
  MatchedGrants(MatchedGrants&&) noexcept = default;
  MatchedGrants& operator=(MatchedGrants&&) noexcept = default;
  ~MatchedGrants() = default;

  [[gnu::always_inline]] void append(const CommandGrant* grant) {
    if (size_ < kInline) {
      inline_[size_++] = grant;
    } else {
      push_overflow(grant);
    }
  }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const CommandGrant& operator[](std::size_t i) const noexcept {
    return i < kInline ? *inline_[i] : *(*overflow_)[i - kInline];
  }

 private:
  [[gnu::noinline]] void push_overflow(const CommandGrant* grant) {
    if (!overflow_) overflow_ = std::make_unique<std::vector<const CommandGrant*>>();
    overflow_->push_back(grant);
    ++size_;
  }

  std::array<const CommandGrant*, kInline> inline_;  // the first size_ are set
  // Only made when more than kInline match: an empty one costs a pointer
  // to build, move and drop.
  std::unique_ptr<std::vector<const CommandGrant*>> overflow_;
  std::size_t size_ = 0;
};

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

  // What the caller fits of this permission set (see CallerProfile).
  // Allocates only for a table of more than 64 distinct conditions.
  CallerProfile profile(const CallerInfo& caller) const;

  // The grants of `key` that fit the caller, or the refusal (whose text is
  // "Command <key> not allowed by ACL"). Neither a granted nor a refused
  // call allocates or compiles anything. A profile made for another
  // permission set fits none of this one's grants.
  std::expected<MatchedGrants, Refusal> check(std::string_view key, const CallerProfile& caller) const;
  // The same for a caller without a profile yet: it is made first.
  std::expected<MatchedGrants, Refusal> check(std::string_view key, const CallerInfo& caller) const {
    return check(key, profile(caller));
  }

 private:
  void reindex();

  Manifests manifests_;
  CommandGrants allowed_;
  CommandGrants denied_;
  CommandScopes command_scopes_;
  GlobalScopes global_scopes_;
  bool has_app_permissions_ = false;
  detail::GrantIndex index_;
};

}  // namespace kv::fw::acl
