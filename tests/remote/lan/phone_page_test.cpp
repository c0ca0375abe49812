#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "base/encoding.hpp"
#include "remote/lan/phone_page.hpp"

namespace zm::remote::lan {
namespace {

std::string between(std::string_view text, std::string_view open, std::string_view close) {
    const auto start = text.find(open);
    if (start == std::string_view::npos) return {};
    const auto from = start + open.size();
    return std::string(text.substr(from, text.find(close, from) - from));
}

std::string csp_hash(const std::string& text) {
    Bytes digest(crypto_hash_sha256_BYTES);
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return "'sha256-" + base64_encode(digest) + "'";
}

// The page's policy names its one script and one style by hash; an edit of either that is not
// carried into the policy would leave the phone with a dead page.
TEST(PhonePage, ThePolicyAllowsExactlyThePagesOwnScriptAndStyle) {
    const std::string_view page = phone_page_html();
    const std::string policy = between(page, "http-equiv=\"Content-Security-Policy\" content=\"", "\"");
    ASSERT_FALSE(policy.empty());
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
    EXPECT_NE(policy.find("connect-src 'self'"), std::string::npos);
    EXPECT_NE(policy.find("img-src data:"), std::string::npos);
    EXPECT_NE(policy.find("script-src " + csp_hash(between(page, "<script>", "</script>")) + ";"),
              std::string::npos);
    EXPECT_NE(policy.find("style-src " + csp_hash(between(page, "<style>", "</style>")) + ";"),
              std::string::npos);
    EXPECT_EQ(page.find("<script", page.find("<script>") + 1), std::string_view::npos) << "one script only";
}

}  // namespace
}  // namespace zm::remote::lan
