#include "platform/linux/spawn_launcher.hpp"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace zm::platform::linux_launch {
namespace {

// "scheme:" as URLs begin (RFC 3986), with at least two letters so "C:" style paths are not one.
bool has_scheme(std::string_view target) {
    const auto colon = target.find(':');
    if (colon == std::string_view::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(target[0])))
        return false;
    for (char c : target.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

std::expected<void, std::string> open_with_handler(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    std::string reason = error ? error->message : "no handler";
    if (error) g_error_free(error);
    return std::unexpected(reason);
}

std::expected<void, std::string> spawn(const std::string& program, const std::string& arguments) {
    std::vector<std::string> words = split_arguments(arguments);
    words.insert(words.begin(), program);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: the program lives on when this one quits, and our terminal's signals
    // do not reach it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return std::unexpected(std::strerror(rc));
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace

std::vector<std::string> split_arguments(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                word += c;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            in_word = true;
        } else if (quote == '"') {
            if (c == '"')
                quote = 0;
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

std::expected<void, std::string> SpawnLauncher::open(const std::string& target,
                                                     const std::string& arguments) {
    struct stat info {};
    const bool exists = stat(target.c_str(), &info) == 0;
    if (!exists && has_scheme(target)) return open_with_handler(target);
    if (exists && !(S_ISREG(info.st_mode) && access(target.c_str(), X_OK) == 0)) {
        GFile* file = g_file_new_for_path(target.c_str());
        char* uri = g_file_get_uri(file);
        auto opened = open_with_handler(uri);
        g_free(uri);
        g_object_unref(file);
        return opened;
    }
    return spawn(target, arguments);
}

}  // namespace zm::platform::linux_launch
