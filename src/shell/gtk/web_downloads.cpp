#include "shell/gtk/web_downloads.hpp"

#include "base/file_names.hpp"

namespace zm::shell::gtk {
namespace {

constexpr const char* DESTINATION_KEY = "zm-destination";

// The page that started a download, as the engine attests it in the request it made: a frame
// cannot put another origin there, and a page that sends none is not trusted.
std::string initiator_of(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
    const char* referer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    return referer ? referer : "";
}

}  // namespace

std::filesystem::path downloads_folder() {
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); folder && *folder)
        return folder;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

WebDownloads::WebDownloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(&WebDownloads::on_started), this);
}

void WebDownloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    auto& downloads = *static_cast<WebDownloads*>(self);
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (!view || !downloads.judge_ || !downloads.judge_(view, initiator_of(download))) {
        webkit_download_cancel(download);
        return;
    }
    webkit_download_set_allow_overwrite(download, FALSE);
    g_signal_connect(download, "decide-destination", G_CALLBACK(&WebDownloads::on_decide_destination), self);
    g_signal_connect(download, "finished", G_CALLBACK(&WebDownloads::on_finished), self);
}

gboolean WebDownloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
    auto& downloads = *static_cast<WebDownloads*>(self);
    const auto folder = downloads_folder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto path =
        files::free_file_path(folder, files::clean_file_name(suggested ? suggested : ""),
                              [&](const std::filesystem::path& p) { return downloads.running_.contains(p); });
    gchar* uri = path ? g_filename_to_uri(path->c_str(), nullptr, nullptr) : nullptr;
    if (!uri) {
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_destination(download, uri);
    g_free(uri);
    downloads.running_.insert(*path);
    g_object_set_data_full(G_OBJECT(download), DESTINATION_KEY, g_strdup(path->c_str()), g_free);
    return TRUE;
}

void WebDownloads::on_finished(WebKitDownload* download, gpointer self) {
    auto& downloads = *static_cast<WebDownloads*>(self);
    // "finished" follows "failed" too, so a cancelled name is free again either way.
    if (const auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), DESTINATION_KEY)))
        downloads.running_.erase(path);
}

}  // namespace zm::shell::gtk
