/*
 * Supplies environment values as checked UTF-8 and strips white space from text. Callers take the
 * lookup as a function, so their rules can run on other values than the real environment.
 */
#include <kv/shell/environment.hpp>

#include <glib.h>

#include <cstdlib>

namespace kv::shell {

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // A variable that is set but empty yields an empty string, not nothing.
    if (!value || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
    return std::string(value);
  };
}

namespace {
bool is_white_space(gunichar c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
}  // namespace

std::string_view trim_white_space(std::string_view text) {
  // Valid UTF-8 is assumed: every caller reads validated text.
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end) {
    const char* next = g_utf8_find_next_char(begin, end);
    // GLib returns null when the step reaches the end, so the last character needs this
    // substitute.
    if (!next) next = end;
    if (!is_white_space(g_utf8_get_char(begin))) break;
    begin = next;
  }
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (!prev || !is_white_space(g_utf8_get_char(prev))) break;
    end = prev;
  }
  // The view points into the caller's text, which must outlive it; text of white space alone gives
  // an empty view.
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace kv::shell
