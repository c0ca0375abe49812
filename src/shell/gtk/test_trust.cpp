#include "shell/gtk/test_trust.hpp"

#include <cstdlib>
#include <string_view>

namespace zm::shell::gtk {

std::optional<TestTrust> test_trust() {
    if constexpr (ZM_TEST_TLS_TRUST) {
        const char* file = std::getenv("ZOLMAR_TEST_TRUST_CERT");
        const char* hosts = std::getenv("ZOLMAR_TEST_TRUST_HOSTS");
        if (!file || !hosts) return std::nullopt;
        TestTrust trust{.certificate_file = file, .hosts = {}};
        std::string_view list(hosts);
        while (!list.empty()) {
            const auto comma = list.find(',');
            if (const auto host = list.substr(0, comma); !host.empty()) trust.hosts.emplace_back(host);
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
        return trust;
    }
    return std::nullopt;
}

}  // namespace zm::shell::gtk
