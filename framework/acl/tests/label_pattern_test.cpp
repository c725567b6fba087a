/*
 * Runs LabelPattern against a table of patterns and labels, then checks which patterns compile
 * refuses and that text returns the source unchanged. Each table row becomes its own test and
 * compiles its pattern afresh. A pattern must cover the whole label, case included.
 */
#include <kv/fw/acl/label_pattern.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using kv::fw::acl::LabelPattern;

struct LabelCase {
  const char* pattern;
  const char* label;
  bool matches;
};

class LabelMatch : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelMatch, Table) {
  const LabelCase& c = GetParam();
  auto p = LabelPattern::compile(c.pattern);
  // Ends the row before p is dereferenced without a value; the streamed p.error() is evaluated
  // only when the assertion fails.
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(p->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
}

// "abcbc" fits "a*b*c" only when a star is retried with a longer run: the shortest runs stop at
// the first "c" and leave "bc" over. In "[]]" the first "]" is a member of the class, and in
// "[a-]" the hyphen is literal.
INSTANTIATE_TEST_SUITE_P(
    WindowPatterns, LabelMatch,
    ::testing::Values(
        // Patterns of the usual kinds: a name, and prefixes.
        LabelCase{"main", "main", true}, LabelCase{"main", "mainx", false},
        LabelCase{"main", "Main", false}, LabelCase{"main", "", false},
        LabelCase{"battle-*", "battle-", true},
        LabelCase{"battle-*", "battle-7", true},
        LabelCase{"battle-*", "battle", false},
        LabelCase{"battle-*", "Battle-7", false},
        LabelCase{"battle-*", "game", false},
        LabelCase{"private-*", "private-x", true}, LabelCase{"private-*", "private-a/b.c", true},
        LabelCase{"private-*", "xprivate-x", false},
        // The rest of the language.
        LabelCase{"*", "", true}, LabelCase{"a*b*c", "aXbYc", true},
        LabelCase{"a*b*c", "abcbc", true}, LabelCase{"a*b*c", "aXbYcZ", false},
        LabelCase{"*-7", "battle-7", true}, LabelCase{"win-?", "win-1", true},
        LabelCase{"win-?", "win-", false}, LabelCase{"win-?", "win-12", false},
        LabelCase{"win-?", "win-\xc3\xa9", true},  // one character, two bytes
        LabelCase{"[abc]x", "bx", true}, LabelCase{"[abc]x", "dx", false},
        LabelCase{"w[0-9]", "w5", true}, LabelCase{"w[0-9]", "wa", false},
        LabelCase{"[!x]y", "ay", true}, LabelCase{"[!x]y", "xy", false},
        LabelCase{"[]]", "]", true}, LabelCase{"[a-]", "-", true},
        LabelCase{"*[0-9]", "tab-3", true}, LabelCase{"*[0-9]", "tab-x", false},
        LabelCase{"m?in*", "main-2", true}, LabelCase{"[A-Z]*", "main", false}));

TEST(LabelPatternCompile, RefusesBrokenClasses) {
  // Three of these never close their bracket; "w[z-a]" does, but its range runs backwards.
  for (const char* bad : {"main[", "[abc", "[!", "w[z-a]"}) {
    auto p = LabelPattern::compile(bad);
    ASSERT_FALSE(p.has_value()) << bad;
    EXPECT_NE(p.error().find(bad), std::string::npos) << p.error();
  }
}

TEST(LabelPatternCompile, KeepsItsText) {
  EXPECT_EQ(LabelPattern::compile("battle-*")->text(), "battle-*");
}

}  // namespace
