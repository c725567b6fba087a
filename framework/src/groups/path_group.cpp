// Path commands: pure text functions over POSIX paths, and the application's
// base directories after the XDG rules.
#include "group_args.hpp"
#include "path_functions.hpp"

#include <glib.h>

#include <cstdlib>
#include <memory>

namespace kv::fw {
namespace {

using groups::answer;

// An empty variable counts as unset, so an empty HOME also goes on to GLib's answer. The name is
// copied because getenv needs a terminated string, which a view does not promise.
std::optional<std::string> process_env(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v && *v) return std::string(v);
  // GLib also consults the password database when HOME is unset.
  if (name == "HOME") {
    const char* home = g_get_home_dir();
    if (home && *home) return std::string(home);
  }
  return std::nullopt;
}

// A command that is not listed returns false with the call left unanswered. The other paths answer
// once and return true, with argument errors sent as the answer.
class PathGroup final : public CommandGroup {
 public:
  std::string_view name() const override { return "path"; }

  bool handle(std::string_view command, Invoke& call) override {
    if (command == "basename") return basename(call);
    if (command == "dirname") return single(call, path::dirname);
    if (command == "extname") return single(call, path::extname);
    if (command == "normalize") return single(call, path::normalize);
    if (command == "is_absolute") {
      auto p = call.string_arg("path");
      if (!p) return answer(call, std::unexpected(p.error()));
      return answer(call, Json(path::is_absolute(*p)));
    }
    if (command == "join") {
      auto pieces = groups::string_list_arg(call, "paths");
      if (!pieces) return answer(call, std::unexpected(pieces.error()));
      return answer(call, Json(path::join(*pieces)));
    }
    if (command == "resolve") return resolve(call);
    if (command == "resolve_directory") return resolve_directory(call);
    return false;
  }

 private:
  // Serves the functions that take one path and give a text. path::basename does not fit the
  // pointer type, since its defaulted second parameter is still part of its signature.
  static bool single(Invoke& call, std::string (*fn)(std::string_view)) {
    auto p = call.string_arg("path");
    if (!p) return answer(call, std::unexpected(p.error()));
    return answer(call, Json(fn(*p)));
  }

  static bool basename(Invoke& call) {
    auto p = call.string_arg("path");
    if (!p) return answer(call, std::unexpected(p.error()));
    auto ext = call.optional_string("ext");
    if (!ext) return answer(call, std::unexpected(ext.error()));
    std::optional<std::string_view> suffix;
    // The view points into the string held by `ext`, which has to stay alive until the answer is
    // built.
    if (*ext) suffix = **ext;
    return answer(call, Json(path::basename(*p, suffix)));
  }

  static bool resolve(Invoke& call) {
    auto pieces = groups::string_list_arg(call, "paths");
    if (!pieces) return answer(call, std::unexpected(pieces.error()));
    // GLib returns a newly allocated string, so it is owned here. The directory is read on each
    // call and follows a later change of the working directory.
    std::unique_ptr<char, GFreeDeleter> cwd(g_get_current_dir());
    return answer(call, Json(path::resolve(*pieces, cwd ? cwd.get() : "/")));
  }

  static bool resolve_directory(Invoke& call) {
    auto id = call.string_arg("directory");
    if (!id) return answer(call, std::unexpected(id.error()));
    auto rest = call.optional_string("path");
    if (!rest) return answer(call, std::unexpected(rest.error()));
    auto dir = path::base_directory_from_id(*id);
    if (!dir) return answer(call, std::unexpected("unknown directory: " + *id));
    auto base = path::base_directory(*dir, process_env, call.app()->context().config.identifier);
    if (!base) return answer(call, std::unexpected(base.error()));
    // An absent, null or empty "path" gives the base directory itself.
    if (!*rest || (*rest)->empty()) return answer(call, Json(*base));
    std::vector<std::string> pieces{*base, **rest};
    // join is used and not resolve, so a leading "/" does not replace the base: "/home/u/.config"
    // with "/x" gives "/home/u/.config/x".
    return answer(call, Json(path::join(pieces)));
  }
};

}  // namespace

std::unique_ptr<CommandGroup> make_path_group() { return std::make_unique<PathGroup>(); }

}  // namespace kv::fw
