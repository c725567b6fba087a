/*
 * Checks how the address that hands a session to the web platform is put together. path_of_url
 * reduces a full address to its path, query and fragment, and percent_encode_component makes any
 * text fit for a query value. session_handoff_url encodes its ticket and its path and appends both
 * to the platform's origin.
 */
#include <gtest/gtest.h>

#include <string>

#include <kv/platform_settings.hpp>
#include <kv/signin/handoff_url.hpp>

namespace {

struct PathCase {
  const char* address;
  const char* path;
};

class PathOfUrl : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathOfUrl, Extracts) {
  EXPECT_EQ(kv::signin::path_of_url(GetParam().address), GetParam().path) << GetParam().address;
}

// White space at the ends is trimmed, then everything through the first "://" and the host after
// it is dropped. The rest gets exactly one leading slash: "//a//b" becomes "/a//b", with later
// double slashes kept. Without a scheme the text up to the first slash counts as the host, so
// "a/b" gives "/b" and "a" gives "/".
INSTANTIATE_TEST_SUITE_P(
    Table, PathOfUrl,
    ::testing::Values(PathCase{"https://app.kolva.example/app/x?y=1#z", "/app/x?y=1#z"},
                      PathCase{"https://app.kolva.example", "/"},
                      PathCase{"https://app.kolva.example?a=1", "/?a=1"},
                      PathCase{"https://app.kolva.example#f", "/#f"},
                      PathCase{"https://app.kolva.example//a//b", "/a//b"},
                      PathCase{"https://app.kolva.example///", "/"},
                      PathCase{"  https://app.kolva.example/p?q \n", "/p?q"},
                      PathCase{"https://app.kolva.example/app/plotweaver?standalone=1&sv=1.0.0.13",
                               "/app/plotweaver?standalone=1&sv=1.0.0.13"},
                      PathCase{"https://h/a://b/c", "/a://b/c"},  // only the first "://" counts
                      PathCase{"/a", "/a"}, PathCase{"a", "/"}, PathCase{"a/b", "/b"},
                      PathCase{"", "/"}, PathCase{"   ", "/"}, PathCase{"?x", "/?x"},
                      PathCase{"//x", "/x"}));

struct EncodeCase {
  std::string text;
  std::string encoded;
};

class PercentEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncode, Encodes) {
  EXPECT_EQ(kv::signin::percent_encode_component(GetParam().text), GetParam().encoded);
}

// Letters, digits and "-._~" stay; every other byte becomes % and two upper-case hex digits, so
// the two bytes of "\xc3\xa9" give %C3%A9. The last row passes its length because a plain literal
// would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, PercentEncode,
    ::testing::Values(EncodeCase{" ", "%20"}, EncodeCase{"\xc3\xa9", "%C3%A9"}, EncodeCase{"/", "%2F"},
                      EncodeCase{"AZaz09-._~", "AZaz09-._~"}, EncodeCase{"", ""},
                      EncodeCase{"a+b=c&d?e#f%", "a%2Bb%3Dc%26d%3Fe%23f%25"},
                      EncodeCase{std::string("\0\xff", 2), "%00%FF"}));

TEST(SessionHandoffUrl, BuildsPlatformAddress) {
  // The "&" inside the path has to become %26, or "sv" would be read as a parameter of the handoff
  // address itself.
  EXPECT_EQ(kv::signin::session_handoff_url("tk+/=1234567890ab", "/app/plotweaver?standalone=1&sv=1.0.0.13"),
            std::string(kv::settings::PLATFORM_ORIGIN) +
                "/api/sso/session?ticket=tk%2B%2F%3D1234567890ab&next=%2Fapp%2Fplotweaver%3Fstandalone%3D1%26sv%3D1.0.0.13");
  EXPECT_EQ(kv::signin::session_handoff_url("", ""),
            std::string(kv::settings::PLATFORM_ORIGIN) + "/api/sso/session?ticket=&next=");
}

}  // namespace
