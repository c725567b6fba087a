/*
 * Everything here works on path texts as plain strings. One function folds a path component by
 * component, and joining and resolving build a single text from their pieces and pass it through
 * that folding. The queries for the last component and the parent cut trailing separators first,
 * so "a/b/" is treated like "a/b". The base directory lookup combines variables from the caller's
 * lookup with the same folding, and reports a directory it can't determine as an error text.
 */
#include "path_functions.hpp"

#include <vector>

namespace kv::fw::path {
namespace {

// Stops at one character, so "//" ends as "/" and not as an empty text. The result is a view into
// the caller's text and must not outlive it.
std::string_view strip_trailing_separators(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

// The last component with trailing separators removed; "/" stays "/".
std::string_view last_component(std::string_view p) {
  p = strip_trailing_separators(p);
  // The root has no last component, so basename and extname both give "" for it.
  if (p == "/") return {};
  auto slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

}  // namespace

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  bool absolute = path.front() == '/';
  bool trailing = path.back() == '/';
  // The parts are views into `path`; nothing is copied until the output is built.
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    auto next = path.find('/', i);
    if (next == std::string_view::npos) next = path.size();
    auto part = path.substr(i, next - i);
    // Steps past the separator. After the last part this lands beyond the end, which stops the
    // loop.
    i = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Only a real component can be cancelled. "a/../../b" drops "a", keeps the second ".." and
      // gives "../b", while "/../a" gives "/a" because nothing lies above the root.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);  // a relative path keeps what it climbs out of
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  // Reached when a relative path folds away completely: "a/.." gives "." and "a/../" gives "./".
  if (out.empty()) return absolute ? "/" : (trailing ? "./" : ".");
  // One trailing separator survives, so "a//b/" gives "a/b/". Callers that want none must cut it
  // themselves, as resolve does. The test against "/" keeps the root from becoming "//".
  if (trailing && out != "/") out += '/';
  return out;
}

std::string join(std::span<const std::string> pieces) {
  std::string joined;
  for (const auto& p : pieces) {
    // Skipping empty pieces keeps a leading one from making the result absolute: {"", "a"} gives
    // "a", not "/a". A later absolute piece does not start over: {"a", "/b"} gives "a/b".
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return joined.empty() ? "." : normalize(joined);
}

std::string resolve(std::span<const std::string> pieces, std::string_view cwd) {
  std::string acc;
  bool absolute = false;
  // For {"/x", "/a", "b", "../c"} the text grows from "../c" to "b/../c" to "/a/b/../c". The loop
  // then stops, "/x" is never read, and the result is "/a/c".
  for (auto it = pieces.rbegin(); it != pieces.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    acc = acc.empty() ? *it : *it + "/" + acc;
    absolute = it->front() == '/';
  }
  // With no usable pieces this is the working directory plus "/", and the separator is cut again
  // below.
  if (!absolute) acc = std::string(cwd) + "/" + acc;
  std::string out = normalize(acc);
  if (out.empty() || out.front() != '/') out = "/" + out;  // a relative working directory
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string basename(std::string_view path, std::optional<std::string_view> ext) {
  auto base = last_component(path);
  if (ext && !ext->empty() && base.size() > ext->size() && base.ends_with(*ext))
    base.remove_suffix(ext->size());
  return std::string(base);
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  auto p = strip_trailing_separators(path);
  if (p == "/") return "/";
  auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The cut can leave separators behind: "a//b" leaves "a/", which becomes "a". For "/a" nothing
  // is left, and that means the root.
  auto dir = strip_trailing_separators(p.substr(0, slash));
  return dir.empty() ? "/" : std::string(dir);
}

std::string extname(std::string_view path) {
  auto base = last_component(path);
  auto dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  // The last dot of ".." is at index 1, so it passes the test above and would otherwise give ".".
  if (base == "..") return "";
  return std::string(base.substr(dot));
}

std::optional<BaseDirectory> base_directory_from_id(std::string_view id) {
  struct Entry {
    std::string_view id;
    BaseDirectory dir;
  };
  // Ids match exactly, including case. A new enumerator needs a row here to be reachable by id,
  // and a case in base_directory.
  static constexpr Entry kIds[] = {
      {"home", BaseDirectory::Home},          {"config", BaseDirectory::Config},
      {"data", BaseDirectory::Data},          {"cache", BaseDirectory::Cache},
      {"state", BaseDirectory::State},        {"runtime", BaseDirectory::Runtime},
      {"temp", BaseDirectory::Temp},          {"app_config", BaseDirectory::AppConfig},
      {"app_data", BaseDirectory::AppData},   {"app_cache", BaseDirectory::AppCache},
      {"app_log", BaseDirectory::AppLog},
  };
  for (const auto& e : kIds)
    if (e.id == id) return e.dir;
  return std::nullopt;
}

std::expected<std::string, std::string> base_directory(BaseDirectory dir, const EnvLookup& env,
                                                        std::string_view identifier) {
  // Only absolute values count; the base directory rules say a relative one
  // is invalid and is to be ignored.
  auto absolute_var = [&](std::string_view name) -> std::optional<std::string> {
    auto v = env(name);
    if (!v || !is_absolute(*v)) return std::nullopt;
    std::string dir = normalize(*v);
    // normalize keeps a trailing separator, so "/home/u/" is cut to "/home/u" here and the
    // directories come back in one form.
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  };
  auto under_home = [&](std::string_view var, std::string_view rest) -> std::expected<std::string, std::string> {
    // HOME is read only when the specific variable is unusable, so a valid XDG variable is enough
    // without a home directory.
    if (auto v = absolute_var(var)) return *v;
    auto home = absolute_var("HOME");
    if (!home) return std::unexpected(std::string("home directory unknown"));
    return normalize(*home + "/" + std::string(rest));
  };
  // An error from the base passes through unchanged. With base "/home/u/.local/state", identifier
  // "app" and suffix "logs" the result is "/home/u/.local/state/app/logs".
  auto with_app = [&](std::expected<std::string, std::string> base, std::string_view suffix) {
    if (!base) return base;
    std::string out = *base + "/" + std::string(identifier);
    if (!suffix.empty()) out += "/" + std::string(suffix);
    return std::expected<std::string, std::string>(normalize(out));
  };
  switch (dir) {
    case BaseDirectory::Home: {
      auto home = absolute_var("HOME");
      if (!home) return std::unexpected(std::string("home directory unknown"));
      return *home;
    }
    case BaseDirectory::Config: return under_home("XDG_CONFIG_HOME", ".config");
    case BaseDirectory::Data: return under_home("XDG_DATA_HOME", ".local/share");
    case BaseDirectory::Cache: return under_home("XDG_CACHE_HOME", ".cache");
    case BaseDirectory::State: return under_home("XDG_STATE_HOME", ".local/state");
    case BaseDirectory::Runtime: {
      auto v = absolute_var("XDG_RUNTIME_DIR");
      if (!v) return std::unexpected(std::string("runtime directory unknown"));
      return *v;
    }
    case BaseDirectory::Temp: return absolute_var("TMPDIR").value_or("/tmp");
    case BaseDirectory::AppConfig: return with_app(under_home("XDG_CONFIG_HOME", ".config"), "");
    case BaseDirectory::AppData: return with_app(under_home("XDG_DATA_HOME", ".local/share"), "");
    case BaseDirectory::AppCache: return with_app(under_home("XDG_CACHE_HOME", ".cache"), "");
    case BaseDirectory::AppLog: return with_app(under_home("XDG_STATE_HOME", ".local/state"), "logs");
  }
  // Each enumerator returns from its case, so only a value outside the enumeration gets here.
  return std::unexpected(std::string("unknown directory"));
}

}  // namespace kv::fw::path
