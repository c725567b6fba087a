#pragma once

#include <string>
#include <string_view>

namespace kv::url::detail {

// The percent-encode sets of the URL syntax. Every set holds the C0 controls
// and the bytes above '~'; fragment and query each add a few of their own,
// special-query adds the apostrophe to query, path builds on query and
// userinfo on path.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `bytes` to `out`, writing every byte of `set` as "%XX".
void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set);

// "%XX" sequences with two hex digits become their byte; everything else is kept.
std::string percent_decode(std::string_view text);

}  // namespace kv::url::detail
