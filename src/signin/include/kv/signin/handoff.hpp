#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kv::signin {

// Why the start fell back to the page's own sign-in.
enum class HandoffReason { NoRecord, Refused, Offline, Busy, NoVault };

std::string_view handoff_reason_text(HandoffReason reason);

// Turns the stored shared record into a one-time ticket and answers the
// hand-off address that window "main" loads first; nothing on any failure.
// Rotates the stored refresh token, removes a record the platform refuses,
// and writes exactly one log line. Blocks its thread.
std::optional<std::string> start_handoff(std::string_view start_address);

// The log line of a start with the shared sign-in switched off.
void log_start_off();

}  // namespace kv::signin
