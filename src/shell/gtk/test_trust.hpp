#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zm::shell::gtk {

// The end-to-end suite's certificate and the hosts it is trusted for.
struct TestTrust {
    std::string certificate_file;
    std::vector<std::string> hosts;
};

// Read from ZOLMAR_TEST_TRUST_CERT and ZOLMAR_TEST_TRUST_HOSTS (comma-separated) in a test
// build; a normal build has no such switch and always answers nullopt.
std::optional<TestTrust> test_trust();

}  // namespace zm::shell::gtk
