#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <webkit2/webkit2.h>

namespace zm::shell::gtk {

// Every download of the web views: one that the window does not allow is cancelled before it
// writes anything; an allowed one lands in the Downloads folder under a name of its own, never
// replacing a file that is there.
class WebDownloads {
public:
    // Whether the page at `initiator` (the URL of the page that started the download, empty when
    // the engine does not tell) may save a file from this web view.
    using Judge = std::function<bool(WebKitWebView* view, const std::string& initiator)>;

    explicit WebDownloads(WebKitWebContext* context);
    WebDownloads(const WebDownloads&) = delete;
    WebDownloads& operator=(const WebDownloads&) = delete;

    void set_judge(Judge judge) { judge_ = std::move(judge); }

private:
    static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
    static void on_finished(WebKitDownload* download, gpointer self);

    Judge judge_;
    // Names given to downloads still running: their files appear only when they finish.
    std::set<std::filesystem::path> running_;
};

// The user's Downloads folder: the XDG user folder, else "Downloads" in the home folder.
std::filesystem::path downloads_folder();

}  // namespace zm::shell::gtk
