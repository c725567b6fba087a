/*
 * Carries one command call from its arguments to its single answer. The typed readers go through
 * one lookup, which separates a payload that is not JSON from a value that is absent, and word
 * their refusals in one common shape. The answer leaves through a resolver that gives up its sink
 * on first use, so a second answer is dropped, and a resolver that is destroyed or overwritten
 * while still holding a sink sends an error. Sinks run on the main thread, whichever thread the
 * answer comes from.
 */
#include <kv/fw/invoke.hpp>
#include <kv/fw/main_queue.hpp>

#include <memory>
#include <string>

namespace kv::fw {
namespace {

const char* const kNoAnswer = "command ended without an answer";

// The sink holds the page's request objects, which live and die on the main
// thread only: it is called and destroyed there.
void answer_on_main(Resolver::Sink sink, CommandResult result) {
  // On the main thread the sink runs at once, before resolve returns to its caller.
  if (on_main_thread()) {
    sink(std::move(result));
    return;
  }
  // The closure holds only a raw pointer, so discarding an unposted closure does not destroy the
  // sink on this thread. Once the closure runs, the unique_ptr takes over and destroys the sink on
  // the main thread.
  auto* moved = new Resolver::Sink(std::move(sink));
  if (!post_to_main([moved, result = std::move(result)]() mutable {
        std::unique_ptr<Resolver::Sink> owned(moved);
        (*owned)(std::move(result));
      })) {
    // The loop has ended and the process is on its way out; releasing the
    // request objects here, off the main thread, is the one thing not to do.
  }
}

}  // namespace

Resolver& Resolver::operator=(Resolver&& other) noexcept {
  // Without this test a self-move would answer the pending call with an error and lose its sink.
  if (this != &other) {
    if (sink_) answer_on_main(std::move(sink_), std::unexpected(std::string(kNoAnswer)));
    sink_ = std::move(other.sink_);
    // A moved-from callable need not test as empty, and a sink left here could answer a second
    // time from the other resolver's destructor.
    other.sink_ = nullptr;
  }
  return *this;
}

Resolver::~Resolver() {
  if (sink_) answer_on_main(std::move(sink_), std::unexpected(std::string(kNoAnswer)));
}

void Resolver::resolve(CommandResult result) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  // Cleared before the sink runs, so a resolve made from inside it returns at the first check and
  // the destructor finds nothing left to answer.
  sink_ = nullptr;
  answer_on_main(std::move(sink), std::move(result));
}

// With key "rid", command "close" and the missing-key reason this reads: invalid args `rid` for
// command `close`: command close missing required key rid.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}
std::string missing_key_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}
std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

Invoke::Invoke(std::string command, Payload payload, std::shared_ptr<Webview> webview,
               std::shared_ptr<AppHandle> app, Resolver resolver, acl::MatchedGrants grants)
    : command_(std::move(command)),
      payload_(std::move(payload)),
      webview_(std::move(webview)),
      app_(std::move(app)),
      resolver_(std::move(resolver)),
      grants_(grants) {}
Invoke::Invoke(Invoke&&) noexcept = default;
// Works member by member, so the resolver's own move assignment answers the call that is being
// overwritten if it is still open.
Invoke& Invoke::operator=(Invoke&&) noexcept = default;
// Dropping a call that was not answered destroys its resolver, which then sends the no-answer
// error.
Invoke::~Invoke() = default;


namespace {

// How the reader names a JSON value it did not expect.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_integer: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // dump already puts quotes around a string and escapes it, so no backticks are added. Arrays
    // and objects are named by kind only, which keeps their contents out of the message.
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

std::string type_mismatch_reason(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string Invoke::type_error(std::string_view key, const Json& value, std::string_view expected) const {
  return invalid_args_text(key, command_, type_mismatch_reason(value, expected));
}

// Has three outcomes: an error when the payload is not JSON, a null pointer when there is no
// value, and otherwise a pointer into the payload, valid only while the payload is unchanged.
std::expected<const Json*, std::string> Invoke::lookup(std::string_view key) const {
  const auto* json = std::get_if<Json>(&payload_);
  if (!json) return std::unexpected(invalid_args_text(key, command_, bytes_payload_reason(command_, key)));
  // JSON that is not an object holds no named arguments, so each key counts as absent.
  if (!json->is_object()) return nullptr;
  auto it = json->find(key);
  if (it == json->end() || it->is_null()) return nullptr;
  return &*it;
}

// On success the pointer is never null, which lets the callers dereference it without a check.
std::expected<const Json*, std::string> Invoke::string_value(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  if (!*v) {
    // A null for a required value is a wrong type, not a missing key.
    const auto* json = std::get_if<Json>(&payload_);
    if (json && json->is_object() && json->contains(key))
      return std::unexpected(type_error(key, nullptr, "a string"));
    return std::unexpected(invalid_args_text(key, command_, missing_key_reason(command_, key)));
  }
  if (!(*v)->is_string()) return std::unexpected(type_error(key, **v, "a string"));
  return *v;
}

std::expected<std::string, std::string> Invoke::string_arg(std::string_view key) const {
  auto v = string_value(key);
  if (!v) return std::unexpected(std::move(v.error()));
  return (*v)->get<std::string>();
}

// Moves the text out and so avoids copying a long argument. The key stays behind with an
// unspecified string, so read it only once. The get and find below can't fail, because
// string_value has just found a string there.
std::expected<std::string, std::string> Invoke::take_string_arg(std::string_view key) {
  auto v = string_value(key);
  if (!v) return std::unexpected(std::move(v.error()));
  // The same value, reached through the arguments this call owns.
  return std::move(std::get<Json>(payload_).find(key)->get_ref<std::string&>());
}

// An empty optional means absent or null; "" is a value of its own.
std::expected<std::optional<std::string>, std::string> Invoke::optional_string(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<std::string>{};
  if (!(*v)->is_string()) return std::unexpected(type_error(key, **v, "a string"));
  return (*v)->get<std::string>();
}

std::expected<std::optional<double>, std::string> Invoke::optional_number(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<double>{};
  // Integers are accepted too. Those beyond 2^53 may be rounded when converted to double.
  if (!(*v)->is_number()) return std::unexpected(type_error(key, **v, "a number"));
  return (*v)->get<double>();
}

std::expected<std::optional<std::uint64_t>, std::string> Invoke::optional_u64(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<std::uint64_t>{};
  // The reader keeps integers it can represent exactly: non-negative ones
  // that fit 64 bits arrive unsigned, everything else is refused.
  if (!(*v)->is_number_unsigned()) return std::unexpected(type_error(key, **v, "an unsigned 64-bit integer"));
  return (*v)->get<std::uint64_t>();
}

std::expected<std::optional<bool>, std::string> Invoke::optional_bool(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<bool>{};
  // There is no conversion from other types: 1 and "true" are refused.
  if (!(*v)->is_boolean()) return std::unexpected(type_error(key, **v, "a boolean"));
  return (*v)->get<bool>();
}

// Accepts a value of any type and returns a copy. An explicit null looks the same as an absent
// key.
std::expected<std::optional<Json>, std::string> Invoke::optional_json(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<Json>{};
  return **v;
}

}  // namespace kv::fw
