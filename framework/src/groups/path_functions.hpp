#pragma once
// Pure functions over POSIX path texts, behind the path commands. Nothing
// here touches the file system: "resolve" is given the working directory,
// and "resolve_directory" reads its variables through the lookup it is given.
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv::fw::path {

// Collapses ".", "..", repeated and trailing separators; keeps a path
// relative when it was. "" gives ".".
std::string normalize(std::string_view path);
// Joins the non-empty pieces with "/" and normalizes; nothing gives ".".
std::string join(std::span<const std::string> pieces);
// Resolves the pieces from right to left until one is absolute, in front of
// the working directory; the result is absolute and normalized, with no
// trailing separator except for "/" itself.
std::string resolve(std::span<const std::string> pieces, std::string_view cwd);
bool is_absolute(std::string_view path);
// The last component, trailing separators ignored; `ext` is cut from its end
// when it ends with it and is not the whole component.
std::string basename(std::string_view path, std::optional<std::string_view> ext = std::nullopt);
// Everything before the last component: "." without a separator, "/" at the root.
std::string dirname(std::string_view path);
// From the last "." of the last component to its end; "" when the component
// has no dot past its first character (".profile" has no extension).
std::string extname(std::string_view path);

// The directories a page may ask for, by id.
enum class BaseDirectory {
  Home, Config, Data, Cache, State, Runtime, Temp, AppConfig, AppData, AppCache, AppLog
};
// "home", "config", "data", "cache", "state", "runtime", "temp",
// "app_config", "app_data", "app_cache", "app_log"; nothing for another text.
std::optional<BaseDirectory> base_directory_from_id(std::string_view id);

// Reads an environment variable: nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The directory after the XDG base directory rules: a variable that is unset,
// empty or relative counts as unset, and then the default under HOME applies
// ("~/.config", "~/.local/share", "~/.cache", "~/.local/state"). The runtime
// directory has no default. Temp is TMPDIR, else "/tmp". The app directories
// are the matching base directory with the application identifier appended;
// the log directory is "<state>/<identifier>/logs". An error text when the
// directory cannot be known.
std::expected<std::string, std::string> base_directory(BaseDirectory dir, const EnvLookup& env,
                                                        std::string_view identifier);

}  // namespace kv::fw::path
