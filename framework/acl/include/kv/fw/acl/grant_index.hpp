#pragma once
// The grant table as the call check walks it, built once beside the ordered
// maps of a permission set: a perfect hash from every allowed or denied
// command key to its slot, and per key its grants in order, each with the
// number of its condition (see CallerProfile). A call costs one hash, one
// slot, one key compare and one bit per grant; a key outside the table is
// told apart by the same single slot.
#include <kv/fw/acl/bytes_equal.hpp>
#include <kv/fw/acl/command_grant.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace kv::fw::acl::detail {

class GrantIndex {
 public:
  // What a grant asks of its caller. Grants that ask the same share one.
  struct Condition {
    const RemotePattern* origin = nullptr;  // null: the local pages
    const std::vector<std::shared_ptr<const LabelPattern>>* windows = nullptr;
    const std::vector<std::shared_ptr<const LabelPattern>>* webviews = nullptr;
  };
  struct Entry {
    std::uint32_t condition = 0;  // into conditions()
    const CommandGrant* grant = nullptr;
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
    // The key's grants in grant order, into entries_, which never grows
    // once the table is built.
    const Entry* entries = nullptr;
    std::uint32_t entry_count = 0;
    bool denied = false;  // a denial wins over any grant of the key
  };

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
  const std::vector<Condition>& conditions() const noexcept { return conditions_; }
  // Tells this build of the table from every other in the process, copies
  // included, so that a caller's profile is only read against the table it
  // was made for. Never 0.
  std::uint64_t id() const noexcept { return id_; }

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

  std::uint32_t condition_of(const CommandGrant& grant);
  bool place(const std::vector<std::string_view>& keys, std::size_t slots,
             std::size_t buckets, std::uint64_t seed);

  std::vector<Slot> slots_;
  std::vector<std::uint32_t> displacement_;  // per bucket, XORed into the slot bits
  std::uint64_t seed_ = 0;
  std::uint64_t mask_ = 0;
  unsigned bucket_shift_ = 63;
  std::vector<Entry> entries_;
  std::vector<Condition> conditions_;
  std::uint64_t id_ = 0;
};

}  // namespace kv::fw::acl::detail
