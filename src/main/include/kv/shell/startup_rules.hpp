#pragma once
// The start-up decisions that depend only on their inputs: the start
// address, the window title, the page's boot language and the init script.
#include <kv/shell/environment.hpp>

#include <span>
#include <string>
#include <string_view>

namespace kv::shell {

inline constexpr std::string_view ENGLISH_TITLE = "Plotweaver Studio";
inline constexpr std::string_view PERSIAN_TITLE = "\u067E\u0644\u0627\u062A\u0648\u06CC\u0648\u0631 \u0627\u0633\u062A\u0648\u062F\u06CC\u0648";

// The first argument when it is an https address on the panel's host,
// exactly as typed; otherwise the panel address.
std::string choose_start_address(std::span<const std::string_view> args);
std::string display_title(const EnvLookup& env);
std::string boot_language(const EnvLookup& env);

// The value as a script string literal that evaluates to exactly that value.
std::string quoted_literal(std::string_view value);
// The prefix lines and the page script, for window "main" (with a boot
// language) and for the other windows (without one).
std::string init_script(std::string_view panel_url, const std::string* boot_lang, std::string_view page_script);

}  // namespace kv::shell
