#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::url::detail {

// A URL as separate components, the parser's working form. `Url` keeps only
// the serialisation; a record is rebuilt from it when a URL serves as a base
// or gets a new query.
struct Record {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised host; nullopt is the null host
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
  std::string opaque;              // the path when opaque_path
  std::vector<std::string> path;   // the segments otherwise
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

bool is_special_scheme(std::string_view scheme);

}  // namespace kv::url::detail
