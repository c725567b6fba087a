#pragma once
// Which grant conditions of one permission set a caller fits. A condition is
// what a grant asks of its caller: local, or a remote origin pattern, and its
// window and web-view label patterns. A caller's labels never change and its
// origin changes only when its page does, so the command channel works the
// profile out once per caller and origin; every call then costs the key's
// lookup and one bit per grant of the key.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv::fw::acl {

class CommandAuthority;

class CallerProfile {
 public:
  // Fits nothing, for no permission set.
  CallerProfile() = default;

  bool local() const noexcept { return local_; }

  // The condition `id` of the permission set the profile was made for.
  [[gnu::always_inline]] bool fits(std::uint32_t id) const noexcept {
    if (id < 64) return (bits_ >> id) & 1;
    return fits_beyond(id);
  }

 private:
  friend class CommandAuthority;

  bool fits_beyond(std::uint32_t id) const noexcept {
    const std::size_t word = (id - 64) / 64;
    return word < more_.size() && ((more_[word] >> ((id - 64) % 64)) & 1);
  }
  void set(std::uint32_t id) {
    if (id < 64) {
      bits_ |= std::uint64_t{1} << id;
      return;
    }
    const std::size_t word = (id - 64) / 64;
    if (more_.size() <= word) more_.resize(word + 1, 0);
    more_[word] |= std::uint64_t{1} << ((id - 64) % 64);
  }

  std::uint64_t table_ = 0;  // the permission set's table it was made for; 0: none
  bool local_ = false;
  std::uint64_t bits_ = 0;           // conditions 0-63
  std::vector<std::uint64_t> more_;  // conditions from 64 on: only tables that large allocate
};

}  // namespace kv::fw::acl
