#include <gtest/gtest.h>

#include <vector>

#include "kv/base/semver.hpp"

namespace {

using kv::base::SemVer;

struct VersionCase {
  const char* text;
  bool ok;
};

class SemVerParse : public testing::TestWithParam<VersionCase> {};

TEST_P(SemVerParse, FollowsSemanticVersioning) {
  auto v = SemVer::parse(GetParam().text);
  EXPECT_EQ(v.has_value(), GetParam().ok) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Table, SemVerParse,
                         testing::Values(VersionCase{"1.0.0", true}, VersionCase{"1.2.3-rc.1+b.5", true},
                                         VersionCase{"1.0", false}, VersionCase{"01.0.0", false},
                                         VersionCase{"1.0.0-01", false}, VersionCase{"1.0.0-", false},
                                         VersionCase{"1.0.0.0", false}, VersionCase{"a.b.c", false},
                                         VersionCase{"18446744073709551616.0.0", false}));

TEST(SemVer, Parts) {
  auto v = SemVer::parse("2.10.3-beta.2+exp.sha");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 2u);
  EXPECT_EQ(v->minor, 10u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre_release, "beta.2");
  EXPECT_EQ(v->build, "exp.sha");
}

TEST(SemVerPrecedence, OrdersReleasesAndPreReleases) {
  // Each one comes before the next.
  const std::vector<const char*> ascending = {
      "0.9.99",        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
      "1.0.0-beta.11", "1.0.0-rc.1",  "1.0.0",         "1.0.1",            "1.2.0",      "1.10.0",
      "2.0.0"};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const auto a = SemVer::parse(ascending[i]);
      const auto b = SemVer::parse(ascending[j]);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(kv::base::precedence(*a, *b), i <=> j) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(SemVerPrecedence, BuildMetadataDoesNotCount) {
  EXPECT_EQ(kv::base::precedence(*SemVer::parse("1.2.3+build.7"), *SemVer::parse("1.2.3")),
            std::strong_ordering::equal);
  EXPECT_EQ(kv::base::precedence(*SemVer::parse("1.2.3-rc.1+a"), *SemVer::parse("1.2.3-rc.1+b")),
            std::strong_ordering::equal);
}

}  // namespace
