#include <kv/fw/acl/command_authority.hpp>
#include <kv/url/url.hpp>

#include <gtest/gtest.h>

#include "alloc_count.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace acl = kv::fw::acl;

std::shared_ptr<const acl::LabelPattern> label(const char* text) {
  return std::make_shared<const acl::LabelPattern>(*acl::LabelPattern::compile(text));
}

std::shared_ptr<const acl::RemotePattern> remote(const char* text) {
  return std::make_shared<const acl::RemotePattern>(*acl::RemotePattern::compile(text));
}

kv::url::Url url(const char* text) { return *kv::url::parse(text); }

// Two commands granted to local pages and to one remote origin in windows
// "main" and "w-*", and one command granted only through a web-view label.
class CheckTest : public ::testing::Test {
 protected:
  static acl::CommandAuthority make(bool has_app_permissions, acl::CommandGrants denied = {}) {
    const std::vector windows{label("main"), label("w-*")};
    const acl::GrantList two{
        {acl::LocalOrigin{}, windows, {}, std::nullopt},
        {acl::RemoteOrigin{remote("https://app.example.test")}, windows, {}, std::nullopt},
    };
    acl::CommandGrants allowed;
    allowed.emplace("do_thing", two);
    allowed.emplace("plugin:event|listen", two);
    allowed.emplace("by_webview",
                    acl::GrantList{{acl::RemoteOrigin{remote("https://app.example.test")},
                                    {label("nowhere")},
                                    {label("panel-*")},
                                    std::nullopt}});
    return acl::CommandAuthority({}, std::move(allowed), std::move(denied), {}, {},
                                 has_app_permissions);
  }

  const kv::url::Url app_ = url("https://app.example.test/some/page?x=1");
  const kv::url::Url foreign_ = url("https://elsewhere.example/");
  acl::CommandAuthority authority_ = make(true);
};

TEST_F(CheckTest, RemoteCallerInGrantedWindowGetsTheMatchingGrant) {
  auto r = authority_.check("do_thing", {"w-3", "w-3", false, &app_});
  ASSERT_TRUE(r.has_value()) << r.error().text();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_TRUE(std::holds_alternative<acl::RemoteOrigin>((*r)[0].origin));
  EXPECT_EQ(&(*r)[0], &authority_.allowed().at("do_thing")[1]);
}

TEST_F(CheckTest, LocalCallerGetsTheLocalGrant) {
  auto r = authority_.check("plugin:event|listen", {"main", "main", true, nullptr});
  ASSERT_TRUE(r.has_value()) << r.error().text();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_TRUE(std::holds_alternative<acl::LocalOrigin>((*r)[0].origin));
}

TEST_F(CheckTest, RefusalsNameTheWholeKey) {
  struct Case {
    const char* key;
    acl::CallerInfo caller;
  };
  const Case cases[] = {
      {"no_such_command", {"main", "main", true, nullptr}},
      {"plugin:window|close", {"main", "main", false, &app_}},
      {"do_thing", {"other", "other", false, &app_}},      // window matches no pattern
      {"do_thing", {"Main", "Main", true, nullptr}},       // case counts
      {"do_thing", {"main", "main", false, &foreign_}},    // origin matches no grant
      {"do_thing", {"main", "main", false, nullptr}},      // remote without an address
      {"by_webview", {"main", "other", false, &app_}},     // web-view label only
  };
  for (const Case& c : cases) {
    auto r = authority_.check(c.key, c.caller);
    ASSERT_FALSE(r.has_value()) << c.key << " in " << c.caller.window_label;
    EXPECT_EQ(r.error().text(), std::string("Command ") + c.key + " not allowed by ACL");
  }
}

TEST_F(CheckTest, WebviewLabelPatternGrantsAlone) {
  auto r = authority_.check("by_webview", {"nothing-like-it", "panel-1", false, &app_});
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->size(), 1u);
}

TEST_F(CheckTest, ChannelFetchIsNeverRefused) {
  for (bool local : {true, false}) {
    auto r = authority_.check(acl::CHANNEL_FETCH_KEY, {"any", "any", local, local ? nullptr : &foreign_});
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_TRUE(r->empty());
  }
}

TEST_F(CheckTest, WithoutAppPermissionsLocalShellCommandsPass) {
  const acl::CommandAuthority open = make(false);
  EXPECT_TRUE(open.check("anything_at_all", {"any", "any", true, nullptr}).has_value());
  // Only local callers, and only the application's own (unprefixed) keys.
  EXPECT_EQ(open.check("anything_at_all", {"any", "any", false, &app_}).error().text(),
            "Command anything_at_all not allowed by ACL");
  EXPECT_EQ(open.check("plugin:window|close", {"main", "main", true, nullptr}).error().text(),
            "Command plugin:window|close not allowed by ACL");
  // With the flag set the same local call is checked like any other.
  EXPECT_FALSE(authority_.check("anything_at_all", {"any", "any", true, nullptr}).has_value());
}

// A permission set with no keys at all: every key is refused, whatever its
// length, unless the local application's own keys pass without app
// permissions.
TEST(EmptyTableTest, RefusesEveryKey) {
  const acl::CommandAuthority checked({}, {}, {}, {}, {}, true);
  const acl::CommandAuthority open({}, {}, {}, {}, {}, false);
  const kv::url::Url app = url("https://app.example.test/");
  for (const std::string key : {"", "k", "do_thing", "plugin:window|close", "plugin:window|set_title_bar_style_now"}) {
    const acl::CallerInfo local{"main", "main", true, nullptr};
    EXPECT_EQ(checked.check(key, local).error().text(), "Command " + key + " not allowed by ACL") << key;
    EXPECT_FALSE(checked.check(key, {"main", "main", false, &app}).has_value()) << key;
    EXPECT_EQ(open.check(key, local).has_value(), !key.starts_with("plugin:")) << key;
  }
  EXPECT_FALSE(acl::CommandAuthority().check("do_thing", {"main", "main", false, &app}).has_value());
}

TEST_F(CheckTest, DenialWinsOverAGrant) {
  acl::CommandGrants denied;
  denied.emplace("do_thing", acl::GrantList{});
  const acl::CommandAuthority a = make(true, std::move(denied));
  EXPECT_EQ(a.check("do_thing", {"main", "main", true, nullptr}).error().text(),
            "Command do_thing not allowed by ACL");
  EXPECT_TRUE(a.check("plugin:event|listen", {"main", "main", true, nullptr}).has_value());
}

TEST_F(CheckTest, CopiesAndMovesKeepTheirOwnIndex) {
  auto original = std::make_unique<acl::CommandAuthority>(make(true));
  acl::CommandAuthority copy(*original);
  acl::CommandAuthority assigned;
  assigned = *original;
  original.reset();  // a stale index would now point into freed nodes
  acl::CommandAuthority moved(std::move(copy));
  for (const acl::CommandAuthority* a : {&moved, &assigned}) {
    auto r = a->check("do_thing", {"main", "main", false, &app_});
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(&(*r)[0], &a->allowed().at("do_thing")[1]);
  }
}

TEST(MatchedGrantsTest, KeepsEveryGrantPastItsInlineRoom) {
  const std::vector windows{label("*")};
  acl::GrantList many(12, acl::CommandGrant{acl::LocalOrigin{}, windows, {}, std::nullopt});
  acl::CommandGrants allowed;
  allowed.emplace("k", many);
  const acl::CommandAuthority a({}, std::move(allowed), {}, {}, {}, true);
  auto r = a.check("k", {"x", "x", true, nullptr});
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(&(*r)[i], &a.allowed().at("k")[i]);
}

// Grants of one key that carry different label patterns are each matched on
// their own patterns.
TEST(MatchedGrantsTest, EachGrantKeepsItsOwnLabels) {
  const std::vector a{label("a-*")};
  const std::vector b{label("b-*")};
  acl::GrantList grants{{acl::LocalOrigin{}, a, {}, std::nullopt},
                        {acl::LocalOrigin{}, b, {}, std::nullopt},
                        {acl::LocalOrigin{}, b, {}, std::nullopt},
                        {acl::LocalOrigin{}, a, {}, std::nullopt}};
  acl::CommandGrants allowed;
  allowed.emplace("k", grants);
  const acl::CommandAuthority auth({}, std::move(allowed), {}, {}, {}, true);
  const acl::GrantList& stored = auth.allowed().at("k");
  auto in_b = auth.check("k", {"b-1", "b-1", true, nullptr});
  ASSERT_TRUE(in_b.has_value());
  ASSERT_EQ(in_b->size(), 2u);
  EXPECT_EQ(&(*in_b)[0], &stored[1]);
  EXPECT_EQ(&(*in_b)[1], &stored[2]);
  auto in_a = auth.check("k", {"a-1", "a-1", true, nullptr});
  ASSERT_TRUE(in_a.has_value());
  ASSERT_EQ(in_a->size(), 2u);
  EXPECT_EQ(&(*in_a)[0], &stored[0]);
  EXPECT_EQ(&(*in_a)[1], &stored[3]);
  EXPECT_FALSE(auth.check("k", {"c-1", "c-1", true, nullptr}).has_value());
}

TEST_F(CheckTest, NeitherGrantingNorRefusingAllocates) {
  const acl::CallerInfo caller{"w-7", "w-7", false, &app_};
  const acl::CallerInfo foreign{"w-7", "w-7", false, &foreign_};
  const std::string long_key(acl::Refusal::kInlineKey, 'k');
  const std::size_t before = kv::fw::acl::testing::allocations_on_this_thread();
  std::size_t granted = 0;
  std::size_t refused = 0;
  for (int i = 0; i < 100; ++i) {
    auto r = authority_.check("do_thing", caller);
    granted += r.has_value() ? r->size() : 0;
    refused += authority_.check("do_thing", foreign).has_value() ? 0 : 1;  // origin not granted
    refused += authority_.check("plugin:nosuch|thing", caller).has_value() ? 0 : 1;  // unknown plugin
    refused += authority_.check(long_key, caller).has_value() ? 0 : 1;
  }
  EXPECT_EQ(kv::fw::acl::testing::allocations_on_this_thread() - before, 0u);
  EXPECT_EQ(granted, 100u);
  EXPECT_EQ(refused, 300u);
  // The counter does see the refusal's text being made, and a key longer
  // than the refusal keeps inline being copied.
  auto r = authority_.check("a_command_nobody_granted", caller);
  ASSERT_FALSE(r.has_value());
  std::size_t mark = kv::fw::acl::testing::allocations_on_this_thread();
  EXPECT_EQ(r.error().text(), "Command a_command_nobody_granted not allowed by ACL");
  EXPECT_GT(kv::fw::acl::testing::allocations_on_this_thread(), mark);
  mark = kv::fw::acl::testing::allocations_on_this_thread();
  auto longer = authority_.check(long_key + "k", caller);
  EXPECT_GT(kv::fw::acl::testing::allocations_on_this_thread(), mark);
  ASSERT_FALSE(longer.has_value());
  EXPECT_EQ(longer.error().text(), "Command " + long_key + "k not allowed by ACL");
}

// A refusal is read after the call's own key is gone: the page's command
// text is dropped once the check has answered. Refusals of keys the table
// holds, of denied keys, and of keys it does not hold (short or long) all
// keep naming the key, through copies too.
TEST_F(CheckTest, RefusalsOutliveTheCallersKey) {
  const acl::CommandAuthority denying = make(true, {{"plugin:window|close", {}}});
  const acl::CallerInfo foreign{"main", "main", false, &foreign_};
  const std::string long_key(acl::Refusal::kInlineKey + 1, 'k');
  struct Case {
    const acl::CommandAuthority* authority;
    std::string key;
  };
  const Case cases[] = {
      {&authority_, "do_thing"},             // in the table, origin not granted
      {&denying, "plugin:window|close"},     // denied
      {&authority_, "no_such_command"},      // not in the table
      {&authority_, long_key},               // not in the table, past the inline room
  };
  for (const Case& c : cases) {
    std::optional<acl::Refusal> kept;
    {
      auto key = std::make_unique<std::string>(c.key);
      auto r = c.authority->check(*key, foreign);
      ASSERT_FALSE(r.has_value()) << c.key;
      kept.emplace(r.error());
      key->assign(key->size(), '#');  // what a reused buffer would read
    }
    const acl::Refusal copy = *kept;
    acl::Refusal assigned("placeholder");
    assigned = copy;
    kept.reset();
    EXPECT_EQ(copy.text(), "Command " + c.key + " not allowed by ACL");
    EXPECT_EQ(assigned.key(), c.key);
  }
}

// Patterns that name one origin, one origin and port, a host suffix or a
// path, against addresses with and without a user name, a port and a path:
// each grant is found exactly when its pattern's rules say so.
TEST(OriginPatternTest, EachFormAgreesWithItsRules) {
  const std::vector windows{label("*")};
  acl::CommandGrants allowed;
  for (const char* pattern : {"https://app.example.test", "https://app.example.test:8443", "https://*.example.test",
                              "https://app.example.test/only/*"}) {
    allowed.emplace(pattern, acl::GrantList{{acl::RemoteOrigin{remote(pattern)}, windows, {}, std::nullopt}});
  }
  const acl::CommandAuthority a({}, std::move(allowed), {}, {}, {}, true);
  struct Case {
    const char* address;
    bool exact, port, suffix, path;
  };
  const Case cases[] = {
      {"https://app.example.test/", true, false, true, false},
      {"https://app.example.test:443/x", true, false, true, false},
      {"https://user@app.example.test/", true, false, true, false},
      {"https://user:pw@app.example.test:8443/", false, true, false, false},
      {"https://app.example.test:8443/only/x", false, true, false, false},
      {"https://app.example.test/only/x?q#f", true, false, true, true},
      {"https://a.b.example.test/", false, false, true, false},
      {"https://a.example.test:8443/", false, false, false, false},
      {"http://app.example.test/", false, false, false, false},
      {"https://app.example.test.evil/", false, false, false, false},
      {"https://example.test/", false, false, false, false},
  };
  for (const Case& c : cases) {
    const kv::url::Url u = url(c.address);
    const acl::CallerInfo caller{"main", "main", false, &u};
    EXPECT_EQ(a.check("https://app.example.test", caller).has_value(), c.exact) << c.address;
    EXPECT_EQ(a.check("https://app.example.test:8443", caller).has_value(), c.port) << c.address;
    EXPECT_EQ(a.check("https://*.example.test", caller).has_value(), c.suffix) << c.address;
    EXPECT_EQ(a.check("https://app.example.test/only/*", caller).has_value(), c.path) << c.address;
  }
}

// Label literals of many lengths, as exact texts and as "text*", and
// labels one byte off them: each grant the check finds is one whose pattern
// matches the caller's label, and no other.
TEST(LabelPatternCheckTest, CheckAgreesWithThePatterns) {
  const std::vector<std::string> texts{"a", "ab", "abc", "main", "main2", "battle-", "private", "privates",
                                       "eight-by", "nine-byte", "fifteen-bytes-x", "sixteen-bytes-xx",
                                       "seventeen-bytes-x"};
  std::vector<std::string> patterns;
  for (const std::string& t : texts) {
    patterns.push_back(t);
    patterns.push_back(t + "*");
  }
  patterns.emplace_back("b?t[a-z]le-*");
  acl::CommandGrants allowed;
  for (const std::string& p : patterns) {
    allowed.emplace(p, acl::GrantList{{acl::LocalOrigin{}, {label(p.c_str())}, {}, std::nullopt},
                                      {acl::RemoteOrigin{remote("https://app.example.test")}, {}, {label(p.c_str())},
                                       std::nullopt}});
  }
  const acl::CommandAuthority a({}, std::move(allowed), {}, {}, {}, true);
  const kv::url::Url app = url("https://app.example.test");
  std::vector<std::string> labels = texts;
  for (const std::string& t : texts) {
    labels.push_back(t + "-1");
    labels.push_back(t.substr(0, t.size() - 1));
    labels.push_back(t.substr(1));
    std::string other = t;
    other.back() = other.back() == 'z' ? 'y' : 'z';
    labels.push_back(other);
  }
  labels.emplace_back("");
  labels.emplace_back("bat-le-7");
  for (const std::string& p : patterns) {
    const auto pattern = *acl::LabelPattern::compile(p);
    for (const std::string& l : labels) {
      // The local grant names the window's label, the remote one the web view's.
      EXPECT_EQ(a.check(p, {l, "none", true, nullptr}).has_value(), pattern.matches(l)) << p << " window " << l;
      EXPECT_EQ(a.check(p, {"none", l, false, &app}).has_value(), pattern.matches(l)) << p << " web view " << l;
    }
  }
}

// One key granted to many origin patterns at once, exact ones, host
// suffixes and those that read the path: each caller gets exactly the grants
// whose pattern matches its address, in grant order.
TEST(OriginPatternTest, ManyPatternsOfOneKeyAgreeWithThePatterns) {
  const char* patterns[] = {
      "https://app.example.test",         "https://*.example.test",          "https://studio.example.test",
      "https://app.example.test:8443",    "http://app.example.test",         "https://*.test",
      "https://*pp.example.test",         "https://app.example.test/only/*", "https://*",
      "https://a-rather-long-host-name.example.test", "https://*.a-rather-long-suffix.example.test",
      "https://*.x",                      "wss://app.example.test",          "https://[::1]:8443",
  };
  acl::GrantList grants;
  for (const char* p : patterns) {
    grants.push_back({acl::RemoteOrigin{remote(p)}, {label("*")}, {}, std::nullopt});
  }
  acl::CommandGrants allowed;
  allowed.emplace("k", grants);
  const acl::CommandAuthority a({}, std::move(allowed), {}, {}, {}, true);
  const acl::GrantList& stored = a.allowed().at("k");
  for (const char* address : {"https://app.example.test", "https://app.example.test:8443", "https://studio.example.test",
                              "https://x.app.example.test", "http://app.example.test", "https://example.test",
                              "https://app.example.test/only/page", "https://user@app.example.test",
                              "https://a-rather-long-host-name.example.test",
                              "https://b.a-rather-long-suffix.example.test", "https://a.x", "https://x",
                              "wss://app.example.test", "https://[::1]:8443", "https://elsewhere.example"}) {
    const kv::url::Url u = url(address);
    std::vector<const acl::CommandGrant*> expected;
    for (const acl::CommandGrant& g : stored) {
      if (std::get<acl::RemoteOrigin>(g.origin).pattern->matches(u)) expected.push_back(&g);
    }
    auto r = a.check("k", {"main", "main", false, &u});
    std::vector<const acl::CommandGrant*> got;
    if (r) {
      for (std::size_t i = 0; i < r->size(); ++i) got.push_back(&(*r)[i]);
    }
    EXPECT_EQ(got, expected) << address;
  }
}

// Many grants of one key, mixing origins and labels: every one that fits
// is found, in grant order, past the answer's inline room.
TEST(MatchedGrantsTest, KeepsEveryFittingGrantInOrder) {
  acl::GrantList grants;
  for (int i = 0; i < 150; ++i) {
    const char* origin = i % 3 == 0 ? "https://app.example.test" : i % 3 == 1 ? "https://*.example.test" : "https://b.test";
    grants.push_back({acl::RemoteOrigin{remote(origin)}, {label(i % 2 == 0 ? "main" : "other")}, {}, std::nullopt});
  }
  acl::CommandGrants allowed;
  allowed.emplace("k", grants);
  const acl::CommandAuthority a({}, std::move(allowed), {}, {}, {}, true);
  const acl::GrantList& stored = a.allowed().at("k");
  const kv::url::Url app = url("https://app.example.test");
  auto r = a.check("k", {"main", "main", false, &app});
  ASSERT_TRUE(r.has_value());
  std::vector<const acl::CommandGrant*> expected;
  for (int i = 0; i < 150; ++i) {
    if (i % 2 == 0 && i % 3 != 2) expected.push_back(&stored[static_cast<std::size_t>(i)]);
  }
  ASSERT_EQ(r->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(&(*r)[i], expected[i]) << i;
  // A copy, as a call keeps its grants, lists the same ones.
  acl::MatchedGrants copy;
  copy = *r;
  ASSERT_EQ(copy.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(&copy[i], expected[i]) << i;
}

// Tables of many keys, some sharing their first and last bytes and length,
// some granted and denied at once: every key finds its own grants, and keys
// next to them (one byte more, cut short, one byte changed) are refused.
TEST(KeyIndexTest, EveryKeyOfALargeTableFindsItsOwnGrants) {
  const std::vector windows{label("*")};
  acl::CommandGrants allowed;
  acl::CommandGrants denied;
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i) {
    keys.push_back("plugin:group|cmd_" + std::to_string(i % 10) + "_" + std::to_string(i / 10) + "_end");
  }
  for (const char* k : {"", "a", "ab", "abc", "abcd", "abcde", "abcdefgh", "abcdefghi", "abcdefgh12345678",
                        "abcdefgh12345678x", "abcdefgh-2345678xyz", "abcdefgh12345678xyz", "plugin:window|inner_size",
                        "plugin:window|inner_sizf"}) {
    keys.emplace_back(k);
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Each key gets a number of grants of its own, to tell the runs apart.
    allowed.emplace(keys[i], acl::GrantList(1 + i % 3, acl::CommandGrant{acl::LocalOrigin{}, windows, {}, std::nullopt}));
    if (i % 7 == 0) denied.emplace(keys[i], acl::GrantList{});
  }
  denied.emplace("only_denied", acl::GrantList{});
  const acl::CommandAuthority a({}, std::move(allowed), std::move(denied), {}, {}, true);
  const acl::CallerInfo local{"x", "x", true, nullptr};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto r = a.check(keys[i], local);
    if (i % 7 == 0) {
      EXPECT_FALSE(r.has_value()) << keys[i];
      continue;
    }
    ASSERT_TRUE(r.has_value()) << keys[i];
    ASSERT_EQ(r->size(), 1 + i % 3) << keys[i];
    EXPECT_EQ(&(*r)[0], &a.allowed().at(keys[i])[0]);
    EXPECT_FALSE(a.check(keys[i] + "x", local).has_value());
    // A key that differs in any one byte is another key.
    for (std::size_t at = 0; at < keys[i].size(); ++at) {
      std::string other = keys[i];
      other[at] = static_cast<char>(other[at] ^ 0x20);
      if (!a.allowed().contains(other)) {
        EXPECT_FALSE(a.check(other, local).has_value()) << other;
      }
    }
    EXPECT_FALSE(a.check(keys[i].substr(0, keys[i].size() / 2) + "?", local)
                     .has_value());
  }
  EXPECT_EQ(a.check("only_denied", local).error().text(), "Command only_denied not allowed by ACL");
}

// A caller's profile is only read against the permission set it was made
// for: a copy of the same set, or another one, refuses what the profile's own
// set grants.
TEST_F(CheckTest, AProfileFitsOnlyTheSetItWasMadeFor) {
  const acl::CallerInfo caller{"main", "main", false, &app_};
  const acl::CallerProfile profile = authority_.profile(caller);
  ASSERT_TRUE(authority_.check("do_thing", profile).has_value());
  const acl::CommandAuthority copy = authority_;
  const acl::CommandAuthority other = make(true);
  for (const acl::CommandAuthority* a : {&copy, &other}) {
    auto r = a->check("do_thing", profile);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "Command do_thing not allowed by ACL");
    EXPECT_TRUE(a->check("do_thing", a->profile(caller)).has_value());
  }
  // A profile made for no set fits nothing.
  EXPECT_FALSE(authority_.check("do_thing", acl::CallerProfile{}).has_value());
}

// More distinct caller conditions than one word of a profile holds: each
// origin's caller is granted its own key and refused every other.
TEST(ProfileTest, ConditionsPastTheFirstSixtyFourFitAsTheirPatternsSay) {
  acl::CommandGrants allowed;
  std::vector<std::string> origins;
  for (int i = 0; i < 150; ++i) {
    origins.push_back("https://host-" + std::to_string(i) + ".example.test");
    allowed.emplace("k" + std::to_string(i),
                    acl::GrantList{{acl::RemoteOrigin{remote(origins.back().c_str())}, {label("main")}, {}, std::nullopt}});
  }
  const acl::CommandAuthority a({}, std::move(allowed), {}, {}, {}, true);
  for (int i : {0, 63, 64, 65, 127, 128, 149}) {
    const kv::url::Url u = url(origins[static_cast<std::size_t>(i)].c_str());
    const acl::CallerProfile profile = a.profile({"main", "main", false, &u});
    for (int k = 0; k < 150; ++k) {
      EXPECT_EQ(a.check("k" + std::to_string(k), profile).has_value(), k == i) << i << " " << k;
    }
  }
}

}  // namespace
