/*
 * Tells whether a locale name denotes Persian by comparing its language part, in lower case, with
 * a fixed list.
 */
#include <kv/signin/locale.hpp>

#include <array>
#include <string>

#include "text.hpp"

namespace kv::signin {

bool is_persian_locale(std::string_view locale) {
  const std::string_view trimmed = text::trim_white_space(locale);
  if (trimmed.empty()) return false;
  // "FA_IR.UTF-8" gives "FA"; without a separator the whole name is kept.
  std::string lang(trimmed.substr(0, trimmed.find_first_of("-.@_")));
  for (char& c : lang) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::array<std::string_view, 5> codes{"fa", "fas", "per", "pes", "prs"};
  for (std::string_view code : codes) {
    if (lang == code) return true;
  }
  return false;
}

}  // namespace kv::signin
