#include "plain_args.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace kv::fw {
namespace {

// A character the JSON parser takes into a string as it is.
bool plain(unsigned char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; }

// The length of the run of plain characters at the front of the text. A chunk
// of base64 is megabytes of them: whole blocks are tested without a branch
// per character, which the compiler turns into vector compares.
std::size_t plain_run(std::string_view text) {
  constexpr std::size_t kBlock = 64;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t at = 0;
  while (text.size() - at >= kBlock) {
    unsigned char odd = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
      const unsigned char c = p[at + i];
      odd |= static_cast<unsigned char>((static_cast<unsigned char>(c - 0x20) > 0x5e) | (c == '"') | (c == '\\'));
    }
    if (odd != 0) break;
    at += kBlock;
  }
  while (at < text.size() && plain(p[at])) ++at;
  return at;
}

// The plain characters of the quoted string at the front of the text, which
// is then moved past it.
std::optional<std::string_view> quoted(std::string_view& text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  const std::size_t end = 1 + plain_run(text.substr(1));
  if (end == text.size() || text[end] != '"') return std::nullopt;
  auto inner = text.substr(1, end - 1);
  text.remove_prefix(end + 1);
  return inner;
}

struct Field {
  std::string_view key;
  std::string_view value;
};

// The fields of the object, in order, or nothing when the text is not of the
// shape read here.
std::optional<std::vector<Field>> fields_of(std::string_view text) {
  std::vector<Field> fields;
  if (text.size() < 2 || text.front() != '{') return std::nullopt;
  text.remove_prefix(1);
  if (text == "}") return fields;
  for (;;) {
    auto key = quoted(text);
    if (!key || text.empty() || text.front() != ':') return std::nullopt;
    text.remove_prefix(1);
    auto value = quoted(text);
    if (!value) return std::nullopt;
    fields.push_back({*key, *value});
    if (text == "}") return fields;
    if (text.empty() || text.front() != ',') return std::nullopt;
    text.remove_prefix(1);
  }
}

}  // namespace

std::optional<Json> read_plain_string_object(std::string& text) {
  auto fields = fields_of(text);
  if (!fields) return std::nullopt;
  const Field* largest = nullptr;
  for (const Field& field : *fields) {
    if (!largest || field.value.size() > largest->value.size()) largest = &field;
  }
  Json object = Json::object();
  for (const Field& field : *fields) {
    // A repeated key is left to the parser, whose rule for it stands.
    if (object.contains(field.key)) return std::nullopt;
    object.emplace(std::string(field.key), &field == largest ? std::string() : std::string(field.value));
  }
  if (largest) {
    // The largest value, a chunk say, keeps the text's own buffer: moved to
    // its front, not copied into a second one.
    auto& slot = object.find(largest->key)->get_ref<std::string&>();
    const std::size_t size = largest->value.size();
    std::memmove(text.data(), largest->value.data(), size);
    text.resize(size);
    slot = std::move(text);
  }
  return object;
}

}  // namespace kv::fw
