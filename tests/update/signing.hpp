#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/encoding.hpp"

namespace zm::update::testing {

// A minisign key pair made by the minisign tool in a folder of its own.
class SigningKey {
public:
    explicit SigningKey(const std::filesystem::path& folder) : folder_(folder) {
        std::filesystem::create_directories(folder_);
        run("minisign -G -W -p " + quoted(public_file()) + " -s " + quoted(secret_file()));
    }

    // Base64 of the public-key file, as the updater's settings hold it.
    std::string public_key_base64() const { return base64_encode(as_bytes(read(public_file()))); }

    // The signature file's text for the content, made by the tool.
    std::string sign_text(const std::string& content, const std::string& trusted_comment,
                          bool legacy = false) const {
        const auto file = folder_ / "content";
        const auto signature = folder_ / "content.minisig";
        std::ofstream(file, std::ios::binary) << content;
        run("minisign -S -s " + quoted(secret_file()) + (legacy ? " -l" : "") + " -x " + quoted(signature) +
            " -t " + quoted(trusted_comment) + " -m " + quoted(file));
        return read(signature);
    }
    // The same as the manifest carries it: Base64 of the signature file.
    std::string sign(const std::string& content, const std::string& trusted_comment,
                     bool legacy = false) const {
        return base64_encode(as_bytes(sign_text(content, trusted_comment, legacy)));
    }

private:
    std::filesystem::path public_file() const { return folder_ / "key.pub"; }
    std::filesystem::path secret_file() const { return folder_ / "key.sec"; }

    static std::string quoted(const std::filesystem::path& path) { return quoted(path.string()); }
    static std::string quoted(const std::string& text) {
        std::string out = "'";
        for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
    static void run(const std::string& command) {
        const int status = std::system((command + " >/dev/null 2>&1 </dev/null").c_str());
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("failed: " + command);
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path folder_;
};

}  // namespace zm::update::testing
