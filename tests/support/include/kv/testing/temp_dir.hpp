#pragma once
// A fresh directory under $TMPDIR (or /tmp), removed with its content.
#include <filesystem>
#include <string>
#include <string_view>

namespace kv::testing {

class TempDir {
 public:
  // Throws std::system_error when the directory cannot be made.
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  // The path of an entry inside, as text.
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace kv::testing
