#pragma once
// A refused command call. Refusing is as hot as granting (a page can call
// refused commands in a loop), so the refusal keeps its own copy of the
// command key inline and only makes its text when the caller asks for it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace kv::fw::acl {

class Refusal {
 public:
  // Keys up to this many bytes are kept without a heap allocation; command
  // keys are a few dozen bytes.
  static constexpr std::size_t kInlineKey = 64;

  explicit Refusal(std::string_view key) { assign(key.data(), key.size()); }
  Refusal(const Refusal& other) { assign(other.data(), other.size_); }
  Refusal& operator=(const Refusal& other) {
    if (this != &other) {
      long_key_.reset();
      assign(other.data(), other.size_);
    }
    return *this;
  }
  ~Refusal() = default;

  std::string_view key() const noexcept { return {data(), size_}; }

  // "Command <key> not allowed by ACL": what the calling page's promise is
  // rejected with.
  std::string text() const {
    std::string out = "Command ";
    out += key();
    out += " not allowed by ACL";
    return out;
  }

 private:
  const char* data() const noexcept { return long_key_ ? long_key_.get() : inline_; }

  [[gnu::always_inline]] void assign(const char* p, std::size_t n) {
    size_ = n;
    if (n > kInlineKey) {
      long_key_ = std::make_unique_for_overwrite<char[]>(n);
      std::memcpy(long_key_.get(), p, n);
    } else {
      copy_short(inline_, p, n);
    }
  }

  // Two fixed-size copies that overlap cover any length from the copy size
  // to twice it, without a library call.
  template <std::size_t N>
  static void copy_pair(char* to, const char* from, std::size_t n) noexcept {
    std::memcpy(to, from, N);
    std::memcpy(to + n - N, from + n - N, N);
  }
  [[gnu::always_inline]] static void copy_short(char* to, const char* from, std::size_t n) noexcept {
    if (n >= 32) {
      copy_pair<32>(to, from, n);
    } else if (n >= 16) {
      copy_pair<16>(to, from, n);
    } else if (n >= 8) {
      copy_pair<8>(to, from, n);
    } else if (n >= 4) {
      copy_pair<4>(to, from, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
  }

  char inline_[kInlineKey];  // the first size_ bytes are the key, when it fits
  std::size_t size_ = 0;
  std::unique_ptr<char[]> long_key_;
};

}  // namespace kv::fw::acl
