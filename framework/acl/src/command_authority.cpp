#include <kv/fw/acl/bytes_equal.hpp>
#include <kv/fw/acl/command_authority.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace kv::fw::acl {

namespace {

// Patterns the serialised origin cannot decide, and refusals: out of the
// walk's line, so that the common path keeps its registers.
[[gnu::noinline]] bool matches_parts(const RemotePattern& pattern, const kv::url::Url& address) noexcept {
  return pattern.matches(address);
}

// Replaces the answer being built with the refusal of `key`.
[[gnu::noinline, gnu::cold]] void refuse(std::expected<MatchedGrants, Refusal>& answer, std::string_view key) {
  std::destroy_at(&answer);
  std::construct_at(&answer, std::unexpect, key);
}

// The caller's origin ("scheme://host[:port]") as a view into its address's
// own text, which starts with it unless it carries a user name or password;
// empty then, and the patterns look at the parts.
struct SerialisedOrigin {
  const char* data = nullptr;
  std::size_t size = 0;
  // The size, or 0 when the origin names a port: a host-suffix pattern only
  // matches the scheme's default port.
  std::size_t size_without_port = 0;

  [[gnu::always_inline]] explicit SerialisedOrigin(const kv::url::Url& address) noexcept {
    const std::string_view host = address.host();
    // No host, or a user name or password ("...@") before it.
    if (host.empty() || host.data()[-1] != '/') return;
    // The path starts right after the host and port.
    data = address.href().data();
    size = static_cast<std::size_t>(address.pathname().data() - data);
    size_without_port = address.port() ? 0 : size;
  }
};

[[gnu::always_inline]] inline std::uint64_t word_at(const char* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The test's words against the origin: words 0-1 from `front`, words 2-3
// from `back` (the start again, or the end).
[[gnu::always_inline]] inline bool words_equal(const detail::GrantIndex::OriginTest& t, const char* front,
                                               const char* back) noexcept {
  return (((word_at(front + t.at[0]) ^ t.word[0]) & t.mask[0]) | ((word_at(front + t.at[1]) ^ t.word[1]) & t.mask[1]) |
          ((word_at(back + t.at[2]) ^ t.word[2]) & t.mask[2]) | ((word_at(back + t.at[3]) ^ t.word[3]) & t.mask[3])) == 0;
}

[[gnu::always_inline]] inline bool origin_fits(const detail::GrantIndex::OriginTest& t, const SerialisedOrigin& o,
                                               const kv::url::Url& address) noexcept {
  using Kind = detail::GrantIndex::OriginTest::Kind;
  if (o.size != 0) {
    switch (t.kind) {
      case Kind::ExactWords:
        return o.size == t.size && words_equal(t, o.data, o.data);
      case Kind::SuffixWords:
        return o.size_without_port >= t.size && words_equal(t, o.data, o.data + o.size);
      case Kind::Exact:
        return o.size == t.size && detail::bytes_equal(o.data, t.prefix, t.size);
      case Kind::HostSuffix:
        return o.size_without_port >= t.size && detail::bytes_equal(o.data, t.prefix, t.prefix_size) &&
               detail::bytes_equal(o.data + o.size - t.suffix_size, t.suffix, t.suffix_size);
      case Kind::Parts:
        break;
    }
  }
  return matches_parts(*t.pattern, address);
}

// The grants of one block that fit the caller, one bit each.
[[gnu::always_inline]] inline std::uint64_t block_fits(const detail::GrantIndex& index,
                                                       const detail::GrantIndex::Block& block,
                                                       const CallerInfo& caller) noexcept {
  std::uint64_t fit = 0;
  const detail::GrantIndex::LabelGroup* groups = index.groups(block);
  for (std::uint32_t i = 0; i < block.group_count; ++i) {
    const detail::GrantIndex::LabelGroup& group = groups[i];
    const detail::GrantIndex::LabelTest* labels = index.labels(group);
    bool labels_fit = false;
    for (std::uint32_t k = 0; k < group.webview_count && !labels_fit; ++k) {
      labels_fit = labels[k].matches(caller.webview_label);
    }
    for (std::uint32_t k = 0; k < group.window_count && !labels_fit; ++k) {
      labels_fit = labels[group.webview_count + k].matches(caller.window_label);
    }
    if (labels_fit) fit |= group.grants;
  }
  if (fit == 0 || block.test_count == 0) return fit;
  // Only patterns named by grants whose labels fit are tested.
  const SerialisedOrigin origin(*caller.address);
  const detail::GrantIndex::OriginTest* tests = index.tests(block);
  std::uint64_t origin_fit = 0;
  for (std::uint32_t i = 0; i < block.test_count; ++i) {
    if ((tests[i].grants & fit) != 0 && origin_fits(tests[i], origin, *caller.address)) origin_fit |= tests[i].grants;
  }
  return fit & origin_fit;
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

std::expected<MatchedGrants, Refusal> CommandAuthority::check(std::string_view key,
                                                              const CallerInfo& caller) const {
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
  const bool remote_caller = !caller.local && caller.address != nullptr;
  if (slot != nullptr && (caller.local || remote_caller)) {
    const detail::GrantIndex::Run& run = caller.local ? slot->local : slot->remote;
    matched.append(index_.grants(run.first), block_fits(index_, run.first, caller));
    const detail::GrantIndex::Block* more = index_.more_blocks(run);
    for (std::uint32_t b = 0; b < run.more_count; ++b) {
      matched.append(index_.grants(more[b]), block_fits(index_, more[b], caller));
    }
  }
  if (!matched.empty()) return answer;

  if (detail::equal(key, CHANNEL_FETCH_KEY)) return answer;
  if (!has_app_permissions_ && caller.local && !detail::starts_with(key, "plugin:")) return answer;
  refuse(answer, key);
  return answer;
}

}  // namespace kv::fw::acl
