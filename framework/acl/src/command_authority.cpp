#include <kv/fw/acl/bytes_equal.hpp>
#include <kv/fw/acl/command_authority.hpp>

#include <bit>
#include <cstring>

namespace kv::fw::acl {

namespace detail {

void KeyIndex::build(const CommandGrants& grants) {
  // At most half full, so a probe ends after a slot or two.
  slots_.clear();
  mask_ = 0;
  if (grants.empty()) return;  // lookups then cost a size test, not a hash
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(2 * grants.size(), 8));
  slots_.assign(size, Slot{});
  mask_ = size - 1;
  for (const auto& [key, list] : grants) {
    const std::size_t h = hash(key);
    std::size_t i = h & mask_;
    while (slots_[i].grants != nullptr) i = (i + 1) & mask_;
    slots_[i] = Slot{h, key, &list};
  }
}

}  // namespace detail

namespace {

bool any_matches(const std::vector<std::shared_ptr<const LabelPattern>>& patterns,
                 std::string_view label) noexcept {
  for (const auto& p : patterns) {
    if (p->matches(label)) return true;
  }
  return false;
}

bool origin_fits(const CallerOrigin& origin, const CallerInfo& caller) noexcept {
  if (std::holds_alternative<LocalOrigin>(origin)) return caller.local;
  if (caller.local || caller.address == nullptr) return false;
  return std::get<RemoteOrigin>(origin).pattern->matches(*caller.address);
}

std::string not_allowed(std::string_view key) {
  std::string text = "Command ";
  text += key;
  text += " not allowed by ACL";
  return text;
}

}  // namespace

CommandAuthority::CommandAuthority() { reindex(); }

CommandAuthority::CommandAuthority(Manifests manifests, CommandGrants allowed, CommandGrants denied,
                                   CommandScopes command_scopes, GlobalScopes global_scopes,
                                   bool has_app_permissions)
    : manifests_(std::move(manifests)),
      allowed_(std::move(allowed)),
      denied_(std::move(denied)),
      command_scopes_(std::move(command_scopes)),
      global_scopes_(std::move(global_scopes)),
      has_app_permissions_(has_app_permissions) {
  reindex();
}

// The indexes point into the maps' nodes: a copy gets its own, a move keeps
// the nodes and so the indexes.
CommandAuthority::CommandAuthority(const CommandAuthority& other)
    : manifests_(other.manifests_),
      allowed_(other.allowed_),
      denied_(other.denied_),
      command_scopes_(other.command_scopes_),
      global_scopes_(other.global_scopes_),
      has_app_permissions_(other.has_app_permissions_) {
  reindex();
}

CommandAuthority& CommandAuthority::operator=(const CommandAuthority& other) {
  if (this != &other) {
    CommandAuthority copy(other);
    *this = std::move(copy);
  }
  return *this;
}

CommandAuthority::CommandAuthority(CommandAuthority&&) noexcept = default;
CommandAuthority& CommandAuthority::operator=(CommandAuthority&&) noexcept = default;
CommandAuthority::~CommandAuthority() = default;

void CommandAuthority::reindex() {
  allowed_index_.build(allowed_);
  denied_index_.build(denied_);
}

std::expected<MatchedGrants, std::string> CommandAuthority::check(std::string_view key,
                                                                  const CallerInfo& caller) const {
  // Filled in place and returned by name from every path, so that the
  // grants are never copied on the way out.
  std::expected<MatchedGrants, std::string> result{std::in_place};
  const std::size_t h = detail::KeyIndex::hash(key);
  if (denied_index_.find(key, h) != nullptr) {
    result = std::unexpected(not_allowed(key));
    return result;
  }
  MatchedGrants& matched = *result;
  if (const GrantList* grants = allowed_index_.find(key, h)) {
    // Grants usually share one list of label patterns; its answer is kept
    // for the next grant instead of matching the labels again.
    const CommandGrant* last_labels = nullptr;
    bool last_labels_fit = false;
    for (const CommandGrant& grant : *grants) {
      if (last_labels == nullptr || grant.windows != last_labels->windows ||
          grant.webviews != last_labels->webviews) {
        last_labels = &grant;
        last_labels_fit = any_matches(grant.webviews, caller.webview_label) ||
                          any_matches(grant.windows, caller.window_label);
      }
      if (last_labels_fit && origin_fits(grant.origin, caller)) matched.push_back(&grant);
    }
  }
  if (!matched.empty()) return result;

  if (key == CHANNEL_FETCH_KEY) return result;
  if (!has_app_permissions_ && caller.local && !key.starts_with("plugin:")) return result;
  result = std::unexpected(not_allowed(key));
  return result;
}

}  // namespace kv::fw::acl
