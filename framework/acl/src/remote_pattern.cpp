/*
 * Compiles the text of a remote pattern into a Part each for scheme, host, pathname, query and
 * fragment, plus a port rule, or returns an error that quotes the text. compile cuts the text from
 * left to right, so each cut shortens what the next one searches, and builds the parts only after
 * its checks have passed. Part::wildcard picks a form by where the stars stand, and matches_slow
 * works from the segments and star flags recorded there. Scheme and host are lowered first, while
 * pathname, query and fragment keep their case.
 */
#include <kv/fw/acl/remote_pattern.hpp>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

namespace kv::fw::acl {

namespace {

std::string error(std::string_view text, std::string_view why) {
  std::string out = "invalid remote pattern \"";
  out += text;
  out += "\": ";
  out += why;
  return out;
}

char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Syntax of the full pattern language that this matcher does not implement:
// refusing it keeps a pattern from silently meaning something else.
std::optional<std::string_view> unsupported(std::string_view part) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '(' || c == ')') return "regular-expression groups are not supported";
    if (c == '{' || c == '}') return "braces are not supported";
    if (c == '\\') return "escapes are not supported";
    if (c == ':' && i + 1 < part.size() &&
        (is_alpha(part[i + 1]) || part[i + 1] == '_' || part[i + 1] == '$')) {
      return "named groups are not supported";
    }
  }
  return std::nullopt;
}

}  // namespace

RemotePattern::Part RemotePattern::Part::any() { return Part{}; }

RemotePattern::Part RemotePattern::Part::literal(std::string text) {
  Part p;
  p.form_ = Form::Exact;
  p.text_ = std::move(text);
  return p;
}

RemotePattern::Part RemotePattern::Part::wildcard(std::string_view text) {
  // Text without a star, the empty text included, leaves here, so front() and back() below have a
  // character to read.
  if (text.find('*') == std::string_view::npos) return literal(std::string(text));
  Part p;
  p.leading_star_ = text.front() == '*';
  p.trailing_star_ = text.back() == '*';
  std::size_t start = 0;
  // A trailing star leaves start equal to the size, and that last round adds nothing. "a*b" gives
  // text_ "ab" with segments {0,1} and {1,1}; the empty piece in "a**b" is skipped, so it compiles
  // to the same segments.
  while (start <= text.size()) {
    std::size_t star = text.find('*', start);
    if (star == std::string_view::npos) star = text.size();
    if (star > start) {
      p.segments_.push_back({static_cast<std::uint32_t>(p.text_.size()),
                             static_cast<std::uint32_t>(star - start)});
      p.text_.append(text.substr(start, star - start));
    }
    start = star + 1;
  }
  if (p.segments_.empty()) {
    // There is a star somewhere, so a single segment with none in front must be followed by one:
    // "app*" is Prefix, "*.test" is Suffix and "*app*" is General.
    p.form_ = Form::Any;
  } else if (p.segments_.size() == 1 && !p.leading_star_) {
    p.form_ = Form::Prefix;
  } else if (p.segments_.size() == 1 && !p.trailing_star_) {
    p.form_ = Form::Suffix;
  } else {
    p.form_ = Form::General;
  }
  return p;
}

// Suffix and General share the walk below, which narrows the range from pos to end from both
// sides. Exact parts record no segments, so they have to be decided before this is called.
bool RemotePattern::Part::matches_slow(std::string_view s) const noexcept {
  if (form_ == Form::Prefix) return s.starts_with(text_);
  const std::string_view all = text_;
  auto seg = [&](std::size_t k) { return all.substr(segments_[k].offset, segments_[k].size); };
  std::size_t first = 0;
  std::size_t last = segments_.size();
  std::size_t pos = 0;
  std::size_t end = s.size();
  if (!leading_star_) {
    if (!s.starts_with(seg(0))) return false;
    pos = seg(0).size();
    ++first;
  }
  if (!trailing_star_) {
    const std::string_view tail = seg(last - 1);
    // The room left is checked as well as the ending, so head and tail cannot share characters:
    // "ab*ba" refuses "aba", where pos is 2, end is 3 and the tail needs two.
    if (end - pos < tail.size() || !s.ends_with(tail)) return false;
    end -= tail.size();
    --last;
  }
  // The middle segments, each at its leftmost place: leftmost leaves the
  // most room for those after it.
  for (std::size_t k = first; k < last; ++k) {
    // Cutting at end keeps a middle segment out of the text the tail has claimed.
    const std::size_t at = s.substr(0, end).find(seg(k), pos);
    if (at == std::string_view::npos) return false;
    pos = at + seg(k).size();
  }
  return true;
}

std::expected<RemotePattern, std::string> RemotePattern::compile(std::string_view text) {
  RemotePattern p;
  p.text_ = std::string(text);

  const std::size_t sep = text.find("://");
  if (sep == std::string_view::npos) return std::unexpected(error(text, "expected \"scheme://host\""));
  const std::string scheme = lowered(text.substr(0, sep));
  if (scheme.empty()) return std::unexpected(error(text, "missing scheme"));
  for (char c : scheme) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.' && c != '*') {
      return std::unexpected(error(text, "invalid character in scheme"));
    }
  }

  std::string_view rest = text.substr(sep + 3);
  // The authority stops at the first slash, question mark or hash. With none of them, npos is the
  // larger value and min takes the whole rest.
  const std::size_t auth_end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, auth_end);
  rest.remove_prefix(auth_end);
  if (authority.find('@') != std::string_view::npos) {
    return std::unexpected(error(text, "user names and passwords are not supported"));
  }

  std::string_view host = authority;
  std::string_view port;
  bool has_port = false;
  // A bracketed host holds colons of its own, so its closing bracket is found before a port is
  // looked for: "[::1]:8443" gives host "[::1]" and port "8443".
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected(error(text, "unclosed \"[\" in host"));
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::unexpected(error(text, "unexpected text after host"));
      port = after.substr(1);
      has_port = true;
    }
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    has_port = true;
  }
  if (host.empty()) return std::unexpected(error(text, "missing host"));
  for (char c : host) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return std::unexpected(error(text, "write a non-ASCII host in its ASCII form"));
    }
  }
  if (auto why = unsupported(host)) return std::unexpected(error(text, *why));

  // "https://h" and "https://h:443" mean the same: the default port only.
  if (has_port) {
    if (port == "*") {
      p.port_rule_ = PortRule::Any;
    } else {
      unsigned value = 0;
      const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
      // from_chars stops at the first non-digit without an error, so the end check is what refuses
      // "80x".
      if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value > 65535) {
        return std::unexpected(error(text, "invalid port"));
      }
      if (value != default_port(scheme)) {
        p.port_rule_ = PortRule::Exact;
        p.port_ = static_cast<std::uint16_t>(value);
      }
    }
  }

  std::string_view pathname = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
  rest.remove_prefix(pathname.size());
  std::string_view query;
  if (rest.starts_with('?')) {
    // For "?q#f" the hash is at 2, so the query is the one character "q", and dropping two
    // characters leaves "#f".
    query = rest.substr(1, std::min(rest.find('#'), rest.size()) - 1);
    rest.remove_prefix(query.size() + 1);
  }
  std::string_view fragment;
  if (rest.starts_with('#')) fragment = rest.substr(1);
  for (std::string_view part : {pathname, query, fragment}) {
    if (auto why = unsupported(part)) return std::unexpected(error(text, *why));
  }

  p.scheme_ = Part::wildcard(scheme);
  p.host_ = Part::wildcard(lowered(host));
  p.pathname_ = (pathname.empty() || pathname == "/") ? Part::any() : Part::wildcard(pathname);
  p.query_ = query.empty() ? Part::any() : Part::wildcard(query);
  p.fragment_ = fragment.empty() ? Part::any() : Part::wildcard(fragment);
  p.tail_any_ = p.pathname_.is_any() && p.query_.is_any() && p.fragment_.is_any();
  return p;
}

}  // namespace kv::fw::acl
