#include "shell/gtk/web_context.hpp"

#include <memory>

#include "base/json.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/page_bridge.hpp"
#include "shell/gtk/test_trust.hpp"
#include "shell/gtk/web_extension/call_messages.hpp"
#include "shell/gtk/web_extension/navigation_gate.hpp"
#include "shell/gtk/xdg_facilities.hpp"

namespace zm::shell::gtk {
namespace {

// Bulk payloads (screen frames, file chunks) stay well below the first; a command's JSON
// arguments well below the second.
constexpr gsize MAX_BYTES_BODY = 64 * 1024 * 1024;
constexpr gsize MAX_JSON_BODY = 1024 * 1024;
constexpr gsize READ_CHUNK = 64 * 1024;

std::string content_type_for(std::string_view key) {
    const auto dot = key.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : key.substr(dot + 1);
    if (ext == "html") return "text/html; charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "json") return "application/json";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "ico") return "image/x-icon";
    return "application/octet-stream";
}

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type,
            const std::vector<std::pair<std::string, std::string>>& headers, std::string body) {
    const gsize size = body.size();
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](void* p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers)
        soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    // With headers of its own, the engine reads the type from them rather than from the
    // response's content type.
    if (!content_type.empty()) {
        soup_message_headers_replace(soup_headers, "Content-Type", content_type.c_str());
        webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Reads a request body in chunks without blocking the loop, so a large post never holds up
// other pages' calls; stops at `limit` without reading further.
class BodyReader {
public:
    using Done = std::move_only_function<void(std::expected<std::string, std::string>)>;

    static void start(WebKitURISchemeRequest* request, gsize limit, Done done) {
        GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
        if (!stream) {
            done(std::string());
            return;
        }
        (new BodyReader(stream, limit, std::move(done)))->next();
    }

private:
    BodyReader(GInputStream* stream, gsize limit, Done done)
        : stream_(stream), limit_(limit), done_(std::move(done)) {}
    ~BodyReader() { g_object_unref(stream_); }

    void next() {
        g_input_stream_read_bytes_async(stream_, READ_CHUNK, G_PRIORITY_DEFAULT, nullptr,
                                        &BodyReader::on_read, this);
    }

    static void on_read(GObject* source, GAsyncResult* result, gpointer self) {
        auto* reader = static_cast<BodyReader*>(self);
        GError* error = nullptr;
        GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        if (!bytes) {
            g_clear_error(&error);
            return reader->finish(std::unexpected(std::string("the call's payload could not be read")));
        }
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        if (size == 0) {
            g_bytes_unref(bytes);
            return reader->finish(std::move(reader->body_));
        }
        if (reader->body_.size() + size > reader->limit_) {
            g_bytes_unref(bytes);
            return reader->finish(std::unexpected(std::string("the call's payload is too large")));
        }
        reader->body_.append(data, size);
        g_bytes_unref(bytes);
        reader->next();
    }

    void finish(std::expected<std::string, std::string> body) {
        Done done = std::move(done_);
        delete this;
        done(std::move(body));
    }

    GInputStream* stream_;
    gsize limit_;
    Done done_;
    std::string body_;
};

std::vector<std::pair<std::string, std::string>> cors_headers(const std::string& origin) {
    return {{"Access-Control-Allow-Origin", origin}, {"Cache-Control", "no-store"}};
}

void finish_outcome(WebKitURISchemeRequest* request, const std::string& origin, Outcome outcome) {
    const auto headers = cors_headers(origin);
    if (!outcome) {
        finish(request, 400, "application/json", headers, dump(Json(outcome.error())));
    } else if (auto* bytes = std::get_if<Bytes>(&*outcome)) {
        finish(request, 200, "application/octet-stream", headers, std::string(bytes->begin(), bytes->end()));
    } else {
        finish(request, 200, "application/json", headers, dump(std::get<OrderedJson>(*outcome)));
    }
}

// Where a byte reply may go instead of the response: the shared memory of the calling page.
struct SlotRoute {
    std::weak_ptr<SharedMemoryReplies> replies;
    std::uint64_t page = 0;
};

}  // namespace

// One call waiting for its reply, whichever way it came. Answered on the loop thread; a call that
// is dropped unanswered still gets a rejection, so no page promise waits for ever.
class PendingReply {
public:
    using Finish = std::move_only_function<void(Outcome)>;  // on the loop thread, once

    PendingReply(EventLoop& loop, Finish finish) : loop_(loop), finish_(std::move(finish)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        if (finish_) answer(std::unexpected(std::string("the command ended without a reply")));
    }

    void answer(Outcome outcome) {
        loop_.dispatch([finish = std::exchange(finish_, nullptr), outcome = std::move(outcome)]() mutable {
            finish(std::move(outcome));
        });
    }

private:
    EventLoop& loop_;
    Finish finish_;
};

namespace {

// The answer to a custom-scheme request: the response, or a byte reply's id when the page takes
// byte replies from shared memory.
PendingReply::Finish respond_to(WebKitURISchemeRequest* request, std::string origin,
                                std::shared_ptr<std::optional<SlotRoute>> route) {
    g_object_ref(request);
    return [request, origin = std::move(origin), route = std::move(route)](Outcome outcome) {
        auto* bytes = outcome ? std::get_if<Bytes>(&*outcome) : nullptr;
        auto replies = *route ? (*route)->replies.lock() : nullptr;
        if (auto id = bytes && replies ? replies->put((*route)->page, *bytes, origin) : std::nullopt) {
            finish(request, 200, std::string(SLOT_REPLY_TYPE), cors_headers(origin), std::move(*id));
        } else {
            finish_outcome(request, origin, std::move(outcome));
        }
        g_object_unref(request);
    };
}

// The answer to a call that came as a message: the value or error as text, a byte reply lent
// from the page's slots with the answer, or its bytes in the answer when no slot takes them.
PendingReply::Finish answer_message(WebKitUserMessage* message, SlotRoute route, std::string origin) {
    g_object_ref(message);
    return [message, route = std::move(route), origin = std::move(origin)](Outcome outcome) {
        WebKitUserMessage* answer = nullptr;
        if (!outcome) {
            answer =
                webkit_user_message_new(CALL_ERROR_MESSAGE, g_variant_new_string(outcome.error().c_str()));
        } else if (auto* bytes = std::get_if<Bytes>(&*outcome)) {
            if (auto replies = route.replies.lock()) answer = replies->lend_now(route.page, *bytes, origin);
            if (!answer)
                answer = webkit_user_message_new(
                    CALL_BYTES_MESSAGE,
                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes->data(), bytes->size(), 1));
        } else {
            answer = webkit_user_message_new(
                CALL_VALUE_MESSAGE, g_variant_new_string(dump(std::get<OrderedJson>(*outcome)).c_str()));
        }
        webkit_user_message_send_reply(message, answer);
        g_object_unref(message);
    };
}

}  // namespace

namespace {

WebKitWebContext* new_web_context(const std::optional<std::filesystem::path>& storage) {
    WebKitWebsiteDataManager* data = nullptr;
    if (storage) {
        data = webkit_website_data_manager_new("base-data-directory", (*storage / "data").c_str(),
                                               "base-cache-directory", (*storage / "cache").c_str(), nullptr);
    } else {
        data = webkit_website_data_manager_new_ephemeral();
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    if (storage) {
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                     (*storage / "cookies.sqlite").c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    g_object_unref(data);
    return context;
}

}  // namespace

WebContext::WebContext(EventLoop& loop, const std::optional<std::filesystem::path>& storage)
    : loop_(loop), context_(new_web_context(storage)), downloads_(context_) {
    const std::string local(LOCAL_SCHEME), bridge(BRIDGE_SCHEME);
    webkit_web_context_register_uri_scheme(context_, local.c_str(), &WebContext::on_local_request, this,
                                           nullptr);
    webkit_web_context_register_uri_scheme(context_, bridge.c_str(), &WebContext::on_bridge_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Local pages are secure and reachable only from local pages, never from a site.
    webkit_security_manager_register_uri_scheme_as_secure(security, local.c_str());
    webkit_security_manager_register_uri_scheme_as_local(security, local.c_str());
    // Any page may fetch the bridge; what it may call is the authority's decision.
    webkit_security_manager_register_uri_scheme_as_secure(security, bridge.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, bridge.c_str());
    trust_test_certificate();
}

void WebContext::load_web_extension(const std::filesystem::path& folder,
                                    const std::vector<std::string>& main_frame_origins) {
    webkit_web_context_set_web_extensions_directory(context_, folder.c_str());
    // With the extension in every web process, a call names its document; without it (no module
    // there) the engine's Origin header is all there is to go by.
    callers_named_ = std::filesystem::exists(folder / WEB_EXTENSION_FILE);
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& origin : main_frame_origins) g_variant_builder_add(&list, "s", origin.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context_, g_variant_builder_end(&list));
}

WebKitUserContentManager* WebContext::new_content_manager() const {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    const std::string source(page_api_script());
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    return manager;
}

void WebContext::on_local_request(WebKitURISchemeRequest* request, void* self) {
    static_cast<WebContext*>(self)->serve_local(request);
}

void WebContext::on_bridge_request(WebKitURISchemeRequest* request, void* self) {
    static_cast<WebContext*>(self)->serve_bridge(request);
}

void WebContext::serve_local(WebKitURISchemeRequest* request) {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    const std::string path = raw_path && *raw_path ? raw_path : "/";
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const bool our_host = uri.starts_with(std::string(LOCAL_ORIGIN) + "/") || uri == LOCAL_ORIGIN;
    if (our_host && hooks_.resource) {
        if (auto answer = hooks_.resource(view, path)) {
            finish(request, answer->status, answer->content_type, answer->headers, std::move(answer->body));
            return;
        }
    }
    if (our_host && assets_) {
        if (auto page = assets_->resolve(path)) {
            finish(request, 200, content_type_for(page->key), {},
                   std::string(page->bytes.begin(), page->bytes.end()));
            return;
        }
    }
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void WebContext::serve_bridge(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    const std::string origin = origin_header ? origin_header : "null";
    const auto cors = cors_headers(origin);
    const char* method_text = webkit_uri_scheme_request_get_http_method(request);
    const std::string method = method_text ? method_text : "GET";
    if (method == "OPTIONS") {
        auto preflight = cors;
        preflight.emplace_back("Access-Control-Allow-Methods", "POST");
        preflight.emplace_back("Access-Control-Allow-Headers", "Content-Type");
        finish(request, 204, "", preflight, "");
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (auto id = parse_reply_path(path ? path : ""); id && method == "POST") {
        finish_outcome(request, origin,
                       slot_replies_->read(webkit_uri_scheme_request_get_web_view(request), *id, origin));
        return;
    }
    auto target = parse_bridge_path(path ? path : "");
    if (method != "POST" || !target) {
        finish(request, 400, "application/json", cors, dump(Json("not a command call")));
        return;
    }
    // Who calls what is known from the request line and the engine's own headers: a call that
    // may not be made is refused before a byte of its body is read.
    auto route = std::make_shared<std::optional<SlotRoute>>();
    auto pending = std::make_shared<PendingReply>(loop_, respond_to(request, origin, route));
    const auto label =
        hooks_.label_of ? hooks_.label_of(webkit_uri_scheme_request_get_web_view(request)) : std::nullopt;
    if (!label) {
        pending->answer(std::unexpected(std::string(NOT_A_WINDOW)));
        return;
    }
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const BridgeQuery query = read_bridge_query(uri ? uri : "");
    PageOrigin page_origin =
        callers_named_ ? page_origin_from_caller(query.caller)
                       : page_origin_from_header(
                             origin_header ? std::optional<std::string_view>(origin_header) : std::nullopt);
    if (auto refused = refusal(target->command, *label, page_origin)) {
        pending->answer(std::unexpected(std::move(*refused)));
        return;
    }
    if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request); view && query.slot_reply)
        *route = SlotRoute{.replies = slot_replies_, .page = slot_replies_->follow(view)};
    const gsize limit = target->bytes ? MAX_BYTES_BODY : MAX_JSON_BODY;
    BodyReader::start(request, limit,
                      [this, pending, target = std::move(*target), label = *label,
                       page_origin = std::move(page_origin)](auto body) mutable {
                          if (!body) return pending->answer(std::unexpected(std::move(body.error())));
                          deliver(std::move(target), *body, std::move(label), std::move(page_origin),
                                  std::move(pending));
                      });
}

std::optional<std::string> WebContext::refusal(const std::string& command, const std::string& label,
                                               const PageOrigin& origin) const {
    if (gate_) {
        if (auto refused = gate_(command, label, origin)) return refused;
    }
    if (!sink_) return "Command " + command + " not found";
    return std::nullopt;
}

void WebContext::deliver(BridgeTarget target, std::string_view body, std::string label, PageOrigin origin,
                         std::shared_ptr<PendingReply> pending) const {
    auto payload = read_call_payload(target, body);
    if (!payload) return pending->answer(std::unexpected(std::move(payload.error())));
    sink_(Call{.command = std::move(target.command),
               .payload = std::move(*payload),
               .window_label = label,
               .webview_label = label,
               .origin = std::move(origin),
               .responder = Responder([pending](Outcome outcome) { pending->answer(std::move(outcome)); })});
}

void WebContext::carry_calls(WebKitWebView* view) const {
    g_signal_connect(view, "user-message-received", G_CALLBACK(&WebContext::on_page_message),
                     const_cast<WebContext*>(this));
}

gboolean WebContext::on_page_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self) {
    if (std::string_view(webkit_user_message_get_name(message)) != PAGE_CALL_MESSAGE) return FALSE;
    static_cast<WebContext*>(self)->serve_message(view, message);
    return TRUE;
}

// The same checks as a call through the scheme, in the same order; only the caller comes from
// the message, which the extension wrote from the frame that called.
void WebContext::serve_message(WebKitWebView* view, WebKitUserMessage* message) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) {
        webkit_user_message_send_reply(
            message, webkit_user_message_new(CALL_ERROR_MESSAGE, g_variant_new_string("not a command call")));
        return;
    }
    const char* command = nullptr;
    const char* document = nullptr;
    const char* args = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &command, &document, &args);
    const SlotRoute route{.replies = slot_replies_, .page = slot_replies_->follow(view)};
    auto pending =
        std::make_shared<PendingReply>(loop_, answer_message(message, route, url_origin(document)));
    const auto label = hooks_.label_of ? hooks_.label_of(view) : std::nullopt;
    if (!label) return pending->answer(std::unexpected(std::string(NOT_A_WINDOW)));
    PageOrigin origin = page_origin_from_caller(std::string(document));
    if (auto refused = refusal(command, *label, origin))
        return pending->answer(std::unexpected(std::move(*refused)));
    deliver(BridgeTarget{.command = command, .bytes = false}, args, *label, std::move(origin),
            std::move(pending));
}

std::filesystem::path web_extension_folder() {
    return std::filesystem::path(executable_path()).parent_path().parent_path() / "lib" / "zolmar-desktop" /
           "web-extensions";
}

void WebContext::trust_test_certificate() {
    const auto trust = test_trust();
    if (!trust) return;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(trust->certificate_file.c_str(), nullptr);
    if (!certificate) return;
    for (const auto& host : trust->hosts)
        webkit_web_context_allow_tls_certificate_for_host(context_, certificate, host.c_str());
    g_object_unref(certificate);
}

}  // namespace zm::shell::gtk
