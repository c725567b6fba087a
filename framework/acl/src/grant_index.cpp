#include <kv/fw/acl/grant_index.hpp>

#include <algorithm>
#include <atomic>
#include <bit>
#include <variant>

namespace kv::fw::acl::detail {

namespace {
const RemotePattern* remote_pattern(const CommandGrant& grant) noexcept {
  const auto* remote = std::get_if<RemoteOrigin>(&grant.origin);
  return remote ? remote->pattern.get() : nullptr;
}

// Patterns of the same text test the same, whichever grant they came from.
bool same_labels(const std::vector<std::shared_ptr<const LabelPattern>>& a,
                 const std::vector<std::shared_ptr<const LabelPattern>>& b) noexcept {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x == y || x->text() == y->text(); });
}
bool same_origin(const RemotePattern* a, const RemotePattern* b) noexcept {
  return a == b || (a != nullptr && b != nullptr && a->text() == b->text());
}

std::atomic<std::uint64_t> next_table_id{1};
}  // namespace

bool GrantIndex::place(const std::vector<std::string_view>& keys,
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
    if (key.size() >= 8) s.words = key_words(key.data(), key.size());
  }
  return true;
}

std::uint32_t GrantIndex::condition_of(const CommandGrant& grant) {
  const RemotePattern* origin = remote_pattern(grant);
  const auto same = [&](const Condition& c) {
    return same_origin(c.origin, origin) && same_labels(*c.windows, grant.windows) &&
           same_labels(*c.webviews, grant.webviews);
  };
  const auto found = std::find_if(conditions_.begin(), conditions_.end(), same);
  if (found != conditions_.end()) return static_cast<std::uint32_t>(found - conditions_.begin());
  conditions_.push_back({origin, &grant.windows, &grant.webviews});
  return static_cast<std::uint32_t>(conditions_.size() - 1);
}

void GrantIndex::build(const CommandGrants& allowed, const CommandGrants& denied) {
  slots_.clear();
  displacement_.clear();
  entries_.clear();
  conditions_.clear();
  id_ = next_table_id.fetch_add(1, std::memory_order_relaxed);
  std::vector<std::string_view> keys;
  for (const auto& entry : allowed) keys.emplace_back(entry.first);
  for (const auto& entry : denied) {
    if (!allowed.contains(entry.first)) keys.emplace_back(entry.first);
  }
  if (keys.empty()) {
    // One slot no key took, which every lookup finds as nothing.
    slots_.assign(1, Slot{});
    displacement_.assign(2, 0);
    seed_ = 0;
    mask_ = 0;
    bucket_shift_ = 63;
    return;
  }
  // At most half the slots used and about two keys a bucket: a seed that
  // places them all turns up within a few tries. Doubling the room ends the
  // search whatever the keys.
  std::size_t slots = std::bit_ceil(std::max<std::size_t>(2 * keys.size(), 8));
  const std::size_t buckets = std::bit_ceil(std::max<std::size_t>(keys.size() / 2, 2));
  for (bool done = false; !done; slots *= 2) {
    for (std::uint64_t seed = 1; seed <= 256 && !done; ++seed) done = place(keys, slots, buckets, seed);
  }

  // Room for every grant, so that the slots' pointers into the entries
  // stay valid.
  std::size_t grants = 0;
  for (const auto& entry : allowed) grants += entry.second.size();
  entries_.reserve(grants);
  for (const auto& [key, list] : allowed) {
    Slot& slot = const_cast<Slot&>(*find(key));
    slot.entries = entries_.data() + entries_.size();
    slot.entry_count = static_cast<std::uint32_t>(list.size());
    for (const CommandGrant& grant : list) entries_.push_back({condition_of(grant), &grant});
  }
  for (const auto& entry : denied) const_cast<Slot&>(*find(entry.first)).denied = true;
}

}  // namespace kv::fw::acl::detail
