#pragma once
#include <string_view>

namespace kv::signin {

// One line on standard error: "[kolva-signin] " + text + line feed, written
// in one piece so that lines of several threads do not interleave.
void signin_log(std::string_view text);

}  // namespace kv::signin
