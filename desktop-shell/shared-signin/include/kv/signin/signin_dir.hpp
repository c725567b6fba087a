#pragma once
#include <filesystem>

namespace kv::signin {

// The per-user directory that all shells of the user share: KOLVA_SIGNIN_DIR
// when set and not empty, else "kolva-signin-<hash of HOME>" under
// XDG_RUNTIME_DIR (when set and not empty), else under TMPDIR when it is set
// (an empty one leaves the name relative), else under /tmp.
std::filesystem::path signin_dir();

}  // namespace kv::signin
