// Drives the real GTK shell backend without the application: one window whose local page
// calls commands through the bridge. Every call is printed as a JSON line; "echo" answers with
// its payload from another thread, "fail" rejects, "drop" is never answered. The page reports
// its results with "report" and ends its calls with "done"; the probe then shows a pop-up-like
// window ("probe note") without activating it, prints "ready", and exits when its standard
// input closes. Used by the end-to-end suite.
#include <unistd.h>

#include <cstdio>
#include <thread>

#include <glib-unix.h>

#include <gtk/gtk.h>

#include "base/json.hpp"
#include "config/asset_table.hpp"
#include "shell/gtk/gtk_loop.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/web_context.hpp"

namespace {

using namespace zm;
using namespace zm::shell;

constexpr const char* PAGE = R"HTML(<!doctype html><meta charset="utf-8"><title>probe</title><script>
const z = window.__zm;
const report = (name, result) => z.invoke('report', { name, result });
const settle = (p) => p.then((value) => ({ value: value instanceof ArrayBuffer ? [...new Uint8Array(value)] : value }),
                            (error) => ({ error }));
(async () => {
  const json = { text: 'zolmar \u2028 \u00e9 "q" \\ <\/script>', n: [1, -2.5, 1e300], nested: { ok: true, none: null } };
  await report('json', await settle(z.invoke('echo', json)));
  const all = new Uint8Array(256).map((_, i) => i);
  await report('bytes', await settle(z.invoke('echo', all.buffer)));
  await report('view', await settle(z.invoke('echo', new Uint8Array([7, 8, 9]).subarray(1))));
  await report('fail', await settle(z.invoke('fail', { why: 'no' })));
  await report('drop', await settle(z.invoke('drop', {})));
  await report('odd name', await settle(z.invoke('plugin:window|start_dragging', {})));
  await z.invoke('done', {});
})();
</script>)HTML";

void print(const Json& line) {
    std::printf("%s\n", dump(line).c_str());
    std::fflush(stdout);
}

// A small always-on-top window in the bottom-right corner of the primary work area, shown
// without taking the focus, as the notification pop-up is.
void show_note(gtk::GtkWindowBackend& windows) {
    constexpr PhysicalSize SIZE{372, 148};
    constexpr int MARGIN = 14;
    WindowOptions note{
        .label = "note", .url = "/note.html", .local = true, .title = "probe note", .visible = false};
    note.resource_hook = [](const std::string&) -> std::optional<LocalResource> {
        return LocalResource{
            .status = 200, .content_type = "text/html", .headers = {}, .body = "<body></body>"};
    };
    note.resizable = false;
    note.decorations = false;
    note.transparent = true;
    note.always_on_top = true;
    note.skip_taskbar = true;
    note.focusable = false;
    auto window = windows.create(note);
    const auto area = windows.primary_monitor();
    if (!window || !area) return;
    (*window)->set_physical_size(SIZE);
    (*window)->set_physical_position({area->position.x + area->size.width - MARGIN - SIZE.width,
                                      area->position.y + area->size.height - MARGIN - SIZE.height});
    (*window)->show_without_focus();
    print({{"work_area", {area->position.x, area->position.y, area->size.width, area->size.height}},
           {"scale", area->scale}});
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) return 2;
    gtk::GtkEventLoop loop;
    gtk::WebContext web(loop, std::nullopt);
    gtk::GtkWindowBackend windows(loop, web);
    const auto assets = config::AssetTable::built_in();
    web.set_assets(&assets);
    web.set_call_sink([&windows](Call call) {
        const Json payload =
            std::holds_alternative<Json>(call.payload) ? std::get<Json>(call.payload) : Json();
        print({{"call", call.command},
               {"window", call.window_label},
               {"local", call.origin.local},
               {"url", call.origin.url},
               {"bytes", std::holds_alternative<Bytes>(call.payload)}});
        if (call.command == "echo") {
            std::thread([call = std::move(call)]() mutable {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (auto* bytes = std::get_if<Bytes>(&call.payload)) {
                    call.responder.resolve(*bytes);
                } else {
                    call.responder.resolve(OrderedJson::parse(dump(std::get<Json>(call.payload))));
                }
            }).detach();
        } else if (call.command == "fail") {
            call.responder.reject("refused: " + dump(payload));
        } else if (call.command == "drop") {
            std::thread([call = std::move(call)] {}).detach();
        } else if (call.command == "report") {
            print({{"report", payload.value("name", "")}, {"result", payload.value("result", Json())}});
            call.responder.resolve(OrderedJson(nullptr));
        } else if (call.command == "done") {
            call.responder.resolve(OrderedJson(nullptr));
            show_note(windows);
            // Time for the window manager to map the note before the suite looks at it.
            g_timeout_add(
                800,
                [](gpointer) -> gboolean {
                    print({{"ready", true}});
                    return G_SOURCE_REMOVE;
                },
                nullptr);
        } else {
            call.responder.reject("Command " + call.command + " not found");
        }
    });
    WindowOptions options{.label = "probe", .url = "/probe.html", .local = true, .title = "probe"};
    options.resource_hook = [](const std::string& path) -> std::optional<LocalResource> {
        if (path != "/probe.html") return std::nullopt;
        return LocalResource{
            .status = 200, .content_type = "text/html; charset=utf-8", .headers = {}, .body = PAGE};
    };
    options.on_page_load = [](const std::string& url) { print({{"loaded", url}}); };
    if (!windows.create(options)) return 3;
    // A path the asset table does not hold is answered with its start page, whose refresh then
    // heads for the service.
    WindowOptions start{.label = "start", .url = "/no/such/page", .local = true, .visible = false};
    start.on_navigation = [](const std::string& url) {
        print({{"navigation", url}, {"window", "start"}});
        return url.starts_with("zolmar-app:");
    };
    if (!windows.create(start)) return 3;
    g_unix_fd_add(
        STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
        [](gint fd, GIOCondition, gpointer) -> gboolean {
            char buffer[64];
            if (read(fd, buffer, sizeof buffer) <= 0) std::_Exit(0);
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    gtk_main();
    return 1;
}
