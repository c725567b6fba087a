#include "kv/base/semver.hpp"

#include <charconv>

namespace kv::base {
namespace {

bool valid_identifiers(std::string_view part, bool numeric_rules) {
  if (part.empty()) return false;
  std::size_t start = 0;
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
    if (numeric_rules && all_digits && id.size() > 1 && id[0] == '0') return false;
    start = end + 1;
  }
  return true;
}

std::expected<std::uint64_t, std::string> number(std::string_view s, std::string_view what) {
  std::uint64_t v = 0;
  if (s.empty() || (s.size() > 1 && s[0] == '0'))
    return std::unexpected("invalid " + std::string(what) + " version number");
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size())
    return std::unexpected("invalid " + std::string(what) + " version number");
  return v;
}

// Pre-release identifiers compare numerically when both are numbers, by ASCII
// otherwise, and a number always comes before a word.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_number = a.find_first_not_of("0123456789") == std::string_view::npos;
  const bool b_number = b.find_first_not_of("0123456789") == std::string_view::npos;
  if (a_number && b_number) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros
    return a.compare(b) <=> 0;
  }
  if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
  SemVer v;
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

std::strong_ordering precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // A release comes after its pre-releases.
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  std::string_view x = a.pre_release;
  std::string_view y = b.pre_release;
  for (;;) {
    const auto x_end = x.find('.');
    const auto y_end = y.find('.');
    if (auto c = compare_identifier(x.substr(0, x_end), y.substr(0, y_end)); c != 0) return c;
    if (x_end == std::string_view::npos || y_end == std::string_view::npos) {
      // The one with more identifiers comes later.
      return (x_end != std::string_view::npos) <=> (y_end != std::string_view::npos);
    }
    x.remove_prefix(x_end + 1);
    y.remove_prefix(y_end + 1);
  }
}

}  // namespace kv::base
