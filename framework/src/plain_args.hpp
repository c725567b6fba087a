// A quick reading of the usual shape of a call's arguments.
#pragma once

#include <kv/fw/invoke.hpp>

#include <optional>
#include <string>

namespace kv::fw {

// Reads one flat object whose keys and values are all strings of printable
// ASCII with nothing to unescape, written without spaces: what the page
// interface sends, a chunk of base64 say, read at memory speed. Gives nothing
// for any other text, which the full JSON parser then reads; what it gives is
// what that parser would give. The text is only taken when it is read: its
// largest value then holds the text's own buffer, so a chunk of megabytes
// exists once; given nothing, the text is as it was.
std::optional<Json> read_plain_string_object(std::string& text);

}  // namespace kv::fw
