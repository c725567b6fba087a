#include <kv/fw/acl/bytes_equal.hpp>
#include <kv/fw/acl/command_authority.hpp>

#include <algorithm>
#include <memory>

namespace kv::fw::acl {

namespace {

// Replaces the answer being built with the refusal of `key`. Not cold: a
// page can call refused commands in a loop.
[[gnu::noinline]] void refuse(std::expected<MatchedGrants, Refusal>& answer, std::string_view key) {
  std::destroy_at(&answer);
  std::construct_at(&answer, std::unexpect, key);
}

// Whether any of the patterns matches the label.
bool any_matches(const std::vector<std::shared_ptr<const LabelPattern>>& patterns, std::string_view label) noexcept {
  return std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) { return p->matches(label); });
}

bool fits(const detail::GrantIndex::Condition& condition, const CallerInfo& caller) noexcept {
  if (condition.origin == nullptr ? !caller.local
                                  : caller.local || caller.address == nullptr ||
                                        !condition.origin->matches(*caller.address)) {
    return false;
  }
  return any_matches(*condition.webviews, caller.webview_label) || any_matches(*condition.windows, caller.window_label);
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

void CommandAuthority::reindex() { index_.build(allowed_, denied_); }

CallerProfile CommandAuthority::profile(const CallerInfo& caller) const {
  CallerProfile profile;
  profile.table_ = index_.id();
  profile.local_ = caller.local;
  const auto& conditions = index_.conditions();
  for (std::size_t id = 0; id < conditions.size(); ++id) {
    if (fits(conditions[id], caller)) profile.set(static_cast<std::uint32_t>(id));
  }
  return profile;
}

std::expected<MatchedGrants, Refusal> CommandAuthority::check(std::string_view key,
                                                              const CallerProfile& caller) const {
  // The answer is built where the caller receives it: a refusal replaces it
  // in place, and no return statement names anything else, so nothing is
  // copied out at the end.
  std::expected<MatchedGrants, Refusal> answer;
  MatchedGrants& matched = *answer;
  const detail::GrantIndex::Slot* slot = index_.find(key);
  if (slot != nullptr && slot->denied) {
    refuse(answer, key);
    return answer;
  }
  if (slot != nullptr && caller.table_ == index_.id()) {
    const detail::GrantIndex::Entry* const end = slot->entries + slot->entry_count;
    for (const detail::GrantIndex::Entry* e = slot->entries; e != end; ++e) {
      if (caller.fits(e->condition)) matched.append(e->grant);
    }
  }
  if (!matched.empty()) return answer;

  if (detail::equal(key, CHANNEL_FETCH_KEY)) return answer;
  if (!has_app_permissions_ && caller.local() && !detail::starts_with(key, "plugin:")) return answer;
  refuse(answer, key);
  return answer;
}

}  // namespace kv::fw::acl
