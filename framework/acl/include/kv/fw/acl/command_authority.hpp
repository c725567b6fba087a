#pragma once
// The resolved permission set the framework consults on every command call:
// which command keys are granted, to which callers, in which windows.
#include <kv/fw/acl/bytes_equal.hpp>
#include <kv/fw/acl/label_pattern.hpp>
#include <kv/fw/acl/permission_manifest.hpp>
#include <kv/fw/acl/refusal.hpp>
#include <kv/fw/acl/remote_pattern.hpp>

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv::fw::acl {

// The framework's own command that fetches data sent over a command channel;
// it is never refused by the permission set.
inline constexpr std::string_view CHANNEL_FETCH_KEY = "plugin:channel|fetch";

// The application's own pages: its embedded pages and its custom schemes.
struct LocalOrigin {};
// Pages whose address a compiled pattern matches. Patterns are immutable and
// shared between grants.
struct RemoteOrigin {
  std::shared_ptr<const RemotePattern> pattern;
};
using CallerOrigin = std::variant<LocalOrigin, RemoteOrigin>;

using ScopeKey = std::uint64_t;

struct CommandGrant {
  CallerOrigin origin;
  std::vector<std::shared_ptr<const LabelPattern>> windows;
  std::vector<std::shared_ptr<const LabelPattern>> webviews;
  std::optional<ScopeKey> scope;
};

using GrantList = std::vector<CommandGrant>;
// Keyed by command key: a shell command's bare name, or
// "plugin:" + group + "|" + command.
using CommandGrants = std::map<std::string, GrantList, std::less<>>;

struct ResolvedScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};
using CommandScopes = std::map<ScopeKey, ResolvedScope>;
using GlobalScopes = std::map<std::string, ResolvedScope, std::less<>>;

// Who is calling. The address is the remote caller's origin (or the page's
// own address on the fallback channel); null for a local caller.
struct CallerInfo {
  std::string_view window_label;
  std::string_view webview_label;
  bool local = false;
  const kv::url::Url* address = nullptr;
};

// The grants a call matched, pointing into the authority. Holds a few
// inline and only allocates when more than that match.
class MatchedGrants {
 public:
  static constexpr std::size_t kInline = 4;

  MatchedGrants() = default;
  MatchedGrants(const MatchedGrants& other)
      : inline_(other.inline_),
        overflow_(other.overflow_ ? std::make_unique<std::vector<const CommandGrant*>>(*other.overflow_) : nullptr),
        size_(other.size_) {}
  MatchedGrants& operator=(const MatchedGrants& other) {
    if (this != &other) *this = MatchedGrants(other);
    return *this;
  }
  MatchedGrants(MatchedGrants&&) noexcept = default;
  MatchedGrants& operator=(MatchedGrants&&) noexcept = default;
  ~MatchedGrants() = default;

  [[gnu::always_inline]] void push_back(const CommandGrant* grant) {
    if (size_ < kInline) {
      inline_[size_++] = grant;
    } else {
      push_overflow(grant);
    }
  }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const CommandGrant& operator[](std::size_t i) const noexcept {
    return i < kInline ? *inline_[i] : *(*overflow_)[i - kInline];
  }

 private:
  [[gnu::noinline]] void push_overflow(const CommandGrant* grant) {
    if (!overflow_) overflow_ = std::make_unique<std::vector<const CommandGrant*>>();
    overflow_->push_back(grant);
    ++size_;
  }

  std::array<const CommandGrant*, kInline> inline_;  // the first size_ are set
  // Only made when more than kInline match: an empty one costs a pointer
  // to build, move and drop.
  std::unique_ptr<std::vector<const CommandGrant*>> overflow_;
  std::size_t size_ = 0;
};

namespace detail {
// The grant table as the check walks it, built once beside the ordered maps:
// a perfect hash from every allowed or denied command key to its slot, and
// per key a run of planned grants with plain pointers to their patterns. A
// call costs one hash, one slot, one key compare and a short linear walk;
// a key outside the table is told apart by the same single slot.
class KeyIndex {
 public:
  // One grant as the walk tests it. Its remote pattern's test on the
  // serialised origin, when it has one, is kept here so that the walk does
  // not reach into the pattern.
  struct PlannedGrant {
    const CommandGrant* grant;
    const RemotePattern* remote;  // null in the local run
    const char* origin_prefix;
    const char* origin_suffix;
    std::uint32_t origin_prefix_size;
    std::uint32_t origin_suffix_size;
    RemotePattern::OriginForm::Kind origin_kind;
  };
  // Grants next to each other in a run that carry the same label patterns:
  // the patterns are matched once for all of them.
  struct LabelGroup {
    std::uint32_t labels;  // into labels_: webviews first, then windows
    std::uint32_t webview_count;
    std::uint32_t window_count;
    std::uint32_t first;  // into plan_
    std::uint32_t count;
  };
  // A label pattern as the walk tests it: its literal beside its form, so
  // that the common forms cost no visit to the pattern.
  struct LabelTest {
    const char* literal;
    std::uint32_t size;
    LabelPattern::Form form;
    const LabelPattern* pattern;

    bool matches(std::string_view label) const noexcept {
      switch (form) {
        case LabelPattern::Form::Exact:
          return label.size() == size && bytes_equal(label.data(), literal, size);
        case LabelPattern::Form::Prefix:
          return label.size() >= size && bytes_equal(label.data(), literal, size);
        case LabelPattern::Form::General:
          break;
      }
      return pattern->matches(label);
    }
  };
  // A key's grants in two runs of label groups, those for local callers and
  // those for remote ones, each in grant order: a caller walks only its own.
  struct Run {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };
  struct Slot {
    std::uint64_t hash = 0;
    std::string_view key;
    Run local;
    Run remote;
    bool used = false;
    bool denied = false;  // a denial wins over any grant of the key
  };

  void build(const CommandGrants& allowed, const CommandGrants& denied);

  [[gnu::always_inline]] const Slot* find(std::string_view key) const noexcept {
    if (slots_.empty()) return nullptr;
    const std::uint64_t h = hash(key, seed_);
    const Slot& s = slots_[(h ^ displacement_[h >> bucket_shift_]) & mask_];
    return s.hash == h && s.used && equal(s.key, key) ? &s : nullptr;
  }
  const LabelGroup* groups(const Run& r) const noexcept { return groups_.data() + r.first; }
  const PlannedGrant* plan(const LabelGroup& g) const noexcept { return plan_.data() + g.first; }
  const LabelTest* labels(const LabelGroup& g) const noexcept { return labels_.data() + g.labels; }

  // Every byte of the key, each eight-byte word through its own multiply so
  // that the words are mixed side by side rather than one after another,
  // then a full mix: the top bits pick the bucket and the low bits the slot.
  [[gnu::always_inline]] static std::uint64_t hash(std::string_view key, std::uint64_t seed) noexcept {
    const char* p = key.data();
    const std::size_t n = key.size();
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (n >= 8) {
      std::memcpy(&first, p, 8);
      std::memcpy(&last, p + n - 8, 8);  // overlaps the words before it
    } else if (n >= 4) {
      std::uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      first = lo;
      last = hi;
    } else if (n > 0) {
      first = static_cast<unsigned char>(p[0]) | (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
              (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
    }
    std::uint64_t h = (first ^ seed) * 0x9E3779B97F4A7C15ull + (last ^ seed) * 0xC2B2AE3D27D4EB4Full +
                      n * 0x165667B19E3779F9ull;
    for (std::size_t i = 8; i + 8 < n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      h += (w ^ seed) * (0xBF58476D1CE4E5B9ull + 2 * i);
    }
    h ^= h >> 32;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 29);
  }

 private:
  void plan_run(const GrantList& list, bool remote, Run& run);
  bool place(const std::vector<std::string_view>& keys, std::size_t slots,
             std::size_t buckets, std::uint64_t seed);

  std::vector<Slot> slots_;
  std::vector<std::uint32_t> displacement_;  // per bucket, XORed into the slot bits
  std::uint64_t seed_ = 0;
  std::uint64_t mask_ = 0;
  unsigned bucket_shift_ = 63;
  std::vector<LabelGroup> groups_;
  std::vector<PlannedGrant> plan_;
  std::vector<LabelTest> labels_;
};
}  // namespace detail

class CommandAuthority {
 public:
  CommandAuthority();
  CommandAuthority(Manifests manifests, CommandGrants allowed, CommandGrants denied,
                   CommandScopes command_scopes, GlobalScopes global_scopes,
                   bool has_app_permissions);
  CommandAuthority(const CommandAuthority& other);
  CommandAuthority& operator=(const CommandAuthority& other);
  CommandAuthority(CommandAuthority&&) noexcept;
  CommandAuthority& operator=(CommandAuthority&&) noexcept;
  ~CommandAuthority();

  const Manifests& manifests() const noexcept { return manifests_; }
  const CommandGrants& allowed() const noexcept { return allowed_; }
  const CommandGrants& denied() const noexcept { return denied_; }
  const CommandScopes& command_scopes() const noexcept { return command_scopes_; }
  const GlobalScopes& global_scopes() const noexcept { return global_scopes_; }
  bool has_app_permissions() const noexcept { return has_app_permissions_; }

  // The grants of `key` that fit the caller, or the refusal (whose text is
  // "Command <key> not allowed by ACL"). Neither a granted nor a refused
  // call allocates or compiles anything.
  std::expected<MatchedGrants, Refusal> check(std::string_view key, const CallerInfo& caller) const;

 private:
  void reindex();

  Manifests manifests_;
  CommandGrants allowed_;
  CommandGrants denied_;
  CommandScopes command_scopes_;
  GlobalScopes global_scopes_;
  bool has_app_permissions_ = false;
  detail::KeyIndex index_;
};

}  // namespace kv::fw::acl
