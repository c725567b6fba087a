#pragma once
#include <string_view>

namespace kv::signin {

// True when nothing is left of the text once Unicode White_Space is trimmed
// from both ends (so a token of no-break or ideographic spaces is blank too).
bool is_blank(std::string_view text);

}  // namespace kv::signin
