#include <kv/fw/acl/grant_index.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <variant>

namespace kv::fw::acl::detail {

namespace {
bool same_labels(const CommandGrant& a, const CommandGrant& b) noexcept {
  return a.windows == b.windows && a.webviews == b.webviews;
}

const RemotePattern* remote_pattern(const CommandGrant& grant) noexcept {
  const auto* remote = std::get_if<RemoteOrigin>(&grant.origin);
  return remote ? remote->pattern.get() : nullptr;
}

// Patterns of the same text test the same, whichever grant they came from.
bool same_pattern(const RemotePattern& a, const RemotePattern& b) noexcept {
  return &a == &b || a.text() == b.text();
}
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

namespace {

std::uint64_t load_word(const char* p, std::size_t n) noexcept {
  std::uint64_t w = 0;
  std::memcpy(&w, p, n);  // little-endian: byte i is bits 8i..8i+7
  return w;
}

// The low `n` bytes of a word, or the high `n`.
std::uint64_t low_bytes(std::size_t n) noexcept { return n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1; }
std::uint64_t high_bytes(std::size_t n) noexcept { return ~low_bytes(8 - std::min<std::size_t>(n, 8)); }

// The pattern's test on the serialised origin, as words where they fit.
GrantIndex::OriginTest origin_test(const RemotePattern& pattern) {
  using Kind = GrantIndex::OriginTest::Kind;
  const RemotePattern::OriginForm& form = pattern.origin_form();
  GrantIndex::OriginTest t{};
  t.pattern = &pattern;
  t.prefix = form.prefix.data();
  t.suffix = form.suffix.data();
  t.prefix_size = static_cast<std::uint32_t>(form.prefix.size());
  t.suffix_size = static_cast<std::uint32_t>(form.suffix.size());
  t.size = t.prefix_size + t.suffix_size;
  const std::size_t p = form.prefix.size();
  const std::size_t s = form.suffix.size();
  switch (form.kind) {
    case RemotePattern::OriginForm::Kind::None:
      t.kind = Kind::Parts;
      break;
    case RemotePattern::OriginForm::Kind::Exact:
      t.kind = Kind::Exact;
      if (p >= 8 && p <= 32) {
        // Four loads that cover any length from 8 to 32, overlapping as
        // far as needed.
        t.kind = Kind::Words;
        const std::size_t at[4] = {0, p >= 16 ? 8 : p - 8, p >= 16 ? p - 16 : 0, p - 8};
        for (int i = 0; i < 4; ++i) {
          t.at[i] = static_cast<std::int32_t>(at[i]);
          t.word[i] = load_word(t.prefix + at[i], 8);
          t.mask[i] = ~std::uint64_t{0};
        }
      }
      break;
    case RemotePattern::OriginForm::Kind::HostSuffix:
      t.kind = Kind::HostSuffix;
      // Every load stays within an origin of at least p + s >= 8 bytes.
      if (p <= 16 && s <= 16 && p + s >= 8) {
        t.kind = Kind::Words;
        t.is_suffix = true;
        t.slack = ~std::size_t{0} - t.size;
        t.back = ~std::size_t{0};
        t.at[0] = 0;
        t.at[1] = static_cast<std::int32_t>(p >= 8 ? p - 8 : 0);
        for (int i = 0; i < 2; ++i) {
          t.word[i] = load_word(t.prefix + t.at[i], std::min<std::size_t>(p, 8));
          t.mask[i] = low_bytes(p);
        }
        t.at[2] = -8;
        t.at[3] = -static_cast<std::int32_t>(s >= 8 ? s : 8);
        for (int i = 2; i < 4; ++i) {
          // The word that ends `-at` bytes after its start, read back from
          // the suffix's end.
          const std::size_t back = static_cast<std::size_t>(-t.at[i]);
          const std::size_t start = s >= back ? s - back : 0;
          t.word[i] = load_word(t.suffix + start, std::min<std::size_t>(s, 8)) << (s >= 8 ? 0 : 8 * (8 - s));
          t.mask[i] = high_bytes(s);
        }
      }
      break;
  }
  return t;
}

GrantIndex::LabelTest label_test(const LabelPattern& pattern, bool window) {
  using Kind = GrantIndex::LabelTest::Kind;
  GrantIndex::LabelTest t{};
  t.pattern = &pattern;
  t.window = window;
  t.kind = Kind::Other;
  const std::string_view literal = pattern.literal();
  const std::size_t n = literal.size();
  t.size = static_cast<std::uint32_t>(n);
  if (pattern.form() == LabelPattern::Form::General || n < 4 || n > 16) return t;
  const std::size_t width = n >= 8 ? 8 : 4;
  t.word[0] = load_word(literal.data(), width);
  t.word[1] = load_word(literal.data() + n - width, width);
  t.kind = width == 4 ? Kind::Words4 : Kind::Words8;
  t.slack = pattern.form() == LabelPattern::Form::Prefix ? ~std::size_t{0} - n : 0;
  return t;
}

}  // namespace

GrantIndex::Block GrantIndex::plan_block(const CommandGrant* const* grants, std::size_t count, bool remote) {
  Block block;
  block.grants = grants_.data() + grants_.size();
  block.groups = groups_.data() + groups_.size();
  block.tests = tests_.data() + tests_.size();
  block.grant_count = static_cast<std::uint8_t>(count);
  const std::size_t first_group = groups_.size();
  const std::size_t first_test = tests_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const CommandGrant& grant = *grants[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    grants_.push_back(&grant);

    auto group = std::find_if(groups_.begin() + static_cast<std::ptrdiff_t>(first_group), groups_.end(),
                              [&](const LabelGroup& g) { return same_labels(*grants[std::countr_zero(g.grants)], grant); });
    if (group == groups_.end()) {
      groups_.push_back({0, labels_.data() + labels_.size(),
                         static_cast<std::uint32_t>(grant.webviews.size() + grant.windows.size())});
      for (const auto& p : grant.webviews) labels_.push_back(label_test(*p, false));
      for (const auto& p : grant.windows) labels_.push_back(label_test(*p, true));
      group = groups_.end() - 1;
    }
    group->grants |= bit;

    if (!remote) continue;
    const RemotePattern& pattern = *remote_pattern(grant);
    auto test = std::find_if(tests_.begin() + static_cast<std::ptrdiff_t>(first_test), tests_.end(),
                             [&](const OriginTest& t) { return same_pattern(*t.pattern, pattern); });
    if (test == tests_.end()) {
      tests_.push_back(origin_test(pattern));
      test = tests_.end() - 1;
    }
    test->grants |= bit;
  }
  block.group_count = static_cast<std::uint8_t>(groups_.size() - first_group);
  using Kind = OriginTest::Kind;
  const auto tests = tests_.begin() + static_cast<std::ptrdiff_t>(first_test);
  const auto rank = [](const OriginTest& t) {
    if (t.kind == Kind::Words) return t.is_suffix ? 1 : 0;
    return t.kind == Kind::Parts ? 3 : 2;
  };
  std::stable_sort(tests, tests_.end(), [&](const OriginTest& a, const OriginTest& b) { return rank(a) < rank(b); });
  const auto forms = std::find_if(tests, tests_.end(), [&](const OriginTest& t) { return rank(t) >= 2; });
  const auto parts = std::find_if(tests, tests_.end(), [&](const OriginTest& t) { return rank(t) == 3; });
  block.word_tests = static_cast<std::uint8_t>(forms - tests);
  block.form_tests = static_cast<std::uint8_t>(parts - forms);
  block.parts_tests = static_cast<std::uint8_t>(tests_.end() - parts);
  // Only the word tests are read for a settled answer (they come first).
  for (auto exact = tests; exact != forms; ++exact) {
    if (exact->is_suffix) continue;
    // The origin as a caller of it would present it.
    const std::string_view text(exact->prefix, exact->size);
    const auto address = kv::url::parse(text);
    if (!address) continue;
    const SerialisedOrigin origin = SerialisedOrigin::of(*address);
    if (origin.size != text.size() || std::string_view(origin.data, origin.size) != text) continue;
    exact->decides = true;
    for (auto other = tests; other != parts; ++other) {
      if (form_fits(*other, origin)) exact->implied |= other->grants;
    }
  }
  return block;
}

void GrantIndex::plan_run(const GrantList& list, bool remote, Run& run) {
  std::vector<const CommandGrant*> own;
  for (const CommandGrant& grant : list) {
    if ((remote_pattern(grant) != nullptr) == remote) own.push_back(&grant);
  }
  run = Run{};
  run.more = static_cast<std::uint32_t>(blocks_.size());
  for (std::size_t at = 0; at < own.size(); at += kBlockGrants) {
    const Block block = plan_block(own.data() + at, std::min<std::size_t>(kBlockGrants, own.size() - at), remote);
    if (at == 0) {
      run.first = block;
    } else {
      blocks_.push_back(block);
    }
  }
  run.more_count = static_cast<std::uint32_t>(blocks_.size()) - run.more;
}

void GrantIndex::build(const CommandGrants& allowed, const CommandGrants& denied) {
  slots_.clear();
  displacement_.clear();
  blocks_.clear();
  grants_.clear();
  groups_.clear();
  labels_.clear();
  tests_.clear();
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

  // Room for the most each can hold, so that the pointers the blocks and
  // groups take while planning stay valid.
  std::size_t grants = 0;
  std::size_t labels = 0;
  for (const auto& entry : allowed) {
    for (const CommandGrant& grant : entry.second) labels += grant.webviews.size() + grant.windows.size();
    grants += entry.second.size();
  }
  grants_.reserve(grants);
  groups_.reserve(grants);
  tests_.reserve(grants);
  labels_.reserve(labels);
  for (const auto& [key, list] : allowed) {
    Slot& slot = const_cast<Slot&>(*find(key));
    plan_run(list, false, slot.local);
    plan_run(list, true, slot.remote);
  }
  for (const auto& entry : denied) const_cast<Slot&>(*find(entry.first)).denied = true;
}

}  // namespace kv::fw::acl::detail
