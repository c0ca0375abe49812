// Small page calls, the way the service page makes most of its calls: an echo-sized JSON argument
// through the page API (`window.__zm.invoke`, one user message with its reply through the
// program's web-process extension, checked and delivered by the bridge) beside the least that road
// can be: a bare extension of its own (bare_reply_extension.cpp) in a web context of its own, whose
// page sends the same argument as JSON text in one user message, which the view answers with the
// text itself. For comparison, in the same rounds: the same call as a custom-scheme request of
// the bridge (the road small calls took before, and still take without the extension), and a
// script message handler with reply (another road a page has to the view).
//
// Each sample is one call, timed by the page: the pages come from a loopback HTTP server with the
// headers that isolate them across origins, which gives their clock a fine step (printed; a page
// that is not isolated ends the run). Prints the p50 and p99 of one call per path and a verdict per
// target: the page API at most 1.2x the bare extension at p50 and at p99, each ratio taken within
// an interleaved round and judged on the median round. Needs a display (scripts/bench.sh starts a
// virtual one).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <expected>
#include <map>
#include <string>
#include <thread>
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
constexpr int CALLS_PER_ROUND = 2000;
constexpr double TARGET = 1.2;

// `paths` names each road's one call; `round(name, calls)` times that many calls one at a time.
constexpr const char* ROUND_SCRIPT = R"JS(
const ARGS = { cmd: 'remote_get_state', n: 1, text: 'hello' };
window.round = async (name, calls) => {
  const call = paths[name];
  const times = [];
  for (let c = 0; c < calls; c++) {
    const start = performance.now();
    const value = await call(ARGS);
    times.push(performance.now() - start);
    if (!value || value.n !== 1) throw new Error('a wrong answer');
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

std::string page(const char* paths) {
    return std::string("<!doctype html><meta charset=\"utf-8\"><title>calls</title><script>const paths = ") + paths +
           ";" + ROUND_SCRIPT + "</script>";
}

// Serves the bench's pages on a loopback port, each with the headers that isolate a page across
// origins (the page clock's step is fine only then); any other path is not found.
class PageServer {
public:
    explicit PageServer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        // Lives until the program ends, which it does with _Exit.
        std::thread([this] { serve(); }).detach();
    }
    // "http://127.0.0.1:PORT", or empty when the server did not start.
    std::string origin() const { return port_ ? "http://127.0.0.1:" + std::to_string(port_) : ""; }

private:
    void serve() {
        for (int client; (client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ::close(client)) {
            std::string request;
            char chunk[2048];
            for (ssize_t n; request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 &&
                            (n = ::read(client, chunk, sizeof chunk)) > 0;)
                request.append(chunk, static_cast<std::size_t>(n));
            const auto start = request.find(' ') + 1;
            const auto page = pages_.find(request.substr(start, request.find(' ', start) - start));
            const std::string body = page == pages_.end() ? "not found" : page->second;
            const std::string answer = std::string(page == pages_.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
                                       "\r\nContent-Type: text/html; charset=utf-8\r\n"
                                       "Cross-Origin-Opener-Policy: same-origin\r\n"
                                       "Cross-Origin-Embedder-Policy: require-corp\r\n"
                                       "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\n\r\n" + body;
            for (std::size_t sent = 0; sent < answer.size();) {
                const ssize_t n = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
        }
    }

    std::map<std::string, std::string> pages_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
};

// The bare extension's view: every "say" is answered with its own text.
gboolean echo_said(WebKitWebView*, WebKitUserMessage* message, gpointer) {
    if (std::string_view(webkit_user_message_get_name(message)) != "say") return FALSE;
    GVariant* text = webkit_user_message_get_parameters(message);
    // The reply takes its own reference to the parameters.
    webkit_user_message_send_reply(message, webkit_user_message_new("said", text ? text : g_variant_new_string("")));
    return TRUE;
}

struct Path {
    std::string name;
    WebKitWebView* view = nullptr;
    std::vector<double> samples;
    std::vector<double> round_p50, round_p99;  // of each round's samples
};


// Runs `body` as an async function in the view's page and hands back its result as JSON, or the
// engine's error.
std::expected<Json, std::string> try_run_in(WebKitWebView* view, const char* body) {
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
    if (!wait.error.empty()) return std::unexpected(wait.error);
    return Json::parse(wait.json);
}

Json run_in(WebKitWebView* view, const char* body) {
    auto result = try_run_in(view, body);
    if (!result) {
        std::fprintf(stderr, "page script failed: %s (running: %s)\n", result.error().c_str(), body);
        std::_Exit(4);
    }
    return *result;
}

// While an isolated page loads, its view may move to another web process: a script sent then
// fails, and is sent again.
bool page_ready(WebKitWebView* view) {
    const auto ready = try_run_in(view, "return typeof round === 'function' && typeof paths === 'object';");
    return ready && *ready == true;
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
    PageServer server({
        {"/program.html",
         page("{ 'page API': (args) => window.__zm.invoke('echo', args),"
              "  'custom scheme': async (args) => (await fetch('zolmar-ipc://localhost/json/echo',"
              "    { method: 'POST', body: JSON.stringify(args), cache: 'no-store' })).json() }")},
        {"/bare.html",
         page("{ 'bare extension': (args) => new Promise((resolve) => __bareSay(JSON.stringify(args), resolve))"
              "    .then(JSON.parse),"
              "  'script message': (args) => window.webkit.messageHandlers.echo.postMessage(args) }")},
    });
    const std::string origin = server.origin();
    if (origin.empty()) {
        std::fprintf(stderr, "the page server did not start\n");
        return 3;
    }

    // The program's side: the page API, the permission check's place, the dispatcher; its page
    // may load from the bench's server.
    gtk::GtkEventLoop loop;
    gtk::WebContext web(loop, std::nullopt);
    web.load_web_extension(gtk::web_extension_folder(), {origin});
    gtk::GtkWindowBackend windows(loop, web);
    web.set_call_gate([](const std::string&, const std::string&,
                         const PageOrigin&) -> std::optional<std::string> { return std::nullopt; });
    web.set_call_sink([](Call call) {
        if (call.command != "echo") return call.responder.reject("Command " + call.command + " not found");
        call.responder.resolve(OrderedJson::parse(dump(std::get<Json>(call.payload))));
    });
    if (!windows.create({.label = "program", .url = origin + "/program.html", .title = "program"})) return 3;

    // The reference: a web context of its own whose web processes load only the bare extension,
    // and a view that answers its messages; the same view has a script message handler with reply.
    WebKitWebContext* bare_context = webkit_web_context_new();
    const std::string bare_extensions = (gtk::web_extension_folder().parent_path().parent_path() /
                                         "zolmar-bench" / "bare-reply-extension")
                                            .string();
    webkit_web_context_set_web_extensions_directory(bare_context, bare_extensions.c_str());
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::echo",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer) -> gboolean {
                         webkit_script_message_reply_return_value(reply, value);
                         return TRUE;
                     }),
                     nullptr);
    auto* bare = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", bare_context, "user-content-manager", content, nullptr));
    g_signal_connect(bare, "user-message-received", G_CALLBACK(&echo_said), nullptr);
    GtkWidget* bare_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(bare_window), "reference");
    gtk_container_add(GTK_CONTAINER(bare_window), GTK_WIDGET(bare));
    gtk_widget_show_all(bare_window);
    webkit_web_view_load_uri(bare, (origin + "/bare.html").c_str());

    WebKitWebView* program = nullptr;
    for (const auto& window : windows.windows())
        if (window->label() == "program") program = window->web_view();
    if (!program) return 3;
    // [0] is judged against [1]; the others are for comparison.
    std::vector<Path> paths{{"page API", program}, {"bare extension", bare}, {"custom scheme", program},
                            {"script message", bare}};
    for (WebKitWebView* view : {program, bare}) {
        for (int i = 0; i < 500 && !page_ready(view); ++i) g_usleep(10000);
        if (!page_ready(view)) {
            std::fprintf(stderr, "a bench page did not load\n");
            return 3;
        }
        if (run_in(view, "return self.crossOriginIsolated;") != true) {
            std::fprintf(stderr, "a bench page is not isolated across origins: its clock is too coarse to time one call\n");
            return 3;
        }
    }
    const double resolution = std::max(run_in(program, "return resolution();").get<double>(),
                                       run_in(bare, "return resolution();").get<double>());
    const auto round_of = [](const Path& path, int calls) {
        const std::string script = "return await round('" + path.name + "', " + std::to_string(calls) + ");";
        return run_in(path.view, script.c_str());
    };
    for (auto& path : paths) round_of(path, CALLS_PER_ROUND / 4);  // warm-up, not counted
    for (int r = 0; r < ROUNDS; ++r) {
        // Each round in another order, so that no path always follows the same one; the two
        // judged run one after the other.
        std::vector<Path*> order{&paths[2], &paths[0], &paths[1], &paths[3]};
        if (r % 2) std::ranges::reverse(order);
        for (Path* path : order) {
            std::vector<double> times;
            for (const double ms : round_of(*path, CALLS_PER_ROUND)) times.push_back(ms);
            path->round_p50.push_back(percentile(times, 0.5));
            path->round_p99.push_back(percentile(times, 0.99));
            path->samples.insert(path->samples.end(), times.begin(), times.end());
        }
    }
    std::printf("small page calls: %d interleaved rounds of %d single calls a path; page clock step %.3f ms "
                "(pages isolated across origins)\n",
                ROUNDS, CALLS_PER_ROUND, resolution);
    std::printf("%-15s | %9s | %9s\n", "path", "p50 ms", "p99 ms");
    for (const auto& path : paths)
        std::printf("%-15s | %9.4f | %9.4f\n", path.name.c_str(), percentile(path.samples, 0.5),
                    percentile(path.samples, 0.99));
    // Each ratio within one round, where the two pages ran one after the other, so that a spell of
    // load elsewhere on the machine weighs on both.
    std::vector<double> p50, p99;
    for (int r = 0; r < ROUNDS; ++r) {
        p50.push_back(paths[0].round_p50[r] / paths[1].round_p50[r]);
        p99.push_back(paths[0].round_p99[r] / paths[1].round_p99[r]);
    }
    std::printf("reference: a bare web-process extension's user message with reply, echoing the argument's JSON "
                "text\n");
    const bool met_p50 = bench::verdict(
        {"page API / bare extension user message at p50 of single calls", bench::Bound::at_most, TARGET, "x"}, p50);
    const bool met_p99 = bench::verdict(
        {"page API / bare extension user message at p99 of single calls", bench::Bound::at_most, TARGET, "x"}, p99);
    std::fflush(stdout);
    std::_Exit(met_p50 && met_p99 ? 0 : 1);
}
