#include <kv/fw/acl/bytes_equal.hpp>
#include <kv/fw/acl/command_authority.hpp>

#include <algorithm>
#include <bit>
#include <cstring>

namespace kv::fw::acl {

namespace detail {

namespace {
bool same_labels(const CommandGrant& a, const CommandGrant& b) noexcept {
  return a.windows == b.windows && a.webviews == b.webviews;
}
}  // namespace

bool KeyIndex::place(const std::vector<std::string_view>& keys,
                     std::size_t slots, std::size_t buckets, std::uint64_t seed) {
  mask_ = slots - 1;
  bucket_shift_ = 64 - static_cast<unsigned>(std::countr_zero(buckets));
  std::vector<std::vector<std::uint64_t>> members(buckets);
  for (std::string_view key : keys) {
    const std::uint64_t h = hash(key, seed);
    members[h >> bucket_shift_].push_back(h);
  }
  // The fullest buckets first, while most slots are still free. Keys of one
  // bucket move together, so their own slot bits must already differ.
  std::vector<std::size_t> order(buckets);
  for (std::size_t b = 0; b < buckets; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return members[a].size() > members[b].size(); });
  std::vector<bool> taken(slots, false);
  std::vector<std::uint32_t> displacement(buckets, 0);
  for (std::size_t b : order) {
    const auto& hs = members[b];
    if (hs.empty()) break;
    for (std::size_t i = 0; i < hs.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (((hs[i] ^ hs[j]) & mask_) == 0) return false;
      }
    }
    bool placed = false;
    for (std::uint32_t d = 0; d < slots && !placed; ++d) {
      placed = std::all_of(hs.begin(), hs.end(), [&](std::uint64_t h) { return !taken[(h ^ d) & mask_]; });
      if (placed) {
        for (std::uint64_t h : hs) taken[(h ^ d) & mask_] = true;
        displacement[b] = d;
      }
    }
    if (!placed) return false;
  }
  seed_ = seed;
  displacement_ = std::move(displacement);
  slots_.assign(slots, Slot{});
  for (std::string_view key : keys) {
    const std::uint64_t h = hash(key, seed);
    Slot& s = slots_[(h ^ displacement_[h >> bucket_shift_]) & mask_];
    s.hash = h;
    s.key = key;
    s.used = true;
  }
  return true;
}

void KeyIndex::plan_run(const GrantList& list, bool remote_run, Run& run) {
  run.first = static_cast<std::uint32_t>(groups_.size());
  const CommandGrant* before = nullptr;
  for (const CommandGrant& grant : list) {
    const RemotePattern* remote = std::holds_alternative<RemoteOrigin>(grant.origin)
                                      ? std::get<RemoteOrigin>(grant.origin).pattern.get()
                                      : nullptr;
    if ((remote != nullptr) != remote_run) continue;
    if (before == nullptr || !same_labels(grant, *before)) {
      groups_.push_back({static_cast<std::uint32_t>(labels_.size()), static_cast<std::uint32_t>(grant.webviews.size()),
                         static_cast<std::uint32_t>(grant.windows.size()), static_cast<std::uint32_t>(plan_.size()), 0});
      for (const auto* patterns : {&grant.webviews, &grant.windows}) {
        for (const auto& p : *patterns) {
          labels_.push_back({p->literal().data(), static_cast<std::uint32_t>(p->literal().size()), p->form(),
                             p.get()});
        }
      }
    }
    before = &grant;
    static const RemotePattern::OriginForm kNone;
    const RemotePattern::OriginForm& form = remote ? remote->origin_form() : kNone;
    plan_.push_back({&grant, remote, form.prefix.data(), form.suffix.data(),
                     static_cast<std::uint32_t>(form.prefix.size()), static_cast<std::uint32_t>(form.suffix.size()),
                     form.kind});
    ++groups_.back().count;
  }
  run.count = static_cast<std::uint32_t>(groups_.size()) - run.first;
}

void KeyIndex::build(const CommandGrants& allowed, const CommandGrants& denied) {
  slots_.clear();
  displacement_.clear();
  groups_.clear();
  plan_.clear();
  labels_.clear();
  std::vector<std::string_view> keys;
  for (const auto& entry : allowed) keys.emplace_back(entry.first);
  for (const auto& entry : denied) {
    if (!allowed.contains(entry.first)) keys.emplace_back(entry.first);
  }
  if (keys.empty()) return;  // lookups then cost a size test, not a hash
  // At most half the slots used and about two keys a bucket: a seed that
  // places them all turns up within a few tries. Doubling the room ends the
  // search whatever the keys.
  std::size_t slots = std::bit_ceil(std::max<std::size_t>(2 * keys.size(), 8));
  const std::size_t buckets = std::bit_ceil(std::max<std::size_t>(keys.size() / 2, 2));
  for (bool done = false; !done; slots *= 2) {
    for (std::uint64_t seed = 1; seed <= 256 && !done; ++seed) done = place(keys, slots, buckets, seed);
  }

  for (const auto& [key, list] : allowed) {
    Slot& slot = const_cast<Slot&>(*find(key));
    plan_run(list, false, slot.local);
    plan_run(list, true, slot.remote);
  }
  for (const auto& entry : denied) const_cast<Slot&>(*find(entry.first)).denied = true;
}

}  // namespace detail

namespace {

// Patterns the serialised origin cannot decide, and refusals: out of the
// walk's line, so that the common path keeps its registers.
[[gnu::noinline]] bool matches_parts(const RemotePattern& pattern, const kv::url::Url& address) noexcept {
  return pattern.matches(address);
}

[[gnu::noinline, gnu::cold]] std::expected<MatchedGrants, Refusal> refuse(std::string_view key) {
  return std::unexpected<Refusal>(std::in_place, key);
}

// The caller's origin ("scheme://host[:port]") as a view into its address's
// own text, which starts with it unless it carries a user name or password;
// empty then, and the patterns look at the parts.
struct SerialisedOrigin {
  std::string_view text;
  bool has_port = false;

  explicit SerialisedOrigin(const kv::url::Url& address) noexcept {
    const std::string_view href = address.href();
    const std::string_view host = address.host();
    const std::size_t host_at = address.scheme().size() + 3;  // after "scheme://"
    if (!address.has_host() || host.empty() || host.data() != href.data() + host_at) return;
    std::size_t end = host_at + host.size();
    if (const auto port = address.port()) {
      has_port = true;
      end += 2;  // ":" and the first digit
      for (unsigned p = *port; p >= 10; p /= 10) ++end;
    }
    if (end <= href.size()) text = href.substr(0, end);
  }

  // True or false when the serialised origin decides, nullopt when the
  // pattern must look at the parts.
  std::optional<bool> fits(const detail::KeyIndex::PlannedGrant& g) const noexcept {
    using Kind = RemotePattern::OriginForm::Kind;
    if (text.empty() || g.origin_kind == Kind::None) return std::nullopt;
    if (g.origin_kind == Kind::Exact) {
      return text.size() == g.origin_prefix_size && detail::bytes_equal(text.data(), g.origin_prefix, g.origin_prefix_size);
    }
    return !has_port && text.size() >= std::size_t{g.origin_prefix_size} + g.origin_suffix_size &&
           detail::bytes_equal(text.data(), g.origin_prefix, g.origin_prefix_size) &&
           detail::bytes_equal(text.data() + text.size() - g.origin_suffix_size, g.origin_suffix,
                               g.origin_suffix_size);
  }
};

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

std::expected<MatchedGrants, Refusal> CommandAuthority::check(std::string_view key,
                                                              const CallerInfo& caller) const {
  const detail::KeyIndex::Slot* slot = index_.find(key);
  if (slot != nullptr && slot->denied) return refuse(key);
  MatchedGrants matched;
  const bool remote_caller = !caller.local && caller.address != nullptr;
  if (slot != nullptr && (caller.local || remote_caller)) {
    // A group's label patterns are matched once for all its grants, and a
    // group whose labels do not fit costs no origin test.
    const detail::KeyIndex::Run& run = caller.local ? slot->local : slot->remote;
    const detail::KeyIndex::LabelGroup* groups = index_.groups(run);
    std::optional<SerialisedOrigin> origin;
    for (std::uint32_t i = 0; i < run.count; ++i) {
      const detail::KeyIndex::LabelGroup& group = groups[i];
      const detail::KeyIndex::LabelTest* labels = index_.labels(group);
      bool labels_fit = false;
      for (std::uint32_t k = 0; k < group.webview_count && !labels_fit; ++k) {
        labels_fit = labels[k].matches(caller.webview_label);
      }
      for (std::uint32_t k = 0; k < group.window_count && !labels_fit; ++k) {
        labels_fit = labels[group.webview_count + k].matches(caller.window_label);
      }
      if (!labels_fit) continue;
      const detail::KeyIndex::PlannedGrant* plan = index_.plan(group);
      if (caller.local) {
        for (std::uint32_t g = 0; g < group.count; ++g) matched.push_back(plan[g].grant);
        continue;
      }
      // The caller's serialised origin is read once, at the first group
      // whose labels fit.
      if (!origin) origin.emplace(*caller.address);
      for (std::uint32_t g = 0; g < group.count; ++g) {
        const std::optional<bool> decided = origin->fits(plan[g]);
        if (decided ? *decided : matches_parts(*plan[g].remote, *caller.address)) matched.push_back(plan[g].grant);
      }
    }
  }
  if (!matched.empty()) return matched;

  if (detail::equal(key, CHANNEL_FETCH_KEY)) return matched;
  if (!has_app_permissions_ && caller.local && !detail::starts_with(key, "plugin:")) return matched;
  return refuse(key);
}

}  // namespace kv::fw::acl
