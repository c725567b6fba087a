#pragma once
// One page command: its name, its arguments, who sent it, and the one-shot
// answer back to the page.
#include <kv/fw/acl/command_authority.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv::fw {

// Objects keep their keys in the order they were written, so answers and
// event payloads reach the page exactly as built.
using Json = nlohmann::ordered_json;
// A command answers a JSON value or a plain error text.
using CommandResult = std::expected<Json, std::string>;

class AppHandle;
class Window;
class Webview;

// Answers a page's promise exactly once, from any thread: the answer is given
// on the main thread, where the page's request objects are also released. An
// answer that never came (the call was dropped on some path) rejects the
// promise when the resolver goes away, so no page waits forever.
class Resolver {
 public:
  using Sink = std::function<void(CommandResult)>;
  Resolver() = default;
  explicit Resolver(Sink sink) : sink_(std::move(sink)) {}
  Resolver(Resolver&& other) noexcept : sink_(std::move(other.sink_)) { other.sink_ = nullptr; }
  Resolver& operator=(Resolver&&) noexcept;
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;
  ~Resolver();

  void resolve(CommandResult result);
  bool answered() const { return !sink_; }

 private:
  Sink sink_;
};

using Payload = std::variant<Json, std::vector<std::uint8_t>>;

// Texts of the argument reader, shared by every reader of call arguments.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);
std::string bytes_payload_reason(std::string_view command, std::string_view key);
// "invalid type: <what the value is>, expected <expected>".
std::string type_mismatch_reason(const Json& value, std::string_view expected);

class Invoke {
 public:
  Invoke(std::string command, Payload payload, std::shared_ptr<Webview> webview,
         std::shared_ptr<AppHandle> app, Resolver resolver, acl::MatchedGrants grants);
  Invoke(Invoke&&) noexcept;
  Invoke& operator=(Invoke&&) noexcept;
  ~Invoke();

  std::string_view command() const { return command_; }
  const Payload& payload() const { return payload_; }
  const std::shared_ptr<Webview>& webview() const { return webview_; }
  const std::shared_ptr<AppHandle>& app() const { return app_; }
  const acl::MatchedGrants& grants() const { return grants_; }
  // The window of the calling web view, or the reader's error text.
  std::expected<std::shared_ptr<Window>, std::string> window() const;

  void resolve(CommandResult result) { resolver_.resolve(std::move(result)); }

  // Typed reads by key. Required values fail when missing; optional ones give
  // nothing for a missing key or null. Every failure is the full argument
  // error text, ready to be answered.
  std::expected<std::string, std::string> string_arg(std::string_view key) const;
  // As string_arg, but moves the value out of the arguments, for strings
  // too large to copy; the key reads as an empty string afterwards.
  std::expected<std::string, std::string> take_string_arg(std::string_view key);
  std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const;
  std::expected<std::optional<double>, std::string> optional_number(std::string_view key) const;
  std::expected<std::optional<std::uint64_t>, std::string> optional_u64(std::string_view key) const;
  std::expected<std::optional<bool>, std::string> optional_bool(std::string_view key) const;
  std::expected<std::optional<Json>, std::string> optional_json(std::string_view key) const;

 private:
  // The value under the key, nothing when missing or null, or the error text.
  std::expected<const Json*, std::string> lookup(std::string_view key) const;
  // The string under a required key, or the error text.
  std::expected<const Json*, std::string> string_value(std::string_view key) const;
  std::string type_error(std::string_view key, const Json& value, std::string_view expected) const;

  std::string command_;
  Payload payload_;
  std::shared_ptr<Webview> webview_;
  std::shared_ptr<AppHandle> app_;
  Resolver resolver_;
  acl::MatchedGrants grants_;
};

// The application's command handler: true when it took the call (and answers it).
using CommandHandler = std::function<bool(Invoke&&)>;

}  // namespace kv::fw
