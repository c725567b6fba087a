#pragma once
// Equality of two short byte runs without a library call: command keys,
// labels, hosts and schemes are mostly a few dozen bytes. The call check
// compares the key on every command; the patterns compare the rest whenever
// a caller's profile is made.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kv::fw::acl::detail {

inline bool bytes_equal(const char* a, const char* b, std::size_t n) noexcept {
  // The common lengths first: four eight-byte loads cover any length from 8
  // to 32, the middle two overlapping the outer two as far as needed.
  if (n - 8 <= 24) {
    const std::size_t second = n >= 16 ? 8 : n - 8;
    const std::size_t third = n >= 16 ? n - 16 : 0;
    std::uint64_t x[4], y[4];
    std::memcpy(&x[0], a, 8);
    std::memcpy(&y[0], b, 8);
    std::memcpy(&x[1], a + second, 8);
    std::memcpy(&y[1], b + second, 8);
    std::memcpy(&x[2], a + third, 8);
    std::memcpy(&y[2], b + third, 8);
    std::memcpy(&x[3], a + n - 8, 8);
    std::memcpy(&y[3], b + n - 8, 8);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) == 0;
  }
  if (n >= 4 && n < 8) {
    std::uint32_t a0, b0, a1, b1;
    std::memcpy(&a0, a, 4);
    std::memcpy(&b0, b, 4);
    std::memcpy(&a1, a + n - 4, 4);
    std::memcpy(&b1, b + n - 4, 4);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  // Longer: eight bytes at a time, the last load overlapping the one before.
  std::uint64_t diff = 0;
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    diff |= x ^ y;
  }
  std::uint64_t x, y;
  std::memcpy(&x, a + n - 8, 8);
  std::memcpy(&y, b + n - 8, 8);
  return (diff | (x ^ y)) == 0;
}

inline bool equal(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && bytes_equal(a.data(), b.data(), a.size());
}

inline bool starts_with(std::string_view s, std::string_view prefix) noexcept {
  return s.size() >= prefix.size() && bytes_equal(s.data(), prefix.data(), prefix.size());
}

inline bool ends_with(std::string_view s, std::string_view suffix) noexcept {
  return s.size() >= suffix.size() &&
         bytes_equal(s.data() + s.size() - suffix.size(), suffix.data(), suffix.size());
}

}  // namespace kv::fw::acl::detail
