#pragma once
// Patterns for the addresses of remote callers, written as
// "scheme://host[:port][/path][?query][#fragment]". In every part "*" is a
// full wildcard (in the host it spans dots too); everything else is literal.
// Widening: no port means the scheme's default port only; an absent or empty
// query or fragment, and an absent, empty or "/" path, mean any. Hosts are
// compared lower-case. Named groups, regular-expression groups, braces and
// escapes are not part of the language and are refused when compiling.
#include <kv/fw/acl/bytes_equal.hpp>
#include <kv/url/url.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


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
    bool is_any() const noexcept { return form_ == Form::Any; }
    [[gnu::always_inline]] bool matches(std::string_view s) const noexcept {
      switch (form_) {
        case Form::Any:
          return true;
        case Form::Exact:
          return detail::equal(s, text_);
        case Form::Suffix:
          return detail::ends_with(s, text_);
        default:
          return matches_slow(s);
      }
    }

   private:
    bool matches_slow(std::string_view s) const noexcept;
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

  static std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
    if (detail::equal(scheme, "https") || detail::equal(scheme, "wss")) return 443;
    if (detail::equal(scheme, "http") || detail::equal(scheme, "ws")) return 80;
    if (detail::equal(scheme, "ftp")) return 21;
    return std::nullopt;
  }

  // The host first: it is what tells the origins of one table apart. Query
  // and fragment are only read when the pattern looks at them.
  template <typename Query, typename Fragment>
  bool matches_parts(std::string_view scheme, std::string_view host,
                     std::optional<std::uint16_t> port, std::string_view pathname,
                     const Query& query, const Fragment& fragment) const noexcept {
    if (!host_.matches(host)) return false;
    if (port && port == default_port(scheme)) port.reset();
    bool port_ok = false;
    switch (port_rule_) {
      case PortRule::DefaultOnly:
        port_ok = !port.has_value();
        break;
      case PortRule::Exact:
        port_ok = port == port_;
        break;
      case PortRule::Any:
        port_ok = true;
        break;
    }
    if (!port_ok || !scheme_.matches(scheme)) return false;
    return tail_any_ || (pathname_.matches(pathname) && query_.matches(query()) &&
                         fragment_.matches(fragment()));
  }

  std::string text_;
  Part scheme_;
  Part host_;
  PortRule port_rule_ = PortRule::DefaultOnly;
  std::uint16_t port_ = 0;
  Part pathname_;
  Part query_;
  Part fragment_;
  bool tail_any_ = true;  // path, query and fragment all match anything
};


}  // namespace kv::fw::acl

namespace kv::fw::acl {

inline bool RemotePattern::matches(const kv::url::Url& u) const noexcept {
  return matches_parts(
      u.scheme(), u.host(), u.port(), u.pathname(),
      [&] { return u.query().value_or(std::string_view{}); },
      [&] { return u.fragment().value_or(std::string_view{}); });
}

inline bool RemotePattern::matches(const AddressParts& a) const noexcept {
  return matches_parts(
      a.scheme, a.host, a.port, a.pathname, [&] { return a.query; }, [&] { return a.fragment; });
}

}  // namespace kv::fw::acl
