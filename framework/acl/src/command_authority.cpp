#include <kv/fw/acl/bytes_equal.hpp>
#include <kv/fw/acl/command_authority.hpp>

#include <memory>

namespace kv::fw::acl {

namespace {

// Replaces the answer being built with the refusal of `key`. Not cold: a
// page can call refused commands in a loop.
[[gnu::noinline]] void refuse(std::expected<MatchedGrants, Refusal>& answer, std::string_view key) {
  std::destroy_at(&answer);
  std::construct_at(&answer, std::unexpect, key);
}

// The tests the words cannot hold, and any test when the caller's origin
// has no serialised form: out of the walk's line.
[[gnu::noinline]] bool other_fits(const detail::GrantIndex::OriginTest& t, const SerialisedOrigin& origin,
                                  const kv::url::Url& address) noexcept {
  if (origin.size != 0 && t.kind != detail::GrantIndex::OriginTest::Kind::Parts) {
    return detail::GrantIndex::form_fits(t, origin);
  }
  return t.pattern->matches(address);
}

// The grants of a block whose origin patterns the caller's origin fits.
[[gnu::always_inline]] inline std::uint64_t origin_fits(const detail::GrantIndex::Block& block,
                                                        const CallerInfo& caller) noexcept {
  using Index = detail::GrantIndex;
  const Index::OriginTest* t = block.tests;
  const std::uint32_t forms_end = std::uint32_t{block.word_tests} + block.form_tests;
  const std::uint32_t end = forms_end + block.parts_tests;
  std::uint64_t fit = 0;
  std::uint32_t i = 0;
  const SerialisedOrigin& origin = caller.origin;
  if (origin.size != 0) {
    // Word tests that fit add their grants; an exact one that fits settles
    // every other test on the serialised origin.
    for (; i < block.word_tests; ++i) {
      if (!Index::words_fit(t[i], origin)) continue;
      fit |= t[i].grants;
      if (t[i].decides) {
        fit |= t[i].implied;
        i = forms_end;
        break;
      }
    }
  }
  // The rest; every test when the origin has no serialised form.
  for (; i < end; ++i) {
    if (other_fits(t[i], origin, *caller.address)) fit |= t[i].grants;
  }
  return fit;
}

// The grants of one block that fit the caller, one bit each.
[[gnu::always_inline]] inline std::uint64_t block_fits(const detail::GrantIndex::Block& block,
                                                       const CallerInfo& caller) noexcept {
  std::uint64_t fit = 0;
  const detail::GrantIndex::LabelGroup* const groups_end = block.groups + block.group_count;
  for (const detail::GrantIndex::LabelGroup* group = block.groups; group != groups_end; ++group) {
    const detail::GrantIndex::LabelTest* const labels_end = group->labels + group->label_count;
    for (const detail::GrantIndex::LabelTest* label = group->labels; label != labels_end; ++label) {
      if (label->matches(label->window ? caller.window_label : caller.webview_label)) {
        fit |= group->grants;
        break;
      }
    }
  }
  if (fit == 0 || block.word_tests + block.form_tests + block.parts_tests == 0) return fit;
  // Every distinct pattern of the block at most once, those of grants whose
  // labels did not fit included: the answer masks them out, and a block
  // mixes label groups rarely enough that skipping them costs more than it
  // saves.
  const std::uint64_t origin_fit = origin_fits(block, caller);
  return fit & origin_fit;
}

// The blocks of a run past its first: out of the walk's line.
[[gnu::noinline]] void append_more(const detail::GrantIndex::Block* blocks, std::uint32_t count,
                                   const CallerInfo& caller, MatchedGrants& matched) {
  for (std::uint32_t b = 0; b < count; ++b) matched.append(blocks[b].grants, block_fits(blocks[b], caller));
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
    if (run.more_count != 0) [[unlikely]] {
      append_more(index_.more_blocks(run), run.more_count, caller, matched);
    }
  }
  if (!matched.empty()) return answer;

  if (detail::equal(key, CHANNEL_FETCH_KEY)) return answer;
  if (!has_app_permissions_ && caller.local && !detail::starts_with(key, "plugin:")) return answer;
  refuse(answer, key);
  return answer;
}

}  // namespace kv::fw::acl
