#include "config/asset_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/build_settings.hpp"

namespace zm::config {
namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string as_text(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// The start page as the build should have stored it: the source file with the service origin filled in.
std::string expected_index_page() {
    std::string page = read_text(std::string(ZM_SOURCE_DIR) + "/pages/dist/index.html");
    const std::string_view marker = "@ZOLMAR_SITE@";
    for (std::size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at)) {
        page.replace(at, marker.size(), SITE);
        at += SITE.size();
    }
    return page;
}

std::span<const std::uint8_t> index_stream() {
    for (const StoredAsset& entry : stored_assets()) {
        if (entry.key == "/index.html") return entry.brotli;
    }
    ADD_FAILURE() << "no /index.html in the built-in table";
    return {};
}

// The window size in bits announced by a Brotli stream header (WBITS), read the way a decoder does.
std::optional<int> window_bits(std::span<const std::uint8_t> stream) {
    if (stream.empty()) return std::nullopt;
    const unsigned bits = stream[0];  // the code is at most 7 bits, read from the low end
    if ((bits & 1) == 0) return 16;
    const unsigned three = (bits >> 1) & 7;
    if (three != 0) return 17 + static_cast<int>(three);
    const unsigned next = (bits >> 4) & 7;
    if (next == 1) return std::nullopt;  // reserved
    if (next != 0) return 8 + static_cast<int>(next);
    return 17;
}

TEST(BuiltInAssets, HoldTheSupportHudAndTheStartPage) {
    const auto entries = AssetTable::built_in().entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, "/hud.html");
    EXPECT_EQ(entries[1].key, "/index.html");
}

TEST(BuiltInAssets, SupportHudDecodesToItsSource) {
    const std::optional<Bytes> page = AssetTable::built_in().get("/hud.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(as_text(*page), read_text(std::string(ZM_SOURCE_DIR) + "/pages/dist/hud.html"));
}

TEST(BuiltInAssets, StartPageDecodesToTheSourceWithTheSiteFilledIn) {
    const std::optional<Bytes> page = AssetTable::built_in().get("/index.html");
    ASSERT_TRUE(page);
    const std::string text = as_text(*page);
    EXPECT_EQ(text, expected_index_page());
    EXPECT_NE(text.find("content=\"0; url=" + std::string(SITE) + "/?src=desktop\""), std::string::npos);
}

TEST(BuiltInAssets, StartPageStreamUsesA22BitWindow) {
    const auto stream = index_stream();
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(window_bits(stream), 22);
}

TEST(BrotliDecode, DecodesCompleteStreams) {
    // brotli --quality=11 --lgwin=22 of an empty file and of 100000 'z's; the second grows the output
    // buffer several times over.
    const std::vector<std::uint8_t> empty{0x3b};
    const std::vector<std::uint8_t> zs{0x5b, 0x9f, 0x86, 0x81, 0x5f, 0x42, 0x2f,
                                       0x1e, 0x0b, 0x04, 0xb2, 0xfc, 0x02, 0x00};

    const std::optional<Bytes> none = brotli_decode(empty);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    const std::optional<Bytes> many = brotli_decode(zs);
    ASSERT_TRUE(many);
    EXPECT_EQ(many->size(), 100000u);
    EXPECT_TRUE(std::all_of(many->begin(), many->end(), [](std::uint8_t b) { return b == 'z'; }));
}

TEST(BrotliDecode, RefusesEveryTruncationOfTheStartPage) {
    const auto stream = index_stream();
    ASSERT_FALSE(stream.empty());
    for (std::size_t length = 0; length < stream.size(); ++length) {
        EXPECT_FALSE(brotli_decode(stream.first(length))) << "cut to " << length << " bytes";
    }
}

TEST(BrotliDecode, RefusesCorruptStreams) {
    const auto stream = index_stream();
    ASSERT_GE(stream.size(), 2u);
    const std::vector<std::uint8_t> original(stream.begin(), stream.end());

    std::vector<std::uint8_t> trailing = original;
    trailing.push_back(0);

    // 1, 000, 001: the window code that only a large-window stream may use.
    std::vector<std::uint8_t> bad_window = original;
    bad_window[0] = 0x11;

    const std::vector<std::uint8_t> garbage(64, 0xff);

    const struct {
        const char* name;
        const std::vector<std::uint8_t>& stream;
    } cases[] = {{"trailing byte", trailing}, {"bad window", bad_window}, {"garbage", garbage}};
    for (const auto& c : cases) {
        EXPECT_FALSE(brotli_decode(c.stream)) << c.name;
    }
}

// A table of our own, made from the one stream we know is good, so the key that answered tells which
// candidate won.
class Resolution : public ::testing::Test {
protected:
    void SetUp() override {
        good_ = index_stream();
        ASSERT_FALSE(good_.empty());
        bad_ = std::vector<std::uint8_t>(good_.begin(), good_.end());
        bad_.pop_back();
        page_ = brotli_decode(good_);
        ASSERT_TRUE(page_);
    }

    std::vector<StoredAsset> with_index() const {
        return {
            {"/index.html", good_}, {"/hud.html", good_}, {"/a/index.html", good_},
            {"/50%.html", good_},   {"/5%a.html", good_}, {"/%g1.html", good_},
            {"/broken.html", bad_}, {"/b", bad_},         {"/b.html", good_},
        };
    }

    std::span<const std::uint8_t> good_;
    std::vector<std::uint8_t> bad_;
    std::optional<Bytes> page_;
};

TEST_F(Resolution, PicksTheFirstCandidateThatDecodes) {
    const std::vector<StoredAsset> entries = with_index();
    const AssetTable table(entries);
    const struct {
        std::string_view request;
        std::string_view key;
    } cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/hud.html", "/hud.html"},
        {"/hud.html/", "/hud.html"},
        {"/hud", "/hud.html"},
        {"/hud/", "/hud.html"},
        {"/%68ud.html", "/hud.html"},
        {"/h%75d", "/hud.html"},
        {"/hud%2Ehtml", "/hud.html"},
        {"/a", "/a/index.html"},
        {"/a/", "/a/index.html"},
        {"/favicon.ico", "/index.html"},
        {"/nope", "/index.html"},
        // Only one trailing "/" goes, and it goes before decoding.
        {"/hud.html//", "/index.html"},
        {"/a%2F", "/index.html"},
        // A "%" without two hex digits after it is an ordinary character.
        {"/50%", "/50%.html"},
        {"/50%25", "/50%.html"},
        {"/50%zz", "/index.html"},
        {"/5%a.html", "/5%a.html"},
        {"/5%a", "/5%a.html"},
        {"/%g1", "/%g1.html"},
        // A page that fails to decode is passed over for the next candidate.
        {"/b", "/b.html"},
        {"/broken", "/index.html"},
        {"/broken.html", "/index.html"},
    };
    for (const auto& c : cases) {
        const std::optional<LocalPage> found = table.resolve(c.request);
        ASSERT_TRUE(found) << "\"" << c.request << "\"";
        EXPECT_EQ(found->key, c.key) << "\"" << c.request << "\"";
        EXPECT_EQ(found->bytes, *page_) << "\"" << c.request << "\"";
    }
}

TEST_F(Resolution, FailsWithoutAStartPageToFallBackOn) {
    std::vector<StoredAsset> absent = with_index();
    std::erase_if(absent, [](const StoredAsset& e) { return e.key == "/index.html"; });
    std::vector<StoredAsset> corrupt = absent;
    corrupt.push_back({"/index.html", bad_});

    for (const std::vector<StoredAsset>* entries : {&absent, &corrupt}) {
        const AssetTable table(*entries);
        for (std::string_view request : {"", "/", "/nope", "/broken", "/a/b"}) {
            EXPECT_FALSE(table.resolve(request)) << "\"" << request << "\"";
        }
        const std::optional<LocalPage> hud = table.resolve("/hud");
        ASSERT_TRUE(hud);
        EXPECT_EQ(hud->key, "/hud.html");
    }
}

TEST_F(Resolution, GetAnswersExactKeysOnly) {
    const std::vector<StoredAsset> entries = with_index();
    const AssetTable table(entries);
    EXPECT_EQ(table.get("/hud.html"), page_);
    EXPECT_FALSE(table.get("/hud"));
    EXPECT_FALSE(table.get("hud.html"));
    EXPECT_FALSE(table.get("/broken.html"));
}

}  // namespace
}  // namespace zm::config
