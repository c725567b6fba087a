#include <kv/fw/acl/bytes_equal.hpp>
#include <kv/fw/acl/command_authority.hpp>

#include <bit>
#include <cstring>

namespace kv::fw::acl {

namespace detail {

namespace {
bool same_labels(const CommandGrant& a, const CommandGrant& b) noexcept {
  return a.windows == b.windows && a.webviews == b.webviews;
}
}  // namespace

void KeyIndex::build(const CommandGrants& grants) {
  slots_.clear();
  plan_.clear();
  labels_.clear();
  mask_ = 0;
  if (grants.empty()) return;  // lookups then cost a size test, not a hash
  // At most half full, so a probe ends after a slot or two.
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(2 * grants.size(), 8));
  slots_.assign(size, Slot{});
  mask_ = size - 1;
  for (const auto& [key, list] : grants) {
    const std::size_t h = hash(key);
    std::size_t i = h & mask_;
    while (slots_[i].used) i = (i + 1) & mask_;
    slots_[i] = Slot{h, key, static_cast<std::uint32_t>(plan_.size()),
                     static_cast<std::uint32_t>(list.size()), true};
    for (std::size_t g = 0; g < list.size(); ++g) {
      const CommandGrant& grant = list[g];
      const bool new_labels = g == 0 || !same_labels(grant, list[g - 1]);
      PlannedGrant planned{
          &grant,
          std::holds_alternative<RemoteOrigin>(grant.origin)
              ? std::get<RemoteOrigin>(grant.origin).pattern.get()
              : nullptr,
          new_labels ? static_cast<std::uint32_t>(labels_.size()) : plan_.back().labels,
          static_cast<std::uint32_t>(grant.webviews.size()),
          static_cast<std::uint32_t>(grant.windows.size()),
          new_labels};
      if (new_labels) {
        for (const auto& p : grant.webviews) labels_.push_back(p.get());
        for (const auto& p : grant.windows) labels_.push_back(p.get());
      }
      plan_.push_back(planned);
    }
  }
}

}  // namespace detail

namespace {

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
  if (!denied_index_.empty() && denied_index_.find(key, h) != nullptr) {
    result = std::unexpected(not_allowed(key));
    return result;
  }
  MatchedGrants& matched = *result;
  if (const detail::KeyIndex::Slot* slot = allowed_index_.find(key, h)) {
    // Grants usually share one list of label patterns: it is matched once
    // per run of grants that carry it, and a run whose labels do not fit
    // costs no origin test.
    const detail::KeyIndex::PlannedGrant* plan = allowed_index_.plan(*slot);
    bool labels_fit = false;
    for (std::uint32_t i = 0; i < slot->count; ++i) {
      const detail::KeyIndex::PlannedGrant& g = plan[i];
      if (g.new_labels) {
        const LabelPattern* const* labels = allowed_index_.labels(g);
        labels_fit = false;
        for (std::uint32_t k = 0; k < g.webview_count && !labels_fit; ++k) {
          labels_fit = labels[k]->matches(caller.webview_label);
        }
        for (std::uint32_t k = 0; k < g.window_count && !labels_fit; ++k) {
          labels_fit = labels[g.webview_count + k]->matches(caller.window_label);
        }
      }
      if (!labels_fit) continue;
      const bool origin_fits = g.remote == nullptr
                                   ? caller.local
                                   : !caller.local && caller.address != nullptr &&
                                         g.remote->matches(*caller.address);
      if (origin_fits) matched.push_back(g.grant);
    }
  }
  if (!matched.empty()) return result;

  if (key == CHANNEL_FETCH_KEY) return result;
  if (!has_app_permissions_ && caller.local && !key.starts_with("plugin:")) return result;
  result = std::unexpected(not_allowed(key));
  return result;
}

}  // namespace kv::fw::acl
