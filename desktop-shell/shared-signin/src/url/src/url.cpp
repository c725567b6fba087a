#include "kv/url/url.hpp"

#include <string>

#include "parser.hpp"
#include "record.hpp"

namespace kv::url {

namespace {

std::uint32_t offset(const std::string& s) { return static_cast<std::uint32_t>(s.size()); }

// Offsets are 32-bit. Each input byte grows to at most nine in the
// serialisation (an ill-formed byte becomes U+FFFD, percent-encoded).
constexpr std::size_t kMaxInput = (UINT32_MAX - 1) / 9 - 64;

}  // namespace

Url Url::from_record(const detail::Record& r) {
  Url u;
  std::string& h = u.href_;
  h = r.scheme;
  u.scheme_end_ = offset(h);
  h += ':';
  u.has_host_ = r.host.has_value();
  u.special_ = detail::is_special_scheme(r.scheme);
  u.opaque_path_ = r.opaque_path;
  u.port_ = r.port;
  if (r.host) {
    h += "//";
    u.username_begin_ = offset(h);
    h += r.username;
    u.username_end_ = offset(h);
    u.password_begin_ = u.password_end_ = u.username_end_;
    if (!r.password.empty()) {
      h += ':';
      u.password_begin_ = offset(h);
      h += r.password;
      u.password_end_ = offset(h);
    }
    if (!r.username.empty() || !r.password.empty()) h += '@';
    u.host_begin_ = offset(h);
    h += *r.host;
    u.host_end_ = offset(h);
    if (r.port) {
      h += ':';
      h += std::to_string(*r.port);
    }
  } else {
    u.username_begin_ = u.username_end_ = u.password_begin_ = u.password_end_ = offset(h);
    u.host_begin_ = u.host_end_ = offset(h);
  }
  if (r.opaque_path) {
    u.path_begin_ = offset(h);
    h += r.opaque;
  } else {
    // Without a host, a path starting with an empty segment would read back
    // as an authority ("//"); "/." keeps it a path.
    if (!r.host && r.path.size() > 1 && r.path[0].empty()) h += "/.";
    u.path_begin_ = offset(h);
    for (const auto& segment : r.path) {
      h += '/';
      h += segment;
    }
  }
  u.path_end_ = offset(h);
  if (r.query) {
    h += '?';
    u.query_begin_ = offset(h);
    h += *r.query;
  }
  if (r.fragment) {
    h += '#';
    u.fragment_begin_ = offset(h);
    h += *r.fragment;
  }
  return u;
}

detail::Record Url::to_record() const {
  detail::Record r;
  r.scheme = std::string(scheme());
  r.username = std::string(username());
  r.password = std::string(password());
  if (has_host_) r.host = std::string(host());
  r.port = port_;
  r.opaque_path = opaque_path_;
  std::string_view path = pathname();
  if (opaque_path_) {
    r.opaque = std::string(path);
  } else {
    // Segments never hold a literal '/', so splitting restores them.
    while (!path.empty()) {
      path.remove_prefix(1);
      std::size_t next = path.find('/');
      r.path.emplace_back(path.substr(0, next));
      if (next == std::string_view::npos) break;
      path.remove_prefix(next);
    }
  }
  if (auto q = query()) r.query = std::string(*q);
  if (auto f = fragment()) r.fragment = std::string(*f);
  return r;
}

std::optional<std::uint16_t> Url::port_or_default() const {
  if (port_) return port_;
  return default_port(scheme());
}

std::optional<std::string_view> Url::query() const {
  if (query_begin_ == kAbsent) return std::nullopt;
  std::uint32_t end = fragment_begin_ == kAbsent ? offset(href_) : fragment_begin_ - 1;
  return slice(query_begin_, end);
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_begin_ == kAbsent) return std::nullopt;
  return slice(fragment_begin_, offset(href_));
}

std::string Url::origin() const {
  std::string_view s = scheme();
  if (s != "http" && s != "https" && s != "ws" && s != "wss" && s != "ftp") return "null";
  std::string out(s);
  out += "://";
  out += host();
  if (port_) {
    out += ':';
    out += std::to_string(*port_);
  }
  return out;
}

void Url::set_query(std::optional<std::string_view> query) {
  if (query && query->size() + href_.size() > kMaxInput) return;
  detail::Record r = to_record();
  if (query) {
    r.query = detail::encode_query(*query, special_);
  } else {
    r.query.reset();
    // Spaces at the end of an opaque path survive only because a '?' or '#'
    // follows; with neither left, parsing the serialisation would strip
    // them, so they go now.
    if (r.opaque_path && !r.fragment) {
      while (!r.opaque.empty() && r.opaque.back() == ' ') r.opaque.pop_back();
    }
  }
  *this = from_record(r);
}

std::optional<Url> parse(std::string_view input, const Url* base) {
  if (input.size() + (base ? base->href_.size() : 0) > kMaxInput) return std::nullopt;
  std::optional<detail::Record> base_record;
  if (base) base_record = base->to_record();
  auto record = detail::parse_record(input, base_record ? &*base_record : nullptr);
  if (!record) return std::nullopt;
  return Url::from_record(*record);
}

}  // namespace kv::url
