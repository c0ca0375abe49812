#include "desktop/sign_in.hpp"

#include "base/encoding.hpp"
#include "config/build_settings.hpp"
#include "desktop/shared.hpp"

namespace zm::desktop {
namespace {

constexpr std::size_t STATE_BYTES = 16;

}  // namespace

std::expected<void, std::string> browser_sign_in(App& app) {
    std::string state = hex_string(random_bytes(STATE_BYTES));
    const std::string page = std::string(config::SITE) + "/?desktop-signin=" + state;
    app.state<Shared>().sign_in_state.set(Shared::Stamped{std::move(state), app.clock().monotonic_now()});
    // Straight to the opener, not through the repeat filter: a second sign-in opens at once.
    return app.shell().opener.open_url(page);
}

}  // namespace zm::desktop
