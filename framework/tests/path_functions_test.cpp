/*
 * Checks path handling as plain text in, text out: cleaning, joining and splitting paths, then
 * choosing a user's base directories. The first tests compare literal inputs with literal results,
 * mostly through tables whose failing row is printed. The directory tests pass a lookup function
 * backed by a map, so their results do not depend on the variables of the machine that runs them.
 */
#include "path_functions.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace path = kv::fw::path;

namespace {

struct Case {
  const char* in;
  const char* out;
};

TEST(PathFunctions, Normalize) {
  // A trailing slash survives cleaning, so "a/../" gives "./" while "a/.." gives ".". Parents
  // above the root vanish, but in a relative path they stay: in "a/b/../../.." the first two
  // cancel b and a, and the third is left as "..".
  const Case cases[] = {
      {"", "."},          {".", "."},           {"./", "./"},        {"/", "/"},
      {"//", "/"},        {"/a//b/./c/", "/a/b/c/"}, {"/a/b/../c", "/a/c"}, {"/../..", "/"},
      {"/../a", "/a"},    {"a/..", "."},        {"a/../", "./"},     {"../a/..", ".."},
      {"../../x", "../../x"}, {"a/b/../../..", ".."}, {"a/./b", "a/b"}, {"...", "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(path::normalize(c.in), c.out) << c.in;
}

TEST(PathFunctions, JoinAndResolve) {
  using V = std::vector<std::string>;
  EXPECT_EQ(path::join(V{}), ".");
  // Empty pieces add nothing, not even a separator, so this equals joining no pieces at all.
  EXPECT_EQ(path::join(V{"", ""}), ".");
  EXPECT_EQ(path::join(V{"/a", "b", "../c"}), "/a/c");
  EXPECT_EQ(path::join(V{"a", "/b"}), "a/b");  // a later absolute piece does not restart a join
  EXPECT_EQ(path::join(V{"a/", "b/"}), "a/b/");

  EXPECT_EQ(path::resolve(V{}, "/work"), "/work");
  // Unlike a join, a resolve drops the trailing slash of its last piece.
  EXPECT_EQ(path::resolve(V{"a", "b/"}, "/work"), "/work/a/b");
  EXPECT_EQ(path::resolve(V{"/x", "y", "/z", "w"}, "/work"), "/z/w");  // it does restart a resolve
  // Two parents use up "/work/d"; the third stays at the root.
  EXPECT_EQ(path::resolve(V{"../../.."}, "/work/d"), "/");
  EXPECT_EQ(path::resolve(V{"", "q"}, "/"), "/q");
}

TEST(PathFunctions, Components) {
  struct Row {
    const char* path;
    const char* base;
    const char* dir;
    const char* ext;
  };
  // Trailing slashes are ignored before splitting, so "/a/b/" has base "b" and directory "/a". A
  // dot that opens the name starts no extension: ".profile" has none, ".profile.bak" has ".bak". A
  // dot at the end is an extension by itself.
  const Row rows[] = {
      {"/a/b/file.tar.gz", "file.tar.gz", "/a/b", ".gz"},
      {"/a/b/", "b", "/a", ""},
      {"/a", "a", "/", ""},
      {"/", "", "/", ""},
      {"", "", ".", ""},
      {"file", "file", ".", ""},
      {"dir//file.", "file.", "dir", "."},
      {".profile", ".profile", ".", ""},
      {"a/.profile.bak", ".profile.bak", "a", ".bak"},
      {"..", "..", ".", ""},
      {"///x///", "x", "/", ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(path::basename(r.path), r.base) << r.path;
    EXPECT_EQ(path::dirname(r.path), r.dir) << r.path;
    EXPECT_EQ(path::extname(r.path), r.ext) << r.path;
  }
  EXPECT_EQ(path::basename("/a/page.html", ".html"), "page");
  EXPECT_EQ(path::basename("/a/.html", ".html"), ".html");  // never the whole name
  // The suffix is cut only where the name ends with it; "page.html" ends in "html", not "htm".
  EXPECT_EQ(path::basename("/a/page.html", "htm"), "page.html");
  EXPECT_TRUE(path::is_absolute("/x"));
  EXPECT_FALSE(path::is_absolute("x/y"));
  EXPECT_FALSE(path::is_absolute(""));
}

using Vars = std::map<std::string, std::string, std::less<>>;

// Stands in for the process environment. The function from lookup() holds a pointer to this
// object, so the Env must outlive each use of it.
class Env {
 public:
  explicit Env(Vars vars) : vars_(std::move(vars)) {}
  path::EnvLookup lookup() const {
    return [this](std::string_view name) -> std::optional<std::string> {
      auto it = vars_.find(name);
      // An unset variable gives nullopt, while one set to "" gives an empty string, so the code
      // under test sees the two cases apart.
      if (it == vars_.end()) return std::nullopt;
      return it->second;
    };
  }

 private:
  // The transparent comparator lets find() take the string_view directly, without building a
  // string for it.
  std::map<std::string, std::string, std::less<>> vars_;
};

TEST(PathFunctions, BaseDirectoriesFollowTheXdgRules) {
  constexpr std::string_view app = "qz.example.app";
  struct Row {
    const char* id;
    const char* with_defaults;   // only HOME set
    const char* with_variables;  // every variable set
  };
  const Row rows[] = {
      {"home", "/home/u", "/home/u"},
      {"config", "/home/u/.config", "/x/conf"},
      {"data", "/home/u/.local/share", "/x/data"},
      {"cache", "/home/u/.cache", "/x/cache"},
      {"state", "/home/u/.local/state", "/x/state"},
      {"temp", "/tmp", "/x/tmp"},
      {"app_config", "/home/u/.config/qz.example.app", "/x/conf/qz.example.app"},
      {"app_data", "/home/u/.local/share/qz.example.app", "/x/data/qz.example.app"},
      {"app_cache", "/home/u/.cache/qz.example.app", "/x/cache/qz.example.app"},
      {"app_log", "/home/u/.local/state/qz.example.app/logs", "/x/state/qz.example.app/logs"},
  };
  // The slash ending HOME here, and the extra ones in two XDG values below, must not show in the
  // results: "/x//cache" is expected as "/x/cache".
  Env defaults(Vars{{"HOME", "/home/u/"}});
  Env all(Vars{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/x/conf"}, {"XDG_DATA_HOME", "/x/data/"},
           {"XDG_CACHE_HOME", "/x//cache"}, {"XDG_STATE_HOME", "/x/state"}, {"TMPDIR", "/x/tmp"},
           {"XDG_RUNTIME_DIR", "/run/user/1000"}});
  for (const auto& r : rows) {
    auto dir = path::base_directory_from_id(r.id);
    ASSERT_TRUE(dir) << r.id;
    EXPECT_EQ(path::base_directory(*dir, defaults.lookup(), app), r.with_defaults) << r.id;
    EXPECT_EQ(path::base_directory(*dir, all.lookup(), app), r.with_variables) << r.id;
  }
  EXPECT_EQ(path::base_directory(path::BaseDirectory::Runtime, all.lookup(), app), "/run/user/1000");
  // The runtime directory has no default under HOME, so without its variable the result is an
  // error.
  EXPECT_EQ(path::base_directory(path::BaseDirectory::Runtime, defaults.lookup(), app).error(),
            "runtime directory unknown");
  EXPECT_FALSE(path::base_directory_from_id("desktop"));
  EXPECT_FALSE(path::base_directory_from_id("Config"));
}

TEST(PathFunctions, RelativeOrEmptyVariablesAreIgnored) {
  // Each value here is relative or empty and counts as unset: "conf" yields the default
  // "/home/u/.config", not a path under the working directory.
  Env env(Vars{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "conf"}, {"XDG_DATA_HOME", ""}, {"TMPDIR", "tmp"},
           {"XDG_RUNTIME_DIR", "run"}});
  EXPECT_EQ(path::base_directory(path::BaseDirectory::Config, env.lookup(), "id"), "/home/u/.config");
  EXPECT_EQ(path::base_directory(path::BaseDirectory::Data, env.lookup(), "id"), "/home/u/.local/share");
  EXPECT_EQ(path::base_directory(path::BaseDirectory::Temp, env.lookup(), "id"), "/tmp");
  EXPECT_FALSE(path::base_directory(path::BaseDirectory::Runtime, env.lookup(), "id"));
  // A relative HOME counts as no home, which fails the cache directory but not the temporary one,
  // whose default needs no home.
  Env homeless(Vars{{"HOME", "relative"}});
  EXPECT_EQ(path::base_directory(path::BaseDirectory::Cache, homeless.lookup(), "id").error(),
            "home directory unknown");
  EXPECT_EQ(path::base_directory(path::BaseDirectory::Temp, homeless.lookup(), "id"), "/tmp");
}

}  // namespace
