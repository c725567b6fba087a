#include <kv/signin/switch.hpp>

#include <cstdlib>

#include "text.hpp"

namespace kv::signin {

bool shared_signin_enabled() {
  const char* raw = std::getenv("KOLVA_SHARED_SIGNIN");
  if (raw == nullptr || !text::is_utf8(raw)) return true;
  return text::trim_white_space(raw) != "0";
}

}  // namespace kv::signin
