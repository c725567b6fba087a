#pragma once
#include <kv/signin/record.hpp>

namespace kv::signin {

// Version 1, and the user id and refresh token within their lengths and sets.
bool record_is_valid(const SharedRecord& record);

}  // namespace kv::signin
