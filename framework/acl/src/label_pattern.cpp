#include <kv/fw/acl/label_pattern.hpp>

#include "utf8.hpp"

namespace kv::fw::acl {

namespace {

std::string error(std::string_view text, std::string_view why) {
  std::string out = "invalid label pattern \"";
  out += text;
  out += "\": ";
  out += why;
  return out;
}

bool is_special(char c) { return c == '*' || c == '?' || c == '['; }

}  // namespace

std::expected<LabelPattern, std::string> LabelPattern::compile(std::string_view text) {
  LabelPattern p;
  p.text_ = std::string(text);

  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '*') {
      ++i;
      // A run of stars is one star.
      if (p.tokens_.empty() || p.tokens_.back().kind != Token::AnyRun) {
        p.tokens_.push_back({Token::AnyRun});
      }
    } else if (c == '?') {
      ++i;
      p.tokens_.push_back({Token::AnyOne});
    } else if (c == '[') {
      ++i;
      Token t{Token::Class};
      t.first = static_cast<std::uint32_t>(p.ranges_.size());
      if (i < text.size() && text[i] == '!') {
        t.negated = true;
        ++i;
      }
      bool first_member = true;
      bool closed = false;
      while (i < text.size()) {
        // A "]" right after the opening (or "!") is a member, not the end.
        if (text[i] == ']' && !first_member) {
          ++i;
          closed = true;
          break;
        }
        first_member = false;
        const char32_t lo = detail::next_code_point(text, i);
        char32_t hi = lo;
        if (i + 1 < text.size() && text[i] == '-' && text[i + 1] != ']') {
          ++i;
          hi = detail::next_code_point(text, i);
          if (hi < lo) return std::unexpected(error(text, "reversed range in character class"));
        }
        p.ranges_.push_back({lo, hi});
      }
      if (!closed) return std::unexpected(error(text, "unclosed character class"));
      t.count = static_cast<std::uint32_t>(p.ranges_.size()) - t.first;
      p.tokens_.push_back(t);
    } else {
      Token t{Token::Char};
      t.ch = detail::next_code_point(text, i);
      p.tokens_.push_back(t);
    }
  }

  // Plain texts and "text*" are compared byte-wise, without the token walk.
  std::size_t specials = 0;
  for (char c : text) specials += is_special(c) ? 1 : 0;
  if (specials == 0) {
    p.form_ = Form::Exact;
    p.literal_ = p.text_;
  } else if (specials == 1 && text.back() == '*') {
    p.form_ = Form::Prefix;
    p.literal_ = std::string(text.substr(0, text.size() - 1));
  } else {
    p.form_ = Form::General;
  }
  return p;
}

bool LabelPattern::class_matches(const Token& t, char32_t c) const noexcept {
  bool in = false;
  for (std::uint32_t k = t.first; k < t.first + t.count; ++k) {
    if (c >= ranges_[k].lo && c <= ranges_[k].hi) {
      in = true;
      break;
    }
  }
  return in != t.negated;
}

// Greedy walk that returns to the last star on a mismatch: linear for one
// star, quadratic at worst, and no state beyond a few indices.
bool LabelPattern::general_matches(std::string_view label) const noexcept {
  std::size_t ti = 0;
  std::size_t si = 0;
  std::size_t star_ti = tokens_.size();  // none yet
  std::size_t star_si = 0;
  while (si < label.size()) {
    if (ti < tokens_.size()) {
      const Token& t = tokens_[ti];
      if (t.kind == Token::AnyRun) {
        star_ti = ti++;
        star_si = si;
        continue;
      }
      std::size_t next = si;
      const char32_t c = detail::next_code_point(label, next);
      const bool ok = t.kind == Token::AnyOne || (t.kind == Token::Char && t.ch == c) ||
                      (t.kind == Token::Class && class_matches(t, c));
      if (ok) {
        ++ti;
        si = next;
        continue;
      }
    }
    if (star_ti == tokens_.size()) return false;
    // Let the last star take one more character and try again after it.
    ti = star_ti + 1;
    detail::next_code_point(label, star_si);
    si = star_si;
  }
  while (ti < tokens_.size() && tokens_[ti].kind == Token::AnyRun) ++ti;
  return ti == tokens_.size();
}

}  // namespace kv::fw::acl
