#include "kv/shell/update/os_error.hpp"

#include <cstring>

namespace kv::shell::update {

std::string os_error_text(int code) {
    // The description does not depend on the locale, so the page always sees the same words.
    const char* description = ::strerrordesc_np(code);
    std::string text = description != nullptr ? description : "Unknown error";
    text += " (os error ";
    text += std::to_string(code);
    text += ')';
    return text;
}

}  // namespace kv::shell::update
