/*
 * Checks two steps for installer file names: the cleaning, which gives either a bare name or an
 * error text, and the choice of an installer kind from the name's ending. A table drives one
 * parameterised test of the cleaning, and single tests add further cases. The kind test passes its
 * names in directly, so it does not depend on the cleaning.
 */
#include <gtest/gtest.h>

#include "kv/shell/update/installer_name.hpp"

namespace upd = kv::shell::update;

namespace {

struct NameCase {
    std::string filename;
    std::string expected;  // the cleaned name, or the error text
    bool ok;
};

class CleanInstallerName : public ::testing::TestWithParam<NameCase> {};

TEST_P(CleanInstallerName, GivesTheSafeBaseNameOrRefuses) {
    const auto& c = GetParam();
    const auto got = upd::clean_installer_name(c.filename);
    if (c.ok) {
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(*got, c.expected);
    } else {
        ASSERT_FALSE(got.has_value()) << *got;
        EXPECT_EQ(got.error(), c.expected);
    }
}

// Slashes and backslashes both end a directory part. The last two rows fix the length limit: 124
// letters plus ".deb" make 128 characters and pass, while 125 make 129 and are refused, not cut
// short.
INSTANTIATE_TEST_SUITE_P(
    Table, CleanInstallerName,
    ::testing::Values(NameCase{"../../Setup Tool 2.EXE", "SetupTool2.EXE", true},
                      NameCase{"...app.deb...", "app.deb", true},
                      NameCase{"C:\\Users\\me\\kolva_1.2-3.msi", "kolva_1.2-3.msi", true},
                      NameCase{"///", "bad installer name", false},
                      NameCase{"...", "bad installer name", false},
                      NameCase{"", "bad installer name", false},
                      NameCase{std::string(124, 'a') + ".deb", std::string(124, 'a') + ".deb", true},
                      NameCase{std::string(125, 'a') + ".deb", "bad installer name", false}));

TEST(CleanInstallerName, NonAsciiIsDroppedAndLeadingDotsRemoved) {
    // The Persian letters go, and the dot they leave in front goes with them.
    EXPECT_EQ(upd::clean_installer_name("dir/\xd9\xbe\xd9\x84.AppImage").value(), "AppImage");
}

TEST(CleanInstallerName, LengthIsCountedAfterCleaning) {
    // The raw name has 50 + 124 + 4 = 178 characters, and exactly 128 once the spaces are gone.
    EXPECT_TRUE(upd::clean_installer_name(std::string(50, ' ') + std::string(124, 'a') + ".deb").has_value());
}

TEST(InstallerKind, TestedCaseInsensitivelyByEnding) {
    EXPECT_EQ(upd::installer_kind("SetupTool2.EXE"), upd::InstallerKind::Exe);
    EXPECT_EQ(upd::installer_kind("x.Msi"), upd::InstallerKind::Msi);
    EXPECT_EQ(upd::installer_kind("x.AppImage"), upd::InstallerKind::AppImage);
    EXPECT_EQ(upd::installer_kind("app.deb"), upd::InstallerKind::Deb);
    EXPECT_EQ(upd::installer_kind("setup.zip"), std::nullopt);
    // The dot belongs to the ending, so a bare "deb" has no kind.
    EXPECT_EQ(upd::installer_kind("deb"), std::nullopt);
    EXPECT_EQ(upd::installer_kind("x.deb.zip"), std::nullopt);
}

}  // namespace
