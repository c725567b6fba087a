// Reads a stored record text. The text is shared with other shells, so the
// reader is strict where a lenient JSON reader would guess: a repeated
// record member, a fractional or out-of-range number, or anything after the
// value makes it no record. A SAX pass sees every member in order, which a
// parsed object (last duplicate wins) would hide.
#include <kv/signin/record.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "record_rules.hpp"

namespace kv::signin {
namespace {

using json = nlohmann::json;

enum Slot { V = 0, USER_ID = 1, REFRESH_TOKEN = 2, UPDATED_AT = 3, NONE = -1 };

Slot slot_of_name(const std::string& name) {
  if (name == "v") return V;
  if (name == "user_id") return USER_ID;
  if (name == "refresh_token") return REFRESH_TOKEN;
  if (name == "updated_at") return UPDATED_AT;
  return NONE;
}

class RecordSax final : public nlohmann::json_sax<json> {
 public:
  bool bad = false;
  bool top_is_array = false;
  std::array<bool, 4> seen{};
  std::size_t elements = 0;
  SharedRecord record{1, {}, {}, 0};

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t n) override {
    const Slot s = take_slot();
    if (s == V) return fail();  // negative
    if (s == UPDATED_AT) record.updated_at = n;
    return s == NONE || s == UPDATED_AT ? ok() : fail();
  }
  bool number_unsigned(number_unsigned_t n) override {
    const Slot s = take_slot();
    if (s == V) {
      if (n > 255) return fail();
      record.v = static_cast<std::uint8_t>(n);
      return ok();
    }
    if (s == UPDATED_AT) {
      if (n > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) return fail();
      record.updated_at = static_cast<std::int64_t>(n);
      return ok();
    }
    return s == NONE ? ok() : fail();
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t& val) override {
    const Slot s = take_slot();
    if (s == USER_ID) record.user_id = std::move(val);
    else if (s == REFRESH_TOKEN) record.refresh_token = std::move(val);
    else if (s != NONE) return fail();
    return ok();
  }
  bool binary(binary_t&) override { return scalar(); }

  bool start_object(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (depth_ == 1) key_ = name;
    return ok();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return fail();
  }

  bool complete() const {
    return !bad && seen[V] && seen[USER_ID] && seen[REFRESH_TOKEN];
  }

 private:
  int depth_ = 0;
  std::string key_;

  bool ok() const { return !bad; }
  bool fail() {
    bad = true;
    return false;
  }

  // The record slot that the value now starting fills, or NONE when it is
  // nested deeper or belongs to a member the record does not name.
  Slot take_slot() {
    if (depth_ == 0) {  // a bare scalar is no record
      bad = true;
      return NONE;
    }
    if (depth_ != 1) return NONE;
    Slot s;
    if (top_is_array) {
      if (elements >= 4) {
        bad = true;
        return NONE;
      }
      s = static_cast<Slot>(elements++);
    } else {
      s = slot_of_name(key_);
      if (s == NONE) return NONE;
    }
    if (seen[s]) bad = true;  // a record member given twice
    seen[s] = true;
    return s;
  }

  // Any value of a type the slot does not take.
  bool scalar() { return take_slot() == NONE ? ok() : fail(); }

  bool open(bool is_array) {
    if (depth_ == 0) {
      top_is_array = is_array;
    } else if (take_slot() != NONE) {
      return fail();
    }
    ++depth_;
    return ok();
  }
  bool close() {
    --depth_;
    return ok();
  }
};

}  // namespace

std::optional<SharedRecord> parse_shared_record(std::string_view text) {
  // The JSON reader skips a byte-order mark; the shared text has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  RecordSax sax;
  const bool parsed = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true);
  if (!parsed || !sax.complete()) return std::nullopt;
  if (sax.top_is_array && sax.elements < 3) return std::nullopt;
  if (!record_is_valid(sax.record)) return std::nullopt;
  return sax.record;
}

}  // namespace kv::signin
