// The URL forms the shell itself depends on, and the parts of the interface
// that the conformance data does not reach (set_query, defaults, copies).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "kv/url/url.hpp"

namespace {

using kv::url::parse;

struct Case {
  std::string_view input;
  std::string_view href;
  std::string_view scheme;
  std::string_view host;
  std::optional<std::uint16_t> port;
  std::optional<std::uint16_t> port_or_default;
  std::string_view origin;
};

class ShellAddress : public ::testing::TestWithParam<Case> {};

TEST_P(ShellAddress, ParsesToNormalForm) {
  const Case& c = GetParam();
  auto url = parse(c.input);
  ASSERT_TRUE(url) << c.input;
  EXPECT_EQ(url->href(), c.href);
  EXPECT_EQ(url->scheme(), c.scheme);
  EXPECT_TRUE(url->has_host());
  EXPECT_EQ(url->host(), c.host);
  EXPECT_EQ(url->port(), c.port);
  EXPECT_EQ(url->port_or_default(), c.port_or_default);
  EXPECT_EQ(url->origin(), c.origin);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellAddress,
    ::testing::Values(
        Case{"HTTPS://APP.KOLVA.EXAMPLE/App/Plotweaver", "https://app.kolva.example/App/Plotweaver", "https",
             "app.kolva.example", std::nullopt, 443, "https://app.kolva.example"},
        Case{"https://APP.kolva.example", "https://app.kolva.example/", "https", "app.kolva.example",
             std::nullopt, 443, "https://app.kolva.example"},
        Case{"https://app.kolva.example/app/plotweaver?standalone=1&sv=1.0.0.13",
             "https://app.kolva.example/app/plotweaver?standalone=1&sv=1.0.0.13", "https", "app.kolva.example",
             std::nullopt, 443, "https://app.kolva.example"},
        Case{"https://app.kolva.example:443/x", "https://app.kolva.example/x", "https", "app.kolva.example",
             std::nullopt, 443, "https://app.kolva.example"},
        Case{"https://app.kolva.example:8443", "https://app.kolva.example:8443/", "https", "app.kolva.example",
             8443, 8443, "https://app.kolva.example:8443"},
        Case{"http://app.kolva.example:80/", "http://app.kolva.example/", "http", "app.kolva.example",
             std::nullopt, 80, "http://app.kolva.example"},
        Case{"https://B\xC3\x9C" "CHER.example/", "https://xn--bcher-kva.example/", "https",
             "xn--bcher-kva.example", std::nullopt, 443, "https://xn--bcher-kva.example"},
        Case{"https://%e2%98%83", "https://xn--n3h/", "https", "xn--n3h", std::nullopt, 443, "https://xn--n3h"},
        Case{"ftp://%e2%98%83", "ftp://xn--n3h/", "ftp", "xn--n3h", std::nullopt, 21, "ftp://xn--n3h"},
        Case{"https://AB--B\xC3\x9C" "CHER.example/", "https://xn--ab--bcher-u9a.example/", "https",
             "xn--ab--bcher-u9a.example", std::nullopt, 443, "https://xn--ab--bcher-u9a.example"},
        Case{"https://%41pp.kolva.example/", "https://app.kolva.example/", "https", "app.kolva.example",
             std::nullopt, 443, "https://app.kolva.example"},
        Case{"  https://a.b.kolva.example/\t\n  ", "https://a.b.kolva.example/", "https", "a.b.kolva.example",
             std::nullopt, 443, "https://a.b.kolva.example"},
        Case{"https://user:secret@elsewhere.example/", "https://user:secret@elsewhere.example/", "https",
             "elsewhere.example", std::nullopt, 443, "https://elsewhere.example"},
        Case{"http://127.1:8080/", "http://127.0.0.1:8080/", "http", "127.0.0.1", 8080, 8080,
             "http://127.0.0.1:8080"},
        Case{"http://[0:0::1]/", "http://[::1]/", "http", "[::1]", std::nullopt, 80, "http://[::1]"},
        Case{"wss://app.kolva.example:443/s", "wss://app.kolva.example/s", "wss", "app.kolva.example",
             std::nullopt, 443, "wss://app.kolva.example"},
        Case{"file:///tmp/x", "file:///tmp/x", "file", "", std::nullopt, std::nullopt, "null"},
        Case{"kolva://localhost/index.html", "kolva://localhost/index.html", "kolva", "localhost",
             std::nullopt, std::nullopt, "null"}));

class NotAnAddress : public ::testing::TestWithParam<std::string_view> {};

TEST_P(NotAnAddress, FailsToParse) { EXPECT_FALSE(parse(GetParam()).has_value()) << GetParam(); }

INSTANTIATE_TEST_SUITE_P(Cases, NotAnAddress,
                         ::testing::Values("", "   ", "not a url", "app.kolva.example", "//app.kolva.example/",
                                           "https://", "https://:443/", "https://exa mple.example/",
                                           "https://app.kolva.example:99999/", "https://app.kolva.example:8a/",
                                           "https://[::1/", "https://user@/", "http://1.2.3.4.5/",
                                           "http://256.256.256.256/", "https://ex%00ample/",
                                           std::string_view("https://ex\0ample/", 17), "https://a<b/"));

TEST(UrlParse, ResolvesRelativeToBase) {
  auto base = parse("https://app.kolva.example/app/plotweaver?standalone=1#top");
  ASSERT_TRUE(base);
  struct {
    std::string_view input, href;
  } cases[] = {
      {"../x?y=1#z", "https://app.kolva.example/x?y=1#z"},
      {"other", "https://app.kolva.example/app/other"},
      {"/a/./b/../c", "https://app.kolva.example/a/c"},
      {"?q", "https://app.kolva.example/app/plotweaver?q"},
      {"#f", "https://app.kolva.example/app/plotweaver?standalone=1#f"},
      {"", "https://app.kolva.example/app/plotweaver?standalone=1"},
      {"//elsewhere.example/p", "https://elsewhere.example/p"},
      {"http://elsewhere.example", "http://elsewhere.example/"},
  };
  for (const auto& c : cases) {
    auto url = parse(c.input, &*base);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(UrlParse, HostsSkipTheDnsHyphenCharacterAndLengthRules) {
  // The URL syntax does not apply the DNS hyphen, character or length rules
  // to any label, ASCII or not, even when another label needs IDNA.
  const std::string long_label(70, 'a');
  struct {
    std::string input, host;
  } cases[] = {
      {"https://AB--C.b\xC3\xBC" "cher.example/", "ab--c.xn--bcher-kva.example"},
      {"https://a_b.b\xC3\xBC" "cher.example/", "a_b.xn--bcher-kva.example"},
      {"https://ab--c\xE3\x80\x82" "b\xC3\xBC" "cher/", "ab--c.xn--bcher-kva"},
      {"https://" + long_label + ".b\xC3\xBC" "cher/", long_label + ".xn--bcher-kva"},
      {"https://ab--b\xC3\xBC" "cher.example/", "xn--ab--bcher-u9a.example"},
      {"https://-b\xC3\xBC" "cher.example/", "xn---bcher-4ya.example"},
      {"https://b\xC3\xBC" "cher-.example/", "xn--bcher--3ya.example"},
      // 72 code points, past the 63 that DNS allows in a label.
      {"https://b" + long_label + "\xC3\xBC.example/", "xn--b" + long_label + "-emh.example"},
  };
  for (const auto& c : cases) {
    auto url = parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->host(), c.host);
  }
  EXPECT_FALSE(parse("https://a<b.b\xC3\xBC" "cher/").has_value());
  EXPECT_FALSE(parse("https://xn--ab.b\xC3\xBC" "cher/").has_value());
  // The joiner rule stays on: U+200D ZERO WIDTH JOINER only after a virama.
  EXPECT_FALSE(parse("https://a\xE2\x80\x8D" "b.example/").has_value());
}

TEST(UrlParse, IllFormedUtf8BecomesReplacementCharacter) {
  struct {
    std::string_view input, href;
  } cases[] = {
      {"https://app.kolva.example/a\xFF" "b?\xC3(", "https://app.kolva.example/a%EF%BF%BDb?%EF%BF%BD("},
      // Decoded before tabs and newlines go: the two pieces stay broken.
      {"http://x/\xC3\t\xA9", "http://x/%EF%BF%BD%EF%BF%BD"},
      {"http://x/?\xE2\x98\r\n\x83#\xC3\n\xA9", "http://x/?%EF%BF%BD%EF%BF%BD#%EF%BF%BD%EF%BF%BD"},
  };
  for (const auto& c : cases) {
    auto url = parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), c.href);
  }
  EXPECT_FALSE(parse("https://a\xFF.example/").has_value());
  EXPECT_FALSE(parse("https://b\xC3\t\xBC" "cher.example/").has_value());
}

TEST(UrlParse, QueryAndFragmentDistinguishNullFromEmpty) {
  auto bare = parse("https://app.kolva.example/p");
  auto empty = parse("https://app.kolva.example/p?#");
  ASSERT_TRUE(bare && empty);
  EXPECT_EQ(bare->query(), std::nullopt);
  EXPECT_EQ(bare->fragment(), std::nullopt);
  EXPECT_EQ(empty->query(), std::optional<std::string_view>(""));
  EXPECT_EQ(empty->fragment(), std::optional<std::string_view>(""));
  EXPECT_EQ(empty->href(), "https://app.kolva.example/p?#");
}

TEST(UrlParse, OpaquePathForNonSpecialSchemes) {
  auto url = parse("mailto:Someone@Elsewhere.example?subject=hi");
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->has_opaque_path());
  EXPECT_FALSE(url->is_special());
  EXPECT_FALSE(url->has_host());
  EXPECT_EQ(url->pathname(), "Someone@Elsewhere.example");
  EXPECT_EQ(url->query(), std::optional<std::string_view>("subject=hi"));
  EXPECT_EQ(url->origin(), "null");
}

TEST(UrlSetQuery, ReplacesEncodesAndRemoves) {
  auto url = parse("https://user@app.kolva.example:8443/app/plotweaver?old=1#frag");
  ASSERT_TRUE(url);
  url->set_query("kvb=1&next=/a b#c'd");
  EXPECT_EQ(url->href(), "https://user@app.kolva.example:8443/app/plotweaver?kvb=1&next=/a%20b%23c%27d#frag");
  EXPECT_EQ(url->query(), std::optional<std::string_view>("kvb=1&next=/a%20b%23c%27d"));
  EXPECT_EQ(url->fragment(), std::optional<std::string_view>("frag"));
  EXPECT_EQ(url->host(), "app.kolva.example");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->username(), "user");

  url->set_query("");
  EXPECT_EQ(url->href(), "https://user@app.kolva.example:8443/app/plotweaver?#frag");
  url->set_query(std::nullopt);
  EXPECT_EQ(url->href(), "https://user@app.kolva.example:8443/app/plotweaver#frag");
  EXPECT_EQ(url->query(), std::nullopt);

  // Non-special schemes keep the apostrophe, as their parser does.
  auto other = parse("kolva://localhost/index.html");
  ASSERT_TRUE(other);
  other->set_query("a='b'");
  EXPECT_EQ(other->href(), "kolva://localhost/index.html?a='b'");
}

TEST(UrlSetQuery, RemovingTheQueryStripsTrailingSpacesOfAnOpaquePath) {
  // Without a '?' or '#' after them, trailing spaces would not survive a
  // second parse; the result of removing the query must.
  struct {
    std::string_view input, href;
  } cases[] = {
      {"a:b ?", "a:b"},
      {"a:b  ?q=1", "a:b"},
      {"a: ?", "a:"},
      {"a:b ?q#f", "a:b #f"},
      {"a:b c?q", "a:b c"},
  };
  for (const auto& c : cases) {
    auto url = parse(c.input);
    ASSERT_TRUE(url) << c.input;
    url->set_query(std::nullopt);
    EXPECT_EQ(url->href(), c.href) << c.input;
    auto again = parse(url->href());
    ASSERT_TRUE(again) << url->href();
    EXPECT_EQ(again->href(), url->href());
  }
}

TEST(UrlSetQuery, KeepsPathsThatNeedTheDotPrefix) {
  auto url = parse("web+demo:/.//not-a-host/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "web+demo:/.//not-a-host/");
  EXPECT_EQ(url->pathname(), "//not-a-host/");
  url->set_query("x");
  EXPECT_EQ(url->href(), "web+demo:/.//not-a-host/?x");
}

TEST(UrlValue, CopiesOutliveTheOriginal) {
  std::optional<kv::url::Url> copy;
  {
    auto url = parse("https://app.kolva.example/p?q#f");
    ASSERT_TRUE(url);
    copy = *url;
  }
  EXPECT_EQ(copy->host(), "app.kolva.example");
  EXPECT_EQ(copy->pathname(), "/p");
  EXPECT_EQ(copy->query(), std::optional<std::string_view>("q"));
  auto relative = parse("x", &*copy);
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->href(), "https://app.kolva.example/x");
}

TEST(DefaultPort, KnowsTheSpecialSchemes) {
  EXPECT_EQ(kv::url::default_port("https"), 443);
  EXPECT_EQ(kv::url::default_port("wss"), 443);
  EXPECT_EQ(kv::url::default_port("http"), 80);
  EXPECT_EQ(kv::url::default_port("ws"), 80);
  EXPECT_EQ(kv::url::default_port("ftp"), 21);
  EXPECT_EQ(kv::url::default_port("file"), std::nullopt);
  EXPECT_EQ(kv::url::default_port("kolva"), std::nullopt);
  EXPECT_EQ(kv::url::default_port("HTTPS"), std::nullopt);
}

}  // namespace
