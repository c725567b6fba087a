#pragma once
// A refused command call. Refusing is as hot as granting (a page can call
// refused commands in a loop), so the refusal only makes its text when the
// caller asks for it. A key of the permission set is named where the set
// keeps it; any other key is copied, inline when it is short.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace kv::fw::acl {

class Refusal {
 public:
  // Keys up to this many bytes are copied without a heap allocation;
  // command keys are a few dozen bytes.
  static constexpr std::size_t kInlineKey = 64;

  // Names a key that outlives the refusal (one the refusing permission set
  // holds, as the grants it answers with point into it): nothing is copied.
  struct KeptKey {};
  static constexpr KeptKey kept_key{};

  // Copies the key.
  explicit Refusal(std::string_view key) { assign(key.data(), key.size()); }
  Refusal(KeptKey, std::string_view key) noexcept : data_(key.data()), size_(key.size()) {}
  Refusal(const Refusal& other) { copy_from(other); }
  Refusal& operator=(const Refusal& other) {
    if (this != &other) {
      long_key_.reset();
      copy_from(other);
    }
    return *this;
  }
  ~Refusal() = default;

  std::string_view key() const noexcept { return {data_, size_}; }

  // "Command <key> not allowed by ACL": what the calling page's promise is
  // rejected with.
  std::string text() const {
    std::string out = "Command ";
    out += key();
    out += " not allowed by ACL";
    return out;
  }

 private:
  bool copied() const noexcept { return data_ == inline_ || data_ == long_key_.get(); }
  void copy_from(const Refusal& other) {
    if (other.copied()) {
      assign(other.data_, other.size_);
    } else {
      data_ = other.data_;
      size_ = other.size_;
    }
  }

  [[gnu::always_inline]] void assign(const char* p, std::size_t n) {
    size_ = n;
    if (n > kInlineKey) {
      long_key_ = std::make_unique_for_overwrite<char[]>(n);
      std::memcpy(long_key_.get(), p, n);
      data_ = long_key_.get();
    } else {
      copy_short(inline_, p, n);
      data_ = inline_;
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

  const char* data_ = nullptr;  // the kept key, inline_ or long_key_
  std::size_t size_ = 0;
  std::unique_ptr<char[]> long_key_;
  char inline_[kInlineKey];  // a copied key that fits: its first size_ bytes
};

}  // namespace kv::fw::acl
