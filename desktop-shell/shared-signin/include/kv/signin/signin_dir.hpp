#pragma once
#include <filesystem>

namespace kv::signin {

// The per-user directory that all shells of the user share: KOLVA_SIGNIN_DIR
// when set and not empty, else "kolva-signin-<hash of HOME>" under
// XDG_RUNTIME_DIR (when set and not empty) or the temporary directory.
std::filesystem::path signin_dir();

}  // namespace kv::signin
