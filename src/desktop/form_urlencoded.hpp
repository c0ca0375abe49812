#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zm::desktop {

// The application/x-www-form-urlencoded byte serializer: ASCII letters and digits and "*-._"
// stay, a space becomes "+", every other byte "%" and two upper-case hex digits.
std::string form_encode(std::string_view text);

// A query read as form data: pairs split at "&" (empty ones skipped), name and value split at the
// first "=", "+" read as a space, percent escapes decoded. Decoded text is made valid UTF-8, since
// it ends up in JSON and page scripts.
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query);

}  // namespace zm::desktop
