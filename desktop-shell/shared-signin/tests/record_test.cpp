/*
 * Runs the shared sign-in record through its reader, builder and writer and compares the results
 * with literal values. Two tables drive the parameterised suites: one feeds raw text to the
 * reader, the other feeds a user id and a token to the builder. The remaining tests pin the token
 * alphabet, the exact JSON text, a write-then-read round trip and the vault identity. Both tables
 * draw on the same boundary strings, so the length limits on reading and on building are tested at
 * the same values.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <kv/signin/clock.hpp>
#include <kv/signin/record.hpp>

namespace {

using kv::signin::parse_shared_record;
using kv::signin::SharedRecord;

// Sixteen bytes, the shortest token that is accepted. The cases drop its first byte with
// `substr(1)` to get a 15-byte token, which must be refused, so changing its length would break
// those cases.
const std::string T16 = "abcdefghijklmnop";

std::string obj(const std::string& members) { return "{" + members + "}"; }
// Gives the three required members without `updated_at`, which is why the cases that add no time
// expect 0. The tail is appended verbatim inside the braces, so it has to bring its own leading
// comma, as in `,"updated_at":5`.
std::string base_members(const std::string& tail = "") {
  return "\"v\":1,\"user_id\":\"u1\",\"refresh_token\":\"" + T16 + "\"" + tail;
}

// One text and what reading it must give; `nullopt` means that the whole text is refused. The name
// becomes part of the test's name, so it must be unique within the table and keep to letters,
// digits and underscores.
struct ReaderCase {
  const char* name;
  std::string text;
  std::optional<SharedRecord> expected;
};

// Fixes `v` at 1 because no other version is accepted: the rows with 2, 256 and -1 all expect a
// refusal.
SharedRecord rec(std::string user, std::string token, std::int64_t at) {
  return SharedRecord{1, std::move(user), std::move(token), at};
}

class RecordReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(RecordReader, Reads) {
  const auto& c = GetParam();
  const auto got = parse_shared_record(c.text);
  // Has to be an ASSERT: it ends the test when just one side holds a record, so the `c.expected->`
  // accesses below run only when both do.
  ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
  if (got) {
    EXPECT_EQ(got->v, c.expected->v);
    EXPECT_EQ(got->user_id, c.expected->user_id);
    EXPECT_EQ(got->refresh_token, c.expected->refresh_token);
    EXPECT_EQ(got->updated_at, c.expected->updated_at);
  }
}

// The longest accepted user id, and below it the longest accepted token. The cases add one more
// byte to reach 65 and 4097, which must be refused.
const std::string U64(64, 'u');
const std::string T4096(4096, 't');

INSTANTIATE_TEST_SUITE_P(
    Table, RecordReader,
    ::testing::Values(
        ReaderCase{"full", obj(base_members(",\"updated_at\":5")), rec("u1", T16, 5)},
        ReaderCase{"trailing_line_feed", obj(base_members()) + "\n", rec("u1", T16, 0)},
        ReaderCase{"json_white_space_around", " \t\r\n" + obj(base_members()) + " \n", rec("u1", T16, 0)},
        ReaderCase{"trailing_x", obj(base_members()) + "x", std::nullopt},
        ReaderCase{"second_value", obj(base_members()) + obj(base_members()), std::nullopt},
        ReaderCase{"any_order", obj("\"updated_at\":9,\"refresh_token\":\"" + T16 + "\",\"user_id\":\"u1\",\"v\":1"), rec("u1", T16, 9)},
        ReaderCase{"v_2", obj("\"v\":2,\"user_id\":\"u1\",\"refresh_token\":\"" + T16 + "\""), std::nullopt},
        ReaderCase{"v_1_0", obj("\"v\":1.0,\"user_id\":\"u1\",\"refresh_token\":\"" + T16 + "\""), std::nullopt},
        ReaderCase{"v_256", obj("\"v\":256,\"user_id\":\"u1\",\"refresh_token\":\"" + T16 + "\""), std::nullopt},
        ReaderCase{"v_negative", obj("\"v\":-1,\"user_id\":\"u1\",\"refresh_token\":\"" + T16 + "\""), std::nullopt},
        ReaderCase{"v_string", obj("\"v\":\"1\",\"user_id\":\"u1\",\"refresh_token\":\"" + T16 + "\""), std::nullopt},
        ReaderCase{"v_twice", obj(base_members(",\"v\":1")), std::nullopt},
        ReaderCase{"user_id_twice", obj(base_members(",\"user_id\":\"u1\"")), std::nullopt},
        ReaderCase{"updated_at_twice", obj(base_members(",\"updated_at\":1,\"updated_at\":1")), std::nullopt},
        ReaderCase{"extra_member", obj(base_members(",\"x\":{\"v\":7,\"a\":[1,{\"v\":2}]}")), rec("u1", T16, 0)},
        ReaderCase{"extra_member_twice", obj(base_members(",\"x\":1,\"x\":\"y\"")), rec("u1", T16, 0)},
        ReaderCase{"name_case_differs", obj("\"V\":1,\"user_id\":\"u1\",\"refresh_token\":\"" + T16 + "\""), std::nullopt},
        ReaderCase{"no_refresh_token", obj("\"v\":1,\"user_id\":\"u1\""), std::nullopt},
        ReaderCase{"no_user_id", obj("\"v\":1,\"refresh_token\":\"" + T16 + "\""), std::nullopt},
        ReaderCase{"updated_at_fraction", obj(base_members(",\"updated_at\":1.5")), std::nullopt},
        ReaderCase{"updated_at_max", obj(base_members(",\"updated_at\":9223372036854775807")), rec("u1", T16, INT64_MAX)},
        ReaderCase{"updated_at_over_max", obj(base_members(",\"updated_at\":9223372036854775808")), std::nullopt},
        ReaderCase{"updated_at_min", obj(base_members(",\"updated_at\":-9223372036854775808")), rec("u1", T16, INT64_MIN)},
        ReaderCase{"updated_at_under_min", obj(base_members(",\"updated_at\":-9223372036854775809")), std::nullopt},
        ReaderCase{"updated_at_null", obj(base_members(",\"updated_at\":null")), std::nullopt},
        ReaderCase{"updated_at_string", obj(base_members(",\"updated_at\":\"5\"")), std::nullopt},
        ReaderCase{"user_id_number", obj("\"v\":1,\"user_id\":7,\"refresh_token\":\"" + T16 + "\""), std::nullopt},
        ReaderCase{"user_id_object", obj("\"v\":1,\"user_id\":{},\"refresh_token\":\"" + T16 + "\""), std::nullopt},
        ReaderCase{"user_id_64", obj("\"v\":1,\"user_id\":\"" + U64 + "\",\"refresh_token\":\"" + T16 + "\""), rec(U64, T16, 0)},
        ReaderCase{"user_id_65", obj("\"v\":1,\"user_id\":\"" + U64 + "u\",\"refresh_token\":\"" + T16 + "\""), std::nullopt},
        ReaderCase{"user_id_empty", obj("\"v\":1,\"user_id\":\"\",\"refresh_token\":\"" + T16 + "\""), std::nullopt},
        ReaderCase{"user_id_dot", obj("\"v\":1,\"user_id\":\"u.1\",\"refresh_token\":\"" + T16 + "\""), std::nullopt},
        ReaderCase{"user_id_non_ascii", obj("\"v\":1,\"user_id\":\"\xc3\xa9\",\"refresh_token\":\"" + T16 + "\""), std::nullopt},
        ReaderCase{"user_id_escaped", obj("\"v\":1,\"user_id\":\"u\\u0031\",\"refresh_token\":\"" + T16 + "\""), rec("u1", T16, 0)},
        ReaderCase{"user_id_space", obj("\"v\":1,\"user_id\":\" u1\",\"refresh_token\":\"" + T16 + "\""), std::nullopt},
        ReaderCase{"token_15", obj("\"v\":1,\"user_id\":\"u1\",\"refresh_token\":\"" + T16.substr(1) + "\""), std::nullopt},
        ReaderCase{"token_4096", obj("\"v\":1,\"user_id\":\"u1\",\"refresh_token\":\"" + T4096 + "\""), rec("u1", T4096, 0)},
        ReaderCase{"token_4097", obj("\"v\":1,\"user_id\":\"u1\",\"refresh_token\":\"" + T4096 + "t\""), std::nullopt},
        ReaderCase{"token_escaped_slash", obj("\"v\":1,\"user_id\":\"u1\",\"refresh_token\":\"" + T16 + "\\/\""), rec("u1", T16 + "/", 0)},
        ReaderCase{"array_three", "[1,\"u1\",\"" + T16 + "\"]", rec("u1", T16, 0)},
        ReaderCase{"array_four", "[1,\"u1\",\"" + T16 + "\",-7]", rec("u1", T16, -7)},
        ReaderCase{"array_two", "[1,\"u1\"]", std::nullopt},
        ReaderCase{"array_five", "[1,\"u1\",\"" + T16 + "\",7,8]", std::nullopt},
        ReaderCase{"array_v_string", "[\"1\",\"u1\",\"" + T16 + "\"]", std::nullopt},
        ReaderCase{"array_nested_user", "[1,[\"u1\"],\"" + T16 + "\"]", std::nullopt},
        ReaderCase{"array_empty", "[]", std::nullopt},
        ReaderCase{"empty_object", "{}", std::nullopt},
        ReaderCase{"scalar", "1", std::nullopt},
        ReaderCase{"string", "\"x\"", std::nullopt},
        ReaderCase{"empty_text", "", std::nullopt},
        ReaderCase{"byte_order_mark", "\xEF\xBB\xBF" + obj(base_members()), std::nullopt},
        ReaderCase{"comment", "/*c*/" + obj(base_members()), std::nullopt},
        ReaderCase{"truncated", "{\"v\":1,\"user_id\":\"u1\"", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct BuildCase {
  const char* name;
  std::string user;
  std::string token;
  bool ok;
};

class NewSharedRecord : public ::testing::TestWithParam<BuildCase> {};

TEST_P(NewSharedRecord, AppliesRules) {
  const auto& c = GetParam();
  // Read before the record is built, so that the time stamp can be held between this reading and
  // one taken afterwards. Equality is allowed at both ends because all three can fall in the same
  // millisecond.
  const std::int64_t before = kv::signin::now_ms();
  const auto r = kv::signin::new_shared_record(c.user, c.token);
  // Stops on a mismatch, so a record that should have been refused does not go on to the member
  // checks.
  ASSERT_EQ(r.has_value(), c.ok);
  if (r) {
    EXPECT_EQ(r->v, 1);
    EXPECT_EQ(r->user_id, c.user);
    EXPECT_EQ(r->refresh_token, c.token);
    EXPECT_GE(r->updated_at, before);
    EXPECT_LE(r->updated_at, kv::signin::now_ms());
  }
}

// The user id and the token have different alphabets: `a.b` is refused as a user, while a dot is
// fine in a token. The trailing space and percent rows are 17 bytes long, so it is the byte that
// is refused and not the length, and it is not trimmed away. The row with all specials is 18
// bytes, which clears the minimum of 16.
INSTANTIATE_TEST_SUITE_P(
    Table, NewSharedRecord,
    ::testing::Values(BuildCase{"plain", "user-1_A", T16, true},
                      BuildCase{"user_64", U64, T16, true},
                      BuildCase{"user_65", U64 + "u", T16, false},
                      BuildCase{"user_empty", "", T16, false},
                      BuildCase{"user_dot", "a.b", T16, false},
                      BuildCase{"user_non_ascii", "\xc3\xa9", T16, false},
                      BuildCase{"token_16", "u", T16, true},
                      BuildCase{"token_15", "u", T16.substr(1), false},
                      BuildCase{"token_4096", "u", T4096, true},
                      BuildCase{"token_4097", "u", T4096 + "t", false},
                      BuildCase{"token_trailing_space", "u", T16 + " ", false},
                      BuildCase{"token_trailing_percent", "u", T16 + "%", false},
                      BuildCase{"token_trailing_plus", "u", T16 + "+", true},
                      BuildCase{"token_all_specials", "u", "+-./=_~aZ09+-./=_~", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TokenCharset, AllowedBytes) {
  // The empty string passes because this function judges bytes and not length; the minimum of 16
  // is enforced elsewhere, as the 15-byte rows show.
  EXPECT_TRUE(kv::signin::token_charset_ok(""));
  EXPECT_TRUE(kv::signin::token_charset_ok("AZaz09+-./=_~"));
  for (const char* bad : {" ", "%", "a b", "\xc3\xa9", "\"", "\\", ":", "\n"}) {
    EXPECT_FALSE(kv::signin::token_charset_ok(bad)) << bad;
  }
}

// Compares whole strings, so member order, the absence of white space and the unescaped slash are
// all fixed. Reordering members in the writer fails here even though the reader takes them in any
// order.
TEST(SharedRecordJson, ExactCompactText) {
  const SharedRecord r{1, "u-1_X", "a/b+c=d~e.f_g-h0", 1700000000123};
  EXPECT_EQ(kv::signin::shared_record_to_json(r),
            "{\"v\":1,\"user_id\":\"u-1_X\",\"refresh_token\":\"a/b+c=d~e.f_g-h0\",\"updated_at\":1700000000123}");
  // A negative time is written with its sign and as a number, which the reader also accepts.
  const SharedRecord negative{1, "u", T16, -42};
  EXPECT_EQ(kv::signin::shared_record_to_json(negative),
            "{\"v\":1,\"user_id\":\"u\",\"refresh_token\":\"" + T16 + "\",\"updated_at\":-42}");
}

// The token ends in `/+=` to take punctuation through both directions. `v` is not compared, since
// the reader refuses versions other than 1.
TEST(SharedRecordJson, ReadsBackWhatItWrites) {
  const auto r = kv::signin::new_shared_record("someone", T16 + "/+=");
  ASSERT_TRUE(r);
  const auto back = parse_shared_record(kv::signin::shared_record_to_json(*r));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->user_id, r->user_id);
  EXPECT_EQ(back->refresh_token, r->refresh_token);
  EXPECT_EQ(back->updated_at, r->updated_at);
}

// Spells out both halves as literals, so a change to either one in the library shows up here.
TEST(VaultIdentity, SharedByAllShells) {
  const auto id = kv::signin::vault_identity();
  EXPECT_EQ(id.service, "zz.kolva.desktop.signin");
  EXPECT_EQ(id.user, "shared");
}

}  // namespace
