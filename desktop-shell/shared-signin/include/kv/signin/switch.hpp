#pragma once

namespace kv::signin {

// KOLVA_SHARED_SIGNIN: exactly "0" after trimming switches the shared sign-in
// off; unset, not UTF-8, or any other value leaves it on. Read at every call.
bool shared_signin_enabled();

}  // namespace kv::signin
