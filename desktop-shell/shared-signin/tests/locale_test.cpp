/*
 * Checks which locale names count as Persian, using a table of names and expected answers.
 */
#include <gtest/gtest.h>

#include <kv/signin/locale.hpp>

namespace {

struct Case {
  const char* text;
  bool persian;
};

class PersianLocale : public ::testing::TestWithParam<Case> {};

TEST_P(PersianLocale, Rule) {
  EXPECT_EQ(kv::signin::is_persian_locale(GetParam().text), GetParam().persian) << GetParam().text;
}

// The ends are trimmed and the part before "_", "-", "." or "@" must equal fa, fas, per, pes or
// prs in either case. "far" and "pers" fail because a prefix is not enough, and "fa IR" because a
// space is no separator. The last literal is split so that the "a" is not read as part of the hex
// escape.
INSTANTIATE_TEST_SUITE_P(Table, PersianLocale,
                         ::testing::Values(Case{"fa", true}, Case{"fa_IR.UTF-8", true},
                                           Case{"FA-ir", true}, Case{"fas", true},
                                           Case{"per@latin", true}, Case{"pes.UTF-8", true},
                                           Case{"prs_AF", true}, Case{"  fa_IR \n", true},
                                           Case{"\u00a0fa\u3000", true},  // Unicode white space
                                           Case{"", false}, Case{"   ", false},
                                           Case{"en_US.UTF-8", false}, Case{"far", false},
                                           Case{"f", false}, Case{"_fa", false},
                                           Case{"fa IR", false}, Case{"C", false},
                                           Case{"pers", false}, Case{"\xef\xbc\xa6" "a", false}));

}  // namespace
