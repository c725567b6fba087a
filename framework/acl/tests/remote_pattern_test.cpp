/*
 * Checks RemotePattern with a table of hand-built address parts and a list of patterns that
 * compile must refuse. Each row compiles its own pattern, so rows share no state. Leaving the
 * path, query and fragment out of a pattern widens it, while leaving out the port does not.
 */
#include <kv/fw/acl/remote_pattern.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using kv::fw::acl::AddressParts;
using kv::fw::acl::RemotePattern;

struct PartsCase {
  const char* pattern;
  AddressParts address;
  bool matches;
};

// The host rows pin down the star: "*.d.example" takes "a.b.d.example", so a star may span dots,
// but it refuses "d.example" and "evild.example" because the dot before "d" must be there.
class RemoteMatchParts : public ::testing::TestWithParam<PartsCase> {};

TEST_P(RemoteMatchParts, Table) {
  const PartsCase& c = GetParam();
  auto p = RemotePattern::compile(c.pattern);
  ASSERT_TRUE(p.has_value()) << p.error();
  // Rows that differ only in port or path print the same text here; the row index in the test name
  // tells them apart.
  EXPECT_EQ(p->matches(c.address), c.matches) << c.pattern << " vs host " << c.address.host;
}

// Parts as the URL parser hands them; the table on real parsed addresses is
// in the check's tests.
INSTANTIATE_TEST_SUITE_P(
    Widening, RemoteMatchParts,
    ::testing::Values(
        PartsCase{"https://h.example", {"https", "h.example", std::nullopt, "/a/b", "q=1", "f"}, true},
        PartsCase{"https://h.example", {"https", "h.example", 8443, "/", "", ""}, false},
        PartsCase{"https://h.example", {"https", "h.example", 443, "/", "", ""}, true},
        PartsCase{"https://h.example:8443", {"https", "h.example", 8443, "/", "", ""}, true},
        PartsCase{"https://h.example:8443", {"https", "h.example", std::nullopt, "/", "", ""}, false},
        PartsCase{"https://h.example:443", {"https", "h.example", std::nullopt, "/", "", ""}, true},
        PartsCase{"https://h.example:*", {"https", "h.example", 1, "/", "", ""}, true},
        PartsCase{"https://h.example/", {"https", "h.example", std::nullopt, "/x", "", ""}, true},
        PartsCase{"https://h.example/app/*", {"https", "h.example", std::nullopt, "/app/x", "", ""}, true},
        PartsCase{"https://h.example/app/*", {"https", "h.example", std::nullopt, "/other", "", ""}, false},
        PartsCase{"https://h.example?a=1", {"https", "h.example", std::nullopt, "/", "a=2", ""}, false},
        PartsCase{"https://h.example#top", {"https", "h.example", std::nullopt, "/", "", "top"}, true},
        PartsCase{"https://h.example", {"http", "h.example", std::nullopt, "/", "", ""}, false},
        PartsCase{"HTTPS://H.Example", {"https", "h.example", std::nullopt, "/", "", ""}, true},
        PartsCase{"https://*.d.example", {"https", "a.b.d.example", std::nullopt, "/", "", ""}, true},
        PartsCase{"https://*.d.example", {"https", "d.example", std::nullopt, "/", "", ""}, false},
        PartsCase{"https://*.d.example", {"https", "evild.example", std::nullopt, "/", "", ""}, false},
        PartsCase{"https://a*b*c.example", {"https", "axbyc.example", std::nullopt, "/", "", ""}, true},
        PartsCase{"https://a*b*c.example", {"https", "ac.example", std::nullopt, "/", "", ""}, false},
        PartsCase{"*://h.example", {"wss", "h.example", std::nullopt, "/", "", ""}, true}));

TEST(RemotePatternCompile, RefusesWhatItCannotMatch) {
  // Covers a missing scheme, an empty host, a port above 65535 or not numeric, user info, path
  // syntax with ":id", groups or braces, a non-ASCII host and an unclosed IPv6 bracket.
  for (const char* bad :
       {"app.example.test", "https://", "https://:443", "https://h.example:99999",
        "https://h.example:x", "https://u@h.example", "https://h.example/:id",
        "https://h.example/(a|b)", "https://h.example/{a}", "https://h\xc3\xa9.example",
        "https://[::1"}) {
    auto p = RemotePattern::compile(bad);
    ASSERT_FALSE(p.has_value()) << bad;
    EXPECT_NE(p.error().find("invalid remote pattern"), std::string::npos) << p.error();
  }
}

TEST(RemotePatternCompile, KeepsItsText) {
  EXPECT_EQ(RemotePattern::compile("https://*.example.test")->text(), "https://*.example.test");
}

}  // namespace
