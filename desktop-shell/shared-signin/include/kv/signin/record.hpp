#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::signin {

// The sign-in that all of the maker's desktop shells of one user share.
struct SharedRecord {
  std::uint8_t v = 1;
  std::string user_id;
  std::string refresh_token;
  std::int64_t updated_at = 0;
};

// The secret-store entry that holds the record.
struct VaultIdentity {
  std::string service;
  std::string user;
};

VaultIdentity vault_identity();

// Every byte is an ASCII letter, digit or one of "+-./=_~" (empty passes).
bool token_charset_ok(std::string_view text);

// A version-1 record stamped with now_ms, or nothing when the user id
// (1..64 bytes of [A-Za-z0-9_-]) or the refresh token (16..4096 bytes of
// the token set) breaks a rule.
std::optional<SharedRecord> new_shared_record(std::string_view user_id,
                                              std::string_view refresh_token);

// Compact JSON: {"v":1,"user_id":"..","refresh_token":"..","updated_at":N}.
std::string shared_record_to_json(const SharedRecord& record);

// Reads a stored record text (object or array form); nothing when the text
// is not a record or the record is not valid.
std::optional<SharedRecord> parse_shared_record(std::string_view text);

}  // namespace kv::signin
