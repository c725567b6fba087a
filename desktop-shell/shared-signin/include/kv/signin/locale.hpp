#pragma once
#include <string_view>

namespace kv::signin {

// Whether a locale or language tag ("fa_IR.UTF-8", "prs-AF", " FA ") names
// Persian: its language part, before the first '-', '.', '@' or '_' and
// lower-cased, is one of the ISO 639 codes of Persian and its varieties.
bool is_persian_locale(std::string_view locale);

}  // namespace kv::signin
