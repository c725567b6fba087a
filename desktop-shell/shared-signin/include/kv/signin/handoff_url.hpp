#pragma once
#include <string>
#include <string_view>

namespace kv::signin {

// PLATFORM_ORIGIN + "/api/sso/session?ticket=" + enc(ticket) + "&next=" + enc(next).
std::string session_handoff_url(std::string_view ticket, std::string_view next);

// Keeps A-Z a-z 0-9 - . _ ~ and writes every other byte as %XX (upper case).
std::string percent_encode_component(std::string_view text);

// The path, query and fragment of an address, starting with exactly one '/'.
std::string path_of_url(std::string_view address);

}  // namespace kv::signin
