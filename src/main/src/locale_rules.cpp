// The window title and the page's boot language follow the locale.
#include <kv/shell/startup_rules.hpp>
#include <kv/signin/locale.hpp>

#include <glib.h>

#include <memory>

namespace kv::shell {

std::string display_title(const EnvLookup& env) {
  std::string locale;
  // The first variable that is not blank wins: with LC_ALL set to one space and LANG to
  // "fa_IR.UTF-8", the locale is the latter.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto v = env(name)) {
      auto trimmed = trim_white_space(*v);
      if (!trimmed.empty()) {
        locale = trimmed;
        break;
      }
    }
  }
  // These locales settle on English before LANGUAGE is read, so LANGUAGE has no effect under
  // "C.UTF-8".
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C."))
    return std::string(ENGLISH_TITLE);

  std::string candidate = locale;
  if (auto language = env("LANGUAGE")) {
    std::string_view rest = trim_white_space(*language);
    // LANGUAGE is a list split by colons, and its first piece that is not blank replaces the
    // locale: ":fa:en" skips the empty piece and picks "fa". If all are blank, the locale stays.
    while (true) {
      auto colon = rest.find(':');
      auto piece = trim_white_space(rest.substr(0, colon));
      if (!piece.empty()) {
        candidate = piece;
        break;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return std::string(kv::signin::is_persian_locale(candidate) ? PERSIAN_TITLE : ENGLISH_TITLE);
}

std::string boot_language(const EnvLookup& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto v = env(name);
    if (!v) continue;
    auto code = v->substr(0, v->find_first_of("_.-@"));
    std::unique_ptr<char, decltype(&g_free)> lower(g_utf8_strdown(code.c_str(), static_cast<gssize>(code.size())),
                                                   g_free);
    // Only a code of two bytes is accepted: "fa_IR.UTF-8" gives "fa", while "C.UTF-8" gives "c"
    // and the next variable is tried.
    if (lower && std::string_view(lower.get()).size() == 2) return lower.get();
  }
  return {};
}

}  // namespace kv::shell
