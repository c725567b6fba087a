#include <kv/shell/startup_rules.hpp>

#include <glib.h>

#include <cstdio>

namespace kv::shell {

std::string quoted_literal(std::string_view value) {
  std::string out = "\"";
  const char* p = value.data();
  const char* end = value.data() + value.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    const char* next = g_utf8_find_next_char(p, end);
    if (!next) next = end;
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      // Not UTF-8: the byte stands for the character of the same number.
      c = static_cast<unsigned char>(*p);
      next = p + 1;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case 0:
        // "\0" before a digit would read as an octal escape, which strict
        // code refuses; spell it out there.
        out += (next < end && *next >= '0' && *next <= '9') ? "\\u{0}" : "\\0";
        break;
      default:
        if (!g_unichar_isprint(c) || g_unichar_ismark(c) || c == 0x2028 || c == 0x2029) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.append(p, next);
        }
    }
    p = next;
  }
  out += '"';
  return out;
}

std::string init_script(std::string_view panel_url, const std::string* boot_lang, std::string_view page_script) {
  std::string script = "window.__KV_PANEL_URL=" + quoted_literal(panel_url) + ";\n";
  if (boot_lang) script += "window.__KV_BOOT_LANG=" + quoted_literal(*boot_lang) + ";\n";
  script += page_script;
  return script;
}

}  // namespace kv::shell
