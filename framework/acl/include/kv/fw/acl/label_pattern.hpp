#pragma once
// Window and web-view label patterns: "*" matches any run (the empty one,
// "/" and "." included), "?" one character, "[abc]", "[a-z]" and "[!x]" one
// character of (or outside) a class. A pattern must cover the whole label;
// case is significant. Characters are UTF-8 code points.
#include <kv/fw/acl/bytes_equal.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kv::fw::acl {

class LabelPattern {
 public:
  static std::expected<LabelPattern, std::string> compile(std::string_view text);

  // Allocates nothing.
  bool matches(std::string_view label) const noexcept {
    switch (form_) {
      case Form::Exact:
        return detail::equal(label, literal_);
      case Form::Prefix:
        return detail::starts_with(label, literal_);
      case Form::General:
        break;
    }
    return general_matches(label);
  }
  const std::string& text() const noexcept { return text_; }

 private:
  // Plain texts and "text*" are compared byte-wise, without the token walk.
  enum class Form : std::uint8_t { Exact, Prefix, General };

  struct Token {
    enum Kind : std::uint8_t { Char, AnyOne, AnyRun, Class } kind;
    bool negated = false;
    char32_t ch = 0;          // Char
    std::uint32_t first = 0;  // Class: ranges_[first, first + count)
    std::uint32_t count = 0;
  };
  struct Range {
    char32_t lo;
    char32_t hi;
  };

  bool class_matches(const Token& t, char32_t c) const noexcept;
  bool general_matches(std::string_view label) const noexcept;

  std::string text_;
  Form form_ = Form::Exact;
  std::string literal_;  // Exact: the whole label; Prefix: the text before "*"
  std::vector<Token> tokens_;
  std::vector<Range> ranges_;
};

}  // namespace kv::fw::acl
