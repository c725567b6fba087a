#pragma once
// The grant table as the call check walks it, built once beside the ordered
// maps of a permission set: a perfect hash from every allowed or denied
// command key to its slot, and per key a plan of its grants with everything
// that does not depend on the caller worked out ahead. A call costs one hash,
// one slot, one key compare, the label tests of the key's grants and at most
// one test per distinct origin pattern they name; a key outside the table is
// told apart by the same single slot.
#include <kv/fw/acl/bytes_equal.hpp>
#include <kv/fw/acl/command_grant.hpp>
#include <kv/fw/acl/label_pattern.hpp>
#include <kv/fw/acl/remote_pattern.hpp>
#include <kv/fw/acl/serialised_origin.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace kv::fw::acl::detail {

class GrantIndex {
 public:
  // A label pattern as the walk tests it. Literals of 4 to 16 bytes ("main",
  // "battle-*") are held as two words, compared with the label's first and
  // last bytes of the literal's length: no length-dependent branch and no
  // visit to the pattern.
  struct LabelTest {
    enum class Kind : std::uint8_t {
      Words4,  // a literal of 4-8 bytes, as two four-byte words
      Words8,  // a literal of 8-16 bytes, as two eight-byte words
      Other,   // the pattern decides
    };
    std::uint64_t word[2];
    std::uint32_t size;  // of the literal
    Kind kind;
    bool window;  // tests the window's label, else the web view's
    // How many bytes the label may have past the literal: none for a plain
    // text, any for "text*" (all ones less the size, so that a label
    // shorter than the literal, whose difference wraps, is still refused
    // by the one comparison).
    std::size_t slack;
    const LabelPattern* pattern;

    [[gnu::always_inline]] bool matches(std::string_view label) const noexcept {
      const char* p = label.data();
      const std::size_t n = label.size();
      if (kind == Kind::Words4) return n - size <= slack && words4(p);
      if (kind == Kind::Words8) return n - size <= slack && words8(p);
      return pattern->matches(label);
    }

   private:
    bool words4(const char* p) const noexcept {
      std::uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + size - 4, 4);
      return ((a ^ word[0]) | (b ^ word[1])) == 0;
    }
    bool words8(const char* p) const noexcept {
      std::uint64_t a, b;
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + size - 8, 8);
      return ((a ^ word[0]) | (b ^ word[1])) == 0;
    }
  };

  // The grants of a block (see Block) that carry the same window and
  // web-view patterns: the patterns are matched once for all of them.
  struct LabelGroup {
    std::uint64_t grants;  // bits over the block's grants
    const LabelTest* labels;  // into labels_
    std::uint32_t label_count;
  };

  // One distinct remote pattern of a block as the walk tests it: on the
  // caller's serialised origin ("scheme://host[:port]") when the pattern
  // looks at nothing else, else on the address's parts.
  struct OriginTest {
    enum class Kind : std::uint8_t {
      Words,       // the origin is `size` bytes (exact) or, without a port,
                   // at least `size` (suffix), and equals the words
      Exact,       // the origin is the prefix, which the words cannot hold
      HostSuffix,  // the origin starts with the prefix and ends with the
                   // suffix, which the words cannot hold
      Parts,       // the pattern looks at the parts
    };
    std::uint64_t grants;  // bits over the block's grants that name it
    // Up to 32 bytes of the literal as four eight-byte words, each compared
    // under its mask with the origin's bytes at a fixed place: words 0-1
    // counted from the start, words 2-3 from the start (exact) or back from
    // the end (suffix). No test then depends on a length or reads the
    // pattern's own text.
    std::uint64_t word[4];
    std::uint64_t mask[4];
    std::int32_t at[4];
    std::uint32_t size;
    Kind kind;
    // Words: how many bytes the origin may have past `size` (none for an
    // exact test; for a suffix test any, written as for a label), and
    // whether words 2-3 are counted back from the end (`back` all ones) or
    // from the start (zero).
    bool is_suffix;
    std::size_t slack;
    std::size_t back;
    // An exact test that fits fixes the answer of every other test of its
    // block that reads only the serialised origin: they were worked out on
    // its origin when the table was built. `implied` is the grants of
    // those that fit it, its own included.
    bool decides;
    std::uint64_t implied;
    const char* prefix;  // Exact: the whole origin
    const char* suffix;
    std::uint32_t prefix_size;
    std::uint32_t suffix_size;
    const RemotePattern* pattern;
  };

  // Up to 64 grants of a run, one bit each: the label groups and the
  // origin tests each say which of them they concern, so that a check
  // matches a group's patterns once and tests a pattern at most once, tests
  // no origin when no group's labels fit, and reads the matching grants off
  // the bits in grant order.
  static constexpr std::uint32_t kBlockGrants = 64;
  struct Block {
    // Into grants_, groups_ and tests_ (none in a local run), which never
    // grow once the table is built.
    const CommandGrant* const* grants = nullptr;
    const LabelGroup* groups = nullptr;
    const OriginTest* tests = nullptr;
    std::uint8_t grant_count = 0;
    std::uint8_t group_count = 0;
    // The tests in three runs: the Words tests (exact ones first), so that
    // the walk goes through them without asking each its kind; the other
    // tests on the serialised origin; those on the parts.
    std::uint8_t word_tests = 0;
    std::uint8_t form_tests = 0;
    std::uint8_t parts_tests = 0;
  };

  // A key's grants in two runs, those for local callers and those for
  // remote ones, each in grant order: a caller walks only its own. The
  // first block is kept in the slot; runs of more than 64 grants (no real
  // table has one) go on in blocks_.
  struct Run {
    Block first;
    std::uint32_t more = 0;  // into blocks_
    std::uint32_t more_count = 0;
  };
  // A key of 8 bytes or more as its first and last eight bytes and, past
  // 16 bytes, the eight after the first (else the first again).
  struct KeyWords {
    std::uint64_t first = 0;
    std::uint64_t middle = 0;
    std::uint64_t last = 0;
  };
  struct Slot {
    std::uint64_t hash = 0;
    std::string_view key;
    KeyWords words;  // keys of 8 to 24 bytes: the words find() compares
    Run local;
    Run remote;
    bool denied = false;  // a denial wins over any grant of the key
  };

  // A Words test on a serialised origin.
  [[gnu::always_inline]] static bool words_fit(const OriginTest& t, const SerialisedOrigin& o) noexcept {
    const std::size_t size = t.is_suffix ? o.size_without_port : o.size;
    if (size - t.size > t.slack) return false;
    const char* front = o.data;
    const char* back = o.data + (o.size & t.back);
    // The last word first: origins of one table mostly differ in their
    // hosts' ends, so a caller no grant names is mostly told apart by it.
    if (((word_at(back + t.at[3]) ^ t.word[3]) & t.mask[3]) != 0) return false;
    return (((word_at(front + t.at[0]) ^ t.word[0]) & t.mask[0]) | ((word_at(front + t.at[1]) ^ t.word[1]) & t.mask[1]) |
            ((word_at(back + t.at[2]) ^ t.word[2]) & t.mask[2])) == 0;
  }
  // Any test but a Parts one on a serialised origin.
  static bool form_fits(const OriginTest& t, const SerialisedOrigin& o) noexcept {
    switch (t.kind) {
      case OriginTest::Kind::Words:
        return words_fit(t, o);
      case OriginTest::Kind::Exact:
        return o.size == t.size && bytes_equal(o.data, t.prefix, t.size);
      case OriginTest::Kind::HostSuffix:
        return o.size_without_port >= t.size && bytes_equal(o.data, t.prefix, t.prefix_size) &&
               bytes_equal(o.data + o.size - t.suffix_size, t.suffix, t.suffix_size);
      case OriginTest::Kind::Parts:
        break;
    }
    return false;
  }

  void build(const CommandGrants& allowed, const CommandGrants& denied);

  // An empty table is one slot that no key took, so that a find never asks
  // for the table's size.
  [[gnu::always_inline]] const Slot* find(std::string_view key) const noexcept {
    const std::size_t n = key.size();
    if (n >= 8 && n <= 24) {
      // The words the hash reads cover every byte of such a key, and the
      // slot holds its key's same words: they are compared as they are.
      const KeyWords w = key_words(key.data(), n);
      const std::uint64_t h = finish(mix(w, n, seed_));
      const Slot& s = slot(h);
      return s.key.size() == n &&
                     ((w.first ^ s.words.first) | (w.middle ^ s.words.middle) | (w.last ^ s.words.last)) == 0
                 ? &s
                 : nullptr;
    }
    const std::uint64_t h = hash(key, seed_);
    const Slot& s = slot(h);
    // A slot no key took has an empty key and no grants: finding it is the
    // same as finding nothing.
    return s.hash == h && equal(s.key, key) ? &s : nullptr;
  }
  const Block* more_blocks(const Run& r) const noexcept { return blocks_.data() + r.more; }

  // Every byte of the key, each eight-byte word through its own multiply so
  // that the words are mixed side by side rather than one after another,
  // then a full mix: the top bits pick the bucket and the low bits the slot.
  [[gnu::always_inline]] static std::uint64_t hash(std::string_view key, std::uint64_t seed) noexcept {
    const char* p = key.data();
    const std::size_t n = key.size();
    if (n >= 8) {
      std::uint64_t h = mix(key_words(p, n), n, seed);
      for (std::size_t i = 16; i + 8 < n; i += 8) h += (word_at(p + i) ^ seed) * (0xBF58476D1CE4E5B9ull + 2 * i);
      return finish(h);
    }
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (n >= 4) {
      std::uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      first = lo;
      last = hi;
    } else if (n > 0) {
      first = static_cast<unsigned char>(p[0]) | (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
              (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
    }
    return finish((first ^ seed) * 0x9E3779B97F4A7C15ull + (last ^ seed) * 0xC2B2AE3D27D4EB4Full +
                  n * 0x165667B19E3779F9ull);
  }

 private:
  [[gnu::always_inline]] static std::uint64_t word_at(const char* p) noexcept {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  [[gnu::always_inline]] static KeyWords key_words(const char* p, std::size_t n) noexcept {
    const std::uint64_t first = word_at(p);
    return {first, n > 16 ? word_at(p + 8) : first, word_at(p + n - 8)};
  }
  [[gnu::always_inline]] static std::uint64_t mix(const KeyWords& w, std::size_t n, std::uint64_t seed) noexcept {
    std::uint64_t h = (w.first ^ seed) * 0x9E3779B97F4A7C15ull + (w.last ^ seed) * 0xC2B2AE3D27D4EB4Full +
                      n * 0x165667B19E3779F9ull;
    if (n > 16) h += (w.middle ^ seed) * (0xBF58476D1CE4E5B9ull + 16);
    return h;
  }
  [[gnu::always_inline]] static std::uint64_t finish(std::uint64_t h) noexcept {
    h ^= h >> 32;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 29);
  }
  [[gnu::always_inline]] const Slot& slot(std::uint64_t h) const noexcept {
    return slots_[(h ^ displacement_[h >> bucket_shift_]) & mask_];
  }

  void plan_run(const GrantList& list, bool remote, Run& run);
  Block plan_block(const CommandGrant* const* grants, std::size_t count, bool remote);
  bool place(const std::vector<std::string_view>& keys, std::size_t slots,
             std::size_t buckets, std::uint64_t seed);

  std::vector<Slot> slots_;
  std::vector<std::uint32_t> displacement_;  // per bucket, XORed into the slot bits
  std::uint64_t seed_ = 0;
  std::uint64_t mask_ = 0;
  unsigned bucket_shift_ = 63;
  std::vector<Block> blocks_;
  std::vector<const CommandGrant*> grants_;
  std::vector<LabelGroup> groups_;
  std::vector<LabelTest> labels_;
  std::vector<OriginTest> tests_;
};

}  // namespace kv::fw::acl::detail
