// Small page calls, the way the service page makes most of its calls: an echo-sized JSON argument
// through the page API (`window.__zm.invoke`, one message with its reply through the program's
// web-process extension, checked and delivered by the bridge) beside a bare WebKitGTK page whose
// script message handler with reply answers the same argument and nothing else, in interleaved
// rounds in the same run. Prints the p50 and p99 of one call's time as the page sees it, and a
// verdict per target (the program at most 1.2x the reference at p50 and at p99, each ratio taken
// within a round and judged on the median round). For comparison, the
// same call as a custom-scheme request of the bridge (the road small calls took before, and still
// take without the extension) runs in the same rounds.
//
// Each sample is the mean of a few calls in a row, so that the page clock's coarse resolution
// (printed) does not decide the figures. Needs a display (scripts/bench.sh starts a virtual one).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "base/json.hpp"
#include "shell/gtk/gtk_loop.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/web_context.hpp"
#include "verdict.hpp"

namespace {

using namespace zm;
using namespace zm::shell;

constexpr int ROUNDS = 10;
constexpr int SAMPLES_PER_ROUND = 100;
constexpr int CALLS_PER_SAMPLE = 20;
constexpr double TARGET = 1.2;

// `call()` is the path's one call; `round(samples, calls)` times samples of calls in a row.
constexpr const char* ROUND_SCRIPT = R"JS(
const ARGS = { cmd: 'remote_get_state', n: 1, text: 'hello' };
window.round = async (samples, calls) => {
  const times = [];
  for (let s = 0; s < samples; s++) {
    const start = performance.now();
    for (let c = 0; c < calls; c++) {
      const value = await call(ARGS);
      if (!value || value.n !== 1) throw new Error('a wrong answer');
    }
    times.push((performance.now() - start) / calls);
  }
  return times;
};
// The smallest step of the page's clock, in milliseconds.
window.resolution = () => {
  let least = Infinity;
  for (let i = 0; i < 200000 && least > 0.0005; i++) {
    const a = performance.now(), b = performance.now();
    if (b > a) least = Math.min(least, b - a);
  }
  return least;
};
)JS";

std::string page(const char* call) {
    return std::string("<!doctype html><meta charset=\"utf-8\"><title>calls</title><script>") + call +
           ROUND_SCRIPT + "</script>";
}

struct Path {
    std::string name;
    WebKitWebView* view = nullptr;
    std::vector<double> samples;
    std::vector<double> round_p50, round_p99;  // of each round's samples
};

// Runs `body` as an async function in the view's page and hands back its result as JSON.
Json run_in(WebKitWebView* view, const char* body) {
    struct Wait {
        bool done = false;
        std::string json;
        std::string error;
    } wait;
    webkit_web_view_call_async_javascript_function(
        view, body, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto& w = *static_cast<Wait*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                                    result, &error);
            if (value) {
                char* json = jsc_value_to_json(value, 0);
                w.json = json ? json : "null";
                g_free(json);
                g_object_unref(value);
            } else {
                w.error = error->message;
                g_error_free(error);
            }
            w.done = true;
        },
        &wait);
    while (!wait.done) g_main_context_iteration(nullptr, TRUE);
    if (!wait.error.empty()) {
        std::fprintf(stderr, "page script failed: %s\n", wait.error.c_str());
        std::_Exit(4);
    }
    return Json::parse(wait.json);
}

bool loaded(WebKitWebView* view) {
    return run_in(view, "return typeof round === 'function' && typeof call === 'function';") == true;
}

double percentile(std::vector<double> values, double q) {
    std::ranges::sort(values);
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    gtk::GtkEventLoop loop;
    gtk::WebContext web(loop, std::nullopt);
    web.load_web_extension(gtk::web_extension_folder(), {});
    gtk::GtkWindowBackend windows(loop, web);
    // The program's side: the page API, the permission check's place, the dispatcher.
    web.set_call_gate([](const std::string&, const std::string&,
                         const PageOrigin&) -> std::optional<std::string> { return std::nullopt; });
    web.set_call_sink([](Call call) {
        if (call.command != "echo") return call.responder.reject("Command " + call.command + " not found");
        call.responder.resolve(OrderedJson::parse(dump(std::get<Json>(call.payload))));
    });
    const std::string program_page = page("const call = (args) => window.__zm.invoke('echo', args);");
    const std::string scheme_page = page(
        "const call = async (args) => (await fetch('zolmar-ipc://localhost/json/echo', "
        "{ method: 'POST', body: JSON.stringify(args), cache: 'no-store' })).json();");
    // A window of the program whose local page is `body`.
    const auto local_window = [&](const std::string& label, const std::string& body) {
        WindowOptions options{.label = label, .url = "/" + label + ".html", .local = true, .title = label};
        options.resource_hook = [label, body](const std::string& path) -> std::optional<LocalResource> {
            if (path != "/" + label + ".html") return std::nullopt;
            return LocalResource{
                .status = 200, .content_type = "text/html; charset=utf-8", .headers = {}, .body = body};
        };
        return windows.create(options).has_value();
    };
    if (!local_window("program", program_page) || !local_window("scheme", scheme_page)) return 3;

    // The reference: a bare view whose handler answers each message with its own argument.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::echo",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer) -> gboolean {
                         webkit_script_message_reply_return_value(reply, value);
                         return TRUE;
                     }),
                     nullptr);
    auto* bare = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    GtkWidget* bare_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(bare_window), "reference");
    gtk_container_add(GTK_CONTAINER(bare_window), GTK_WIDGET(bare));
    gtk_widget_show_all(bare_window);
    const std::string bare_page =
        page("const call = (args) => window.webkit.messageHandlers.echo.postMessage(args);");
    webkit_web_view_load_html(bare, bare_page.c_str(), "https://reference.invalid/");

    std::vector<Path> paths{{"program", nullptr, {}}, {"reference", bare, {}}, {"scheme", nullptr, {}}};
    for (const auto& window : windows.windows()) {
        if (window->label() == "program") paths[0].view = window->web_view();
        if (window->label() == "scheme") paths[2].view = window->web_view();
    }
    if (!paths[0].view || !paths[2].view) return 3;
    for (auto& path : paths) {
        for (int i = 0; i < 500 && !loaded(path.view); ++i) g_usleep(10000);
        if (!loaded(path.view)) {
            std::fprintf(stderr, "the %s page did not load\n", path.name.c_str());
            return 3;
        }
    }
    const double resolution = run_in(paths[0].view, "return resolution();").get<double>();
    const std::string round = "return await round(" + std::to_string(SAMPLES_PER_ROUND) + ", " +
                              std::to_string(CALLS_PER_SAMPLE) + ");";
    for (auto& path : paths) run_in(path.view, round.c_str());  // warm-up, not counted
    for (int r = 0; r < ROUNDS; ++r) {
        // Each round in another order, so that no path always follows the same one.
        std::vector<Path*> order{&paths[0], &paths[1], &paths[2]};
        std::ranges::rotate(order, order.begin() + r % 3);
        if (r % 2) std::ranges::reverse(order);
        for (Path* path : order) {
            std::vector<double> times;
            for (const double ms : run_in(path->view, round.c_str())) times.push_back(ms);
            path->round_p50.push_back(percentile(times, 0.5));
            path->round_p99.push_back(percentile(times, 0.99));
            path->samples.insert(path->samples.end(), times.begin(), times.end());
        }
    }
    std::printf(
        "small page calls: %d rounds, interleaved, of %d samples of %d calls in a row; page clock step "
        "%.3f ms\n",
        ROUNDS, SAMPLES_PER_ROUND, CALLS_PER_SAMPLE, resolution);
    std::printf("%-10s | %9s | %9s\n", "path", "p50 ms", "p99 ms");
    for (const auto& path : paths)
        std::printf("%-10s | %9.4f | %9.4f\n", path.name.c_str(), percentile(path.samples, 0.5),
                    percentile(path.samples, 0.99));
    // Each ratio within one round, where the two pages ran one after the other, so that a spell of
    // load elsewhere on the machine weighs on both.
    std::vector<double> p50, p99;
    for (int r = 0; r < ROUNDS; ++r) {
        p50.push_back(paths[0].round_p50[r] / paths[1].round_p50[r]);
        p99.push_back(paths[0].round_p99[r] / paths[1].round_p99[r]);
    }
    const bool met_p50 = bench::verdict(
        {"page API / script message with reply at p50", bench::Bound::at_most, TARGET, "x"}, p50);
    const bool met_p99 = bench::verdict(
        {"page API / script message with reply at p99", bench::Bound::at_most, TARGET, "x"}, p99);
    std::fflush(stdout);
    std::_Exit(met_p50 && met_p99 ? 0 : 1);
}
