#include "config/app_context.hpp"

#include <gtest/gtest.h>

#include "base/encoding.hpp"
#include "config/build_settings.hpp"

namespace zm::config {
namespace {

TEST(AppContext, ConfigurationAndFacilitySettings) {
    const auto context = build_app_context(AssetTable::built_in(), "https://zolmar.app", "S0VZ");
    ASSERT_TRUE(context);
    const AppConfig& config = context->config;
    EXPECT_EQ(config.product_name, "Zolmar");
    EXPECT_EQ(config.version, "1.10.1");
    EXPECT_EQ(config.identifier, "vosk.zolmar.desktop");
    EXPECT_EQ(config.capabilities, (std::vector<std::string>{"zolmar-remote", "zolmar-hud", "zolmar-popup"}));
    ASSERT_EQ(config.facility_settings.size(), 2u);
    EXPECT_EQ(dump(config.facility_settings.at("deep-link")), R"({"desktop":{"schemes":["zolmar"]}})");
    EXPECT_EQ(dump(config.facility_settings.at("updater")),
              R"({"endpoints":["https://zolmar.app/desktop/latest.json"],"pubkey":"S0VZ",)"
              R"("windows":{"installMode":"passive"}})");
    EXPECT_EQ(context->deep_link_schemes(), std::vector<std::string>{"zolmar"});
    EXPECT_EQ(context->updater_endpoint(), "https://zolmar.app/desktop/latest.json");
    EXPECT_EQ(context->default_window_icon.rgba.size(), 4096u);
}

TEST(AppContext, PackageInfo) {
    const auto context = build_app_context(AssetTable::built_in(), "https://zolmar.app", "");
    ASSERT_TRUE(context);
    const AppPackageInfo& info = context->package_info;
    EXPECT_EQ(info.name, "Zolmar");
    EXPECT_EQ(info.authors, "Zolmar");
    EXPECT_EQ(info.lower_name, "zolmar");
    EXPECT_EQ(info.description, "Zolmar for Windows: zolmar.app in a window of its own");
    EXPECT_EQ(info.version, (SemVer{1, 10, 1, "", ""}));
    EXPECT_GT(info.version, *SemVer::parse("1.9.9"));
    EXPECT_LT(info.version, *SemVer::parse("1.10.2"));
    EXPECT_EQ(info.version.to_string(), "1.10.1");
}

// The build's updater key is the Base64 of a whole minisign public-key file: two lines of 56
// characters, a comment naming the key id and the key itself (algorithm, id, Ed25519 key).
TEST(AppContext, BuildsUpdaterKeyHasTheMinisignFileForm) {
    ASSERT_EQ(UPDATER_PUBLIC_KEY.size(), 152u);
    const auto file = base64_decode(UPDATER_PUBLIC_KEY);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 114u);
    const std::string text(file->begin(), file->end());
    ASSERT_EQ(text[56], '\n');
    ASSERT_EQ(text[113], '\n');
    EXPECT_TRUE(text.starts_with("untrusted comment: minisign public key"));
    const auto key = base64_decode(text.substr(57, 56));
    ASSERT_TRUE(key);
    ASSERT_EQ(key->size(), 42u);
    EXPECT_EQ((*key)[0], 'E');
    EXPECT_EQ((*key)[1], 'd');
    // The comment's key id is the key's 8 id bytes, little-endian, in upper-case hex.
    std::string id;
    for (int i = 9; i >= 2; --i) id += hex_string(std::span(&(*key)[i], 1));
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(text.substr(40, 16), id);
}

TEST(SemVer, ParsesAndOrders) {
    EXPECT_FALSE(SemVer::parse("1.10"));
    EXPECT_FALSE(SemVer::parse("01.1.1"));
    EXPECT_FALSE(SemVer::parse("1.1.1-"));
    EXPECT_FALSE(SemVer::parse("1.1.1-01"));
    EXPECT_FALSE(SemVer::parse("v1.1.1"));
    const char* ascending[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                               "1.9.9",        "1.10.1",        "1.10.2",           "2.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        const auto a = SemVer::parse(ascending[i]);
        const auto b = SemVer::parse(ascending[i + 1]);
        ASSERT_TRUE(a && b) << ascending[i];
        EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[i + 1];
    }
    EXPECT_EQ(*SemVer::parse("1.2.3+build.5"), *SemVer::parse("1.2.3"));
}

}  // namespace
}  // namespace zm::config
