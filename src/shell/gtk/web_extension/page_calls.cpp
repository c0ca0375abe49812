#include "shell/gtk/web_extension/page_calls.hpp"

#include <sys/random.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/gtk/web_extension/bridge_address.hpp"
#include "shell/gtk/web_extension/call_messages.hpp"
#include "shell/gtk/web_extension/object_refs.hpp"
#include "shell/gtk/web_extension/reply_messages.hpp"
#include "shell/gtk/web_extension/reply_taker.hpp"
#include "shell/gtk/web_extension/shown_document.hpp"

namespace zm::shell::gtk {
namespace {

// Passes not yet spent; a page API spends each at once, so only a page whose calls never
// leave (a request the engine refused) lets them pile up, and the oldest then go.
constexpr std::size_t MAX_WAITING_PASSES = 256;

struct WaitingPasses {
    std::deque<std::pair<std::string, std::string>> passes;  // pass, the document's URL
};

WaitingPasses& waiting_passes(WebKitWebPage* page) {
    return attached<WaitingPasses>(page, "zm-caller-passes");
}

// 128 random bits: another document of the page cannot guess a pass still waiting.
std::optional<std::string> new_pass() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return std::nullopt;
    static constexpr char HEX[] = "0123456789abcdef";
    std::string pass;
    for (const unsigned char b : bytes) {
        pass += HEX[b >> 4];
        pass += HEX[b & 15];
    }
    return pass;
}

// The page, while it is there, and the URL of the document that called: empty when no
// document can be named (the frame is gone, or its document has no origin of its own), so that
// the call names no caller and is refused. The page is a new reference.
struct Caller {
    WebKitWebPage* page = nullptr;
    std::string document;
};
std::optional<Caller> caller_of(FrameRef& ref) {
    auto* page = ref.page.get();
    auto* frame = ref.frame.get();
    auto document = frame ? shown_document_url(frame) : std::nullopt;
    if (frame) g_object_unref(frame);
    if (!page) return std::nullopt;
    return Caller{page, document.value_or("")};
}

// An empty text when no pass can be issued: the call then names no caller and is refused.
char* issue_pass(gpointer data) {
    std::string issued;
    if (auto caller = caller_of(*static_cast<FrameRef*>(data))) {
        if (auto pass = caller->document.empty() ? std::nullopt : new_pass()) {
            auto& waiting = waiting_passes(caller->page).passes;
            if (waiting.size() >= MAX_WAITING_PASSES) waiting.pop_front();
            waiting.emplace_back(*pass, std::move(caller->document));
            issued = std::move(*pass);
        }
        g_object_unref(caller->page);
    }
    return g_strdup(issued.c_str());
}

// One call on its way: the page's settle function.
struct SentCall {
    explicit SentCall(JSCValue* settle) : settle(static_cast<JSCValue*>(g_object_ref(settle))) {}
    ~SentCall() { g_object_unref(settle); }
    SentCall(const SentCall&) = delete;
    SentCall& operator=(const SentCall&) = delete;

    void done(CallSettled kind, JSCValue* value) {
        g_object_unref(jsc_value_function_call(settle, G_TYPE_INT, static_cast<int>(kind), JSC_TYPE_VALUE,
                                               value, G_TYPE_NONE));
    }
    void done(CallSettled kind, const char* text) {
        g_object_unref(jsc_value_function_call(settle, G_TYPE_INT, static_cast<int>(kind), G_TYPE_STRING,
                                               text, G_TYPE_NONE));
    }

    JSCValue* settle;
};

const char* text_of(GVariant* parameters) {
    return parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)
               ? g_variant_get_string(parameters, nullptr)
               : nullptr;
}

// A lent byte reply copied into the page; when it cannot be, the program hears so first, and
// the page reads the bytes back through the bridge.
void settle_lent(WebKitWebPage* page, WebKitUserMessage* reply, std::unique_ptr<SentCall> call) {
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sutt)")))
        return call->done(CallSettled::error, "a malformed reply slot");
    const char* id = nullptr;
    LentReply lent;
    guint64 serial = 0, size = 0;
    g_variant_get(parameters, "(&sutt)", &id, &lent.slot, &serial, &size);
    lent.serial = serial;
    lent.size = size;
    auto buffer = copy_lent_reply(page, jsc_value_get_context(call->settle), lent,
                                  webkit_user_message_get_fd_list(reply));
    if (buffer) {
        send_returned(page, lent.slot, id, true, nullptr, nullptr);
        call->done(CallSettled::bytes, *buffer);
        g_object_unref(*buffer);
        return;
    }
    struct ReadBack {
        std::unique_ptr<SentCall> call;
        std::string id;
    };
    send_returned(
        page, lent.slot, id, false,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<ReadBack> back(static_cast<ReadBack*>(data));
            if (auto* ack =
                    webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr))
                g_object_unref(ack);
            back->call->done(CallSettled::read_back, back->id.c_str());
        },
        new ReadBack{std::move(call), id});
}

void on_call_answered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SentCall> call(static_cast<SentCall*>(data));
    auto* page = WEBKIT_WEB_PAGE(source);
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(page, result, &error);
    if (!reply) {
        const std::string why = std::string("the call could not be delivered: ") + error->message;
        g_error_free(error);
        return call->done(CallSettled::error, why.c_str());
    }
    const std::string_view name = webkit_user_message_get_name(reply);
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    if (name == CALL_VALUE_MESSAGE && text_of(parameters)) {
        call->done(CallSettled::value, text_of(parameters));
    } else if (name == CALL_ERROR_MESSAGE && text_of(parameters)) {
        call->done(CallSettled::error, text_of(parameters));
    } else if (name == CALL_LENT_MESSAGE) {
        settle_lent(page, reply, std::move(call));
    } else if (name == CALL_BYTES_MESSAGE && parameters &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) {
        gsize size = 0;
        const auto* data = static_cast<const std::uint8_t*>(
            g_variant_get_fixed_array(parameters, &size, sizeof(std::uint8_t)));
        auto buffer = new_array_buffer(jsc_value_get_context(call->settle), {data, size});
        if (buffer) {
            call->done(CallSettled::bytes, *buffer);
            g_object_unref(*buffer);
        } else {
            call->done(CallSettled::error, buffer.error().c_str());
        }
    } else {
        call->done(CallSettled::error, "a malformed reply");
    }
    g_object_unref(reply);
}

void send_call(const char* command, const char* args, JSCValue* settle, gpointer data) {
    if (!command || !args || !jsc_value_is_function(settle)) return;
    auto call = std::make_unique<SentCall>(settle);
    auto caller = caller_of(*static_cast<FrameRef*>(data));
    if (!caller) return call->done(CallSettled::error, "the page is gone");
    webkit_web_page_send_message_to_view(
        caller->page,
        webkit_user_message_new(PAGE_CALL_MESSAGE,
                                g_variant_new("(sss)", command, caller->document.c_str(), args)),
        nullptr, &on_call_answered, call.release());
    g_object_unref(caller->page);
}

std::optional<std::string> spend_pass(WebKitWebPage* page, const std::string& pass) {
    auto& waiting = waiting_passes(page).passes;
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        if (it->first != pass) continue;
        std::string document = std::move(it->second);
        waiting.erase(it);
        return document;
    }
    return std::nullopt;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    // Only the top frame has the page API; a call from any other document names no caller.
    if (!webkit_frame_is_main_frame(frame)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* global = jsc_context_get_global_object(context);
    const auto define = [&](const char* name, JSCValue* function) {
        jsc_value_object_define_property_data(global, name, JSC_VALUE_PROPERTY_CONFIGURABLE, function);
        g_object_unref(function);
    };
    const GDestroyNotify drop = [](gpointer p) { delete static_cast<FrameRef*>(p); };
    define(CALLER_PASS_FUNCTION,
           jsc_value_new_function(context, CALLER_PASS_FUNCTION, G_CALLBACK(&issue_pass),
                                  new FrameRef(page, frame), drop, G_TYPE_STRING, 0));
    define(CALL_FUNCTION,
           jsc_value_new_function(context, CALL_FUNCTION, G_CALLBACK(&send_call), new FrameRef(page, frame),
                                  drop, G_TYPE_NONE, 3, G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE));
    g_object_unref(global);
    g_object_unref(context);
}

}  // namespace

void offer_page_calls() {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(&on_window_object_cleared), nullptr);
}

void stamp_bridge_request(WebKitWebPage* page, WebKitURIRequest* request) {
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri || !is_bridge_address(uri)) return;
    const BridgeQuery query = read_bridge_query(uri);
    const auto caller = query.pass ? spend_pass(page, *query.pass) : std::nullopt;
    webkit_uri_request_set_uri(request, stamped_bridge_address(uri, caller).c_str());
}

}  // namespace zm::shell::gtk
