#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::url {

namespace detail {
struct Record;
}

// A parsed URL. The serialisation is kept once; every accessor is a view
// into it (or a small value), so reading a part never allocates.
class Url {
 public:
  std::string_view href() const { return href_; }
  // Lower-case, without the trailing ':'.
  std::string_view scheme() const { return slice(0, scheme_end_); }
  std::string_view username() const { return slice(username_begin_, username_end_); }
  std::string_view password() const { return slice(password_begin_, password_end_); }
  // True when the host is non-null (an empty host counts as present).
  bool has_host() const { return has_host_; }
  // Serialised host without port; IPv6 addresses in brackets; "" when null.
  std::string_view host() const { return slice(host_begin_, host_end_); }
  // The port when one is given and it is not the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  // The port, else the scheme's default port, else nothing.
  std::optional<std::uint16_t> port_or_default() const;
  std::string_view pathname() const { return slice(path_begin_, path_end_); }
  // Without the leading '?'; nullopt when there is no query at all.
  std::optional<std::string_view> query() const;
  // Without the leading '#'; nullopt when there is no fragment at all.
  std::optional<std::string_view> fragment() const;
  // "scheme://host[:port]" for http, https, ws, wss and ftp; "null" otherwise.
  std::string origin() const;
  bool is_special() const { return special_; }
  bool has_opaque_path() const { return opaque_path_; }
  // Replaces the query (nullopt removes it). The text is taken without a
  // leading '?' and percent-encoded as the parser would encode a query.
  // A query too large to address (gigabytes) leaves the URL unchanged.
  void set_query(std::optional<std::string_view> query);

 private:
  friend std::optional<Url> parse(std::string_view input, const Url* base);

  Url() = default;
  static Url from_record(const detail::Record& record);
  detail::Record to_record() const;

  std::string_view slice(std::uint32_t begin, std::uint32_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }

  static constexpr std::uint32_t kAbsent = UINT32_MAX;

  std::string href_;
  std::uint32_t scheme_end_ = 0;
  std::uint32_t username_begin_ = 0, username_end_ = 0;
  std::uint32_t password_begin_ = 0, password_end_ = 0;
  std::uint32_t host_begin_ = 0, host_end_ = 0;
  std::uint32_t path_begin_ = 0, path_end_ = 0;
  std::uint32_t query_begin_ = kAbsent;     // first byte after '?'
  std::uint32_t fragment_begin_ = kAbsent;  // first byte after '#'
  std::optional<std::uint16_t> port_;
  bool has_host_ = false;
  bool special_ = false;
  bool opaque_path_ = false;
};

// Parses `input` (UTF-8) as an absolute URL, or relative to `base` when given.
// Returns nullopt when the input is not a valid URL.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme (http 80, https 443, ws 80, wss 443,
// ftp 21); nullopt for every other scheme, "file" included.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace kv::url
