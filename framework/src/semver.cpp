/*
 * Parses a version text into its numbers, pre-release and build parts, or gives an error text. The
 * optional parts are cut off from the back first, so that what remains must be exactly three
 * dotted numbers. Each part is checked on its own, and a failure ends the parse.
 */
#include <kv/fw/app_context.hpp>

#include <charconv>

namespace kv::fw {
namespace {

bool valid_identifiers(std::string_view part, bool numeric_rules) {
  if (part.empty()) return false;
  std::size_t start = 0;
  // The bound includes the size itself so that a trailing dot is caught: for "a." the second round
  // starts at 2 and finds an empty identifier.
  while (start <= part.size()) {
    auto end = part.find('.', start);
    if (end == std::string_view::npos) end = part.size();
    auto id = part.substr(start, end - start);
    if (id.empty()) return false;
    bool all_digits = true;
    for (char c : id) {
      bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!alnum) return false;
      if (c < '0' || c > '9') all_digits = false;
    }
    // Only a pre-release refuses leading zeros: "01" fails there, while "0" and "0a" pass.
    if (numeric_rules && all_digits && id.size() > 1 && id[0] == '0') return false;
    start = end + 1;
  }
  return true;
}

std::expected<std::uint64_t, std::string> number(std::string_view s, std::string_view what) {
  std::uint64_t v = 0;
  if (s.empty() || (s.size() > 1 && s[0] == '0'))
    return std::unexpected("invalid " + std::string(what) + " version number");
  // from_chars stops at the first non-digit and reports overflow, so "1x" and values beyond 64
  // bits are refused.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size())
    return std::unexpected("invalid " + std::string(what) + " version number");
  return v;
}

}  // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
  SemVer v;
  // The build part goes first because it may hold a dash: in "1.0.0+a-b" the dash starts no
  // pre-release.
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return std::unexpected("invalid build metadata");
    text = text.substr(0, plus);
  }
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre_release = std::string(text.substr(dash + 1));
    if (!valid_identifiers(v.pre_release, true)) return std::unexpected("invalid pre-release identifier");
    text = text.substr(0, dash);
  }
  auto d1 = text.find('.');
  auto d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
  if (d2 == std::string_view::npos || text.find('.', d2 + 1) != std::string_view::npos)
    return std::unexpected("expected major.minor.patch");
  auto major = number(text.substr(0, d1), "major");
  auto minor = number(text.substr(d1 + 1, d2 - d1 - 1), "minor");
  auto patch = number(text.substr(d2 + 1), "patch");
  if (!major) return std::unexpected(major.error());
  if (!minor) return std::unexpected(minor.error());
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

}  // namespace kv::fw
