// The command-line modes: report the shared sign-in state, or sign out
// everywhere, without a window.
#include <kv/signin/cli.hpp>

#include <kv/signin/context.hpp>
#include <kv/signin/forget.hpp>
#include <kv/signin/signin_dir.hpp>
#include <kv/signin/vault.hpp>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace kv::signin {
namespace {

enum class Mode { State, SignOut };

// Looks through the whole list before choosing, so the order of the flags does not matter.
std::optional<Mode> select_mode(std::span<const std::string_view> args) {
  bool sign_out = false;
  bool state = false;
  for (auto arg : args) {
    if (arg == "--kolva-signout") sign_out = true;
    if (arg == "--kolva-signin-state") state = true;
  }
  if (state) return Mode::State;
  if (sign_out) return Mode::SignOut;
  return std::nullopt;
}

void write_line(std::FILE* stream, const std::string& line) {
  // Joined first, so that text and line feed go out in one fwrite; the flush makes the line
  // visible before the process ends.
  std::string out = line + "\n";
  std::fwrite(out.data(), 1, out.size(), stream);
  std::fflush(stream);
}

}  // namespace

std::optional<int> run_signin_cli(std::span<const std::string_view> args) {
  auto mode = select_mode(args);
  if (!mode) return std::nullopt;
  // Held in an optional so that it can be destroyed explicitly before the exit code is returned.
  std::optional<SigninContext> context(make_signin_context(signin_dir()));
  int code = 0;
  if (*mode == Mode::State) {
    auto loaded = load_shared_record(*context);
    // A failed read and an absent record both print "signed out", and the code stays 0.
    const bool signed_in = loaded && loaded->has_value();
    write_line(stdout, std::string("shared sign-in: ") + (signed_in ? "signed in" : "signed out"));
  } else if (auto result = forget_everywhere(*context)) {
    // A false result means there was nothing to remove, which still counts as success with code 0.
    write_line(stdout, std::string("shared sign-in: signed out (") + (*result ? "record removed" : "no record") + ")");
  } else {
    write_line(stderr, "shared sign-in: sign-out failed (" + result.error().text() + ")");
    // The one non-zero code: a script can tell a failed sign-out from one that found no record.
    code = 2;
  }
  context.reset();
  return code;
}

void signin_cli(std::span<const std::string_view> args) {
  // std::exit does not destroy automatic objects, so the context has to live and end inside
  // run_signin_cli.
  if (auto code = run_signin_cli(args)) std::exit(*code);
}

}  // namespace kv::signin
