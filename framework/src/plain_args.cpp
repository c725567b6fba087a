#include "plain_args.hpp"

#include <string>

namespace kv::fw {
namespace {

// A character the JSON parser takes into a string as it is.
bool plain(char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; }

// The plain characters of the quoted string at the front of the text, which
// is then moved past it.
std::optional<std::string_view> quoted(std::string_view& text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::size_t end = 1;
  while (end < text.size() && plain(text[end])) ++end;
  if (end == text.size() || text[end] != '"') return std::nullopt;
  auto inner = text.substr(1, end - 1);
  text.remove_prefix(end + 1);
  return inner;
}

}  // namespace

std::optional<Json> read_plain_string_object(std::string_view text) {
  if (text.size() < 2 || text.front() != '{') return std::nullopt;
  text.remove_prefix(1);
  Json object = Json::object();
  if (text == "}") return object;
  for (;;) {
    auto key = quoted(text);
    if (!key || text.empty() || text.front() != ':') return std::nullopt;
    text.remove_prefix(1);
    auto value = quoted(text);
    // A repeated key is left to the parser, whose rule for it stands.
    if (!value || object.contains(*key)) return std::nullopt;
    object.emplace(std::string(*key), std::string(*value));
    if (text == "}") return object;
    if (text.empty() || text.front() != ',') return std::nullopt;
    text.remove_prefix(1);
  }
}

}  // namespace kv::fw
