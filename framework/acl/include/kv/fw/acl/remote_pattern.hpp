#pragma once
// Patterns for the addresses of remote callers, written as
// "scheme://host[:port][/path][?query][#fragment]". In every part "*" is a
// full wildcard (in the host it spans dots too); everything else is literal.
// Widening: no port means the scheme's default port only; an absent or empty
// query or fragment, and an absent, empty or "/" path, mean any. Hosts are
// compared lower-case. Named groups, regular-expression groups, braces and
// escapes are not part of the language and are refused when compiling.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::url {
class Url;
}

namespace kv::fw::acl {

// The parts of a parsed address that a pattern looks at, as the URL parser
// gives them: scheme and host lower-case, no port for the scheme's default,
// query and fragment without their "?" and "#" (empty when absent). User
// name and password are not looked at: a pattern cannot name them.
struct AddressParts {
  std::string_view scheme;
  std::string_view host;
  std::optional<std::uint16_t> port;
  std::string_view pathname;
  std::string_view query;
  std::string_view fragment;
};

class RemotePattern {
 public:
  static std::expected<RemotePattern, std::string> compile(std::string_view text);

  // Both allocate nothing.
  bool matches(const kv::url::Url& address) const noexcept;
  bool matches(const AddressParts& address) const noexcept;

  // The text the pattern was compiled from, for diagnostics.
  const std::string& text() const noexcept { return text_; }

 private:
  // One part: literal segments separated by "*".
  class Part {
   public:
    static Part any();
    static Part literal(std::string text);
    static Part wildcard(std::string_view text);  // "*" splits segments
    bool matches(std::string_view s) const noexcept;

   private:
    enum class Form : std::uint8_t { Any, Exact, Prefix, Suffix, General };
    Form form_ = Form::Any;
    std::string text_;  // segments, concatenated
    struct Segment {
      std::uint32_t offset;
      std::uint32_t size;
    };
    std::vector<Segment> segments_;
    bool leading_star_ = false;
    bool trailing_star_ = false;
  };

  enum class PortRule : std::uint8_t { DefaultOnly, Exact, Any };

  std::string text_;
  Part scheme_;
  Part host_;
  PortRule port_rule_ = PortRule::DefaultOnly;
  std::uint16_t port_ = 0;
  Part pathname_;
  Part query_;
  Part fragment_;
};

}  // namespace kv::fw::acl
