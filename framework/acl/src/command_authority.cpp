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
[[gnu::noinline]] bool pattern_matches(const RemotePattern& pattern, const kv::url::Url& address) noexcept {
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

// The tests the words cannot hold, and any test when the caller's origin
// has no serialised form: out of the walk's line.
[[gnu::noinline]] bool origin_fits(const detail::GrantIndex::OriginTest& t, const SerialisedOrigin& o,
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
  return pattern_matches(*t.pattern, address);
}

// The grants of one block that fit the caller, one bit each.
[[gnu::always_inline]] inline std::uint64_t block_fits(const detail::GrantIndex::Block& block,
                                                       const CallerInfo& caller) noexcept {
  std::uint64_t fit = 0;
  const detail::GrantIndex::LabelGroup* groups = block.groups;
  for (std::uint32_t i = 0; i < block.group_count; ++i) {
    const detail::GrantIndex::LabelGroup& group = groups[i];
    const detail::GrantIndex::LabelTest* labels = group.labels;
    for (std::uint32_t k = 0; k < group.label_count; ++k) {
      if (labels[k].matches(labels[k].window ? caller.window_label : caller.webview_label)) {
        fit |= group.grants;
        break;
      }
    }
  }
  const std::uint32_t test_count = std::uint32_t{block.exact_words} + block.suffix_words + block.other_tests;
  if (fit == 0 || test_count == 0) return fit;
  // Every distinct pattern of the block once, those of grants whose labels
  // did not fit included: the answer masks them out, and a block mixes
  // label groups rarely enough that skipping them costs more than it saves.
  const SerialisedOrigin& origin = caller.origin;
  const detail::GrantIndex::OriginTest* t = block.tests;
  std::uint64_t origin_fit = 0;
  std::uint32_t i = 0;
  if (origin.size != 0) {
    for (const std::uint32_t end = block.exact_words; i < end; ++i) {
      if (origin.size == t[i].size && words_equal(t[i], origin.data, origin.data)) origin_fit |= t[i].grants;
    }
    for (const std::uint32_t end = i + block.suffix_words; i < end; ++i) {
      if (origin.size_without_port >= t[i].size && words_equal(t[i], origin.data, origin.data + origin.size)) {
        origin_fit |= t[i].grants;
      }
    }
  }
  for (; i < test_count; ++i) {
    if (origin_fits(t[i], origin, *caller.address)) origin_fit |= t[i].grants;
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
    matched.append(run.first.grants, block_fits(run.first, caller));
    const detail::GrantIndex::Block* more = index_.more_blocks(run);
    for (std::uint32_t b = 0; b < run.more_count; ++b) {
      matched.append(more[b].grants, block_fits(more[b], caller));
    }
  }
  if (!matched.empty()) return answer;

  if (detail::equal(key, CHANNEL_FETCH_KEY)) return answer;
  if (!has_app_permissions_ && caller.local && !detail::starts_with(key, "plugin:")) return answer;
  refuse(answer, key);
  return answer;
}

}  // namespace kv::fw::acl
