/*
 * Checks startup decisions through tables: the address to open, the window title, the boot
 * language, the injected script text, the permissions granted and the command names accepted. The
 * functions under test take their input as arguments, and env_of wraps a map as an environment
 * lookup, so those rows need no process state. InvalidUtf8CountsAsUnset is the exception: it sets
 * real variables and reads them back through process_environment.
 */
#include <kv/shell/command_names.hpp>
#include <kv/shell/shell.hpp>
#include <kv/shell/startup_rules.hpp>

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace std::string_literals;
using kv::shell::ENGLISH_TITLE;
using kv::shell::PERSIAN_TITLE;

constexpr std::string_view PANEL = "https://app.kolva.example/app/plotweaver?standalone=1&sv=1.0.0.13";

// args holds the program name at index 0, as in a real command line, so the address under test
// sits at index 1.
struct StartCase {
  std::vector<std::string_view> args;
  std::string_view expected;
};

TEST(StartAddress, Table) {
  // An accepted address comes back byte for byte, with its port, user part and letter case kept.
  // Plain http, a subdomain, a trailing dot on the host or a byte that is not UTF-8 leads to
  // PANEL. The last row shows that only the first argument counts: "x" fails and the valid address
  // after it is not tried.
  const std::vector<StartCase> cases = {
      {{"kolva-plotweaver"}, PANEL},
      {{"kolva-plotweaver", "https://app.kolva.example/other?x=1#f"}, "https://app.kolva.example/other?x=1#f"},
      {{"kolva-plotweaver", "https://u:p@app.kolva.example:8443/"}, "https://u:p@app.kolva.example:8443/"},
      {{"kolva-plotweaver", "HTTPS://APP.Kolva.Example/X"}, "HTTPS://APP.Kolva.Example/X"},
      {{"kolva-plotweaver", "http://app.kolva.example/app/plotweaver"}, PANEL},
      {{"kolva-plotweaver", "https://x.app.kolva.example/"}, PANEL},
      {{"kolva-plotweaver", "https://app.kolva.example./"}, PANEL},
      {{"kolva-plotweaver", "https://elsewhere.example/"}, PANEL},
      {{"kolva-plotweaver", "not an address"}, PANEL},
      {{"kolva-plotweaver", ""}, PANEL},
      {{"kolva-plotweaver", "https://app.kolva.example/\xff"}, PANEL},
      {{"kolva-plotweaver", "x", "https://app.kolva.example/later"}, PANEL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kv::shell::choose_start_address(c.args), c.expected) << (c.args.size() > 1 ? c.args[1] : "none");
  }
}

kv::shell::EnvLookup env_of(std::map<std::string, std::string> vars) {
  // The map is captured by value because the lookup outlives this call. A missing name gives
  // nullopt, which keeps "unset" distinct from "set to an empty string".
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

struct TitleCase {
  std::map<std::string, std::string> env;
  std::string_view title;
};

TEST(DisplayTitle, Table) {
  // LANGUAGE has an effect only next to a real locale: alone, or beside LC_ALL=C, it leaves the
  // title English. In its list the first non-empty entry decides, so "en_US:fa" is English and
  // ":fa" is Persian, while " : : " falls back to LANG. A blank LC_ALL counts as unset, and
  // Unicode spaces around a value are trimmed.
  const std::vector<TitleCase> cases = {
      {{}, ENGLISH_TITLE},
      {{{"LANG", "fa_IR.UTF-8"}}, PERSIAN_TITLE},
      {{{"LC_ALL", "C"}, {"LANGUAGE", "fa"}}, ENGLISH_TITLE},
      {{{"LANG", "C.UTF-8"}}, ENGLISH_TITLE},
      {{{"LANG", "POSIX"}}, ENGLISH_TITLE},
      {{{"LC_ALL", "  "}, {"LANG", "fa_IR"}}, PERSIAN_TITLE},
      {{{"LANG", "fa_IR"}, {"LANGUAGE", "en_US:fa"}}, ENGLISH_TITLE},
      {{{"LANG", "en_US"}, {"LANGUAGE", ":fa"}}, PERSIAN_TITLE},
      {{{"LANGUAGE", "fa"}}, ENGLISH_TITLE},
      {{{"LANG", "\u3000fa_IR\u00a0"}}, PERSIAN_TITLE},
      {{{"LC_MESSAGES", "prs_AF"}, {"LANG", "en_US"}}, PERSIAN_TITLE},
      {{{"LANG", "en_US"}, {"LANGUAGE", " : : "}}, ENGLISH_TITLE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kv::shell::display_title(env_of(c.env)), c.title);
  }
}

TEST(DisplayTitle, InvalidUtf8CountsAsUnset) {
  // The process reader drops values that are not UTF-8.
  setenv("LC_ALL", "fa_IR.\xff", 1);
  setenv("LANG", "fa_IR", 1);
  // Cleared because a value inherited from the surrounding session could decide the result instead
  // of LANG.
  unsetenv("LANGUAGE");
  unsetenv("LC_MESSAGES");
  EXPECT_EQ(kv::shell::display_title(kv::shell::process_environment()), PERSIAN_TITLE);
  EXPECT_EQ(kv::shell::boot_language(kv::shell::process_environment()), "fa");
  // Later tests in the same process must not see these values.
  unsetenv("LC_ALL");
  unsetenv("LANG");
}

TEST(BootLanguage, Table) {
  // LC_ALL=C does not end the search here, so LANG still gives "fa". The code must be two ASCII
  // letters: "fas" gives nothing, and a region or modifier after '_', '-' or '@' is dropped.
  const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases = {
      {{{"LC_ALL", "C"}, {"LANG", "fa_IR.UTF-8"}}, "fa"},
      {{{"LANG", "EN_us"}}, "en"},
      {{{"LANG", "fas"}}, ""},
      {{}, ""},
      {{{"LC_MESSAGES", "de-AT"}, {"LANG", "fa"}}, "de"},
      {{{"LANG", "\u00c9S_x"}}, ""},  // two letters but three bytes once lower-cased
      {{{"LANG", "sr@latin"}}, "sr"},
  };
  for (const auto& [env, lang] : cases) EXPECT_EQ(kv::shell::boot_language(env_of(env)), lang);
}

TEST(QuotedLiteral, EscapesWhatScriptNeeds) {
  EXPECT_EQ(kv::shell::quoted_literal("plain"), "\"plain\"");
  EXPECT_EQ(kv::shell::quoted_literal("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(kv::shell::quoted_literal("\t\n\r"), "\"\\t\\n\\r\"");
  // The s suffix keeps the NUL inside the string; a plain literal would end there when converted.
  EXPECT_EQ(kv::shell::quoted_literal("a\0b"s), "\"a\\0b\"");
  // Before a digit the short form would read as the octal escape \01 in script, so the braced form
  // is needed. The C++ literal is split for the same reason.
  EXPECT_EQ(kv::shell::quoted_literal("a\0"s "1"), "\"a\\u{0}1\"");
  EXPECT_EQ(kv::shell::quoted_literal("\x01\x7f"), "\"\\u{1}\\u{7f}\"");
  // A combining accent is escaped so that it cannot merge with the letter before it, while the
  // ordinary Persian letters below stay as they are.
  EXPECT_EQ(kv::shell::quoted_literal("e\u0301"), "\"e\\u{301}\"");
  EXPECT_EQ(kv::shell::quoted_literal("\u2028"), "\"\\u{2028}\"");
  EXPECT_EQ(kv::shell::quoted_literal("\u067e\u0644"), "\"\u067e\u0644\"");
}

TEST(InitScript, MainAndOtherWindows) {
  std::string lang = "fa";
  EXPECT_EQ(kv::shell::init_script("https://a/\"", &lang, "BODY"),
            "window.__KV_PANEL_URL=\"https://a/\\\"\";\nwindow.__KV_BOOT_LANG=\"fa\";\nBODY");
  // A null language leaves out the whole assignment rather than writing an empty one. The body
  // comes last, so it can read the variables set before it.
  EXPECT_EQ(kv::shell::init_script("https://a/", nullptr, "BODY"), "window.__KV_PANEL_URL=\"https://a/\";\nBODY");
}

TEST(PermissionPolicy, Table) {
  using K = kv::shell::PermissionKind;
  std::string host = "app.kolva.example";
  struct Row {
    const char* url;
    const std::string* policy;
    K kind;
    bool allowed;
  };
  // The host comparison ignores letter case and port. A matching host is not enough: the scheme
  // must be https and the kind must not be Other. A null policy or a null address refuses.
  const std::vector<Row> rows = {
      {"https://app.kolva.example/app/plotweaver", &host, K::Geolocation, true},
      {"https://APP.kolva.example:8443/x", &host, K::UserMedia, true},
      {"https://app.kolva.example/", &host, K::Other, false},
      {"http://app.kolva.example/", &host, K::UserMedia, false},  // plain http can be injected
      {"http://app.kolva.example/", &host, K::Geolocation, false},
      {"https://elsewhere.example/", &host, K::Geolocation, false},
      {"https://app.kolva.example/", nullptr, K::Geolocation, false},
      {nullptr, &host, K::Geolocation, false},
      {"not a url", &host, K::Geolocation, false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(kv::shell::permission_allowed(r.url, r.policy, r.kind), r.allowed) << (r.url ? r.url : "(none)");
}

TEST(CommandNames, ExactMatchOnly) {
  for (auto name : {"tts_stop", "tts_speak", "tts_available", "kolva_gate_open", "kolva_gate_show",
                    "kolva_app_ready", "kolva_open_app_window", "kolva_update_begin", "kolva_update_chunk",
                    "kolva_update_install", "kolva_window_ctl", "kolva_open_window", "kolva_signin_state",
                    "kolva_signin_mint", "kolva_signin_share", "kolva_signin_forget", "kolva_signin_forget_here"})
    EXPECT_TRUE(kv::shell::match_command(name)) << name;
  // Near misses: other letter case, a trailing space and the empty name must not match.
  for (auto name : {"TTS_STOP", "tts_stop ", "ruvo_devtools", "ruvo_set_options", "ruvo_private_window", "",
                    "kolva_gate_opeN", "plugin:app|version"})
    EXPECT_FALSE(kv::shell::match_command(name)) << name;
}

}  // namespace
