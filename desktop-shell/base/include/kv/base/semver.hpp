#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kv::base {

// A semantic version: MAJOR.MINOR.PATCH[-PRE-RELEASE][+BUILD].
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;

  static std::expected<SemVer, std::string> parse(std::string_view text);
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Precedence as semantic versioning orders releases: numbers first, a pre-release
// before its release, pre-release identifiers one by one (numbers below words);
// build metadata does not count.
[[nodiscard]] std::strong_ordering precedence(const SemVer& a, const SemVer& b);

}  // namespace kv::base
