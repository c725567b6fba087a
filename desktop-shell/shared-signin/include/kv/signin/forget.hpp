#pragma once
#include <expected>

#include <kv/signin/context.hpp>
#include <kv/signin/error.hpp>

namespace kv::signin {

// Signs out everywhere under the device lock: the platform's logout for a
// stored record (its outcome ignored), the entry deleted, the marker moved
// forward. Answers whether a record was stored, or Busy / NoVault.
std::expected<bool, SigninError> forget_everywhere(SigninContext& context);

}  // namespace kv::signin
