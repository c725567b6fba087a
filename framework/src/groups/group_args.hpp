#pragma once
// Reads of call arguments that the built-in groups share beyond the
// reader's own typed reads, with the same argument-error texts.
#include "../app_core.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::fw::groups {

// A required list of texts under the key.
std::expected<std::vector<std::string>, std::string> string_list_arg(const Invoke& call, std::string_view key);

// The window a query is about: the one named by the optional "label"
// argument, else the caller's own. An error text when there is none.
std::expected<std::shared_ptr<WindowCore>, std::string> target_window(const Invoke& call);

// Answers the call; a group's handler returns this to say it took the call.
inline bool answer(Invoke& call, CommandResult result) {
  call.resolve(std::move(result));
  return true;
}

}  // namespace kv::fw::groups
