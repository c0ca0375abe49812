#pragma once

#include <expected>
#include <string>

#include "shell/app.hpp"

namespace zm::desktop {

// Starts a browser sign-in: a fresh random state is kept pending (replacing any earlier one) and
// the service's sign-in page opens in the system browser with it. Its return arrives as a
// "zolmar://signin" deep link. The error is the opener's text; the state stays pending then.
std::expected<void, std::string> browser_sign_in(App& app);

}  // namespace zm::desktop
