#include <kv/signin/signin_dir.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "text.hpp"

namespace kv::signin {
namespace {

// The low 32 bits of 64-bit FNV-1a over the text.
std::uint32_t home_hash(std::string_view home) {
  std::uint32_t h = 0x84222325u;
  for (unsigned char b : home) h = (h ^ b) * 0x1b3u;
  return h;
}

const char* non_empty_env(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

}  // namespace

std::filesystem::path signin_dir() {
  if (const char* dir = non_empty_env("KOLVA_SIGNIN_DIR")) return std::filesystem::path(dir);

  std::filesystem::path base;
  if (const char* runtime = non_empty_env("XDG_RUNTIME_DIR")) {
    base = runtime;
  } else if (const char* tmp = std::getenv("TMPDIR")) {
    base = tmp;  // an empty TMPDIR still counts: the name then stands alone
  } else {
    base = "/tmp";
  }

  const char* home = std::getenv("HOME");
  std::string_view home_text = home != nullptr ? home : "";
  if (!text::is_utf8(home_text)) home_text = {};

  char name[32];
  std::snprintf(name, sizeof name, "kolva-signin-%08x", static_cast<unsigned>(home_hash(home_text)));
  return base / name;
}

}  // namespace kv::signin
