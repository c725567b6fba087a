#pragma once

#include <optional>
#include <string_view>

#include "record.hpp"

namespace kv::url::detail {

// The basic URL parser: `input` (any bytes; ill-formed UTF-8 is read as
// U+FFFD) against an optional base record.
std::optional<Record> parse_record(std::string_view input, const Record* base);

// Percent-encodes `text` as the query of a URL with the given scheme kind.
std::string encode_query(std::string_view text, bool special);

}  // namespace kv::url::detail
