#include <kv/config/app_context.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using kv::config::build_app_context;
using kv::config::EmbeddedAssetTable;

TEST(AppContext, IdentityAndPackage) {
  auto ctx = build_app_context(EmbeddedAssetTable::built_in());
  EXPECT_EQ(ctx.config.product_name, "Kolva-plotweaver");
  EXPECT_EQ(ctx.config.version, "1.0.0");
  EXPECT_EQ(ctx.config.identifier, "qz.kolva.desktop.plotweaver");
  EXPECT_EQ(ctx.config.frontend_dir, "../dist-stub");
  EXPECT_EQ(ctx.config.bundle_icons.size(), 5u);
  EXPECT_EQ(ctx.config.bundle_icons.back(), "desktop-icons/icon.ico");
  EXPECT_FALSE(ctx.config.csp.has_value());
  EXPECT_FALSE(ctx.config.freeze_prototype);
  EXPECT_EQ(ctx.package.name, "Kolva-plotweaver");
  EXPECT_EQ(ctx.package.version, (kv::fw::SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(ctx.package.description, "Kolva desktop standalone \xE2\x80\x94 plotweaver");
  EXPECT_EQ(ctx.package.code_name, "kolva_plotweaver");
  EXPECT_TRUE(ctx.authority.has_app_permissions());
  ASSERT_TRUE(ctx.global_scripts.has_value());
  EXPECT_EQ(ctx.global_scripts->size(), 1u);
  EXPECT_EQ(ctx.names.interface_global, "__KOLVA_IPC__");
  EXPECT_EQ(ctx.names.ipc_scheme, "kvipc");
  EXPECT_EQ(ctx.names.app_scheme, "kvapp");
}

TEST(AppContext, PlaceholderPageIsStoredCompressedAndServedWhole) {
  auto table = EmbeddedAssetTable::built_in();
  auto stored = table.stored("/index.html");
  ASSERT_TRUE(stored.has_value());
  auto page = table.get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_LT(stored->size(), page->size());
  EXPECT_EQ(page->size(), 472u);
  EXPECT_TRUE(page->starts_with("<!doctype html>\n<!--"));
  EXPECT_TRUE(page->ends_with("<html><body></body></html>\n"));
  for (auto path : {"/", "/index.htm", "index.html", "/other.html", ""}) EXPECT_FALSE(table.get(path)) << path;
  EXPECT_EQ(table.list(), std::vector<std::string>{"/index.html"});
}

TEST(AppContext, CorruptBrotliIsNotServed) {
  static const std::uint8_t junk[] = {0x1b, 0xff, 0x00, 0x12};
  EmbeddedAssetTable table({{"/x.html", junk}});
  EXPECT_FALSE(table.get("/x.html"));
}

TEST(AppContext, WindowIcon) {
  auto icon = kv::config::default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  int transparent = 0, partial = 0;
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) {
    transparent += icon.rgba[i] == 0;
    partial += icon.rgba[i] > 0 && icon.rgba[i] < 255;
  }
  EXPECT_EQ(transparent, 547);
  EXPECT_GT(partial, 0);  // anti-aliased edges
}

}  // namespace
