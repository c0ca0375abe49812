#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/xdg_folders.hpp"

namespace zm::platform::linux_xdg {
namespace {

namespace fs = std::filesystem;

TEST(UserDirs, TheDownloadsLineIsReadAsTheDesktopWritesIt) {
    const fs::path home = "/home/ana";
    struct Case {
        std::string text;
        std::optional<fs::path> folder;
    };
    const Case cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/ana/Downloads"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOWNLOAD_DIR = \"$HOME/Téléchargements\"",
         "/home/ana/Téléchargements"},
        {"XDG_DOWNLOAD_DIR=\"/data/in\"\n", "/data/in"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/home/ana"},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/ana"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/with \\\"quote\\\"\"\n", "/home/ana/with \"quote\""},
        // The later line wins; an invalid later line does not undo a valid one.
        {"XDG_DOWNLOAD_DIR=\"/first\"\nXDG_DOWNLOAD_DIR=\"/second\"\n", "/second"},
        {"XDG_DOWNLOAD_DIR=\"/first\"\nXDG_DOWNLOAD_DIR=\"relative\"\n", "/first"},
        // Only $HOME may be named, the value must be quoted and closed, and the key whole.
        {"XDG_DOWNLOAD_DIR=\"$HOMEX/in\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$USER/in\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=$HOME/in\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"/open\n", std::nullopt},
        {"#XDG_DOWNLOAD_DIR=\"/commented\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIRS=\"/other\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(user_dir_from(c.text, "XDG_DOWNLOAD_DIR", home), c.folder) << c.text;
}

// Runs with HOME and XDG_CONFIG_HOME pointed at a folder of its own, and puts them back.
class XdgEnvironment : public ::testing::Test {
protected:
    XdgEnvironment() {
        root = fs::temp_directory_path() / ("zolmar-xdg-" + std::to_string(::getpid()));
        fs::create_directories(root / "config");
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = ::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    }
    ~XdgEnvironment() override {
        for (const auto& [name, value] : saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        fs::remove_all(root);
    }
    fs::path root;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(XdgEnvironment, DownloadsComeFromUserDirsElseTheHomeFolder) {
    XdgFolders folders;
    EXPECT_EQ(folders.downloads(), root / "home" / "Downloads");
    std::ofstream(root / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n";
    EXPECT_EQ(folders.downloads(), root / "home" / "Incoming");
    ::unsetenv("HOME");
    EXPECT_EQ(folders.downloads(), std::nullopt);
}

}  // namespace
}  // namespace zm::platform::linux_xdg
