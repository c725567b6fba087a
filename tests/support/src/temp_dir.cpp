/*
 * Makes a uniquely named directory with mkdtemp and removes it again in the destructor, where
 * errors are dropped instead of thrown.
 */
#include <kv/testing/temp_dir.hpp>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace kv::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. The X's are replaced in place, so pattern then holds the real
  // name.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kv-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kv::testing
